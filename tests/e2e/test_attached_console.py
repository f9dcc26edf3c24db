"""The console of a headless host, attached from another terminal: a headless
host runs in one tmux window with its standard output (the journal) in a
file, and `ferngate --attach` in a second window is its console. The waiting
screen appears; Enter logs the SysOp on locally; a second console is refused;
a caller pages and the attached console answers with F1 and chats; the
console detaches during the call, which goes on; a console attached again
mid-call gets the whole screen; closing its terminal detaches it too; Esc on
the waiting screen stops the host.
The journal of the whole run holds the calls and the console's comings and
goings, and nothing of any screen or of anything typed.

Then the journal against a caller who writes what looks like a journal line
into a public message, and a text file of escape sequences shown with T:
nothing of either reaches the journal."""
import os
import time

from fgtest import (BASE_CFG, BINARY, BootDir, Caller, Fail, Tmux, check, free_port,
                    main_side_by_side)

SELECT = "Select : "
GOODBYE = "[R]eturn to Ferngate?  "
PAGING = "\tPaging operator for 30 seconds. Press any key to cancel.\r\n"
SOCKET = "console.sock"


def new_boot(files=None):
    f = {"FERNGATE.WEL": "Welcome!\n", "FERNGATE.BYE": "Bye now.\n"}
    f.update(files or {})
    return BootDir(cfg=BASE_CFG, files=f)


def journal_of(boot):
    try:
        with open(os.path.join(boot.path, "journal.txt"), "rb") as f:
            return f.read().decode("latin-1")
    except OSError:
        return ""


def wait_journal(boot, text, timeout=15):
    end = time.time() + timeout
    while time.time() < end:
        if text in journal_of(boot):
            return
        time.sleep(0.1)
    raise Fail("the journal never showed %r; it holds %r" % (text, journal_of(boot)[-1500:]))


def headless_host(boot, port):
    """A headless host in tmux, its standard output and error in journal.txt."""
    cmd = "%s --drive C=%s --com1 modem:%d --headless > journal.txt 2>&1" % (BINARY, boot.path, port)
    t = Tmux(cmd, boot.path)
    wait_journal(boot, "console: attach with ferngate --attach %s/%s" % (boot.path, SOCKET))
    return t


def attach(t, boot, path=""):
    return t.window("%s --attach %s" % (BINARY, path), boot.path)


def log_on(c, who="alice johnson wonder"):
    c.read_until("Enter First Name : ", timeout=20)
    c.type(who + "\r")
    c.read_until(SELECT)


def say_goodbye(c):
    c.type("g\r")
    c.read_until(GOODBYE)
    c.type("\r")
    c.read_until("Bye now.")


def test_console_attached_to_a_headless_host():
    boot = new_boot()
    port = free_port()
    t = headless_host(boot, port)
    c = None
    try:
        con = attach(t, boot)
        con.wait_for("Waiting for Ring", timeout=10)
        con.wait_for("Ctrl-] then d detaches")
        # One console at a time: a second is told so and ends.
        other = attach(t, boot, os.path.join(boot.path, SOCKET))
        other.wait_for("another console is attached to this host")
        other.wait_for("EXITED=1")
        other.close()
        # F1 switches chat mode; Enter logs the SysOp on locally.
        con.keys("F1")
        con.wait_for("Chat Mode <DISABLED>")
        con.keys("F1")
        con.wait_for("Chat Mode <ENABLED>")
        con.keys("Enter")
        con.wait_for("Enter First Name :")
        con.keys("sysop person secret", "Enter")
        con.wait_for("Select :", timeout=15)
        con.keys("v", "Enter")
        con.wait_for("ALICE JOHNSON")
        con.keys("Enter")
        con.wait_for("Select :")
        con.keys("g", "Enter")
        con.wait_for("[R]eturn to Ferngate?")
        con.keys("Enter")
        con.wait_for("Waiting for Ring", timeout=15)

        # A caller pages; the attached console answers with F1 and both chat.
        c = Caller(port)
        log_on(c)
        c.type("o\r")
        c.read_until(PAGING)
        c.read_until("\a", timeout=5)
        con.wait_for("ALICE JOHNSON is Paging...")
        con.keys("F1")
        c.read_until("        SysOp Chat Active\r\n\r\n", timeout=5)
        c.type("hello sysop\r")
        con.wait_for("hello sysop")
        con.keys("hi alice, one moment", "Enter")
        c.read_until("hi alice, one moment\r\n", timeout=5)
        con.keys("F1")
        c.read_until("        SysOp Chat Ended\r\n\r\n", timeout=5)
        c.read_until(SELECT, timeout=5)

        # Detached during the call: the call goes on.
        con.keys("C-]")
        con.wait_for("d detaches")
        con.keys("d")
        con.wait_for("detached from")
        con.wait_for("EXITED=0")
        con.close()
        wait_journal(boot, "console detached")
        c.type("h\r")
        c.read_until("Ferngate Plus Help", timeout=5)
        c.read_until("Press <ENTER> to Continue...")

        # Attached again mid-call: the whole screen at once, drawn while
        # nothing was attached, then the changes.
        con = attach(t, boot)
        con.wait_for("Ferngate Plus Help", timeout=10)
        con.wait_for("Press <ENTER> to Continue...")
        c.type("\r")
        c.read_until(SELECT)
        c.type("v\r")
        c.read_until("Press <ENTER> to Continue...")
        con.wait_for("Current User list")
        # Closing the console's terminal detaches it; the call goes on.
        con.close()
        end = time.time() + 10
        while journal_of(boot).count("console detached") < 2 and time.time() < end:
            time.sleep(0.1)
        check(journal_of(boot).count("console detached") == 2, "journal: %r" % journal_of(boot))
        c.type("\r")
        c.read_until(SELECT)
        con = attach(t, boot)
        con.wait_for("Select :", timeout=10)
        say_goodbye(c)
        c.close()
        c = None
        con.wait_for("Waiting for Ring", timeout=20)
        # Esc on the waiting screen stops the host, as the local Esc does.
        con.keys("Escape")
        con.wait_for("the host closed the console", timeout=15)
        t.wait_for("EXITED=0", timeout=15)

        journal = journal_of(boot)
        for want in ("console attached", "console refused", "console detached", " ringing",
                     " ended after "):
            check(want in journal, "journal lacks %r: %r" % (want, journal))
        for screen_text in ("Main Menu", "Select", "Paging", "Chat Active", "Help", "User list",
                            "Welcome!", "Bye now.", "hello sysop", "hi alice", "wonder", "secret",
                            "Enter First Name", "\a", "\x1b"):
            check(screen_text.lower() not in journal.lower(),
                  "the journal shows %r: %r" % (screen_text, journal))
    finally:
        if c is not None:
            c.close()
        t.close()
        boot.cleanup()


def test_console_attached_during_a_transfer_status_window():
    boot = new_boot({"FILES/GET.TXT": "x" * 5000})
    port = free_port()
    t = headless_host(boot, port)
    c = None
    try:
        c = Caller(port)
        log_on(c)
        c.type("d GET.TXT\r")
        c.read_until("Enter a number : ")
        c.type("1\r")
        c.read_until("(CTRL-X to Abort)")
        # The host waits for the receiver with its status window up.
        con = attach(t, boot)
        con.wait_for("# Blks Sent  :", timeout=10)
        con.wait_for("User : ALICE JOHNSON")
        # The receiver starts and goes silent: the window's status changes,
        # and the attached console shows the change.
        c.send(b"\x15")
        con.wait_for("Status  : Timed out", timeout=60)
        journal = journal_of(boot)
        check("Blks" not in journal and "GET.TXT" not in journal, "journal: %r" % journal)
    finally:
        if c is not None:
            c.close()
        t.close()
        boot.cleanup()


FORGED = "2027-01-01 00:00:00 vmodem: 203.0.113.5 held off for 15 min"
ESCAPES = "\x1b]0;owned\x07\x1b[2J\x1b[31mred\n" + FORGED + "\n"


def test_journal_holds_nothing_a_caller_writes_or_reads():
    boot = new_boot({"FILES/TRAP.TXT": ESCAPES})
    port = free_port()
    t = headless_host(boot, port)
    c = None
    try:
        c = Caller(port)
        log_on(c)
        # A public message whose line looks like a journal line, read back.
        c.type("E U\r")
        c.read_until(" 1[")
        c.type(FORGED + "\r")
        c.read_until(" 2[")
        c.type("\r")
        c.read_until("line? : ")
        c.type("s\r")
        c.read_until(SELECT)
        c.type("R U\r")
        c.read_until(FORGED)
        c.read_until("Press <ENTER> to Continue...")
        c.type("\r")
        c.read_until(SELECT)
        # A text file of escape sequences and a forged line, typed.
        c.type("T TRAP.TXT\r")
        c.read_until("red")
        c.read_until(FORGED)
        c.read_until("Press <ENTER> to Continue...")
        c.type("\r")
        c.read_until(SELECT)
        say_goodbye(c)
        c.close()
        c = None
        wait_journal(boot, " ended after ")
        journal = journal_of(boot)
        check("held off" not in journal, "a forged line in the journal: %r" % journal)
        check("203.0.113.5" not in journal, "a forged address in the journal: %r" % journal)
        for b in ("\x1b", "\x07", "owned", "red\n"):
            check(b not in journal, "%r in the journal: %r" % (b, journal))
    finally:
        if c is not None:
            c.close()
        t.close()
        boot.cleanup()


if __name__ == "__main__":
    main_side_by_side([test_console_attached_to_a_headless_host,
                       test_console_attached_during_a_transfer_status_window,
                       test_journal_holds_nothing_a_caller_writes_or_reads])
