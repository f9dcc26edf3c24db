"""The boot directory's lock and how fast the host stops: a second host on the
same boot directory stops at once and changes nothing; SIGTERM and SIGINT end
a modem set-up that gets no answer at once and stop a waiting host, headless
and on the console; --check says why FERNGATE.CFG could not be read."""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fgtest import BINARY, BootDir, Fail, Host, PtyModem, Tmux, check, main, run  # noqa: E402


def set_up(modem):
    modem.read_until(b"ATZ\r")
    modem.send(b"\r\nOK\r\n")
    time.sleep(0.5)  # the host now waits for a ring


def stop_time(host, sig):
    start = time.time()
    status = host.stop(sig, timeout=15)
    return status, time.time() - start


def test_second_host_on_the_boot_directory_stops_and_changes_nothing():
    boot = BootDir()
    modem, other_modem = PtyModem(), PtyModem()
    first = Host(boot, ["--com1", modem.path])
    try:
        set_up(modem)
        check(first.proc.poll() is None, "first host stopped: %r" % first.output())
        lock = boot.read("FERNGATE.LCK")
        check(lock == "%d\n" % first.proc.pid, "lock file holds %r" % lock)
        boot.write("FERNGATE.TMP", "\nLEFT OVER on locally on Mon Jan 07 14:05:09 1991\n")
        start = time.time()
        r = run(boot.args() + ["--headless", "--com1", other_modem.path], boot.path, timeout=10)
        took = time.time() - start
        out, err = r.stdout.decode("latin-1"), r.stderr.decode("latin-1")
        check(r.returncode == 1, "second host: status %d" % r.returncode)
        check(took < 2, "second host took %.1f s" % took)
        check(out.endswith("Ferngate Execution Aborted!\n\nBoot-Up directory in use by process %d"
                           "\n\n\n" % first.proc.pid), "second host printed %r" % out)
        check(boot.path in err and str(first.proc.pid) in err, "stderr %r" % err)
        check(boot.exists("FERNGATE.TMP") and not boot.exists("FERNGATE.LOG"),
              "the second host merged the session file")
        try:
            other_modem.read_until(b"AT", timeout=0.5)
            raise Fail("the second host opened its port")
        except Fail as e:
            check("never received" in str(e), str(e))
        check(first.proc.poll() is None, "the first host stopped")
        status, _ = stop_time(first, signal.SIGTERM)
        check(status == 0, "first host: status %d" % status)
        check(not boot.exists("FERNGATE.LCK"), "lock file left behind")
    finally:
        first.stop(signal.SIGKILL)
        modem.close()
        other_modem.close()
        boot.cleanup()


def test_stop_during_a_modem_set_up_without_answer_is_at_once():
    for sig in (signal.SIGTERM, signal.SIGINT):
        boot = BootDir()
        modem = PtyModem()
        host = Host(boot, ["--com1", modem.path])
        try:
            modem.read_until(b"ATZ\r")  # and never an answer
            time.sleep(1.5)
            status, took = stop_time(host, sig)
            check(status == 0, "signal %d: status %d, output %r" % (sig, status, host.output()))
            check(took < 1.0, "signal %d: stopped after %.2f s" % (sig, took))
            check("Aborted" not in host.output(), "output %r" % host.output())
        finally:
            host.stop(signal.SIGKILL)
            modem.close()
            boot.cleanup()


def test_sigint_and_sigterm_stop_a_waiting_host_well_under_a_second():
    for sig in (signal.SIGTERM, signal.SIGINT):
        boot = BootDir()
        modem = PtyModem()
        host = Host(boot, ["--com1", modem.path])
        try:
            set_up(modem)
            status, took = stop_time(host, sig)
            check(status == 0, "signal %d: status %d" % (sig, status))
            check(took < 0.5, "signal %d: stopped after %.2f s" % (sig, took))
        finally:
            host.stop(signal.SIGKILL)
            modem.close()
            boot.cleanup()


def test_ctrl_c_on_the_console_stops_the_host():
    boot = BootDir()
    modem = PtyModem()
    tm = Tmux("%s %s --com1 %s" % (BINARY, " ".join(boot.args()), modem.path), boot.path)
    try:
        set_up(modem)
        tm.wait_for("Waiting for Ring")
        tm.keys("C-c")
        s = tm.wait_for("EXITED=", timeout=5)
        check("EXITED=0" in s, "exit: %s" % s)
        check("Waiting for Ring" not in s, "screen not restored:\n%s" % s)
    finally:
        tm.close()
        modem.close()
        boot.cleanup()


def test_check_gives_the_reason_a_file_cannot_be_read():
    line = "Config file error occurred\nUnable to find FERNGATE.CFG\n"

    def as_nobody():
        os.setgid(65534)
        os.setuid(65534)

    cases = [
        ("a directory", lambda p: os.mkdir(p), "Is a directory", None),
        ("a FIFO", lambda p: os.mkfifo(p), "not a regular file (a FIFO)", None),
        ("unreadable", lambda p: (open(p, "w").write("PORT:1\n"), os.chmod(p, 0)),
         "Permission denied", as_nobody if os.geteuid() == 0 else None),
    ]
    for name, make, reason, preexec in cases:
        boot = BootDir()
        os.chmod(boot.path, 0o755)
        path = os.path.join(boot.path, "FERNGATE.CFG")
        os.remove(path)
        make(path)
        r = subprocess.run([BINARY] + boot.args() + ["--check"], cwd=boot.path,
                           capture_output=True, timeout=10, preexec_fn=preexec)
        check(r.returncode == 1, "%s: status %d" % (name, r.returncode))
        check(r.stdout.decode() == line, "%s: printed %r" % (name, r.stdout))
        check(r.stderr.decode() == "ferngate: FERNGATE.CFG: %s\n" % reason,
              "%s: stderr %r" % (name, r.stderr))
        check(not boot.exists("FERNGATE.LCK"), "%s: --check made a lock file" % name)
        boot.cleanup()


if __name__ == "__main__":
    main([test_second_host_on_the_boot_directory_stops_and_changes_nothing,
          test_stop_during_a_modem_set_up_without_answer_is_at_once,
          test_sigint_and_sigterm_stop_a_waiting_host_well_under_a_second,
          test_ctrl_c_on_the_console_stops_the_host,
          test_check_gives_the_reason_a_file_cannot_be_read])
