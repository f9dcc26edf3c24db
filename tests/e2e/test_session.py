"""Caller sessions of the real binary over the virtual modem: whole calls from
RING to the log entry in the three logon forms (the third in the mail test), a wrong password, mail left by
one caller and read by the next, a kill -9 during a call whose session file
heads the log after the next start, and a local session in tmux."""
import os
import re
import signal
import sys
import threading
import time

from fgtest import (BASE_CFG, BINARY, BYE, GOODBYE, SELECT, WELCOME, BootDir, Caller, Fail, Host,
                    Tmux, check, free_port, main_side_by_side, session_boot, start_host,
                    wait_log_entries)






def new_boot():
    return session_boot()


def wait_for_file(boot, name, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        if boot.exists(name):
            return
        time.sleep(0.05)
    raise Fail("%s never appeared" % name)





def next_call(port, timeout=30):
    """A call once the host waits again: the log entry of the last call is
    closed before the hang-up and the modem test, so a caller who dials at
    once may still find the line busy, and dials again."""
    end = time.time() + timeout
    while True:
        c = Caller(port)
        try:
            return c, c.read_until("Enter First Name : ", timeout=40)
        except Fail as e:
            c.close()
            if "BUSY" not in str(e) or time.time() > end:
                raise
            time.sleep(0.2)


def logon(c, form, prompt_seen=False):
    """Logs on as ALICE JOHNSON in one of the three forms."""
    if not prompt_seen:
        c.read_until("Enter First Name : ")
    if form == "one line":
        c.type("alice johnson wonder\r")
    elif form == "names, then password":
        c.type("ALICE JOHNSON\r")
        c.read_until("Enter Password : ")
        c.type("Wonder\r")
    else:
        c.type("alice\r")
        c.read_until("Enter Last Name  : ")
        c.type("johnson\r")
        c.read_until("Enter Password : ")
        c.type("wonder\r")


def hang_up_with_g(c):
    c.read_until(SELECT)
    c.type("g\r")
    c.read_until(GOODBYE)
    c.type("\r")
    c.read_until(BYE.strip())


def test_logon_forms_and_their_log_entries():
    boot = new_boot()
    host, port = start_host(boot)
    try:
        forms = ["one line", "names, then password"]
        for n, form in enumerate(forms, 1):
            c, got = next_call(port)
            check(".........." in got, "%s: no dots before the welcome" % form)
            check(WELCOME.strip() in got, "%s: no welcome file" % form)
            logon(c, form, prompt_seen=True)
            hang_up_with_g(c)
            c.close()
            log = wait_log_entries(boot, n)
        entries = log.split("\r\n\r\n")
        check(log.startswith("\r\nALICE JOHNSON on at "), "log does not start with the newest entry: %r" % log)
        check(log.count("\tOff normally on ") == 2, "closing lines: %r" % log)
        check(re.search(r"ALICE JOHNSON on at \d+ on \w{3} \w{3} \d\d \d\d:\d\d:\d\d \d{4}\r\n"
                        r"\tOff normally on ", log), "entry layout: %r" % log)
        check(len(entries) >= 2, "entries: %r" % log)
    finally:
        host.stop()
        boot.cleanup()


def test_wrong_password_ends_the_call():
    boot = new_boot()
    host, port = start_host(boot)
    try:
        c = Caller(port)
        c.read_until("Enter First Name : ")
        c.type("bob brown\r")
        c.read_until("Enter Password : ")
        c.type("guess\r")
        got = c.read_until("Invalid Logon!!")
        check("guess" not in got, "the password was echoed")
        end = time.time() + 15
        while time.time() < end:
            log = boot.read("FERNGATE.LOG") or ""
            if "Password failure!" in log:
                break
            time.sleep(0.05)
        check(log.startswith("\r\nBOB BROWN on at "), "log: %r" % log)
        check("\tPassword failure!\r\n" in log and "guess" not in log and "Off" not in log, "log: %r" % log)
        c.close()
    finally:
        host.stop()
        boot.cleanup()


def test_mail_from_one_caller_read_by_the_next():
    boot = new_boot()
    host, port = start_host(boot)
    try:
        c = Caller(port)
        logon(c, "each at its prompt")
        c.read_until(SELECT)
        c.type("E P\r")
        c.read_until("Send message to : ")
        c.type("bob brown\r")
        c.read_until(" 1[")
        c.type("Hello Bob, this is Alice.\r")
        c.read_until(" 2[")
        c.type("\r")
        c.read_until("line? : ")
        c.type("s\r")
        hang_up_with_g(c)
        c.close()
        wait_log_entries(boot, 1)

        c, _ = next_call(port)
        c.type("bob brown builder\r")
        c.read_until(">>> You have Personal mail waiting! <<<")
        c.read_until("Press <ENTER> to Continue...")
        c.type("\r")
        c.read_until(SELECT)
        c.type("R P\r")
        got = c.read_until("Hello Bob, this is Alice.")
        check("FROM: ALICE JOHNSON on " in got or "FROM: ALICE JOHNSON" in got.upper(), "header: %r" % got)
        c.close()
    finally:
        host.stop()
        boot.cleanup()


def test_kill_during_a_call_leaves_the_entry_for_the_next_start():
    boot = new_boot()
    host, port = start_host(boot)
    try:
        c = Caller(port)
        logon(c, "one line")
        c.read_until(SELECT)
        wait_for_file(boot, "FERNGATE.TMP")
        host.proc.send_signal(signal.SIGKILL)
        host.proc.wait(timeout=10)
        c.close()
        check("ALICE JOHNSON on at" in (boot.read("FERNGATE.TMP") or ""), "session file after the kill")
        boot.write("FERNGATE.LOG", "\nOLDER on locally on Sun Jan 06 10:00:00 1991\n")
        host, port = start_host(boot)
        c = Caller(port)
        c.read_until("Enter First Name : ")
        log = boot.read("FERNGATE.LOG") or ""
        check(not boot.exists("FERNGATE.TMP"), "session file not merged at start-up")
        check(log.startswith("\r\nALICE JOHNSON on at "), "unfinished entry not at the head: %r" % log)
        check("Off" not in log.split("OLDER")[0], "the unfinished entry got a closing line: %r" % log)
        check("OLDER on locally" in log, "older entry lost: %r" % log)
        c.close()
    finally:
        host.stop()
        boot.cleanup()


def test_stop_request_during_a_call_logs_it_abnormal():
    boot = new_boot()
    host, port = start_host(boot)
    try:
        c = Caller(port)
        logon(c, "one line")
        c.read_until(SELECT)
        status = host.stop(signal.SIGTERM)
        check(status == 0, "exit status %d after SIGTERM" % status)
        log = boot.read("FERNGATE.LOG") or ""
        check("\tOff abnormally on " in log, "log: %r" % log)
        c.close()
    finally:
        host.stop()
        boot.cleanup()


def test_dropped_line_under_carrier_watch_logs_no_failure():
    """The modem's NO CARRIER report that follows a hang-up at the password
    prompt is not a password typed by the caller."""
    boot = BootDir(cfg=BASE_CFG + "CARRIER:Y\n", files={"FERNGATE.WEL": WELCOME, "FERNGATE.BYE": BYE})
    host, port = start_host(boot)
    try:
        c = Caller(port)
        c.read_until("Enter First Name : ")
        c.type("alice johnson\r")
        c.read_until("Enter Password : ")
        c.close()
        log = wait_log_entries(boot, 1)
        check(log.startswith("\r\nALICE JOHNSON on at ") and log.count(" on at ") == 1, "log: %r" % log)
        check("NO CARRIER" not in log and "failure" not in log, "log: %r" % log)
    finally:
        host.stop()
        boot.cleanup()


def test_local_session_in_tmux():
    boot = new_boot()
    port = free_port()
    cmd = "%s --drive C=%s --com1 modem:%d,speed=38400" % (BINARY, boot.path, port)
    t = Tmux(cmd, boot.path)
    try:
        t.wait_for("Chat Mode", timeout=15)
        t.keys("Enter")
        t.wait_for("Enter First Name :")
        t.keys("sysop person secret", "Enter")
        t.wait_for("Select :", timeout=15)
        t.keys("v", "Enter")
        t.wait_for("Current User list", timeout=10)
        t.wait_for("ALICE JOHNSON")
        t.keys("Enter")
        t.wait_for("Select :")
        t.keys("g", "Enter")
        t.wait_for("[R]eturn to Ferngate?")
        t.keys("Enter")
        t.wait_for("Chat Mode", timeout=15)
        t.keys("Escape")
        t.wait_for("EXITED=0", timeout=15)
        log = boot.read("FERNGATE.LOG") or ""
        check("SYSOP PERSON on locally on " in log and "\tOff normally on " in log, "log: %r" % log)
    finally:
        t.close()
        boot.cleanup()


TESTS = [test_logon_forms_and_their_log_entries, test_wrong_password_ends_the_call,
         test_mail_from_one_caller_read_by_the_next, test_kill_during_a_call_leaves_the_entry_for_the_next_start,
         test_stop_request_during_a_call_logs_it_abnormal, test_dropped_line_under_carrier_watch_logs_no_failure,
         test_local_session_in_tmux]





if __name__ == "__main__":
    main_side_by_side(TESTS)
