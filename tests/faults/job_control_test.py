#!/usr/bin/env python3
"""bitpane as a job on a real terminal, against job control and signals
while it is blocked: Ctrl-Z and fg while it waits to open a FIFO, and while
its output is held by Ctrl-S; stopped at a key wait and continued in the
background, where it must leave the terminal to the shell; the signals the
caller ignores, as /proc shows them; a key wait on a non-blocking terminal
woken by a caught signal, then a picture read to its end, which must not
spin. Every wait has a bound; a run past it fails.

    job_control_test.py BITPANE
"""
import errno
import fcntl
import os
import resource
import select
import shutil
import signal
import sys
import tempfile
import termios
import time

from harness import check, failures, state

BITPANE = os.path.abspath(sys.argv[1])
BOUND = 10  # seconds for each thing awaited

PICTURE = b"#define a_width 8\n#define a_height 1\nstatic char a_bits[] = {\n   0x01};\n"
HOME = b"\x1b[2J\x1b[1;1H"
NOT_XBM = "これってXBMのデータじゃないみたいです。はい☆ミ".encode()


def syscall(pid):
    """The number of the system call the process is blocked in, or None."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            field = f.read().split()[0]
    except (OSError, IndexError):
        return None
    return int(field) if field.lstrip("-").isdigit() else None


def blocked_in(pid, number):
    return state(pid) == "S" and syscall(pid) == number


def probe(block):
    """The number of the system call that block() waits in, as a child of
    this process shows it."""
    child = os.fork()
    if child == 0:
        try:
            block()
        finally:
            os._exit(0)
    try:
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline:
            number = syscall(child)
            if state(child) == "S" and number is not None and number >= 0:
                return number
            time.sleep(0.005)
        return None
    finally:
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)


def fifo_open_call(work):
    path = os.path.join(work, "probe-fifo")
    os.mkfifo(path)
    try:
        return probe(lambda: os.open(path, os.O_RDONLY))
    finally:
        os.unlink(path)


def write_call():
    r, w = os.pipe()

    def fill():
        while True:
            os.write(w, b"x" * 65536)

    try:
        return probe(fill)
    finally:
        os.close(r)
        os.close(w)


def poll_call():
    r, w = os.pipe()
    try:
        p = select.poll()
        p.register(r, select.POLLIN)
        return probe(lambda: p.poll())
    finally:
        os.close(r)
        os.close(w)


def raw_for_keys(slave):
    return not termios.tcgetattr(slave)[3] & (termios.ICANON | termios.ISIG)


def signal_bits(numbers):
    bits = 0
    for n in numbers:
        bits |= 1 << (n - 1)
    return bits


def proc_mask(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1], 16)
    return None


class Session:
    """bitpane /k ... as the foreground job of a new terminal's session. The
    session's leader plays the shell: told so, it continues the job in the
    foreground (fg) or takes the terminal, sets it its own way and continues
    the job in the background (bg). Ends with the job's status."""

    def __init__(self, work, args, ignored=(), nonblocking=False, output=None):
        self.master, self.slave = os.openpty()
        self.before = termios.tcgetattr(self.slave)
        # The shell's own settings, which differ from those the job found.
        self.shells = termios.tcgetattr(self.slave)
        self.shells[6][termios.VERASE] = b"\x08"
        self.output = bytearray()
        commands, self.commands = os.pipe()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
               "LC_ALL": "C.UTF-8", "HOME": work, "XDG_STATE_HOME": work,
               "BITPANE_SCREEN": os.path.join(work, "screen")}
        self.leader = os.fork()
        if self.leader == 0:
            try:
                os.close(self.commands)
                os.close(self.master)  # the test's end going away hangs the session up
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # as a shell
                job = os.fork()
                if job == 0:
                    os.setpgid(0, 0)
                    os.tcsetpgrp(self.slave, os.getpid())
                    for number in range(1, signal.NSIG):
                        try:
                            signal.signal(number, signal.SIG_DFL)
                        except (OSError, ValueError):
                            pass
                    for number in ignored:
                        signal.signal(number, signal.SIG_IGN)
                    for fd in (0, 1, 2):
                        os.dup2(self.slave, fd)
                    if output is not None:
                        os.dup2(os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), 1)
                    if nonblocking:
                        os.set_blocking(0, False)
                    os.chdir(work)
                    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                    os.execve(BITPANE, [BITPANE] + args, env)
                os.setpgid(job, job)
                with os.fdopen(commands) as told:
                    for command in told:
                        if command.strip() == "fg":
                            os.tcsetpgrp(self.slave, job)
                        else:
                            os.tcsetpgrp(self.slave, os.getpgrp())
                            termios.tcsetattr(self.slave, termios.TCSANOW, self.shells)
                        os.killpg(job, signal.SIGCONT)
                _, status = os.waitpid(job, 0)
                os._exit(os.waitstatus_to_exitcode(status) & 0xFF)
            finally:
                os._exit(127)
        os.close(commands)
        self.job = None
        self.wait_for(lambda: self.foreground() not in (None, 0, self.leader))
        self.job = self.foreground()

    def foreground(self):
        try:
            return os.tcgetpgrp(self.master)
        except OSError:
            return None

    def wait_for(self, condition):
        """Reads what the terminal is sent until condition holds; False at
        the bound."""
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline:
            if condition():
                return True
            ready, _, _ = select.select([self.master], [], [], 0.005)
            if ready:
                try:
                    self.output += os.read(self.master, 4096)
                except OSError:
                    pass
        return condition()

    def shows(self, text):
        return text in self.output

    def key_wait(self, after=b""):
        """Waits until after has been shown and the job waits for a key."""
        return self.wait_for(lambda: self.shows(after) and raw_for_keys(self.slave)
                             and state(self.job) == "S")

    def type(self, data):
        os.write(self.master, data)

    def tell(self, command):
        os.write(self.commands, command.encode() + b"\n")

    def end(self):
        """The job's exit status, or None when it did not end in time."""
        os.close(self.commands)
        self.commands = -1
        ended = self.wait_for(lambda: state(self.leader) in ("Z", "gone"))
        status = None
        if not ended:
            for pid in (self.job, self.leader):
                try:
                    os.kill(pid, signal.SIGKILL)
                except (OSError, TypeError):
                    pass
        _, raw = os.waitpid(self.leader, 0)
        if ended:
            status = os.waitstatus_to_exitcode(raw)
        while select.select([self.master], [], [], 0.05)[0]:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                break
            if not data:
                break
            self.output += data
        self.after = termios.tcgetattr(self.slave)
        os.close(self.slave)
        os.close(self.master)
        return status


def feed_fifo(path, data):
    """Writes data into the FIFO once its reader is there; False when none
    came within the bound."""
    deadline = time.monotonic() + BOUND
    while True:
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
            break
        except OSError as e:
            if e.errno != errno.ENXIO or time.monotonic() > deadline:
                return False
            time.sleep(0.005)
    os.set_blocking(fd, True)
    os.write(fd, data)
    os.close(fd)
    return True


def fresh_fifo(work):
    path = os.path.join(work, "fifo.xbm")
    if os.path.lexists(path):
        os.unlink(path)
    os.mkfifo(path)
    return path


def opening_a_fifo(work, opening):
    """bitpane /k a fifo, past its first key wait (where it begins to handle
    stops itself), once it waits for a writer to the FIFO: the session, the
    FIFO, and whether it got there."""
    fifo = fresh_fifo(work)
    s = Session(work, ["/k", "a", "fifo"])
    s.key_wait(b"[a]")
    s.type(b"x")
    return s, fifo, s.wait_for(lambda: blocked_in(s.job, opening))


def ctrl_z_and_fg(s):
    """Ctrl-Z typed, then fg once the job has stopped: whether it did."""
    s.type(b"\x1a")
    stopped = s.wait_for(lambda: state(s.job) == "T")
    s.tell("fg")
    s.wait_for(lambda: state(s.job) != "T")
    return stopped


def ctrl_z_while_opening_a_fifo(work, opening):
    """Ctrl-Z while the run waits for a writer to the FIFO it opens, then fg:
    the open goes on, and the picture loads."""
    s, fifo, blocked = opening_a_fifo(work, opening)
    stopped = ctrl_z_and_fg(s)
    # Outside a key wait, the terminal stays as the shell has it.
    cooked = s.wait_for(lambda: blocked_in(s.job, opening)) and not raw_for_keys(s.slave)
    fed = feed_fifo(fifo, PICTURE)
    waits = s.key_wait(b"[fifo]")
    s.type(b"\x1b")
    status = s.end()
    check("Ctrl-Z and fg while opening a FIFO: the open goes on",
          blocked and stopped and cooked and fed and waits and status == 0
          and HOME not in s.output and s.after == s.before,
          "blocked %s stopped %s cooked %s fed %s waits %s status %s %r"
          % (blocked, stopped, cooked, fed, waits, status, bytes(s.output)))


def output_held(slave):
    """Whether the terminal holds its output: a NUL written without waiting
    cannot go out (else it goes out, and is not counted)."""
    fd = os.open(os.ttyname(slave), os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY)
    try:
        os.write(fd, b"\0")
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(fd)


def ctrl_z_while_output_is_held(work, opening, writing):
    """Ctrl-S holds the terminal's output while the run is about to write a
    message; Ctrl-Z while its write waits, fg, then Ctrl-Q: the whole
    message arrives, and the run ends with its status."""
    s, fifo, blocked = opening_a_fifo(work, opening)
    s.type(b"\x13")  # Ctrl-S
    s.wait_for(lambda: output_held(s.slave))
    fed = feed_fifo(fifo, b"not a picture\n")
    held = s.wait_for(lambda: blocked_in(s.job, writing))
    stopped = ctrl_z_and_fg(s)
    s.type(b"\x11")  # Ctrl-Q
    status = s.end()
    shown = bytes(s.output).replace(b"^Z", b"").replace(b"\0", b"")
    check("Ctrl-Z and fg while Ctrl-S holds the output: nothing is lost",
          blocked and fed and held and stopped and status == 4
          and shown.endswith(b"\r\n[fifo]" + HOME + NOT_XBM + b"\r\n"),
          "blocked %s fed %s held %s stopped %s status %s %r"
          % (blocked, fed, held, stopped, status, shown))


def stopped_then_bg(work):
    """Stopped during a key wait, then continued in the background: the
    terminal stays as the shell set it, the run stops again when it reads
    (SIGTTIN) and, after fg, takes its key."""
    s = Session(work, ["/k", "a", "b"])
    waits = s.key_wait(b"[a]")
    os.kill(s.job, signal.SIGTSTP)
    stopped = s.wait_for(lambda: state(s.job) == "T")
    s.tell("bg")
    # It runs, finds it has no terminal to read and stops again.
    left = s.wait_for(lambda: s.foreground() == s.leader and state(s.job) == "T"
                      and proc_mask(s.job, "SigPnd") == 0)
    kept = termios.tcgetattr(s.slave) == s.shells
    s.tell("fg")
    raw = s.key_wait(b"[a]")
    s.type(b"\x1b")
    status = s.end()
    check("continued in the background: the shell's terminal is left alone",
          waits and stopped and left and kept and raw and status == 0,
          "waits %s stopped %s left %s kept %s raw %s status %s"
          % (waits, stopped, left, kept, raw, status))


def ignored_stay_ignored(work):
    """What the caller ignores is ignored during a key wait, as /proc shows;
    nothing else is, but the two the program ignores itself."""
    own = {signal.SIGPIPE, signal.SIGXFSZ}
    cases = [
        ("none", set()),
        ("nohup and more", {signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM,
                            signal.SIGUSR1, signal.SIGALRM, signal.SIGTSTP, signal.SIGTTIN,
                            signal.SIGTTOU, signal.SIGRTMIN, signal.SIGRTMAX}),
    ]
    for name, ignored in cases:
        s = Session(work, ["/k", "a", "b"], ignored=sorted(ignored))
        waits = s.key_wait(b"[a]")
        got = proc_mask(s.job, "SigIgn") if waits else None
        caught = proc_mask(s.job, "SigCgt") if waits else None
        s.type(b"\x1b")
        status = s.end()
        want = signal_bits(ignored | own)
        handled = signal_bits({signal.SIGTERM, signal.SIGHUP, signal.SIGTSTP, signal.SIGCONT}
                              - ignored)
        check("ignored signals (%s) as /proc shows them" % name,
              waits and got == want and caught is not None and caught & handled == handled
              and status == 0,
              "SigIgn %s want %s SigCgt %s status %s"
              % (None if got is None else hex(got), hex(want),
                 None if caught is None else hex(caught), status))


def woken_key_wait_then_end_of_file(work, polling):
    """A key wait on a terminal left non-blocking, woken by a caught signal
    (SIGCONT after SIGSTOP) with its key already there: the next picture is
    read to its end and shown, the run does not spin on a stale errno."""
    s = Session(work, ["/k", "a", "b"], nonblocking=True)
    waits = s.key_wait(b"[a]") and s.wait_for(lambda: blocked_in(s.job, polling))
    os.kill(s.job, signal.SIGSTOP)
    stopped = s.wait_for(lambda: state(s.job) == "T")
    s.type(b"x")
    os.kill(s.job, signal.SIGCONT)
    next_wait = s.key_wait(b"[b]")
    s.type(b"\x1b")
    status = s.end()
    check("a woken key wait, then a picture read to its end",
          waits and stopped and next_wait and status == 0,
          "waits %s stopped %s next wait %s status %s %r"
          % (waits, stopped, next_wait, status, bytes(s.output)))


def keys_with_output_elsewhere(work, polling):
    """Keys from the terminal, output into a file: the key wait still takes
    the terminal raw, so a key needs no Enter and is not echoed; on a
    terminal left non-blocking it waits in poll for the key, not spinning."""
    for nonblocking in (False, True):
        log = os.path.join(work, "log-%s" % nonblocking)
        s = Session(work, ["/k", "a", "b"], output=log, nonblocking=nonblocking)

        def logged(text):
            try:
                with open(log, "rb") as f:
                    return text in f.read()
            except FileNotFoundError:  # the job has not opened it yet
                return False

        waits = s.wait_for(lambda: logged(b"[a]") and raw_for_keys(s.slave)
                           and state(s.job) == "S"
                           and (not nonblocking or blocked_in(s.job, polling)))
        s.type(b"\x1b")
        status = s.end()
        check("keys from the terminal with the output in a file: raw, no echo%s"
              % (", non-blocking" if nonblocking else ""),
              waits and status == 0 and s.output == b"", "waits %s status %s %r"
              % (waits, status, bytes(s.output)))


def main():
    work = tempfile.mkdtemp(prefix="bitpane-jobs.")
    try:
        for name in "ab":
            with open(os.path.join(work, name + ".xbm"), "wb") as f:
                f.write(PICTURE)
        opening, writing, polling = fifo_open_call(work), write_call(), poll_call()
        if None in (opening, writing, polling):
            print("cannot see what a process waits in here (/proc/PID/syscall)")
            sys.exit(77)
        ctrl_z_while_opening_a_fifo(work, opening)
        ctrl_z_while_output_is_held(work, opening, writing)
        stopped_then_bg(work)
        ignored_stay_ignored(work)
        woken_key_wait_then_end_of_file(work, polling)
        keys_with_output_elsewhere(work, polling)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)
    print("job control test passed")


main()
