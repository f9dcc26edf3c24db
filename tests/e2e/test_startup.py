"""Start-up and shutdown of the real binary: --check, the command line, a modem
played on a pseudo-terminal, the abort paths, SIGTERM and the console in tmux."""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import termios
import time

from fgtest import (BASE_CFG, BINARY, BootDir, Fail, Host, PtyModem, Tmux, check, free_port, main,
                    run)


def test_check_reports_config_errors():
    cases = [
        ("valid", BASE_CFG, 0, ""),
        ("missing file", None, 1, "Config file error occurred\nUnable to find FERNGATE.CFG\n"),
        ("bad port", BASE_CFG.replace("PORT:1", "PORT:5"), 1,
         "Config file error occurred\nInvalid COM Port\n"),
        ("no users", "\n".join(l for l in BASE_CFG.split("\n") if not l.startswith("USER:")), 1,
         "Config file error occurred\nNo Users Defined\n"),
    ]
    for name, cfg, status, out in cases:
        boot = BootDir()
        if cfg is None:
            os.remove(os.path.join(boot.path, "FERNGATE.CFG"))
        else:
            boot.write("FERNGATE.CFG", cfg)
        r = run(boot.args() + ["--check"], boot.path)
        check(r.returncode == status, "%s: status %d, want %d" % (name, r.returncode, status))
        check(r.stdout.decode() == out, "%s: printed %r, want %r" % (name, r.stdout, out))
        boot.cleanup()


def test_check_points_at_the_line():
    """The host's own error text stays as it is on standard output; standard
    error names the line that stopped the reading, and the lines passed over."""
    init = "INIT:" + "A" * 49
    cfg = (BASE_CFG.replace("INIT:ATZ", init)
           .replace("LOG:Y", "USR:BOB,SMITH,HIDDEN,5\nRINGBACK: Y")
           .replace("USER:BOB,BROWN,BUILDER,1", "USER:BOB,BROWN,BUILDER,11"))
    boot = BootDir(cfg)
    r = run(boot.args() + ["--check"], boot.path)
    out, err = r.stdout.decode(), r.stderr.decode("latin-1")
    check(r.returncode == 1, "status %d" % r.returncode)
    check(out == "Config file error occurred\nNo Users Defined\n", "stdout %r" % out)
    want = ("FERNGATE.CFG:4: reading stopped here: Modem Initialization string too long\n"
            "    %s\n"
            "FERNGATE.CFG:6: warning: unknown keyword \"USR:\": line ignored\n" % init)
    check(err == want, "stderr %r, want %r" % (err, want))

    # Mended, the next fault is the account line, its password masked; the
    # unknown line keeps its password out of standard error too.
    boot.write("FERNGATE.CFG", cfg.replace(init, "INIT:ATZ"))
    r = run(boot.args() + ["--check"], boot.path)
    out, err = r.stdout.decode(), r.stderr.decode("latin-1")
    check(out == "Config file error occurred\nError in user account #3\n", "stdout %r" % out)
    for line in ("FERNGATE.CFG:7: warning: the letter must follow the colon: \"RINGBACK:\" "
                 "with white space before it reads as N\n    RINGBACK: Y\n",
                 "FERNGATE.CFG:11: reading stopped here: Error in user account #3\n"
                 "    USER:BOB,BROWN,*******,11\n"):
        check(line in err, "missing %r in %r" % (line, err))
    check("BUILDER" not in err and "HIDDEN" not in err, "a password on stderr: %r" % err)
    boot.cleanup()


def test_check_remarks_on_what_changes_who_may_do_what():
    """Levels that do not read as written, an account without a level, a name
    taken twice, missing batch files: warnings naming the line, status 0."""
    cfg = (BASE_CFG.replace("LOG:Y", "LOG:Y\nSYSOP:ten\nSHELL:5\nEXTERNAL:Zmodem,ZMSEND,ZMRECV")
           .replace("USER:BOB,BROWN,BUILDER,1", "USER:BOB,BROWN,BUILDER\nUSER:alice,johnson,X,9"))
    boot = BootDir(cfg)
    boot.write("ZMSEND.BAT", "exit 0\n")
    r = run(boot.args() + ["--check"], boot.path)
    err = r.stderr.decode("latin-1")
    check(r.returncode == 0 and r.stdout == b"", "status %d, %r" % (r.returncode, r.stdout))
    want = ("FERNGATE.CFG:7: warning: the level \"ten\" is not a number: read as 0 (every caller)\n"
            "    SYSOP:ten\n"
            "FERNGATE.CFG:8: warning: the remote shell is open to callers of level 5 and above, "
            "but the start-up directory C:\\FILES has no FGREMOTE.BAT: callers there are told "
            "\"Could not find FGREMOTE.BAT\"\n"
            "FERNGATE.CFG:9: warning: the upload batch file ZMRECV.BAT is not in the boot "
            "directory: protocol 3 fails at every upload\n"
            "FERNGATE.CFG:13: warning: no level: the account has level 0\n"
            "    USER:BOB,BROWN,*******\n"
            "FERNGATE.CFG:14: warning: the same name as the account of line 12: logon takes this "
            "one, never that one\n"
            "    USER:alice,johnson,*,9\n")
    check(err == want, "stderr %r, want %r" % (err, want))
    boot.cleanup()


def test_check_tests_the_start_up_directory_as_start_up_does():
    boot = BootDir(BASE_CFG.replace("START:C:\\FILES", "START:D:\\FILES"))
    r = run(boot.args() + ["--check"], boot.path)
    check(r.returncode == 1, "status %d" % r.returncode)
    check(r.stdout == b"Error accessing Start-up directory!\n", "stdout %r" % r.stdout)
    want = b"ferngate: start-up directory D:\\FILES: drive D: is not mapped (no --drive D=DIR)\n"
    check(r.stderr == want, "stderr %r" % r.stderr)

    # The same --drive options as a run: with drive D the check passes.
    r = run(boot.args() + ["--drive", "D=" + boot.path, "--check"], boot.path)
    check(r.returncode == 0 and r.stdout == b"" and r.stderr == b"",
          "with drive D: status %d, %r %r" % (r.returncode, r.stdout, r.stderr))

    boot.write("FERNGATE.CFG", BASE_CFG.replace("START:C:\\FILES", "START:C:\\NOPE"))
    r = run(boot.args() + ["--check"], boot.path)
    want = ("ferngate: start-up directory C:\\NOPE: %s/NOPE: No such file or directory\n"
            % os.path.realpath(boot.path)).encode()
    check(r.returncode == 1 and r.stderr == want, "missing: %r" % r.stderr)

    # Start-up itself stops there, with the same reason after the abort message.
    r = run(boot.args() + ["--headless", "--com1", "modem:%d" % free_port()], boot.path)
    out = r.stdout.decode("latin-1")
    check(r.returncode == 1, "run: status %d" % r.returncode)
    check(out.endswith("Ferngate Execution Aborted!\n\nError accessing Start-up directory!\n\n"),
          "run: stdout %r" % out[-200:])
    check(r.stderr == want, "run: stderr %r" % r.stderr)
    boot.cleanup()


def test_demo_configuration_checks_clean():
    # Not one remark on standard error for the demo's boot directory, so that
    # what --check says of a configuration made from it stands out (the
    # installed example is checked so by the installed-tree test).
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo")
    r = run(["--drive", "D=" + path, "--check"], path)
    check(r.returncode == 0 and r.stdout == b"" and r.stderr == b"",
          "status %d, %r %r" % (r.returncode, r.stdout, r.stderr[:300]))


def test_start_up_that_stops_names_the_line():
    """A real start-up prints the host's texts and then, on standard error,
    the remark --check gives, so that the journal names the line too."""
    boot = BootDir(BASE_CFG.replace("BAUD:2400", "BAUD:9601").replace("LOG:Y", "LOG:Y\nFOO"))
    remark = ("FERNGATE.CFG:3: reading stopped here: Invalid Baud Rate\n    BAUD:9601\n"
              "FERNGATE.CFG:7: warning: unknown keyword \"FOO\": line ignored\n")
    check_run = run(boot.args() + ["--check"], boot.path)
    check(check_run.stderr.decode() == remark, "--check: %r" % check_run.stderr)
    r = run(boot.args() + ["--headless", "--com1", "modem:%d" % free_port()], boot.path)
    out = r.stdout.decode("latin-1")
    check(r.returncode == 1, "status %d" % r.returncode)
    check(out.startswith("Config file error occurred\nInvalid Baud Rate\n"), "stdout %r" % out)
    check(out.endswith("Ferngate Execution Aborted!\n\nInvalid Baud Rate\n\n"), "stdout %r" % out)
    check(r.stderr.decode() == remark, "stderr %r, want %r" % (r.stderr, remark))
    # Under systemd standard error is the journal: the remark comes after the
    # abort message there too.
    r = subprocess.run([BINARY] + boot.args() + ["--headless", "--com1", "modem:%d" % free_port()],
                       cwd=boot.path, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       env=dict(os.environ, JOURNAL_STREAM="8:1"))
    both = r.stdout.decode("latin-1")
    check(both.endswith("Ferngate Execution Aborted!\n\nInvalid Baud Rate\n\n" + remark),
          "journal %r" % both[-400:])
    boot.cleanup()


def test_headless_start_says_what_it_answers():
    """One journal line once the host is up, before the first call."""
    boot = BootDir()
    port, ssh, web = free_port(), free_port(), free_port()
    host = Host(boot, ["--com1", "modem:0.0.0.0:%d,ssh=%d,web=%d" % (port, ssh, web)])
    try:
        want = "vmodem: answering telnet on 0.0.0.0:%d, ssh on %d, web on %d\n" % (port, ssh, web)
        host.wait_output(want)
        line = [l for l in host.output().split("\n") if "answering" in l]
        check(len(line) == 1 and re.match(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d vmodem: ", line[0]),
              "journal line %r" % line)
        check(host.stop() == 0, "stop")
    finally:
        host.stop(signal.SIGKILL)
    # A raw line under systemd: no time stamp of its own.
    port = free_port()
    out = open(os.path.join(boot.path, ".journal"), "wb")
    proc = subprocess.Popen([BINARY] + boot.args() + ["--headless", "--com1", "modem:%d,raw" % port],
                            cwd=boot.path, stdout=out, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, env=dict(os.environ, JOURNAL_STREAM="8:1"))
    try:
        end = time.time() + 10
        want = "\nvmodem: answering raw on 127.0.0.1:%d\n" % port
        while want not in "\n" + boot.read(".journal") and time.time() < end:
            time.sleep(0.05)
        check(want in "\n" + boot.read(".journal"), "journal %r" % boot.read(".journal"))
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=15)
        out.close()
    boot.cleanup()


def test_demo_script_moves_every_port():
    """scripts/demo, on a copy of the source tree's demo, takes its three
    ports from FERNGATE_DEMO_PORT, FERNGATE_DEMO_SSH_PORT and
    FERNGATE_DEMO_WEB_PORT: the journal says what it answers."""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    tree = tempfile.mkdtemp(prefix="fg-demo-")
    os.mkdir(os.path.join(tree, "scripts"))
    shutil.copy(os.path.join(top, "scripts", "demo"), os.path.join(tree, "scripts", "demo"))
    shutil.copytree(os.path.join(top, "demo"), os.path.join(tree, "demo"),
                    ignore=shutil.ignore_patterns("FERNGATE.LOG", "*.FG", "FERNGATE.KEY", "*.LCK"))
    port, ssh, web = free_port(), free_port(), free_port()
    env = dict(os.environ, FERNGATE_BIN=BINARY, FERNGATE_DEMO_PORT=str(port),
               FERNGATE_DEMO_SSH_PORT=str(ssh), FERNGATE_DEMO_WEB_PORT=str(web))
    out_path = os.path.join(tree, "out")
    with open(out_path, "wb") as out:
        proc = subprocess.Popen(["sh", os.path.join(tree, "scripts", "demo"), "--headless"],
                                cwd=tree, env=env, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
    try:
        want = "vmodem: answering telnet on 127.0.0.1:%d, ssh on %d, web on %d\n" % (port, ssh, web)
        end = time.time() + 20
        while want not in open(out_path, encoding="latin-1").read():
            check(proc.poll() is None and time.time() < end,
                  "demo: %r" % open(out_path, encoding="latin-1").read()[-1000:])
            time.sleep(0.1)
        banner = open(out_path, encoding="latin-1").read()
        check("telnet localhost %d" % port in banner and "ssh -p %d " % ssh in banner
              and "http://localhost:%d/" % web in banner, "banner %r" % banner[:600])
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=15)
        shutil.rmtree(tree, ignore_errors=True)


def test_check_leaves_session_file_alone():
    boot = BootDir()
    boot.write("FERNGATE.TMP", "\nLEFT OVER on locally on Mon Jan 07 14:05:09 1991\n")
    r = run(boot.args() + ["--check"], boot.path)
    check(r.returncode == 0, "status %d" % r.returncode)
    check(boot.exists("FERNGATE.TMP") and not boot.exists("FERNGATE.LOG"),
          "--check touched the session file")
    boot.cleanup()


def test_bad_command_line():
    boot = BootDir()
    for args in (["--bogus"], ["--com1"], ["--drive", "C=" + boot.path + "/nothing"],
                 ["--drive", "CC=/"]):
        r = run(args, boot.path)
        err = r.stderr.decode()
        check(r.returncode == 2, "%s: status %d" % (args, r.returncode))
        check(err.count("\n") == 1 and err.strip(), "%s: stderr %r" % (args, err))
    r = run(["--version"], boot.path)
    check(r.returncode == 0 and b"1.00" in r.stdout, "--version")
    r = run(["--help"], boot.path)
    check(r.returncode == 0 and b"--com1" in r.stdout, "--help")
    # The virtual modem's SPEC as --help shows it (broken over lines) is the
    # one the README and the modem notes show, and the manual page names each
    # of its options.
    help_lines = r.stdout.decode().splitlines()
    first = next(i for i, l in enumerate(help_lines) if l.strip().startswith("modem:"))
    spec = help_lines[first].strip()
    for line in help_lines[first + 1:]:
        if not line.strip().startswith("[,"):
            break
        spec += line.strip()
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    for doc in ("README.md", os.path.join("docs", "virtual-modem.md")):
        with open(os.path.join(root, doc)) as f:
            check("`" + spec + "`" in f.read(), "%s does not show %s" % (doc, spec))
    with open(os.path.join(root, "packaging", "ferngate.8")) as f:
        manual = f.read()
    for name in re.findall(r"\[,([a-z0-9]+)", spec):
        check(re.search(r"^\.B[IR]? " + name + r"(=| |,|$)", manual, re.M),
              "manual page does not name the modem option " + name)
    boot.cleanup()


def test_port_that_cannot_open_aborts_and_merges_session_file():
    boot = BootDir()
    boot.write("FERNGATE.TMP", "\nLEFT OVER on locally on Mon Jan 07 14:05:09 1991\n")
    boot.write("FERNGATE.LOG", "\nOLDER on locally on Sun Jan 06 10:00:00 1991\n")
    r = run(boot.args() + ["--headless", "--com1", boot.path + "/no-such-device"], boot.path)
    out = r.stdout.decode("latin-1")
    check(r.returncode == 1, "status %d" % r.returncode)
    check(out.endswith("\n\n\nFerngate Execution Aborted!\n\nFailed to open COM1\n\n\n"),
          "abort text: %r" % out[-200:])
    log = boot.read("FERNGATE.LOG")
    check(not boot.exists("FERNGATE.TMP"), "session file still there")
    check(log.index("LEFT OVER") < log.index("OLDER"), "merge order: %r" % log)
    boot.cleanup()


def test_boot_directory_off_the_drives():
    boot = BootDir()
    other = BootDir()
    r = run(other.args() + ["--headless"], boot.path)
    check(r.returncode == 1, "status %d" % r.returncode)
    check(b"Boot-Up path not on a drive" in r.stdout, "printed %r" % r.stdout)
    boot.cleanup()
    other.cleanup()


def test_modem_on_a_pty_reaches_the_wait_and_sigterm_stops():
    boot = BootDir(BASE_CFG.replace("INIT:ATZ", "RESET:ATZ\nINIT:AT&F E1 Q0"))
    modem = PtyModem()
    host = Host(boot, ["--com1", modem.path])
    try:
        modem.read_until(b"ATZ\r")
        modem.send(b"ATZ\r\r\nOK\r\n")
        modem.read_until(b"AT&F E1 Q0\r")
        attrs = termios.tcgetattr(modem.slave)
        check(attrs[4] == termios.B2400 and attrs[5] == termios.B2400,
              "line speed not 2400: %r" % attrs[4:6])
        modem.send(b"\r\nOK\r\n")
        host.wait_output("serial: answering on %s\n" % modem.path)  # the host now waits for a ring
        check(host.proc.poll() is None, "host stopped: %r" % host.output())
        status = host.stop(signal.SIGTERM)
        check(status == 0, "exit status %d after SIGTERM, output %r" % (status, host.output()))
    finally:
        host.stop(signal.SIGKILL)
        modem.close()
        boot.cleanup()


def test_console_banner_waiting_screen_and_esc():
    boot = BootDir()
    modem = PtyModem()
    tm = Tmux("%s %s --com1 %s" % (BINARY, " ".join(boot.args()), modem.path), boot.path)
    try:
        modem.read_until(b"ATZ\r")
        rows = tm.wait_for("Initializing...").split("\n")
        check(rows[9].strip() == "Ferngate Plus - V1.00" and rows[9].index("F") == 29,
              "row 10: %r" % rows[9])
        check(rows[14].strip() == "Initializing...", "row 15: %r" % rows[14])
        modem.send(b"\r\nOK\r\n")
        rows = tm.wait_for("Waiting for Ring").split("\n")
        check("Waiting for Ring" in rows[10], "row 11: %r" % rows[10])
        tm.keys("Escape")
        s = tm.wait_for("EXITED=", timeout=15)
        check("EXITED=0" in s, "exit: %s" % s)
        check("Waiting for Ring" not in s, "screen not restored:\n%s" % s)
    finally:
        tm.close()
        modem.close()
        boot.cleanup()


def test_sigterm_on_the_console_restores_the_terminal():
    boot = BootDir()
    modem = PtyModem()
    pid_file = os.path.join(boot.path, ".pid")
    command = ("sh -c 'echo $$ > %s; exec %s %s --com1 %s'; echo EXITED=$?; stty -a"
               % (pid_file, BINARY, " ".join(boot.args()), modem.path))
    tm = Tmux(command, boot.path)
    try:
        modem.read_until(b"ATZ\r")
        modem.send(b"\r\nOK\r\n")
        tm.wait_for("Waiting for Ring")
        with open(pid_file) as f:
            os.kill(int(f.read()), signal.SIGTERM)
        s = tm.wait_for("EXITED=", timeout=15)
        check("EXITED=0" in s, "exit: %s" % s)
        check("Waiting for Ring" not in s, "screen not restored:\n%s" % s)
        modes = tm.wait_for(" icanon").split()
        check("echo" in modes and "icanon" in modes and "-icanon" not in modes,
              "terminal modes not restored:\n%s" % s)
    finally:
        tm.close()
        modem.close()
        boot.cleanup()


if __name__ == "__main__":
    main([test_check_reports_config_errors, test_check_points_at_the_line,
          test_check_remarks_on_what_changes_who_may_do_what,
          test_check_tests_the_start_up_directory_as_start_up_does,
          test_demo_configuration_checks_clean, test_start_up_that_stops_names_the_line,
          test_headless_start_says_what_it_answers, test_demo_script_moves_every_port,
          test_check_leaves_session_file_alone,
          test_bad_command_line, test_port_that_cannot_open_aborts_and_merges_session_file,
          test_boot_directory_off_the_drives, test_modem_on_a_pty_reaches_the_wait_and_sigterm_stops,
          test_console_banner_waiting_screen_and_esc,
          test_sigterm_on_the_console_restores_the_terminal])
