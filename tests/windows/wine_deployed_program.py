"""The Windows program under Wine against the local deployment kit on Linux
(tests/e2e/lib/deployed_program.py), driven as the Linux program is: Wine
shows the Win32 windows as X windows on the current display."""
import os
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e', 'lib'))
from deployed_program import Run  # noqa: E402

WINE_RUN = os.path.join(ROOT, 'scripts', 'wine-run')


def windows_path(path):
    """The Linux path as Wine's programs see it: drive Z: is the root."""
    return 'Z:' + path.replace('/', '\\')


class WineRun(Run):
    """The Windows program `kvdl` of a run, under Wine in `prefix`. Without a
    started `deployment` the run makes its own, serving the Windows engine
    module `module` and the installer `setup`."""

    def __init__(self, kvdl, linux_build, module, setup, prefix, tmp, deployment=None):
        super().__init__(kvdl, linux_build, tmp, ['--engine-module', module, '--installer', setup], 'windows',
                         deployment)
        self.prefix = prefix
        self.env['KVDL_GAME_PUBLIC_KEY'] = windows_path(self.env['KVDL_GAME_PUBLIC_KEY'])

    def launch(self, argv=None):
        argv = argv or [WINE_RUN, self.prefix, self.kvdl, windows_path(self.downloads)]
        return subprocess.Popen(argv, env=self.env, cwd=self.tmp)

    def close_installer(self):
        """The Windows installer shows no window and has ended."""

    def installed_module(self):
        for folder, _, files in os.walk(os.path.join(self.prefix, 'drive_c', 'users')):
            if 'DLBT.dll' in files and os.path.basename(folder) == 'VA VEVIVAZEZU':
                return os.path.join(folder, 'DLBT.dll')
        return None
