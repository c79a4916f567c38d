#!/usr/bin/env python3
"""The Windows program's banner under Wine on the current X display, with a
page whose banner address (navUrl) is a local file: the program refuses it
(the reason on standard error) before the web browser control is asked to
go anywhere, so the control never sees it and the file is never opened.
The control's own refusal, of a file: address a page would go to, is shown
by the Win32 platform tests (win32_banner_test.cpp).

usage: banner_wine_test.py KVDL_EXE FAKE_ENGINE_DLL PROJECT_DIR
"""
import os
import sys
import tempfile
import time

import program_wine_test as program_test  # noqa: E402  (reads the same arguments)
from background import Background  # noqa: E402
from x11_check import poll  # noqa: E402


def main():
    background = Background()
    with tempfile.TemporaryDirectory() as tmp:
        local = os.path.join(tmp, 'local.html')
        with open(local, 'w') as f:
            f.write('<html><body>local</body></html>')
        program = program_test.Program(os.path.join(tmp, 'run'), background, nav_url='file:///Z:' + local)
        try:
            program.start()
            poll('the address refused', lambda: None if any('banner: not loading file:///Z:' in line
                                                              for line in program.stderr_lines())
                 else program.stderr_lines())
            time.sleep(2.0)  # a navigation the control was given would have shown by now
            lines = program.stderr_lines()
            assert not any('banner: not going to' in line for line in lines), lines
            assert not any('banner: no web browser control' in line for line in lines), lines
            assert program.server.requests() == ['GET /ztConfig.aspx'], program.server.requests()
        finally:
            program.close()
            background.stop()
    print('ok: a local banner address never reaches the control')
    return 0


if __name__ == '__main__':
    sys.exit(main())
