// Browser callers' HTTP: accepting, reading a bounded head, the page and its
// assets, refusals, and the upgrade that makes a connection a call.
#include "vmodem/web_listener.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "vmodem/forwarded.h"
#include "vmodem/web_call.h"
#include "vmodem/web_page.h"

namespace fg {

namespace {

constexpr size_t kMaxConns = 16;       // requests at once; more are closed at once
constexpr int64_t kHeadMs = 10000;     // 10 s for the whole request head
constexpr int64_t kAnswerMs = 30000;   // 30 s for the response to be read
constexpr size_t kMaxAsset = 4 << 20;  // 4 MB: xterm.js is well below
constexpr size_t kReadChunk = 2048;
constexpr int64_t kLingerMs = 2000;     // after the response, for the client to close
constexpr int kDropChunksPerPass = 16;  // a client that keeps sending yields to the rest

// The browser's page and the WebSocket must come from the same place: a page
// of another site that opens ws://this-host/ws in a visitor's browser is
// refused, so no other site can hold the line through its visitors.
bool same_origin(const HttpRequest& r) {
    std::string origin = r.header("origin");
    if (origin.empty()) return true;  // not a browser: nothing to check
    std::string host = r.header("host");
    return !host.empty() && (origin == "http://" + host || origin == "https://" + host);
}

// The name part of a Host header ("name", "name:port", "[v6]:port"), in
// lower case; empty when it has none.
std::string host_name(std::string_view host) {
    if (host.starts_with('[')) {
        size_t end = host.find(']');
        return end == std::string_view::npos ? std::string() : http_lower(host.substr(1, end - 1));
    }
    return http_lower(host.substr(0, host.find(':')));
}

// One side of the page's terminal as "/ws?cols=C&rows=R" gives it: 1 to
// kMaxTermSide, or 0 (not known) for anything else.
int page_size(std::string_view text) {
    if (text.empty() || text.size() > 4) return 0;
    int v = 0;
    for (char ch : text) {
        if (!std::isdigit(static_cast<unsigned char>(ch))) return 0;
        v = v * 10 + (ch - '0');
    }
    return v <= kMaxTermSide ? v : 0;
}

}  // namespace

std::unique_ptr<WebListener> WebListener::open(const std::string& addr, int port,
                                               const std::string& assets,
                                               const std::vector<std::string>& names,
                                               const std::vector<std::string>& proxies,
                                               std::string& error) {
    SocketFd fd = net_listen(addr, port, error);
    if (!fd.valid()) return nullptr;
    std::vector<std::string> mine{http_lower(addr)};
    for (const std::string& n : names) mine.push_back(http_lower(n));
    return std::unique_ptr<WebListener>(new WebListener(
        std::move(fd), assets.empty() ? kWebAssetsDefault : assets, std::move(mine), proxies));
}

void WebListener::poll_fds(std::vector<pollfd>& out) {
    out.push_back({fd_.get(), POLLIN, 0});
    for (const Conn& c : conns_)
        out.push_back({c.fd.get(), static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
}

int64_t WebListener::next_deadline() const {
    int64_t t = kNever;
    for (const Conn& c : conns_) t = std::min(t, c.deadline);
    return t;
}

// A connection that has sent all of its response gives way to a new one
// (from the same address block when that block is at its limit, from any when
// all the connections are taken): it costs nothing more than its close, and
// a browser loading the page opens its next connection while the last one is
// still closing. When all are taken and none is closing, the one idle longest
// goes (none that is not idle yet). Null when there is room, else why there
// is none.
const char* WebListener::no_room_for(const std::string& block, int64_t now_ms) {
    auto same = [&](const Conn& c) { return c.block == block; };
    const bool address_full =
        !block.empty() && static_cast<size_t>(std::count_if(conns_.begin(), conns_.end(), same)) >=
                              kHandshakesPerAddress;
    if (!address_full && conns_.size() < kMaxConns) return nullptr;
    auto it = std::find_if(conns_.begin(), conns_.end(), [&](const Conn& c) {
        return c.lingering && (!address_full || same(c));
    });
    if (it == conns_.end() && address_full) return "too many requests from one address";
    if (it == conns_.end()) {
        it = std::min_element(conns_.begin(), conns_.end(),
                              [](const Conn& a, const Conn& b) { return a.idler_than(b); });
        if (now_ms - it->active < kIdleHandshakeMs) return "too many requests";
        refused(LinkKind::kWeb, it->fd.get(), "idle request closed for a new one");
    }
    conns_.erase(it);
    return nullptr;
}

void WebListener::accept_waiting(int64_t now_ms) {
    for (SocketFd fd; (fd = net_accept(fd_.get())).valid();) {
        std::string peer = net_address(fd.get(), true);
        const bool proxy = in_proxy_blocks(peer, proxies_);
        // A proxy carries many callers: only the listener's own limit holds it.
        std::string block = proxy ? std::string() : handshake_block(peer);
        if (const char* why = no_room_for(block, now_ms)) {
            refused(LinkKind::kWeb, fd.get(), why);
            continue;  // closed as fd goes
        }
        std::string local = net_address(fd.get(), false);
        Conn& c = conns_.emplace_back();
        c.fd = std::move(fd);
        c.peer = std::move(peer);
        c.proxy = proxy;
        c.block = std::move(block);
        c.local = std::move(local);
        c.deadline = now_ms + kHeadMs;
        c.active = now_ms;
    }
}

std::unique_ptr<CallLink> WebListener::service(int64_t now_ms, const PollReport& report) {
    if (report.may(fd_.get(), POLLIN)) accept_waiting(now_ms);
    for (size_t i = 0; i < conns_.size(); ++i) {
        std::unique_ptr<CallLink> call = serve(conns_[i], now_ms);
        bool done = call || !conns_[i].fd.valid() || now_ms >= conns_[i].deadline;
        if (done) conns_.erase(conns_.begin() + static_cast<long>(i--));
        if (call) return call;
    }
    return nullptr;
}

std::unique_ptr<CallLink> WebListener::serve(Conn& c, int64_t now_ms) {
    char buf[kReadChunk];
    if (c.answered) {
        finish(c, now_ms);
        return nullptr;
    }
    ssize_t n = net_recv(c.fd.get(), buf, sizeof buf);
    if (n < 0) {
        c.fd.reset();
        return nullptr;
    }
    if (n > 0) {
        c.active = now_ms;
        c.heard = true;
    }
    c.in.append(buf, static_cast<size_t>(n));
    HttpRequest r;
    switch (http_parse(c.in, r)) {
        case HttpParse::kPartial:
            return nullptr;
        case HttpParse::kTooLarge:
            answer(c,
                   http_response(431, "Request Header Fields Too Large", "text/plain",
                                 "Request header too large\n"),
                   now_ms);
            return nullptr;
        case HttpParse::kBad:
            answer(c, http_response(400, "Bad Request", "text/plain", "Bad request\n"), now_ms);
            return nullptr;
        case HttpParse::kComplete:
            return route(c, r, now_ms);
    }
    return nullptr;
}

bool WebListener::names_me(const Conn& c, const HttpRequest& r) const {
    const std::string name = host_name(r.header("host"));
    if (name.empty()) return false;
    if (name == c.local || (name == "localhost" && net_is_loopback(c.local))) return true;
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::unique_ptr<CallLink> WebListener::route(Conn& c, const HttpRequest& r, int64_t now_ms) {
    if (r.header("host").empty()) {
        answer(c, http_response(400, "Bad Request", "text/plain", "No Host given\n"), now_ms);
        return nullptr;
    }
    if (!names_me(c, r)) {
        answer(c,
               http_response(421, "Misdirected Request", "text/plain",
                             "This server does not serve that host\n"),
               now_ms);
        return nullptr;
    }
    if (r.method != "GET") {
        answer(c, http_response(405, "Method Not Allowed", "text/plain", "Only GET is served\n"),
               now_ms);
        return nullptr;
    }
    std::string body;
    if (r.target == "/" || r.target == "/index.html")
        body = http_response(200, "OK", "text/html; charset=utf-8", web_page_html());
    else if (r.target.starts_with("/xterm/"))
        body = asset(std::string_view(r.target).substr(7));
    else if (r.target == "/ws")
        return upgrade(c, r, now_ms);
    else
        body = http_response(404, "Not Found", "text/plain", "Not found\n");
    answer(c, std::move(body), now_ms);
    return nullptr;
}

std::unique_ptr<CallLink> WebListener::upgrade(Conn& c, const HttpRequest& r, int64_t now_ms) {
    std::string refusal;
    std::string key = r.header("sec-websocket-key");
    if (!r.header_has("upgrade", "websocket") || !r.header_has("connection", "upgrade") ||
        key.empty())
        refusal = http_response(400, "Bad Request", "text/plain", "WebSocket upgrade expected\n");
    else if (r.header("sec-websocket-version") != "13")
        refusal =
            "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n";
    else if (!same_origin(r))
        refusal = http_response(403, "Forbidden", "text/plain", "Cross-origin call refused\n");
    if (!refusal.empty()) {
        refused(LinkKind::kWeb, c.fd.get(), "WebSocket upgrade refused");
        answer(c, std::move(refusal), now_ms);
        return nullptr;
    }
    std::string handshake =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        http_ws_accept(key) + "\r\n\r\n";
    CallerTerminal size{page_size(r.param("cols")), page_size(r.param("rows")), 0};
    // Through a trusted proxy the call is its client's, which the journal
    // shows with the proxy; any other connection's forwarding headers are
    // the client's own say and count for nothing.
    PeerName who;
    if (c.proxy) {
        who.addr = forwarded_client(r, proxies_);
        if (!who.addr.empty()) who.via = net_peer(c.fd.get()).text();
    }
    auto call =
        WebCall::start(std::move(c.fd), std::move(handshake), c.in.substr(r.head_size), size);
    if (call && !who.addr.empty()) call->set_caller(std::move(who));
    return call;
}

void WebListener::answer(Conn& c, std::string response, int64_t now_ms) {
    c.out = std::move(response);
    c.in.clear();
    c.answered = true;
    c.deadline = now_ms + kAnswerMs;
    finish(c, now_ms);
}

// Sends the response, then closes: the client's side first (what it still
// sends is read and dropped meanwhile, so that the close does not reset the
// connection and lose the response), then the socket once the client has
// closed too or kLingerMs have passed.
void WebListener::finish(Conn& c, int64_t now_ms) {
    char buf[kReadChunk];
    for (int i = 0; i < kDropChunksPerPass && net_recv(c.fd.get(), buf, sizeof buf) > 0; ++i) {
    }
    if (!c.out.empty()) {
        ssize_t n = net_send(c.fd.get(), c.out.data(), c.out.size());
        if (n > 0) {
            c.out.erase(0, static_cast<size_t>(n));
            c.active = now_ms;
        }
        if (n < 0) {
            c.fd.reset();
            return;
        }
        if (!c.out.empty()) return;
        (void)shutdown(c.fd.get(), SHUT_WR);
        c.lingering = true;
        c.deadline = std::min(c.deadline, now_ms + kLingerMs);
    }
    if (net_recv(c.fd.get(), buf, sizeof buf) < 0) c.fd.reset();  // the client closed
}

std::string WebListener::asset(std::string_view name) const {
    const char* type = web_asset_type(name);
    if (!type) return http_response(404, "Not Found", "text/plain", "Not found\n");
    std::ifstream f(assets_ + "/" + std::string(name), std::ios::binary);
    std::ostringstream text;
    if (f) text << f.rdbuf();
    if (!f || text.str().size() > kMaxAsset)
        return http_response(404, "Not Found", "text/plain", "Not found\n");
    return http_response(200, "OK", type, text.str());
}

const char* web_asset_type(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.front() == '/' ||
        name.find("..") != std::string_view::npos || name.find("//") != std::string_view::npos)
        return nullptr;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.' &&
            c != '/')
            return nullptr;
    if (name.ends_with(".js")) return "application/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    return nullptr;
}

}  // namespace fg
