#!/usr/bin/env python3
"""Starts the real program many times in a row on one X display, each start
right after the last copy ended: start, its window, SIGTERM (the close path,
as at logout), and at once the next start.

usage: quick_restarts_test.py KVDL PROJECT_DIR STARTS

- every start shows the main window and ends with status 0 after SIGTERM;
- every run's close report (status 1, or 9 once a session is kept) reaches
  the reporting server exactly once, although the window is gone before it
  goes out.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib'))
import config_server  # noqa: E402
from config_server import program_env  # noqa: E402
from x11_check import DEADLINE, poll  # noqa: E402

KVDL, ROOT, STARTS = sys.argv[1], sys.argv[2], int(sys.argv[3])
CONFIG = os.path.join(ROOT, 'tests', 'fixtures', 'sample-config.txt')
WINDOW = '^Downloader.exe$'


def shown(program):
    """None once the main window is on screen; a reason while it is not."""
    found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', WINDOW],
                           capture_output=True, text=True).stdout.split()
    if found:
        return None
    if program.poll() is not None:
        raise AssertionError('ended without a window, status %s: %s'
                             % (program.returncode, program.stderr.read().strip()))
    return 'no window yet'


def main():
    with tempfile.TemporaryDirectory() as tmp:
        with open(CONFIG, 'rb') as f:
            page = f.read().replace(b'[IfUseBanner]\r\nbool=yes', b'[IfUseBanner]\r\nbool=no')
        server = config_server.Server(CONFIG, tmp, page=page)
        try:
            # The close reports go to this server.
            page = re.sub(rb'urlLog=[^\r]*', b'urlLog=' + server.url('/reportlog.aspx').encode(), page)
            with open(os.path.join(server.root, 'ztConfig.aspx'), 'wb') as f:
                f.write(page)
            env = program_env(tmp, server.url('/ztConfig.aspx'))
            for start in range(1, STARTS + 1):
                program = subprocess.Popen([KVDL], env=env, stderr=subprocess.PIPE, text=True)
                try:
                    poll('window of start %d' % start, lambda: shown(program))
                finally:
                    program.terminate()
                    program.wait(timeout=DEADLINE)
                assert program.returncode == 0, 'start %d ended with status %s' % (start, program.returncode)
            closes = [r for r in server.requests()
                      if r.startswith('GET /reportlog.aspx?') and re.search(r'&status=(1|9)&', r)]
            assert len(closes) == STARTS, '%d close reports for %d starts' % (len(closes), STARTS)
        finally:
            server.stop()
    print('%d starts, %d windows: ok' % (STARTS, STARTS))
    return 0


if __name__ == '__main__':
    sys.exit(main())
