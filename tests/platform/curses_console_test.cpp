// The terminal console on a pseudo-terminal: terminal key sequences arrive as
// PC key codes, cells are drawn as UTF-8 with colours, and a terminal smaller
// than the screen is drawn as far as it goes.
#include "platform/curses_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace fg {
namespace {

// Keeps an environment variable set for the test's lifetime.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value, 1);
    }
    ~EnvVar() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

class CursesConsoleTest : public testing::Test {
protected:
    void SetUp() override { open_terminal(80, 25); }
    void TearDown() override {
        con.reset();
        if (in) fclose(in);
        if (out) fclose(out);
        if (master >= 0) close(master);
        std::setlocale(LC_CTYPE, "C");
    }
    void open_terminal(int cols, int rows) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        fcntl(master, F_SETFL, O_NONBLOCK);
        in = fdopen(dup(slave), "r");
        out = fdopen(slave, "w");
        con = CursesConsole::open(in, out);
        ASSERT_NE(con, nullptr);
    }
    // Everything the console has sent to the terminal since the last call.
    std::string drain() {
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<size_t>(n));
        return got;
    }
    std::vector<int> keys_for(const std::string& typed) {
        EXPECT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        con->service(0);
        std::vector<int> keys;
        for (int k; (k = con->read_key()) >= 0;) keys.push_back(k);
        return keys;
    }

    EnvVar term{"TERM", "xterm"};
    EnvVar locale{"LC_ALL", "C.UTF-8"};
    int master = -1;
    FILE* in = nullptr;
    FILE* out = nullptr;
    std::unique_ptr<CursesConsole> con;
};

TEST_F(CursesConsoleTest, TerminalKeysArriveAsPcCodes) {
    struct Case {
        const char* name;
        std::string typed;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"F1", "\x1bOP", {0, 59}},
        {"F10", "\x1b[21~", {0, 68}},
        {"Alt+C",
         "\x1b"
         "c",
         {0, 46}},
        {"Alt+Shift+C",
         "\x1b"
         "C",
         {0, 46}},
        {"Alt+1",
         "\x1b"
         "1",
         {0, 120}},
        {"Up", "\x1bOA", {0, 72}},
        {"Home", "\x1bOH", {0, 71}},
        {"End", "\x1bOF", {0, 79}},
        {"PgUp", "\x1b[5~", {0, 73}},
        {"Ins", "\x1b[2~", {0, 82}},
        {"Shift+Tab", "\x1b[Z", {0, 15}},
        {"Enter as CR", "\r", {13}},
        {"Enter as LF", "\n", {13}},
        {"Backspace as DEL", "\x7f", {8}},
        {"Backspace as BS", "\b", {8}},
        {"Delete", "\x1b[3~", {8}},
        {"Esc alone", "\x1b", {27}},
        {"printable", "aZ ~", {'a', 'Z', ' ', '~'}},
        {"Unicode letter as CP437", "\xc3\xa9", {0x82}},
        {"Esc then Enter", "\x1b\r", {27, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keys_for(c.typed), c.keys);
    }
    EXPECT_FALSE(con->service(0));  // nothing new
}

TEST_F(CursesConsoleTest, CellsAreDrawnAsUnicodeInColour) {
    EXPECT_EQ(con->detect_video_mode(), 3);
    EXPECT_FALSE(con->headless());
    drain();
    con->screen().at(1, 1) = Cell{0xC9, 0x1E};  // yellow on blue
    con->screen().at(1, 2) = Cell{0xCD, 0x1E};
    con->present();
    std::string shown = drain();
    EXPECT_NE(shown.find("\xe2\x95\x94\xe2\x95\x90"), std::string::npos) << shown;
    EXPECT_NE(shown.find("44m"), std::string::npos) << shown;  // blue background
    con->present();
    EXPECT_EQ(drain(), "");  // nothing changed, nothing sent
}

TEST_F(CursesConsoleTest, SmallTerminalDrawsWhatFits) {
    con.reset();
    fclose(in);
    fclose(out);
    close(master);
    in = out = nullptr;
    open_terminal(20, 5);
    con->screen().set_text_attr(0x70);
    con->screen().cursor_to(80, 25);
    con->out("edge");  // wraps and scrolls at the screen's bottom, off the terminal
    con->screen().at(3, 3) = Cell{'Q', 0x07};
    con->present();
    EXPECT_NE(drain().find('Q'), std::string::npos);
    con->suspend();
    con->resume();
    EXPECT_NE(drain().find('Q'), std::string::npos);  // redrawn in full
}

TEST(MakeConsole, HeadlessWhenAskedOrNotOnATerminal) {
    EXPECT_TRUE(make_console(true)->headless());
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        EXPECT_TRUE(make_console(false)->headless());
    }
}

// Regression: a terminal that hung up without a signal stayed readable, so
// every wait of the host returned at once and the host spun.
TEST_F(CursesConsoleTest, HungUpTerminalIsNoLongerWatched) {
    std::vector<pollfd> fds;
    con->poll_fds(fds);
    ASSERT_EQ(fds.size(), 1u);
    close(master);
    master = -1;
    EXPECT_FALSE(con->service(0));
    fds.clear();
    con->poll_fds(fds);
    EXPECT_TRUE(fds.empty());
}

}  // namespace
}  // namespace fg
