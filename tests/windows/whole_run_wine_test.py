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
import sys
import tempfile

ROOT, LINUX_BUILD, KVDL, MODULE, SETUP, CASE = sys.argv[1:7]
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e', 'lib'))
from deployed_program import complete_run, dialog_answer, finish_resumed, throttled  # noqa: E402
from wine_deployed_program import WineRun  # noqa: E402
from wine_program import WinePrefix  # noqa: E402

# About 0.75 MiB/s in all: the title shows the download part of the way for
# many seconds, however slowly the test looks.
LEAVE_RATE = 256 * 1024
# Where the leave-resume case holds the download: far enough that a second
# fetch of what was downloaded would show in the resumed run's count.
HELD_AT = 30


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
    with run.sources_held():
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
        # The prefix first: it takes longest to make, and a deployment that
        # fails to start then leaves no Wine behind.
        prefix = WinePrefix(os.path.join(tmp, 'prefix'), os.path.join(tmp, 'wine-home')).make()
        try:
            run = WineRun(KVDL, LINUX_BUILD, MODULE, SETUP, prefix, tmp, 'windows-' + CASE, extra)
            try:
                case(run)
            finally:
                run.close()
        finally:
            prefix.end()
    print('whole run under Wine: %s passed' % CASE)
    return 0


if __name__ == '__main__':
    sys.exit(main())
