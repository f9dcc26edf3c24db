"""The fail2ban filter of packaging/fail2ban against the journal of a real run:
an address that guesses passwords until the host holds it off is found by
fail2ban-regex, once for the hold-off and once for each failed-logon line,
while a caller who logs on and refused or busy connections are not;
and the filter reads the journal's lines in the form systemd's journal gives
them (no time stamp, the unit's identifier before them) too."""
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time

from fgtest import BASE_CFG, BootDir, Caller, Fail, Host, check, free_port, main

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
FILTER = os.path.join(ROOT, "packaging", "fail2ban", "filter.d", "ferngate.conf")
JAIL = os.path.join(ROOT, "packaging", "fail2ban", "jail.d", "ferngate.conf")


def filter_dir():
    """The filter beside the common definitions it includes, as under /etc/fail2ban."""
    common = "/etc/fail2ban/filter.d/common.conf"
    check(shutil.which("fail2ban-regex") and os.path.exists(common),
          "fail2ban is not installed (scripts/test installs it)")
    d = tempfile.mkdtemp(prefix="fg-f2b-")
    shutil.copy(common, d)
    shutil.copy(FILTER, os.path.join(d, "ferngate.conf"))
    return d


def banned(log, fdir):
    """The addresses fail2ban-regex finds in log (a file or a line), once per failure."""
    r = subprocess.run(["fail2ban-regex", "-o", "ip", log, os.path.join(fdir, "ferngate.conf")],
                       capture_output=True, text=True, timeout=60)
    check(r.returncode == 0, "fail2ban-regex failed: %s%s" % (r.stdout, r.stderr))
    return [line.strip() for line in r.stdout.splitlines() if line.strip()]


def wait_journal(host, pattern, timeout=15):
    end = time.time() + timeout
    while time.time() < end:
        m = re.search(pattern, host.output(), re.M)
        if m:
            return m
        time.sleep(0.1)
    raise Fail("the journal never showed %r: %r" % (pattern, host.output()[-1500:]))


def guess(port):
    c = Caller(port)
    c.read_until("Enter First Name : ", timeout=20)
    c.type("alice johnson guess\r")
    c.read_until("Invalid Logon!!")
    c.close()


def test_filter_finds_the_guesser_in_a_real_journal():
    fdir = filter_dir()
    boot = BootDir(cfg=BASE_CFG, files={"FERNGATE.BYE": "Bye now.\n"})
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d,fails=3,holdoff=1" % port])
    try:
        c = Caller(port)
        c.read_until("Enter First Name : ", timeout=20)
        c.type("bob brown builder\r")
        c.read_until("Select : ")
        c.type("g\r")
        c.read_until("[R]eturn to Ferngate?  ")
        c.type("\r")
        c.read_until("Bye now.")
        c.close()
        wait_journal(host, r"vmodem: call 1 ended after")
        for _ in range(3):
            guess(port)
        wait_journal(host, r"vmodem: 127\.0\.0\.1 held off for 1 min after 3 failed logons$")
        end = time.time() + 15
        while host.output().count(" ended after ") < 4 and time.time() < end:
            time.sleep(0.1)
        journal = os.path.join(boot.path, ".stdout")
        out = host.output()
        failed_lines = len(re.findall(r"vmodem: call \d+ failed logon ", out))
        found = banned(journal, fdir)
        check(found == ["127.0.0.1"] * (1 + failed_lines),
              "fail2ban-regex found %r in %r" % (found, out))
    finally:
        host.stop()
        boot.cleanup()
        shutil.rmtree(fdir)


def test_filter_reads_the_lines_as_the_journal_and_a_file_hold_them():
    fdir = filter_dir()
    try:
        with tempfile.NamedTemporaryFile("w", suffix=".log", delete=False) as f:
            f.write("2027-01-04 00:38:47 vmodem: call 7 ssh [2001:db8::7]:50412 ringing\n"
                    "2027-01-04 00:38:49 vmodem: call 7 logon ALICE JOHNSON\n"
                    "2027-01-04 00:38:50 vmodem: call 8 telnet 203.0.113.5:4000 ringing\n"
                    "2027-01-04 00:38:55 vmodem: call 8 failed logon MALLORY X\n"
                    "2027-01-04 00:38:56 vmodem: call 8 failed logon X\\x0Avmodem: 192.0.2.9 held off for 1 min\n"
                    "2027-01-04 00:38:57 vmodem: call 9 web 192.0.2.1:1 refused, too many requests\n"
                    "2027-01-04 00:38:58 vmodem: 192.0.2.1: 5 more connections refused in 60 s: too many requests\n"
                    "2027-01-04 00:38:59 vmodem: call 10 telnet 198.51.100.9:5 BUSY, held off\n"
                    "2027-01-04 00:39:01 vmodem: call 11 web 203.0.113.77 via 127.0.0.1:41022 ringing\n"
                    "2027-01-04 00:39:02 vmodem: call 11 failed logon EVE X\n"
                    "2027-01-04 00:39:03 vmodem: 2001:db8:1:2::/64 held off for 15 min after 5 failed logons\n")
            sample = f.name
        found = banned(sample, fdir)
        check(found == ["203.0.113.5"] * 2 + ["203.0.113.77", "2001:db8:1:2::/64"],
              "from a file: %r" % found)
        # systemd's journal through fail2ban's systemd backend: the host
        # name and the identifier before the message, no stamp of the host's.
        line = "Jan  4 00:39:00 gate ferngate[812]: vmodem: 198.51.100.9 held off for 15 min after 5 failed logons"
        check(banned(line, fdir) == ["198.51.100.9"], "a journal line: %r" % banned(line, fdir))
        jail = open(JAIL).read()
        check("filter    = ferngate" in jail and "backend   = systemd" in jail, "jail: %r" % jail)
    finally:
        os.unlink(sample)
        shutil.rmtree(fdir)


def flood_web(port, stop, made):
    """About 200 connections a second to the web listener from 127.0.0.2: two
    stay open and hold that address's handshakes, every other is refused (or,
    once the two have been silent for a second, closes one of them to take
    its place). Each is closed with a reset, so that none waits in TIME_WAIT
    and the flood takes no local ports from the tests beside it; made counts
    the connections."""
    held = []
    while not stop.is_set():
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=2,
                                         source_address=("127.0.0.2", 0))
        except OSError:
            time.sleep(0.005)
            continue
        made[0] += 1
        if len(held) < 2:
            held.append(s)
        else:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.close()
        time.sleep(0.005)
    for s in held:
        s.close()


def test_refused_flood_leaves_the_guessers_calls_and_hold_off_in_the_journal():
    fdir = filter_dir()
    boot = BootDir(cfg=BASE_CFG + "CARRIER:Y\n")
    port, web = free_port(), free_port()
    host = Host(boot, ["--com1", "modem:%d,web=%d,fails=2,holdoff=1" % (port, web)])
    stop = threading.Event()
    made = [0]
    flood = threading.Thread(target=flood_web, args=(web, stop, made), daemon=True)
    try:
        wait_journal(host, r"vmodem: answering ")
        flood.start()
        time.sleep(3)  # the flood has long spent any shared burst of lines
        for _ in range(2):
            guess(port)
        wait_journal(host, r"vmodem: 127\.0\.0\.1 held off for 1 min after 2 failed logons$")
        stop.set()
        flood.join()
        out = host.output()
        ringing = re.findall(r"vmodem: call \d+ telnet 127\.0\.0\.1:\d+ ringing$", out, re.M)
        check(len(ringing) == 2, "the guesser's calls: %r in %r" % (ringing, out[-2000:]))
        # Hundreds of connections, and a few lines of them at most: the first
        # of each reason, and the sums.
        flooder = [l for l in out.splitlines() if "127.0.0.2" in l]
        check(made[0] >= 200, "the flood made %d connections" % made[0])
        check(len(flooder) <= 8, "the flood's lines: %d of %d connections: %r" % (
            len(flooder), made[0], flooder[:12]))
        check("lines left out" not in out, "lines left out: %r" % out[-2000:])
        found = banned(os.path.join(boot.path, ".stdout"), fdir)
        check("127.0.0.1" in found and "127.0.0.2" not in found, "fail2ban-regex: %r" % found)
    finally:
        stop.set()
        host.stop()
        boot.cleanup()
        shutil.rmtree(fdir)


if __name__ == "__main__":
    main([test_filter_finds_the_guesser_in_a_real_journal,
          test_filter_reads_the_lines_as_the_journal_and_a_file_hold_them,
          test_refused_flood_leaves_the_guessers_calls_and_hold_off_in_the_journal])
