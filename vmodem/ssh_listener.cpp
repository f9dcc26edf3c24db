// The SSH listener: the host key file, accepting, and the handshakes that
// run until a connection asks for its shell.
#include "vmodem/ssh_listener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dosfs.h"

namespace fg {

namespace {

constexpr size_t kMaxPending = 8;        // handshakes at once; more are closed at once
constexpr int64_t kSetupCheckMs = 1000;  // how often slow handshakes are looked at

// A new Ed25519 key written to key_file, which must not exist yet.
ssh_key make_key(FileOps& files, const std::string& key_file, std::string& error) {
    ssh_key key = nullptr;
    char* text = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK ||
        ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text) != SSH_OK) {
        ssh_key_free(key);
        error = key_file + ": cannot make an SSH host key";
        return nullptr;
    }
    int fd =
        file_open(files, AT_FDCWD, key_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok =
        fd >= 0 && fd_write_all(files, fd, text, std::strlen(text)) && file_sync(files, fd) == 0;
    if (!ok) error = key_file + ": " + std::strerror(errno);
    if (fd >= 0) (void)file_close(files, fd);
    ssh_string_free_char(text);
    if (!ok) {
        if (fd >= 0) files.unlinkat(AT_FDCWD, key_file.c_str(), 0);
        ssh_key_free(key);
        return nullptr;
    }
    return key;
}

}  // namespace

ssh_key ssh_host_key(FileOps& files, const std::string& key_file, std::string& error) {
    struct stat st {};
    if (::stat(key_file.c_str(), &st) != 0) {
        if (errno == ENOENT) return make_key(files, key_file, error);
        error = key_file + ": " + std::strerror(errno);
        return nullptr;
    }
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(key_file.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
        error = key_file + ": not a readable SSH private key";
        return nullptr;
    }
    return key;
}

std::unique_ptr<SshListener> SshListener::open(const std::string& addr, int port,
                                               const std::string& key_file, FileOps& files,
                                               std::string& error) {
    if (key_file.empty()) {
        error = "no file for the SSH host key";
        return nullptr;
    }
    ssh_key key = ssh_host_key(files, key_file, error);
    if (!key) return nullptr;
    ssh_bind bind = ssh_bind_new();
    // The bind keeps the key and frees it with itself.
    if (!bind || ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
        ssh_key_free(key);
        if (bind) ssh_bind_free(bind);
        error = "cannot set up the SSH listener";
        return nullptr;
    }
    SocketFd fd = net_listen(addr, port, error);
    if (!fd.valid()) {
        ssh_bind_free(bind);
        return nullptr;
    }
    return std::unique_ptr<SshListener>(new SshListener(std::move(fd), bind));
}

SshListener::~SshListener() {
    pending_.clear();
    ssh_bind_free(bind_);
}

void SshListener::poll_fds(std::vector<pollfd>& out) {
    out.push_back({fd_.get(), POLLIN, 0});
    for (auto& p : pending_) p.call->poll_fds(out, true, false);
}

int64_t SshListener::next_deadline() const {
    return pending_.empty() ? kNever : now_ + kSetupCheckMs;
}

// Takes every waiting connection; one past the limit of its address's block
// is closed at once, and one past the limit of all handshakes closes the
// handshake that has been idle longest instead (or is closed itself when
// none has been idle for long).
void SshListener::accept_waiting(int64_t now_ms) {
    for (SocketFd fd; (fd = net_accept(fd_.get())).valid();) {
        std::string block = handshake_block(net_address(fd.get(), true));
        auto same = [&](const Pending& p) { return p.block == block; };
        if (static_cast<size_t>(std::count_if(pending_.begin(), pending_.end(), same)) >=
            kHandshakesPerAddress) {
            refused(LinkKind::kSsh, fd.get(), "too many handshakes from one address");
            continue;  // closed as fd goes
        }
        if (pending_.size() >= kMaxPending) {
            auto idlest = std::min_element(
                pending_.begin(), pending_.end(),
                [](const Pending& a, const Pending& b) { return a.idler_than(b); });
            if (now_ms - idlest->active < kIdleHandshakeMs) {
                refused(LinkKind::kSsh, fd.get(), "too many handshakes");
                continue;
            }
            refused(LinkKind::kSsh, idlest->call->socket_fd(),
                    "idle handshake closed for a new one");
            pending_.erase(idlest);
        }
        if (auto c = SshCall::start(bind_, std::move(fd), now_ms))
            pending_.push_back({std::move(c), std::move(block), now_ms});
    }
}

std::unique_ptr<CallLink> SshListener::service(int64_t now_ms, const PollReport& report) {
    now_ = now_ms;
    for (Pending& p : pending_) {
        if (!report.ready(p.call->socket_fd(), POLLIN)) continue;
        p.active = now_ms;
        p.heard = true;
    }
    if (report.may(fd_.get(), POLLIN)) accept_waiting(now_ms);
    for (size_t i = 0; i < pending_.size(); ++i) {
        SshCall& c = *pending_[i].call;
        c.setup_step();
        if (!pending_[i].heard && c.client_spoke()) {
            pending_[i].heard = true;
            pending_[i].active = now_ms;
        }
        if (c.dead(now_ms)) {
            pending_.erase(pending_.begin() + static_cast<long>(i--));
        } else if (c.wants_call()) {
            std::unique_ptr<CallLink> call = std::move(pending_[i].call);
            pending_.erase(pending_.begin() + static_cast<long>(i));
            return call;
        }
    }
    return nullptr;
}

}  // namespace fg
