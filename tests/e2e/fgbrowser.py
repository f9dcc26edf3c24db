"""Callers of the end-to-end tests that are not plain TCP: OpenSSH's client on a
pseudo-terminal, and headless Chromium driven through Selenium."""
import os
import pty
import select
import shutil
import signal
import sys
import tempfile
import time

# Selenium comes from Debian's python3-selenium, which a Python of its own
# (pyenv, a virtualenv) does not see.
DEBIAN_PACKAGES = "/usr/lib/python3/dist-packages"
if os.path.isdir(DEBIAN_PACKAGES) and DEBIAN_PACKAGES not in sys.path:
    sys.path.append(DEBIAN_PACKAGES)

from fgtest import Fail


class SshCaller:
    """ssh -tt on a pseudo-terminal: what it prints, what is typed into it."""

    def __init__(self, port, user="guest"):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvp("ssh", ["ssh", "-tt", "-e", "none", "-p", str(port),
                              "-o", "StrictHostKeyChecking=no",
                              "-o", "UserKnownHostsFile=/dev/null",
                              "-o", "LogLevel=ERROR", "-o", "BatchMode=yes",
                              "%s@127.0.0.1" % user])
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
                raise Fail("ssh caller never saw %r; got %r" % (text, self.buf[-1500:]))
            if not self._pull(left):
                raise Fail("ssh ended while waiting for %r; got %r" % (text, self.buf[-1500:]))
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
            raise Fail("ssh did not end; got %r" % self.buf[-500:])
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
