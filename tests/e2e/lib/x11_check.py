"""Helpers for end-to-end checks of real windows on an X display."""
import ctypes
import struct
import subprocess
import time

DEADLINE = 30.0
CUT = (255, 0, 0)
# The game's name in the sample pages (tests/fixtures/sample-config.txt).
SAMPLE_GAME = 'KV Rezidazuda'


def main_window(name):
    """A search pattern (POSIX extended, as xdotool and Python's re read it)
    for the main window's title: the game's name (the page's
    applicationName), after the download's percentage while it runs."""
    literal = ''.join('\\' + c if c in '\\.[]()*+?{}|^$' else c for c in name)
    return '^([0-9]+%% [^ ]+ )?%s$' % literal


def read_ppm(data):
    """(width, height, rows of (r, g, b)) of a binary PPM."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    assert fields[0] == b'P6' and fields[3] == b'255', fields
    w, h = int(fields[1]), int(fields[2])
    pix = data[pos + 1:pos + 1 + w * h * 3]
    return w, h, [[tuple(pix[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)] for y in range(h)]


def read_bmp(path):
    """(width, height, rows of (r, g, b)) of a bottom-up 24-bit BMP."""
    with open(path, 'rb') as f:
        data = f.read()
    offset, = struct.unpack_from('<I', data, 10)
    w, h = struct.unpack_from('<ii', data, 18)
    row = (w * 3 + 3) & ~3
    rows = []
    for y in range(h):
        base = offset + (h - 1 - y) * row
        rows.append([(data[base + x * 3 + 2], data[base + x * 3 + 1], data[base + x * 3]) for x in range(w)])
    return w, h, rows


def screenshot(left, top, width, height):
    """A screen area as rows of (r, g, b)."""
    crop = '%dx%d+%d+%d' % (width, height, left, top)
    out = subprocess.run(['import', '-window', 'root', '-crop', crop, '+repage', '-depth', '8', 'ppm:-'],
                         check=True, capture_output=True).stdout
    return read_ppm(out)[2]


def poll(what, check, deadline=DEADLINE):
    """Calls check() until it returns None; raises with its last answer otherwise."""
    end = time.monotonic() + deadline
    problem = None
    while time.monotonic() < end:
        problem = check()
        if problem is None:
            return
        time.sleep(0.2)
    raise AssertionError('%s: %s' % (what, problem))


def xdotool(*args):
    return subprocess.run(['xdotool'] + list(args), check=True, capture_output=True, text=True,
                          timeout=DEADLINE).stdout


def click(x, y):
    """A left click at the screen point (x, y), as a hand gives it: the pointer
    stays there. The program takes a press's place from where the pointer is
    when it handles the press, so a pointer moved away at once loses the click
    whenever the program is a moment late."""
    xdotool('mousemove', str(x), str(y), 'click', '1')


def request_close(wid):
    """Asks the window `wid` to close as a window manager's close button does
    (the WM_DELETE_WINDOW message); the tests' X server runs no window manager."""
    x11 = ctypes.CDLL('libX11.so.6')
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                    ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                    ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    assert display, 'cannot open the display'
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(wid)
        event.xclient.message_type = x11.XInternAtom(display, b'WM_PROTOCOLS', 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
        assert x11.XSendEvent(display, int(wid), 0, 0, ctypes.byref(event)), 'XSendEvent failed'
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def window_geometry(wid):
    """(x, y, width, height) of a window."""
    g = dict(line.split('=') for line in xdotool('getwindowgeometry', '--shell', wid).split())
    return int(g['X']), int(g['Y']), int(g['WIDTH']), int(g['HEIGHT'])


def window_matches(grab, composition, outline, desktop):
    """A check: inside the outline the screen shows the composition, outside it the desktop.

    grab() returns the window's screen area; outline holds the background image,
    whose pure-red pixels are cut away.
    """
    def check():
        screen = grab()
        for y, row in enumerate(outline):
            for x, bg in enumerate(row):
                want = desktop[y][x] if bg == CUT else composition[y][x]
                got = screen[y][x]
                if got != want:
                    return 'pixel (%d,%d) is %s, want %s (%s)' % (x, y, got, want,
                                                                 'desktop' if bg == CUT else 'composition')
        return None
    return check
