#!/usr/bin/env python3
"""bitpane on a real pseudo-terminal: keys that come as escape sequences, and
the line ends the terminal is sent, with the terminal's own newline
conversion on and off; --help, --version and names that hold control
characters, on the terminal and through a pipe; names at the edge of the
console's buffer. Also a screen file cut short during a key wait: the
terminal is restored and the output's last line ended before the reason.
With --locale, only the messages in a Japanese locale that is not UTF-8
(made with localedef in the test's folder); status 77 when it cannot be made.

    pty_test.py BITPANE [--locale]
"""
import fcntl
import os
import resource
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

from harness import check, failures, state

BITPANE = os.path.abspath(sys.argv[1])


def read_ready(master, output, timeout):
    """Appends what the terminal has to output; False when nothing came."""
    ready, _, _ = select.select([master], [], [], timeout)
    if not ready:
        return False
    try:
        data = os.read(master, 4096)
    except OSError:
        return False
    output += data
    return bool(data)


def environment(work, locale="C.UTF-8"):
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": locale,
            "LC_ALL": locale, "HOME": work, "XDG_STATE_HOME": work,
            "BITPANE_SCREEN": os.path.join(work, "screen")}


def run(work, args, steps=(), onlcr=True, env=None, nonblocking=False):
    """Runs bitpane on a new terminal. Each step is (text, action): once the
    terminal shows text and bitpane waits for a key (the terminal is raw),
    action is done: bytes are typed, a function is called with the process.
    With nonblocking, standard input is in non-blocking mode. Returns the exit
    status, what the terminal was sent, and whether its settings are as
    they were."""
    master, slave = os.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[1] |= termios.OPOST
    if onlcr:
        attrs[1] |= termios.ONLCR
    else:
        attrs[1] &= ~termios.ONLCR
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    before = termios.tcgetattr(slave)
    os.set_blocking(slave, not nonblocking)
    proc = subprocess.Popen([BITPANE] + args, stdin=slave, stdout=slave, stderr=slave,
                            cwd=work, env=env or environment(work), start_new_session=True,
                            preexec_fn=no_core)
    output = bytearray()
    for text, action in steps:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and proc.poll() is None:
            raw = not termios.tcgetattr(slave)[3] & termios.ICANON
            if text.encode() in output and raw:
                break
            read_ready(master, output, 0.01)
        else:
            break
        if callable(action):
            action(proc)
        else:
            os.write(master, action)
    deadline = time.monotonic() + 10
    while proc.poll() is None and time.monotonic() < deadline:
        read_ready(master, output, 0.01)
    if proc.poll() is None:
        proc.kill()
    status = proc.wait()
    while read_ready(master, output, 0.05):
        pass
    after = termios.tcgetattr(slave)
    os.close(slave)
    os.close(master)
    return status, bytes(output), before == after


def piped(work, args):
    """What bitpane writes into a pipe."""
    return subprocess.run([BITPANE] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          cwd=work, env=environment(work)).stdout


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def raw_for_keys(slave):
    """Whether the terminal is as bitpane sets it for a key wait: no line
    editing and no signal keys (a shell's line editor keeps the keys)."""
    lflag = termios.tcgetattr(slave)[3]
    return not lflag & (termios.ICANON | termios.ISIG)


def shell_run(work, stop):
    """`bitpane /k a b c` typed into an interactive bash with job control on
    a new terminal. While bitpane waits after a, it gets the signal stop
    from outside, and `fg` is typed once bash is back. Returns whether the
    terminal then became raw again by itself, what the terminal was sent
    from `fg` on, and the run's exit status as bash saw it."""
    master, slave = os.openpty()
    env = dict(environment(work), PS1="PROMPT$ ", TERM="dumb")

    def controlling_terminal():
        no_core()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    shell = subprocess.Popen(["bash", "--norc", "--noprofile", "-i"], stdin=slave,
                             stdout=slave, stderr=slave, cwd=work, env=env,
                             start_new_session=True, preexec_fn=controlling_terminal)
    output = bytearray()

    def wait_for(condition):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and shell.poll() is None:
            if condition():
                return True
            read_ready(master, output, 0.01)
        return False

    def prompts():
        return output.count(b"PROMPT$ ")

    raw_again, after, status = False, b"", None
    try:
        wait_for(lambda: prompts() == 1)
        os.write(master, b"set -m\r")
        wait_for(lambda: prompts() == 2)
        os.write(master, shlex.quote(BITPANE).encode() + b" /k a b c\r")
        if wait_for(lambda: b"[a]" in output and raw_for_keys(slave)):
            pid = os.tcgetpgrp(master)
            os.kill(pid, stop)
            wait_for(lambda: prompts() == 3)
            start = len(output)
            os.write(master, b"fg\r")
            raw_again = wait_for(lambda: b" /k a b c\r\n" in output[start:]
                                 and raw_for_keys(slave))
            os.write(master, b"x")
            wait_for(lambda: b"[b]" in output[start:] and raw_for_keys(slave))
            os.write(master, b"\x1b")
            wait_for(lambda: prompts() == 4)
            os.write(master, b"echo status=$?\r")
            wait_for(lambda: b"status=" in output[start:] and prompts() == 5)
            after = bytes(output[start:])
            found = after.split(b"status=")
            if len(found) == 3:
                status = int(found[2].split(b"\r")[0])
    finally:
        shell.kill()
        shell.wait()
        os.close(slave)
        os.close(master)
    return raw_again, after, status


def stopped_run(work, ignored=False):
    """`bitpane /k a b c` as the foreground job of a session whose leader
    does nothing to the terminal (unlike bash, which sets it its own way
    when a job stops). While bitpane waits after a, it gets SIGTSTP; once
    it is stopped the terminal's settings are looked at, then it gets
    SIGCONT. With ignored, the caller ignores SIGTSTP: the run is not
    stopped, and goes on. Returns whether the terminal was as before the
    run while it was stopped, whether it was raw again after SIGCONT, and
    what the terminal was sent."""
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    env = environment(work)
    leader = os.fork()
    if leader == 0:
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            job = os.fork()
            if job == 0:
                os.setpgid(0, 0)
                signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                os.tcsetpgrp(slave, os.getpid())
                signal.signal(signal.SIGTTOU, signal.SIG_DFL)
                if ignored:
                    signal.signal(signal.SIGTSTP, signal.SIG_IGN)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                os.chdir(work)
                no_core()
                os.execve(BITPANE, [BITPANE, "/k", "a", "b", "c"], env)
            os.setpgid(job, job)
            _, status = os.waitpid(job, 0)
            os._exit(os.waitstatus_to_exitcode(status) & 0xFF)
        finally:
            os._exit(127)
    output = bytearray()

    def wait_for(condition):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if condition():
                return True
            read_ready(master, output, 0.01)
        return False

    given_back, raw_again = False, False
    try:
        if wait_for(lambda: b"[a]" in output and raw_for_keys(slave)):
            job = os.tcgetpgrp(master)
            os.kill(job, signal.SIGTSTP)
            if not ignored:
                if wait_for(lambda: state(job) == "T"):
                    given_back = termios.tcgetattr(slave) == before
                os.kill(job, signal.SIGCONT)
                raw_again = wait_for(lambda: raw_for_keys(slave))
            os.write(master, b"x")
            wait_for(lambda: b"[b]" in output and raw_for_keys(slave))
            os.write(master, b"\x1b")
        wait_for(lambda: state(leader) in ("Z", "gone"))
    finally:
        try:
            os.kill(leader, signal.SIGKILL)
        except OSError:
            pass
        os.waitpid(leader, 0)
        while read_ready(master, output, 0.05):
            pass
        os.close(slave)
        os.close(master)
    return given_back, raw_again, bytes(output)


USAGE = ("\r\nbitpane Ver1.01\r\nusage: bitpane /[cks] filename[.xbm] [x(dot) y(dot)]"
         "\r\n  Option ::\r\n    NONE : LOAD\r\n    c    : CLEAR\r\n    k    : WAIT KEY"
         "\r\n    s    : SAVE")
FACES = ("\r\n (o)(o) 「簡単ですね」                       (＞＜)"
         "\r\n ((‥))         「え？これだけでいいのほ？」 {(‥)}"
         "\r\n  {^^}  「はい☆ミ」                         ~{uu}~")
HOME = b"\x1b[2J\x1b[1;1H"
NO_FILE = "ファイルがないみたいです。はい☆ミ"


def locale_main():
    """The messages in EUC-JP on a terminal of a ja_JP.EUC-JP locale."""
    work = tempfile.mkdtemp(prefix="bitpane-pty.")
    try:
        locales = os.path.join(work, "locales")
        os.mkdir(locales)
        made = subprocess.run(["localedef", "-i", "ja_JP", "-f", "EUC-JP",
                               os.path.join(locales, "ja_JP.EUC-JP")], capture_output=True)
        if not os.path.exists(os.path.join(locales, "ja_JP.EUC-JP", "LC_CTYPE")):
            print("cannot make the locale ja_JP.EUC-JP:", made.stderr.decode(errors="replace"))
            sys.exit(77)
        env = environment(work, "ja_JP.EUC-JP")
        env["LOCPATH"] = locales
        for what, args, want in [("fatal message", ["missing"], "\r\n[missing]" + NO_FILE),
                                 ("long usage text", ["/h"], USAGE + FACES)]:
            status, out, same = run(work, args, env=env)
            want = want.replace(NO_FILE, "\x1b[2J\x1b[1;1H" + NO_FILE).encode("euc_jp") + b"\r\n"
            check("EUC-JP: " + what, out == want and same, repr(out))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    work = tempfile.mkdtemp(prefix="bitpane-pty.")
    try:
        picture = ("#define a_width 8\n#define a_height 1\n"
                   "static char a_bits[] = {\n   0x01};\n")
        for name in "abc":
            with open(os.path.join(work, name + ".xbm"), "w") as f:
                f.write(picture)

        # Escape pressed twice quickly, both in one read: the first ends the run.
        status, out, same = run(work, ["/k", "a", "b"], [("[a]", b"\x1b\x1b")])
        check("ESC ESC is two Escapes", status == 0 and b"[b]" not in out and same,
              repr((status, out)))

        # A key that sends a sequence is one key: after it b is loaded, and
        # the Escape typed then ends the run before c.
        keys = {"Linux console F1": b"\x1b[[A", "Linux console F2": b"\x1b[[B",
                "Linux console F3": b"\x1b[[C", "Linux console F4": b"\x1b[[D",
                "Linux console F5": b"\x1b[[E", "arrow up": b"\x1b[A",
                "xterm F1": b"\x1bOP", "xterm F5": b"\x1b[15~", "Alt+Ctrl-Space": b"\x1b\x00"}
        for what, key in keys.items():
            status, out, same = run(work, ["/k", "a", "b", "c"],
                                    [("[a]", key), ("[b]", b"\x1b")])
            check(what + " is one key", status == 0 and b"[b]" in out and b"[c]" not in out
                  and same, repr((status, out)))

        # Each line end reaches the terminal as one CR LF, and the output
        # ends at the start of a line.
        usage = (USAGE + "\r\n").encode()
        home = HOME
        # A name that sets the title, one whose ESC would swallow what
        # follows, and each kind of control byte: shown as ?, the rest kept.
        title = b"t\x1b]0;pwned\x07"
        with open(os.path.join(work.encode(), title + b".xbm"), "w") as f:
            f.write(picture)
        names = [(title, b"t?]0;pwned?", b"\r\n"),
                 (b"end\x1b", b"end?", home + (NO_FILE + "\r\n").encode()),
                 (b"\x01\x1f\x7f \xc3\xa9~", b"??? \xc3\xa9~", home + (NO_FILE + "\r\n").encode())]
        # In UTF-8: a C1 control as a byte and as a character (CSI would
        # colour all that follows), the first and last of them, bytes of
        # no valid character, and a Japanese name, which is kept.
        missing = home + (NO_FILE + "\r\n").encode()
        names += [(b"a\x9b31mb", b"a?31mb", missing),
                  (b"a\xc2\x9b31mb", b"a?31mb", missing),
                  (b"\xc2\x80\xc2\x9f\xc2\xa9", b"??\xc2\xa9", missing),
                  (b"\xff\xc3(\xe3\x81", b"??(??", missing),
                  ("写真".encode(), "写真".encode(), missing)]
        # In the C locale only ASCII is a character: each other byte is ?.
        c_names = [(b"a\x9b31mb", b"a?31mb"), (b"a\xc2\x9b31mb", b"a??31mb"),
                   ("写真".encode(), b"??????"), (b"\xff~", b"?~")]
        runs = [("usage", [], usage),
                ("--help", ["--help"], (USAGE + FACES + "\r\n").encode()),
                ("--version", ["--version"], b"bitpane 1.01\r\n"),
                ("load", ["a"], b"\r\n[a]\r\n"),
                ("fatal message", ["missing"],
                 b"\r\n[missing]" + home + "ファイルがないみたいです。はい☆ミ\r\n".encode()),
                ("save", ["/s", "saved", "8", "1"],
                 b"\r\n[saved]" + home + "ちょっと待っててください。はい☆ミ".encode() + home +
                 "おわったみたいです。はい☆ミ\r\n".encode())]
        runs += [("name %r" % typed, [typed], b"\r\n[" + shown + b"]" + after)
                 for typed, shown, after in names]
        # Echoes about as long as the console's buffer, on either side of it.
        runs += [("name of %d bytes" % n, ["n" * n],
                  b"\r\n[" + b"n" * n + b"]" + home + (NO_FILE + "\r\n").encode())
                 for n in range(1016, 1032)]
        for onlcr in (True, False):
            for what, args, want in runs:
                if os.path.exists(os.path.join(work, "saved.xbm")):
                    os.unlink(os.path.join(work, "saved.xbm"))
                status, out, same = run(work, args, onlcr=onlcr)
                check("%s, %s" % (what, "onlcr" if onlcr else "-onlcr"),
                      out == want and same, repr(out))

        # A locale whose characters cannot show the messages (C is ASCII):
        # they come in UTF-8.
        status, out, same = run(work, ["missing"], env=environment(work, "C"))
        check("C locale: UTF-8", out == b"\r\n[missing]" + HOME + (NO_FILE + "\r\n").encode()
              and same, repr(out))

        for typed, shown in c_names:
            status, out, same = run(work, [typed], env=environment(work, "C"))
            check("name %r in the C locale" % typed, out == b"\r\n[" + shown + b"]" + missing
                  and same, repr(out))

        # Through a pipe the bytes are the program's, names byte for byte.
        for typed, _, _ in names + [(typed, None, None) for typed, _ in c_names]:
            out = piped(work, [typed])
            after = b"" if typed == title else HOME + NO_FILE.encode("cp932")
            check("name %r through a pipe" % typed, out == b"\r\n[" + typed + b"]" + after,
                  repr(out))
        for args, want in [(["--version"], b"bitpane 1.01\r\n"),
                           (["--help"], (USAGE + FACES).encode("cp932"))]:
            out = piped(work, args)
            check("%s through a pipe" % args[0], out == want, repr(out))

        # The screen file cut short while bitpane waits: status 9, the
        # terminal as it was, and the echo's line ended before the reason.
        screen = os.path.join(work, "screen")
        status, out, same = run(work, ["/k", "a", "b"], [("[a]", lambda _: os.truncate(screen, 0)),
                                                         ("", b"x")])
        check("screen cut short during a key wait",
              status == 9 and same and out.startswith(b"\r\n[a]\r\nbitpane: " + screen.encode())
              and out.endswith(b"\r\n") and out.count(b"\n") == 3, repr((status, out)))
        os.unlink(screen)

        # Every signal whose default action ends the process, sent during a
        # key wait: the terminal as it was and the echo's line ended, then
        # the run ends by that signal.
        names = ["SIGHUP", "SIGINT", "SIGQUIT", "SIGTERM", "SIGUSR1", "SIGUSR2", "SIGALRM",
                 "SIGVTALRM", "SIGPROF", "SIGXCPU", "SIGPWR", "SIGIO", "SIGSTKFLT", "SIGBUS",
                 "SIGABRT", "SIGSEGV", "SIGILL", "SIGFPE", "SIGTRAP", "SIGSYS"]
        numbers = [getattr(signal, n) for n in names if hasattr(signal, n)]
        for number in numbers + [signal.SIGRTMIN, signal.SIGRTMAX]:
            status, out, same = run(work, ["/k", "a", "b"],
                                    [("[a]", lambda proc: proc.send_signal(number))])
            check("%s during a key wait" % signal.strsignal(number),
                  status == -number and same and out == b"\r\n[a]\r\n", repr((status, out)))

        # Standard input left in non-blocking mode: each key wait waits for
        # its key, and the Escape typed at b ends the run before c.
        status, out, same = run(work, ["/k", "a", "b", "c"], [("[a]", b"x"), ("[b]", b"\x1b")],
                                nonblocking=True)
        check("a key wait on a non-blocking terminal", status == 0 and same and
              out == b"\r\n[a]\r\n[b]\r\n", repr((status, out)))

        # Stopped during a key wait under a shell's job control, then fg:
        # raw again at once, so x is taken without Enter and not echoed.
        for stop in (signal.SIGTSTP, signal.SIGSTOP):
            raw_again, after, status = shell_run(work, stop)
            # What the terminal showed after fg echoed the command (which
            # holds the program's path): an echoed x would come before [b].
            shown = after.split(b" /k a b c\r\n", 1)[-1]
            keys = shown.split(b"[b]", 1)[0]
            check("%s during a key wait, then fg" % signal.strsignal(stop),
                  raw_again and status == 0 and b"[b]" in shown and b"x" not in keys
                  and b"[c]" not in shown, repr((raw_again, status, after)))

        # Stopped where no shell sets the terminal: while stopped it is as
        # it was before the run; continued, raw again for the key.
        given_back, raw_again, out = stopped_run(work)
        check("stopped during a key wait: the terminal given back, raw again on continue",
              given_back and raw_again and out == b"\r\n[a]\r\n[b]\r\n",
              repr((given_back, raw_again, out)))
        # A caller that ignores SIGTSTP: it stays ignored, and the wait goes on.
        _, _, out = stopped_run(work, ignored=True)
        check("SIGTSTP ignored by the caller during a key wait", out == b"\r\n[a]\r\n[b]\r\n",
              repr(out))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if sys.argv[2:] == ["--locale"]:
    locale_main()
else:
    main()
if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("pty test passed")
