// The virtual modem's SSH listener: a listening socket, the host key and the
// connections that are not calls yet. The host key (Ed25519) is made at the
// first start, in the file given (mode 0600), and read from it afterwards.
#pragma once

#include <libssh/server.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "vmodem/call_link.h"
#include "vmodem/ssh_call.h"

namespace fg {

class SshListener final : public CallListener {
public:
    // Listens on addr:port with the host key of key_file (made when the file
    // does not exist); null with error set when it cannot.
    static std::unique_ptr<SshListener> open(const std::string& addr, int port,
                                             const std::string& key_file, FileOps& files,
                                             std::string& error);
    ~SshListener() override;
    SshListener(const SshListener&) = delete;
    SshListener& operator=(const SshListener&) = delete;

    void poll_fds(std::vector<pollfd>& out) override;
    int64_t next_deadline() const override;
    std::unique_ptr<CallLink> service(int64_t now_ms, const PollReport& report) override;
    [[nodiscard]] int port() const { return net_local_port(fd_.get()); }
    // Connections in their handshake.
    [[nodiscard]] size_t pending() const { return pending_.size(); }

private:
    // A connection in its handshake, the block of the address it came from,
    // and when it last had bytes from the client (or was taken, until then).
    struct Pending {
        std::unique_ptr<SshCall> call;
        std::string block;
        int64_t active = 0;
        bool heard = false;
        [[nodiscard]] bool idler_than(const Pending& o) const {
            return heard != o.heard ? !heard : active < o.active;
        }
    };

    SshListener(SocketFd fd, ssh_bind bind) : fd_(std::move(fd)), bind_(bind) {}
    void accept_waiting(int64_t now_ms);

    SocketFd fd_;
    ssh_bind bind_;
    std::vector<Pending> pending_;
    int64_t now_ = 0;
};

// Reads the private key of key_file, or makes one there (Ed25519, mode 0600)
// when the file does not exist, through files; null with error set when
// neither works.
[[nodiscard]] ssh_key ssh_host_key(FileOps& files, const std::string& key_file, std::string& error);

}  // namespace fg
