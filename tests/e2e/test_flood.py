"""A caller who floods the line over TCP loses nothing: 10 MB typed at the name
prompt, at the menu and in the message editor, each followed by Enter, and the
host answers each prompt. The virtual modem stops reading the caller while the
host is behind, so the Enter after the flood always arrives."""
import select
import threading
import time

from fgtest import BootDir, Caller, Fail, Host, check, free_port, main

WELCOME = "Welcome to the test host!\n"
BYE = "Thanks for calling.\n"
SELECT = "Select : "
FLOOD = 10 * 1024 * 1024
WORDS = b" lorem ipsum dolor sit amet"  # a leading space: no menu letter, no name


def flood_bytes(head=b""):
    body = (WORDS * (FLOOD // len(WORDS) + 1))[: FLOOD - len(head)]
    return head + body + b"\r"


def flood(c, data, answer, timeout=120):
    """Sends data while reading the host's echo; returns the seconds until answer showed."""
    start = time.time()
    sent = threading.Event()
    errors = []

    def sender():
        try:
            c.sock.sendall(data)
        except OSError as e:
            errors.append(e)
        sent.set()

    c.buf = b""
    c.sock.settimeout(None)  # blocking: the sender blocks, the reader selects
    t = threading.Thread(target=sender, daemon=True)
    t.start()
    want = answer.encode("latin-1")
    tail = b""
    try:
        while time.time() - start < timeout:
            r, _, _ = select.select([c.sock], [], [], 1)
            if not r:
                continue
            got = c.sock.recv(1 << 16)
            if not got:
                raise Fail("line dropped during the flood; last bytes %r" % tail[-300:])
            tail = (tail + got)[-(1 << 16):]
            i = tail.find(want)
            if i >= 0 and sent.is_set():
                c.buf = tail[i + len(want):]
                return time.time() - start
        raise Fail("no %r within %d s of the flood (all sent: %s); last bytes %r"
                   % (answer, timeout, sent.is_set(), tail[-300:]))
    finally:
        t.join(timeout)
        check(not errors, "sending the flood failed: %r" % errors)


def test_ten_megabytes_at_each_prompt_keep_the_enter():
    boot = BootDir(files={"FERNGATE.WEL": WELCOME, "FERNGATE.BYE": BYE})
    port = free_port()
    host = Host(boot, ["--com1", "modem:%d" % port])
    try:
        c = Caller(port)
        c.read_until("Enter First Name : ")
        # The name line keeps its first characters: the account's names and password.
        s = flood(c, flood_bytes(b"alice johnson wonder"), SELECT)
        print("name prompt: %.1f s" % s)
        s = flood(c, flood_bytes(), SELECT)
        print("menu: %.1f s" % s)
        c.type("e c\r")
        c.read_until(" 1[")
        s = flood(c, flood_bytes(), "line? : ")
        print("message editor: %.1f s" % s)
        c.type("a\r")
        c.read_until(SELECT)
        c.type("g\r")
        c.read_until("[R]eturn to Ferngate?  ")
        c.type("\r")
        c.read_until(BYE.strip())
        c.close()
    finally:
        host.stop()
        boot.cleanup()


if __name__ == "__main__":
    main([test_ten_megabytes_at_each_prompt_keep_the_enter])
