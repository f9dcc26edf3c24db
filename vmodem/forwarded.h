// Who is behind a reverse proxy: the client address a trusted proxy passes
// on in X-Forwarded-For or Forwarded (RFC 7239), and the proxies named in
// the modem's SPEC (proxy=ADDR[/BITS]). Pure: text in, text out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vmodem/http_request.h"

namespace fg {

// A proxy=ADDR[/BITS] value as "ADDR/BITS" with ADDR in its canonical form
// and the bits past BITS zero (BITS defaults to the whole address); empty
// when it is no numeric address or the bits are out of range.
[[nodiscard]] std::string proxy_block(std::string_view spec);

// True when the numeric address addr lies in one of the blocks (as
// proxy_block gives them).
[[nodiscard]] bool in_proxy_blocks(const std::string& addr, const std::vector<std::string>& blocks);

// The client a request came from, as proxies trusted by the blocks report
// it: the entries of X-Forwarded-For (all its lines, in order) or, when
// there is none, the for= of each Forwarded element, read from the last
// (the one the nearest proxy added) back past every trusted proxy. Empty
// when the request names no client, or an entry on the way is no numeric
// address ("unknown", an obfuscated name): the connection's own address
// stands then.
[[nodiscard]] std::string forwarded_client(const HttpRequest& r,
                                           const std::vector<std::string>& blocks);

}  // namespace fg
