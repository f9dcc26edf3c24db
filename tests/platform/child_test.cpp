// Child programs: words passed as words, results, environment, descriptors,
// the watchable child and the local shell.
#include "platform/child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fg {
namespace {

namespace fs = std::filesystem;

constexpr int kPollMs = 10000;  // only a broken child takes this long

// Each test gets its own scratch directory and a connected socket pair. The child is given sv_[1]
// as its input and output, while the test reads and writes sv_[0].
class ChildTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template must be a writable array.
        char tmpl[] = "/tmp/fg_child_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv_), 0);
    }
    void TearDown() override {
        ::close(sv_[0]);
        ::close(sv_[1]);
        fs::remove_all(dir_);
    }
    // The temporary stream is closed at the end of its statement, so the text is on disk before
    // the file is made executable and run. Reusing a name overwrites the earlier script.
    std::string script(const std::string& name, const std::string& body) {
        fs::path p = dir_ / name;
        std::ofstream(p) << body;
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
    // What the child wrote to its standard output (after it has ended).
    std::string output() {
        ::shutdown(sv_[1], SHUT_WR);
        // This process still holds sv_[1] open, so without the shutdown above the read loop would
        // wait forever instead of reaching end of file. Afterwards the pair can carry no more
        // child output, and a second run needs a new pair.
        std::string out;
        char buf[256];
        for (ssize_t n; (n = ::read(sv_[0], buf, sizeof buf)) > 0;) out.append(buf, n);
        return out;
    }
    fs::path dir_;
    // With -1, a SetUp that fails early leaves TearDown no real descriptor to close.
    int sv_[2] = {-1, -1};
};

TEST_F(ChildTest, ArgumentsArriveAsWordsAndNeverAsShellSyntax) {
    // printf repeats its format for each argument, so every word shows in its own brackets and an
    // empty one still shows as [].
    std::string s = script("args.sh", "printf '[%s]\\n' \"$@\"\n");
    std::string touched = (dir_ / "PWNED").string();
    // A shell would split, run, chain, expand or drop these words if they were ever pasted into a
    // command line.
    std::vector<std::string> args = {"1", "a b", "$(touch " + touched + ")", "; echo hi", "*", ""};
    std::string error;
    EXPECT_EQ(child_run_script(s, args, sv_[1], error), 0) << error;
    EXPECT_EQ(output(), "[1]\n[a b]\n[$(touch " + touched + ")]\n[; echo hi]\n[*]\n[]\n");
    EXPECT_FALSE(fs::exists(touched));
}

TEST_F(ChildTest, ResultsOfTheChild) {
    struct Case {
        const char* name;
        const char* body;
        int status;
    };
    const Case cases[] = {
        {"success", "exit 0\n", 0},
        {"exit code", "exit 3\n", 3},
        {"killed by a signal", "kill -TERM $$\n", kChildSignalBase + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(child_run_script(script("r.sh", c.body), {}, -1, error), c.status);
    }
}

TEST_F(ChildTest, StandardInputAndOutputOnTheGivenDescriptor) {
    // Written before the start because child_run_script returns only after the child has ended.
    // The line waits in the socket buffer, and its newline completes the script's read.
    ASSERT_EQ(::write(sv_[0], "hello\n", 6), 6);
    std::string error;
    int rc =
        child_run_script(script("io.sh", "read line; echo \"got $line\"\n"), {}, sv_[1], error);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(output(), "got hello\n");
}

TEST_F(ChildTest, AProgramThatCannotStartIsAnError) {
    std::string error;
    ChildSpec spec;
    spec.argv = {(dir_ / "missing").string()};
    EXPECT_EQ(child_run(spec, error), kChildNotStarted);
    EXPECT_NE(error.find("missing"), std::string::npos);
    EXPECT_NE(error.find("No such file"), std::string::npos);

    // Made without script(), so the file exists but has no execute permission.
    std::string plain = (dir_ / "plain").string();
    std::ofstream(plain) << "not a program";
    spec.argv = {plain};
    EXPECT_EQ(child_run(spec, error), kChildNotStarted);
    spec.argv = {};
    EXPECT_EQ(child_run(spec, error), kChildNotStarted);
}

TEST_F(ChildTest, EnvironmentChangesReachOnlyTheChild) {
    ::setenv("FG_KEEP", "kept", 1);
    ::setenv("FG_DROP", "dropped", 1);
    ChildSpec spec;
    // ${FG_DROP-unset} gives "unset" only when the variable is missing, not when it is empty, so
    // this tells removal from blanking.
    spec.argv = {"/bin/sh", "-c", "echo \"$FG_KEEP ${FG_DROP-unset} $FG_NEW\""};
    spec.env = {{"FG_DROP", std::nullopt}, {"FG_NEW", "new"}};
    spec.io_fd = sv_[1];
    std::string error;
    EXPECT_EQ(child_run(spec, error), 0);
    EXPECT_EQ(output(), "kept unset new\n");
    EXPECT_STREQ(::getenv("FG_DROP"), "dropped");
    EXPECT_EQ(::getenv("FG_NEW"), nullptr);
    ::unsetenv("FG_KEEP");
    ::unsetenv("FG_DROP");
}

// A file size limit holds the child and what it starts: the writer that
// passes it is ended by SIGXFSZ with what fitted written, and it is the hard
// limit too. The host's own limit stays as it was.
TEST_F(ChildTest, FileSizeLimitHoldsTheChildAndLeavesTheHostsOwn) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const std::string big = (dir_ / "big").string();
    ChildSpec spec = child_script_spec(
        script("fsize.sh",
               "head -c 10000 /dev/zero > \"$1\"; echo \"head $?\"; wc -c < \"$1\"\n"
               "ulimit -f; ulimit -H -f\n"),
        {big}, sv_[1]);
    // head wants 10000 bytes but is stopped at 4096. The shell reports 128 + 25 (SIGXFSZ) = 153
    // and carries on, and 4096 / 512 gives 8 for both the soft and the hard limit.
    spec.file_size_limit = 4096;
    std::string error;
    EXPECT_EQ(child_run(spec, error), 0) << error;
    // ulimit -f counts in blocks of 512 bytes.
    EXPECT_EQ(output(), "head 153\n4096\n8\n8\n");
    EXPECT_EQ(fs::file_size(big), 4096u);
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_cur);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
    // Started without a limit of its own, the child has the host's.
    ::close(sv_[0]);
    ::close(sv_[1]);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv_), 0);
    spec.file_size_limit.reset();
    spec.io_fd = sv_[1];
    fs::remove(big);
    EXPECT_EQ(child_run(spec, error), 0) << error;
    // Just "head 0\n" (7 characters) and "10000\n" (6) are compared, because the ulimit lines
    // after them depend on the host.
    EXPECT_EQ(output().substr(0, 13), "head 0\n10000\n");
}

TEST_F(ChildTest, OnlyTheStandardDescriptorsAreInherited) {
    int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec on purpose
    // Descriptors 0 to 2 are open in the child anyway, so a lower number would prove nothing.
    ASSERT_GE(leaked, 3);
    std::string body =
        "[ -e /proc/$$/fd/" + std::to_string(leaked) + " ] && echo open || echo closed\n";
    std::string error;
    EXPECT_EQ(child_run_script(script("fd.sh", body), {}, sv_[1], error), 0);
    EXPECT_EQ(output(), "closed\n");
    ::close(leaked);
}

TEST_F(ChildTest, TheWaitCanWatchAChild) {
    ChildProcess child;
    ChildSpec spec;
    spec.argv = {"/bin/sh", "-c", "exit 5"};
    std::string error;
    ASSERT_TRUE(child.start(spec, error)) << error;
    bool ended = false;
    // The passes are bounded so that a child whose end is never reported fails the test instead of
    // looping forever.
    for (int pass = 0; pass < 100 && !ended; ++pass) {
        std::vector<pollfd> fds;
        child.poll_fds(fds);
        // Polling an empty set would just sleep for the whole timeout.
        if (!fds.empty()) ::poll(fds.data(), fds.size(), kPollMs);
        ended = child.service(0);
    }
    EXPECT_TRUE(ended);
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.exit_status(), 5);
    EXPECT_FALSE(child.service(0));  // reported once
}

TEST_F(ChildTest, AChildLeftRunningIsEndedWithItsOwner) {
    pid_t pid;
    {
        ChildProcess child;
        ChildSpec spec;
        // exec puts sleep in the shell's place, so the pid taken below is that of the sleeping
        // program itself.
        spec.argv = {"/bin/sh", "-c", "exec sleep 60"};
        std::string error;
        ASSERT_TRUE(child.start(spec, error));
        pid = child.pid();
    }
    // Signal 0 only asks whether the process exists. A zombie would still answer 0.
    EXPECT_EQ(::kill(pid, 0), -1);  // killed and reaped, not a zombie
}

TEST_F(ChildTest, LocalShellGetsPromptAndPs1AndGivesTheTerminalBack) {
    std::string out = (dir_ / "out").string();
    // The shell reports through a file, since child_run_local_shell takes no descriptor for its
    // output.
    std::string shell =
        script("shell.sh", "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$PROMPT\" \"$PS1\" \"$(pwd)\" > " +
                               out + "\nexit 4\n");
    const char* old_shell = ::getenv("SHELL");
    // Copied because the setenv below may invalidate the pointer from getenv. Later old_shell
    // serves only to tell whether SHELL was set.
    std::string saved = old_shell ? old_shell : "";
    ::setenv("SHELL", shell.c_str(), 1);
    ::setenv("PROMPT", "OLD", 1);
    std::string cwd = fs::current_path().string();
    std::vector<std::string> calls;
    std::string error;
    int rc = child_run_local_shell(
        "$P$$", "$PWD$ ", [&] { calls.push_back("suspend"); }, [&] { calls.push_back("resume"); },
        error);
    EXPECT_EQ(rc, 4);
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "resume"}));
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    // Both prompts arrive literally, with no $ expanded, and the shell runs in the host's current
    // directory.
    EXPECT_EQ(line, "$P$$|$PWD$ |" + cwd);
    EXPECT_STREQ(::getenv("PROMPT"), "OLD");

    ::setenv("SHELL", (dir_ / "none").c_str(), 1);
    calls.clear();
    rc = child_run_local_shell(
        "", "", [&] { calls.push_back("suspend"); }, [&] { calls.push_back("resume"); }, error);
    EXPECT_EQ(rc, kChildNotStarted);
    // resume follows suspend even when the shell could not start, so the terminal is given back on
    // failure too.
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "resume"}));
    if (old_shell)
        ::setenv("SHELL", saved.c_str(), 1);
    else
        ::unsetenv("SHELL");
    ::unsetenv("PROMPT");
}

}  // namespace
}  // namespace fg
