"""Transfers through the host itself, against lrzsz and the stop-and-wait
floor on the same kind of link.

- host: the real binary headless on the virtual modem (raw), a caller logged
  on; D (download, lrzsz's `rx` receiving) and U (upload, lrzsz's `sx`
  sending) with 1K-XMODEM and XMODEM-CRC. The caller's program has the TCP
  socket of the call itself as its standard input and output.
- lrzsz: `sx` -> `rx` through bench_link's relay, which stands where the
  virtual modem stands (a socket pair to `sx`, the TCP connection of a call
  to `rx`) and paces with the virtual modem's own pacer.
- floor: bench_link's stop-and-wait programs on that relay (a block out, one
  byte back).

Each transfer is timed on the receiver's TCP socket (tcp_info: bytes received,
or for an upload into the host the caller's bytes acknowledged): whole-transfer
time from the start of the caller's program (both programs for lrzsz and the
floor) to the arrival of the last data block, and the rate after the first
64 KiB (from the arrival of block 64 KiB to that of the last). CPU: the host's
own from /proc/PID/schedstat (nanoseconds; /proc/PID/stat counts 10 ms ticks,
too coarse for a transfer of 0.1 s), its children's from /proc/PID/stat; each
program's from its rusage. Unpaced: 1 MiB; paced at 38400 bit/s: 64 KiB; one
transfer at a time, as a caller has the host. Paced, the most bytes that
arrived at the receiver within any 100 ms is noted as well.

    python3 bench/host_bench.py BUILD [RUNS]    # prints a table; --json FILE writes the figures
"""
import json
import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

SPEED = 38400
MIB = 1 << 20
HEAD = 64 * 1024
TICK = os.sysconf("SC_CLK_TCK")
MODES = {"1K": (1024, 1029), "CRC": (128, 133)}  # data and wire bytes of a block
PROMPT = b"Select One (? for Help) : "


def tcp_counts(sock):
    """(bytes acknowledged, bytes received) of a TCP socket."""
    info = sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 232)
    return struct.unpack_from("QQ", info, 120)


def schedstat_s(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1e9


def children_s(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[13]) + int(fields[14])) / TICK


class Watch(threading.Thread):
    """Polls a socket's byte count and notes when it passed each mark."""

    def __init__(self, sock, which, marks):
        super().__init__(daemon=True)
        self.sock, self.which, self.marks = sock, which, marks
        self.base = tcp_counts(sock)[which]
        self.times = [None] * len(marks)
        self.arrivals = []  # (time, bytes so far) at each change of the count
        self.stop = threading.Event()

    def run(self):
        last = 0
        while not self.stop.is_set() and self.times[-1] is None:
            n = tcp_counts(self.sock)[self.which] - self.base
            t = time.perf_counter()
            if n != last:
                self.arrivals.append((t, n))
                last = n
            for i, m in enumerate(self.marks):
                if self.times[i] is None and n >= m:
                    self.times[i] = t
            time.sleep(0.0002)


def busiest(arrivals, window=0.1):
    """The most bytes that arrived within any window of that many seconds,
    from the arrival times of a Watch: the window closed at both ends, as a
    person reading the line would count."""
    best, j = 0, 0
    for i in range(len(arrivals)):
        while arrivals[i][0] - arrivals[j][0] > window:
            j += 1
        before = arrivals[j - 1][1] if j > 0 else 0
        best = max(best, arrivals[i][1] - before)
    return best


def wait_rusage(proc, timeout):
    """Waits for a child; (status, CPU seconds of its own)."""
    end = time.time() + timeout
    while time.time() < end:
        pid, status, ru = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            proc.returncode = os.waitstatus_to_exitcode(status)
            return proc.returncode, ru.ru_utime + ru.ru_stime
        time.sleep(0.002)
    proc.kill()
    proc.wait()
    raise RuntimeError("%s did not end within %d s" % (proc.args[0], timeout))


def marks(mode, size):
    data, wire = MODES[mode]
    return [HEAD // data * wire, size // data * wire]


def figures(t0, times, size, cpu):
    whole = times[1] - t0
    after = (size - HEAD) / (times[1] - times[0]) if size > HEAD else 0.0
    return {"whole_s": whole, "whole_Bps": size / whole, "after_Bps": after, "cpu": cpu}


class Caller:
    """The caller's socket; the host's text is read with MSG_PEEK so that
    nothing after the awaited text is taken from the program that follows."""

    def __init__(self, port):
        end = time.time() + 20
        while True:  # the host may not be listening yet
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
                break
            except ConnectionRefusedError:
                if time.time() > end:
                    raise
                time.sleep(0.05)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def read_until(self, text, timeout=60):
        text = text.encode() if isinstance(text, str) else text
        seen = b""
        end = time.time() + timeout
        while time.time() < end:
            self.sock.settimeout(max(0.01, end - time.time()))
            data = self.sock.recv(65536, socket.MSG_PEEK)
            if not data:
                raise RuntimeError("line dropped waiting for %r" % text)
            i = (seen + data).find(text)
            if i >= 0:
                take = i + len(text) - len(seen)
                self.sock.recv(take)
                return
            keep = max(0, len(data) - len(text) + 1)
            if keep:
                seen = (seen + self.sock.recv(keep))[-len(text):]
        raise RuntimeError("no %r within %d s" % (text, timeout))

    def drain(self, quiet=0.3):
        self.sock.settimeout(quiet)
        try:
            while self.sock.recv(65536):
                pass
        except socket.timeout:
            pass

    def type(self, text):
        for ch in text:
            self.sock.sendall(ch.encode())
            time.sleep(0.01)


class HostLine:
    """One headless host with a caller logged on at the expert prompt."""

    def __init__(self, binary, paced):
        import fgtest
        fgtest.BINARY = binary
        cfg = fgtest.BASE_CFG.replace("BAUD:2400", "BAUD:38400") + "UPLOAD:0\nCARRIER:Y\n"
        self.boot = fgtest.BootDir(cfg=cfg)
        with open(os.path.join(self.boot.path, "FILES", "BIG.BIN"), "wb") as f:
            f.write(os.urandom(MIB))
        with open(os.path.join(self.boot.path, "FILES", "SMALL.BIN"), "wb") as f:
            f.write(os.urandom(HEAD))
        port = fgtest.free_port()
        spec = "modem:%d,raw" % port + (",speed=%d" % SPEED if paced else "")
        self.host = fgtest.Host(self.boot, ["--com1", spec])
        self.work = tempfile.mkdtemp(prefix="fg-bench-")
        self.uploads = 0
        self.c = Caller(port)
        self.c.read_until("Enter First Name : ")
        self.c.type("alice johnson wonder\r")
        self.c.read_until("Select : ")
        self.c.type("x\r")
        self.c.read_until(PROMPT)

    def close(self):
        self.c.sock.close()
        self.host.stop()
        self.boot.cleanup()
        shutil.rmtree(self.work, ignore_errors=True)

    def transfer(self, direction, mode, size):
        c, pid = self.c, self.host.proc.pid
        choice = "2" if mode == "1K" else "1"
        if direction == "D":
            name = "BIG.BIN" if size == MIB else "SMALL.BIN"
            c.type("d %s\r" % name.lower())
            c.read_until("Enter a number : ")
            c.type(choice + "\r")
            c.read_until("(CTRL-X to Abort)")
            c.drain()
            time.sleep(1.1)  # as a person starts the program: after the host's purge
            argv = ["rx", "-b", "-c", "-q", name]
            watch = Watch(c.sock, 1, marks(mode, size))
        else:
            self.uploads += 1
            name = "UP%d.BIN" % self.uploads
            with open(os.path.join(self.work, name), "wb") as f:
                f.write(os.urandom(size))
            c.type("u %s\r" % name.lower())
            c.read_until("Enter a number : ")
            c.type(choice + "\r")
            c.read_until("(CTRL-X to Abort)\r\n")
            argv = ["sx", "-b", "-q"] + (["-k"] if mode == "1K" else []) + [name]
            watch = Watch(c.sock, 0, marks(mode, size))
        own0, kids0 = schedstat_s(pid), children_s(pid)
        watch.start()
        c.sock.settimeout(None)  # the program gets a blocking descriptor
        t0 = time.perf_counter()
        fd = c.sock.fileno()
        proc = subprocess.Popen(argv, cwd=self.work, stdin=fd, stdout=fd,
                                stderr=subprocess.DEVNULL)
        status, prog_cpu = wait_rusage(proc, size * 10 // SPEED * 3 + 120)
        watch.join(10)
        watch.stop.set()
        c.read_until(PROMPT, timeout=30)
        own1, kids1 = schedstat_s(pid), children_s(pid)
        if status != 0 or watch.times[-1] is None:
            raise RuntimeError("%s %s: %s ended with %d" % (direction, mode, argv[0], status))
        if direction == "D":
            os.unlink(os.path.join(self.work, name))
        r = figures(t0, watch.times, size, own1 - own0)
        r["busiest_100ms"] = busiest(watch.arrivals)
        r["children"] = kids1 - kids0
        r["program_cpu"] = prog_cpu
        return r


def tcp_pair():
    """Both ends of a TCP connection on the loopback address, as a call has."""
    ls = socket.socket()
    ls.bind(("127.0.0.1", 0))
    ls.listen(1)
    a = socket.create_connection(ls.getsockname())
    b, _ = ls.accept()
    ls.close()
    for s in (a, b):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return a, b


def relay_pair(link, sender, receiver, mode, size, paced, work):
    """sender -> link -> receiver; the figures with both programs' CPU. The
    link is a TCP connection, as between the host's virtual modem and its
    caller; paced, the relay takes the virtual modem's place in front of it
    (the sender's side a socket pair) and paces with its pacer."""
    relay = None
    if paced:
        s_end, r_end = socket.socketpair()
        port = free_port()
        relay = subprocess.Popen([link, "relay", str(r_end.fileno()), str(port), str(SPEED)],
                                 pass_fds=[r_end.fileno()], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        r_end.close()
        relay.stdout.readline()  # listening
        call = socket.create_connection(("127.0.0.1", port))
        call.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    else:
        s_end, call = tcp_pair()
    try:
        watch = Watch(call, 1, marks(mode, size))
        watch.start()
        t0 = time.perf_counter()
        rx = subprocess.Popen(receiver, cwd=work, stdin=call.fileno(), stdout=call.fileno(),
                              stderr=subprocess.DEVNULL)
        sx = subprocess.Popen(sender, cwd=work, stdin=s_end.fileno(), stdout=s_end.fileno(),
                              stderr=subprocess.DEVNULL)
        limit = size * 10 // SPEED * 3 + 120
        s_status, s_cpu = wait_rusage(sx, limit)
        r_status, r_cpu = wait_rusage(rx, limit)
        watch.join(10)
        watch.stop.set()
        call.close()
        s_end.close()
        link_cpu = 0.0
        if relay:
            link_cpu = wait_rusage(relay, 10)[1]
        if s_status != 0 or r_status != 0 or watch.times[-1] is None:
            raise RuntimeError("%s -> %s: exit %d, %d" % (sender[0], receiver[0], s_status,
                                                          r_status))
        r = figures(t0, watch.times, size, 0.0)
        r["busiest_100ms"] = busiest(watch.arrivals)
        r["sender_cpu"], r["receiver_cpu"], r["link_cpu"] = s_cpu, r_cpu, link_cpu
        return r
    finally:
        if relay and relay.poll() is None:
            relay.kill()
            relay.wait()


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def lrzsz(link, mode, size, paced):
    work = tempfile.mkdtemp(prefix="fg-bench-lrzsz-")
    try:
        with open(os.path.join(work, "SRC.BIN"), "wb") as f:
            f.write(os.urandom(size))
        sender = ["sx", "-b", "-q"] + (["-k"] if mode == "1K" else []) + ["SRC.BIN"]
        return relay_pair(link, sender, ["rx", "-b", "-c", "-q", "DST.BIN"], mode, size, paced,
                          work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def floor(link, mode, size, paced):
    data, wire = MODES[mode]
    n = str(size // data)
    return relay_pair(link, [link, "floor-send", str(wire), n], [link, "floor-recv", str(wire), n],
                      mode, size, paced, tempfile.gettempdir())


def bench(build, runs, paced_runs=None):
    binary = os.path.abspath(os.path.join(build, "ferngate"))
    link = os.path.abspath(os.path.join(build, "bench_link"))
    results = {}  # (pace, name) -> list of figures

    def note(pace, name, r):
        results.setdefault((pace, name), []).append(r)

    line = HostLine(binary, False)
    try:
        for _ in range(runs):
            for mode in ("1K", "CRC"):
                for d in ("D", "U"):
                    note("unpaced", "host %s %s" % (d, mode), line.transfer(d, mode, MIB))
                note("unpaced", "lrzsz %s" % mode, lrzsz(link, mode, MIB, False))
                note("unpaced", "floor %s" % mode, floor(link, mode, MIB, False))
    finally:
        line.close()
    # Paced, one transfer at a time as well: transfers side by side keep the
    # processor awake and make each wake-up cheaper than a caller's alone. One
    # caller does all four, so the host's idle timeout at the menu (120 s)
    # never passes while the references of the same mode run in between.
    line = HostLine(binary, True)
    try:
        for _ in range(runs if paced_runs is None else paced_runs):
            for mode in ("1K", "CRC"):
                for d in ("D", "U"):
                    note("paced", "host %s %s" % (d, mode), line.transfer(d, mode, HEAD))
                note("paced", "lrzsz %s" % mode, lrzsz(link, mode, HEAD, True))
                note("paced", "floor %s" % mode, floor(link, mode, HEAD, True))
    finally:
        line.close()
    return results


def summary(rs, key):
    xs = sorted(r[key] for r in rs)
    return statistics.median(xs), xs[0], xs[-1]


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 5
    results = bench(build, runs)
    out = {"%s/%s" % k: v for k, v in results.items()}
    if "--json" in sys.argv:
        with open(sys.argv[sys.argv.index("--json") + 1], "w") as f:
            json.dump(out, f, indent=1)
    print_table(results, runs)


def print_table(results, runs):
    print("%d runs; median [min - max]" % runs)
    print("%-8s %-12s %22s %22s %20s %20s" % ("line", "transfer", "whole B/s", "after 64K B/s",
                                           "CPU s/MiB (host)", "programs' CPU s/MiB"))
    for (pace, name), rs in sorted(results.items()):
        size = MIB if pace == "unpaced" else HEAD
        per = MIB / size

        def fmt(key, scale=1.0, digits=0):
            m, lo, hi = summary(rs, key)
            f = "%%.%df" % digits
            return (f + " [" + f + "-" + f + "]") % (m * scale, lo * scale, hi * scale)

        prog = ("sx %s, rx %s, relay %s" % (fmt("sender_cpu", per, 3).split()[0],
                                            fmt("receiver_cpu", per, 3).split()[0],
                                            fmt("link_cpu", per, 3).split()[0])
                if "sender_cpu" in rs[0] else fmt("program_cpu", per, 3).split()[0])
        host = fmt("cpu", per, 3) if name.startswith("host") else "-"
        after = fmt("after_Bps") if pace == "unpaced" else "-"
        print("%-8s %-12s %22s %22s %20s %20s" % (pace, name, fmt("whole_Bps"), after, host, prog))


if __name__ == "__main__":
    main()


def syscalls_per_block(binary):
    """System calls of the host for each block (strace -c -f on the host
    alone), unpaced 1K-XMODEM: the calls of a 1 MiB transfer less those of a
    64 KiB one, over the 960 blocks between them, so that what a transfer
    makes once (the file, the log, the dialogue) is not spread over its
    blocks; {direction: (calls a block, calls a block by name)}."""
    out = {}
    line = HostLine(os.path.abspath(binary), False)

    def traced(d, size):
        log = tempfile.mktemp(prefix="fg-strace-")
        st = subprocess.Popen(["strace", "-c", "-f", "-q", "-p", str(line.host.proc.pid), "-o",
                               log], stderr=subprocess.DEVNULL)
        time.sleep(0.5)  # attached
        line.transfer(d, "1K", size)
        st.send_signal(2)
        st.wait(30)
        calls = {}
        with open(log) as f:
            for row in f:
                parts = row.split()
                if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
                    calls[parts[-1]] = int(parts[3])
        os.unlink(log)
        return calls

    try:
        for d in ("D", "U"):
            big, small = traced(d, MIB), traced(d, HEAD)
            blocks = (MIB - HEAD) // 1024
            per = {k: (big.get(k, 0) - small.get(k, 0)) / blocks for k in set(big) | set(small)}
            per = {k: v for k, v in per.items() if abs(v) >= 0.005}
            out[d] = (sum(per.values()), per)
    finally:
        line.close()
    return out
