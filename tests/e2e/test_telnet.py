"""A whole call through the virtual modem from the system's own telnet client,
run on a pseudo-terminal: it rings the waiting host, logs on with a test
account, reaches the menu, says goodbye and sees the host hang up."""
import os
import pty
import select
import shutil
import signal
import time

from fgtest import BootDir, Fail, Host, check, free_port, main

WELCOME = "Welcome to the test host!\n"
BYE = "Thanks for calling.\n"


class TelnetCaller:
    """`telnet` on a pseudo-terminal; what it prints is the caller's screen."""

    def __init__(self, port):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            os.execvp("telnet", ["telnet", "-8", "-E", "127.0.0.1", str(port)])
        self.buf = b""
        self.closed = False

    def read_until(self, text, timeout=15):
        text = text.encode("latin-1")
        end = time.time() + timeout
        while text not in self.buf:
            left = end - time.time()
            if left <= 0 or self.closed:
                raise Fail("telnet never showed %r; got %r" % (text, self.buf[-1500:]))
            r, _, _ = select.select([self.master], [], [], left)
            if r:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    data = b""
                if not data:
                    self.closed = True
                self.buf += data
        i = self.buf.index(text) + len(text)
        got, self.buf = self.buf[:i], self.buf[i:]
        return got.decode("latin-1")

    def type(self, text, delay=0.02):
        for ch in text.encode("latin-1"):
            os.write(self.master, bytes([ch]))
            time.sleep(delay)

    def exited(self, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            pid, _ = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.pid = -1
                return True
            try:
                r, _, _ = select.select([self.master], [], [], 0.1)
                if r:
                    self.buf += os.read(self.master, 4096)
            except OSError:
                time.sleep(0.05)
        return False

    def close(self):
        if self.pid > 0:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.pid = -1
        os.close(self.master)


def wait_listening(port, host, timeout=15):
    """Waits until the host listens on port (without calling it: a test connection would ring)."""
    want = ":%04X" % port
    end = time.time() + timeout
    while time.time() < end:
        with open("/proc/net/tcp") as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[1].endswith(want) and fields[3] == "0A":
                    return
        if host.proc.poll() is not None:
            break
        time.sleep(0.05)
    raise Fail("the host never listened on %d; it printed %r" % (port, host.output()[-1000:]))


def test_telnet_call_logs_on_and_says_goodbye():
    check(shutil.which("telnet") is not None, "no telnet client installed")
    boot = BootDir(files={"FERNGATE.WEL": WELCOME, "FERNGATE.BYE": BYE})
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d" % port])
    t = None
    try:
        wait_listening(port, host)
        t = TelnetCaller(port)
        got = t.read_until("Enter First Name : ")
        check(WELCOME.strip() in got, "no welcome text: %r" % got)
        t.type("alice johnson wonder\r")
        menu = t.read_until("Select : ")
        check("\x00" not in menu and "\xff" not in menu, "telnet bytes on the screen: %r" % menu)
        t.type("g\r")
        t.read_until("[R]eturn to Ferngate?  ")
        t.type("\r")
        t.read_until(BYE.strip())
        check(t.exited(), "telnet did not end when the host hung up")
        check("Connection closed by foreign host" in t.buf.decode("latin-1"),
              "telnet's last words: %r" % t.buf[-300:])
        end = time.time() + 10
        log = ""
        while time.time() < end:
            log = boot.read("FERNGATE.LOG") or ""
            if "\tOff normally on " in log:
                break
            time.sleep(0.05)
        check(log.startswith("\r\nALICE JOHNSON on at "), "log: %r" % log)
        check("\tOff normally on " in log, "log: %r" % log)
    finally:
        if t is not None:
            t.close()
        host.stop()
        boot.cleanup()


if __name__ == "__main__":
    main([test_telnet_call_logs_on_and_says_goodbye])
