// Host-name lookup that does not hold up the one wait: a numeric address is
// settled at once; a name is looked up on a helper thread, which signals a
// pipe that the wait polls. Dropping a lookup in progress is safe: the thread
// finishes on its own and frees what it shared.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vmodem/net.h"

namespace fg {

class Resolver {
public:
    // Starts looking up host:port for a connect.
    Resolver(const std::string& host, int port);
    ~Resolver();
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    // True once the lookup has ended; then addrs (empty on failure) is final.
    [[nodiscard]] bool done();
    [[nodiscard]] const std::vector<NetAddr>& addrs() const { return addrs_; }
    // The descriptor that becomes readable when the lookup ends, or -1 when it already has.
    [[nodiscard]] int wait_fd() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::vector<NetAddr> addrs_;
    bool done_ = false;
};

}  // namespace fg
