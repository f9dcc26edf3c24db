// Request heads, responses and the WebSocket accept key.
#include "vmodem/http_request.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

namespace fg {

namespace {

// Fixed by RFC 6455. The client computes the same value from its key, so changing any character
// here makes it reject the handshake.
constexpr std::string_view kWsGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The CR is removed at the back only: lines are split at LF, so a CRLF ending leaves its CR there.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool token_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// "GET /path?q HTTP/1.1"
bool parse_request_line(std::string_view line, HttpRequest& out) {
    size_t sp1 = line.find(' ');
    // Without a first space the search is skipped, because npos + 1 would wrap to 0 and search
    // from the start.
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || sp1 == 0) return false;
    std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    if (!std::all_of(method.begin(), method.end(), token_char)) return false;
    // Only a path is taken as target; "*" and a full URL are refused.
    if (target.empty() || target.front() != '/' || !version.starts_with("HTTP/1.")) return false;
    out.method = std::string(method);
    size_t q = target.find('?');
    // With no '?', q is npos and substr takes the whole target. "/a?b=1" splits into "/a" and
    // "b=1"; percent escapes stay undecoded.
    out.target = std::string(target.substr(0, q));
    out.query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
    out.version = std::string(version);
    return true;
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
    // Compares exactly, so name must be given in lower case, as http_parse stores names.
    for (const auto& [n, v] : headers)
        if (n == name) return v;
    return {};
}

std::string HttpRequest::param(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        std::string_view item = rest.substr(0, rest.find('&'));
        size_t eq = item.find('=');
        if (eq != std::string_view::npos && item.substr(0, eq) == name)
            return std::string(item.substr(eq + 1));
        // The extra 1 steps over the '&'. The last item has none, and min keeps remove_prefix
        // within the view.
        rest.remove_prefix(std::min(rest.size(), item.size() + 1));
    }
    return {};
}

bool HttpRequest::header_has(std::string_view name, std::string_view token) const {
    std::string want = http_lower(token);
    // Looks at every header of that name, since a list may be spread over several. name must be
    // lower case, while token may have any case: "keep-alive, Upgrade" holds "upgrade".
    for (const auto& [n, v] : headers) {
        if (n != name) continue;
        std::string_view rest = v;
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            if (http_lower(trim(rest.substr(0, comma))) == want) return true;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return false;
}

HttpParse http_parse(std::string_view data, HttpRequest& out) {
    size_t end = data.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        // A lone LF ends lines too, as RFC 9112 allows a server to accept.
        end = data.find("\n\n");
        // Without an end in sight, 8192 bytes are still kPartial and one more is kTooLarge, which
        // bounds what a caller needs to buffer.
        if (end == std::string_view::npos)
            return data.size() > kHttpMaxHead ? HttpParse::kTooLarge : HttpParse::kPartial;
        out.head_size = end + 2;
    } else {
        out.head_size = end + 4;
    }
    // A head that did end can be too long as well, when its end arrived with the bytes that passed
    // the limit.
    if (out.head_size > kHttpMaxHead) return HttpParse::kTooLarge;
    // Leaves out the last line's ending, so the final find('\n') gives npos and ends the header
    // loop. A request without headers never enters it.
    std::string_view head = data.substr(0, end);
    size_t eol = head.find('\n');
    if (!parse_request_line(trim(head.substr(0, eol)), out)) return HttpParse::kBad;
    out.headers.clear();
    while (eol != std::string_view::npos) {
        head.remove_prefix(eol + 1);
        eol = head.find('\n');
        std::string_view line = trim(head.substr(0, eol));
        size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return HttpParse::kBad;
        std::string_view name = line.substr(0, colon);
        // A space before the colon is refused here, since trim only touches the ends of the line.
        if (!std::all_of(name.begin(), name.end(), token_char)) return HttpParse::kBad;
        // Only the first colon splits, so "Host: a:80" keeps "a:80" as its value.
        out.headers.emplace_back(http_lower(name), std::string(trim(line.substr(colon + 1))));
    }
    return HttpParse::kComplete;
}

std::string http_response(int status, std::string_view reason, std::string_view content_type,
                          std::string_view body) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    if (!content_type.empty()) r += "Content-Type: " + std::string(content_type) + "\r\n";
    // Counts the body's bytes, not its characters, as HTTP requires.
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += "Cache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    r += body;
    return r;
}

std::string http_ws_accept(std::string_view key) {
    std::string in = std::string(trim(key)) + std::string(kWsGuid);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(in.data(), in.size(), digest, &len, EVP_sha1(), nullptr) != 1) return {};
    // Base64 turns every 3 bytes, or part of 3, into 4 characters, and EVP_EncodeBlock adds a NUL,
    // hence the + 1. SHA-1's 20 bytes give 28 characters; n does not count the NUL.
    unsigned char out[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    int n = EVP_EncodeBlock(out, digest, static_cast<int>(len));
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

std::string http_lower(std::string_view s) {
    std::string out(s);
    // The cast matters: tolower is undefined for a negative char, which a byte above 0x7F can be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace fg
