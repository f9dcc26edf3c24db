"""The remote shell of the real binary over the virtual modem: a caller at the
shell level runs commands in FGREMOTE.BAT's interactive shell, exits and gets
the menu back; a caller who drops the line inside the shell ends the call (the
shell with it, and every job the shell started, however it escaped the
terminal's hang-up) and the host answers the next call. The shell's terminal fits
the caller's: its window size from telnet's NAWS, SSH's pty request and
window changes and the browser page, and its erase character the caller's
Backspace (DEL here, as a Linux telnet and xterm.js send it)."""
import os
import random
import shutil
import signal
import socket
import time

from fgbrowser import SshCaller, TelnetCaller, WsCaller, set_window
from fgtest import (BASE_CFG, BYE, GOODBYE, SELECT, WELCOME, BootDir, Caller, Fail, Host, check,
                    free_port, main_side_by_side, wait_log_entries)


PROMPT = "remote> "

# The batch file's words, its directory and process id, then an interactive
# shell on the caller's line.
BATCH = """echo "words: $# $1 $2"
echo "in: $(pwd)"
echo $$ > shell.pid
PS1='%s' exec /bin/sh -i 2>&1
""" % PROMPT


def start(cfg_extra="", spec_extra=""):
    boot = BootDir(cfg=BASE_CFG + "SHELL:5\n" + cfg_extra,
                   files={"FERNGATE.WEL": WELCOME, "FERNGATE.BYE": BYE})
    boot.write("FILES/FGREMOTE.BAT", BATCH, crlf=False)
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d,speed=38400%s" % (port, spec_extra)])
    return boot, host, port


def wait_listening(port, timeout=10):
    end = time.time() + timeout
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            if time.time() > end:
                raise Fail("nothing listens on %d" % port)
            time.sleep(0.1)


def shell_says(c, command):
    """What the shell printed for command (its echo left out)."""
    c.type(command + "\r")
    got = c.read_until(PROMPT)
    return got.split("\r\n", 1)[1] if "\r\n" in got else got




def into_shell(c):
    c.read_until("Enter First Name : ")
    c.type("alice johnson wonder\r")
    c.read_until(SELECT)
    c.type("s\r")
    return c.read_until(PROMPT)


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def test_a_command_in_the_shell_and_back_to_the_menu():
    boot, host, port = start()
    try:
        c = Caller(port)
        got = into_shell(c)
        check("words: 2 1 38400" in got, "batch file words: %r" % got)
        check("in: %s" % os.path.join(boot.path, "FILES") in got, "batch file directory: %r" % got)
        host.wait_output("FGREMOTE.BAT 1 38400\n")
        c.type("echo shell-$((6 * 7))\r")
        got = c.read_until(PROMPT)
        check("shell-42\r\n" in got, "command output: %r" % got)
        c.type("exit\r")
        c.read_until(SELECT)
        # The host reads the line again: the menu takes a command.
        c.type("v\r")
        c.read_until("ALICE JOHNSON")
        c.read_until("Press <ENTER> to Continue...")
        c.type("\r")
        c.read_until(SELECT)
        c.type("g\r")
        c.read_until(GOODBYE)
        c.type("\r")
        c.read_until(BYE.strip())
        c.close()
        log = wait_log_entries(boot)
        check("\tOff normally on " in log, "log: %r" % log)
    finally:
        host.stop()
        boot.cleanup()


def test_line_dropped_in_the_shell_ends_the_call():
    # Without carrier watch: the lent line's carrier ends the shell all the same.
    boot, host, port = start()
    try:
        c = Caller(port)
        into_shell(c)
        pid = int((boot.read("FILES/shell.pid") or "0").strip())
        check(pid > 0 and alive(pid), "no shell running")
        c.close()
        log = wait_log_entries(boot)
        check("\tOff abnormally on " in log, "log: %r" % log)
        end = time.time() + 5
        while alive(pid) and time.time() < end:
            time.sleep(0.05)
        check(not alive(pid), "the shell outlived the call")
        c = Caller(port)
        c.read_until("Enter First Name : ", timeout=20)
        c.type("alice johnson wonder\r")
        c.read_until(SELECT)
        c.close()
    finally:
        host.stop()
        boot.cleanup()


# Jobs that a hang-up of the terminal alone would not end: one in the
# background, one under nohup, one that ignores SIGHUP, one in a session of
# its own, and one whose parent is gone (a double fork). Each sleeps for
# 1000.MARK seconds, so that the test finds them by their command line.
JOBS_BATCH = """sleep 1000.%(mark)s &
nohup sleep 1000.%(mark)s >/dev/null 2>&1 &
(trap '' HUP; exec sleep 1000.%(mark)s) &
setsid sleep 1000.%(mark)s &
sh -c 'sleep 1000.%(mark)s & exit 0'
echo jobs started
PS1='%(prompt)s' exec /bin/sh -i 2>&1
"""


def jobs_running(mark):
    """The process ids whose command line is the sleep of mark."""
    found = []
    want = ("sleep\0001000.%s\000" % mark).encode()
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                cmdline = f.read()
        except OSError:
            continue
        if want in cmdline:
            found.append(int(name))
    return found


def test_every_job_of_the_shell_ends_with_the_call():
    mark = "%06d" % random.randrange(10 ** 6)
    boot, host, port = start()
    try:
        boot.write("FILES/FGREMOTE.BAT", JOBS_BATCH % {"mark": mark, "prompt": PROMPT},
                   crlf=False)
        c = Caller(port)
        into_shell(c)
        end = time.time() + 5
        while len(jobs_running(mark)) < 5 and time.time() < end:
            time.sleep(0.05)
        check(len(jobs_running(mark)) == 5, "jobs started: %r" % jobs_running(mark))
        c.close()
        wait_log_entries(boot)
        # SIGHUP, then SIGTERM after 2 s and SIGKILL after another second.
        end = time.time() + 8
        while jobs_running(mark) and time.time() < end:
            time.sleep(0.1)
        left = jobs_running(mark)
        for pid in left:
            os.kill(pid, signal.SIGKILL)
        check(not left, "jobs outlived the call: %r" % left)
        c = Caller(port)
        c.read_until("Enter First Name : ", timeout=20)
        c.close()
    finally:
        host.stop()
        boot.cleanup()


def test_telnet_window_size_and_backspace_reach_the_shell():
    if not shutil.which("telnet"):
        print("SKIP no telnet client")
        return
    boot, host, port = start()
    c = None
    try:
        # The system's telnet in a 100 x 30 window; its Backspace sends DEL.
        # Dialled again until the host listens and answers.
        end = time.time() + 20
        while True:
            c = TelnetCaller(port, size=(30, 100))
            try:
                c.read_until("Enter First Name : ")
                break
            except Fail:
                c.close()
                if time.time() > end or not (b"refused" in c.buf or b"BUSY" in c.buf):
                    raise
                time.sleep(0.2)
        # DEL corrects a typing slip at the logon already: it is the caller's Backspace.
        c.type("alice johnsoz\x7fn wonder\r")
        c.read_until(SELECT)
        c.type("s\r")
        c.read_until(PROMPT)
        got = shell_says(c, "stty size")
        check(got.startswith("30 100\r\n"), "the window size: %r" % got)
        got = shell_says(c, "stty -a")
        check("erase = ^?;" in got, "the erase character is DEL: %r" % got)
        got = shell_says(c, "echo abx\x7fc")
        check(got.startswith("abc\r\n"), "DEL erased: %r" % got)
        set_window(c.fd, 33, 110)
        time.sleep(0.5)  # telnet reports the new size
        got = shell_says(c, "stty size")
        check(got.startswith("33 110\r\n"), "the window change: %r" % got)
    finally:
        if c:
            c.close()
        host.stop()
        boot.cleanup()


def test_ssh_window_size_reaches_the_shell_and_follows_it():
    if not shutil.which("ssh"):
        print("SKIP no ssh client")
        return
    ssh = free_port()
    boot, host, _ = start(spec_extra=",ssh=%d" % ssh)
    c = None
    try:
        wait_listening(ssh)
        c = SshCaller(ssh, size=(40, 120))
        into_shell(c)
        got = shell_says(c, "stty size")
        check(got.startswith("40 120\r\n"), "the pty request's size: %r" % got)
        set_window(c.fd, 50, 150)
        time.sleep(0.5)  # ssh tells the host the new size
        got = shell_says(c, "stty size")
        check(got.startswith("50 150\r\n"), "the window change: %r" % got)
    finally:
        if c:
            c.close()
        host.stop()
        boot.cleanup()


def test_web_terminal_size_and_backspace_reach_the_shell():
    web = free_port()
    boot, host, _ = start(spec_extra=",web=%d" % web)
    c = None
    try:
        wait_listening(web)
        # As the page asks for its call: its terminal's size in the address.
        c = WsCaller(web, path="/ws?cols=132&rows=40")
        check(c.status.startswith("HTTP/1.1 101"), "upgraded: %s" % c.status)
        into_shell(c)
        got = shell_says(c, "stty size")
        check(got.startswith("40 132\r\n"), "the page's size: %r" % got)
        got = shell_says(c, "echo abx\x7fc")
        check(got.startswith("abc\r\n"), "DEL erased: %r" % got)
    finally:
        if c:
            c.close()
        host.stop()
        boot.cleanup()


if __name__ == "__main__":
    main_side_by_side([test_a_command_in_the_shell_and_back_to_the_menu,
                       test_line_dropped_in_the_shell_ends_the_call,
                       test_every_job_of_the_shell_ends_with_the_call,
                       test_telnet_window_size_and_backspace_reach_the_shell,
                       test_ssh_window_size_reaches_the_shell_and_follows_it,
                       test_web_terminal_size_and_backspace_reach_the_shell])
