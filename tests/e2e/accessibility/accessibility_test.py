#!/usr/bin/env python3
"""The real program as a screen reader sees it: over AT-SPI on a private
session bus (its accessibility bus started by the session's activation).

usage: accessibility_test.py KVDL BUILD_DIR [DUMP]   (run inside dbus-run-session)

- the main window holds the first page's painted controls with their roles
  and names ("Next" push button, "Terms & Services" link, the folder box,
  the name and the agreement as labels);
- doing the "Next" object's action starts the download: the tree then holds
  the download page (no Next, a progress bar whose value follows the
  download, the status lines), and the engine-start report arrives;
- the tree is written to DUMP when given.
"""
import os
import sys
import tempfile

import pyatspi

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'lib'))
from deployed_program import SLOW, Run  # noqa: E402
from x11_check import poll  # noqa: E402

KVDL, BUILD = sys.argv[1:3]
DUMP = sys.argv[3] if len(sys.argv) > 3 else None


def program_window(pid):
    """The program's main window (an accessible frame with painted children), or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        try:
            if app.get_process_id() != pid:
                continue
        except Exception:  # an application that went away
            continue
        app.clear_cache()
        for window in app:
            if window is not None and window.getRole() == pyatspi.ROLE_FRAME and window.childCount > 0:
                return window
    return None


def describe(obj):
    """'role "name"' with the value of a bar and the states a reader speaks."""
    line = '%s "%s"' % (obj.getRoleName(), obj.name)
    if obj.getRole() == pyatspi.ROLE_PROGRESS_BAR:
        line += ' value %.1f' % obj.queryValue().currentValue
    states = obj.getState()
    if obj.getRole() == pyatspi.ROLE_PUSH_BUTTON and not states.contains(pyatspi.STATE_ENABLED):
        line += ' (disabled)'
    try:
        if obj.queryAction().nActions > 0:
            line += ' [action %s]' % obj.queryAction().getName(0)
    except NotImplementedError:
        pass
    return line


def tree(pid):
    window = program_window(pid)
    if window is None:
        return []
    window.clear_cache()
    return [window.getChildAtIndex(i) for i in range(window.childCount)]


def find(pid, role, name):
    for obj in tree(pid):
        if obj.getRole() == role and obj.name == name:
            return obj
    return None


def dump(pid, title, out):
    window = program_window(pid)
    out.append('%s: frame "%s"' % (title, window.name))
    out.extend('  ' + describe(obj) for obj in tree(pid))


def check(run):
    pid = run.start()
    name = run.setting('applicationName', 'name')
    poll('the first page in the tree', lambda: None if find(pid, pyatspi.ROLE_PUSH_BUTTON, 'Next') else
         'has %s' % [describe(o) for o in tree(pid)])
    seen = [describe(o) for o in tree(pid)]
    for expected in ['label "%s"' % name, 'link "Help" [action click]', 'push button "Next" [action click]',
                     'push button "Browse" [action click]', 'push button "Cancel" [action click]',
                     'link "Terms & Services" [action click]', 'text "%s"' % run.downloads,
                     'label "By Installing I agree to the "']:
        assert any(line == expected or line.startswith(expected.rstrip('"')) for line in seen), (expected, seen)
    lines = []
    dump(pid, 'first page', lines)

    find(pid, pyatspi.ROLE_PUSH_BUTTON, 'Next').queryAction().doAction(0)
    run.wait_status(4)

    def downloading():
        bar = find(pid, pyatspi.ROLE_PROGRESS_BAR, 'Progress')
        if bar is None or find(pid, pyatspi.ROLE_PUSH_BUTTON, 'Next') is not None:
            return 'page %s' % [describe(o) for o in tree(pid)]
        if bar.queryValue().currentValue <= 0 or not any(' out of ' in o.name for o in tree(pid)):
            return 'no progress yet: %s' % [describe(o) for o in tree(pid)]
        return None
    poll('the download page with progress', downloading, 90.0)
    pause = find(pid, pyatspi.ROLE_PUSH_BUTTON, 'Pause')
    assert pause is not None and pause.getState().contains(pyatspi.STATE_ENABLED), [describe(o) for o in tree(pid)]
    dump(pid, 'download page', lines)
    return lines


def main():
    # The program's accessibility bridge is off in the other tests.
    os.environ.pop('NO_AT_BRIDGE', None)
    with tempfile.TemporaryDirectory() as tmp:
        run = None
        try:
            run = Run(KVDL, BUILD, tmp, extra=SLOW, content_name='accessibility')
            lines = check(run)
        finally:
            if run is not None:
                run.close()
    if DUMP:
        with open(DUMP, 'w') as f:
            f.write('\n'.join(lines) + '\n')
    print('\n'.join(lines))
    print('accessibility: the painted controls by role and name, Next pressed through its action')
    return 0


if __name__ == '__main__':
    sys.exit(main())
