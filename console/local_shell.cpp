// The SysOp's local shell: the screen is saved in a blank full-screen window,
// the shell runs on the restored terminal with its prompt showing the current
// directory, and afterwards the screen, text window, attribute and cursor are
// exactly as they were. The serial port stays with the host meanwhile.
#include "console/local_shell.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "console/window.h"
#include "platform/child.h"

namespace fg {
namespace {

constexpr const char* kShellPrompt = "$P$$";   // drive and path, then a dollar sign
constexpr const char* kShellPs1 = "${PWD}$ ";  // the same for a POSIX shell
constexpr size_t kSavedPromptMax = 20;         // characters of the old value kept
constexpr int kGrey = 7, kBlack = 0;

// The old PROMPT value, cut to 20 characters and upper-cased, or nothing.
bool saved_prompt(std::string& value) {
    const char* old = std::getenv("PROMPT");
    if (old == nullptr) return false;
    value.assign(old, std::min(kSavedPromptMax, std::char_traits<char>::length(old)));
    for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return true;
}

}  // namespace

void local_shell(Host& h) {
    std::string old_prompt;
    const bool had_prompt = saved_prompt(old_prompt);
    const int attr = make_attr(kGrey, kBlack);
    // The window saves only the text window in force; a copy of the whole
    // screen brings back the cells outside it too.
    const Screen before = h.os.console.screen();
    win_open(video(h), 1, 1, kScreenRows, kScreenCols, attr, attr, kStyleInvisible);
    Console& con = h.os.console;
    con.screen().cursor_to(1, 1);
    con.mirror("Type EXIT to return to program . . .");
    con.present();
    std::string error;
    const int rc = child_run_local_shell(
        kShellPrompt, kShellPs1, [&con] { con.suspend(); }, [&con] { con.resume(); }, error);
    if (rc == kChildNotStarted) {
        con.mirror("\r\n");
        con.mirror(error);
        con.present();
    }
    // The prompt setting comes back as it was kept: upper case, at most 20 characters.
    if (had_prompt)
        setenv("PROMPT", old_prompt.c_str(), 1);
    else
        unsetenv("PROMPT");
    win_close(video(h));
    con.screen() = before;
    con.present();
}

}  // namespace fg
