"""Callers over SSH (OpenSSH's client on a pseudo-terminal) and from a web
browser (headless Chromium) on the same line as telnet: the CP437 greeting as
UTF-8, logon, the menu, a message, goodbye; BUSY for whoever calls meanwhile;
the SSH host key made once with mode 0600 and kept."""
import os
import random
import select
import shutil
import socket
import stat
import subprocess
import tempfile
import time

from fgbrowser import Browser, SshCaller, have_browser
from fgtest import BINARY, BootDir, Caller, Fail, Host, check, free_port, main_side_by_side

WELCOME = "Welcome \xc9\xcd\xbb caf\x82\n"  # CP437: a box corner, a line, a corner, an e acute
WELCOME_UTF8 = "Welcome \u2554\u2550\u2557 caf\u00e9"
SELECT = "Select : "


def start_host(boot, ssh=False, web=False):
    tcp = free_port()
    spec = "modem:%d" % tcp
    ports = {"tcp": tcp}
    if ssh:
        ports["ssh"] = free_port()
        spec += ",ssh=%d" % ports["ssh"]
    if web:
        ports["web"] = free_port()
        spec += ",web=%d" % ports["web"]
    host = Host(boot, ["--com1", spec])
    wait_listening(ports.get("ssh") or ports.get("web") or tcp)
    return host, ports


def wait_listening(port, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    raise Fail("nothing listens on %d" % port)


def wait_log(boot, text, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        log = boot.read("FERNGATE.LOG") or ""
        if text in log and not boot.exists("FERNGATE.TMP"):
            return log
        time.sleep(0.1)
    raise Fail("log never showed %r: %r" % (text, boot.read("FERNGATE.LOG")))


def busy_over_telnet(port):
    c = Caller(port, redial_busy=False)
    got = c.read_until("BUSY\r\n", timeout=5)
    c.close()
    return got


def test_ssh_call_logon_menu_mail_goodbye_and_busy():
    if not shutil.which("ssh"):
        print("SKIP no ssh client")
        return
    boot = BootDir(files={"FERNGATE.WEL": WELCOME})
    host, ports = start_host(boot, ssh=True)
    s = SshCaller(ports["ssh"])
    try:
        s.read_until(WELCOME_UTF8)
        s.read_until("Enter First Name : ")
        busy_over_telnet(ports["tcp"])
        other = SshCaller(ports["ssh"], user="second")
        other.read_until("BUSY")
        other.wait_end()
        s.type("alice johnson wonder\r")
        s.read_until("Main Menu")
        s.read_until(SELECT)
        s.type("E P\r")
        s.read_until("Send message to : ")
        s.type("bob brown\r")
        s.read_until(" 1[")
        s.type("Sent over SSH.\r")
        s.read_until(" 2[")
        s.type("\r")
        s.read_until("line? : ")
        s.type("s\r")
        s.read_until(SELECT)
        s.type("g\r")
        s.read_until("[R]eturn to Ferngate?  ")
        s.type("\r")
        s.wait_end()
        wait_log(boot, "ALICE JOHNSON")
        files = [n for n in os.listdir(boot.path) if n.upper().endswith(".FG")]
        text = "".join(boot.read(n) for n in files)
        check("Sent over SSH." in text, "the message is stored: %r %r" % (files, text))
    finally:
        s.close()
        host.stop()
    key = os.path.join(boot.path, "FERNGATE.KEY")
    check(os.path.exists(key), "the host key was made in the boot directory")
    check(stat.S_IMODE(os.stat(key).st_mode) == 0o600, "the host key has mode 0600")
    before = open(key, "rb").read()
    host, ports = start_host(boot, ssh=True)
    try:
        s = SshCaller(ports["ssh"])
        s.read_until("Enter First Name : ")
        s.close()
    finally:
        host.stop()
    check(open(key, "rb").read() == before, "the host key is kept across starts")
    boot.cleanup()


def relay_program(s, argv, workdir, timeout=60):
    """Runs argv (rx, sx) with its standard input and output bridged to the
    SSH caller's terminal, as a terminal program runs its transfer; its status."""
    p = subprocess.Popen(argv, cwd=workdir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    end = time.time() + timeout
    out = p.stdout.fileno()
    # What the host says right after the transfer may reach the program
    # before it has ended: the end of the stream stays readable afterwards.
    tail = b""
    while p.poll() is None and time.time() < end:
        r, _, _ = select.select([s.fd, out], [], [], 0.2)
        if s.fd in r:
            data = os.read(s.fd, 65536)
            if not data:
                break
            tail = (tail + data)[-4096:]
            try:
                p.stdin.write(data)
                p.stdin.flush()
            except BrokenPipeError:
                break
        if out in r:
            data = os.read(out, 65536)
            if data:
                os.write(s.fd, data)
    if p.poll() is None:
        p.kill()
    s.buf += tail
    return p.wait()


def test_ssh_xmodem_download():
    if not shutil.which("ssh") or not shutil.which("rx"):
        print("SKIP no ssh client or rx")
        return
    data = bytes(random.Random(15).getrandbits(8) for _ in range(5000))
    data = b"\xff\xff\x1a\xc3\xa9\r\n" + data  # 0xFF, a pad byte, UTF-8-looking, CR LF
    boot = BootDir()
    with open(os.path.join(boot.path, "FILES", "DATA.BIN"), "wb") as f:
        f.write(data)
    host, ports = start_host(boot, ssh=True)
    s = SshCaller(ports["ssh"])
    work = tempfile.mkdtemp(prefix="fg-ssh-")
    try:
        s.read_until("Enter First Name : ")
        s.type("alice johnson wonder\r")
        end = time.time() + 15
        while SELECT.encode() not in s.buf and time.time() < end:
            if b"Press <ENTER> to Continue..." in s.buf:
                s.read_until("Press <ENTER> to Continue...")
                s.type("\r")
            s._pull(0.2)
        s.read_until(SELECT)
        s.type("D DATA.BIN\r")
        s.read_until("Enter a number : ")
        s.type("2\r")
        s.read_until("(CTRL-X to Abort)")
        time.sleep(1.1)  # after the host's purge, as a person starts the program
        status = relay_program(s, ["rx", "-b", "-c", "-q", "DATA.BIN"], work)
        check(status == 0, "rx ended with %d" % status)
        with open(os.path.join(work, "DATA.BIN"), "rb") as f:
            got = f.read()
        check(got.startswith(data) and got[len(data):].strip(b"\x1a") == b"",
              "the file came through the SSH channel changed (%d bytes, sent %d)" %
              (len(got), len(data)))
        s.read_until("Download Complete.")
        s.read_until("Press <ENTER> to Continue...")
        s.type("\r")
        s.read_until(SELECT)
        s.type("g\r")
        s.read_until("[R]eturn to Ferngate?  ")
        s.type("\r")
        s.wait_end()
    finally:
        s.close()
        host.stop()
        boot.cleanup()
        shutil.rmtree(work, ignore_errors=True)


def test_browser_call_logon_menu_goodbye():
    if not have_browser():
        print("SKIP no chromium, chromedriver or selenium")
        return
    boot = BootDir(files={"FERNGATE.WEL": WELCOME})
    host, ports = start_host(boot, web=True)
    b = Browser()
    try:
        b.driver.get("http://127.0.0.1:%d/" % ports["web"])
        b.wait_for(WELCOME_UTF8)
        b.wait_for("Enter First Name :")
        url = b.driver.execute_script("return ws.url")
        check(url.endswith("/ws?cols=80&rows=25"), "the call gives its terminal's size: %s" % url)
        busy_over_telnet(ports["tcp"])
        b.type("alice johnson wonder\r")
        b.wait_for(SELECT.strip())
        screen = b.wait_for("[G]oodbye")
        check("Main Menu" in screen, "the menu shows: %s" % screen)
        b.driver.save_screenshot(os.path.join(os.path.dirname(BINARY), "e2e_browser_call.png"))
        b.type("g\r")
        b.wait_for("[R]eturn to Ferngate?")
        b.type("\r")
        check(b.wait_state("Call ended"), "the page shows the end of the call")
        wait_log(boot, "ALICE JOHNSON")
    finally:
        b.close()
        host.stop()
        boot.cleanup()


if __name__ == "__main__":
    main_side_by_side([test_ssh_call_logon_menu_mail_goodbye_and_busy, test_ssh_xmodem_download,
                       test_browser_call_logon_menu_goodbye])
