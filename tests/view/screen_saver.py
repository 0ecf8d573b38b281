"""Waits for the X server's screen saver to come on, as it does when nobody
touches the keyboard or mouse and no client holds it off.

usage: screen_saver.py SECONDS

Sets the saver to come on after one second of idling and waits up to
SECONDS for it; exits 0 once it is on, 1 if it never came.
"""
import ctypes
import ctypes.util
import sys
import time

SCREEN_SAVER_ON = 1


class Info(ctypes.Structure):
    _fields_ = [
        ("window", ctypes.c_ulong),
        ("state", ctypes.c_int),
        ("kind", ctypes.c_int),
        ("til_or_since", ctypes.c_ulong),
        ("idle", ctypes.c_ulong),
        ("event_mask", ctypes.c_ulong),
    ]


def main(seconds):
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xss = ctypes.CDLL(ctypes.util.find_library("Xss") or "libXss.so.1")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSetScreenSaver.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 4
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xss.XScreenSaverAllocInfo.restype = ctypes.POINTER(Info)
    xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Info)]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("screen_saver.py: cannot open the display")
    # timeout 1 s, no cycling, blanking preferred, exposures allowed
    x11.XSetScreenSaver(display, 1, 0, 1, 1)
    x11.XSync(display, 0)
    info = xss.XScreenSaverAllocInfo()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if xss.XScreenSaverQueryInfo(display, x11.XDefaultRootWindow(display), info) and \
                info.contents.state == SCREEN_SAVER_ON:
            return 0
        time.sleep(0.1)
    print("screen_saver.py: the screen saver did not come on in %s s" % seconds)
    return 1


if __name__ == "__main__":
    sys.exit(main(float(sys.argv[1])))
