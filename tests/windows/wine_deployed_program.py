"""The Windows program under Wine against the local deployment kit on Linux
(tests/e2e/lib/deployed_program.py), driven as the Linux program is: Wine
shows the Win32 windows as X windows on the current display. The kit serves
the Windows engine module and a game whose installer is the Windows
Setup.exe. Needs tests/e2e/lib on the module path."""
import os

from deployed_program import Run, shown
from wine_program import started_window
from x11_check import poll

# What the program reads of the run's environment; Wine's own comes from the prefix.
PROGRAM_ENV = ('KVDL_CONFIG_URL', 'KVDL_GAME_PUBLIC_KEY', 'DLBT_LOOPBACK_ONLY', 'no_proxy')


class WineRun(Run):
    """The Windows program `kvdl` of a run, under Wine in `prefix` (a made
    WinePrefix, which the caller ends). Without a started `deployment` the
    run makes its own with `extra` options, serving the engine module
    `module` and the installer `setup`."""

    def __init__(self, kvdl, linux_build, module, setup, prefix, tmp, content_name='windows', extra=(),
                 deployment=None):
        super().__init__(kvdl, linux_build, tmp, list(extra) + ['--engine-module', module, '--installer', setup],
                         content_name, deployment)
        self.prefix = prefix
        self.program_env = {name: self.env[name] for name in PROGRAM_ENV}
        self.program_env['KVDL_GAME_PUBLIC_KEY'] = prefix.windows_path(self.env['KVDL_GAME_PUBLIC_KEY'])

    def launch(self, link=None):
        """Starts the program on the downloads folder, or through the shell
        link `link` opened as Explorer opens it; the Popen of its Wine process
        (of start.exe for a link)."""
        if link is not None:
            return self.prefix.open_with_shell(link, env=self.program_env)
        return self.prefix.start(self.kvdl, [self.prefix.windows_path(self.downloads)], env=self.program_env,
                                 cwd=self.tmp)

    def start(self, link=None):
        """launch(), then waits for the main window; the program's pid (its Wine process)."""
        self.launch(link)
        wid, pid = started_window(lambda: shown(self.window))
        self.attach(pid, wid)
        return pid

    def wait_for_percent(self, at_least):
        """Waits until the title shows at least `at_least` percent: the
        engine's own count, not the disk's blocks, which a Windows engine
        may allocate in full before it writes them."""
        poll('%d %% in the title' % at_least,
             lambda: None if (self.percent() or 0) >= at_least else 'at %s %%' % self.percent(), 120.0)

    def close_installer(self):
        """The Windows installer shows no window and has ended."""

    def installed_module(self):
        for folder, _, files in os.walk(self.prefix.user_folder()):
            if 'DLBT.dll' in files and os.path.basename(folder) == 'VA VEVIVAZEZU':
                return os.path.join(folder, 'DLBT.dll')
        return None

    def module_fetches(self):
        with open(self.env_vars['KVDL_DEPLOY_ACCESS_LOG']) as f:
            return sum('"GET /DLBT.dll ' in line for line in f)
