"""What no remote and no caller can do: hold the line or fill the disk.
A call event dials fake remotes that never let go: one that sends a line of
noise every half second, one that answers the download request with
"Press <ENTER>" for ever, and one that sends an XMODEM file that never ends,
which the event's limit cancels, or (on a small tmpfs) the disk's reserve.
Each event ends within its limits, logs its failure, leaves no partial file
and the host answers calls again. A caller's endless upload onto a small
tmpfs is cancelled before the disk's reserve is touched. A remote or a
caller whose XMODEM sender repeats block 1, or sends only damaged blocks, is
cancelled after ten of them, long before any limit. The limits are set
small (--event-phase-limit, --event-limit) so that each test ends in
seconds; the tmpfs tests need root for mount and say so when they skip."""
import binascii
import os
import select
import shutil
import socket
import subprocess
import tempfile
import threading
import time

from fgtest import BASE_CFG, BootDir, Caller, Fail, Host, check, free_port, main_side_by_side
from test_call_event import wait_log
from test_transfers import DEMO, log_on

PHASE = 3    # --event-phase-limit, seconds
EVENT = 12   # --event-limit, seconds
CAN = b"\x18"
EXPERT_PROMPT = "Select One (? for Help) : "


def block(number, size=1024):
    """A 1K (or 128-byte) XMODEM-CRC block of pattern bytes."""
    data = bytes((number * 7 + i) & 0xFF for i in range(size))
    crc = binascii.crc_hqx(data, 0)
    return bytes([2 if size == 1024 else 1, number & 0xFF, 255 - (number & 0xFF)]) + data + \
        bytes([crc >> 8, crc & 0xFF])


def endless_sender(read_byte, send, pace=0.0):
    """Plays an XMODEM sender whose file never ends: a block for each ACK,
    the same one again for a NAK. True when the receiver cancelled with CAN;
    False when the line closed first."""
    while True:
        b = read_byte(30)
        if b is None:
            return False
        if b in (b"C", b"\x15"):
            break
    number = 1
    while True:
        send(block(number))
        while True:
            b = read_byte(30)
            if b is None:
                return False
            if b == CAN:
                return True
            if b in (b"\x06", b"\x15"):
                break
        if b == b"\x06":
            number += 1
        if pace:
            time.sleep(pace)


def damaged(frame):
    """frame with one data byte changed: its CRC no longer matches."""
    return frame[:40] + bytes([frame[40] ^ 0x40]) + frame[41:]


def stalling_sender(read_byte, send, frames):
    """Plays an XMODEM sender that makes no progress: frames in turn, one
    after each answer of the receiver, whatever it is. The number of frames
    sent when the receiver cancelled with CAN; None when the line closed or
    the receiver fell silent first, or when 30 frames did not end it."""
    while True:
        b = read_byte(30)
        if b is None:
            return None
        if b in (b"C", b"\x15"):
            break
    sent = 0
    while sent < 30:
        send(frames[sent % len(frames)])
        sent += 1
        while True:
            b = read_byte(30)
            if b is None:
                return None
            if b == CAN:
                return sent
            if b in (b"\x06", b"\x15"):
                break
    return None


class FakeRemote:
    """A TCP listener that the event dials; behaviour plays the remote on
    the one connection. Everything the host sent is kept in got."""

    def __init__(self, behaviour):
        self.port = free_port()
        self.srv = socket.socket()
        self.srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.srv.bind(("127.0.0.1", self.port))
        self.srv.listen(1)
        self.got = b""
        self.seen = 0          # where wait_for looks next
        self.closed = False    # the host hung up
        self.cancelled = None  # an endless file: True when the host sent CAN
        self.conn = None
        self.thread = threading.Thread(target=self._run, args=(behaviour,), daemon=True)
        self.thread.start()

    def _run(self, behaviour):
        self.srv.settimeout(60)
        try:
            self.conn, _ = self.srv.accept()
            behaviour(self)
        except (OSError, Fail):
            pass
        finally:
            if self.conn:
                self.conn.close()

    def _take(self, timeout):
        """Reads what is there within timeout; False once the host has hung up."""
        r, _, _ = select.select([self.conn], [], [], timeout)
        if not r:
            return True
        try:
            data = self.conn.recv(65536)
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return False
        self.got += data
        return True

    def send(self, data):
        self.conn.sendall(data)

    def wait_for(self, text, timeout=20):
        end = time.time() + timeout
        while text not in self.got[self.seen:]:
            if time.time() > end or not self._take(end - time.time()):
                raise Fail("the remote never got %r: %r" % (text, self.got[-200:]))
        self.seen = self.got.index(text, self.seen) + len(text)

    def read_byte(self, timeout):
        end = time.time() + timeout
        while self.seen >= len(self.got):
            if time.time() > end or not self._take(end - time.time()):
                return None
        b = self.got[self.seen:self.seen + 1]
        self.seen += 1
        return b

    def repeat(self, line, every=0.5):
        """Sends line every so often until the host hangs up."""
        while not self.closed:
            try:
                self.send(line)
            except OSError:
                return
            self._take(every)

    def log_on(self):
        """The remote's logon and menu prompt, as a host of the same kind
        presents them: after a moment, so that the prompt does not join the
        dialing modem's CONNECT."""
        time.sleep(0.5)
        self.send(b"    Enter First Name : ")
        self.wait_for(b"SYSOP PERSON\r")
        self.send(b"\r\n    Enter Password : ")
        self.wait_for(b"SECRET\r")
        self.send(b"\r\nSelect : ")
        self.wait_for(b"X\r")
        self.send(b"\r\nSelect One (? for Help) : ")

    def close(self):
        self.srv.close()
        self.thread.join(10)


def mount_tmpfs(size):
    """A fresh directory with a tmpfs of size on it, or None (and why) when
    mounting is not allowed here."""
    path = tempfile.mkdtemp(prefix="fg-tmpfs-")
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0777" % size, "tmpfs", path],
                       capture_output=True, text=True)
    if r.returncode != 0:
        os.rmdir(path)
        return None, (r.stderr.strip() or "mount failed")
    return path, None


def unmount(path):
    subprocess.run(["umount", "-l", path], capture_output=True)
    shutil.rmtree(path, ignore_errors=True)


def skip(test, why):
    print("SKIP %s - needs a tmpfs mount (root): %s" % (test, why))


def event_host(remote, step, limits=(), drives=()):
    cfg = BASE_CFG + "CARRIER:Y\nCALL:9900 ATDT127.0.0.1:%d SYSOP PERSON SECRET 0\n" % remote.port
    cfg += step + "\n"
    boot = BootDir(cfg=cfg)
    port = free_port()
    args = ["--com1", "modem:%d,raw" % port, "--event-phase-limit", str(PHASE)]
    args += list(limits) + list(drives)
    return boot, Host(boot, args), port


def answers_again(port):
    c = Caller(port)
    c.read_until("Enter First Name : ", timeout=20)
    c.close()


def run_event(behaviour, step, within, limits=(), drives=()):
    """Runs one event against a fake remote; its log, the remote and the
    host's boot directory (to be cleaned up by the caller) once it has
    ended, within seconds of its start, and the host answers calls again."""
    remote = FakeRemote(behaviour)
    boot, host, port = event_host(remote, step, limits, drives)
    try:
        start = time.time()
        log = wait_log(boot, "\tEvent concluded on ", within + 10)
        took = time.time() - start
        check(took < within, "the event held the line for %.1f s" % took)
        answers_again(port)
        return log, remote, boot
    except Exception:
        boot.cleanup()
        raise
    finally:
        host.stop()
        remote.close()


def test_noise_ends_the_logon():
    log, remote, boot = run_event(lambda r: r.repeat(b"~#$%^&* line noise *&^%$#~\r\n"),
                                  "RECEIVE:,GETME.BIN,1,Y", PHASE + 8)
    boot.cleanup()
    check("\tLogon failure!\r\n" in log, "no logon failure: %r" % log)
    check("\tConnect failure!\r\n" in log, "no connect failure: %r" % log)
    check(remote.closed, "the remote was never hung up")


def test_endless_pause_fails_the_step_once():
    def pauses(r):
        r.log_on()
        r.wait_for(b"D GETME.BIN\r")
        r.repeat(b"\t\tPress <ENTER> to Continue...\r\n")

    log, remote, boot = run_event(pauses, "RECEIVE:,GETME.BIN,1,Y", 2 * PHASE + 12)
    try:
        check(log.count("\tDownload of GETME.BIN failed!\r\n") == 1, "step's log: %r" % log)
        check(remote.got.count(b"D GETME.BIN") == 1, "the request went again: %r" % remote.got)
        check(not boot.exists("FERNGATE.RCV") and not boot.exists("GETME.BIN"), "a file was left")
    finally:
        boot.cleanup()


def endless_file(pace):
    def play(r):
        r.log_on()
        r.wait_for(b"D ")
        r.wait_for(b"GETME.BIN\r")
        r.send(b"\r\n\t\tEnter a number : ")
        r.wait_for(b"1\r")
        r.send(b"\r\n\tBegin your Download... (CTRL-X to Abort)\r\n")
        r.cancelled = endless_sender(r.read_byte, r.send, pace)
    return play


def stalled_file(frames):
    """A remote that answers each of the event's three requests with a
    sender that makes no progress, and its prompt once that is cancelled."""
    def play(r):
        r.log_on()
        r.cancels = []
        for _ in range(3):
            r.wait_for(b"GETME.BIN\r")
            r.send(b"\r\n\t\tEnter a number : ")
            r.wait_for(b"1\r")
            r.send(b"\r\n\tBegin your Download... (CTRL-X to Abort)\r\n")
            r.cancels.append(stalling_sender(r.read_byte, r.send, frames))
            time.sleep(0.5)
            r.send(b"\r\n" + EXPERT_PROMPT.encode())
        r.repeat(b"")
    return play


def test_stalled_file_is_cancelled_after_ten_blocks():
    # Block 1 for ever, or damaged blocks for ever: each of the three
    # requests is cancelled after ten, and the event goes on at once; the
    # event's limit (far away) is not what ends it.
    for name, frames in (("repeats", [block(1)]), ("damage", [damaged(block(1))])):
        log, remote, boot = run_event(stalled_file(frames), "RECEIVE:,GETME.BIN,1,Y", 60,
                                      limits=["--event-limit", "240"])
        try:
            # Block 1 whole, then nine repeats: the tenth block is the one cancelled.
            want = 11 if name == "repeats" else 10
            check(remote.cancels == [want] * 3, "%s: the sender was not cancelled at the tenth "
                  "block of each request: %r" % (name, remote.cancels))
            check(log.count("\tDownload of GETME.BIN failed!\r\n") >= 1 and
                  "successful" not in log, "%s: step's log: %r" % (name, log))
            check(not boot.exists("FERNGATE.RCV") and not boot.exists("GETME.BIN"),
                  "%s: a file was left" % name)
        finally:
            boot.cleanup()


def test_endless_file_ends_at_the_event_limit():
    # 100 blocks a second: the event's limit comes long before the disk's reserve.
    log, remote, boot = run_event(endless_file(0.01), "RECEIVE:,GETME.BIN,1,Y", EVENT + 10,
                                  limits=["--event-limit", str(EVENT)])
    try:
        check(remote.cancelled is True, "the host did not cancel the file")
        check("\tDownload of GETME.BIN failed!\r\n" in log, "no failed download: %r" % log)
        check(not boot.exists("FERNGATE.RCV"), "the partial file was left")
    finally:
        boot.cleanup()


def test_endless_file_stops_at_the_disk_reserve():
    disk, why = mount_tmpfs("1m")
    if disk is None:
        skip("test_endless_file_stops_at_the_disk_reserve", why)
        return
    try:
        log, remote, boot = run_event(endless_file(0), "RECEIVE:,D:\\GETME.BIN,1,Y", 30,
                                      limits=["--event-limit", "120"],
                                      drives=["--drive", "D=" + disk])
        boot.cleanup()
        check(remote.cancelled is True, "the host did not cancel the file")
        check("\tDownload of D:\\GETME.BIN failed!\r\n" in log, "no failed download: %r" % log)
        check(os.listdir(disk) == [], "files left on the disk: %r" % os.listdir(disk))
    finally:
        unmount(disk)


def test_endless_upload_stops_at_the_disk_reserve():
    disk, why = mount_tmpfs("2m")
    if disk is None:
        skip("test_endless_upload_stops_at_the_disk_reserve", why)
        return
    boot = BootDir(cfg=BASE_CFG.replace("START:C:\\FILES", "START:D:\\") + "UPLOAD:0\n")
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d,raw" % port, "--drive", "D=" + disk])
    try:
        c = Caller(port)
        c.read_until("Enter First Name : ")
        c.type("alice johnson wonder\r")
        c.read_until("Select : ")
        c.type("x\r")
        c.read_until(EXPERT_PROMPT)
        c.type("u endless.bin\r")
        c.read_until("Enter a number : ")
        c.type("1\r")
        c.read_until("(CTRL-X to Abort)\r\n")

        def take(timeout):
            if c.buf:
                b, c.buf = c.buf[:1], c.buf[1:]
                return b
            c.sock.settimeout(timeout)
            try:
                b = c.sock.recv(1)
            except socket.timeout:
                return None
            return b or None

        check(endless_sender(take, c.send), "the upload was not cancelled")
        c.read_until("\tUpload -- FAILED!! --", timeout=30)
        c.read_until(EXPERT_PROMPT, timeout=30)
        st = os.statvfs(disk)
        free = st.f_bavail * st.f_frsize
        reserve = st.f_blocks * st.f_frsize * 5 // 100
        check(free >= reserve, "the upload left %d bytes free, less than %d" % (free, reserve))
        # What came stays under the new name, as after any failed upload.
        part = os.path.join(disk, "ENDLESS.BIN")
        check(os.path.exists(part) and os.path.getsize(part) % 1024 == 0 and
              os.path.getsize(part) >= 1 << 20, "partly received file: %r" % os.listdir(disk))
        c.type("g\r")
        c.read_until("[R]eturn to Ferngate?  ")
        c.type("n\r")
        log = wait_log(boot, "\tUpload of ENDLESS.BIN failed", 20)
        check("successful" not in log, "log: %r" % log)
        c.close()
    finally:
        host.stop()
        boot.cleanup()
        unmount(disk)


def caller_take(c):
    """read_byte for a caller's socket, after what its buffer holds."""
    def take(timeout):
        if c.buf:
            b, c.buf = c.buf[:1], c.buf[1:]
            return b
        c.sock.settimeout(timeout)
        try:
            b = c.sock.recv(1)
        except socket.timeout:
            return None
        return b or None
    return take


def test_stalled_upload_is_cancelled_after_ten_blocks():
    boot = BootDir(cfg=BASE_CFG + "UPLOAD:0\n")
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d,raw" % port])
    try:
        c = log_on(port, False)
        for name, frames, want in (("REPEATS.BIN", [block(1)], 11),
                                   ("DAMAGED.BIN", [damaged(block(1)), b"z"], 10)):
            c.type("u %s\r" % name.lower())
            c.read_until("Enter a number : ")
            c.type("1\r")
            c.read_until("(CTRL-X to Abort)\r\n")
            start = time.time()
            sent = stalling_sender(caller_take(c), c.send, frames)
            check(sent == want, "%s: cancelled after %r blocks, not %d" % (name, sent, want))
            c.read_until("\tUpload -- FAILED!! --", timeout=30)
            c.read_until(EXPERT_PROMPT, timeout=30)
            check(time.time() - start < 40, "%s held the line for %.0f s" %
                  (name, time.time() - start))
        c.type("g\r")
        c.read_until("[R]eturn to Ferngate?  ")
        c.type("n\r")
        log = wait_log(boot, "\tUpload of DAMAGED.BIN failed", 20)
        check("\tUpload of REPEATS.BIN failed" in log and "successful" not in log,
              "log: %r" % log)
        c.close()
    finally:
        host.stop()
        boot.cleanup()


def test_external_upload_stops_at_the_disk_reserve():
    # A ZMODEM upload (the demo's ZMRECV.BAT, rz) of a file that would fit on
    # the disk but eat into the reserve: the host ends rz once the reserve is
    # reached, the caller's sz is cancelled, and the batch file's leftovers
    # go with it. Paced, so that the host's look each second comes in time.
    disk, why = mount_tmpfs("512k")
    if disk is None:
        skip("test_external_upload_stops_at_the_disk_reserve", why)
        return
    work = tempfile.mkdtemp(prefix="fg-caller-")
    boot = BootDir(cfg=BASE_CFG.replace("START:C:\\FILES", "START:D:\\") +
                   "UPLOAD:0\nCARRIER:Y\nEXTERNAL:Zmodem (lrzsz),ZMSEND,ZMRECV\n")
    for bat in ("ZMSEND.BAT", "ZMRECV.BAT"):
        shutil.copy(os.path.join(DEMO, bat), os.path.join(boot.path, bat))
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d,raw,speed=230400" % port, "--drive", "D=" + disk,
                       "--disk-reserve", "50%"])
    try:
        with open(os.path.join(work, "BIG.BIN"), "wb") as f:
            f.write(os.urandom(400 * 1024))
        c = log_on(port, False)
        c.type("u big.bin\r")
        c.read_until("Enter a number : ")
        c.type("3\r")
        c.read_until("\t\tStart your Upload\r\n")
        try:
            status = c.run(["sz", "-b", "-q", "BIG.BIN"], work)
        except Fail as e:
            raise Fail("%s; the host printed %r" % (e, host.output()[-1500:]))
        check(status != 0, "sz ended with %d: the upload was not stopped" % status)
        c.read_until("\tUpload -- FAILED!! --", timeout=30)
        c.read_until(EXPERT_PROMPT, timeout=30)
        left = os.listdir(disk)
        check(left == [], "nothing of the upload stays on the disk: %r" % left)
        c.type("g\r")
        c.read_until("[R]eturn to Ferngate?  ")
        c.type("n\r")
        log = wait_log(boot, "\tUpload of BIG.BIN failed", 20)
        check("using Zmodem" not in log, "log: %r" % log)
        c.close()
    finally:
        host.stop()
        boot.cleanup()
        unmount(disk)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main_side_by_side([test_noise_ends_the_logon, test_endless_pause_fails_the_step_once,
                       test_stalled_file_is_cancelled_after_ten_blocks,
                       test_stalled_upload_is_cancelled_after_ten_blocks,
                       test_endless_file_ends_at_the_event_limit,
                       test_endless_file_stops_at_the_disk_reserve,
                       test_endless_upload_stops_at_the_disk_reserve,
                       test_external_upload_stops_at_the_disk_reserve])
