"""A notification area on the current X display (trayer, an XEmbed system
tray, as a classic panel shows it) and the program's classic icon in it."""
import re
import subprocess

from deployed_program import shown
from x11_check import poll, window_geometry

PANEL = '^panel$'


def start_panel(background):
    """Starts trayer through `background` and waits until its panel shows."""
    tray = background.start(['trayer', '--edge', 'top', '--align', 'right', '--widthtype', 'request',
                             '--height', '24', '--SetDockType', 'false'])
    poll('the notification area', lambda: None if tray.poll() is None and shown(PANEL) else 'not up')
    return tray


def in_panel(wid):
    """True when the window lies inside trayer's panel; False once it has gone."""
    panel = shown(PANEL)
    if not panel:
        return False
    try:
        px, py, pw, ph = window_geometry(panel[0])
        x, y, _, _ = window_geometry(wid)
    except subprocess.CalledProcessError:
        return False
    return px <= x < px + pw and py <= y < py + ph


def tray_icon(name):
    """The program's icon embedded in the notification area: a shown window
    named by its tip, inside trayer's panel; None while there is none."""
    icons = [wid for wid in shown('^%s$' % re.escape(name)) if in_panel(wid)]
    return icons[0] if icons else None
