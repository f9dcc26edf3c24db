// The new-mail notice, the R command and the K command.
#include "mail/mail_read.h"

#include <cstring>

#include "comm/line_input.h"
#include "comm/output.h"
#include "core/accounts.h"
#include "core/prompts.h"
#include "core/text_display.h"
#include "mail/mail_file.h"

namespace fg {

namespace {

constexpr long kNoticePauseMs = 60000;
constexpr long kAnswerTimeoutMs = 60000;
constexpr long kReadPauseMs = 120000;
constexpr long kKillPauseMs = 60000;

constexpr const char* kReadMenu[] = {
    "\r\n\r\n",
    "                Select mail to read :\r\n\r\n",
    "                       [P]ersonal mail\r\n",
    "                       p[U]blic mail\r\n",
    "                       [C]omments to the SysOp\r\n\r\n",
    "                       Select One : ",
};
constexpr const char* kKillMenu[] = {
    "\r\n\r\n",
    "                Select mail to delete :\r\n\r\n",
    "                       [P]ersonal mail (yours)\r\n",
    "                       p[U]blic mail\r\n",
    "                       [C]omments to the SysOp\r\n\r\n",
    "                       Select One : ",
};

constexpr const char* kSecurityText = "\tSorry - Insufficient security level for SysOp function.";

// What the R and K commands say of one kind of mail, a row per kind in
// MailKind order.
struct KindTexts {
    MailKind kind;
    const char* none_to_read;
    const char* none_to_delete;
    const char* ready_to_delete;
};
constexpr KindTexts kKindTexts[] = {
    {MailKind::Personal, "\t\tSorry - no personal mail to read. ",
     "\t\tNo Personal mail to delete.", "    Ready to delete ALL of your Personal mail. "},
    {MailKind::Public, "\t\tSorry - no public mail to read. ", "\t\tNo Public messages to delete.",
     "\tReady to delete ALL Public messages. "},
    {MailKind::Comments, "\t\tSorry - no comments to the SysOp to read. ",
     "\t\tNo SysOp Comments to delete.", "\tReady to delete ALL SysOp Comments. "},
};
static_assert(kKindTexts[static_cast<int>(MailKind::Personal)].kind == MailKind::Personal &&
              kKindTexts[static_cast<int>(MailKind::Public)].kind == MailKind::Public &&
              kKindTexts[static_cast<int>(MailKind::Comments)].kind == MailKind::Comments);

const KindTexts& texts_of(MailKind kind) { return kKindTexts[static_cast<int>(kind)]; }

bool is_sysop(const Host& h) { return account_allows(h, h.cfg.sysop_level); }

// One answer character with echo: from the keyboard alone in a local
// session, else from the caller and the keyboard with a timeout. False when
// the read ended by timeout or the end of the call.
bool read_answer(Host& h, char* answer) {
    const LineInput in = session_input(h, 1, kEchoOn, kAnswerTimeoutMs);
    *answer = in.text.empty() ? '\0' : in.text[0];
    return in.ok();
}

// The kind letter: chained on the command line, or asked for with the menu
// (and one line break after a typed answer). False on timeout or the end of the call.
bool choose_letter(Host& h, std::string_view arg, const char* const (&menu)[6], char* letter) {
    if (!arg.empty()) {
        *letter = arg[0];
        return true;
    }
    for (const char* text : menu) put_both(h, text);
    bool ok = read_answer(h, letter);
    if (ok) put_newlines(h, 1, 0);
    return ok;
}

void read_kind(Host& h, MailKind kind) {
    if (kind == MailKind::Comments && !is_sysop(h)) {
        put_newlines(h, 2, 1);
        put_both(h, kSecurityText);
        put_newlines(h, 2, 0);
        return;
    }
    std::string base = mail_base_name(h, kind, h.session.user);
    if (!base.empty() && mail_exists(h, kind, h.session.user) &&
        show_text_file(h, (base + ".FG").c_str(), kShowMail) == kShown)
        return;
    put_newlines(h, 2, 0);
    put_both(h, texts_of(kind).none_to_read);
    put_newlines(h, 2, 0);
}

void kill_kind(Host& h, MailKind kind) {
    if (kind != MailKind::Personal && !is_sysop(h)) {
        put_both(h, kSecurityText);
        put_newlines(h, 3, 0);
        return;
    }
    if (!mail_exists(h, kind, h.session.user)) {
        put_both(h, texts_of(kind).none_to_delete);
        put_newlines(h, 2, 0);
        return;
    }
    put_both(h, texts_of(kind).ready_to_delete);
    put_both(h, " Continue ([Y]/{N}) ? : ");
    char answer[2] = {};
    // A "y" typed without Enter before a timeout is no confirmation.
    bool ok = read_answer(h, answer);
    put_newlines(h, 2, 0);
    if (!ok || (answer[0] != 'Y' && answer[0] != 'y')) return;
    if (h.os.fs.remove(mail_path(h, kind, h.session.user)))
        put_both(h, "\t\t\t\tMail deleted. ");
    else
        put_both(h, "\t\t\tMail not deleted. ");
    put_newlines(h, 3, 0);
}

}  // namespace

void mail_notice(Host& h) {
    bool shown = false;
    if (mail_exists(h, MailKind::Personal, h.session.user)) {
        put_newlines(h, 3, 1);
        put_both(h, "\t\t>>> You have Personal mail waiting! <<<");
        put_newlines(h, 2, 0);
        shown = true;
    }
    if (mail_exists(h, MailKind::Public, std::nullopt)) {
        if (!shown) put_newlines(h, 3, 0);
        put_both(h, "\t\t     There is Public mail to read");
        put_newlines(h, 2, 0);
        shown = true;
    }
    if (is_sysop(h) && mail_exists(h, MailKind::Comments, std::nullopt)) {
        if (!shown) put_newlines(h, 3, 0);
        put_both(h, "\t\t   There are SysOp Comments to read");
        put_newlines(h, 2, 0);
        shown = true;
    }
    if (shown) (void)press_enter(h, kNoticePauseMs);
}

void read_mail(Host& h, std::string_view arg) {
    char letter = '\0';
    if (!choose_letter(h, arg, kReadMenu, &letter)) return;  // no closing pause
    MailKind kind;
    if (mail_kind_from_letter(letter, &kind)) read_kind(h, kind);
    if (!h.session.expert) (void)press_enter(h, kReadPauseMs);
}

void kill_mail(Host& h, std::string_view arg) {
    put_newlines(h, 3, 0);
    char letter = '\0';
    bool ok = choose_letter(h, arg, kKillMenu, &letter);
    MailKind kind;
    if (ok && mail_kind_from_letter(letter, &kind)) kill_kind(h, kind);
    if (!h.session.expert) (void)press_enter(h, kKillPauseMs);
}

}  // namespace fg
