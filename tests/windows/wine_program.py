"""Windows programs under Wine on the current X display, in a prefix of the
test's own: a fresh prefix, so that nothing a run leaves (the engine module
in %LOCALAPPDATA%, the session file, a launcher on the desktop) reaches
another test, and so that several programs can run in it at once (a second
copy of the program meeting the first).

scripts/wine-run runs one program per display prefix and ends the prefix's
Wine with it; a test that starts the program more than once, or two copies
side by side, uses this module instead, with the same Wine settings.
Needs tests/e2e/lib on the module path."""
import os
import subprocess

from x11_check import poll, xdotool

WINE = '/usr/lib/wine/wine64'
MAKE_DEADLINE = 300
# Wine's first start of a program in a fresh prefix takes a while on a loaded machine.
START = 120.0


def started_window(windows):
    """Waits until `windows()` (the ids of the shown windows sought) names
    one; its id and its program's pid (the Wine process, which X knows)."""
    found = []

    def shown_now():
        found[:] = windows()
        return None if found else 'not shown'

    # Polled: Wine's short-lived windows can end a waiting xdotool search with an error.
    poll('the main window', shown_now, START)
    wid = found[0]
    return wid, int(xdotool('getwindowpid', wid))


class WinePrefix:
    def __init__(self, path, home):
        """A prefix at `path` (made by make()); Wine's HOME is `home`, so that
        the prefix's desktop and documents never link to the user's own."""
        self.path = path
        # The prefix's desktop folder links to it when it is there.
        os.makedirs(os.path.join(home, 'Desktop'), exist_ok=True)
        self.env = dict(os.environ, WINEPREFIX=path, HOME=home, WINEDEBUG='-all',
                        # No offer to install Mono or Gecko.
                        WINEDLLOVERRIDES='mscoree,mshtml=')
        self.user = os.environ.get('USER') or subprocess.run(['id', '-un'], capture_output=True,
                                                             text=True).stdout.strip()

    def make(self):
        """Makes the prefix on the current display: Wine's desktop process
        belongs to the display it started on."""
        subprocess.run([WINE, 'wineboot', '-i'], env=self.env, check=True, capture_output=True,
                       timeout=MAKE_DEADLINE)
        self.wait()
        return self

    def start(self, program, args=(), env=None, cwd=None, stderr=None):
        """Starts `program` (a Unix path, or a name Wine finds) with `args`;
        `env` adds variables; `stderr` (an open file) takes its standard
        error. Its Popen: the Wine process of the program."""
        return subprocess.Popen([WINE, program] + list(args), env=dict(self.env, **(env or {})), cwd=cwd,
                                stdout=subprocess.DEVNULL, stderr=stderr or subprocess.DEVNULL)

    def open_with_shell(self, path, env=None):
        """Opens `path` (a Unix path) as Explorer would (ShellExecute through
        start.exe): a shell link starts what it points to."""
        return self.start('start', ['/unix', path], env=env)

    @staticmethod
    def windows_path(unix_path):
        """The Windows path of a Unix one: Wine maps drive Z: to /."""
        return 'Z:' + unix_path.replace('/', '\\')

    def user_folder(self):
        return os.path.join(self.path, 'drive_c', 'users', self.user)

    def desktop(self):
        """The Unix folder behind the prefix's desktop folder."""
        return os.path.realpath(os.path.join(self.user_folder(), 'Desktop'))

    def desktop_links(self):
        """The names of the shell links on the prefix's desktop."""
        desktop = self.desktop()
        return sorted(f for f in os.listdir(desktop) if f.endswith('.lnk')) if os.path.isdir(desktop) else []

    def resume_link(self, name, folder):
        """The path of the shell link `name`.lnk, the only one on the desktop,
        which must hold `folder` (a Unix path) as the folder to resume in."""
        links = self.desktop_links()
        assert links == [name + '.lnk'], links
        path = os.path.join(self.desktop(), links[0])
        with open(path, 'rb') as f:
            assert self.windows_path(folder).encode('utf-16-le') in f.read(), 'the save folder is not in the shell link'
        return path

    def wait(self):
        """Waits until every Wine process of the prefix has ended."""
        subprocess.run(['wineserver', '-w'], env=self.env, check=True, timeout=MAKE_DEADLINE)

    def end(self):
        """Ends every Wine process of the prefix, and waits for them."""
        subprocess.run(['wineserver', '-k'], env=self.env, capture_output=True)
        subprocess.run(['wineserver', '-w'], env=self.env, capture_output=True, timeout=MAKE_DEADLINE)
