// The virtual modem's listener for browser callers: plain HTTP/1.1 on one
// port. "GET /" is the terminal page, "GET /xterm/NAME" (.js and .css files
// only) comes from the assets directory, "GET /ws" upgrades to the WebSocket
// that is the call. Every request gets one response and the connection closes, so
// what a connection may cost is bounded: a head of at most 8 KB that must
// arrive within 10 s, and 30 s for the response to be read. A request is
// served only when its Host names this listener (the address the client
// reached, the listening address as the SPEC gave it, "localhost" on a
// loopback address, or a name given for it, such as a reverse proxy's public
// name), so that a page of another site reached through a name that points
// here (DNS rebinding) is refused before anything else.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vmodem/call_link.h"
#include "vmodem/http_request.h"

namespace fg {

// xterm.js as Debian's node-xterm installs it: the CommonJS modules, which
// the page loads with a loader of its own, and xterm.css.
constexpr const char* kWebAssetsDefault = "/usr/share/nodejs/xterm/lib";

// The content type of an asset that may be served (a .js or .css file named
// by a relative path without "..", of letters, digits, "_", "-", "." and
// "/"), or null.
[[nodiscard]] const char* web_asset_type(std::string_view name);

class WebListener final : public CallListener {
public:
    // Listens on addr:port; assets is the directory of xterm.js and
    // xterm.css (empty: kWebAssetsDefault); names are the further names a
    // request's Host may give; proxies the blocks of the reverse proxies
    // whose X-Forwarded-For or Forwarded names the caller (as proxy_block
    // gives them). Null with error set when it cannot.
    static std::unique_ptr<WebListener> open(const std::string& addr, int port,
                                             const std::string& assets,
                                             const std::vector<std::string>& names,
                                             const std::vector<std::string>& proxies,
                                             std::string& error);

    void poll_fds(std::vector<pollfd>& out) override;
    int64_t next_deadline() const override;
    std::unique_ptr<CallLink> service(int64_t now_ms, const PollReport& report) override;
    [[nodiscard]] int port() const { return net_local_port(fd_.get()); }
    // Connections with a request being read or answered.
    [[nodiscard]] size_t pending() const { return conns_.size(); }

private:
    struct Conn {
        SocketFd fd;
        std::string peer;    // the client's address
        bool proxy = false;  // the client is a trusted reverse proxy
        std::string block;   // the block it counts under (handshake_block)
        std::string local;   // the address it reached
        int64_t deadline = 0;
        int64_t active = 0;  // when bytes last went either way (or it was taken)
        bool heard = false;  // the client has sent a byte
        [[nodiscard]] bool idler_than(const Conn& o) const {
            return heard != o.heard ? !heard : active < o.active;
        }
        std::string in;   // the request as read so far
        std::string out;  // the response not yet sent
        bool answered = false;
        bool lingering = false;  // all sent: only the client's close is awaited
    };

    WebListener(SocketFd fd, std::string assets, std::vector<std::string> names,
                std::vector<std::string> proxies)
        : fd_(std::move(fd)),
          assets_(std::move(assets)),
          names_(std::move(names)),
          proxies_(std::move(proxies)) {}
    void accept_waiting(int64_t now_ms);
    // Makes room for a connection from block; why there is none, or null.
    [[nodiscard]] const char* no_room_for(const std::string& block, int64_t now_ms);
    // True when the request's Host names this listener.
    [[nodiscard]] bool names_me(const Conn& c, const HttpRequest& r) const;
    // Reads and answers; a call when the request was a good upgrade.
    std::unique_ptr<CallLink> serve(Conn& c, int64_t now_ms);
    std::unique_ptr<CallLink> route(Conn& c, const HttpRequest& r, int64_t now_ms);
    std::unique_ptr<CallLink> upgrade(Conn& c, const HttpRequest& r, int64_t now_ms);
    void answer(Conn& c, std::string response, int64_t now_ms);
    void finish(Conn& c, int64_t now_ms);
    [[nodiscard]] std::string asset(std::string_view name) const;

    SocketFd fd_;
    std::string assets_;
    std::vector<std::string> names_;    // lower case: the SPEC's address and its host= names
    std::vector<std::string> proxies_;  // the SPEC's proxy= blocks
    std::vector<Conn> conns_;
};

}  // namespace fg
