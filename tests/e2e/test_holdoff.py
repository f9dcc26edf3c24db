"""The hold-off against guessers and line hogs: a caller who logs on as
himself between guesses at another account is held off all the same, and one
who keeps calling and never types is held off after a few calls, so that a
second address gets the line."""
from fgtest import BASE_CFG, Caller, check, main_side_by_side
from test_waiting_callers import log_off, read_to_end, start, wait_journal

# The host sees a caller leave, and answers the next call.
CFG = BASE_CFG + "CARRIER:Y\n"
FIRST = "Enter First Name : "


def guess(port, account, source=None):
    c = Caller(port, source=source)
    c.read_until(FIRST, timeout=20)
    c.type(account + " guess\r")
    c.read_until("Invalid Logon!!")
    read_to_end(c)
    c.close()


def test_logon_as_oneself_leaves_guesses_at_another_account_counted():
    boot, host, ports = start(CFG)
    try:
        for rounds in range(2):
            for _ in range(2):
                guess(ports["tcp"], "sysop person")
            c = Caller(ports["tcp"])
            c.read_until(FIRST, timeout=20)
            c.type("bob brown builder\r")
            log_off(c)
            c.close()
        check("held off" not in host.output(), "held off after 4 guesses")
        guess(ports["tcp"], "sysop person")
        wait_journal(host, r"vmodem: 127\.0\.0\.1 held off for 15 min after 5 failed logons$")
        c = Caller(ports["tcp"], redial_busy=False)
        check(read_to_end(c, timeout=5) == b"BUSY\r\n", "BOB's address is held off")
        c.close()
    finally:
        host.stop()
        boot.cleanup()


def test_caller_who_never_logs_on_is_held_off_for_a_second_address():
    boot, host, ports = start(CFG)
    try:
        for _ in range(3):
            c = Caller(ports["tcp"])
            c.read_until(FIRST, timeout=20)
            c.close()
        wait_journal(host, r"vmodem: 127\.0\.0\.1 held off for 15 min after 3 calls without "
                           r"a logon$")
        c = Caller(ports["tcp"], redial_busy=False)
        check(read_to_end(c, timeout=5) == b"BUSY\r\n", "the idle caller's next call is BUSY")
        c.close()
        other = Caller(ports["tcp"], source="127.0.0.2")
        other.read_until(FIRST, timeout=30)
        other.type("alice johnson wonder\r")
        log_off(other)
        other.close()
    finally:
        host.stop()
        boot.cleanup()


if __name__ == "__main__":
    main_side_by_side([test_logon_as_oneself_leaves_guesses_at_another_account_counted,
                       test_caller_who_never_logs_on_is_held_off_for_a_second_address])
