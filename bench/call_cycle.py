"""How long a caller waits between calls: the real binary on the virtual modem,
called back to back. Each cycle connects, waits for the first of the ten dots,
logs on, says goodbye, and connects again as soon as the host has hung up;
printed are the whole cycle (connect to the next call's first dot) and the
part of it the next caller spends waiting (connect to first dot).

    python3 bench/call_cycle.py BUILD/ferngate [CYCLES]
"""
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from fgtest import BootDir, Caller, Fail, Host, free_port  # noqa: E402

BYE = "Thanks for calling.\n"


def connect_and_wait_for_dot(port, timeout=60):
    """Calls until the modem takes the call (a BUSY means the old call is not over);
    returns the caller and the seconds from its connect to the first dot."""
    end = time.time() + timeout
    while time.time() < end:
        c = Caller(port)
        start = time.time()
        try:
            c.read_until(".", timeout=max(1, end - time.time()))
            return c, time.time() - start
        except Fail:
            c.close()
            if b"BUSY" not in c.buf:
                raise
            time.sleep(0.05)
    raise Fail("no call was taken within %d s" % timeout)


def wait_closed(c, timeout=30):
    end = time.time() + timeout
    c.sock.settimeout(1)
    while time.time() < end:
        try:
            if not c.sock.recv(4096):
                return
        except socket.timeout:
            continue
        except OSError:
            return
    raise Fail("the host did not hang up")


def one_call(c):
    c.read_until("Enter First Name : ")
    c.send("alice johnson wonder\r")
    c.read_until("Select : ")
    c.send("g\r")
    c.read_until("[R]eturn to Ferngate?  ")
    c.send("\r")
    c.read_until(BYE.strip())
    wait_closed(c)
    c.close()


def main():
    cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    boot = BootDir(files={"FERNGATE.BYE": BYE})
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d" % port])
    try:
        c, first = connect_and_wait_for_dot(port)
        print("first call: %.2f s from connect to the first dot" % first)
        start = time.time()
        totals, waits = [], []
        for n in range(cycles):
            one_call(c)
            c, wait = connect_and_wait_for_dot(port)
            now = time.time()
            totals.append(now - start)
            waits.append(wait)
            print("cycle %d: %.2f s, of which %.2f s from the next connect to its first dot"
                  % (n + 1, now - start, wait))
            start = now
        print("mean: cycle %.2f s, wait for the first dot %.2f s"
              % (sum(totals) / cycles, sum(waits) / cycles))
        c.close()
    finally:
        host.stop(timeout=60)  # a stop during a call waits for the modem restart
        boot.cleanup()


if __name__ == "__main__":
    main()
