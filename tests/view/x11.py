"""What the window test asks of the X server beyond xdotool.

usage: x11.py close WINDOW_ID
       x11.py maximise WINDOW_ID
       x11.py paint WINDOW_ID
       x11.py saver SECONDS

close asks a window to close, as a window manager's close button does:
xdotool of this age can only destroy a window, which is not what a user
does; this sends WM_DELETE_WINDOW. maximise asks the window manager to
maximise a window, as its title bar's button does. paint fills a window
with white from another client, as a renderer that lost its contents would
leave it: no expose event tells the window.

saver sets the screen saver to come on after one second of idling and
waits up to SECONDS for it, as it comes when nobody touches the keyboard or
mouse and no client holds it off; exits 0 once it is on, 1 if it never came.
"""
import ctypes
import ctypes.util
import sys
import time

CLIENT_MESSAGE = 33
SCREEN_SAVER_ON = 1


class ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


class SaverInfo(ctypes.Structure):
    _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong),
                ("event_mask", ctypes.c_ulong)]


def library(name, soname):
    return ctypes.CDLL(ctypes.util.find_library(name) or soname)


x11 = library("X11", "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                           ctypes.POINTER(Event)]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSetScreenSaver.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 4
x11.XCreateGC.restype = ctypes.c_void_p
x11.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
x11.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
x11.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int,
                               ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
x11.XFreeGC.argtypes = [ctypes.c_void_p, ctypes.c_void_p]


SUBSTRUCTURE_NOTIFY_AND_REDIRECT = (1 << 19) | (1 << 20)


def send(display, to, window, message, data, mask=0):
    atom = lambda name: x11.XInternAtom(display, name, 0)
    event = Event()
    msg = event.xclient
    msg.type = CLIENT_MESSAGE
    msg.window = window
    msg.message_type = atom(message)
    msg.format = 32
    for i, value in enumerate(data):
        msg.data[i] = atom(value) if isinstance(value, bytes) else value
    x11.XSendEvent(display, to, 0, mask, ctypes.byref(event))
    x11.XFlush(display)
    return 0


def close(display, window):
    return send(display, window, window, b"WM_PROTOCOLS", [b"WM_DELETE_WINDOW"])


def maximise(display, window):
    # _NET_WM_STATE_ADD, both directions, from an application
    return send(display, x11.XDefaultRootWindow(display), window, b"_NET_WM_STATE",
                [1, b"_NET_WM_STATE_MAXIMIZED_VERT", b"_NET_WM_STATE_MAXIMIZED_HORZ", 1],
                SUBSTRUCTURE_NOTIFY_AND_REDIRECT)


def paint(display, window):
    gc = x11.XCreateGC(display, window, 0, None)
    x11.XSetForeground(display, gc, 0xFFFFFF)
    x11.XFillRectangle(display, window, gc, 0, 0, 1 << 15, 1 << 15)
    x11.XFreeGC(display, gc)
    x11.XSync(display, 0)
    return 0


def saver(display, seconds):
    xss = library("Xss", "libXss.so.1")
    xss.XScreenSaverAllocInfo.restype = ctypes.POINTER(SaverInfo)
    xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                          ctypes.POINTER(SaverInfo)]
    # on after 1 s, no cycling, blanking preferred, exposures allowed
    x11.XSetScreenSaver(display, 1, 0, 1, 1)
    x11.XSync(display, 0)
    info = xss.XScreenSaverAllocInfo()
    root = x11.XDefaultRootWindow(display)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if xss.XScreenSaverQueryInfo(display, root, info) and \
                info.contents.state == SCREEN_SAVER_ON:
            return 0
        time.sleep(0.1)
    print("x11.py: the screen saver did not come on in %s s" % seconds)
    return 1


def main(what, value):
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("x11.py: cannot open the display")
    if what == "saver":
        status = saver(display, float(value))
    else:
        status = {"close": close, "maximise": maximise, "paint": paint}[what](display, int(value, 0))
    x11.XCloseDisplay(display)
    return status


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
