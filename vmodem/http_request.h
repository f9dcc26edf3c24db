// The little HTTP/1.1 the web listener speaks: the head of a request read
// into a record with a bounded size, the answers it sends, and the WebSocket
// handshake's accept key (RFC 6455). Pure: text in, text out.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fg {

// 8 KB: the longest request head taken; a longer one is refused.
constexpr size_t kHttpMaxHead = 8192;

enum class HttpParse {
    kPartial,   // the head has not ended yet
    kComplete,  // the head ended (with an empty line)
    kBad,       // not an HTTP request
    kTooLarge,  // the head is longer than kHttpMaxHead
};

struct HttpRequest {
    std::string method;
    std::string target;                                        // the path, without the query
    std::string query;                                         // after the "?", or empty
    std::string version;                                       // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    size_t head_size = 0;  // bytes of the head, its empty line included
    // The value of a header (the first of that name), or empty.
    [[nodiscard]] std::string header(std::string_view name) const;
    // The value of a parameter of the query ("a=1&b=2"), as it stands, or empty.
    [[nodiscard]] std::string param(std::string_view name) const;
    // True when a comma-separated header holds token (any case).
    [[nodiscard]] bool header_has(std::string_view name, std::string_view token) const;
};

// Parses the start of what a client sent.
[[nodiscard]] HttpParse http_parse(std::string_view data, HttpRequest& out);

// A whole response with a body, closing the connection after it.
[[nodiscard]] std::string http_response(int status, std::string_view reason,
                                        std::string_view content_type, std::string_view body);

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key.
[[nodiscard]] std::string http_ws_accept(std::string_view key);
// s in ASCII lower case: header names, tokens and host names compare so.
[[nodiscard]] std::string http_lower(std::string_view s);

}  // namespace fg
