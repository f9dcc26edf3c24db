"""A Linux caller's transfers with stock tools, typed as the README's section
for Linux callers writes them (the test reads its client lines and its table):
GNU screen around `telnet -8 -E` (or `ssh -e none`), and each transfer program
of lrzsz started on the call with screen's `exec !!` once the host says
"Begin ..." or "Start ...". Every protocol of the demo (1 XMODEM, 2 1K-XMODEM,
3 ZMODEM through the demo's batch files) both ways, on the demo's own boot
directory, with files that hold every byte value and the escapes of telnet
(0x1D), ssh (CR ~ .), XON/XOFF and telnet's IAC. The keys are typed into a
real terminal (tmux) as a caller types them; screen is told to clear its
window between steps only so that each wait sees new text."""
import os
import random
import re
import shutil
import subprocess
import tempfile
import time

from fgtest import BINARY, Fail, check, free_port, main_side_by_side

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "..", "demo")
TRICKY = [b"\x1d", b"\xff", b"\xff\xff", b"\x11", b"\x13", b"\x03", b"\x18\x18", b"\r\x00",
          b"\r\n", b"\r~.", b"\n~.\n", b"\r~?", b"~~", b"+++", b"\x1a", b"\x7f", b"\x00"]


def content(size, seed):
    """Every byte value once, then random bytes with the escapes mixed in."""
    rnd = random.Random(seed)
    out = bytearray(range(256))
    while len(out) < size:
        if rnd.random() < 0.25:
            out += rnd.choice(TRICKY)
        else:
            out += bytes(rnd.getrandbits(8) for _ in range(rnd.randint(1, 30)))
    return bytes(out[:size])


def same_but_padding(got, sent):
    return got[:len(sent)] == sent and all(b == 0x1A for b in got[len(sent):])


class ScreenCaller:
    """GNU screen in a tmux pane, running the caller's client."""

    def __init__(self, name, client, cwd):
        self.name = name
        self.home = tempfile.mkdtemp(prefix="fg-screen-home-")  # no ~/.screenrc of ours
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", HOME=self.home)
        subprocess.run(["tmux", "kill-session", "-t", name], capture_output=True)
        subprocess.run(["tmux", "new-session", "-d", "-s", name, "-x", "80", "-y", "25", "-c", cwd,
                        "screen -S %s %s; sleep 30" % (name, client)], check=True, env=env)
        self.env = env

    def screen(self):
        r = subprocess.run(["tmux", "capture-pane", "-p", "-t", self.name], capture_output=True)
        return r.stdout.decode("utf-8", "replace")

    def wait_for(self, texts, timeout=30):
        if isinstance(texts, str):
            texts = [texts]
        end = time.time() + timeout
        while time.time() < end:
            s = self.screen()
            for t in texts:
                if t in s:
                    return t
            time.sleep(0.1)
        raise Fail("%s: screen never showed %r; it shows:\n%s" % (self.name, texts, self.screen()))

    def keys(self, *keys):
        subprocess.run(["tmux", "send-keys", "-t", self.name] + list(keys), check=True)

    def line(self, text):
        """Types a line as a caller does, a key at a time, then Enter."""
        self.keys("-l", text)
        self.keys("Enter")

    def clear(self):
        """Blanks screen's window (the caller's display only; nothing goes down the line)."""
        subprocess.run(["screen", "-S", self.name, "-X", "clear"], check=True, env=self.env,
                       capture_output=True)

    def screen_command(self, command):
        """Ctrl-A : and a command at screen's prompt, as the README says."""
        self.keys("C-a")
        self.keys(":")
        time.sleep(0.3)
        self.keys("-l", command)
        self.keys("Enter")

    def close(self):
        subprocess.run(["screen", "-S", self.name, "-X", "quit"], env=self.env, capture_output=True)
        subprocess.run(["tmux", "kill-session", "-t", self.name], capture_output=True)
        shutil.rmtree(self.home, ignore_errors=True)


README = os.path.join(HERE, "..", "..", "README.md")
SECTION = "### Transfers from a Linux caller"


def readme_way():
    """The caller's way as the README's section for Linux callers writes it:
    the two client command lines of its example and the table of screen
    commands (protocol -> (download, upload)), so that the test runs what
    callers are told to type."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    check(SECTION in text, "the README has no section %r" % SECTION)
    section = text.split(SECTION, 1)[1].split("\n## ", 1)[0].split("\n### ", 1)[0]
    clients = {}
    for line in section.split("\n"):
        words = line.split("#", 1)[0].split()
        if len(words) > 1 and words[0] == "screen":
            clients[words[1]] = words[1:]
    commands = {}
    for line in section.split("\n"):
        # Cells split at the pipes that are not written \| (a pipe in a command).
        cells = [c.strip().replace("\\|", "|")
                 for c in re.split(r"(?<!\\)\|", line.strip().strip("|"))]
        if len(cells) == 3 and cells[0][:1].isdigit() and cells[1].startswith("`exec"):
            commands[cells[0][0]] = (cells[1].strip("`"), cells[2].strip("`"))
    check(set(clients) == {"telnet", "ssh"}, "README: the two clients: %r" % clients)
    check(set(commands) == {"1", "2", "3"}, "README: a command for each protocol: %r" % commands)
    return clients, commands


def client_line(words, kind, port):
    """The README's client line, calling this test's host: its port, and for
    ssh a host key that nobody needs to have seen before."""
    words = [str(port) if w in ("2323", "2222") else "127.0.0.1" if w == "localhost" else
             w.replace("@localhost", "@127.0.0.1") for w in words]
    if kind == "ssh":
        words[1:1] = ["-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null"]
    return " ".join(words)


# (protocol, D or U, file name on the host); the caller's FILE is its lower-case name.
TRANSFERS = [("1", "D", "XDOWN.BIN"), ("1", "U", "XUP.BIN"), ("2", "D", "KDOWN.BIN"),
             ("2", "U", "KUP.BIN"), ("3", "D", "ZDOWN.BIN"), ("3", "U", "ZUP.BIN")]
SIZES = {"X": 3000, "K": 9000, "Z": 40000}


def logged(boot, n):
    """The session's log once it holds n transfer lines."""
    end = time.time() + 90
    while time.time() < end:
        try:
            with open(os.path.join(boot, "FERNGATE.TMP"), "rb") as f:
                text = f.read().decode("latin-1")
        except OSError:
            text = ""
        if text.count("Download of") + text.count("Upload of") >= n:
            return text
        time.sleep(0.2)
    raise Fail("the log never held %d transfers: %r" % (n, text))


def transfer(c, boot, done, commands, proto, way, name):
    command = commands[proto][0 if way == "D" else 1].replace("FILE", name.lower())
    check(command.startswith("exec "), "a screen command: %r" % command)
    c.clear()
    c.line(("d " if way == "D" else "u ") + name.lower())
    c.wait_for("Enter a number :")
    c.clear()
    c.line(proto)
    word = "Download" if way == "D" else "Upload"
    c.wait_for(["Begin your " + word, "Start your " + word])
    c.screen_command(command)
    # The host logs the transfer when it has ended, and then asks for Enter
    # or shows the menu again.
    logged(boot, done + 1)
    try:
        if c.wait_for(["Press <ENTER> to Continue", "Select :"], timeout=10) == "Select :":
            return
    except Fail:
        pass  # the host's text went to the program's input as the program ended
    time.sleep(0.5)
    c.clear()
    c.keys("Enter")
    c.wait_for("Select :")


def run_caller(kind):
    clients, commands = readme_way()
    top = tempfile.mkdtemp(prefix="fg-e2e-linux-")
    boot = os.path.join(top, "demo")
    home = os.path.join(top, "caller")
    shutil.copytree(DEMO, boot, ignore=shutil.ignore_patterns("FERNGATE.LOG", "*.FG", "*.KEY",
                                                              "FERNGATE.TMP", "FERNGATE.LCK"))
    os.mkdir(home)
    files = {}
    for i, (proto, way, name) in enumerate(TRANSFERS):
        data = content(SIZES[name[0]], "%s-%d" % (kind, i))
        files[name] = data
        where = os.path.join(boot, "FILES", name) if way == "D" else os.path.join(home, name.lower())
        with open(where, "wb") as f:
            f.write(data)
    port = free_port()
    spec = "modem:%d" % port
    if kind == "ssh":
        ssh_port = free_port()
        spec += ",ssh=%d" % ssh_port
    out = open(os.path.join(top, "host.out"), "wb")
    host = subprocess.Popen([BINARY, "--com1", spec, "--drive", "D=" + boot, "--headless"],
                            cwd=boot, stdout=out, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL)
    c = None
    try:
        # The caller calls once the host is up (its journal says what it answers).
        end = time.time() + 20
        while b"vmodem: answering" not in open(os.path.join(top, "host.out"), "rb").read():
            check(time.time() < end and host.poll() is None, "%s: the host never came up" % kind)
            time.sleep(0.1)
        client = client_line(clients[kind], kind, ssh_port if kind == "ssh" else port)
        c = ScreenCaller("fglc%d%s" % (os.getpid(), kind), client, home)
        c.wait_for("Enter First Name :", timeout=40)
        c.line("alice johnson wonder")
        c.wait_for("Press <ENTER>")
        c.keys("Enter")
        c.wait_for("Select :")
        for done, t in enumerate(TRANSFERS):
            try:
                transfer(c, boot, done, commands, *t)
            except Fail as e:
                raise Fail("%s %s protocol %s: %s" % (kind, t[1], t[0], e))
        for proto, way, name in TRANSFERS:
            what = "%s: %s of %s with protocol %s" % (kind, "download" if way == "D" else "upload",
                                                     name, proto)
            got_at = os.path.join(home, name.lower() if proto != "3" else name) if way == "D" \
                else os.path.join(boot, "FILES", name)
            check(os.path.exists(got_at), what + ": no file")
            with open(got_at, "rb") as f:
                got = f.read()
            if proto == "3":
                check(got == files[name], "%s: %d bytes, not the %d sent" % (what, len(got),
                                                                            len(files[name])))
            else:
                check(same_but_padding(got, files[name]),
                      "%s: %d bytes, not the %d sent (and padding)" % (what, len(got),
                                                                       len(files[name])))
        c.clear()
        c.line("g")
        c.wait_for("[R]eturn to Ferngate?")
        c.keys("Enter")
        # The host hangs up; the client ends and screen with it.
        end = time.time() + 30
        while time.time() < end and "screen is terminating" not in c.screen():
            time.sleep(0.2)
        check("screen is terminating" in c.screen(), "%s: the call ended: %s" % (kind, c.screen()))
        with open(os.path.join(boot, "FERNGATE.LOG"), "rb") as f:
            log = f.read().decode("latin-1")
        check(log.count(" successful\r\n") == 4 and log.count("using Zmodem (lrzsz)") == 2,
              "%s: six transfers logged: %r" % (kind, log))
    finally:
        if c:
            c.close()
        host.terminate()
        try:
            host.wait(timeout=15)
        except subprocess.TimeoutExpired:
            host.kill()
            host.wait()
        out.close()
        if not os.environ.get("FG_KEEP"):
            shutil.rmtree(top, ignore_errors=True)


def test_screen_around_telnet_moves_every_protocol_both_ways():
    run_caller("telnet")


def test_screen_around_ssh_moves_every_protocol_both_ways():
    if not shutil.which("ssh"):
        print("SKIP no ssh client")
        return
    run_caller("ssh")


if __name__ == "__main__":
    for tool in ("screen", "telnet", "tmux", "sx", "rx", "sz", "rz"):
        if not shutil.which(tool):
            raise SystemExit("FAIL %s is missing (scripts/test installs it)" % tool)
    main_side_by_side([test_screen_around_telnet_moves_every_protocol_both_ways,
                       test_screen_around_ssh_moves_every_protocol_both_ways])
