"""The operator page and the SysOp chat with the real binary: a caller pages
through the virtual modem and hears the bells two seconds apart until a key
cancels them; with chat off the caller is told that the SysOp is not there;
and with the console in tmux the SysOp switches chat mode on the waiting
screen, answers a page with F1, both sides type and see each other, F1 ends the
chat with the caller back at the menu, and F1 at the menu prompt opens the
chat again."""
import time

from fgtest import BASE_CFG, BINARY, BootDir, Caller, Host, Tmux, check, free_port, main_side_by_side

SELECT = "Select : "
GOODBYE = "[R]eturn to Ferngate?  "
PAGING = "\tPaging operator for 30 seconds. Press any key to cancel.\r\n"


def new_boot(cfg=BASE_CFG):
    return BootDir(cfg=cfg, files={"FERNGATE.WEL": "Welcome!\n", "FERNGATE.BYE": "Bye now.\n"})


def log_on(c):
    c.read_until("Enter First Name : ")
    c.type("alice johnson wonder\r")
    c.read_until(SELECT)


def say_goodbye(c):
    c.type("g\r")
    c.read_until(GOODBYE)
    c.type("\r")
    c.read_until("Bye now.")


def read_bell(c, timeout):
    """Waits for the next bell; returns when it came (time.time())."""
    c.read_until("\a", timeout=timeout)
    return time.time()


def test_page_rings_every_two_seconds_until_a_key():
    boot = new_boot()
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d" % port])
    try:
        c = Caller(port)
        log_on(c)
        c.type("o\r")
        c.read_until(PAGING)
        first = read_bell(c, 5)
        second = read_bell(c, 5)
        third = read_bell(c, 5)
        for gap in (second - first, third - second):
            check(1.7 <= gap <= 2.5, "bells %.2f s apart" % gap)
        c.send("x")
        c.read_until(SELECT, timeout=3)
        # No more bells once cancelled, and the key did not reach the menu.
        c.sock.settimeout(2.5)
        try:
            late = c.sock.recv(4096)
        except OSError:
            late = b""
        check(b"\a" not in late, "a bell after the cancel: %r" % late)
        # Who pages is the console's (see the tmux test), not the journal's.
        check("is Paging..." not in host.output(), "journal: %r" % host.output()[-500:])
        c.type("h\r")
        c.read_until("Ferngate Plus Help", timeout=5)
        c.read_until("Press <ENTER> to Continue...")
        c.type("\r")
        c.read_until(SELECT)
        say_goodbye(c)
        c.close()
    finally:
        host.stop()
        boot.cleanup()


def test_page_with_chat_off_says_sorry():
    boot = new_boot(BASE_CFG + "CHAT:N\n")
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d" % port])
    try:
        c = Caller(port)
        log_on(c)
        c.type("o\r")
        got = c.read_until("Press <ENTER> to Continue...")
        check("\r\n\tSorry! Operator is unavailable.\r\n" in got, "got %r" % got)
        check("\a" not in got.split("Sorry!")[1], "a bell: %r" % got)
        c.type("\r")
        c.read_until(SELECT)
        say_goodbye(c)
        c.close()
    finally:
        host.stop()
        boot.cleanup()


def test_sysop_answers_a_page_in_tmux():
    boot = new_boot()
    port = free_port()
    cmd = "%s --drive C=%s --com1 modem:%d" % (BINARY, boot.path, port)
    t = Tmux(cmd, boot.path)
    c = None
    try:
        t.wait_for("Chat Mode <ENABLED>", timeout=15)
        # F1 on the waiting screen switches chat mode off and on again.
        t.keys("F1")
        t.wait_for("Chat Mode <DISABLED>")
        t.keys("F1")
        t.wait_for("Chat Mode <ENABLED>")
        c = Caller(port)
        log_on(c)
        c.type("o\r")
        c.read_until(PAGING)
        c.read_until("\a", timeout=5)
        t.wait_for("ALICE JOHNSON is Paging...")
        t.wait_for("SysOp - Press <F1> to initiate Chat, then <F1> to cancel")
        t.keys("F1")
        c.read_until("        SysOp Chat Active\r\n\r\n", timeout=5)
        t.wait_for("SysOp Chat Active")
        c.type("hello sysop\r")
        t.wait_for("hello sysop")
        t.keys("hi alice, what's up?", "Enter")
        c.read_until("hi alice, what's up?\r\n", timeout=5)
        t.keys("F1")
        c.read_until("        SysOp Chat Ended\r\n\r\n", timeout=5)
        c.read_until(SELECT, timeout=5)
        t.wait_for("SysOp Chat Ended")
        # F1 at the menu prompt: the SysOp breaks in on his own, with a bell.
        t.keys("F1")
        c.read_until("\a\r\n\r\n        SysOp Chat Active\r\n\r\n", timeout=5)
        c.type("bye sysop\r")
        t.wait_for("bye sysop")
        t.keys("F1")
        c.read_until("        SysOp Chat Ended\r\n\r\n", timeout=5)
        c.read_until(SELECT, timeout=5)
        say_goodbye(c)
        c.close()
        c = None
        t.wait_for("Waiting for Ring", timeout=15)
        t.keys("Escape")
        t.wait_for("EXITED=0", timeout=15)
    finally:
        if c is not None:
            c.close()
        t.close()
        boot.cleanup()


if __name__ == "__main__":
    main_side_by_side([test_page_rings_every_two_seconds_until_a_key,
                       test_page_with_chat_off_says_sorry, test_sysop_answers_a_page_in_tmux])
