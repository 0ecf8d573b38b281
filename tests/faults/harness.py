"""What the tests that drive bitpane on a terminal share: the tally of their
checks, and what /proc says of a process they wait on."""

failures = []


def check(case, ok, detail=""):
    if ok:
        print("ok:", case)
    else:
        failures.append(case)
        print("FAIL:", case, detail)


def state(pid):
    """The process's state letter (S, T, Z, ...), or "gone"."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "gone"
