"""The serial device line end to end: a modem played on a pseudo-terminal
answers a call at 14400 bit/s (a speed without a B-constant of its own), and
then the device vanishes in the middle of the call."""
import os
import signal
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fgtest import BASE_CFG, BootDir, Fail, Host, PtyModem, check, main  # noqa: E402

CFG = BASE_CFG.replace("INIT:ATZ", "RESET:ATZ\nINIT:AT&F E1 Q0")
BOTHER = 0o010000  # the kernel's "other speed" code in c_cflag


def start_call(modem, connect):
    """Takes the host through modem set-up and answers a ring with connect."""
    modem.read_until(b"ATZ\r")
    modem.send(b"ATZ\r\r\nOK\r\n")
    modem.read_until(b"AT&F E1 Q0\r")
    modem.send(b"\r\nOK\r\n")
    # Ring until the host answers: right after set-up it may still be
    # draining what the modem said.
    end = time.time() + 15
    while True:
        modem.send(b"\r\nRING\r\n")
        try:
            modem.read_until(b"ATA\r", timeout=2)
            break
        except Fail:
            check(time.time() < end, "host never answered the ring")
    modem.send(connect)


def test_call_at_14400_then_the_device_vanishes():
    boot = BootDir(CFG)
    modem = PtyModem()
    host = Host(boot, ["--com1", modem.path])
    try:
        start_call(modem, b"\r\nCONNECT 14400/ARQ\r\n")
        got = modem.read_until(b"Enter First Name", timeout=15)
        check(b".........." in got, "no welcome dots: %r" % got)
        attrs = termios.tcgetattr(modem.slave)
        check(attrs[2] & termios.CBAUD == BOTHER, "cflag speed bits %o" % (attrs[2] & termios.CBAUD))
        check(attrs[2] & termios.CLOCAL == 0, "CLOCAL is on")
        check(attrs[2] & termios.CSIZE == termios.CS8 and not attrs[2] & termios.PARENB,
              "framing not 8N1: %o" % attrs[2])
        check(attrs[3] & (termios.ICANON | termios.ECHO) == 0, "line not raw: lflag %o" % attrs[3])

        # The device goes away mid-call: the host must neither crash nor hang.
        os.close(modem.master)
        modem.master = -1
        time.sleep(3)
        check(host.proc.poll() is None, "host ended after the device vanished: %r" % host.output())
        # The host finishes the call first (hang-up, modem restart), then stops.
        host.stop(signal.SIGTERM, timeout=60)
        out = host.output()
        check(host.proc.returncode in (0, 1), "exit status %d" % host.proc.returncode)
        check("Sanitizer" not in out and "runtime error" not in out, "host output: %r" % out[-1500:])
    finally:
        host.stop(signal.SIGKILL)
        modem.close()
        boot.cleanup()


if __name__ == "__main__":
    main([test_call_at_14400_then_the_device_vanishes])
