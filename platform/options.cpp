// The command line: COM port specs, the drive map and the run flags. Every
// option with a value takes it as the next word or after "=" ("--com1=SPEC").
#include "platform/options.h"

#include <sys/stat.h>

#include <cctype>
#include <string_view>

namespace fg {

namespace {

constexpr int kComPorts = 4;

struct Arg {
    std::string_view name;   // "--com1"
    std::string_view value;  // after "=" or the next word
    bool has_inline = false;
};

Arg split_arg(std::string_view word) {
    size_t eq = word.find('=');
    if (eq == std::string_view::npos) return {word, {}, false};
    return {word.substr(0, eq), word.substr(eq + 1), true};
}

// 1 to 4 for "--com1" to "--com4", 0 for anything else.
int com_number(std::string_view name) {
    if (name.size() == 6 && name.substr(0, 5) == "--com" && name[5] >= '1' &&
        name[5] < '1' + kComPorts)
        return name[5] - '0';
    return 0;
}

bool is_directory(const std::string& dir) {
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool parse_com(int n, std::string_view spec, Options& opts, std::string& error) {
    std::string where = "--com" + std::to_string(n);
    if (spec.empty()) {
        error = where + ": empty line spec";
        return false;
    }
    opts.com[n - 1] = std::string(spec);
    return true;
}

bool parse_drive(std::string_view value, Options& opts, std::string& error) {
    if (value.size() < 3 || value[1] != '=' ||
        !std::isalpha(static_cast<unsigned char>(value[0])) ||
        static_cast<unsigned char>(value[0]) > 0x7F) {
        error =
            "--drive: expected L=DIR with a drive letter A to Z, got '" + std::string(value) + "'";
        return false;
    }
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

}  // namespace

bool parse_options(int argc, char** argv, Options& opts, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        Arg a = split_arg(word);
        int com = com_number(a.name);
        bool takes_value = com != 0 || a.name == "--drive" || a.name == "--web-assets";
        if (!takes_value) {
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
        bool ok = com != 0              ? parse_com(com, a.value, opts, error)
                  : a.name == "--drive" ? parse_drive(a.value, opts, error)
                                        : parse_web_assets(a.value, opts, error);
        if (!ok) return false;
    }
    return true;
}

const char* usage_text() {
    return "Usage: ferngate [--com1 SPEC] [--com2 SPEC] [--com3 SPEC] [--com4 SPEC]\n"
           "                [--drive L=DIR]... [--web-assets DIR] [--headless] [--check]\n"
           "                [--help] [--version]\n"
           "\n"
           "  --comN SPEC    what COM port N is: a serial device (default /dev/ttyS0 to\n"
           "                 /dev/ttyS3) or the virtual modem\n"
           "                 modem:[ADDR:]PORT[,raw][,speed=BPS][,isdn][,ssh=PORT]\n"
           "                 [,web=PORT][,host=NAME]...[,utf8]\n"
           "  --drive L=DIR  DOS drive L is the host directory DIR (repeatable; without\n"
           "                 any, drive C is /)\n"
           "  --web-assets DIR  where xterm.js and xterm.css for browser callers are\n"
           "                 (default /usr/share/nodejs/xterm/lib)\n"
           "  --headless     no local console; output goes to standard output as text\n"
           "                 (on when standard output is not a terminal)\n"
           "  --check        check FERNGATE.CFG of the current directory and exit\n"
           "                 (0 valid, 1 not)\n"
           "  --help         show this text and exit\n"
           "  --version      show the version and exit\n"
           "\n"
           "Exit status: 0 normal stop, 1 execution aborted, 2 bad command line.\n";
}

}  // namespace fg
