"""Call events between two real hosts on this machine: host A calls host B
through its virtual modem at the first check after start-up, logs on by
script, sends one file into a remote directory and fetches another, says
goodbye and logs it all; B refusing the overwrite, a file missing at B, B not
answering; and the event time stopping a host, also right after a call that
spanned it."""
import os
import random
import re
import time

from fgtest import BASE_CFG, BootDir, Caller, Fail, Host, check, free_port, main_side_by_side

PAD = b"\x1a"


def host_b(overwrite_level=10, files=None):
    cfg = BASE_CFG + "UPLOAD:0\nOVERWRITE:%d\nCARRIER:Y\n" % overwrite_level
    boot = BootDir(cfg=cfg)
    os.mkdir(os.path.join(boot.path, "FILES", "IN"))
    for name, data in (files or {}).items():
        with open(os.path.join(boot.path, name), "wb") as f:
            f.write(data)
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d" % port])
    return boot, host, port


def host_a(dial_port, steps, redials=0, files=None, links=None):
    cfg = BASE_CFG + "CARRIER:Y\nCALL:9900 ATDT127.0.0.1:%d SYSOP PERSON SECRET %d\n" % (
        dial_port, redials)
    cfg += "".join(step + "\n" for step in steps)
    boot = BootDir(cfg=cfg)
    for name, data in (files or {}).items():
        with open(os.path.join(boot.path, name), "wb") as f:
            f.write(data)
    for name, target in (links or {}).items():
        os.symlink(target, os.path.join(boot.path, name))
    host = Host(boot, ["--com1", "modem:%d" % free_port()])
    return boot, host


def read_bytes(boot, name):
    p = os.path.join(boot.path, name)
    if not os.path.exists(p):
        return None
    with open(p, "rb") as f:
        return f.read()


def same_padded(got, sent):
    """XMODEM sends whole blocks: the copy is the file and 0x1A padding."""
    return got is not None and got.startswith(sent) and got[len(sent):].strip(PAD) == b""


def wait_log(boot, text, timeout=90):
    end = time.time() + timeout
    while time.time() < end:
        log = boot.read("FERNGATE.LOG") or ""
        if text in log:
            return log
        time.sleep(0.1)
    raise Fail("log never showed %r: %r" % (text, boot.read("FERNGATE.LOG")))


def payload(n, seed):
    rnd = random.Random(seed)
    data = bytearray(rnd.getrandbits(8) for _ in range(n))
    data[10:20] = b"\xff" * 10          # 0xFF runs
    data[30:33] = b"\xff\xfb\x01"       # a telnet IAC sequence
    return bytes(data)


def test_two_hosts_exchange_files():
    out = payload(3000, 1)
    back = payload(1500, 2)
    b_boot, b, b_port = host_b(files={"FILES/GETME.BIN": back})
    a_boot = a = None
    try:
        # The local name of the receive step and the temporary name are links
        # (the SysOp's, or left by someone): both are replaced or removed as
        # links, what they point at stays.
        a_boot, a = host_a(b_port, ["SEND:\\FILES\\IN,SENDME.BIN,2,Y", "RECEIVE:\\FILES,GETME.BIN,1,Y"],
                           files={"SENDME.BIN": out, "FILES/OLD.BIN": b"old", "FILES/RCV.BIN": b"rcv"},
                           links={"GETME.BIN": "FILES/OLD.BIN", "FERNGATE.RCV": "FILES/RCV.BIN"})
        log = wait_log(a_boot, "\tEvent concluded on ")
        check("Executing Call Event #1 on " in log, "no event line: %r" % log)
        check("\tUpload of SENDME.BIN successful\r\n" in log, "no upload line: %r" % log)
        check("\tDownload of GETME.BIN successful\r\n" in log, "no download line: %r" % log)
        check(same_padded(read_bytes(b_boot, "FILES/IN/SENDME.BIN"), out), "B's copy differs")
        check(same_padded(read_bytes(a_boot, "GETME.BIN"), back), "A's copy differs")
        check(not os.path.islink(os.path.join(a_boot.path, "GETME.BIN")), "GETME.BIN is still a link")
        check(read_bytes(a_boot, "FILES/OLD.BIN") == b"old", "the local name's link target changed")
        check(read_bytes(a_boot, "FILES/RCV.BIN") == b"rcv", "the temporary's link target changed")
        check(not os.path.lexists(os.path.join(a_boot.path, "FERNGATE.RCV")),
              "temporary file left behind")
        b_log = wait_log(b_boot, "SYSOP PERSON on at")
        check("Off normally" in wait_log(b_boot, "Off normally"), "B's entry: %r" % b_log)
    finally:
        for h in (a, b):
            if h:
                h.stop()
        for d in (a_boot, b_boot):
            if d:
                d.cleanup()


def test_refused_overwrite_and_missing_file():
    out = payload(500, 3)
    old = b"B's own file\r\n"
    b_boot, b, b_port = host_b(overwrite_level=11, files={"FILES/IN/SENDME.BIN": old})
    a_boot = a = None
    try:
        a_boot, a = host_a(b_port, ["SEND:\\FILES\\IN,SENDME.BIN,1,Y", "RECEIVE:,NOSUCH.BIN,1,Y"],
                           files={"SENDME.BIN": out, "NOSUCH.BIN": b"kept"})
        log = wait_log(a_boot, "\tEvent concluded on ", timeout=150)
        check("Upload of SENDME.BIN successful" not in log, "the overwrite went through: %r" % log)
        check(read_bytes(b_boot, "FILES/IN/SENDME.BIN") == old, "B's file was replaced")
        check(log.count("\tNOSUCH.BIN not found\r\n") == 3, "not found three times: %r" % log)
        check(read_bytes(a_boot, "NOSUCH.BIN") == b"kept", "a failed receive lost A's file")
    finally:
        for h in (a, b):
            if h:
                h.stop()
        for d in (a_boot, b_boot):
            if d:
                d.cleanup()


def test_remote_not_answering():
    a_boot, a = host_a(free_port(), [], redials=1)
    try:
        start = time.time()
        log = wait_log(a_boot, "\tEvent concluded on ", timeout=120)
        check("\tConnect failure!\r\n" in log, "no connect failure: %r" % log)
        check(time.time() - start >= 55, "no minute's wait before the redial")
        # Once the event is over the host answers calls again.
        c = Caller(int(re.search(r"modem:(\d+)", " ".join(a.proc.args)).group(1)))
        c.read_until("Enter First Name : ", timeout=20)
        c.close()
    finally:
        a.stop()
        a_boot.cleanup()


def test_event_time_stops_the_host_after_a_call_that_spans_it():
    # TIMEOUT:0001 is the next minute of the clock; a caller stays on past it.
    # Started early in a minute, so that the call is up before the minute turns.
    while time.localtime().tm_sec > 35:
        time.sleep(0.5)
    port = free_port()
    boot = BootDir(cfg=BASE_CFG + "TIMEOUT:0001\n")
    host = Host(boot, ["--com1", "modem:%d" % port])
    try:
        c = Caller(port)
        c.read_until("Enter First Name : ", timeout=20)
        c.type("alice johnson wonder\r")
        c.read_until("Select : ", timeout=20)
        minute = time.localtime().tm_min
        end = time.time() + 75
        while time.localtime().tm_min == minute and time.time() < end:
            time.sleep(0.5)
            c.type("x\r")  # expert mode on and off: the caller stays active
            c.read_until(": ", timeout=10)
        time.sleep(1)
        check(host.proc.poll() is None, "the host stopped during the call")
        c.type("g\r")
        c.read_until("[R]eturn to Ferngate?  ")
        c.type("n\r")
        rc = host.proc.wait(timeout=30)
        check(rc == 0, "exit status %r" % rc)
        check("Off normally" in (boot.read("FERNGATE.LOG") or ""), "the call's entry")
    finally:
        host.stop()
        boot.cleanup()


if __name__ == "__main__":
    main_side_by_side([test_two_hosts_exchange_files, test_refused_overwrite_and_missing_file,
                       test_remote_not_answering,
                       test_event_time_stops_the_host_after_a_call_that_spans_it])
