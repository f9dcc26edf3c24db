"""The next caller never lands in the last caller's session: on an ISDN line
(DTR answers) whose host does not watch the carrier, a caller who leaves
leaves the host's session up; the next call rings and is not connected into
it until the host hangs up."""
import time

from fgtest import BASE_CFG, Caller, check, main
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
        wait_journal(host, r"vmodem: call \d+ waits: the host has not hung up after the last call$")
        stranger.close()
    finally:
        host.stop()
        boot.cleanup()


if __name__ == "__main__":
    main([test_next_isdn_caller_does_not_land_in_the_sysops_session])
