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
                    does not delete it, Stop -> Yes does not replace it and
                    writes "Victim (2).desktop" instead
  installer         clientname "../../Outside/run.sh" with an executable
                    there: the download completes, nothing is started, the
                    message names the game's folder
  banner-attachment a banner page whose script goes to a large answer sent as
                    an attachment named "Setup.sh": it is asked for, nothing
                    is saved anywhere, the reason on standard error
  banner-download-link
                    a banner page whose script clicks a link with the
                    download attribute to a plain answer (no attachment
                    header): the view's download is cancelled, nothing is
                    saved anywhere, the reason on standard error
  banner-file       navUrl a file: address of a page whose script would call
                    home: it is never loaded, its script never runs
  trickling-torrent a torrent address that sends its headers, then 30 bytes
                    every 10 s: after the total bound "Can not get Torrent
                    File", as for a bad server, the reason on standard error
  huge-box          helpPos "-2147483648:-2147483648:2147483647:2147483647",
                    then Tab: the focus ring on the help link's clamped box
                    holds no paint, Next starts the download at once and
                    the download runs to the installer
"""
import http.server
import os
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'lib'))
from deployed_program import SLOW, Run, dialog_answer, poll  # noqa: E402
from x11_check import click, xdotool  # noqa: E402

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
        click(self.origin[0] + point[0], self.origin[1] + point[1])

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
        """Waits until the download runs and adds to what is on disk."""
        self.wait_for_progress(self.bytes_on_disk() + 1024 * 1024)

    def desktop(self):
        return sorted(os.listdir(self.env['XDG_DESKTOP_DIR']))

    def check_contained(self, before):
        after = self.elsewhere()
        assert after == before, 'appeared or changed outside the allowed folders: %s' % sorted(
            set(after.items()) ^ set(before.items()))
        assert not os.path.exists(self.browser_log), open(self.browser_log).read()


class Hostile:
    """A server of the test's own on 127.0.0.1: the banner page that goes to an
    attachment, the attachment itself, a torrent that trickles, and /called-home,
    which a script that must not run would ask for. Records every path asked for."""

    ATTACHMENT_MIB = 64
    TRICKLE_BYTES = 30
    TRICKLE_EVERY = 10.0

    def __init__(self):
        self.requests = []
        hostile = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                hostile.requests.append(self.path)
                if self.path == '/banner.html':
                    self.answer(b'text/html', b'<html><body>banner<script>'
                                b'setTimeout(function(){location.href="/Setup.sh"},200)</script></body></html>')
                elif self.path == '/banner-link.html':
                    self.answer(b'text/html', b'<html><body><a id="l" href="/Setup-link.sh" download>x</a><script>'
                                b'setTimeout(function(){document.getElementById("l").click()},200)</script>'
                                b'</body></html>')
                elif self.path == '/Setup.sh':
                    self.large('attachment; filename=".Setup.sh"')
                elif self.path == '/Setup-link.sh':
                    self.large(None)
                elif self.path == '/game.torrent':
                    self.send_response(200)
                    self.send_header('Content-Type', 'application/x-bittorrent')
                    self.send_header('Content-Length', str(1024 * 1024))
                    self.end_headers()
                    try:
                        while True:
                            self.wfile.write(b'd' * Hostile.TRICKLE_BYTES)
                            self.wfile.flush()
                            time.sleep(Hostile.TRICKLE_EVERY)
                    except OSError:
                        pass
                else:
                    self.answer(b'text/plain', b'nothing here')

            def large(self, disposition):
                self.send_response(200)
                self.send_header('Content-Type', 'application/octet-stream')
                if disposition:
                    self.send_header('Content-Disposition', disposition)
                self.send_header('Content-Length', str(Hostile.ATTACHMENT_MIB * 1024 * 1024))
                self.end_headers()
                chunk = b'#' * (1024 * 1024)
                try:
                    for _ in range(Hostile.ATTACHMENT_MIB):
                        self.wfile.write(chunk)
                except OSError:
                    pass

            def answer(self, kind, body):
                self.send_response(200)
                self.send_header('Content-Type', kind.decode())
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        self.server = Server(('127.0.0.1', 0), Handler)
        self.base = 'http://127.0.0.1:%d' % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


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
        with run.sources_held():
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
        for answers, desktop in (([['Tab', 'Return'], ['Return']], ['Victim.desktop']),
                                 ([['Return']], ['Victim (2).desktop', 'Victim.desktop'])):
            program = run.start()
            run.press('nextPos')
            run.wait_for_more()
            with run.sources_held():
                run.press('stopPos')
                for keys in answers:
                    dialog_answer(program, keys)
                run.wait_end(program)
            with open(victim) as f:
                assert f.read() == FOREIGN, 'the foreign launcher was replaced or removed'
            assert run.desktop() == desktop, run.desktop()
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


def banner_run(tmp, url):
    return HostileRun(tmp, {'IfUseBanner.bool': 'yes', 'navUrl.url': url})


def banner_saves_nothing(tmp, page, target, reason):
    """The banner shows `page`, which goes to `target`: it is asked for,
    nothing named after it is saved anywhere, and `reason` is said with it."""
    hostile = Hostile()
    run = banner_run(tmp, hostile.base + page)
    try:
        before = run.elsewhere()
        run.start()
        poll('the banner goes to ' + target, lambda: None if target in hostile.requests else hostile.requests)
        # Time for a download, had one started, to write what it got.
        time.sleep(3.0)
        name = os.path.basename(target)
        saved = [os.path.join(d, f) for d, _, fs in os.walk(tmp) for f in fs if name in f]
        assert saved == [], 'the banner saved %s' % saved
        run.check_contained(before)
        assert any(reason in line and name in line for line in run.stderr_lines()), run.stderr_lines()
    finally:
        run.close()
        hostile.close()


def case_banner_attachment(tmp):
    banner_saves_nothing(tmp, '/banner.html', '/Setup.sh', 'banner: not showing')


# A link with the download attribute becomes a download without a response
# to refuse: the view's own download handler must cancel it.
def case_banner_download_link(tmp):
    banner_saves_nothing(tmp, '/banner-link.html', '/Setup-link.sh', 'banner: not saving')


def case_banner_file(tmp):
    hostile = Hostile()
    local = os.path.join(tmp, 'local.html')
    with open(local, 'w') as f:
        f.write('<html><body><script>new Image().src="%s/called-home"</script></body></html>' % hostile.base)
    run = banner_run(tmp, 'file://' + local)
    try:
        run.start()
        poll('the address refused', lambda: None if any('banner: not loading file://' in line
                                                          for line in run.stderr_lines()) else run.stderr_lines())
        time.sleep(3.0)
        assert '/called-home' not in hostile.requests, 'the local page was loaded and its script ran'
    finally:
        run.close()
        hostile.close()


def case_trickling_torrent(tmp):
    hostile = Hostile()
    run = HostileRun(tmp, {'httptorrent.address': hostile.base + '/game.torrent'})
    try:
        program = run.start()
        run.press('nextPos')
        poll('the torrent asked for', lambda: None if '/game.torrent' in hostile.requests else hostile.requests)
        # The total bound is 120 s: the message comes then, not never.
        dialog_answer(program, ['Return'], deadline=150.0)
        run.wait_end(program)
        failed = [line for line in run.stderr_lines() if line.startswith('kvdl: torrent from ')]
        assert failed and 'timed out' in failed[0].lower(), run.stderr_lines()
        assert run.installed_module() is None, 'the engine module was fetched for a torrent that never came'
    finally:
        run.close()
        hostile.close()


def case_huge_box(tmp):
    run = HostileRun(tmp, {'helpPos.pos': '-2147483648:-2147483648:2147483647:2147483647'})
    try:
        program = run.start()
        xdotool('windowfocus', '--sync', run.wid)
        for _ in range(5):
            xdotool('key', 'Tab')
        # Each of those paints held the window for seconds before: Next would wait behind them.
        run.press('nextPos')
        run.wait_status(4, deadline=20.0)
        # The ring stays on the help link through every tick's paint to the end.
        run.wait_for_installer()
        run.wait_end(program)
        run.assert_identical()
    finally:
        run.close()


CASES = {'launcher': case_launcher, 'foreign-launcher': case_foreign_launcher, 'installer': case_installer,
         'banner-attachment': case_banner_attachment, 'banner-download-link': case_banner_download_link,
         'banner-file': case_banner_file,
         'trickling-torrent': case_trickling_torrent, 'huge-box': case_huge_box}


def main():
    with tempfile.TemporaryDirectory() as tmp:
        CASES[CASE](tmp)
    print('page values: %s passed' % CASE)
    return 0


if __name__ == '__main__':
    sys.exit(main())
