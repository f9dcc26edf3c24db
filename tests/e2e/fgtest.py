"""Helpers for end-to-end tests: a temporary boot directory, the real binary,
a modem played over a pseudo-terminal, calls over TCP, and tmux for the console."""
import fcntl
import itertools
import os
import pty
import random
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty

BINARY = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "ferngate"

BASE_CFG = """# test configuration
PORT:1
BAUD:2400
INIT:ATZ
RINGBACK:N
LOG:Y
START:C:\\FILES
USER:SYSOP,PERSON,SECRET,10
USER:ALICE,JOHNSON,WONDER,5
USER:BOB,BROWN,BUILDER,1
"""


# The texts of a caller session that the scripts wait for.
WELCOME = "Welcome to the test host!\n"
BYE = "Thanks for calling.\n"
SELECT = "Select : "
GOODBYE = "[R]eturn to Ferngate?  "


class Fail(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Fail(what)


# Ports for the hosts under test come from below the kernel's range of
# ephemeral ports, so no client socket of a parallel test holds one, and each
# is reserved by a lock file held for the life of this process, so two tests
# running side by side never start hosts on the same port.
PORT_RANGE = (20000, 32000)
PORT_LOCKS = os.path.join(tempfile.gettempdir(), "ferngate-test-ports-%d" % os.getuid())
_held_ports = {}


def _port_bindable(port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def free_port():
    os.makedirs(PORT_LOCKS, mode=0o700, exist_ok=True)
    rng = random.Random()
    for _ in range(2000):
        port = rng.randrange(*PORT_RANGE)
        if port in _held_ports:
            continue
        try:
            fd = os.open(os.path.join(PORT_LOCKS, "%d.lock" % port), os.O_RDWR | os.O_CREAT, 0o666)
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        if not _port_bindable(port):
            os.close(fd)
            continue
        _held_ports[port] = fd
        return port
    raise Fail("no free port for a host between %d and %d" % PORT_RANGE)


class BootDir:
    """A temporary directory mapped as drive C, holding FERNGATE.CFG and FILES/;
    path, when given, is an empty directory to use instead (a small tmpfs)."""

    def __init__(self, cfg=BASE_CFG, files=None, path=None):
        self.path = path or tempfile.mkdtemp(prefix="fg-e2e-")
        os.mkdir(os.path.join(self.path, "FILES"))
        self.write("FERNGATE.CFG", cfg)
        for name, text in (files or {}).items():
            self.write(name, text)

    def write(self, name, text, crlf=True):
        data = text.replace("\n", "\r\n") if crlf else text
        with open(os.path.join(self.path, name), "wb") as f:
            f.write(data.encode("latin-1"))

    def read(self, name):
        p = os.path.join(self.path, name)
        if not os.path.exists(p):
            return None
        with open(p, "rb") as f:
            return f.read().decode("latin-1")

    def exists(self, name):
        return os.path.exists(os.path.join(self.path, name))

    def args(self):
        return ["--drive", "C=" + self.path]

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


def session_boot(cfg=BASE_CFG):
    """A boot directory with the welcome and goodbye files of a caller session."""
    return BootDir(cfg=cfg, files={"FERNGATE.WEL": WELCOME, "FERNGATE.BYE": BYE})


def start_host(boot, speed=38400):
    """The host on a virtual modem paced at speed; the host and its TCP port."""
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d,speed=%d" % (port, speed)])
    return host, port


def wait_log_entries(boot, count=1, timeout=15):
    """The log once it holds count entries and no session file is pending."""
    end = time.time() + timeout
    while time.time() < end:
        log = boot.read("FERNGATE.LOG") or ""
        if log.count(" on at ") >= count and not boot.exists("FERNGATE.TMP"):
            return log
        time.sleep(0.05)
    raise Fail("log never held %d entries: %r" % (count, boot.read("FERNGATE.LOG")))


def run(args, cwd, timeout=30, env=None):
    return subprocess.run([BINARY] + args, cwd=cwd, capture_output=True, timeout=timeout,
                          env=env)


class Host:
    """The binary running headless in the background; its output goes to
    .stdout in the boot directory, or in out_dir when given (a boot directory
    on a small disk whose free space the test counts)."""

    def __init__(self, boot, extra_args, headless=True, out_dir=None):
        args = [BINARY] + boot.args() + extra_args + (["--headless"] if headless else [])
        self.out_path = os.path.join(out_dir or boot.path, ".stdout")
        self.out = open(self.out_path, "wb")
        self.proc = subprocess.Popen(args, cwd=boot.path, stdout=self.out,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.boot = boot

    def output(self):
        self.out.flush()
        with open(self.out_path, "rb") as f:
            return f.read().decode("latin-1")

    def wait_output(self, text, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            if text in self.output():
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise Fail("host output never showed %r; got %r" % (text, self.output()[-2000:]))

    def stop(self, sig=signal.SIGTERM, timeout=15):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Fail("host did not stop within %d s of signal %d" % (timeout, sig))


class PtyModem:
    """A Hayes modem played on the master side of a pseudo-terminal."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.buf = b""

    def read_until(self, text, timeout=10):
        end = time.time() + timeout
        while text not in self.buf:
            left = end - time.time()
            if left <= 0:
                raise Fail("modem never received %r; got %r" % (text, self.buf))
            r, _, _ = select.select([self.master], [], [], left)
            if r:
                try:
                    self.buf += os.read(self.master, 4096)
                except OSError:
                    raise Fail("line closed while waiting for %r" % text)
        i = self.buf.index(text) + len(text)
        got, self.buf = self.buf[:i], self.buf[i:]
        return got

    def send(self, data):
        os.write(self.master, data)

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class Caller:
    """A raw TCP caller through the virtual modem."""

    def __init__(self, port, timeout=10, redial_busy=True, source=None):
        # Like a caller's terminal program, a busy line is dialled again: a
        # host still hanging up the last call answers BUSY for a few seconds.
        # source: the loopback address to call from (127.0.0.2: a second caller).
        end = time.time() + timeout + (15 if redial_busy else 0)
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=2,
                                                     source_address=(source, 0) if source else None)
            except OSError:
                if time.time() > end:
                    raise Fail("cannot connect to the virtual modem on %d" % port)
                time.sleep(0.1)
                continue
            self.buf = b""
            if not redial_busy or not self._busy():
                break
            self.sock.close()
            if time.time() > end:
                raise Fail("the virtual modem on %d stayed busy" % port)
            time.sleep(0.2)

    def _busy(self):
        """True when the modem answered BUSY and closed; what came otherwise stays in buf."""
        self.sock.settimeout(0.3)
        try:
            data = self.sock.recv(4096)
        except socket.timeout:
            return False
        except OSError:
            return True
        if not data:
            return True
        self.buf += data
        return b"BUSY" in self.buf

    def read_until(self, text, timeout=15):
        if isinstance(text, str):
            text = text.encode("latin-1")
        end = time.time() + timeout
        while text not in self.buf:
            left = end - time.time()
            if left <= 0:
                raise Fail("caller never saw %r; got %r" % (text, self.buf[-1500:]))
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(4096)
            except socket.timeout:
                continue
            if not data:
                raise Fail("line dropped while waiting for %r; got %r" % (text, self.buf[-1500:]))
            self.buf += data
        i = self.buf.index(text) + len(text)
        got, self.buf = self.buf[:i], self.buf[i:]
        return got.decode("latin-1")

    def send(self, text):
        if isinstance(text, str):
            text = text.encode("latin-1")
        self.sock.sendall(text)

    def type(self, text, delay=0.02):
        """Types text a byte at a time, as a person at a terminal would."""
        for ch in text:
            self.send(ch)
            time.sleep(delay)

    def close(self):
        self.sock.close()


class Tmux:
    """A detached 80 x 25 tmux session running a command; window() opens
    another window of the same session running another command."""

    _sessions = itertools.count()

    def __init__(self, command, cwd, target=None):
        if target is not None:  # a window of an existing session
            self.name, self.target = None, target
            return
        self.name = "fg%d-%d" % (os.getpid(), next(Tmux._sessions))
        subprocess.run(["tmux", "kill-session", "-t", "=" + self.name], capture_output=True)
        r = subprocess.run(["tmux", "new-session", "-d", "-P", "-F", "#{window_id}", "-s", self.name,
                            "-x", "80", "-y", "25", "-c", cwd,
                            command + "; echo EXITED=$?; sleep 30"], check=True,
                           capture_output=True,
                           env=dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8"))
        self.target = r.stdout.decode().strip()

    def window(self, command, cwd):
        r = subprocess.run(["tmux", "new-window", "-P", "-F", "#{window_id}",
                            "-t", self.name, "-c", cwd,
                            "TERM=xterm-256color LANG=C.UTF-8 " + command + "; echo EXITED=$?; sleep 30"],
                           check=True, capture_output=True)
        return Tmux(None, None, target=r.stdout.decode().strip())

    def screen(self):
        r = subprocess.run(["tmux", "capture-pane", "-p", "-t", self.target], capture_output=True)
        return r.stdout.decode("utf-8", "replace")

    def rows(self):
        return self.screen().split("\n")

    def wait_for(self, text, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            s = self.screen()
            if text in s:
                return s
            time.sleep(0.1)
        raise Fail("screen never showed %r; it shows:\n%s" % (text, self.screen()))

    def keys(self, *keys):
        subprocess.run(["tmux", "send-keys", "-t", self.target] + list(keys), check=True)

    def close(self):
        if self.name is not None:
            subprocess.run(["tmux", "kill-session", "-t", "=" + self.name], capture_output=True)
        else:
            subprocess.run(["tmux", "kill-window", "-t", self.target], capture_output=True)


def main(tests):
    """Runs each test function; prints a line per test; exit status 1 on a failure."""
    failed = 0
    for t in tests:
        try:
            t()
            print("PASS", t.__name__)
        except Exception as e:  # noqa: BLE001 - report every kind of failure
            failed += 1
            print("FAIL", t.__name__, "-", e)
    sys.exit(1 if failed else 0)


def main_side_by_side(tests):
    """Runs the test functions at the same time (each with its own boot
    directory, port and host: a call spends most of its time waiting on the
    modem); prints a line per test in order; exit status 1 on a failure."""
    results = {}

    def one(t):
        try:
            t()
            results[t.__name__] = None
        except Exception as e:  # noqa: BLE001 - report every kind of failure
            results[t.__name__] = e

    threads = [threading.Thread(target=one, args=(t,)) for t in tests]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    failed = 0
    for t in tests:
        e = results.get(t.__name__, Fail("did not finish"))
        if e is None:
            print("PASS", t.__name__)
        else:
            failed += 1
            print("FAIL", t.__name__, "-", e)
    sys.exit(1 if failed else 0)
