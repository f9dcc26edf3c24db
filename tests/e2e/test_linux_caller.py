"""A Linux caller's transfers with stock tools, as the README tells callers:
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


# (protocol, D or U, file name on the host, the caller's command at the host's start text)
TRANSFERS = [
    ("1", "D", "XDOWN.BIN", "sh -c 'rx -c xdown.bin; sleep 1'"),
    ("1", "U", "XUP.BIN", "sx xup.bin"),
    ("2", "D", "KDOWN.BIN", "sh -c 'rx -c kdown.bin; sleep 1'"),
    ("2", "U", "KUP.BIN", "sx -k kup.bin"),
    ("3", "D", "ZDOWN.BIN", "rz"),
    ("3", "U", "ZUP.BIN", "sz zup.bin"),
]
SIZES = {"X": 3000, "K": 9000, "Z": 40000}


def transfer(c, proto, way, name, command):
    c.clear()
    c.line(("d " if way == "D" else "u ") + name.lower())
    c.wait_for("Enter a number :")
    c.clear()
    c.line(proto)
    word = "Download" if way == "D" else "Upload"
    c.wait_for(["Begin your " + word, "Start your " + word])
    c.screen_command("exec !! " + command)
    if proto == "3" and way == "D":
        # The external download goes back to the menu when it ends.
        c.wait_for("Select :", timeout=60)
        return
    if proto != "3":
        c.wait_for(["Download Complete.", "Upload Complete"], timeout=60)
    c.wait_for("Press <ENTER> to Continue", timeout=60)
    c.clear()
    c.keys("Enter")
    c.wait_for("Select :")


def run_caller(kind):
    top = tempfile.mkdtemp(prefix="fg-e2e-linux-")
    boot = os.path.join(top, "demo")
    home = os.path.join(top, "caller")
    shutil.copytree(DEMO, boot, ignore=shutil.ignore_patterns("FERNGATE.LOG", "*.FG", "*.KEY",
                                                              "FERNGATE.TMP", "FERNGATE.LCK"))
    os.mkdir(home)
    files = {}
    for i, (proto, way, name, _) in enumerate(TRANSFERS):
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
        if kind == "ssh":
            client = ("ssh -e none -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                      "-p %d guest@127.0.0.1" % ssh_port)
        else:
            client = "telnet -8 -E 127.0.0.1 %d" % port
        c = ScreenCaller("fglc%d%s" % (os.getpid(), kind), client, home)
        c.wait_for("Enter First Name :", timeout=40)
        c.line("alice johnson wonder")
        c.wait_for("Press <ENTER>")
        c.keys("Enter")
        c.wait_for("Select :")
        for t in TRANSFERS:
            try:
                transfer(c, *t)
            except Fail as e:
                raise Fail("%s %s protocol %s: %s" % (kind, t[1], t[0], e))
        for proto, way, name, _ in TRANSFERS:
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
