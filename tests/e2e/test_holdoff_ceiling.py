"""Many guessing addresses: past the line's ceiling of failed logons an hour,
only addresses that logged on before are answered."""
from fgtest import Caller, check, main
from test_holdoff import CFG, FIRST, guess
from test_waiting_callers import log_off, read_to_end, start, wait_journal


def test_many_guessing_addresses_shut_the_line_to_strangers():
    # One failure allowed: the ceiling is 10 an hour.
    boot, host, ports = start(CFG, ",fails=1")
    try:
        c = Caller(ports["tcp"], source="127.0.0.2")
        c.read_until(FIRST, timeout=20)
        c.type("alice johnson wonder\r")
        log_off(c)
        c.close()
        for i in range(10):
            guess(ports["tcp"], "sysop person", source="127.0.1.%d" % (i + 1))
        wait_journal(host, r"vmodem: 10 failed logons within an hour: the line answers only "
                           r"addresses that logged on before$")
        c = Caller(ports["tcp"], redial_busy=False, source="127.0.2.1")
        check(read_to_end(c, timeout=5) == b"BUSY\r\n", "a stranger is told BUSY")
        c.close()
        wait_journal(host, r"vmodem: call \d+ telnet 127\.0\.2\.1:\d+ BUSY, not known while too "
                           r"many logons fail$")
        c = Caller(ports["tcp"], source="127.0.0.2")
        c.read_until(FIRST, timeout=20)
        c.type("alice johnson wonder\r")
        log_off(c)
        c.close()
    finally:
        host.stop()
        boot.cleanup()


if __name__ == "__main__":
    main([test_many_guessing_addresses_shut_the_line_to_strangers])
