"""The host's own CPU for a download on a paced line: the real binary on the
virtual modem at speed=38400 (raw), a caller logged on, the same file sent
with the built-in 1K-XMODEM and with lrzsz's `sx -k` as an external protocol
(the host then only lends the line through its pseudo-terminal), each
received by `rx -c`. Printed per transfer: its time, the host's CPU
(utime + stime of /proc/PID/stat) and its children's (the external program
once it has ended), each per MiB.

    python3 bench/host_transfer.py BUILD/ferngate [KIB] [ROUNDS]
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from fgtest import BASE_CFG, BootDir, Fail, Host, free_port  # noqa: E402
import test_transfers as tt  # noqa: E402

SPEED = 38400
TICK = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    """utime + stime and cutime + cstime of a process, in clock ticks."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    utime, stime, cutime, cstime = (int(x) for x in fields[11:15])
    return utime + stime, cutime + cstime


def drain(c, quiet=0.3):
    """Reads until the line is quiet, so the program starts on a silent line."""
    while c.recv(quiet):
        pass
    c.buf = b""


def one(c, host, choice, size, work):
    c.type("d big.bin\r")
    c.read_until("Enter a number : ")
    c.type("%d\r" % choice)
    if choice == 2:
        c.read_until("(CTRL-X to Abort)")
    drain(c)
    time.sleep(1.1)  # as a person starts the program: after the host's purge
    own0, kids0 = cpu_ticks(host.proc.pid)
    t0 = time.time()
    status = c.run(["rx", "-b", "-c", "-q", "BIG.BIN"], work, timeout=size * 10 // SPEED * 3 + 60)
    seconds = time.time() - t0
    c.read_until(tt.EXPERT_PROMPT, timeout=30)
    own1, kids1 = cpu_ticks(host.proc.pid)
    if status != 0:
        raise Fail("rx ended with %d" % status)
    os.unlink(os.path.join(work, "BIG.BIN"))
    mib = size / 1048576.0
    return seconds, (own1 - own0) / TICK / mib, (kids1 - kids0) / TICK / mib


def main():
    kib = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    size = kib * 1024
    cfg = (BASE_CFG.replace("BAUD:2400", "BAUD:38400") +
           "CARRIER:Y\nEXTERNAL:sx -k (lrzsz),SXSEND,SXRECV\n")
    boot = BootDir(cfg=cfg)
    boot.write("SXSEND.BAT", 'exec sx -k -b -q -- "$3"\n', crlf=False)
    with open(os.path.join(boot.path, "FILES", "BIG.BIN"), "wb") as f:
        f.write(os.urandom(size))
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d,raw,speed=%d" % (port, SPEED)])
    work = tempfile.mkdtemp(prefix="fg-bench-host-")
    try:
        c = tt.log_on(port, False)
        print("%d KiB at %d bit/s through the virtual modem, rx -c receiving" % (kib, SPEED))
        print("%-22s %9s %16s %20s" % ("sender", "seconds", "host CPU s/MiB", "children CPU s/MiB"))
        for _ in range(rounds):
            for choice, name in ((2, "built-in 1K-XMODEM"), (3, "external sx -k")):
                seconds, own, kids = one(c, host, choice, size, work)
                print("%-22s %9.1f %16.2f %20.2f" % (name, seconds, own, kids))
                sys.stdout.flush()
        c.close()
    finally:
        host.stop()
        boot.cleanup()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
