"""SIGKILL at random points of many calls of the real binary, each followed by a
restart: during the logon, the save of a message, an upload, the log merge
after the goodbye, the start-up merge of a killed call's entry, and the
receive of a call event (one host calling another). After every restart
the files must show no trace of the kill:

- FERNGATE.LOG holds every line that was committed exactly once: the
  entries newest first, in the order of the calls, the older log after them
  unchanged, no entry twice, no line cut short or repeated within its entry;
- every mail file is whole messages, each as typed, none twice; every save
  the caller saw finished is there;
- an uploaded file that has its name is the whole file; every upload the
  caller saw finished is there; a call event's received file is either the
  old one or the whole new one.

What the caller has seen tells what must have been committed: the host
writes each line before the output that follows it. KILLS sets the number
of kills (6 by default, split between the caller's host and the call event;
KILLS=100 for the long run), KILL_WORKERS how many callers' hosts are killed side
by side (each with its own boot directory; 4 for 20 kills or more, with two
call-event pairs), KILL_SEED the random seed."""
import os
import random
import re
import signal
import subprocess
import threading
import time

from fgtest import BASE_CFG, Fail, Host, BootDir, check, free_port, main_side_by_side
from test_transfers import Call, same_but_padding

KILLS = int(os.environ.get("KILLS", "6"))
SEED = int(os.environ.get("KILL_SEED", str(int(time.time()))))
WORKERS = int(os.environ.get("KILL_WORKERS", "1" if KILLS < 20 else "4"))
VERBOSE = os.environ.get("KILL_VERBOSE") == "1"
ACCOUNTS = 24
DATE = r"\w{3} \w{3} \d\d \d\d:\d\d:\d\d \d{4}"
SELECT = "Select : "
BYE = "Thanks for calling."
SANITIZER = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")

CFG = BASE_CFG.replace("BAUD:2400", "BAUD:38400") + "UPLOAD:0\nCARRIER:Y\n" + "".join(
    "USER:USER%02d,KILL,PW%02d,5\n" % (n, n) for n in range(ACCOUNTS))

# Lines of the caller host's log; anything else is a line cut short.
LOG_LINES = [re.compile(p) for p in (
    r"USER\d\d KILL on at \d+ on %s" % DATE,
    r"\t(Off normally|Off abnormally|Fell asleep) on %s" % DATE,
    r"\tUpload of UP\d{4}\.BIN (successful|failed)",
)]
EVENT_LINES = [re.compile(p) for p in (
    r"Executing Call Event #1 on %s" % DATE,
    r"\tDownload of GETME\.BIN (successful|failed!)",
    r"\t(Connect failure!|Logon failure!)",
    r"\tEvent concluded on %s" % DATE,
)]


def old_log(entries):
    """The log before the first call: entries of another caller, a few MB,
    so that a merge takes long enough to be hit."""
    one = "\r\nOLDER CALLER on at 2400 on Mon Jan 07 14:05:09 1991\r\n" \
          "\tOff normally on Mon Jan 07 14:15:09 1991\r\n"
    return one * entries


def transfer(c, argv, cwd, timeout=60):
    """Runs a transfer program on the call; ends it when the line drops.
    True when it ended by itself with status 0."""
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)

    def to_call():
        while True:
            data = os.read(proc.stdout.fileno(), 65536)
            if not data:
                break
            try:
                c.send(data)
            except OSError:
                break

    out = threading.Thread(target=to_call, daemon=True)
    out.start()
    end = time.time() + timeout
    try:
        if c.buf:
            proc.stdin.write(c.buf)
            proc.stdin.flush()
            c.buf = b""
        while proc.poll() is None and time.time() < end:
            try:
                data = c.recv(0.05)
            except (EOFError, OSError):
                break
            if data:
                try:
                    proc.stdin.write(data)
                    proc.stdin.flush()
                except OSError:
                    break
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        out.join(5)
    return proc.returncode == 0


def file_state(path):
    try:
        st = os.stat(path)
    except OSError:
        return None
    return st.st_ino, st.st_mtime_ns, st.st_size


def read_bytes(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def log_entries(text, patterns):
    """The entries of a log (each a list of its lines), checking every line."""
    check(text.startswith("\r\n"), "the log does not begin with an entry: %r" % text[:200])
    lines = text.split("\r\n")
    check(lines[-1] == "", "the log ends inside a line: %r" % text[-200:])
    entries = []
    for line in lines[1:-1]:
        if line == "":
            entries.append([])
            continue
        check(entries or not line.startswith("\t"), "a line before any entry: %r" % line)
        check(any(p.fullmatch(line) for p in patterns), "a line cut short or unknown: %r" % line)
        if not entries:
            entries.append([])
        entries[-1].append(line)
    for e in entries:
        check(e and not e[0].startswith("\t"), "an entry without its first line: %r" % e)
    return entries


class CallerHost:
    """The host that callers call, the calls made and what each has shown."""

    def __init__(self, rnd):
        self.rnd = rnd
        self.seed_log = old_log(20000)
        self.boot = BootDir(cfg=CFG, files={"FERNGATE.BYE": BYE + "\n"})
        with open(os.path.join(self.boot.path, "FERNGATE.LOG"), "wb") as f:
            f.write(self.seed_log.encode("latin-1"))
        self.host = None
        self.port = None
        self.calls = []      # per call: {"account", "logged" (None, "maybe", True), ...}
        self.messages = {}   # token -> (lines, saved for sure)
        self.uploads = {}    # name -> (bytes, finished for sure)
        self.kills = 0
        self.timer = None

    def path(self, name):
        return os.path.join(self.boot.path, name)

    def start(self):
        self.port = free_port()
        self.host = Host(self.boot, ["--com1", "modem:%d,raw" % self.port])

    def kill(self):
        if self.host.proc.poll() is None:
            self.host.proc.send_signal(signal.SIGKILL)
        self.host.proc.wait(timeout=10)
        out = self.host.output()
        check(not any(s in out for s in SANITIZER), "sanitizer report: %s" % out[-3000:])
        self.kills += 1

    def arm(self, seconds):
        """Kills the host at a random moment of the next seconds."""
        self.timer = threading.Timer(self.rnd.uniform(0, seconds), self.kill_quietly)
        self.timer.start()

    def kill_quietly(self):
        if self.host.proc.poll() is None:
            self.host.proc.send_signal(signal.SIGKILL)

    # The checks after a restart.

    def check_log(self):
        text = (read_bytes(self.path("FERNGATE.LOG")) or b"").decode("latin-1")
        check(text.endswith(self.seed_log), "the older log is not whole at the end")
        check(text.count("OLDER CALLER") == self.seed_log.count("OLDER CALLER"),
              "the older log appears twice")
        newer = text[:len(text) - len(self.seed_log)]
        entries = log_entries(newer, LOG_LINES) if newer else []
        # Newest first: walk the calls from the last one back.
        i = 0
        for call in reversed(self.calls):
            name = "USER%02d KILL on at " % call["account"]
            here = i < len(entries) and entries[i][0].startswith(name)
            check(here or call["logged"] != True, "call %d's committed entry is missing (log "
                  "entry %d is %r)" % (call["n"], i, entries[i][:1] if i < len(entries) else None))
            if not here:
                continue
            e = entries[i]
            i += 1
            check(len(set(e)) == len(e), "a line twice in call %d's entry: %r" % (call["n"], e))
            up = call.get("upload")
            if up and call.get("upload_logged"):
                check("\tUpload of %s successful" % up in e, "call %d's upload line: %r" % (call["n"], e))
            if call.get("off_logged"):
                check("\tOff normally on" in " ".join(e), "call %d's logoff line: %r" % (call["n"], e))
        check(i == len(entries), "entries that no call made (twice?): %r" % entries[i:i + 3])

    def check_mail(self):
        seen = set()
        for name in os.listdir(self.boot.path):
            if not name.upper().endswith(".FG"):
                continue
            text = read_bytes(self.path(name)).decode("latin-1")
            check(text == "" or text.endswith("\r\n.\r\n"), "%s ends in half a message: %r"
                  % (name, text[-200:]))
            for m in text.split("\r\n.\r\n")[:-1]:
                head = re.match(r"FROM: USER\d\d KILL on %s\r\n\r\n\r\n" % DATE, m)
                check(head, "%s: a message without its header: %r" % (name, m[:200]))
                lines = m[head.end():].split("\r\n")
                token = lines[0].split(" line ")[0]
                check(token in self.messages, "%s: a message nobody saved: %r" % (name, m))
                check(token not in seen, "%s: message %s twice" % (name, token))
                seen.add(token)
                check(lines == self.messages[token][0], "%s: message %s is not as typed: %r"
                      % (name, token, lines))
        for token, (_, saved) in self.messages.items():
            check(not saved or token in seen, "the saved message %s is missing" % token)

    def check_files(self):
        files = os.path.join(self.boot.path, "FILES")
        temps = [n for n in os.listdir(files) if n.startswith(".FGUPLOAD-")]
        # A killed upload's temporary is taken over by the next upload.
        check(len(temps) <= 1, "temporaries pile up: %r" % temps)
        for name in os.listdir(files):
            if name.startswith("."):
                continue  # an upload's temporary file: never under its name
            check(name in self.uploads, "a file nobody uploaded: %s" % name)
            got = read_bytes(os.path.join(files, name))
            check(same_but_padding(got, self.uploads[name][0]),
                  "%s is there but not whole (%d of %d bytes)" % (name, len(got), len(self.uploads[name][0])))
        for name, (_, done) in self.uploads.items():
            check(not done or os.path.exists(os.path.join(files, name)), "the finished upload %s is missing" % name)

    def check_all(self):
        self.check_log()
        self.check_mail()
        self.check_files()

    # The calls.

    def call(self):
        n = len(self.calls)
        call = {"n": n, "account": n % ACCOUNTS, "logged": None}
        c = Call(self.port, False)
        c.read_until("Enter First Name : ", timeout=30)
        self.check_all()  # the start-up merge is over once the host answers
        self.calls.append(call)
        return c, call

    def logon(self, c, call, armed=0.0):
        a = call["account"]
        if armed:
            self.arm(armed)
        c.type("user%02d\r" % a)
        c.read_until("Enter Last Name  : ")
        call["logged"] = "maybe"
        c.type("kill\r")
        c.read_until("Enter Password : ")
        call["logged"] = True
        c.type("pw%02d\r" % a)
        c.read_until(SELECT)

    def during_logon(self, c, call):
        self.logon(c, call, armed=0.8)

    def during_mail(self, c, call):
        self.logon(c, call)
        c.type("e p\r")
        c.read_until("Send message to : ")
        c.type("user%02d kill\r" % ((call["account"] + 1) % ACCOUNTS))
        token = "MSG%04d" % call["n"]
        lines = ["%s line %d %s" % (token, k, "x" * self.rnd.randint(0, 40)) for k in range(3)]
        self.messages[token] = (lines, False)
        c.read_until(" 1[")
        for k, line in enumerate(lines):
            if k == 2:
                self.arm(0.4)
            c.send(line + "\r")
            c.read_until(" %d[" % (k + 2))
        c.send("\r")
        c.read_until("line? : ")
        c.send("s\r")
        c.read_until(SELECT)
        self.messages[token] = (lines, True)

    def during_upload(self, c, call):
        self.logon(c, call)
        name = "UP%04d.BIN" % call["n"]
        data = bytes(self.rnd.getrandbits(8) for _ in range(self.rnd.choice([3000, 60000, 200000])))
        call["upload"] = name
        self.uploads[name] = (data, False)
        src = os.path.join(self.boot.path, "src")
        with open(src, "wb") as f:
            f.write(data)
        c.type("u %s\r" % name.lower())
        c.read_until("Enter a number : ")
        c.type("2\r")
        c.read_until("(CTRL-X to Abort)\r\n")
        self.arm(len(data) / 100000 + 0.3)
        transfer(c, ["sx", "-q", "-k", src], self.boot.path)
        c.read_until("\tUpload Complete")
        self.uploads[name] = (data, True)
        c.read_until(SELECT)
        call["upload_logged"] = True

    def during_merge(self, c, call):
        self.logon(c, call)
        c.type("g\r")
        c.read_until("[R]eturn to Ferngate?  ")
        if self.rnd.random() < 0.5:
            self.arm(0.25)
            c.send("\r")
        else:
            # At a random moment once the merged copy is being written.
            c.send("\r")
            end = time.time() + 10
            while not os.path.exists(self.path("FERNGATE.NEW")) and time.time() < end:
                time.sleep(0.0005)
            time.sleep(self.rnd.uniform(0, 0.02))
            self.kill_quietly()
        c.read_until(BYE)
        # Merged before the hang-up; the modem restart takes seconds.
        while os.path.exists(self.path("FERNGATE.TMP")) and self.host.proc.poll() is None:
            time.sleep(0.01)
        call["off_logged"] = self.host.proc.poll() is None

    def one_kill(self, scenario):
        c, call = self.call()
        try:
            scenario(c, call)
        except (Fail, OSError):
            pass  # the kill dropped the line
        if self.timer:
            self.timer.join()
            self.timer = None
        self.kill_quietly()
        c.close()
        self.kill()
        if VERBOSE:
            print("kill %d: %s, %s" % (self.kills, scenario.__name__, {
                k: v for k, v in call.items() if k not in ("n", "account")}), flush=True)

    def startup_kill(self):
        """A kill during the start-up merge of the last call's entry."""
        self.start()
        time.sleep(self.rnd.uniform(0, 0.4))
        self.kill()
        self.start()

    def run(self, kills):
        scenarios = [self.during_logon, self.during_mail, self.during_upload, self.during_merge]
        self.start()
        try:
            k = 0
            while self.kills < kills:
                self.one_kill(scenarios[k % len(scenarios)])
                k += 1
                if self.kills < kills and self.rnd.random() < 0.25:
                    self.startup_kill()
                else:
                    self.start()
            c, _ = self.call()  # the checks of the last restart
            c.close()
            status = self.host.stop(timeout=60)
            check(status == 0, "exit status %d after the last stop" % status)
            out = self.host.output()
            check(not any(s in out for s in SANITIZER), "sanitizer report: %s" % out[-3000:])
        finally:
            if self.host.proc.poll() is None:
                self.host.stop(signal.SIGKILL)
            self.boot.cleanup()


class EventPair:
    """Host A runs a call event at start-up that fetches GETME.BIN from host B;
    A is killed during the receive. Each restart of A runs the event again,
    against a fresh B (the last one may still be hanging up)."""

    OLD = b"the old file, kept until the new one is whole\r\n"

    def __init__(self, rnd):
        self.rnd = rnd
        self.new = bytes(rnd.getrandbits(8) for _ in range(300000))
        self.a_boot = None
        self.runs = []  # per run of A: the event line committed for sure
        self.kills = 0

    def start_b(self):
        boot = BootDir(cfg=BASE_CFG + "CARRIER:Y\n")
        with open(os.path.join(boot.path, "FILES", "GETME.BIN"), "wb") as f:
            f.write(self.new)
        port = free_port()
        return boot, Host(boot, ["--com1", "modem:%d" % port]), port

    def a_cfg(self, b_port):
        return BASE_CFG + "CARRIER:Y\nCALL:9900 ATDT127.0.0.1:%d SYSOP PERSON SECRET 0\n" \
            "RECEIVE:\\FILES,GETME.BIN,2,Y\n" % b_port

    def check_a(self):
        got = read_bytes(os.path.join(self.a_boot.path, "GETME.BIN"))
        check(got == self.OLD or same_but_padding(got or b"", self.new),
              "A's GETME.BIN is neither the old file nor the whole new one (%d bytes)"
              % len(got or b""))
        text = (read_bytes(os.path.join(self.a_boot.path, "FERNGATE.LOG")) or b"").decode("latin-1")
        entries = log_entries(text, EVENT_LINES) if text else []
        sure = sum(1 for r in self.runs if r)
        check(sure <= len(entries) <= len(self.runs), "A's log holds %d entries after %d runs "
              "(%d surely logged)" % (len(entries), len(self.runs), sure))

    def restart_a(self):
        """A started without the event, so that its start-up merge runs, and
        stopped again once that is over."""
        self.a_boot.write("FERNGATE.CFG", BASE_CFG)
        a = Host(self.a_boot, ["--com1", "modem:%d" % free_port()])
        end = time.time() + 20
        while time.time() < end and "Enter First Name" not in a.output() and any(
                self.a_boot.exists(n) for n in ("FERNGATE.TMP", "FERNGATE.NEW")):
            time.sleep(0.05)
        time.sleep(0.5)
        status = a.stop(timeout=30)
        check(status == 0, "A's exit status %d after its restart" % status)
        out = a.output()
        check(not any(s in out for s in SANITIZER), "sanitizer report (A): %s" % out[-3000:])

    def one_kill(self):
        b_boot, b, b_port = self.start_b()
        try:
            time.sleep(2)  # B's modem set-up
            self.a_boot.write("FERNGATE.CFG", self.a_cfg(b_port))
            a = Host(self.a_boot, ["--com1", "modem:%d" % free_port()])
            self.runs.append(False)
            # The receive has begun once FERNGATE.RCV is made anew (a kill
            # leaves the last one behind).
            rcv = os.path.join(self.a_boot.path, "FERNGATE.RCV")
            before = file_state(rcv)
            end = time.time() + 40
            while file_state(rcv) == before and time.time() < end and a.proc.poll() is None:
                time.sleep(0.002)
            self.runs[-1] = file_state(rcv) != before
            time.sleep(self.rnd.uniform(0, 1.5))
            a.proc.send_signal(signal.SIGKILL)
            a.proc.wait(timeout=10)
            out = a.output()
            check(not any(s in out for s in SANITIZER), "sanitizer report (A): %s" % out[-3000:])
            self.kills += 1
            if VERBOSE:
                print("event kill %d: receive %s begun, A's file %d bytes" % (
                    self.kills, "had" if self.runs[-1] else "had not", len(read_bytes(
                        os.path.join(self.a_boot.path, "GETME.BIN")) or b"")), flush=True)
            self.restart_a()
            self.check_a()
        finally:
            status = b.stop(timeout=60)
            out = b.output()
            b_boot.cleanup()
        check(status == 0, "B's exit status %d" % status)
        check(not any(s in out for s in SANITIZER), "sanitizer report (B): %s" % out[-3000:])

    def run(self, kills):
        self.a_boot = BootDir(cfg=BASE_CFG)
        with open(os.path.join(self.a_boot.path, "GETME.BIN"), "wb") as f:
            f.write(self.OLD)
        try:
            while self.kills < kills:
                self.one_kill()
        finally:
            self.a_boot.cleanup()


TOTALS = {}


def worker(n, kills, event):
    def test():
        rnd = random.Random(SEED * 100 + n)
        w = EventPair(rnd) if event else CallerHost(rnd)
        try:
            w.run(kills)
        finally:
            TOTALS[n] = w.kills
    test.__name__ = "test_kills_%s_%d" % ("event_receive" if event else "caller_host", n)
    return test


def split(total, parts):
    return [total // parts + (1 if i < total % parts else 0) for i in range(parts)]


def tests():
    # A quarter of the kills fall on call events, the rest on the callers' hosts.
    events = 1 if KILLS < 20 else 2
    event = max(1, KILLS // 4)
    kinds = [(k, True) for k in split(event, events)] + [
        (k, False) for k in split(KILLS - event, WORKERS)]
    return [worker(n, k, e) for n, (k, e) in enumerate(kinds) if k]


if __name__ == "__main__":
    print("seed %d, %d kills" % (SEED, KILLS))
    start = time.time()
    try:
        main_side_by_side(tests())
    finally:
        print("kills made: %d in %.0f s" % (sum(TOTALS.values()), time.time() - start))
