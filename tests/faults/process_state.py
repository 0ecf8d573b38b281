"""What /proc says of a process, for the tests that drive bitpane on a
terminal and must wait until it is stopped, blocked or gone."""


def state(pid):
    """The process's state letter (S, T, Z, ...), or "gone"."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "gone"
