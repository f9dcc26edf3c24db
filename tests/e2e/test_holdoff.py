"""The hold-off against guessers and line hogs: a caller who logs on as
himself between guesses at another account is held off all the same, and one
who keeps calling and never types is held off after a few calls, so that a
second address gets the line; behind a reverse proxy named with proxy=,
callers are counted by the address the proxy names, and nobody else's
forwarding header counts; an IPv6 caller is counted by its /64."""
import socket
import time

from fgbrowser import WsCaller
from fgtest import BASE_CFG, BootDir, Caller, Fail, Host, check, free_port, main_side_by_side
from test_waiting_callers import journal, log_off, read_to_end, start, wait_journal

# The host sees a caller leave, and answers the next call.
CFG = BASE_CFG + "CARRIER:Y\n"
FIRST = "Enter First Name : "


def guess(port, account, source=None):
    c = Caller(port, source=source)
    c.read_until(FIRST, timeout=20)
    c.type(account + " guess\r")
    c.read_until("Invalid Logon!!")
    read_to_end(c)
    c.close()


def test_logon_as_oneself_leaves_guesses_at_another_account_counted():
    boot, host, ports = start(CFG)
    try:
        for rounds in range(2):
            for _ in range(2):
                guess(ports["tcp"], "sysop person")
            c = Caller(ports["tcp"])
            c.read_until(FIRST, timeout=20)
            c.type("bob brown builder\r")
            log_off(c)
            c.close()
        check("held off" not in host.output(), "held off after 4 guesses")
        guess(ports["tcp"], "sysop person")
        wait_journal(host, r"vmodem: 127\.0\.0\.1 held off for 15 min after 5 failed logons$")
        c = Caller(ports["tcp"], redial_busy=False)
        check(read_to_end(c, timeout=5) == b"BUSY\r\n", "BOB's address is held off")
        c.close()
    finally:
        host.stop()
        boot.cleanup()


def test_caller_who_never_logs_on_is_held_off_for_a_second_address():
    boot, host, ports = start(CFG)
    try:
        for _ in range(3):
            c = Caller(ports["tcp"])
            c.read_until(FIRST, timeout=20)
            c.close()
        wait_journal(host, r"vmodem: 127\.0\.0\.1 held off for 15 min after 3 calls without "
                           r"a logon$")
        c = Caller(ports["tcp"], redial_busy=False)
        check(read_to_end(c, timeout=5) == b"BUSY\r\n", "the idle caller's next call is BUSY")
        c.close()
        other = Caller(ports["tcp"], source="127.0.0.2")
        other.read_until(FIRST, timeout=30)
        other.type("alice johnson wonder\r")
        log_off(other)
        other.close()
    finally:
        host.stop()
        boot.cleanup()


def ws_call(port, forwarded=None, source=None, timeout=40):
    """A WebSocket call at its logon prompt, dialled again while the line is
    busy (the host still ending the last call)."""
    headers = ["X-Forwarded-For: " + forwarded] if forwarded else []
    end = time.time() + timeout
    while True:
        c = WsCaller(port, source=source, headers=headers)
        try:
            c.read_until(FIRST, timeout=30)
            return c
        except Fail:
            c.close()
            if b"BUSY" not in c.buf or time.time() > end:
                raise
            time.sleep(0.3)


def test_callers_behind_a_proxy_are_counted_by_the_address_it_names():
    boot, host, ports = start(CFG, ",proxy=127.0.0.1", listener="web")
    try:
        # Not from the proxy: its own header counts for nothing.
        c = ws_call(ports["web"], forwarded="198.51.100.1", source="127.0.0.2")
        c.close()
        wait_journal(host, r"vmodem: call \d+ web 127\.0\.0\.2:\d+ ringing$")
        for _ in range(5):
            c = ws_call(ports["web"], forwarded="198.51.100.1, 203.0.113.5")
            c.type("sysop person guess\r")
            c.read_until("Invalid Logon!!")
            c.close()
        wait_journal(host, r"vmodem: call \d+ web 203\.0\.113\.5 via 127\.0\.0\.1:\d+ ringing$")
        wait_journal(host, r"vmodem: 203\.0\.113\.5 held off for 15 min after 5 failed logons$")
        check("198.51.100.1" not in "\n".join(l for l in host.output().split("\n") if "vmodem:" in l),
              "a forged entry is never the caller")
        # Another caller through the proxy, and a telnet caller from the
        # proxy's own address, are not held off.
        c = ws_call(ports["web"], forwarded="203.0.113.6")
        c.type("alice johnson wonder\r")
        c.read_until("Select : ")
        c.close()
        c = Caller(ports["tcp"])
        c.read_until(FIRST, timeout=30)
        c.type("alice johnson wonder\r")
        log_off(c)
        c.close()
        held = WsCaller(ports["web"], headers=["X-Forwarded-For: 203.0.113.5"])
        try:
            held.read_until("BUSY", timeout=20)
        finally:
            held.close()
        wait_journal(host, r"vmodem: call \d+ web 203\.0\.113\.5 via 127\.0\.0\.1:\d+ BUSY, "
                           r"held off$")
    finally:
        host.stop()
        boot.cleanup()


class Ipv6Caller(Caller):
    """A raw caller from ::1 (the one IPv6 loopback address)."""

    def __init__(self, port, timeout=25):
        end = time.time() + timeout
        while True:
            try:
                self.sock = socket.create_connection(("::1", port), timeout=2)
            except OSError:  # not listening yet
                if time.time() > end:
                    raise Fail("cannot connect to the virtual modem on [::1]:%d" % port)
                time.sleep(0.1)
                continue
            self.buf = b""
            if not self._busy():
                return
            self.sock.close()
            if time.time() > end:
                raise Fail("the virtual modem on [::1]:%d stayed busy" % port)
            time.sleep(0.2)


def test_ipv6_callers_are_held_off_by_their_slash_64():
    boot = BootDir(cfg=CFG)
    port = free_port()
    host = Host(boot, ["--com1", "modem:[::1]:%d" % port])
    try:
        for _ in range(5):
            c = Ipv6Caller(port)
            c.read_until(FIRST, timeout=30)
            c.type("sysop person guess\r")
            c.read_until("Invalid Logon!!")
            c.close()
        wait_journal(host, r"vmodem: ::/64 held off for 15 min after 5 failed logons$")
        # Called again until the line is free of the last call: held off then.
        end = time.time() + 20
        while not any(l.endswith("BUSY, held off") for l in journal(host)):
            check(time.time() < end, "never held off: %r" % journal(host))
            c = socket.create_connection(("::1", port), timeout=5)
            c.settimeout(5)
            check(c.recv(64) == b"BUSY\r\n", "::1 is told BUSY")
            c.close()
            time.sleep(0.5)
        wait_journal(host, r"vmodem: call \d+ telnet \[::1\]:\d+ BUSY, held off$")
    finally:
        host.stop()
        boot.cleanup()


if __name__ == "__main__":
    main_side_by_side([test_logon_as_oneself_leaves_guesses_at_another_account_counted,
                       test_caller_who_never_logs_on_is_held_off_for_a_second_address,
                       test_callers_behind_a_proxy_are_counted_by_the_address_it_names,
                       test_ipv6_callers_are_held_off_by_their_slash_64])
