"""File transfers of the real binary through the virtual modem, raw and telnet,
against lrzsz on the caller's side: downloads with rx (checksum, CRC, 1K
blocks), uploads with sx and sx -k, files of every edge size and of bytes that
mean something to telnet or the modem, ZMODEM through the demo's external
protocol (sz and rz on both sides), a caller who vanishes mid-transfer,
uploads that fail (a lone EOT, an empty file, a line that drops) and
downloads to an rx started at once.
The caller's program talks on its standard input and output; a bridge moves
its bytes to and from the call, doing telnet's IAC doubling in telnet mode."""
import binascii
import os
import random
import shutil
import socket
import subprocess
import tempfile
import threading
import time

from fgtest import BASE_CFG, BootDir, Caller, Fail, Host, check, free_port, main_side_by_side

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "..", "demo")
EXPERT_PROMPT = "Select One (? for Help) : "
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
SIZES = [0, 1, 127, 128, 129, 1023, 1024, 1025]
MIB = 1 << 20


def content(size, seed):
    """Random bytes with runs of 0xFF, telnet commands, CR NUL and "+++" mixed in."""
    rnd = random.Random(seed)
    pieces = [b"\xff" * 7, b"\xff\xfb\x01", b"\xff\xfd\x00", b"\xff\xff", b"\r\x00", b"\r\n",
              b"+++", b"\x18\x18", b"\x1a"]
    out = bytearray()
    while len(out) < size:
        if rnd.random() < 0.2:
            out += rnd.choice(pieces)
        else:
            out += bytes(rnd.getrandbits(8) for _ in range(rnd.randint(1, 40)))
    return bytes(out[:size])


def same_but_padding(got, sent):
    return got[:len(sent)] == sent and all(b == 0x1A for b in got[len(sent):])


class Call:
    """A caller over TCP; in telnet mode it agrees to BINARY both ways at once,
    drops the modem's option talk and undoubles 0xFF (and doubles it going out)."""

    def __init__(self, port, telnet):
        self.telnet = telnet
        end = time.time() + 20
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=2)
                break
            except OSError:
                if time.time() > end:
                    raise Fail("cannot connect on %d" % port)
                time.sleep(0.1)
        self.buf = b""
        self.state = 0  # telnet decoder: 0 data, 1 after IAC, 2 option byte, 3 in SB, 4 IAC in SB
        if telnet:
            self.sock.sendall(bytes([IAC, DO, 1, IAC, DO, 3, IAC, DO, 0, IAC, WILL, 0]))

    def decode(self, data):
        if not self.telnet:
            return data
        out = bytearray()
        for b in data:
            if self.state == 0:
                if b == IAC:
                    self.state = 1
                else:
                    out.append(b)
            elif self.state == 1:
                if b == IAC:
                    out.append(b)
                    self.state = 0
                elif b in (WILL, WONT, DO, DONT):
                    self.state = 2
                elif b == SB:
                    self.state = 3
                else:
                    self.state = 0
            elif self.state == 2:
                self.state = 0
            elif self.state == 3:
                self.state = 4 if b == IAC else 3
            else:
                self.state = 0 if b == SE else 3
        return bytes(out)

    def recv(self, timeout):
        self.sock.settimeout(timeout)
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return None
        if not data:
            raise EOFError
        return self.decode(data)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        if self.telnet:
            data = data.replace(b"\xff", b"\xff\xff")
        self.sock.sendall(data)

    def read_until(self, text, timeout=20):
        text = text.encode("latin-1")
        end = time.time() + timeout
        while text not in self.buf:
            left = end - time.time()
            if left <= 0:
                raise Fail("caller never saw %r; got %r" % (text, self.buf[-600:]))
            try:
                data = self.recv(left)
            except EOFError:
                raise Fail("line dropped waiting for %r; got %r" % (text, self.buf[-600:]))
            if data:
                self.buf += data
        i = self.buf.index(text) + len(text)
        got, self.buf = self.buf[:i], self.buf[i:]
        return got.decode("latin-1")

    def type(self, text):
        for ch in text:
            self.send(ch)
            time.sleep(0.01)

    def run(self, argv, cwd, timeout=60):
        """Runs a transfer program on the call until it ends; its exit status."""
        proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        done = threading.Event()

        def to_call():
            while True:
                data = os.read(proc.stdout.fileno(), 65536)
                if not data:
                    break
                try:
                    self.send(data)
                except OSError:
                    break
            done.set()

        out = threading.Thread(target=to_call, daemon=True)
        out.start()
        # What the host says right after the transfer may come before the
        # program has ended: the end of the stream stays readable afterwards.
        tail = b""
        try:
            if self.buf:
                proc.stdin.write(self.buf)
                proc.stdin.flush()
                self.buf = b""
            end = time.time() + timeout
            while not done.is_set() and time.time() < end:
                try:
                    data = self.recv(0.05)
                except EOFError:
                    break
                if data:
                    tail = (tail + data)[-4096:]
                    try:
                        proc.stdin.write(data)
                        proc.stdin.flush()
                    except OSError:
                        break
            status = proc.wait(timeout=max(1, end - time.time()))
        except subprocess.TimeoutExpired:
            proc.kill()
            raise Fail("%s did not end within %d s; the line brought %r" % (argv[0], timeout, tail[-300:]))
        finally:
            try:
                proc.stdin.close()
            except OSError:
                pass
        out.join(5)
        self.buf = tail
        return status

    def close(self):
        self.sock.close()


def start(telnet, extra_cfg=""):
    boot = BootDir(cfg=BASE_CFG.replace("BAUD:2400", "BAUD:38400") + "UPLOAD:0\nOVERWRITE:5\n"
                   "CARRIER:Y\n" + extra_cfg)
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d%s" % (port, "" if telnet else ",raw")])
    return boot, host, port


def log_on(port, telnet):
    c = Call(port, telnet)
    c.read_until("Enter First Name : ")
    c.type("alice johnson wonder\r")
    c.read_until("Select : ")
    c.type("x\r")
    c.read_until(EXPERT_PROMPT)
    return c


def download(c, name, choice, argv, workdir):
    """D with the chained name, choice 1 or 2; the caller's rx runs in workdir."""
    c.type("d %s\r" % name)
    c.read_until("Enter a number : ")
    c.type("%d\r" % choice)
    c.read_until("(CTRL-X to Abort)")
    time.sleep(1.1)  # like a person starting the program: after the host's purge
    status = c.run(argv, workdir)
    check(status == 0, "%s ended with %d" % (argv, status))
    c.read_until("\tDownload Complete.")
    c.read_until(EXPERT_PROMPT)


def upload(c, name, choice, argv, workdir):
    c.type("u %s\r" % name)
    c.read_until("Enter a number : ")
    c.type("%d\r" % choice)
    c.read_until("(CTRL-X to Abort)\r\n")
    status = c.run(argv, workdir)
    check(status == 0, "%s ended with %d" % (argv, status))
    c.read_until("\tUpload Complete")
    c.read_until(EXPERT_PROMPT)


def quiet_journal(host, *texts):
    """Headless, neither the caller's dialogue of a transfer nor the status
    window reaches standard output (the service's journal): it holds the
    host's own lines only."""
    out = host.output()
    for text in texts + ("Blocks", "Bytes"):
        check(text not in out, "%r on standard output: %r" % (text, out[-600:]))
    lines = [line for line in out.split("\n") if line.strip()]
    check(all(" vmodem: " in line or " console: " in line for line in lines),
          "standard output holds other lines: %r" % lines[:10])


def transfer_files(telnet):
    """The edge sizes and 1 MiB, each with its own bytes."""
    files = {"F%d.BIN" % i: content(size, size + (7 if telnet else 3))
             for i, size in enumerate(SIZES)}
    files["BIG.BIN"] = content(MIB, 11 if telnet else 5)
    return files


def xmodem_downloads(telnet):
    boot, host, port = start(telnet)
    work = tempfile.mkdtemp(prefix="fg-caller-")
    try:
        files = transfer_files(telnet)
        for name, data in files.items():
            with open(os.path.join(boot.path, "FILES", name), "wb") as f:
                f.write(data)
        c = log_on(port, telnet)
        # Checksum, CRC and 1K blocks in turn; rx takes 1K blocks as they come.
        kinds = [(1, ["rx", "-b"]), (1, ["rx", "-b", "-c"]), (2, ["rx", "-b", "-c"])]
        for i, name in enumerate(files):
            choice, argv = kinds[i % len(kinds)] if name != "BIG.BIN" else kinds[2]
            download(c, name.lower(), choice, argv + ["-q", name], work)
        for name, data in files.items():
            with open(os.path.join(work, name), "rb") as f:
                got = f.read()
            check(same_but_padding(got, data), "download %s: %d bytes, sent %d" %
                  (name, len(got), len(data)))
        quiet_journal(host, "(CTRL-X to Abort)", "Download Complete")
        c.close()
    finally:
        host.stop()
        boot.cleanup()
        shutil.rmtree(work, ignore_errors=True)


def xmodem_uploads(telnet):
    boot, host, port = start(telnet)
    work = tempfile.mkdtemp(prefix="fg-caller-")
    try:
        # An empty file starts no transfer (test_uploads_that_fail).
        files = {name: data for name, data in transfer_files(telnet).items() if data}
        for name, data in files.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        c = log_on(port, telnet)
        # 128-byte and 1K blocks in turn, each under a lower-case name.
        for i, name in enumerate(files):
            big = i % 2 == 1 or name == "BIG.BIN"
            argv = ["sx", "-q"] + (["-k"] if big else []) + [name]
            upload(c, "u" + name.lower(), 2 if big else 1, argv, work)
        for name, data in files.items():
            got = boot.read("FILES/U" + name)
            check(got is not None and same_but_padding(got.encode("latin-1"), data),
                  "upload of %s (%d bytes)" % (name, len(data)))
        check(not [n for n in os.listdir(os.path.join(boot.path, "FILES")) if n.startswith(".")],
              "temporary files left behind")
        quiet_journal(host, "(CTRL-X to Abort)", "Upload Complete")
        c.close()
    finally:
        host.stop()
        boot.cleanup()
        shutil.rmtree(work, ignore_errors=True)


def test_xmodem_downloads_raw():
    xmodem_downloads(False)


def test_xmodem_downloads_telnet():
    xmodem_downloads(True)


def test_xmodem_uploads_raw():
    xmodem_uploads(False)


def test_xmodem_uploads_telnet():
    xmodem_uploads(True)


def crc_frame(number, data):
    """A 128-byte XMODEM-CRC block as a sender puts it on the line."""
    data = data.ljust(128, b"\x1a")
    crc = binascii.crc_hqx(data, 0)
    return bytes([1, number, 255 - number]) + data + bytes([crc >> 8, crc & 0xFF])


def replace_with_builtin(c, name):
    """U of an existing file, replacing agreed without a backup, XModem chosen."""
    c.type("u %s\r" % name)
    c.read_until("Overwrite existing file? (Y/N) : ")
    c.type("y\r")
    c.read_until("Make a backup of the existing file? (Y/N) : ")
    c.type("n\r")
    c.read_until("Enter a number : ")
    c.type("1\r")
    c.read_until("(CTRL-X to Abort)\r\n")


def test_uploads_that_fail():
    """A lone EOT (Ctrl-D) in answer to the receiver's start is no file: the
    host asks again and the file it was to replace stays; so does sx with an
    empty file. A line that drops after ten acknowledged blocks of a new file
    leaves those 1280 bytes under the file's name."""
    boot, host, port = start(False)
    work = tempfile.mkdtemp(prefix="fg-caller-")
    files = os.path.join(boot.path, "FILES")
    try:
        with open(os.path.join(files, "KEEP.TXT"), "wb") as f:
            f.write(b"keep me\r\n")
        open(os.path.join(work, "EMPTY.BIN"), "wb").close()
        c = log_on(port, False)

        replace_with_builtin(c, "keep.txt")
        c.read_until("C")
        c.send("\x04")
        got = c.read_until("C", timeout=5)
        check("\x06" not in got, "the EOT was acknowledged: %r" % got)
        c.send("\x18\x18")
        c.read_until("\tUpload -- FAILED!! --")
        c.read_until(EXPERT_PROMPT)

        replace_with_builtin(c, "keep.txt")
        status = c.run(["sx", "-q", "EMPTY.BIN"], work)
        check(status != 0, "sx of an empty file ended with %d" % status)
        # sx cancels when it gives up; a cancel that the host's wait for quiet
        # swallowed is typed again, as a caller at a terminal would.
        for _ in range(20):
            try:
                c.read_until("\tUpload -- FAILED!! --", timeout=2)
                break
            except Fail:
                c.send("\x18\x18")
        else:
            raise Fail("the upload of an empty file did not end")
        c.read_until(EXPERT_PROMPT)
        with open(os.path.join(files, "KEEP.TXT"), "rb") as f:
            check(f.read() == b"keep me\r\n", "the file to replace was touched")

        data = content(1280, 31)
        c.type("u part.bin\r")
        c.read_until("Enter a number : ")
        c.type("1\r")
        c.read_until("(CTRL-X to Abort)\r\n")
        c.read_until("C")
        for i in range(10):
            c.send(crc_frame(i + 1, data[i * 128:(i + 1) * 128]))
            c.read_until("\x06")
        c.close()
        end = time.time() + 30
        while time.time() < end and "\tUpload of PART.BIN failed" not in (
                boot.read("FERNGATE.LOG") or ""):
            time.sleep(0.1)
        log = boot.read("FERNGATE.LOG") or ""
        check("\tUpload of KEEP.TXT failed\r\n\tUpload of KEEP.TXT failed\r\n"
              "\tUpload of PART.BIN failed" in log, "log: %r" % log)
        with open(os.path.join(files, "PART.BIN"), "rb") as f:
            check(f.read() == data, "the partly received file is not the ten blocks")
        check(sorted(os.listdir(files)) == ["KEEP.TXT", "PART.BIN"], "files: %r" % os.listdir(files))
    finally:
        host.stop()
        boot.cleanup()
        shutil.rmtree(work, ignore_errors=True)


def test_download_starts_when_the_receiver_asks():
    """rx started as soon as the host says "Begin your Download" sends its
    first "C" (or NAK) at once; the host takes it and the block follows
    within a second or so, not after rx's ten seconds of waiting to ask again."""
    boot, host, port = start(False)
    work = tempfile.mkdtemp(prefix="fg-caller-")
    try:
        data = content(3000, 41)
        with open(os.path.join(boot.path, "FILES", "NOW.BIN"), "wb") as f:
            f.write(data)
        c = log_on(port, False)
        for choice, argv in [(1, ["rx", "-b"]), (1, ["rx", "-b", "-c"]), (2, ["rx", "-b", "-c"])]:
            c.type("d now.bin\r")
            c.read_until("Enter a number : ")
            c.type("%d\r" % choice)
            c.read_until("(CTRL-X to Abort)")
            t0 = time.time()
            status = c.run(argv + ["-q", "NOW.BIN"], work)
            took = time.time() - t0
            check(status == 0, "%s ended with %d" % (argv, status))
            check(took < 6, "%s took %.1f s" % (argv, took))
            c.read_until("\tDownload Complete.")
            c.read_until(EXPERT_PROMPT)
            with open(os.path.join(work, "NOW.BIN"), "rb") as f:
                check(same_but_padding(f.read(), data), "download with %s differs" % argv)
            os.remove(os.path.join(work, "NOW.BIN"))
        c.close()
    finally:
        host.stop()
        boot.cleanup()
        shutil.rmtree(work, ignore_errors=True)


def zmodem(telnet):
    boot, host, port = start(telnet, "EXTERNAL:Zmodem (lrzsz),ZMSEND,ZMRECV\n")
    work = tempfile.mkdtemp(prefix="fg-caller-")
    try:
        for bat in ("ZMSEND.BAT", "ZMRECV.BAT"):
            shutil.copy(os.path.join(DEMO, bat), os.path.join(boot.path, bat))
        data = content(300000, 21)
        with open(os.path.join(boot.path, "FILES", "Z.BIN"), "wb") as f:
            f.write(data)
        c = log_on(port, telnet)
        c.type("d z.bin\r")
        c.read_until("Enter a number : ")
        c.type("3\r")
        c.read_until("\t\tStart your Download\r\n")
        status = c.run(["rz", "-b", "-u", "-q"], work)
        check(status == 0, "rz ended with %d" % status)
        c.read_until(EXPERT_PROMPT)
        with open(os.path.join(work, "Z.BIN"), "rb") as f:
            check(f.read() == data, "ZMODEM download differs")
        # The file goes back under another name; the sender's name is not used.
        c.type("u back.bin\r")
        c.read_until("Enter a number : ")
        c.type("3\r")
        c.read_until("\t\tStart your Upload\r\n")
        status = c.run(["sz", "-b", "-q", "Z.BIN"], work)
        check(status == 0, "sz ended with %d" % status)
        c.read_until(EXPERT_PROMPT)
        got = boot.read("FILES/BACK.BIN")
        check(got is not None and got.encode("latin-1") == data, "ZMODEM upload differs")
        check(sorted(os.listdir(os.path.join(boot.path, "FILES"))) == ["BACK.BIN", "Z.BIN"],
              "files: %r" % os.listdir(os.path.join(boot.path, "FILES")))
        c.type("g\r")
        c.close()
        end = time.time() + 15
        while time.time() < end and "Upload of BACK.BIN using Zmodem" not in (
                boot.read("FERNGATE.LOG") or ""):
            time.sleep(0.1)
        log = boot.read("FERNGATE.LOG") or ""
        check("\tDownload of Z.BIN using Zmodem (lrzsz) \n" in log.replace("\r\n", "\n"),
              "log: %r" % log)
    finally:
        host.stop()
        boot.cleanup()
        shutil.rmtree(work, ignore_errors=True)


def test_zmodem_raw():
    zmodem(False)


def test_zmodem_telnet():
    zmodem(True)


def test_caller_vanishes_mid_transfer():
    boot, host, port = start(False)
    try:
        with open(os.path.join(boot.path, "FILES", "BIG.BIN"), "wb") as f:
            f.write(content(MIB, 9))
        c = log_on(port, False)
        c.type("d big.bin\r")
        c.read_until("Enter a number : ")
        c.type("2\r")
        c.read_until("(CTRL-X to Abort)")
        time.sleep(1.2)
        c.send("C")
        c.read_until("\x02\x01\xfe")  # the first block is on its way: hang up
        c.close()
        end = time.time() + 20
        while time.time() < end and ("\tDownload of BIG.BIN failed" not in (
                boot.read("FERNGATE.LOG") or "") or boot.exists("FERNGATE.TMP")):
            time.sleep(0.1)
        c = Caller(port)
        c.read_until("Enter First Name : ", timeout=30)
        c.type("alice johnson wonder\r")
        c.read_until("Select : ")
        c.close()
        log = boot.read("FERNGATE.LOG") or ""
        check("\tDownload of BIG.BIN failed" in log and "\tOff abnormally" in log, "log: %r" % log)
    finally:
        host.stop()
        boot.cleanup()


if __name__ == "__main__":
    main_side_by_side([test_xmodem_downloads_raw, test_xmodem_downloads_telnet,
                       test_xmodem_uploads_raw, test_xmodem_uploads_telnet, test_zmodem_raw,
                       test_zmodem_telnet, test_caller_vanishes_mid_transfer,
                       test_uploads_that_fail, test_download_starts_when_the_receiver_asks])
