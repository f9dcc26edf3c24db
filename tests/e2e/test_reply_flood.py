"""A caller who makes the host answer and reads none of the answers cannot
grow the host's memory: WebSocket pings (each wants a pong), SSH global and
channel requests that want a reply, telnet negotiations and plain bytes that
are echoed, each sent as fast as the host takes them for a few seconds,
before the logon and at the menu. The host stops reading such a caller (or
closes it) once its answers wait beyond a small bound; its resident memory
(VmRSS) stays within a few megabytes of what it was, and the next caller is
served. Everything runs on the loopback, bounded in time and in bytes."""
import os
import select
import socket
import struct
import time

from fgbrowser import WsCaller
from fgssh import RawSsh
from fgtest import BASE_CFG, BootDir, Caller, Fail, Host, check, free_port, main

LOGON = "Enter First Name : "
SELECT = "Select : "
# The caller who leaves ends the call at once, so that the next is answered.
CFG = BASE_CFG + "CARRIER:Y\n"
FLOOD_SECONDS = 10
FLOOD_BYTES = 64 * 1024 * 1024
# The growth of the host's resident memory a flood may cause (buffers that
# grow to their bound, the allocator's slack, the sanitizers' bookkeeping).
MAX_GROWTH_KB = 6 * 1024


# Under AddressSanitizer freed memory is held back for a while (to catch a
# use after free), which would count every buffer that came and went: the
# host of this test holds back a little only.
os.environ["ASAN_OPTIONS"] = ":".join(
    o for o in (os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=1") if o)


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise Fail("no VmRSS for process %d" % pid)


def ws_pings(count=512):
    """count masked pings with the longest payload a control frame may have."""
    mask = os.urandom(4)
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(b"p" * 125))
    return (bytes([0x89, 0x80 | 125]) + mask + payload) * count


def telnet_negotiations(count=4096):
    """Options switched on and off again: each asks for an answer."""
    return (b"\xff\xfd\x03\xff\xfe\x03\xff\xfb\x18\xff\xfc\x18") * count


def flood(sock, chunk_of, host_pid):
    """Sends chunk_of() as fast as the socket takes it, reading nothing, for
    FLOOD_SECONDS or FLOOD_BYTES (or until the host has taken nothing for 1.5 s);
    returns the bytes sent and the highest VmRSS seen."""
    # A small window, so that the kernel's buffers hold little of what the
    # host answers.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.setblocking(False)
    sent, peak = 0, rss_kb(host_pid)
    end = time.time() + FLOOD_SECONDS
    pending = b""
    stalled_since = None
    while time.time() < end and sent < FLOOD_BYTES:
        if not pending:
            pending = chunk_of()
        _, w, _ = select.select([], [sock], [], 0.2)
        peak = max(peak, rss_kb(host_pid))
        if not w:
            stalled_since = stalled_since or time.time()
            if time.time() - stalled_since > 1.5:
                break  # the host stopped reading this caller
            continue
        stalled_since = None
        try:
            n = sock.send(pending)
        except BlockingIOError:
            continue
        except OSError:
            break  # the host closed the connection
        sent += n
        pending = pending[n:]
    time.sleep(0.5)
    peak = max(peak, rss_kb(host_pid))
    sock.setblocking(True)
    return sent, peak


def log_on(caller):
    caller.type("alice johnson wonder\r")
    caller.read_until(SELECT)


def telnet_caller(ports):
    return Caller(ports["tcp"])


def ssh_caller(ports):
    return RawSsh(ports["ssh"], rcvbuf=4096)


def web_caller(ports):
    c = WsCaller(ports["web"])
    check("101" in c.status, "no WebSocket upgrade: %r" % c.status)
    return c


# (name, the caller, a chunk of what floods it)
CASES = [
    ("telnet negotiations and echo", telnet_caller,
     lambda c: telnet_negotiations() + b" lorem ipsum" * 4096),
    ("SSH global and channel requests", ssh_caller, lambda c: c.requests(1024)),
    ("WebSocket pings", web_caller, lambda c: ws_pings()),
]


def connect(make, ports, timeout=40):
    """The caller at the logon prompt, once the line answers: a listener opens
    a moment after the host starts, and the line is BUSY a while after the
    last call (the caller dials again, as a terminal program does)."""
    end = time.time() + timeout
    while True:
        c = None
        try:
            c = make(ports)
            c.read_until(LOGON, timeout=30)
            return c
        except (OSError, Fail, struct.error):
            if c is not None:
                c.sock.close()
            if time.time() > end:
                raise
            time.sleep(0.3)


def test_unread_answers_keep_memory_flat():
    grown = []  # every case is run, and each that grew is named
    for name, make, chunk in CASES:
        boot = BootDir(cfg=CFG)
        ports = {"tcp": free_port(), "ssh": free_port(), "web": free_port()}
        host = Host(boot, ["--com1", "modem:%d,ssh=%d,web=%d" % (ports["tcp"], ports["ssh"],
                                                                 ports["web"])])
        try:
            # Before the logon, then (the next caller being served) at the menu.
            for when in ("before the logon", "at the menu"):
                c = connect(make, ports)
                if when == "at the menu":
                    log_on(c)
                time.sleep(0.5)
                before = rss_kb(host.proc.pid)
                sent, peak = flood(c.sock, lambda: chunk(c), host.proc.pid)
                print("%s %s: %.1f MB sent, VmRSS %d -> %d kB"
                      % (name, when, sent / 1e6, before, peak))
                if peak - before > MAX_GROWTH_KB:
                    grown.append("%s %s: the host grew by %d kB (%.1f MB sent, nothing read)"
                                 % (name, when, peak - before, sent / 1e6))
                c.sock.close()
                check(host.proc.poll() is None, "the host stopped after the %s" % name)
        finally:
            host.stop()
            boot.cleanup()
    check(not grown, "; ".join(grown))


if __name__ == "__main__":
    main([test_unread_answers_keep_memory_flat])
