"""The disk's reserve against callers who would fill the disk. An external
ZMODEM upload at full speed (no pacing: far more than the host's look at
the room each second can catch) stops at the reserve, not at a full disk.
Mail may use the reserve down to the log's share, and no further: one
caller saves public messages until the host says there is no room, the next
caller's comment is refused the same way, and both calls are in the log.
A caller saves no more than --mail-limit in one call; the next call may save
again. The disks are small tmpfs mounts, which need root; without it the
tests say so and skip."""
import os
import shutil
import tempfile
import threading
import time

from fgtest import BASE_CFG, BootDir, Caller, Fail, Host, check, free_port, main_side_by_side
from test_call_event import wait_log
from test_event_limits import EXPERT_PROMPT, mount_tmpfs, skip, unmount
from test_transfers import DEMO, log_on

NO_ROOM = "\t\t >>> Not enough disk space for mail! <<<"
OVER_LIMIT = "\t\t >>> Mail limit for this call reached! <<<"
SAVE_PROMPT = "[D]elete line? : "


def free_bytes(path):
    st = os.statvfs(path)
    return st.f_bavail * st.f_frsize


def default_reserve(path):
    """The host's reserve there: 5% of the file system (a small disk)."""
    st = os.statvfs(path)
    return st.f_blocks * st.f_frsize * 5 // 100


def fill_to(path, free):
    """A file that leaves about free bytes on the file system of path."""
    with open(os.path.join(path, "FILLER.BIN"), "wb") as f:
        left = free_bytes(path) - free
        while left > 0:
            n = min(left, 65536)
            f.write(b"\0" * n)
            left -= n
        f.flush()
        os.fsync(f.fileno())


def read_until_any(c, texts, timeout=20):
    """Caller.read_until for the first of several texts."""
    want = [t.encode("latin-1") for t in texts]
    end = time.time() + timeout
    while not any(t in c.buf for t in want):
        if time.time() > end:
            raise Fail("caller never saw any of %r; got %r" % (texts, c.buf[-1500:]))
        c.sock.settimeout(max(end - time.time(), 0.01))
        try:
            data = c.sock.recv(4096)
        except OSError:
            continue
        if not data:
            raise Fail("line dropped waiting for %r; got %r" % (texts, c.buf[-1500:]))
        c.buf += data
    i = min(c.buf.index(t) + len(t) for t in want if t in c.buf)
    got, c.buf = c.buf[:i], c.buf[i:]
    return got.decode("latin-1")


def caller(port, who):
    c = Caller(port)
    c.read_until("Enter First Name : ", timeout=40)
    c.send(who + "\r")
    if "Press <ENTER>" in read_until_any(c, ["Select : ", "Press <ENTER> to Continue..."]):
        c.send("\r")  # the notice of mail waiting
        c.read_until("Select : ")
    c.send("x\r")
    c.read_until(EXPERT_PROMPT)
    return c


def write_message(c, start, tag):
    """Types a message of nineteen full lines after start ("e u\\r" or the
    goodbye's "y\\r") and saves it; what the host answered, up to the menu
    or the editor's prompt again."""
    c.send(start)
    c.read_until(" 1[")
    for i in range(19):
        c.send(("%s line %02d " % (tag, i + 1)).ljust(69, "x") + "\r")
        c.read_until("%2d[" % (i + 2))
    c.send("\r")
    c.read_until(SAVE_PROMPT)
    c.send("s\r")
    return read_until_any(c, [EXPERT_PROMPT, SAVE_PROMPT, "Bye."])


class LowestFree:
    """Watches the free space of a file system until stopped; the least seen."""

    def __init__(self, path):
        self.path = path
        self.lowest = free_bytes(path)
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while not self.done.wait(0.005):
            self.lowest = min(self.lowest, free_bytes(self.path))

    def stop(self):
        self.done.set()
        self.thread.join()
        return self.lowest


def test_fast_external_upload_stops_at_the_reserve():
    # 8 MB with a 4 MB reserve, and a file of 6 MB from sz at full speed: rz
    # may write its file up to the room above the reserve, no further.
    disk, why = mount_tmpfs("8m")
    if disk is None:
        skip("test_fast_external_upload_stops_at_the_reserve", why)
        return
    work = tempfile.mkdtemp(prefix="fg-caller-")
    boot = BootDir(cfg=BASE_CFG.replace("START:C:\\FILES", "START:D:\\") +
                   "UPLOAD:0\nCARRIER:Y\nEXTERNAL:Zmodem (lrzsz),ZMSEND,ZMRECV\n")
    for bat in ("ZMSEND.BAT", "ZMRECV.BAT"):
        shutil.copy(os.path.join(DEMO, bat), os.path.join(boot.path, bat))
    port = free_port()
    reserve = 4 << 20
    host = Host(boot, ["--com1", "modem:%d,raw" % port, "--drive", "D=" + disk,
                       "--disk-reserve", "4M"])
    try:
        with open(os.path.join(work, "BIG.BIN"), "wb") as f:
            f.write(os.urandom(6 << 20))
        c = log_on(port, False)
        c.type("u big.bin\r")
        c.read_until("Enter a number : ")
        c.type("3\r")
        c.read_until("\t\tStart your Upload\r\n")
        watch = LowestFree(disk)
        try:
            status = c.run(["sz", "-b", "-q", "BIG.BIN"], work)
        finally:
            lowest = watch.stop()
        check(lowest >= reserve, "the upload left %d bytes free, less than the reserve %d"
              % (lowest, reserve))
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


def mail_host(disk, limit):
    """A host whose boot directory is the small disk; its output elsewhere."""
    out = tempfile.mkdtemp(prefix="fg-out-")
    boot = BootDir(path=disk, files={"FERNGATE.WEL": "Welcome!\n", "FERNGATE.BYE": "Bye.\n"})
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d,raw" % port, "--mail-limit", limit], out_dir=out)
    return boot, host, port, out


def test_mail_leaves_the_logs_share_of_the_reserve():
    disk, why = mount_tmpfs("1m")
    if disk is None:
        skip("test_mail_leaves_the_logs_share_of_the_reserve", why)
        return
    boot, host, port, out = mail_host(disk, "0")
    try:
        reserve = default_reserve(disk)
        # As after an upload that stopped at the reserve.
        fill_to(disk, reserve)
        c = caller(port, "bob brown builder")
        saved = 0
        for n in range(60):
            got = write_message(c, "e u\r", "BOB %02d" % n)
            if NO_ROOM in got:
                break
            check("Error opening mailfile" not in got, "message %d: %r" % (n, got[-300:]))
            saved += 1
        else:
            raise Fail("60 messages saved, none refused: %d bytes free" % free_bytes(disk))
        check(saved > 0, "no message went into the reserve")
        c.send("a\r")  # the refused message stays in the editor
        c.read_until(EXPERT_PROMPT)
        share = reserve // 2
        check(free_bytes(disk) >= share - 4096, "mail left %d bytes free, the log's share is %d"
              % (free_bytes(disk), share))
        c.send("g\r")
        c.read_until("[R]eturn to Ferngate?  ")
        c.send("n\r")
        c.read_until("Bye.")
        c.close()
        wait_log(boot, "BOB BROWN on at ", 20)

        # ALICE's comment finds no room either, and she is told so; her call
        # is logged.
        c = caller(port, "alice johnson wonder")
        c.send("g\r")
        c.read_until("[R]eturn to Ferngate?  ")
        got = write_message(c, "y\r", "ALICE")
        check(NO_ROOM in got, "the comment was not refused for room: %r" % got[-300:])
        c.send("a\r")  # the refused message stays in the editor
        c.read_until("Bye.")
        c.close()
        log = wait_log(boot, "ALICE JOHNSON on at ", 20)
        check(log.count("\tOff normally on ") == 2, "both calls closed in the log: %r" % log)
        public = boot.read("PUBLIC.FG")
        check(public.count("FROM: BOB BROWN on ") == saved and public.endswith(".\r\n"),
              "the public mail is not the %d messages whole" % saved)
        check(not boot.exists("COMMENTS.FG"), "a comment file was left")
    finally:
        host.stop()
        unmount(disk)
        shutil.rmtree(out, ignore_errors=True)


def test_mail_of_one_call_stops_at_the_limit():
    disk, why = mount_tmpfs("4m")
    if disk is None:
        skip("test_mail_of_one_call_stops_at_the_limit", why)
        return
    boot, host, port, out = mail_host(disk, "4K")
    try:
        for who, logged in (("bob brown builder", "BOB BROWN on at "),
                            ("alice johnson wonder", "ALICE JOHNSON on at ")):
            c = caller(port, who)
            # A message of twenty full lines is some 1.5 KB on disk: two fit.
            for n in range(2):
                got = write_message(c, "e u\r", "%s %d" % (who[:3], n))
                check(OVER_LIMIT not in got and NO_ROOM not in got, "%s %d: %r" % (who, n, got))
            got = write_message(c, "e u\r", "%s over" % who[:3])
            check(OVER_LIMIT in got, "%s: the third message was not refused: %r" % (who, got))
            c.send("a\r")  # the refused message stays in the editor
            c.read_until(EXPERT_PROMPT)
            c.send("g\r")
            c.read_until("[R]eturn to Ferngate?  ")
            c.send("n\r")
            c.read_until("Bye.")
            c.close()
            wait_log(boot, logged, 20)
        public = boot.read("PUBLIC.FG")
        check(public.count("FROM: ") == 4, "public mail: %d messages" % public.count("FROM: "))
    finally:
        host.stop()
        unmount(disk)
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main_side_by_side([test_fast_external_upload_stops_at_the_reserve,
                       test_mail_leaves_the_logs_share_of_the_reserve,
                       test_mail_of_one_call_stops_at_the_limit])
