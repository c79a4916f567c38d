#!/usr/bin/env python3
"""A player's whole run with the Windows program under Wine, against the
local deployment kit on Linux (nginx, two Linux seeders and the mirror, on
loopback addresses), which serves the Windows engine module DLBT.dll and a
game whose installer is the Windows Setup.exe built here. Driven with
xdotool on the current X display, as the Linux whole run is: Wine shows the
Win32 windows as X windows.

usage: whole_run_wine_test.py PROJECT_DIR LINUX_BUILD KVDL.exe DLBT.dll Setup.exe

In a Wine prefix of the test's own, so that the program must fetch the
engine module into %LOCALAPPDATA% and check its digest: Next -> download ->
the installer ran (its marker); files byte-identical; reports 4 first and 0
last; the module fetched once, the same bytes as the one served.

Runs on a display (scripts/run-in-xvfb).
"""
import filecmp
import os
import subprocess
import sys
import tempfile

ROOT, LINUX_BUILD, KVDL, MODULE, SETUP = sys.argv[1:6]
sys.path.insert(0, os.path.join(ROOT, 'tests', 'windows'))
from wine_deployed_program import WINE_RUN, WineRun  # noqa: E402


def module_fetches(run):
    with open(run.env_vars['KVDL_DEPLOY_ACCESS_LOG']) as f:
        return sum('"GET /DLBT.dll ' in line for line in f)


def case_complete(run):
    program = run.start()
    run.press('nextPos')
    run.wait_for_installer()
    run.wait_end(program)
    run.assert_identical()
    statuses = run.statuses()
    assert statuses[0] == 4 and statuses[-1] == 0, statuses
    assert not {1, 7} & set(statuses), statuses
    module = run.installed_module()
    assert module and filecmp.cmp(module, MODULE, shallow=False), 'the module in %LOCALAPPDATA%: ' + str(module)
    assert module_fetches(run) == 1, module_fetches(run)
    print('complete: byte-identical, reports %s, the module fetched once' % statuses)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, 'prefix')
        # The prefix made before the first window is awaited (wineboot takes a
        # while), with a home of its own: Wine links the prefix's desktop and
        # documents to the home's folders of those names.
        home = os.path.join(tmp, 'wine-home')
        os.makedirs(home)
        subprocess.run([WINE_RUN, prefix, 'hostname'], check=True, capture_output=True, timeout=300,
                       env=dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, '.config'),
                                XDG_DATA_HOME=os.path.join(home, '.local', 'share')))
        run = WineRun(KVDL, LINUX_BUILD, MODULE, SETUP, prefix, os.path.join(tmp, 'complete'))
        try:
            case_complete(run)
        finally:
            run.close()
            subprocess.run(['wineserver', '-k'], env=dict(os.environ, WINEPREFIX=prefix), capture_output=True)
    print('whole run under Wine passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
