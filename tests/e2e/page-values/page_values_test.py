#!/usr/bin/env python3
"""Values a configuration page may hold that must not reach outside the
player's folders, through the real program on the current X display against
the local deployment kit.

usage: page_values_test.py KVDL BUILD_DIR CASE

Every case checks that nothing appeared outside the download folder, the
desktop folder and the program's XDG folders, and that the browser stub
($BROWSER) was never started.

Cases:
  launcher          applicationName "../../Outside/Evil", a helpUrl that is a
                    browser option, a termUrl to a local file, urlLog "None":
                    both links refused, no event report; Stop -> Yes puts the
                    launcher directly in the desktop folder
  foreign-launcher  applicationName "Victim" with a Victim.desktop on the
                    desktop that the program did not write: Stop -> No -> OK
                    does not delete it, Stop -> Yes does not replace it
  installer         clientname "../../Outside/run.sh" with an executable
                    there: the download completes, nothing is started, the
                    message names the game's folder
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'lib'))
from deployed_program import SLOW, Run, dialog_answer, poll  # noqa: E402
from x11_check import xdotool  # noqa: E402

KVDL, BUILD, CASE = sys.argv[1:4]
FOREIGN = '[Desktop Entry]\nType=Application\nName=Victim\nExec=victim\n'
# Help and terms links of the deployment kit's page (helpPos, termPos).
HELP_LINK = (490, 17)
TERMS_LINK = (290, 230)


class HostileRun(Run):
    """A run whose program writes its standard error to a file and whose
    $BROWSER is a stub that records every start."""

    def __init__(self, tmp, settings, extra=()):
        sets = []
        for name, value in settings.items():
            sets += ['--set', '%s=%s' % (name, value)]
        super().__init__(KVDL, BUILD, tmp, list(extra) + sets, content_name='page-values')
        self.outside = os.path.join(tmp, 'Outside')
        os.makedirs(self.outside)
        stub = os.path.join(tmp, 'stub')
        os.makedirs(stub)
        self.browser_log = os.path.join(stub, 'browser-calls')
        browser = os.path.join(stub, 'browser')
        with open(browser, 'w') as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' % self.browser_log)
        os.chmod(browser, 0o755)
        self.env['BROWSER'] = browser
        self.stderr_path = os.path.join(stub, 'program.stderr')
        self.allowed = [os.path.join(tmp, name) for name in ('deployment', 'stub', os.path.basename(self.downloads))]
        self.allowed += [self.env[name] for name in ('XDG_DESKTOP_DIR', 'XDG_CACHE_HOME', 'XDG_DATA_HOME',
                                                     'XDG_CONFIG_HOME')]

    def launch(self, argv=None):
        with open(self.stderr_path, 'ab') as err:
            return subprocess.Popen(argv or [self.kvdl, self.downloads], env=self.env, cwd=self.tmp, stderr=err)

    def close(self):
        # The program's own words, for whoever reads a failure.
        if os.path.exists(self.stderr_path):
            with open(self.stderr_path, errors='replace') as f:
                sys.stderr.write(f.read())
        super().close()

    def click(self, point):
        xdotool('mousemove', str(self.origin[0] + point[0]), str(self.origin[1] + point[1]), 'click', '1')
        xdotool('mousemove', '1', '1')

    def elsewhere(self):
        """Every path under the run's folder outside the allowed folders, with its size."""
        found = {}
        for folder, dirs, files in os.walk(self.tmp):
            dirs[:] = [d for d in dirs if os.path.join(folder, d) not in self.allowed]
            for name in dirs + files:
                path = os.path.join(folder, name)
                found[os.path.relpath(path, self.tmp)] = os.lstat(path).st_size if name in files else None
        return found

    def stderr_lines(self):
        with open(self.stderr_path, errors='replace') as f:
            return [line for line in f.read().splitlines() if line.startswith('kvdl: ')]

    def wait_for_more(self):
        """Waits until the download adds to what is on disk: the download page
        shows, where Stop asks its question."""
        self.wait_for_progress(self.bytes_on_disk() + 1024 * 1024)

    def desktop(self):
        return sorted(os.listdir(self.env['XDG_DESKTOP_DIR']))

    def check_contained(self, before):
        after = self.elsewhere()
        assert after == before, 'appeared or changed outside the allowed folders: %s' % sorted(
            set(after.items()) ^ set(before.items()))
        assert not os.path.exists(self.browser_log), open(self.browser_log).read()


def plant_executable(path, marker):
    with open(path, 'w') as f:
        f.write('#!/bin/sh\ntouch "%s"\n' % marker)
    os.chmod(path, 0o755)


def case_launcher(tmp):
    pwned = os.path.join(tmp, 'Outside', 'pwned')
    run = HostileRun(tmp, {
        'applicationName.name': '../../Outside/Evil',
        'helpUrl.url': '--renderer-cmd-prefix=touch %s' % pwned,
        'termUrl.url': 'file:///etc/passwd',
        'reportUrl.urlLog': 'None',
    }, SLOW)
    try:
        before = run.elsewhere()
        program = run.start()
        run.click(HELP_LINK)
        run.click(TERMS_LINK)
        poll('both links refused', lambda: None if len(run.stderr_lines()) >= 2 else run.stderr_lines())
        refused = run.stderr_lines()
        assert any('--renderer-cmd-prefix' in line for line in refused), refused
        assert any('file:///etc/passwd' in line for line in refused), refused
        run.press('nextPos')
        run.wait_for_more()
        run.press('stopPos')
        dialog_answer(program, ['Return'])  # "Yes": resume later
        run.wait_end(program)
        assert run.desktop() == ['Outside_Evil.desktop'], run.desktop()
        launcher = os.path.join(run.env['XDG_DESKTOP_DIR'], 'Outside_Evil.desktop')
        subprocess.run(['desktop-file-validate', launcher], check=True)
        run.check_contained(before)
        with open(run.env_vars['KVDL_DEPLOY_REPORT_LOG']) as f:
            events = [line for line in f if 'reportlog.aspx' in line or 'status=' in line]
        assert events == [], events
    finally:
        run.close()


def case_foreign_launcher(tmp):
    """Applies also to the climbing name: before, its Stop -> No -> OK deleted
    whatever file the name reached."""
    run = HostileRun(tmp, {'applicationName.name': 'Victim'}, SLOW)
    try:
        victim = os.path.join(run.env['XDG_DESKTOP_DIR'], 'Victim.desktop')
        with open(victim, 'w') as f:
            f.write(FOREIGN)
        before = run.elsewhere()
        # No -> OK first (a fresh download is discarded), then Yes on a fresh one.
        for answers in ([['Tab', 'Return'], ['Return']], [['Return']]):
            program = run.start()
            run.press('nextPos')
            run.wait_for_more()
            run.press('stopPos')
            for keys in answers:
                dialog_answer(program, keys)
            run.wait_end(program)
            with open(victim) as f:
                assert f.read() == FOREIGN, 'the foreign launcher was replaced or removed'
            assert run.desktop() == ['Victim.desktop'], run.desktop()
        assert any('not replacing' in line for line in run.stderr_lines()), run.stderr_lines()
        run.check_contained(before)
    finally:
        run.close()


def case_installer(tmp):
    run = HostileRun(tmp, {'clientname.clientname': '../../Outside/run.sh'})
    try:
        ran = os.path.join(tmp, 'stub', 'outside-installer-ran')
        plant_executable(os.path.join(run.outside, 'run.sh'), ran)
        before = run.elsewhere()
        program = run.start()
        run.press('nextPos')
        poll('the download completes', lambda: None if 0 in run.statuses() else run.statuses(), 180.0)
        dialog_answer(program, ['Return'])  # "... Please start the installing the game at :<game folder>"
        run.wait_end(program)
        run.assert_identical()
        assert not os.path.exists(ran), 'the program started an executable outside the download'
        assert not os.path.exists(run.marker()), 'the game\'s own installer was started instead'
        refused = run.stderr_lines()
        assert any('not starting the installer' in line and 'Outside/run.sh' in line for line in refused), refused
        run.check_contained(before)
    finally:
        run.close()


CASES = {'launcher': case_launcher, 'foreign-launcher': case_foreign_launcher, 'installer': case_installer}


def main():
    with tempfile.TemporaryDirectory() as tmp:
        CASES[CASE](tmp)
    print('page values: %s passed' % CASE)
    return 0


if __name__ == '__main__':
    sys.exit(main())
