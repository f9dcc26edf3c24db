"""Callers of the end-to-end tests that are not plain TCP: OpenSSH's client on a
pseudo-terminal, and headless Chromium driven through Selenium."""
import base64
import fcntl
import os
import pty
import select
import shutil
import signal
import socket
import struct
import sys
import tempfile
import termios
import time

# Selenium comes from Debian's python3-selenium, which a Python of its own
# (pyenv, a virtualenv) does not see.
DEBIAN_PACKAGES = "/usr/lib/python3/dist-packages"
if os.path.isdir(DEBIAN_PACKAGES) and DEBIAN_PACKAGES not in sys.path:
    sys.path.append(DEBIAN_PACKAGES)

from fgtest import Fail


def set_window(fd, rows, cols):
    """Gives the terminal of fd a window size (its foreground programs are told)."""
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


class PtyCaller:
    """A caller's program on a pseudo-terminal (a window of size (rows, cols)
    when given): what it prints, what is typed into it."""

    def __init__(self, argv, size=None):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if size:
                set_window(0, *size)
            os.execvp(argv[0], argv)
        self.buf = b""

    def _pull(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return True
        try:
            data = os.read(self.fd, 4096)
        except OSError:
            return False
        if not data:
            return False
        self.buf += data
        return True

    def read_until(self, text, timeout=15):
        if isinstance(text, str):
            text = text.encode("utf-8")
        end = time.time() + timeout
        while text not in self.buf:
            left = end - time.time()
            if left <= 0:
                raise Fail("caller never saw %r; got %r" % (text, self.buf[-1500:]))
            if not self._pull(left):
                raise Fail("caller's program ended waiting for %r; got %r"
                           % (text, self.buf[-1500:]))
        i = self.buf.index(text) + len(text)
        got, self.buf = self.buf[:i], self.buf[i:]
        return got.decode("utf-8", "replace")

    def wait_end(self, timeout=25):
        end = time.time() + timeout
        while time.time() < end:
            if not self._pull(0.2):
                break
        # The terminal closes a moment before the program has ended.
        while True:
            pid, _ = os.waitpid(self.pid, os.WNOHANG)
            if pid != 0 or time.time() >= end:
                break
            time.sleep(0.05)
        if pid == 0:
            raise Fail("the caller's program did not end; got %r" % self.buf[-500:])
        self.pid = 0

    def type(self, text, delay=0.02):
        data = text.encode("utf-8") if isinstance(text, str) else text
        for i in range(len(data)):
            os.write(self.fd, data[i:i + 1])
            time.sleep(delay)

    def close(self):
        if self.pid:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except OSError:
                pass
            self.pid = 0
        try:
            os.close(self.fd)
        except OSError:
            pass


class SshCaller(PtyCaller):
    """ssh -tt; source is the loopback address it calls from."""

    def __init__(self, port, user="guest", source=None, size=None):
        bind = ["-b", source] if source else []
        super().__init__(["ssh", "-tt", "-e", "none", "-p", str(port)] + bind +
                         ["-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                          "-o", "LogLevel=ERROR", "-o", "BatchMode=yes",
                          "%s@127.0.0.1" % user], size)


class TelnetCaller(PtyCaller):
    """The system's telnet client."""

    def __init__(self, port, size=None):
        super().__init__(["telnet", "127.0.0.1", str(port)], size)


class WsCaller:
    """A WebSocket caller of its own (what the page does, without a browser):
    the upgrade request with the Host and the path given, masked binary
    frames out, the server's frames read back as the call's bytes; headers:
    further header lines of the request ("X-Forwarded-For: 192.0.2.7")."""

    def __init__(self, port, path="/ws", host=None, source=None, timeout=10, headers=()):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                             source_address=(source, 0) if source else None)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                           "Sec-WebSocket-Version: 13\r\n%s\r\n"
                           % (path, host or "127.0.0.1:%d" % port, key,
                              "".join(h + "\r\n" for h in headers))).encode())
        self.raw = b""
        while b"\r\n\r\n" not in self.raw:
            data = self.sock.recv(4096)
            if not data:
                break
            self.raw += data
        head, _, self.raw = self.raw.partition(b"\r\n\r\n")
        self.status = head.split(b"\r\n")[0].decode("latin-1")
        self.buf = b""
        self.closed = False

    def _frames(self):
        """Moves the payloads of whole frames from raw to buf."""
        while len(self.raw) >= 2:
            op, n, at = self.raw[0] & 0x0F, self.raw[1] & 0x7F, 2
            if n == 126:
                if len(self.raw) < 4:
                    return
                n, at = struct.unpack(">H", self.raw[2:4])[0], 4
            elif n == 127:
                if len(self.raw) < 10:
                    return
                n, at = struct.unpack(">Q", self.raw[2:10])[0], 10
            if len(self.raw) < at + n:
                return
            if op == 8:
                self.closed = True
            elif op in (0, 1, 2):
                self.buf += self.raw[at:at + n]
            self.raw = self.raw[at + n:]

    def read_until(self, text, timeout=15):
        if isinstance(text, str):
            text = text.encode("utf-8")
        end = time.time() + timeout
        self._frames()
        while text not in self.buf:
            left = end - time.time()
            if left <= 0 or self.closed:
                raise Fail("web caller never saw %r; got %r" % (text, self.buf[-1500:]))
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(4096)
            except socket.timeout:
                continue
            if not data:
                raise Fail("web call dropped waiting for %r; got %r" % (text, self.buf[-1500:]))
            self.raw += data
            self._frames()
        i = self.buf.index(text) + len(text)
        got, self.buf = self.buf[:i], self.buf[i:]
        return got.decode("utf-8", "replace")

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        mask = os.urandom(4)
        head = bytes([0x82])
        head += bytes([0x80 | len(data)]) if len(data) < 126 else \
            bytes([0x80 | 126]) + struct.pack(">H", len(data))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def type(self, text, delay=0.02):
        for ch in text:
            self.send(ch)
            time.sleep(delay)

    def close(self):
        self.sock.close()


def have_browser():
    try:
        import selenium  # noqa: F401
    except ImportError:
        return False
    return shutil.which("chromium") is not None and shutil.which("chromedriver") is not None


class Browser:
    """Headless Chromium with a fresh profile, driven by chromedriver."""

    def __init__(self):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        self.profile = tempfile.mkdtemp(prefix="fg-chromium-")
        opts = webdriver.ChromeOptions()
        opts.binary_location = shutil.which("chromium")
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + self.profile,
                     "--window-size=1000,700"]:
            opts.add_argument(flag)
        if os.geteuid() == 0:
            opts.add_argument("--no-sandbox")
        self.driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")),
                                       options=opts)

    def screen(self):
        """The terminal's rows as text."""
        return self.driver.execute_script(
            "const core = term._core || term; const b = core.buffer; const rows = [];"
            "for (let i = 0; i < term.rows; i++)"
            "  rows.push(b.translateBufferLineToString(b.ybase + i, true));"
            "return rows.join('\\n');")

    def wait_for(self, text, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            s = self.screen()
            if text in s:
                return s
            time.sleep(0.1)
        raise Fail("page never showed %r; it shows:\n%s" % (text, self.screen()))

    def state(self):
        """The page's call state line ("Call ended" once the call is over)."""
        return self.driver.execute_script("return document.getElementById('state').textContent")

    def wait_state(self, text, timeout=10):
        end = time.time() + timeout
        while time.time() < end and self.state() != text:
            time.sleep(0.1)
        return self.state() == text

    def type(self, text):
        """Types text as key presses into the terminal ("\r" is the Enter key)."""
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        area = self.driver.find_element(By.CSS_SELECTOR, ".xterm-helper-textarea")
        for ch in text:
            area.send_keys(Keys.ENTER if ch == "\r" else ch)
            time.sleep(0.02)

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)
