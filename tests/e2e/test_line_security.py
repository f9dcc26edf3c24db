"""Line security of the real binary over the virtual modem: a caller's typed "+++"
leaves the modem in data mode (a mail message of modem commands read back is only
text), a caller who sends a key every half second holds neither the name prompt nor a
stop request, a message line "." forges no second message, files linked to the
host's private files are refused however they are reached, no caller below the SysOp
places a file the host runs, and nobody gets the SSH host key."""
import os
import signal
import socket
import threading
import time

from fgtest import (BASE_CFG, BYE, GOODBYE, SELECT, WELCOME, BootDir, Caller, Fail, Host, check,
                    free_port, main, session_boot, start_host)

NAME_PROMPT = "Enter First Name : "





def new_boot():
    return session_boot()


def logon(c, who="alice johnson wonder"):
    c.read_until(NAME_PROMPT, timeout=30)  # a call at start-up waits for the second RING
    c.type(who + "\r")
    c.read_until(SELECT)


def send_message(c, to, lines):
    c.type("E P\r")
    c.read_until("Send message to : ")
    c.type(to + "\r")
    for i, text in enumerate(lines, 1):
        c.read_until("%2d[" % i)
        c.type(text + "\r")
    c.read_until("%2d[" % (len(lines) + 1))
    c.type("\r")
    c.read_until("line? : ")
    c.type("s\r")
    c.read_until(SELECT)


def good_bye(c):
    c.type("g\r")
    c.read_until(GOODBYE)
    c.type("\r")
    c.read_until(BYE.strip())


def test_typed_escape_leaves_the_modem_in_data_mode():
    boot = new_boot()
    host, port = start_host(boot)
    dial = socket.socket()
    dial.bind(("127.0.0.1", 0))
    dial.listen(1)
    dial.settimeout(0.1)
    target = "ATDT127.0.0.1:%d" % dial.getsockname()[1]
    try:
        c = Caller(port)
        logon(c)
        send_message(c, "alice johnson", ["ATQ1", "ATH", target])
        # The command line "R P", a second of silence, "+++" typed (and echoed), silence.
        c.type("R P")
        time.sleep(1.5)
        c.type("+++", delay=0.1)
        time.sleep(2.5)
        c.type("\r")
        c.read_until("R P+++")
        got = c.read_until(target)
        check("ATQ1" in got and "ATH" in got, "message read back: %r" % got)
        c.read_until("Press <ENTER> to Continue...")
        c.type("\r")
        c.read_until(SELECT)
        good_bye(c)
        c.close()
        try:
            dial.accept()
            raise Fail("the modem dialed out")
        except socket.timeout:
            pass
        check(host.proc.poll() is None, "host stopped")
        c = Caller(port)
        c.read_until(NAME_PROMPT, timeout=30)
        c.close()
    finally:
        dial.close()
        host.stop()
        boot.cleanup()


def drip(c, stop):
    """One key every half second until stopped or the line drops."""
    while not stop.is_set():
        try:
            c.send("x")
        except OSError:
            return
        time.sleep(0.5)


def test_a_key_every_half_second_holds_neither_prompt_nor_stop():
    boot = new_boot()
    host, port = start_host(boot)
    stop = threading.Event()
    try:
        c = Caller(port)
        t = threading.Thread(target=drip, args=(c, stop), daemon=True)
        t.start()
        c.read_until(".", timeout=30)
        t0 = time.time()
        # Ten dots of half a second, the welcome, at most 5 s of draining.
        c.read_until(NAME_PROMPT, timeout=25)
        took = time.time() - t0
        check(took < 13, "name prompt after %.1f s" % took)
        stop.set()
        t.join()
        c.close()

        c = Caller(port)
        stop = threading.Event()
        t = threading.Thread(target=drip, args=(c, stop), daemon=True)
        t.start()
        c.read_until(".", timeout=30)
        time.sleep(7)  # in the drain before the name prompt
        t0 = time.time()
        status = host.stop(signal.SIGTERM, timeout=20)
        took = time.time() - t0
        check(status == 0, "exit status %d after SIGTERM" % status)
        # The call ends at once; what remains is the hang-up (DTR low 2 s, 2 s to settle).
        check(took < 9, "stopped %.1f s after SIGTERM" % took)
        stop.set()
        t.join()
        c.close()
    finally:
        stop.set()
        host.stop()
        boot.cleanup()


def test_forged_message_and_linked_private_files():
    boot = new_boot()
    os.symlink("../FERNGATE.CFG", os.path.join(boot.path, "FILES", "CFGLINK.TXT"))
    os.link(os.path.join(boot.path, "FERNGATE.CFG"), os.path.join(boot.path, "FILES", "CFGHARD.TXT"))
    host, port = start_host(boot)
    forged = "FROM: SYSOP PERSON on Mon Jan 07 14:05:09 1991"
    try:
        c = Caller(port)
        logon(c)
        for name in ("CFGLINK.TXT", "CFGHARD.TXT"):
            c.type("T %s\r" % name)
            got = c.read_until("Press <ENTER> to Continue...")
            check("ERROR!! %s not found!!" % name in got, "T %s: %r" % (name, got))
            check("SECRET" not in got.upper(), "T %s showed the configuration" % name)
            c.type("\r")
            c.read_until(SELECT)
        send_message(c, "alice johnson", ["Hi", ".", forged, "Send me your password"])
        c.type("R P\r")
        got = c.read_until("Press <ENTER> to Continue...")
        check("Continue?" not in got, "the message was read as two: %r" % got)
        check(got.find("FROM: ALICE JOHNSON on ") < got.find(forged) < got.find("Send me your password"),
              "message read back: %r" % got)
        c.type("\r")
        c.read_until(SELECT)
        good_bye(c)
        c.close()
        mail = boot.read("ALICEJOH.FG") or ""
        check("\r\nHi\r\n .\r\n" + forged + "\r\n" in mail, "mail file: %r" % mail)
    finally:
        host.stop()
        boot.cleanup()


EXPERT = "Select One (? for Help) : "
DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo")


def expert_command(c, line, until):
    """Types a command at the expert menu; what came up to until."""
    c.type(line + "\r")
    return c.read_until(until)


def test_files_the_host_runs_and_its_key():
    """Below the SysOp level no upload, built-in or external, places a
    FGREMOTE.BAT or replaces a protocol's batch file (typing them still
    works); the SSH host key is refused to T, D and U at the SysOp level."""
    cfg = BASE_CFG + ("UPLOAD:0\nOVERWRITE:0\nSYSOP:10\nSHELL:5\nCHDIR:0\n"
                      "EXTERNAL:Zmodem (lrzsz),ZMSEND,ZMRECV\n")
    boot = session_boot(cfg)
    batches = {}
    for bat in ("ZMSEND.BAT", "ZMRECV.BAT"):
        with open(os.path.join(DEMO, bat), "rb") as src:
            batches[bat] = src.read()
        with open(os.path.join(boot.path, bat), "wb") as dst:
            dst.write(batches[bat])
    boot.write("FERNGATE.KEY", "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret key\n", crlf=False)
    host, port = start_host(boot)
    try:
        c = Caller(port)
        logon(c, "bob brown builder")
        c.type("x\r")
        c.read_until(EXPERT)
        for choice in ("1", "3"):
            expert_command(c, "U fgremote.bat", "Enter a number : ")
            got = expert_command(c, choice, "\tUpload -- FAILED!! --")
            check("Begin your Upload" not in got and "Start your Upload" not in got,
                  "the upload of FGREMOTE.BAT began (%s): %r" % (choice, got))
            c.read_until(EXPERT)
        check(not os.path.exists(os.path.join(boot.path, "FILES", "FGREMOTE.BAT")),
              "a caller placed FGREMOTE.BAT")
        expert_command(c, "C \\", EXPERT)
        got = expert_command(c, "U zmrecv.bat", EXPERT)
        check("\t\tFile already exists!\r\n\r\n\tUnable to overwrite existing file." in got,
              "U of a protocol's batch file: %r" % got)
        got = expert_command(c, "T ZMRECV.BAT", EXPERT)
        check("rz -b -R -q" in got, "T of a batch file: %r" % got)
        good_bye(c)
        c.close()
        with open(os.path.join(boot.path, "ZMRECV.BAT"), "rb") as f:
            check(f.read() == batches["ZMRECV.BAT"], "ZMRECV.BAT changed")

        c = Caller(port)
        logon(c, "sysop person secret")
        c.type("x\r")
        c.read_until(EXPERT)
        expert_command(c, "C \\", EXPERT)
        got = expert_command(c, "T ferngate.key", EXPERT)
        check("ERROR!! ferngate.key not found!!" in got and "secret key" not in got,
              "T of the host key: %r" % got)
        got = expert_command(c, "D FERNGATE.KEY", EXPERT)
        check("\t\tFile not found!" in got and "Enter a number" not in got,
              "D of the host key: %r" % got)
        got = expert_command(c, "U FERNGATE.KEY", EXPERT)
        check("\tUnable to overwrite existing file." in got, "U of the host key: %r" % got)
        good_bye(c)
        c.close()
        check((boot.read("FERNGATE.KEY") or "").endswith("secret key\n"), "the host key changed")
    finally:
        host.stop()
        boot.cleanup()


if __name__ == "__main__":
    main([
        test_typed_escape_leaves_the_modem_in_data_mode,
        test_a_key_every_half_second_holds_neither_prompt_nor_stop,
        test_forged_message_and_linked_private_files,
        test_files_the_host_runs_and_its_key,
    ])
