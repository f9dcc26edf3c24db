"""The remote shell of the real binary over the virtual modem: a caller at the
shell level runs commands in FGREMOTE.BAT's interactive shell, exits and gets
the menu back; a caller who drops the line inside the shell ends the call (the
shell with it) and the host answers the next call."""
import os
import time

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


def start(cfg_extra=""):
    boot = BootDir(cfg=BASE_CFG + "SHELL:5\n" + cfg_extra,
                   files={"FERNGATE.WEL": WELCOME, "FERNGATE.BYE": BYE})
    boot.write("FILES/FGREMOTE.BAT", BATCH, crlf=False)
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d,speed=38400" % port])
    return boot, host, port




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


if __name__ == "__main__":
    main_side_by_side([test_a_command_in_the_shell_and_back_to_the_menu,
                     test_line_dropped_in_the_shell_ends_the_call])
