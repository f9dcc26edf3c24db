"""The next caller never lands in the last caller's session: on an ISDN line
(DTR answers) whose host does not watch the carrier, a caller who leaves
leaves the host's session up; the next call rings and is not connected into
it until the host hangs up; --check warns of such a line."""
import time

from fgtest import BASE_CFG, BootDir, Caller, check, main, run
from test_waiting_callers import start, wait_journal

# No CARRIER:Y: the host does not see a caller leave.
ISDN_CFG = BASE_CFG + "ISDN:Y\n"
FIRST = "Enter First Name : "


def test_next_isdn_caller_does_not_land_in_the_sysops_session():
    boot, host, ports = start(ISDN_CFG, ",isdn")
    try:
        c = Caller(ports["tcp"])
        c.read_until(FIRST, timeout=30)
        c.type("sysop person secret\r")
        c.read_until("Select : ")
        c.close()
        stranger = Caller(ports["tcp"], source="127.0.0.2")
        stranger.read_until("RINGING", timeout=10)
        stranger.type("t ferngate.cfg\r")
        end = time.time() + 8
        got = b""
        stranger.sock.settimeout(0.5)
        while time.time() < end:
            try:
                data = stranger.sock.recv(4096)
            except OSError:
                continue
            if not data:
                break
            got += data
        text = got.decode("latin-1")
        check("RINGING" in text and text.replace("RINGING\r\n", "") == "",
              "the stranger got only RINGING: %r" % text)
        wait_journal(host, r"vmodem: call \d+ waits for the host to hang up the last call$")
        stranger.close()
    finally:
        host.stop()
        boot.cleanup()


def test_check_warns_of_a_line_that_answers_without_carrier_watch():
    for cfg, line, what in [
            (ISDN_CFG, len(ISDN_CFG.splitlines()), "ISDN:Y without CARRIER:Y"),
            (BASE_CFG.replace("INIT:ATZ", "INIT:ATZ S0=1"), 4,
             "the INIT: string makes the modem answer by itself without CARRIER:Y")]:
        boot = BootDir(cfg=cfg)
        try:
            r = run(boot.args() + ["--check"], boot.path)
            err = r.stderr.decode("latin-1")
            check(r.returncode == 0 and r.stdout == b"", "valid: %r %r" % (r.stdout, err))
            check("FERNGATE.CFG:%d: warning: %s: the host does not see a caller hang up" % (line, what)
                  in err and "set CARRIER:Y" in err, "the warning: %r" % err)
            boot.write("FERNGATE.CFG", cfg + "CARRIER:Y\n")
            r = run(boot.args() + ["--check"], boot.path)
            check("CARRIER" not in r.stderr.decode("latin-1"), "with CARRIER:Y: %r" % r.stderr)
        finally:
            boot.cleanup()


if __name__ == "__main__":
    main([test_next_isdn_caller_does_not_land_in_the_sysops_session,
          test_check_warns_of_a_line_that_answers_without_carrier_watch])
