"""Uploads onto links that a SysOp keeps in a file area, tried as a hostile
caller would (level 1 with OVERWRITE:1): a link to a batch file the host runs
or to the boot directory's lock is refused, and replaced by the SysOp as a
link, its target untouched (a second host still finds the directory in use);
a backup name that links to a batch file is never written through; a link in
the caller's own directory is replaced as an entry; an external upload that
is cancelled or never starts puts the old file back, and one that succeeds
makes the backup only afterwards."""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fgtest import BASE_CFG, BootDir, Fail, Host, check, free_port, main_side_by_side, run  # noqa: E402
from test_transfers import DEMO, EXPERT_PROMPT, Call  # noqa: E402

SHELL_LINE = b"echo owned > /tmp/fg-owned-$$\n"
NEWS = b"Ferngate news\r\n" + b"The host is up again after the move; thanks for your patience.\r\n" * 2


def boot_with_links(links):
    """The demo's arrangement: both batch files in the boot directory, NEWS.TXT
    in FILES, and the SysOp's links planted in FILES."""
    cfg = BASE_CFG.replace("BAUD:2400", "BAUD:38400") + (
        "UPLOAD:0\nOVERWRITE:1\nSYSOP:10\nCARRIER:Y\nEXTERNAL:Zmodem (lrzsz),ZMSEND,ZMRECV\n")
    boot = BootDir(cfg=cfg)
    for bat in ("ZMSEND.BAT", "ZMRECV.BAT"):
        shutil.copy(os.path.join(DEMO, bat), os.path.join(boot.path, bat))
    with open(os.path.join(boot.path, "FILES", "NEWS.TXT"), "wb") as f:
        f.write(NEWS)
    for name, target in links.items():
        os.symlink(target, os.path.join(boot.path, "FILES", name))
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d,raw" % port])
    return boot, host, port


def read(boot, name):
    with open(os.path.join(boot.path, name), "rb") as f:
        return f.read()


def is_link(boot, name):
    return os.path.islink(os.path.join(boot.path, name))


def log_on(port, who):
    """A call logged on in expert mode; a line still busy with the call before
    is dialled again."""
    for _ in range(40):
        c = Call(port, False)
        try:
            c.read_until("Enter First Name : ")
            break
        except Fail as e:
            c.close()
            if "BUSY" not in str(e):
                raise
            time.sleep(0.5)
    else:
        raise Fail("the line stayed busy")
    c.type(who + "\r")
    c.read_until("Select : ")
    c.type("x\r")
    c.read_until(EXPERT_PROMPT)
    return c


def ask_upload(c, name, backup, choice):
    """U of an existing file, overwrite agreed, the backup answered, the
    protocol chosen."""
    c.type("u %s\r" % name)
    c.read_until("Overwrite existing file? (Y/N) : ")
    c.type("y\r")
    c.read_until("Make a backup of the existing file? (Y/N) : ")
    c.type("y\r" if backup else "n\r")
    c.read_until("Enter a number : ")
    c.type("%d\r" % choice)


def xmodem_upload(c, name, backup, data, work, result):
    """A built-in upload of data with sx; what the host said at the end."""
    ask_upload(c, name, backup, 1)
    c.read_until("(CTRL-X to Abort)\r\n")
    with open(os.path.join(work, "UP.TXT"), "wb") as f:
        f.write(data)
    status = c.run(["sx", "-q", "UP.TXT"], work)
    check(status == 0, "sx ended with %d" % status)
    got = c.read_until(result)
    c.read_until(EXPERT_PROMPT)
    return got


def refused(c, name):
    c.type("u %s\r" % name)
    got = c.read_until(EXPERT_PROMPT)
    check("\t\tFile already exists!\r\n\r\n\tUnable to overwrite existing file." in got,
          "U %s: %r" % (name, got))


def test_links_to_the_files_the_host_runs_and_its_lock():
    boot, host, port = boot_with_links({"LATEST.TXT": "../ZMRECV.BAT", "LOCK.TXT": "../FERNGATE.LCK",
                                        "TOP.TXT": "NEWS.TXT", "UP.TXT": "..",
                                        "PASSWD.TXT": "/etc/passwd"})
    work = tempfile.mkdtemp(prefix="fg-caller-")
    try:
        zmrecv = read(boot, "ZMRECV.BAT")
        c = log_on(port, "bob brown builder")
        lock = read(boot, "FERNGATE.LCK")
        lock_id = os.stat(os.path.join(boot.path, "FERNGATE.LCK")).st_ino
        for name in ("LATEST.TXT", "LOCK.TXT", "UP.TXT", "PASSWD.TXT"):
            refused(c, name)
        # A link in the caller's own directory is replaced as an entry.
        xmodem_upload(c, "TOP.TXT", False, SHELL_LINE, work, "\tUpload Complete")
        c.type("g\r")
        c.close()
        check(not is_link(boot, "FILES/TOP.TXT") and read(boot, "FILES/TOP.TXT").startswith(SHELL_LINE),
              "TOP.TXT is not the upload")
        check(read(boot, "FILES/NEWS.TXT") == NEWS, "the link's target changed")

        # The SysOp replaces the links themselves, never what they point at.
        c = log_on(port, "sysop person secret")
        xmodem_upload(c, "LATEST.TXT", False, SHELL_LINE, work, "\tUpload Complete")
        refused(c, "LOCK.TXT")
        c.type("g\r")
        c.close()
        check(not is_link(boot, "FILES/LATEST.TXT"), "LATEST.TXT is still a link")
        check(read(boot, "FILES/LATEST.TXT").startswith(SHELL_LINE), "LATEST.TXT is not the upload")
        check(read(boot, "ZMRECV.BAT") == zmrecv, "the batch file the link pointed at changed")
        check(read(boot, "FERNGATE.LCK") == lock and
              os.stat(os.path.join(boot.path, "FERNGATE.LCK")).st_ino == lock_id, "the lock changed")
        check(is_link(boot, "FILES/LOCK.TXT"), "the link to the lock was replaced")
        # The lock still keeps a second host out.
        r = run(boot.args() + ["--headless", "--com1", "modem:%d" % free_port()], boot.path, timeout=10)
        check(r.returncode == 1 and b"Boot-Up directory in use" in r.stdout,
              "a second host started: %r" % r.stdout[-200:])
    finally:
        host.stop()
        boot.cleanup()
        shutil.rmtree(work, ignore_errors=True)


def test_backup_name_that_links_to_a_batch_file():
    boot, host, port = boot_with_links({"NEWS.BAK": "../ZMSEND.BAT"})
    work = tempfile.mkdtemp(prefix="fg-caller-")
    try:
        zmsend = read(boot, "ZMSEND.BAT")
        c = log_on(port, "bob brown builder")
        xmodem_upload(c, "NEWS.TXT", True, SHELL_LINE, work, "\tUpload -- FAILED!! --")
        c.type("g\r")
        c.close()
        check(read(boot, "FILES/NEWS.TXT") == NEWS, "NEWS.TXT changed")
        check(is_link(boot, "FILES/NEWS.BAK"), "the backup link is gone")
        check(read(boot, "ZMSEND.BAT") == zmsend, "the batch file changed")

        c = log_on(port, "sysop person secret")
        xmodem_upload(c, "NEWS.TXT", True, SHELL_LINE, work, "\tUpload Complete")
        c.type("g\r")
        c.close()
        check(read(boot, "FILES/NEWS.TXT").startswith(SHELL_LINE), "NEWS.TXT is not the upload")
        check(not is_link(boot, "FILES/NEWS.BAK") and read(boot, "FILES/NEWS.BAK") == NEWS,
              "NEWS.BAK is not the old file")
        check(read(boot, "ZMSEND.BAT") == zmsend, "the batch file changed")
    finally:
        host.stop()
        boot.cleanup()
        shutil.rmtree(work, ignore_errors=True)


def wait_log(boot, text, count, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        log = (boot.read("FERNGATE.LOG") or "") + (boot.read("FERNGATE.TMP") or "")
        if log.count(text) >= count:
            return log
        time.sleep(0.1)
    raise Fail("log never showed %r %d times: %r" % (text, count, boot.read("FERNGATE.LOG")))


def test_external_upload_that_brings_nothing_keeps_the_old_file():
    boot, host, port = boot_with_links({})
    work = tempfile.mkdtemp(prefix="fg-caller-")
    logged = "\tUpload of NEWS.TXT using Zmodem (lrzsz) \r\n"
    try:
        # The caller cancels at rz's first frame.
        c = log_on(port, "bob brown builder")
        ask_upload(c, "NEWS.TXT", False, 3)
        c.read_until("\t\tStart your Upload\r\n")
        c.read_until("**\x18B")
        c.send(b"\x18" * 10 + b"\b" * 10)
        c.read_until(EXPERT_PROMPT, timeout=40)
        check(read(boot, "FILES/NEWS.TXT") == NEWS, "a cancelled upload lost NEWS.TXT")
        # The caller's program never starts: the caller hangs up, a backup chosen.
        ask_upload(c, "NEWS.TXT", True, 3)
        c.read_until("\t\tStart your Upload\r\n")
        c.close()
        wait_log(boot, logged, 2)
        check(read(boot, "FILES/NEWS.TXT") == NEWS, "an upload that never started lost NEWS.TXT")
        check(sorted(os.listdir(os.path.join(boot.path, "FILES"))) == ["NEWS.TXT"],
              "files: %r" % os.listdir(os.path.join(boot.path, "FILES")))

        # A good run with a backup: the backup is the old file.
        new = b"fresh news\r\n" * 40
        with open(os.path.join(work, "NEW.TXT"), "wb") as f:
            f.write(new)
        c = log_on(port, "bob brown builder")
        ask_upload(c, "NEWS.TXT", True, 3)
        c.read_until("\t\tStart your Upload\r\n")
        status = c.run(["sz", "-b", "-q", "NEW.TXT"], work)
        check(status == 0, "sz ended with %d" % status)
        c.read_until(EXPERT_PROMPT)
        c.type("g\r")
        c.close()
        check(read(boot, "FILES/NEWS.TXT") == new, "NEWS.TXT is not the upload")
        check(read(boot, "FILES/NEWS.BAK") == NEWS, "NEWS.BAK is not the old file")
        check(sorted(os.listdir(os.path.join(boot.path, "FILES"))) == ["NEWS.BAK", "NEWS.TXT"],
              "files: %r" % os.listdir(os.path.join(boot.path, "FILES")))
        wait_log(boot, logged, 3)
        check("Upload of NEWS.TXT failed" not in (boot.read("FERNGATE.LOG") or ""),
              "the log lines of an external upload changed")
    finally:
        host.stop()
        boot.cleanup()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main_side_by_side([test_links_to_the_files_the_host_runs_and_its_lock,
                       test_backup_name_that_links_to_a_batch_file,
                       test_external_upload_that_brings_nothing_keeps_the_old_file])
