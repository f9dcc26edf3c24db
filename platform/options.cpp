// The command line: COM port specs, the drive map and the run flags. Every
// option with a value takes it as the next word or after "=" ("--com1=SPEC").
#include "platform/options.h"

#include <sys/stat.h>

#include <cctype>
#include <string>
#include <string_view>

namespace fg {

namespace {

// Turns the command line into an Options record, word by word. Each word is split at its first
// "=", then handled as a COM port, another option with a value, or a plain flag. The first word
// that fails a check ends the parse with one message in error; opts then keeps what earlier words
// had set. Values are views into argv until they are copied into opts.
constexpr int kComPorts = 4;

struct Arg {
    // For a word without "=", the name is the whole word, so an unknown argument lands here too.
    std::string_view name;   // "--com1"
    std::string_view value;  // after "=" or the next word
    // Tells "--com1=" (an empty value was given) from "--com1" (the value is the next word); value
    // is empty in both.
    bool has_inline = false;
};

Arg split_arg(std::string_view word) {
    // Only the first "=" splits, so "--drive=C=/dos" gives the name "--drive" and the value
    // "C=/dos".
    size_t eq = word.find('=');
    if (eq == std::string_view::npos) return {word, {}, false};
    return {word.substr(0, eq), word.substr(eq + 1), true};
}

// 1 to 4 for "--com1" to "--com4", 0 for anything else.
int com_number(std::string_view name) {
    // The length test comes first, so name[5] exists when it is read, and "--com12" is no port.
    // The result stays within 1 to 4, which parse_com relies on for its index.
    if (name.size() == 6 && name.substr(0, 5) == "--com" && name[5] >= '1' &&
        name[5] < '1' + kComPorts)
        return name[5] - '0';
    return 0;
}

bool is_directory(const std::string& dir) {
    // stat follows symbolic links, so a link to a directory counts; a path that cannot be examined
    // gives false.
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool parse_com(int n, std::string_view spec, Options& opts, std::string& error) {
    std::string where = "--com" + std::to_string(n);
    if (spec.empty()) {
        error = where + ": empty line spec";
        return false;
    }
    // Ports count from 1, the array from 0. A repeated --comN replaces the earlier spec.
    opts.com[n - 1] = std::string(spec);
    return true;
}

bool parse_drive(std::string_view value, Options& opts, std::string& error) {
    // At least three characters means a letter, "=" and one character of path, so "C=" is refused.
    // The cast keeps isalpha within its defined range, and the 0x7F test bars letters a locale
    // might add.
    if (value.size() < 3 || value[1] != '=' ||
        !std::isalpha(static_cast<unsigned char>(value[0])) ||
        static_cast<unsigned char>(value[0]) > 0x7F) {
        error =
            "--drive: expected L=DIR with a drive letter A to Z, got '" + std::string(value) + "'";
        return false;
    }
    // Upper case before the duplicate check, so "c=/a" and "C=/b" clash as the same drive.
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    std::string dir(value.substr(2));
    if (!is_directory(dir)) {
        error = "--drive: " + dir + " is not a directory";
        return false;
    }
    for (const auto& d : opts.drives) {
        if (d.first == letter) {
            error = std::string("--drive: drive ") + letter + ": given twice";
            return false;
        }
    }
    opts.drives.emplace_back(letter, dir);
    return true;
}

bool parse_web_assets(std::string_view value, Options& opts, std::string& error) {
    std::string dir(value);
    if (!is_directory(dir)) {
        error = "--web-assets: " + dir + " is not a directory";
        return false;
    }
    opts.web_assets = dir;
    return true;
}

// A limit in whole seconds, 1 s to a week.
bool parse_seconds(std::string_view name, std::string_view value, int& out, std::string& error) {
    constexpr int kMax = 7 * 24 * 3600;
    int v = 0;
    // Seven digits at most keep v at or below 9999999, which fits an int; an eighth is refused
    // even if it is a leading zero.
    bool ok = !value.empty() && value.size() <= 7;
    for (char c : value) {
        ok = ok && std::isdigit(static_cast<unsigned char>(c));
        // Digits add up only while all so far were good: "90" gives 9, then 90; "9x" stops at 9
        // and fails below.
        if (ok) v = v * 10 + (c - '0');
    }
    if (!ok || v < 1 || v > kMax) {
        error = std::string(name) + ": expected seconds from 1 to " + std::to_string(kMax) +
                ", got '" + std::string(value) + "'";
        return false;
    }
    // Written only on success, so a refused value leaves the earlier limit in place.
    out = v;
    return true;
}

// The options with a value other than --comN.
bool parse_valued(std::string_view name, std::string_view value, Options& opts,
                  std::string& error) {
    if (name == "--drive") return parse_drive(value, opts, error);
    if (name == "--web-assets") return parse_web_assets(value, opts, error);
    if (name == "--event-limit") return parse_seconds(name, value, opts.event_limit_sec, error);
    if (name == "--event-phase-limit")
        return parse_seconds(name, value, opts.event_phase_sec, error);
    if (name == "--mail-limit") {
        if (parse_byte_size(value, opts.mail_limit)) return true;
        error = "--mail-limit: expected a size (32K, 1M, 20000; 0 for no limit), got '" +
                std::string(value) + "'";
        return false;
    }
    return parse_disk_reserve(value, opts.disk_reserve, error);
}

bool takes_value(std::string_view name) {
    for (std::string_view n : {"--drive", "--web-assets", "--event-limit", "--event-phase-limit",
                               "--disk-reserve", "--mail-limit"})
        if (name == n) return true;
    return false;
}

// Returns false and leaves opts alone for a name it does not know, which lets parse_options also
// use it to recognise a flag.
bool parse_flag(std::string_view name, Options& opts) {
    if (name == "--headless")
        opts.headless = true;
    else if (name == "--check")
        opts.check = true;
    else if (name == "--help" || name == "-h")
        opts.help = true;
    else if (name == "--version")
        opts.version = true;
    else
        return false;
    return true;
}

// --attach, with the socket's path after "=" or as the next word when that
// is not an option. Returns the index of the last word taken.
int parse_attach(int argc, char** argv, int i, const Arg& a, Options& opts) {
    opts.attach = true;
    if (a.has_inline) {
        opts.attach_path = std::string(a.value);
    } else if (i + 1 < argc && argv[i + 1][0] != '-' && argv[i + 1][0] != '\0') {
        opts.attach_path = argv[++i];
    }
    return i;
}

}  // namespace

bool parse_options(int argc, char** argv, Options& opts, std::string& error) {
    int others = 0;  // options besides --attach
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        Arg a = split_arg(word);
        if (a.name == "--attach") {
            i = parse_attach(argc, argv, i, a, opts);
            if (a.has_inline && a.value.empty()) {
                error = "--attach: empty socket path";
                return false;
            }
            continue;
        }
        ++others;
        int com = com_number(a.name);
        if (com == 0 && !takes_value(a.name)) {
            if (!a.has_inline && parse_flag(word, opts)) continue;
            if (a.has_inline && parse_flag(a.name, opts)) {
                error = std::string(a.name) + " takes no value";
            } else if (!word.empty() && word[0] == '-') {
                error = "unknown option '" + std::string(word) + "' (see --help)";
            } else {
                error = "unexpected argument '" + std::string(word) + "' (see --help)";
            }
            return false;
        }
        if (!a.has_inline) {
            if (i + 1 >= argc) {
                error = std::string(a.name) + " needs a value (see --help)";
                return false;
            }
            a.value = argv[++i];
        }
        bool ok = com != 0 ? parse_com(com, a.value, opts, error)
                           : parse_valued(a.name, a.value, opts, error);
        if (!ok) return false;
    }
    if (opts.attach && others > 0) {
        error = "--attach takes no other option (see --help)";
        return false;
    }
    return true;
}

namespace {

// The help's column where an option's description starts, and its width.
constexpr size_t kHelpIndent = 17;
constexpr size_t kHelpWidth = 79;

// The virtual modem's SPEC grammar, broken before a '[' where a line would
// grow past the help's width, each line at the description's column.
std::string wrapped_spec(std::string_view grammar) {
    std::string out, line(kHelpIndent, ' ');
    size_t pos = 0;
    while (pos < grammar.size()) {
        size_t next = grammar.find("[,", pos + 1);
        if (next == std::string_view::npos) next = grammar.size();
        const std::string_view piece = grammar.substr(pos, next - pos);
        if (line.size() > kHelpIndent && line.size() + piece.size() > kHelpWidth) {
            out += line + "\n";
            line.assign(kHelpIndent, ' ');
        }
        line += piece;
        pos = next;
    }
    return out + line + "\n";
}

}  // namespace

std::string usage_text(std::string_view modem_spec) {
    return "Usage: ferngate [--com1 SPEC] [--com2 SPEC] [--com3 SPEC] [--com4 SPEC]\n"
           "                [--drive L=DIR]... [--web-assets DIR] [--event-limit SECS]\n"
           "                [--event-phase-limit SECS] [--disk-reserve SIZE]\n"
           "                [--mail-limit SIZE] [--headless] [--check] [--help] [--version]\n"
           "       ferngate --attach [PATH]\n"
           "\n"
           "  --comN SPEC    what COM port N is: a serial device (default /dev/ttyS0 to\n"
           "                 /dev/ttyS3) or the virtual modem\n" +
           wrapped_spec(modem_spec) +
           "  --drive L=DIR  DOS drive L is the host directory DIR (repeatable; without\n"
           "                 any, drive C is /)\n"
           "  --web-assets DIR  where xterm.js and xterm.css for browser callers are\n"
           "                 (default /usr/share/nodejs/xterm/lib)\n"
           "  --event-limit SECS  longest run of a call event, dialing included; then it\n"
           "                 hangs up and the host answers calls again (default 1800)\n"
           "  --event-phase-limit SECS  longest a call event's script waits for the remote\n"
           "                 to move on (logon, a request, a transfer's start, the\n"
           "                 goodbye); then that step fails (default 120)\n"
           "  --disk-reserve SIZE  free space an upload or a call event's receive never\n"
           "                 takes, for the log and the mail: bytes, with K, M or G, or\n"
           "                 a share such as 5% (default 5% of the disk, at most 64M);\n"
           "                 mail may use half of it, the log all of it\n"
           "  --mail-limit SIZE  the most mail one caller may save in a call: bytes,\n"
           "                 with K or M (default 32K; 0: no limit)\n"
           "  --headless     no local console: standard output carries the host's own\n"
           "                 lines and the journal of calls, never a caller's screen;\n"
           "                 a console attaches through the socket console.sock of\n"
           "                 the boot directory or of $RUNTIME_DIRECTORY (on when\n"
           "                 standard output is not a terminal)\n"
           "  --check        check FERNGATE.CFG of the current directory and the\n"
           "                 start-up directory on the drives given, as start-up does,\n"
           "                 and exit (0 valid, 1 not); the lines at fault and the\n"
           "                 reasons go to standard error\n"
           "  --attach [PATH]  be the console of the headless host whose socket is PATH\n"
           "                 (default console.sock of the current directory): its\n"
           "                 screen and keys on this terminal; Ctrl-] then d detaches\n"
           "                 and the host runs on\n"
           "  --help         show this text and exit\n"
           "  --version      show the version and exit\n"
           "\n"
           "Exit status: 0 normal stop, 1 execution aborted, 2 bad command line.\n";
}

}  // namespace fg
