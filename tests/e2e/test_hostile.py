"""Hostile callers against the real binary through the virtual modem: random
bytes at every prompt (first and last name, password, menu, recipient,
message editor, protocol menu, during a download), a storm of telnet option
talk, a subnegotiation that does not end, a caller who never sends, a caller
who stops reading while the host writes a long text, and calls hung up at
random moments. After each the host answers the next caller and logs him on,
its memory and descriptors stay where they were, and it stops with status 0
and no sanitizer report.

HOSTILE_BENCH=1 is the long run: FLOOD_BYTES (10 MB there, 256 KB here) at
each prompt and HANGUP_CALLS calls (1000 there, 4 here; the host's answer
sequence takes about 13 s a call)."""
import os
import random
import select
import signal
import socket
import threading
import time

from fgtest import BASE_CFG, Caller, Fail, Host, check, free_port, main_side_by_side, session_boot

BENCH = os.environ.get("HOSTILE_BENCH") == "1"
FLOOD = int(os.environ.get("FLOOD_BYTES", str(10 << 20 if BENCH else 256 << 10)))
CALLS = int(os.environ.get("HANGUP_CALLS", "1000" if BENCH else "4"))
SELECT = "Select : "
EXPERT_PROMPT = "Select One (? for Help) : "
SANITIZER = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
RSS_SLACK_KB = 2048  # allocator and sanitizer noise between two samples

CFG = BASE_CFG.replace("BAUD:2400", "BAUD:38400") + "CARRIER:Y\n"
NOTES = "A short file to download.\n" * 40
LONG_TEXT = "".join("%06d The quick brown fox jumps over the lazy dog, again and again.\n" % n
                    for n in range(30000))


class Hostile:
    """A host on a boot directory with a file to download and a long text."""

    def __init__(self):
        self.boot = session_boot(CFG)
        self.boot.write("FILES/NOTES.TXT", NOTES)
        self.boot.write("FILES/LONG.TXT", LONG_TEXT)
        self.port = free_port()
        self.host = Host(self.boot, ["--com1", "modem:%d" % self.port])

    def pid(self):
        return self.host.proc.pid

    def rss_kb(self):
        with open("/proc/%d/status" % self.pid()) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise Fail("no VmRSS")

    def fds(self):
        return len(os.listdir("/proc/%d/fd" % self.pid()))

    def alive(self):
        check(self.host.proc.poll() is None, "the host ended (status %s): %s"
              % (self.host.proc.returncode, self.host.output()[-3000:]))

    def call(self, timeout=60):
        """The next call, at its first-name prompt (a busy line is dialled again)."""
        end = time.time() + timeout
        while True:
            self.alive()
            c = Caller(self.port)
            try:
                c.read_until("Enter First Name : ", timeout=30)
                return c
            except Fail:
                c.close()
                if time.time() > end:
                    raise
                time.sleep(0.2)

    def logs_on(self):
        """A caller after the hostile one logs on and says goodbye."""
        c = self.call()
        c.send("alice johnson wonder\r")
        c.read_until(SELECT)
        c.send("g\r")
        c.read_until("[R]eturn to Ferngate?  ")
        c.send("\r")
        c.read_until("Thanks for calling.")
        c.close()

    def finish(self):
        """Stops the host: status 0 and no sanitizer report."""
        try:
            status = self.host.stop(timeout=60)
            out = self.host.output()
            check(not any(s in out for s in SANITIZER), "sanitizer report: %s" % out[-4000:])
            check(status == 0, "exit status %d: %s" % (status, out[-2000:]))
        finally:
            self.boot.cleanup()


def flood(c, data, quiet=3.0, timeout=None):
    """Sends data while reading what comes back; then reads until the line is
    quiet for quiet seconds or drops. What came back last, and whether the
    line is still up."""
    timeout = timeout or 60 + len(data) / 200000
    errors = []

    def sender():
        try:
            c.sock.sendall(data)
        except OSError as e:
            errors.append(e)

    c.sock.settimeout(None)
    t = threading.Thread(target=sender, daemon=True)
    t.start()
    start = last = time.time()
    tail = c.buf
    up = True
    while time.time() - start < timeout:
        r, _, _ = select.select([c.sock], [], [], 0.5)
        if r:
            try:
                got = c.sock.recv(1 << 16)
            except OSError:
                got = b""
            if not got:
                up = False
                break
            tail = (tail + got)[-(1 << 16):]
            last = time.time()
        elif not t.is_alive() and time.time() - last > quiet:
            break
    t.join(5)
    c.buf = tail
    return tail, up


def noise(n, seed):
    return random.Random(seed).randbytes(n)


def log_on(c):
    c.send("alice johnson wonder\r")
    c.read_until(SELECT)


# Each way to a prompt: what the caller types from the first-name prompt on.
def to_first_name(c):
    pass


def to_last_name(c):
    c.send("alice\r")
    c.read_until("Enter Last Name  : ")


def to_password(c):
    c.send("alice johnson\r")
    c.read_until("Enter Password : ")


def to_menu(c):
    log_on(c)


def to_recipient(c):
    log_on(c)
    c.send("e p\r")
    c.read_until("Send message to : ")


def to_editor(c):
    to_recipient(c)
    c.send("bob brown\r")
    c.read_until(" 1[")


def to_protocol_menu(c):
    log_on(c)
    c.send("d notes.txt\r")
    c.read_until("Enter a number : ")


def to_transfer(c):
    to_protocol_menu(c)
    c.send("1\r")
    c.read_until("(CTRL-X to Abort)")


PROMPTS = [to_first_name, to_last_name, to_password, to_menu, to_recipient, to_editor,
           to_protocol_menu, to_transfer]


def random_bytes_at(way, seed):
    def test():
        h = Hostile()
        try:
            c = h.call()
            way(c)
            _, up = flood(c, noise(FLOOD, seed))
            h.alive()
            c.close()
            h.logs_on()
        finally:
            h.finish()
    test.__name__ = "test_random_bytes_at_" + way.__name__[3:]
    return test


def test_telnet_option_storm_then_logon():
    h = Hostile()
    try:
        c = h.call()
        rnd = random.Random(7)
        storm = bytearray()
        while len(storm) < FLOOD:
            storm += bytes([IAC, rnd.choice([DO, DONT, WILL, WONT]), rnd.randrange(256)])
        _, up = flood(c, bytes(storm))
        check(up, "the storm dropped the line")
        c.send("alice johnson wonder\r")
        c.read_until(SELECT, timeout=30)
        c.close()
        h.logs_on()
    finally:
        h.finish()


def test_subnegotiation_that_does_not_end():
    h = Hostile()
    try:
        c = h.call()
        rss = h.rss_kb()
        # No IAC inside: the subnegotiation never ends while this goes.
        body = bytes(b for b in noise(FLOOD + FLOOD // 100, 8) if b != IAC)[:FLOOD]
        _, up = flood(c, bytes([IAC, SB, 24]) + body)
        check(up, "the subnegotiation dropped the line")
        grown = h.rss_kb() - rss
        check(grown < RSS_SLACK_KB + FLOOD // 1024 // 4,
              "%d KB more memory after a %d KB subnegotiation" % (grown, FLOOD // 1024))
        # Ended at last, the line works again.
        c.send(bytes([IAC, SE]) + b"alice johnson wonder\r")
        c.read_until(SELECT, timeout=30)
        c.close()
        h.logs_on()
    finally:
        h.finish()


def test_caller_who_never_sends():
    h = Hostile()
    try:
        c = h.call()
        start = time.time()
        c.sock.settimeout(90)
        try:
            while c.sock.recv(4096):
                pass
        except OSError:
            pass
        waited = time.time() - start
        check(55 <= waited <= 85, "the silent call ended after %.0f s" % waited)
        c.close()
        h.logs_on()
    finally:
        h.finish()


def numbered(text):
    return [int(line[:6]) for line in text.split("\r\n") if len(line) > 6 and line[:6].isdigit()]


def test_caller_who_stops_reading_during_a_long_text():
    h = Hostile()
    try:
        c = h.call()
        log_on(c)
        c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        rss = h.rss_kb()
        c.send("t long.txt\r")
        for _ in range(8):  # the pages answered blind; nothing is read
            time.sleep(1.3)
            c.send("\r")
        h.alive()
        grown = h.rss_kb() - rss
        check(grown < RSS_SLACK_KB, "%d KB more memory while the caller did not read" % grown)
        # Read at last, the text has every line from the first on.
        c.sock.settimeout(3)
        got = b""
        try:
            while True:
                data = c.sock.recv(65536)
                if not data:
                    break
                got += data
        except socket.timeout:
            pass
        nums = numbered(got.decode("latin-1"))
        check(len(nums) > 21 and nums == list(range(len(nums))), "the lines shown: %r" % nums[:50])
        # Hangs up with the rest unread.
        c.send("\r")
        time.sleep(2)
        c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        c.close()
        h.logs_on()
    finally:
        h.finish()


def test_caller_who_never_reads_the_echo():
    h = Hostile()
    try:
        c = h.call()
        log_on(c)
        c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        rss = h.rss_kb()
        c.sock.settimeout(10)  # the host stops reading once its echo cannot go out
        try:
            c.sock.sendall(b" lorem ipsum dolor sit amet" * (FLOOD // 27))
        except socket.timeout:
            pass
        h.alive()
        grown = h.rss_kb() - rss
        check(grown < RSS_SLACK_KB, "%d KB more memory while the caller did not read" % grown)
        c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        c.close()
        h.logs_on()
    finally:
        h.finish()


def hang_up_somewhere(h, c, rnd):
    """One call that ends at a random moment: in the dots, at a prompt,
    mid-line, at the menu, in the editor or in a download."""
    what = rnd.randrange(6)
    if what >= 1:
        c.type("alice johnson wonder\r"[:rnd.randrange(1, 22)], delay=0.005)
    if what >= 2:
        c.read_until(SELECT)
        if what == 3:
            c.send("e p\r")
        elif what == 4:
            c.send("d notes.txt\r1\r")
        elif what == 5:
            c.send("t long.txt\r")
        time.sleep(rnd.uniform(0, 1))
    c.close()


def hang_up_series(calls, seed=11, h=None):
    """calls calls, each hung up somewhere; the host's RSS (KB) and open
    descriptors after call min(10, calls // 2) and after the last."""
    own = h is None
    h = h or Hostile()
    rnd = random.Random(seed)
    samples = {}
    early = min(10, max(1, calls // 2))
    try:
        for n in range(1, calls + 1):
            # Each call from an address of its own: calls that end without a
            # logon hold their address off after three.
            c = Caller(h.port, source="127.3.%d.%d" % (n // 200, n % 200 + 1))
            # The sample after call n-1: the host answering again, between calls.
            if n - 1 in (early, calls):
                samples[n - 1] = (h.rss_kb(), h.fds())
            if rnd.random() < 0.2:
                c.close()  # gone before the first dot
                continue
            try:
                c.read_until(".", timeout=60)
                hang_up_somewhere(h, c, rnd)
            except Fail:
                c.close()  # the line was busy: dialled again as the next call
            h.alive()
        c = h.call()
        samples[calls] = (h.rss_kb(), h.fds())
        c.close()
        return samples[early], samples[calls]
    finally:
        if own:
            h.finish()


def test_calls_hung_up_at_random_moments():
    (rss1, fd1), (rss2, fd2) = hang_up_series(CALLS)
    print("after the early call: %d KB, %d fds; after call %d: %d KB, %d fds"
          % (rss1, fd1, CALLS, rss2, fd2))
    check(fd2 == fd1, "descriptors %d -> %d" % (fd1, fd2))
    check(rss2 - rss1 < RSS_SLACK_KB, "memory %d KB -> %d KB" % (rss1, rss2))


TESTS = [random_bytes_at(way, n) for n, way in enumerate(PROMPTS)] + [
    test_telnet_option_storm_then_logon, test_subnegotiation_that_does_not_end,
    test_caller_who_never_sends, test_caller_who_stops_reading_during_a_long_text,
    test_caller_who_never_reads_the_echo,
    test_calls_hung_up_at_random_moments]

if __name__ == "__main__":
    main_side_by_side(TESTS)
