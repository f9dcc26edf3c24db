"""A file area of ordinary Linux names through the virtual modem: L lists
names that are no DOS names by their short names in its columns; D, T, C,
an upload that replaces a file and an ACCESS: rule take those names;
downloads with lrzsz's rx (XMODEM) and with the demo's ZMODEM batch files,
whose sz gets the file as it is spelled on disk (t10k.bin for T10K.BIN),
each run's exit status in the journal."""
import os
import shutil
import tempfile
import time

from fgtest import check, main_side_by_side
from test_transfers import DEMO, EXPERT_PROMPT, content, download, log_on, same_but_padding, start

# A rule may name a directory by its short name (the listing's).
CFG = "EXTERNAL:Zmodem (lrzsz),ZMSEND,ZMRECV\nACCESS:C:\\FILES\\PRIVAT~1,9\n"
FILES = {
    "retro-games-collection.zip": content(5000, 31),
    "My File.txt": b"a file with a space in its name\r\n",
    "t10k.bin": content(10240, 32),
}
LISTING = ("  Sub-Directories : \r\n"
           "\t.\t\t..\t\tPRIVAT~1\tRETROG~1\t\r\n"
           "\n  Files : \r\n"
           "\tMYFILE~1.TXT  33\tRETRO-~1.ZIP  5000\tt10k.bin      10240\r\n")


def area(boot):
    """The file area, filled, with the demo's ZMODEM batch files."""
    for bat in ("ZMSEND.BAT", "ZMRECV.BAT"):
        shutil.copy(os.path.join(DEMO, bat), os.path.join(boot.path, bat))
    files = os.path.join(boot.path, "FILES")
    for name, data in FILES.items():
        with open(os.path.join(files, name), "wb") as f:
            f.write(data)
    os.mkdir(os.path.join(files, "Retro Games"))
    os.mkdir(os.path.join(files, "private stuff"))
    with open(os.path.join(files, "Retro Games", "read me first.txt"), "wb") as f:
        f.write(b"inside the directory\r\n")
    return files


def zmodem_download(c, name, work):
    c.type("d %s\r" % name)
    c.read_until("Enter a number : ")
    c.type("3\r")
    c.read_until("\t\tStart your Download\r\n")
    status = c.run(["rz", "-b", "-q"], work)
    check(status == 0, "rz of %s ended with %d" % (name, status))
    c.read_until(EXPERT_PROMPT)


def same_file(path, data, what):
    with open(path, "rb") as f:
        got = f.read()
    check(got == data, "%s: %d bytes, sent %d" % (what, len(got), len(data)))


def short_names(telnet):
    boot, host, port = start(telnet, CFG)
    work = tempfile.mkdtemp(prefix="fg-caller-")
    try:
        files = area(boot)
        c = log_on(port, telnet)
        c.type("l\r")
        got = c.read_until(EXPERT_PROMPT)
        check(LISTING in got, "listing: %r" % got)

        # XMODEM by short name; ZMODEM with the name in another case and by
        # short name: sz gets the name on disk and sends it as it is.
        download(c, "RETRO-~1.ZIP", 1, ["rx", "-b", "-c", "-q", "R.ZIP"], work)
        check(same_but_padding(open(os.path.join(work, "R.ZIP"), "rb").read(),
                               FILES["retro-games-collection.zip"]), "XMODEM download differs")
        zmodem_download(c, "T10K.BIN", work)
        same_file(os.path.join(work, "t10k.bin"), FILES["t10k.bin"], "ZMODEM T10K.BIN")
        zmodem_download(c, "myfile~1.txt", work)
        same_file(os.path.join(work, "My File.txt"), FILES["My File.txt"], "ZMODEM MYFILE~1.TXT")
        host.wait_output("external download T10K.BIN: ZMSEND.BAT exited with status 0")
        host.wait_output("external download MYFILE~1.TXT: ZMSEND.BAT exited with status 0")

        # An upload in place of a long name keeps the name on disk.
        new = content(3000, 33)
        with open(os.path.join(work, "NEW.ZIP"), "wb") as f:
            f.write(new)
        c.type("u retro-~1.zip\r")
        c.read_until("Overwrite existing file? (Y/N) : ")
        c.type("y\r")
        c.read_until("Make a backup of the existing file? (Y/N) : ")
        c.type("n\r")
        c.read_until("Enter a number : ")
        c.type("3\r")
        c.read_until("\t\tStart your Upload\r\n")
        status = c.run(["sz", "-b", "-q", "NEW.ZIP"], work)
        check(status == 0, "sz ended with %d" % status)
        c.read_until(EXPERT_PROMPT)
        same_file(os.path.join(files, "retro-games-collection.zip"), new, "upload in place")
        check(sorted(os.listdir(files)) == ["My File.txt", "Retro Games", "private stuff",
                                            "retro-games-collection.zip", "t10k.bin"],
              "files: %r" % os.listdir(files))

        # Into a directory by its short name; T by a short name there. The
        # rule by short name keeps the other one closed.
        c.type("c privat~1\r")
        c.read_until("\tSorry - insufficient security to access new path")
        c.read_until(EXPERT_PROMPT)
        c.type("c retrog~1\r")
        c.read_until("\t\tDirectory change successful")
        c.read_until(EXPERT_PROMPT)
        c.type("t README~1.TXT\r")
        got = c.read_until(EXPERT_PROMPT)
        check("inside the directory\r\n" in got, "type: %r" % got)
        c.type("g\r")
        c.close()
        end = time.time() + 15
        while time.time() < end and "Upload of RETRO-~1.ZIP" not in (
                boot.read("FERNGATE.LOG") or ""):
            time.sleep(0.1)
        log = (boot.read("FERNGATE.LOG") or "").replace("\r\n", "\n")
        for line in ("\tDownload of RETRO-~1.ZIP successful\n",
                     "\tDownload of T10K.BIN using Zmodem (lrzsz) \n",
                     "\tDownload of MYFILE~1.TXT using Zmodem (lrzsz) \n",
                     "\tUpload of RETRO-~1.ZIP using Zmodem (lrzsz) \n"):
            check(line in log, "log lacks %r: %r" % (line, log))
    finally:
        host.stop()
        boot.cleanup()
        shutil.rmtree(work, ignore_errors=True)


def test_zmodem_gets_the_file_as_it_is_on_disk():
    """D T10K.BIN of t10k.bin with ZMODEM: sz can open what it is given."""
    boot, host, port = start(True, CFG)
    work = tempfile.mkdtemp(prefix="fg-caller-")
    try:
        area(boot)
        c = log_on(port, True)
        zmodem_download(c, "T10K.BIN", work)
        same_file(os.path.join(work, "t10k.bin"), FILES["t10k.bin"], "ZMODEM T10K.BIN")
        host.wait_output("external download T10K.BIN: ZMSEND.BAT exited with status 0")
        c.close()
    finally:
        host.stop()
        boot.cleanup()
        shutil.rmtree(work, ignore_errors=True)


def test_short_names_raw():
    short_names(False)


def test_short_names_telnet():
    short_names(True)


if __name__ == "__main__":
    main_side_by_side([test_zmodem_gets_the_file_as_it_is_on_disk, test_short_names_raw,
                       test_short_names_telnet])
