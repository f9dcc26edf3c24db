"""Directories over the virtual modem: a caller lists the start-up directory,
is refused a drive that is no letter and a directory by an access rule and
stays where he was, moves up with C, lists again and asks for the time."""
import os
import re

from fgtest import BASE_CFG, BootDir, Caller, Host, check, free_port, main

SELECT = "Select : "
PAUSE = "Press <ENTER> to Continue..."
CFG = BASE_CFG + "CHDIR:1\nACCESS:C:\\PRIVATE,9\n"


def new_boot():
    boot = BootDir(cfg=CFG, files={"FERNGATE.BYE": "Thanks for calling.\n"})
    os.mkdir(os.path.join(boot.path, "FILES", "SUB"))
    os.mkdir(os.path.join(boot.path, "PRIVATE"))
    boot.write("FILES/NEWS.TXT", "0123456789", crlf=False)
    boot.write("FILES/A.B", "12345", crlf=False)
    return boot


def command(c, line, until=PAUSE):
    """Types a command at the menu and returns what came up to its pause."""
    c.read_until(SELECT)
    c.type(line + "\r")
    got = c.read_until(until)
    if until != PAUSE:
        got += c.read_until(PAUSE)
    c.type("\r")
    return got


def call(port):
    """Calls and logs on as Alice."""
    c = Caller(port)
    c.read_until("Enter First Name : ", timeout=30)
    c.type("alice johnson wonder\r")
    return c


def goodbye(c):
    c.read_until(SELECT)
    c.type("g\r")
    c.read_until("[R]eturn to Ferngate?  ")
    c.type("\r")
    c.read_until("Thanks for calling.")
    c.close()


def test_list_change_refuse_and_time():
    boot = new_boot()
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d,speed=38400" % port])
    try:
        c = call(port)
        got = command(c, "L")
        check("  Directory for C:\\FILES\r\n\n  Sub-Directories : \r\n"
              "\t.\t\t..\t\tSUB\t\t\r\n\n  Files : \r\n"
              "\tA.B\t      5 \tNEWS.TXT      10\t\r\n" in got, "first listing: %r" % got)

        got = command(c, "C 1:")
        check("\r\n\r\n\a\t\t\tInvalid Drive specification!\r\n\r\n" in got,
              "bad drive letter: %r" % got)

        got = command(c, "C \\private", until="\tSorry - insufficient security to access new path")
        check("successful" not in got, "a refused change reported success: %r" % got)
        got = command(c, "L")
        check("Directory for C:\\FILES\r\n" in got, "the refusal moved the caller: %r" % got)

        c.read_until(SELECT)
        c.type("c\r")
        c.read_until(" Enter new path : ")
        c.type("..\r")
        c.read_until("\t\tDirectory change successful")
        c.read_until(PAUSE)
        c.type("\r")
        got = command(c, "l")
        check("Directory for C:\\\r\n" in got and "FILES" in got and "PRIVATE" in got,
              "listing of the root: %r" % got)

        got = command(c, "TiMe")
        check(re.search(r"\tCurrent system time is : \w{3} \w{3} \d\d \d\d:\d\d:\d\d \d{4}\n\r\n",
                        got), "time line: %r" % got)
        goodbye(c)
    finally:
        host.stop()
        boot.cleanup()


if __name__ == "__main__":
    main([test_list_change_refuse_and_time])
