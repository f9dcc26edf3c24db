// The command line: what each option sets, and the one-line error of a bad one.
#include "platform/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fg {
namespace {

// Calls parse_options the way main would: the program name goes in front, a null pointer closes
// argv, and argc counts the words without that null. args is taken by value because argv needs
// writable char pointers, so the parser works on a private copy. Those pointers die when this
// returns; whatever opts is to keep must be copied out by then.
bool parse(std::vector<std::string> args, Options& opts, std::string& error) {
    args.insert(args.begin(), "ferngate");
    std::vector<char*> argv;
    // The pointers are taken only after the insert above, which shifts the strings and may
    // reallocate them; one taken earlier could dangle.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return parse_options(static_cast<int>(args.size()), argv.data(), opts, error);
}

// An empty list still leaves the program name, so argc is 1 and no option is mandatory. The limits
// are in seconds (1800 is 30 minutes, 120 is two) and the mail limit is in bytes, 32768.
TEST(Options, DefaultsWithNoArguments) {
    Options opts;
    std::string error;
    ASSERT_TRUE(parse({}, opts, error));
    EXPECT_EQ(opts.com[0], "/dev/ttyS0");
    EXPECT_EQ(opts.com[3], "/dev/ttyS3");
    EXPECT_TRUE(opts.drives.empty());
    EXPECT_EQ(opts.event_limit_sec, 1800);
    EXPECT_EQ(opts.event_phase_sec, 120);
    EXPECT_EQ(opts.disk_reserve, DiskReserve{});
    EXPECT_EQ(opts.mail_limit, 32 * 1024);
    EXPECT_FALSE(opts.headless || opts.check || opts.help || opts.version);
}

TEST(Options, GoodCommandLines) {
    // A drive has to name an existing directory, so the cases use the system's temporary one
    // instead of a fixed path.
    std::string tmp = std::filesystem::temp_directory_path().string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<bool(const Options&)> holds;
    };
    // Values are given both as a separate word and after an equals sign. Size suffixes are binary:
    // 2M is 2 << 20, or 2097152 bytes, and 1M is 1048576. A reserve given as a percentage leaves
    // its byte count at zero.
    const Case cases[] = {
        {"device path",
         {"--com1", "/dev/ttyUSB0"},
         [](auto& o) { return o.com[0] == "/dev/ttyUSB0"; }},
        {"inline value", {"--com2=modem:2323"}, [](auto& o) { return o.com[1] == "modem:2323"; }},
        {"modem with options",
         {"--com4", "modem:127.0.0.1:5000,raw,speed=2400"},
         [](auto& o) { return o.com[3] == "modem:127.0.0.1:5000,raw,speed=2400"; }},
        {"drive",
         {"--drive", "C=" + tmp},
         [&](auto& o) {
             // Comparing the whole pair checks letter and path together. tmp is captured by
             // reference, which holds because it outlives the table.
             return o.drives.size() == 1 && o.drives[0] == std::pair<char, std::string>('C', tmp);
         }},
        {"drive inline, lower-case letter",
         {"--drive=d=" + tmp, "--drive", "C=/"},
         [](auto& o) {
             // The lower-case d is stored as D, and the drives keep their command-line order, D
             // before C, without sorting.
             return o.drives.size() == 2 && o.drives[0].first == 'D' && o.drives[1].first == 'C';
         }},
        {"call-event limits",
         {"--event-limit", "90", "--event-phase-limit=5"},
         [](auto& o) { return o.event_limit_sec == 90 && o.event_phase_sec == 5; }},
        {"disk reserve in bytes",
         {"--disk-reserve", "2M"},
         [](auto& o) { return o.disk_reserve.bytes == int64_t{2} << 20; }},
        {"disk reserve as a share",
         {"--disk-reserve=10%"},
         [](auto& o) { return o.disk_reserve.percent == 10 && !o.disk_reserve.bytes; }},
        {"mail limit", {"--mail-limit", "1M"}, [](auto& o) { return o.mail_limit == 1 << 20; }},
        {"no mail limit", {"--mail-limit=0"}, [](auto& o) { return o.mail_limit == 0; }},
        {"flags",
         {"--headless", "--check", "--help", "--version"},
         [](auto& o) { return o.headless && o.check && o.help && o.version; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options opts;
        std::string error;
        // A failed parse leaves the test here, so holds never judges options from a rejected
        // command line.
        ASSERT_TRUE(parse(c.args, opts, error)) << error;
        EXPECT_TRUE(c.holds(opts));
    }
}

TEST(Options, BadCommandLinesGiveOneLine) {
    std::string tmp = std::filesystem::temp_directory_path().string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;  // part of the message
    };
    // Several cases sit just past a bound: 604801 is one second over a week (7 * 86400 = 604800),
    // and --com5 follows the last port, --com4. 99999999999G is about 1.07e20 bytes, more than a
    // signed 64-bit count can hold. "c=/" clashes with the earlier C because letters are compared
    // without regard to case.
    const Case cases[] = {
        {"unknown option", {"--bogus"}, "unknown option '--bogus'"},
        {"no such port", {"--com5", "/dev/ttyS4"}, "unknown option '--com5'"},
        {"stray word", {"extra"}, "unexpected argument 'extra'"},
        {"missing value", {"--com1"}, "--com1 needs a value"},
        {"missing drive value", {"--headless", "--drive"}, "--drive needs a value"},
        {"empty spec", {"--com3="}, "--com3: empty line spec"},
        {"flag with a value", {"--headless=yes"}, "--headless takes no value"},
        {"bad drive letter", {"--drive", "1=" + tmp}, "drive letter"},
        {"no equals sign", {"--drive", "C" + tmp}, "drive letter"},
        {"no directory", {"--drive", "C="}, "drive letter"},
        {"not a directory",
         {"--drive", "C=/nonexistent/dir"},
         "/nonexistent/dir is not a directory"},
        {"drive twice", {"--drive", "C=" + tmp, "--drive", "c=/"}, "drive C: given twice"},
        {"event limit of nothing", {"--event-limit", "0"}, "--event-limit: expected seconds"},
        {"event limit not a number", {"--event-limit=30m"}, "--event-limit: expected seconds"},
        {"phase limit too long", {"--event-phase-limit", "604801"}, "expected seconds"},
        {"reserve with a bad unit", {"--disk-reserve", "5T"}, "--disk-reserve: expected"},
        {"reserve share too large", {"--disk-reserve", "51%"}, "--disk-reserve: expected"},
        {"reserve without a number", {"--disk-reserve", "M"}, "--disk-reserve: expected"},
        {"reserve too large", {"--disk-reserve", "99999999999G"}, "--disk-reserve: expected"},
        {"mail limit as a share", {"--mail-limit", "5%"}, "--mail-limit: expected a size"},
        {"mail limit negative", {"--mail-limit=-1"}, "--mail-limit: expected a size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options opts;
        std::string error;
        EXPECT_FALSE(parse(c.args, opts, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // Not even a trailing newline is allowed in the message.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

constexpr const char* kSpec =
    "modem:[ADDR:]PORT[,raw][,speed=BPS][,isdn][,ssh=PORT][,web=PORT][,host=NAME]...[,utf8]"
    "[,fails=N][,holdoff=MIN]";

// The SPEC grammar given is broken before an option where a line would pass
// 79 columns, each line at the descriptions' column.
TEST(Options, UsageShowsTheModemSpecWithinTheWidth) {
    // The indent is 17 columns and the first line's text 53, which makes 70; adding [,web=PORT]
    // would give 81, so the break comes before it.
    const std::string u = usage_text(kSpec);
    EXPECT_NE(u.find("/dev/ttyS3) or the virtual modem\n"
                     "                 modem:[ADDR:]PORT[,raw][,speed=BPS][,isdn][,ssh=PORT]\n"
                     "                 [,web=PORT][,host=NAME]...[,utf8][,fails=N][,holdoff=MIN]\n"
                     "  --drive L=DIR"),
              std::string::npos)
        << u;
    // With the proxy group the second line reaches 73 columns, and [,fails=N] would make it 83, so
    // a third line starts. The nested [/BITS] and the trailing dots stay with their group.
    const std::string longer = usage_text(
        "modem:[ADDR:]PORT[,raw][,speed=BPS][,isdn][,ssh=PORT][,web=PORT][,host=NAME]"
        "...[,proxy=ADDR[/BITS]]...[,utf8][,fails=N][,holdoff=MIN]");
    EXPECT_NE(
        longer.find("                 [,web=PORT][,host=NAME]...[,proxy=ADDR[/BITS]]...[,utf8]\n"
                    "                 [,fails=N][,holdoff=MIN]\n"),
        std::string::npos)
        << longer;
    // end - start leaves out the newline itself, so 79 is the visible width. Text after the last
    // newline would not be measured.
    size_t start = 0;
    for (size_t end; (end = u.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << u.substr(start, end - start);
}

TEST(Options, UsageNamesEveryOption) {
    std::string u = usage_text(kSpec);
    // The options with a placeholder are searched for together with it, so dropping SECS or SIZE
    // from the help fails too.
    for (const char* opt : {"--com1", "--com4", "--drive L=DIR", "--event-limit SECS",
                            "--event-phase-limit SECS", "--disk-reserve SIZE", "--mail-limit SIZE",
                            "--headless", "--check", "--help", "--version"})
        EXPECT_NE(u.find(opt), std::string::npos) << opt;
}

}  // namespace
}  // namespace fg
