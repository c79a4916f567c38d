#!/usr/bin/env python3
"""A player's whole run with the real program on the current X display,
against the local deployment kit (nginx, two seeders, the mirror and the
engine module, all on loopback addresses), driven with xdotool and checked
by the files on disk and the deployment's report log.

usage: whole_run_test.py KVDL PROJECT_DIR BUILD_DIR CASE

Cases:
  complete      Next -> download -> installer marker; files byte-identical;
                reports 4 first and 0 last
  pause-resume  Pause then Resume on the download page (reports 2, 3), the
                download stands still while paused, then completes
  float-pause   minimised: Pause and Resume from the floating window's menu
  leave-resume  Stop -> "Yes" (leave for later, report 9), started again
                through its desktop entry, Next: report 8, completes
  new-release   left for later, then the next release is published (a new
                torrent, 1 MiB changed inside one file): started again, it
                fetches what was missing and the changed pieces only
  killed        SIGKILL mid-download and while checking, started again on the
                same folder: completes, nothing fetched twice
  discard       Stop -> "No" -> OK: files deleted, report 1, program ends
  signal-at-prompt  SIGTERM while the stop prompt is open: the prompt and the
                program end within a few seconds through the ordinary close
                (report 1; the session and the files stay for a resume)
  close-at-prompt   the same with a window manager's close of the main window
  signal-at-chooser SIGTERM while Browse's folder chooser is open: the
                chooser and the program end as at the prompt (report 1)
  close-at-chooser  the same with a window manager's close of the main window
  bad-module    the served engine module differs from the one the program
                was built with: refused, nothing left in the module's place
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'lib'))
from deployed_program import (CHOOSER, GAME_MIB, SLOW, Run, complete_run, dialog_answer, finish_resumed, float_menu,  # noqa: E402
                              poll, running, shown, wait_prompt)
from x11_check import request_close  # noqa: E402

KVDL, ROOT, BUILD, CASE = sys.argv[1:5]


def case_pause_resume(run):
    run.start()
    run.press('nextPos')
    run.wait_for_progress()
    run.press('resumePos')  # the Pause/Resume button: pauses first
    run.wait_status(2)
    time.sleep(3)  # what was in flight settles
    before = run.bytes_on_disk()
    time.sleep(4)
    after = run.bytes_on_disk()
    assert after - before < 512 * 1024, 'still downloading while paused: %d bytes more' % (after - before)
    run.press('resumePos')
    run.wait_status(3)
    run.wait_for_installer()
    run.assert_identical()
    statuses = run.statuses()
    assert statuses.index(2) < statuses.index(3) < statuses.index(0), statuses


def case_float_pause(run):
    run.start()
    run.press('nextPos')
    run.wait_for_progress()
    run.press('miniPos', 5, 5)
    float_menu(1)  # "Pause" while downloading
    run.wait_status(2)
    float_menu(1)  # "Resume" while paused
    run.wait_status(3)
    run.wait_for_installer()
    run.assert_identical()


def case_leave_resume(run):
    program = run.start()
    run.press('nextPos')
    run.wait_for_progress()
    with run.sources_held():
        run.press('stopPos')
        dialog_answer(program, ['Return'])  # "Yes", the default: resume later
        run.wait_end(program)
    run.wait_status(9)
    kept = run.bytes_on_disk()
    assert kept > 0, 'the downloaded files are gone'
    desktop = os.path.join(run.env['XDG_DESKTOP_DIR'], run.setting('applicationName', 'name') + '.desktop')
    assert os.path.exists(desktop), os.listdir(run.env['XDG_DESKTOP_DIR'])
    subprocess.run(['desktop-file-validate', desktop], check=True)
    # Started through the desktop entry, as the desktop would start it.
    finish_resumed(run, kept, ['gio', 'launch', desktop])


def case_new_release(run):
    program = run.start()
    run.press('nextPos')
    # Most of the game on disk, so that fetching it all again would show.
    run.wait_for_progress(GAME_MIB // 2 * 1024 * 1024)
    with run.sources_held():
        run.press('stopPos')
        dialog_answer(program, ['Return'])  # "Yes": resume later
        run.wait_end(program)
    run.wait_status(9)
    kept = run.bytes_on_disk()
    # The next release changes one file in place: every other piece still holds.
    changed = 1024 * 1024
    with open(os.path.join(run.env_vars['KVDL_DEPLOY_GAME'], 'data', 'pak1.pak'), 'r+b') as f:
        f.seek(300 * 1024)
        f.write(os.urandom(changed))
    run.deployment.publish_release()
    finish_resumed(run, kept - changed)


def case_killed(run):
    """Killed mid-download and again right after the next Next (while it checks
    what is on disk), then started again on the same folder: it completes
    without fetching again what was on disk."""
    program = run.start()
    run.press('nextPos')
    run.wait_for_progress(6 * 1024 * 1024)
    os.kill(program, signal.SIGKILL)
    run.wait_end(program)
    program = run.start()
    run.press('nextPos')
    time.sleep(0.5)
    os.kill(program, signal.SIGKILL)
    run.wait_end(program)
    finish_resumed(run, run.bytes_on_disk())


def case_discard(run):
    program = run.start()
    run.press('nextPos')
    run.wait_for_progress()
    with run.sources_held():
        run.press('stopPos')
        dialog_answer(program, ['Tab', 'Return'])  # "No" ...
        dialog_answer(program, ['Return'])  # ... then OK: discard
        run.wait_end(program)
    run.wait_status(1)
    assert run.installed_module(), 'the engine module was removed with the download'
    left = [f for _, _, fs in os.walk(run.downloaded()) for f in fs] if os.path.exists(run.downloaded()) else []
    assert left == [], left
    sessions = [f for _, _, fs in os.walk(run.env['XDG_CACHE_HOME']) for f in fs if f.endswith('.tmp')]
    assert sessions == [], sessions


def end_while_open(run, program, close):
    """`close` asks the program to close while one of its nested loops (a
    prompt, the folder chooser) runs: it ends through the ordinary close."""
    close(program)
    asked = time.monotonic()
    # Its windows, the open one among them, go with the process. A loop left
    # running keeps the process alive for good; on an idle machine it ends
    # within a second.
    poll('the program ends', lambda: None if not running(program) else 'still running', 10.0)
    print('ended %.1f s after the request' % (time.monotonic() - asked))
    run.wait_status(1)


def close_at_prompt(run, close):
    """`close` asks the program to close while its stop prompt is open."""
    program = run.start()
    run.press('nextPos')
    run.wait_for_progress()
    with run.sources_held():
        run.press('stopPos')
        wait_prompt(program)
        end_while_open(run, program, close)
    statuses = run.statuses()
    assert statuses[-1] == 1 and 9 not in statuses, statuses
    sessions = [f for _, _, fs in os.walk(run.env['XDG_CACHE_HOME']) for f in fs if f.endswith('.tmp')]
    assert sessions, 'the session was forgotten'
    assert run.bytes_on_disk() > 0, 'the downloaded files are gone'
    desktop = run.env['XDG_DESKTOP_DIR']
    assert os.listdir(desktop) == [], os.listdir(desktop)


def case_signal_at_prompt(run):
    close_at_prompt(run, lambda program: os.kill(program, signal.SIGTERM))


def case_close_at_prompt(run):
    close_at_prompt(run, lambda program: request_close(run.wid))


def close_at_chooser(run, close):
    """`close` asks the program to close while Browse's folder chooser is open."""
    program = run.start()
    run.press('browsePos')
    poll('the folder chooser', lambda: None if shown(CHOOSER) else 'not shown')
    end_while_open(run, program, close)
    assert run.statuses() == [1], run.statuses()
    assert not shown(CHOOSER), 'the folder chooser outlived the program'


def case_signal_at_chooser(run):
    close_at_chooser(run, lambda program: os.kill(program, signal.SIGTERM))


def case_close_at_chooser(run):
    close_at_chooser(run, lambda program: request_close(run.wid))


def case_bad_module(run):
    www = os.path.join(run.deployment.run_dir, 'www')
    with open(os.path.join(www, 'DLBT.so'), 'ab') as f:
        f.write(b'tampered')
    program = run.start()
    run.press('nextPos')
    dialog_answer(program, ['Return'])  # the message that loading failed
    run.wait_end(program)
    place = os.path.join(run.env['XDG_DATA_HOME'])
    modules = [f for _, _, fs in os.walk(place) for f in fs if f.startswith('DLBT')]
    assert modules == [], modules
    assert 4 not in run.statuses(), run.statuses()


CASES = {
    'complete': (complete_run, []),
    'pause-resume': (case_pause_resume, SLOW),
    'float-pause': (case_float_pause, SLOW),
    'leave-resume': (case_leave_resume, SLOW),
    'new-release': (case_new_release, SLOW),
    'killed': (case_killed, SLOW),
    'discard': (case_discard, SLOW),
    'signal-at-prompt': (case_signal_at_prompt, SLOW),
    'close-at-prompt': (case_close_at_prompt, SLOW),
    'signal-at-chooser': (case_signal_at_chooser, []),
    'close-at-chooser': (case_close_at_chooser, []),
    'bad-module': (case_bad_module, []),
}


def main():
    case, extra = CASES[CASE]
    with tempfile.TemporaryDirectory() as tmp:
        run = Run(KVDL, BUILD, tmp, extra, CASE)
        try:
            case(run)
        finally:
            run.close()
    print('whole run: %s passed' % CASE)
    return 0


if __name__ == '__main__':
    sys.exit(main())
