"""Callers on the open internet: a call that waits hears RINGING (telnet, raw,
SSH, browser), one nobody answers hears NO ANSWER after the 10th ring; the
headless journal names every connection and every call's end; an address that
keeps guessing passwords is told BUSY while another still logs on."""
import re
import shutil
import time

from fgbrowser import Browser, SshCaller, have_browser
from fgtest import (BASE_CFG, BINARY, BootDir, Caller, Fail, Host, Tmux, check, free_port,
                    main_side_by_side)
from test_remote_callers import wait_listening

# With ringback on, the host answers only a second call that comes soon after
# the first has stopped ringing: a caller who stays on is never answered.
RINGBACK_CFG = BASE_CFG.replace("RINGBACK:N", "RINGBACK:Y")
SELECT = "Select : "


def start(cfg=BASE_CFG, extra="", listener=None):
    """A headless host on a virtual modem; the host and its ports."""
    boot = BootDir(cfg=cfg)
    ports = {"tcp": free_port()}
    spec = "modem:%d" % ports["tcp"] + extra
    if listener:
        ports[listener] = free_port()
        spec += ",%s=%d" % (listener, ports[listener])
    host = Host(boot, ["--com1", spec])
    # A connection to the telnet port would be a call: callers there dial
    # until the port listens.
    if listener:
        wait_listening(ports[listener])
    return boot, host, ports


STAMP = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d "


def journal(host):
    """The journal lines of the host's standard output, each without its time
    stamp (every line has one, since the host is not run by systemd here)."""
    lines = host.output().replace("\r", "").split("\n")
    return [l[20:] for l in lines if re.match(STAMP + "vmodem: ", l)]


def wait_journal(host, pattern, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        for line in journal(host):
            m = re.match(pattern, line)
            if m:
                return m
        time.sleep(0.1)
    raise Fail("journal never showed %r; it holds %r" % (pattern, journal(host)))


def read_to_end(c, timeout=20):
    """What a raw caller still receives until the host closes the line."""
    data = c.buf
    c.buf = b""
    c.sock.settimeout(timeout)
    while True:
        got = c.sock.recv(4096)
        if not got:
            return data
        data += got


def check_unanswered(host, kind, started, text):
    took = time.time() - started
    check(text.count("RINGING\r\n") == 10, "%s: ten RINGING lines: %r" % (kind, text))
    check(text.rstrip().endswith("NO ANSWER"), "%s: NO ANSWER last: %r" % (kind, text[-200:]))
    check(55 <= took <= 75, "%s: NO ANSWER after %.1f s" % (kind, took))
    wait_journal(host, r"vmodem: call 1 %s 127\.0\.0\.1:\d+ ringing$" % kind)
    wait_journal(host, r"vmodem: call 1 ended after (59|60|61) s, NO ANSWER, ")


def unanswered_tcp(kind):
    boot, host, ports = start(RINGBACK_CFG, ",raw" if kind == "raw" else "")
    try:
        c = Caller(ports["tcp"], redial_busy=False)
        started = time.time()
        c.read_until("RINGING\r\n", timeout=5)
        text = "RINGING\r\n" + read_to_end(c, timeout=80).decode("latin-1")
        c.close()
        check_unanswered(host, kind, started, text)
        if kind == "raw":
            check("\xff" not in text, "raw: no telnet bytes: %r" % text)
        check("Enter First Name" not in text, "never answered")
    finally:
        host.stop()
        boot.cleanup()


def test_unanswered_telnet_caller_hears_ringing_then_no_answer():
    unanswered_tcp("telnet")


def test_unanswered_raw_caller_hears_ringing_then_no_answer():
    unanswered_tcp("raw")


def test_unanswered_ssh_caller_hears_ringing_then_no_answer():
    if not shutil.which("ssh"):
        print("SKIP no ssh client")
        return
    boot, host, ports = start(RINGBACK_CFG, listener="ssh")
    s = SshCaller(ports["ssh"])
    try:
        s.read_until("RINGING\r\n", timeout=20)
        started = time.time()
        text = "RINGING\r\n" + s.read_until("NO ANSWER\r\n", timeout=80)
        s.wait_end()
        check_unanswered(host, "ssh", started, text)
    finally:
        s.close()
        host.stop()
        boot.cleanup()


def test_unanswered_browser_caller_hears_ringing_then_no_answer():
    if not have_browser():
        print("SKIP no chromium, chromedriver or selenium")
        return
    boot, host, ports = start(RINGBACK_CFG, listener="web")
    b = Browser()
    try:
        b.driver.get("http://127.0.0.1:%d/" % ports["web"])
        b.wait_for("RINGING")
        started = time.time()
        screen = b.wait_for("NO ANSWER", timeout=80)
        took = time.time() - started
        check(screen.count("RINGING") == 10, "ten RINGING lines:\n%s" % screen)
        check(50 <= took <= 75, "web: NO ANSWER after %.1f s" % took)
        check(b.wait_state("Call ended"), "the page shows the end of the call")
        wait_journal(host, r"vmodem: call 1 web 127\.0\.0\.1:\d+ ringing$")
        wait_journal(host, r"vmodem: call 1 ended after (59|60|61) s, NO ANSWER, ")
    finally:
        b.close()
        host.stop()
        boot.cleanup()


def test_caller_rings_through_a_local_session_until_it_ends():
    boot = BootDir()
    port = free_port()
    t = Tmux("%s --drive C=%s --com1 modem:%d" % (BINARY, boot.path, port), boot.path)
    c = None
    try:
        t.wait_for("Chat Mode", timeout=15)
        t.keys("Enter")
        t.wait_for("Enter First Name :")
        c = Caller(port, redial_busy=False)
        c.read_until("RINGING\r\n", timeout=5)
        c.read_until("RINGING\r\n", timeout=10)
        t.keys("sysop person secret", "Enter")
        t.wait_for(SELECT.strip(), timeout=15)
        t.keys("g", "Enter")
        t.wait_for("[R]eturn to Ferngate?")
        t.keys("Enter")
        got = c.read_until("Enter First Name : ", timeout=40)
        check("NO ANSWER" not in got, "answered, not given up: %r" % got)
        c.type("alice johnson wonder\r")
        c.read_until(SELECT)
        c.type("g\r")
        c.read_until("[R]eturn to Ferngate?  ")
        c.type("\r")
        check("RINGING" not in read_to_end(c).decode("latin-1"), "no RINGING once answered")
        t.wait_for("Chat Mode", timeout=20)
        t.keys("Escape")
        t.wait_for("EXITED=0", timeout=15)
    finally:
        if c:
            c.close()
        t.close()
        boot.cleanup()


def log_off(c):
    c.read_until(SELECT)
    c.type("g\r")
    c.read_until("[R]eturn to Ferngate?  ")
    c.type("\r")
    return read_to_end(c)


def test_journal_names_every_call_and_its_end():
    boot, host, ports = start()
    try:
        # A call that came while the host still set the modem up would ring
        # unheard once (its RING goes with the modem's OK): the call waits
        # for the host to be up, and is answered at its first ring.
        wait_journal(host, r"vmodem: answering ")
        c = Caller(ports["tcp"])
        me = c.sock.getsockname()[1]
        got = c.read_until("Enter First Name : ", timeout=20).encode("latin-1")
        sent = b"alice johnson wonder\r"
        c.type(sent.decode())
        busy = Caller(ports["tcp"], redial_busy=False)
        busy_port = busy.sock.getsockname()[1]
        busy.read_until("BUSY\r\n", timeout=5)
        busy.close()
        got += c.read_until(SELECT).encode("latin-1")
        c.type("g\r")
        got += c.read_until("[R]eturn to Ferngate?  ").encode("latin-1")
        c.type("\r")
        got += read_to_end(c)
        c.close()
        sent += b"g\r\r"
        wait_journal(host, r"vmodem: call 1 telnet 127\.0\.0\.1:%d ringing$" % me)
        wait_journal(host, r"vmodem: call 2 telnet 127\.0\.0\.1:%d BUSY$" % busy_port)
        m = wait_journal(host, r"vmodem: call 1 ended after (\d+) s, answered after (\d+) s, "
                               r"(\d+) bytes in, (\d+) bytes out$")
        check(int(m.group(2)) <= 5 and int(m.group(1)) >= int(m.group(2)), m.group(0))
        check(int(m.group(3)) == len(sent), "bytes in: %s, sent %d" % (m.group(0), len(sent)))
        check(int(m.group(4)) == len(got), "bytes out: %s, got %d" % (m.group(0), len(got)))
        wait_journal(host, r"vmodem: call 1 logon ALICE JOHNSON$")
        out = host.output()
        at = [m.start() for m in re.finditer(STAMP + "vmodem: ", out)]
        # The line that says what the host answers, the calls' three and the logon.
        check(len(at) == 5 and all(i == 0 or out[i - 1] == "\n" for i in at),
              "each journal line starts a line of its own, with its time: %r" % out)
        log = boot.read("FERNGATE.LOG") or ""
        check("ALICE JOHNSON on at" in log and "vmodem" not in log, "log keeps its form: %r" % log)
    finally:
        host.stop()
        boot.cleanup()


def guess(port):
    c = Caller(port)
    c.read_until("Enter First Name : ", timeout=20)
    c.type("alice johnson guess\r")
    c.read_until("Invalid Logon!!")
    read_to_end(c)
    c.close()


def test_guessing_address_is_held_off_while_another_logs_on():
    ssh = shutil.which("ssh") is not None
    boot, host, ports = start(listener="ssh" if ssh else None)
    try:
        for i in range(5):
            guess(ports["tcp"])
            if i < 4:
                check("held off" not in host.output(), "held off after %d guesses" % (i + 1))
        wait_journal(host, r"vmodem: 127\.0\.0\.1 held off for 15 min after 5 failed logons$")
        lines = journal(host)
        fails = [l for l in lines if " failed logon " in l]
        check(fails == ["vmodem: call %d failed logon ALICE JOHNSON" % n for n in range(1, 6)],
              "each guess journaled with its call: %r" % lines)
        check(lines.index(fails[-1]) < lines.index(
            "vmodem: 127.0.0.1 held off for 15 min after 5 failed logons"),
            "the fifth failure, then the hold-off: %r" % lines)
        check("GUESS" not in "".join(lines), "no password in the journal: %r" % lines)
        c = Caller(ports["tcp"], redial_busy=False)
        check(read_to_end(c, timeout=5) == b"BUSY\r\n", "a guesser's telnet call is BUSY")
        c.close()
        wait_journal(host, r"vmodem: call 6 telnet 127\.0\.0\.1:\d+ BUSY, held off$")
        if ssh:
            s = SshCaller(ports["ssh"])
            try:
                s.read_until("BUSY", timeout=20)
                s.wait_end()
            finally:
                s.close()
            wait_journal(host, r"vmodem: call 7 ssh 127\.0\.0\.1:\d+ BUSY, held off$")
        other = Caller(ports["tcp"], source="127.0.0.2")
        other.read_until("Enter First Name : ", timeout=30)
        other.type("alice johnson wonder\r")
        other.read_until("Main Menu")
        log_off(other)
        other.close()
        m = wait_journal(host, r"vmodem: call (\d+) telnet 127\.0\.0\.2:\d+ ringing$")
        wait_journal(host, r"vmodem: call %s logon ALICE JOHNSON$" % m.group(1))
        log = boot.read("FERNGATE.LOG") or ""
        check(log.count("Password failure!") == 5, "five failures logged: %r" % log)
    finally:
        host.stop()
        boot.cleanup()


if __name__ == "__main__":
    main_side_by_side([test_unanswered_telnet_caller_hears_ringing_then_no_answer,
                       test_unanswered_raw_caller_hears_ringing_then_no_answer,
                       test_unanswered_ssh_caller_hears_ringing_then_no_answer,
                       test_unanswered_browser_caller_hears_ringing_then_no_answer,
                       test_caller_rings_through_a_local_session_until_it_ends,
                       test_journal_names_every_call_and_its_end,
                       test_guessing_address_is_held_off_while_another_logs_on])
