#!/usr/bin/env python3
"""A player's whole run with the Windows program under Wine, against the
local deployment kit on Linux (nginx, two Linux seeders and the mirror, on
loopback addresses), which serves the Windows engine module DLBT.dll and a
game whose installer is the Windows Setup.exe built here. Driven with
xdotool on the current X display, as the Linux whole run is: Wine shows the
Win32 windows as X windows.

usage: whole_run_wine_test.py PROJECT_DIR LINUX_BUILD KVDL.exe DLBT.dll Setup.exe CASE

Each case in a Wine prefix of its own, so that the program must fetch the
engine module into %LOCALAPPDATA% and check its digest:
  complete      Next -> download -> the installer ran (its marker); files
                byte-identical; reports 4 first and 0 last; the module
                fetched once, the same bytes as the one served
  leave-resume  part of the way, Stop -> "Yes" (leave for later, report 9):
                the program ends, the files stay, a shell link on the
                desktop holds the folder; opened as Explorer opens it, it
                starts the program again; Next: report 8, completes
                byte-identical without fetching again what was downloaded,
                the module not fetched again

Runs on a display (scripts/run-in-xvfb).
"""
import filecmp
import os
import re
import subprocess
import sys
import tempfile

ROOT, LINUX_BUILD, KVDL, MODULE, SETUP, CASE = sys.argv[1:7]
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e', 'lib'))
from deployed_program import Run, complete_run, dialog_answer, finish_resumed, shown, throttled  # noqa: E402
from wine_program import WinePrefix, started_window  # noqa: E402
from x11_check import poll  # noqa: E402

# What the program reads of the run's environment; Wine's own comes from the prefix.
PROGRAM_ENV = ('KVDL_CONFIG_URL', 'KVDL_GAME_PUBLIC_KEY', 'DLBT_LOOPBACK_ONLY', 'no_proxy')
# About 0.75 MiB/s in all: the title shows the download part of the way for
# many seconds, however slowly the test looks.
LEAVE_RATE = 256 * 1024
# Where the leave-resume case holds the download: far enough that a second
# fetch of what was downloaded would show in the resumed run's count.
HELD_AT = 30


class WineRun(Run):
    """The Windows program of a run, under Wine in a prefix of the run's own."""

    def __init__(self, tmp, case, extra=()):
        # The prefix first: it takes longest to make, and a deployment that
        # fails to start then leaves no Wine behind.
        self.prefix = WinePrefix(os.path.join(tmp, 'prefix'), os.path.join(tmp, 'wine-home')).make()
        try:
            super().__init__(KVDL, LINUX_BUILD, tmp, list(extra) + ['--engine-module', MODULE, '--installer', SETUP],
                             'windows-' + case)
        except BaseException:
            self.prefix.end()
            raise
        self.program_env = {name: self.env[name] for name in PROGRAM_ENV}
        self.program_env['KVDL_GAME_PUBLIC_KEY'] = self.prefix.windows_path(self.env['KVDL_GAME_PUBLIC_KEY'])

    def start(self, link=None):
        """Starts the program on the downloads folder, or through the shell
        link `link` opened as Explorer opens it, and waits for its main
        window; the program's pid (its Wine process)."""
        if link is None:
            self.prefix.start(KVDL, [self.prefix.windows_path(self.downloads)], env=self.program_env, cwd=self.tmp)
        else:
            self.prefix.open_with_shell(link, env=self.program_env)
        wid, pid = started_window(lambda: shown(self.window))
        self.attach(pid, wid)
        return pid

    def percent(self):
        """The download's percentage in the main window's title, or None."""
        title = subprocess.run(['xdotool', 'getwindowname', self.wid], capture_output=True, text=True).stdout
        found = re.match(r'([0-9]+)% ', title)
        return int(found.group(1)) if found else None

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

    def close(self):
        try:
            super().close()
        finally:
            self.prefix.end()


def case_complete(run):
    statuses = complete_run(run)
    module = run.installed_module()
    assert module and filecmp.cmp(module, MODULE, shallow=False), 'the module in %LOCALAPPDATA%: ' + str(module)
    assert run.module_fetches() == 1, run.module_fetches()
    print('complete: byte-identical, reports %s, the module fetched once' % statuses)


def case_leave_resume(run):
    program = run.start()
    run.press('nextPos')
    run.wait_for_percent(HELD_AT)
    # The sources held: however slow the machine, the download cannot end
    # while Stop is pressed and its prompt answered.
    run.deployment.hold_sources(True)
    held = run.percent()
    assert held is not None and held < 100, 'the download ended before its sources were held: %s %%' % held
    run.press('stopPos')
    dialog_answer(program, ['Return'], main=run.wid)  # "Yes", the default: resume later
    run.wait_end(program, 60.0)
    run.wait_status(9)
    kept = run.downloaded_by_report(9)
    on_disk = run.bytes_on_disk()
    assert kept >= HELD_AT * run.game_bytes() // 100, 'report 9 counts %d bytes downloaded' % kept
    left = [os.path.relpath(os.path.join(d, f), run.downloaded()) for d, _, fs in os.walk(run.downloaded()) for f in fs]
    assert left and set(left) <= set(run.game_files()), left
    link = run.prefix.resume_link(run.setting('applicationName', 'name'), run.downloads)
    run.deployment.hold_sources(False)
    finish_resumed(run, kept, link)
    assert run.module_fetches() == 1, run.module_fetches()
    print('leave-resume: reports %s; %d bytes downloaded before the stop (%d on disk), %d after'
          % (run.statuses(), kept, on_disk, run.downloaded_by_report(0)))


CASES = {
    'complete': (case_complete, []),
    'leave-resume': (case_leave_resume, throttled(LEAVE_RATE)),
}


def main():
    case, extra = CASES[CASE]
    with tempfile.TemporaryDirectory() as tmp:
        run = WineRun(tmp, CASE, extra)
        try:
            case(run)
        finally:
            run.close()
    print('whole run under Wine: %s passed' % CASE)
    return 0


if __name__ == '__main__':
    sys.exit(main())
