// The XMODEM engine against lrzsz over raw pseudo-terminals, in real time:
// downloads to rx (checksum), rx -c (CRC) and rx -c with 1K blocks, uploads
// from sx and sx -k, for every size around the block edges (uploads: but the
// empty file, which starts no transfer) and 1 MiB of random bytes with runs
// of 0xFF. The sizes of one kind run side by side, so
// the second of quiet that each side waits for at its start is paid once.
//
// rx's answers come back through a pipe: at its exit rx flushes its terminal
// both ways, which on a pseudo-terminal can destroy its last ACK before the
// other side has read it (a serial line has sent it by then).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/xmodem.h"
#include "tests/support/xfer_pty.h"

namespace fg {
namespace {

const size_t kSizes[] = {0, 1, 127, 128, 129, 1023, 1024, 1025, 1 << 20};
constexpr int kStartDelayMs = 1200;     // lets our sender's discarding of old input end first
constexpr int64_t kTurnaroundUs = 500;  // see FdXferLink

// Random bytes with runs of 0xFF; the last byte is not padding, so the file
// is known apart from the padding a receiver may keep.
std::string random_file(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(rng());
    for (size_t i = 0; i + 64 < n; i += 4096) s.replace(i, 64, 64, '\xFF');
    if (n > 0 && s.back() == static_cast<char>(kXferPad)) s.back() = 'z';
    return s;
}

std::string strip_padding(std::string s) {
    while (!s.empty() && s.back() == static_cast<char>(kXferPad)) s.pop_back();
    return s;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool spit(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    return static_cast<bool>(out);
}

int wait_exit(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

// Our sender with file as the file.
XferResult send_string(const std::string& file, int block_size, XferLink& link) {
    size_t pos = 0;
    return xmodem_send(
        block_size,
        [&](uint8_t* buf, int n) {
            size_t k = std::min(file.size() - pos, static_cast<size_t>(n));
            file.copy(reinterpret_cast<char*>(buf), k, pos);
            pos += k;
            return static_cast<int>(k);
        },
        link);
}

// Our receiver, appending what it writes to got.
XferResult receive_string(std::string& got, XferLink& link) {
    return xmodem_receive(
        [&](const uint8_t* buf, int n) {
            got.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
            return n;
        },
        link);
}

class XmodemLrzszTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/fg-lrzsz-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { (void)std::system(("rm -rf " + dir_).c_str()); }

    // Our sender against rx with its options, one size per thread.
    void download(const std::vector<std::string>& rx_options, int block_size) {
        run_all([&](size_t size, int i) {
            const std::string file = random_file(size, static_cast<uint32_t>(i + 1));
            const std::string name = "down" + std::to_string(i);
            const std::string path = dir_ + "/" + name;
            XferPty pty;
            ASSERT_TRUE(pty.ok());
            int answers[2];
            ASSERT_EQ(pipe(answers), 0);
            FdXferLink fd(answers[0], pty.master, kTurnaroundUs);
            XferLink link = fd.link();
            XferResult res = XferResult::NoGet;
            std::thread sender([&] { res = send_string(file, block_size, link); });
            std::this_thread::sleep_for(std::chrono::milliseconds(kStartDelayMs));
            std::vector<std::string> argv = {"rx", "-q"};
            argv.insert(argv.end(), rx_options.begin(), rx_options.end());
            argv.push_back(name);
            pid_t pid = xfer_spawn(pty.slave, answers[1], argv, dir_);
            ::close(answers[1]);
            ASSERT_GT(pid, 0);
            sender.join();
            ::close(answers[0]);
            EXPECT_EQ(wait_exit(pid), 0);
            EXPECT_EQ(res, XferResult::Success);
            const std::string got = slurp(path);
            EXPECT_EQ(strip_padding(got), file);
            EXPECT_LE(got.size(), (size / block_size + 1) * block_size);
        });
    }

    // sx with its options against our receiver, one size per thread.
    void upload(const std::vector<std::string>& sx_options, size_t block_size) {
        run_all([&](size_t size, int i) {
            // An empty file starts no transfer (sx answers the start with EOT
            // alone): the end-to-end uploads show it failing.
            if (size == 0) return;
            const std::string file = random_file(size, static_cast<uint32_t>(100 + i));
            const std::string name = "up" + std::to_string(i);
            const std::string path = dir_ + "/" + name;
            ASSERT_TRUE(spit(path, file));
            XferPty pty;
            ASSERT_TRUE(pty.ok());
            std::vector<std::string> argv = {"sx", "-q"};
            argv.insert(argv.end(), sx_options.begin(), sx_options.end());
            argv.push_back(name);
            pid_t pid = xfer_spawn(pty.slave, pty.slave, argv, dir_);
            ASSERT_GT(pid, 0);
            FdXferLink fd(pty.master, kTurnaroundUs);
            XferLink link = fd.link();
            std::string got;
            XferResult res = receive_string(got, link);
            EXPECT_EQ(wait_exit(pid), 0);
            EXPECT_EQ(res, XferResult::Success);
            EXPECT_EQ(strip_padding(got), file);
            EXPECT_EQ(got.size() % 128, 0u);
            // sx -k sends its last blocks as 128-byte ones, so only the upper bound is fixed.
            EXPECT_LE(got.size(), (size / block_size + 1) * block_size);
        });
    }

    template <class F>
    void run_all(F one) {
        std::vector<std::thread> threads;
        int i = 0;
        for (size_t size : kSizes) {
            threads.emplace_back([&one, size, i] {
                SCOPED_TRACE(testing::Message() << "size " << size);
                one(size, i);
            });
            ++i;
        }
        for (auto& t : threads) t.join();
    }

    std::string dir_;
};

TEST_F(XmodemLrzszTest, DownloadToRxWithChecksum) { download({}, 128); }
TEST_F(XmodemLrzszTest, DownloadToRxWithCrc) { download({"-c"}, 128); }
TEST_F(XmodemLrzszTest, DownloadToRxWith1KBlocks) { download({"-c"}, 1024); }
TEST_F(XmodemLrzszTest, UploadFromSx) { upload({}, 128); }
TEST_F(XmodemLrzszTest, UploadFromSxWith1KBlocks) { upload({"-k"}, 1024); }

// A paced link's block reads on a pseudo-terminal: a block that comes at the
// line's speed is read in a few reads, a gap longer than the byte timeout
// ends it, and a byte asked for on its own afterwards comes at once.
TEST(FdXferLinkPaced, SleepsForTheRestOfABlockAndStopsAtAGap) {
    struct Case {
        int pieces, piece, gap_ms;
        size_t want, expect;
        long max_reads;
    };
    // 103 bytes each 20 ms is about 51500 bit/s.
    const Case cases[] = {
        {1, 1029, 0, 1024, 1024, 1}, {10, 103, 20, 1024, 1024, 6}, {1, 700, 0, 1024, 700, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pieces << " x " << c.piece);
        XferPty pty;
        ASSERT_TRUE(pty.ok());
        FdXferLink fd(pty.slave);
        fd.paced(51500);
        XferLink link = fd.link();
        std::thread writer([&] {
            for (int i = 0; i < c.pieces; ++i) {
                std::string piece(static_cast<size_t>(c.piece), static_cast<char>('a' + i));
                ASSERT_EQ(::write(pty.master, piece.data(), piece.size()), c.piece);
                std::this_thread::sleep_for(std::chrono::milliseconds(c.gap_ms));
            }
        });
        std::vector<uint8_t> out(c.want);
        const int64_t start = mono_ms();
        EXPECT_EQ(link.get_block(out.data(), c.want, 1000, nullptr), c.expect);
        EXPECT_LE(fd.reads(), c.max_reads);
        writer.join();
        for (size_t i = 0; i < c.expect; ++i)
            ASSERT_EQ(out[i], 'a' + i / static_cast<size_t>(c.piece)) << "byte " << i;
        EXPECT_LT(mono_ms() - start, 2500);
        size_t rest = static_cast<size_t>(c.pieces * c.piece) - c.expect;
        for (size_t i = 0; i < rest; ++i) ASSERT_NE(link.get(1000, nullptr), kXferNoByte);
        ASSERT_EQ(::write(pty.master, "Z", 1), 1);
        const int64_t asked = mono_ms();
        EXPECT_EQ(link.get(3000, nullptr), 'Z');
        EXPECT_LT(mono_ms() - asked, 100);
    }
}

// Our engine against itself across a pseudo-terminal, the receiver's link
// paced far below the pseudo-terminal's own speed: it only sleeps less often.
TEST(FdXferLinkPaced, EngineToEngineWith1KBlocks) {
    const std::string file = random_file(200 * 1024 + 77, 7);
    XferPty pty;
    ASSERT_TRUE(pty.ok());
    XferResult sent = XferResult::NoGet;
    std::thread sender([&] {
        FdXferLink fd(pty.master);
        XferLink link = fd.link();
        sent = send_string(file, 1024, link);
    });
    FdXferLink fd(pty.slave);
    fd.paced(38400);
    XferLink link = fd.link();
    std::string got;
    XferResult res = receive_string(got, link);
    sender.join();
    EXPECT_EQ(sent, XferResult::Success);
    EXPECT_EQ(res, XferResult::Success);
    EXPECT_EQ(strip_padding(got), file);
}

}  // namespace
}  // namespace fg
