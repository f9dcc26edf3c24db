// Fuzz target of the telnet codec: the input is what a telnet peer sends.
// Decoding it whole or cut at any point gives the same data, answers and
// window size; the data is never longer than the input and there is at most
// one answer per command; escaped data decodes back to itself once BINARY is
// agreed; and two codecs answering each other after the input fall silent
// within a few rounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_host.h"
#include "vmodem/telnet.h"

namespace {

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fg::Telnet whole, split;
    std::string start, host_a, peer_a, host_b, peer_b;
    fg::telnet_start(whole, start);
    fg::telnet_start(split, start);
    fg::telnet_ask_window(whole, start);
    fg::telnet_ask_window(split, start);
    fg::telnet_decode(whole, data, size, host_a, peer_a);
    const size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    fg::telnet_decode(split, data, cut, host_b, peer_b);
    fg::telnet_decode(split, data + cut, size - cut, host_b, peer_b);
    FUZZ_CHECK(host_a == host_b && peer_a == peer_b);
    FUZZ_CHECK(whole.cols == split.cols && whole.rows == split.rows);
    FUZZ_CHECK(host_a.size() <= size && peer_a.size() <= size);

    fg::Telnet binary;
    binary.opt[fg::kOptBinary].him = fg::TelQ::kYes;
    std::string escaped, back, answers;
    for (size_t i = 0; i < size; ++i) fg::telnet_encode(data[i], escaped);
    fg::telnet_decode(binary, bytes(escaped), escaped.size(), back, answers);
    FUZZ_CHECK(back == std::string(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(answers.empty());

    // The peer (a codec of the same kind) answers what the host said; the
    // exchange must end.
    fg::Telnet peer;
    std::string to_peer = peer_a, to_host, data_seen;
    for (int round = 0; !to_peer.empty() || !to_host.empty(); ++round) {
        FUZZ_CHECK(round < 64);
        std::string answer;
        fg::telnet_decode(peer, bytes(to_peer), to_peer.size(), data_seen, answer);
        to_peer.clear();
        fg::telnet_decode(whole, bytes(answer), answer.size(), data_seen, to_peer);
        to_host.clear();
    }
    return 0;
}
