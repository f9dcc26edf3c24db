"""A hostile client against the SSH and web listeners of the real binary: one
address that keeps every connection it can open idle (reopening each one
that is closed) holds two handshakes, while callers from another loopback
address log on over SSH and from a WebSocket; a few addresses of one /24
count as one; idle handshakes from a few blocks that fill every slot make
room for a caller who speaks; a WebSocket request whose Host
is another name pointing here (DNS rebinding) is refused before any upgrade,
and a reverse proxy's name given with host= is served."""
import select
import shutil
import socket
import threading
import time

from fgbrowser import SshCaller, WsCaller
from fgtest import BASE_CFG, BootDir, Caller, Fail, Host, check, free_port, main_side_by_side

HOLDER = "127.0.0.1"
CALLER = "127.0.1.2"  # another /24: the holder's block does not count it
LOGON = "Enter First Name : "
SELECT = "Select : "
# A caller who hangs up ends the call at once, so that the next one is answered.
CFG = BASE_CFG + "CARRIER:Y\n"


class SlotHolder:
    """Keeps `count` idle connections from HOLDER (or from each of sources in
    turn) to a port, opening a new one for each that the host closes, until
    stopped (60 s at most)."""

    def __init__(self, port, count, sources=(HOLDER,)):
        self.port, self.count, self.sources = port, count, sources
        self.opened = 0
        self.socks = []
        self.closed = 0  # connections the host closed
        self.stop_flag = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _open(self):
        source = self.sources[self.opened % len(self.sources)]
        self.opened += 1
        try:
            self.socks.append(socket.create_connection(("127.0.0.1", self.port), timeout=2,
                                                       source_address=(source, 0)))
        except OSError:
            pass

    def _gone(self, s):
        try:
            return s.recv(4096, socket.MSG_DONTWAIT) == b""
        except BlockingIOError:
            return False
        except OSError:
            return True

    def _run(self):
        end = time.time() + 60
        while not self.stop_flag.is_set() and time.time() < end:
            while len(self.socks) < self.count:
                self._open()
            ready, _, _ = select.select(self.socks, [], [], 0.05)
            for s in ready:
                if self._gone(s):
                    self.closed += 1
                    self.socks.remove(s)
                    s.close()
            # Reopened at once, yet not in a loop that spends the machine's
            # loopback ports on connections closed as they come.
            if ready:
                time.sleep(0.01)

    def stop(self):
        self.stop_flag.set()
        self.thread.join()
        for s in self.socks:
            s.close()


def start_host(boot, spec_extra, listener):
    tcp = free_port()
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d,%s=%d%s" % (tcp, listener, port, spec_extra)])
    end = time.time() + 10
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            if time.time() > end:
                raise Fail("nothing listens on %d" % port)
            time.sleep(0.1)
    return host, tcp, port


def log_on_and_leave(c):
    c.read_until(LOGON, timeout=30)
    c.type("alice johnson wonder\r")
    c.read_until(SELECT)


def test_ssh_slot_holder_keeps_no_caller_out():
    if not shutil.which("ssh"):
        print("SKIP no ssh client")
        return
    boot = BootDir(cfg=CFG)
    host, _, port = start_host(boot, "", "ssh")
    holder = SlotHolder(port, 8)
    try:
        wait_closed(holder, 6)
        for i in range(2):
            c = SshCaller(port, source=CALLER)
            try:
                log_on_and_leave(c)
            except Fail as e:
                raise Fail("call %d: %s; host: %r" % (i, e, host.output()[-300:]))
            finally:
                c.close()
        check(holder.closed >= 20, "the holder kept being refused (%d closed)" % holder.closed)
    finally:
        holder.stop()
        host.stop()
        boot.cleanup()


def wait_closed(holder, count):
    end = time.time() + 10
    while holder.closed < count and time.time() < end:
        time.sleep(0.1)
    check(holder.closed >= count, "the holder's connections past two are closed at once "
          "(%d closed)" % holder.closed)


def test_web_slot_holder_keeps_no_caller_out():
    boot = BootDir(cfg=CFG)
    host, _, port = start_host(boot, "", "web")
    holder = SlotHolder(port, 16)
    try:
        wait_closed(holder, 14)
        s = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(CALLER, 0))
        s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
        check(s.recv(64).startswith(b"HTTP/1.1 200"), "the page is served to another address")
        s.close()
        c = WsCaller(port, source=CALLER)
        try:
            check(c.status.startswith("HTTP/1.1 101"), "upgraded: %s" % c.status)
            log_on_and_leave(c)
        finally:
            c.close()
    finally:
        holder.stop()
        host.stop()
        boot.cleanup()


# Four /24 blocks, two addresses of each: as one block each, with two slots.
SSH_HOLDERS = ["127.%d.0.%d" % (b, a) for b in range(1, 5) for a in (1, 2)]
# Eight blocks for the web listener's sixteen connections.
WEB_HOLDERS = ["127.%d.0.%d" % (b, a) for b in range(1, 9) for a in (1, 2)]


def test_idle_ssh_handshakes_from_a_few_blocks_keep_no_caller_out():
    if not shutil.which("ssh"):
        print("SKIP no ssh client")
        return
    boot = BootDir(cfg=CFG)
    host, _, port = start_host(boot, "", "ssh")
    holder = SlotHolder(port, 8, SSH_HOLDERS)
    try:
        time.sleep(2)  # every slot held, each renewed as soon as it goes
        for i in range(2):
            c = SshCaller(port, source=CALLER)
            try:
                log_on_and_leave(c)
            except Fail as e:
                raise Fail("call %d: %s; host: %r" % (i, e, host.output()[-300:]))
            finally:
                c.close()
        check("idle handshake closed for a new one" in host.output(),
              "a holder's handshake made room: %r" % host.output()[-600:])
    finally:
        holder.stop()
        host.stop()
        boot.cleanup()


def test_idle_web_requests_from_a_few_blocks_keep_no_caller_out():
    boot = BootDir(cfg=CFG)
    host, _, port = start_host(boot, "", "web")
    holder = SlotHolder(port, 16, WEB_HOLDERS)
    try:
        time.sleep(2)
        c = WsCaller(port, source=CALLER)
        try:
            check(c.status.startswith("HTTP/1.1 101"), "upgraded: %s" % c.status)
            log_on_and_leave(c)
        finally:
            c.close()
    finally:
        holder.stop()
        host.stop()
        boot.cleanup()


def test_neighbouring_addresses_share_two_handshakes():
    boot = BootDir(cfg=CFG)
    host, _, port = start_host(boot, "", "web")
    holder = SlotHolder(port, 8, ["127.0.0.%d" % a for a in range(1, 9)])
    try:
        wait_closed(holder, 6)
        check("too many requests from one address" in host.output(),
              "eight addresses of one /24 are one: %r" % host.output()[-600:])
    finally:
        holder.stop()
        host.stop()
        boot.cleanup()


def status_of(port, host_header, path="/ws", origin=None):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    req = "GET %s HTTP/1.1\r\nHost: %s\r\n" % (path, host_header)
    if origin:
        req += "Origin: %s\r\n" % origin
    req += ("Upgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    s.sendall(req.encode())
    got = b""
    while b"\r\n" not in got:
        data = s.recv(4096)
        if not data:
            break
        got += data
    s.close()
    return got.split(b"\r\n")[0].decode("latin-1")


def ws_logon_prompt(port, host_name):
    """A WebSocket call for host_name that reaches the logon prompt, dialled
    again while the line is busy (the host still ending the last call)."""
    end = time.time() + 20
    while True:
        c = WsCaller(port, host=host_name)
        check(c.status.startswith("HTTP/1.1 101"), "upgraded for %s: %s" % (host_name, c.status))
        try:
            c.read_until(LOGON, timeout=30)
            return c
        except Fail:
            c.close()
            if b"BUSY" not in c.buf or time.time() > end:
                raise
            time.sleep(0.3)


def test_rebinding_host_is_refused_before_the_upgrade():
    boot = BootDir(cfg=CFG)
    host, tcp, port = start_host(boot, ",host=bbs.example.org", "web")
    try:
        evil = "evil.example:%d" % port
        got = status_of(port, evil, origin="http://" + evil)
        check(got.startswith("HTTP/1.1 421"), "the rebinding Host is refused: %s" % got)
        got = status_of(port, evil, path="/")
        check(got.startswith("HTTP/1.1 421"), "its page too: %s" % got)
        # The line is free: a telnet caller is answered, not told BUSY.
        c = Caller(port=tcp, redial_busy=False)
        log_on_and_leave(c)
        c.close()
        # The name given for a reverse proxy is served.
        c = ws_logon_prompt(port, "bbs.example.org")
        c.close()
    finally:
        host.stop()
        boot.cleanup()


if __name__ == "__main__":
    main_side_by_side([test_ssh_slot_holder_keeps_no_caller_out,
                       test_web_slot_holder_keeps_no_caller_out,
                       test_idle_ssh_handshakes_from_a_few_blocks_keep_no_caller_out,
                       test_idle_web_requests_from_a_few_blocks_keep_no_caller_out,
                       test_neighbouring_addresses_share_two_handshakes,
                       test_rebinding_host_is_refused_before_the_upgrade])
