"""The configuration page on a test server at 127.0.0.1, and the environment
the program runs in against it (a home of its own, the page's URL)."""
import os
import shutil
import subprocess
import sys

from x11_check import DEADLINE, poll

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'test_server.py')


class Server:
    """The test server on a free port, stopped by its process id."""

    def __init__(self, config, tmp, statuses=(), delays=(), page=None):
        """Serves the file `config` as the page, or the bytes `page` when given;
        `statuses`/`delays` are test_server.py's --status/--delay values."""
        self.root = os.path.join(tmp, 'www')
        os.makedirs(self.root, exist_ok=True)
        if page is None:
            shutil.copy(config, os.path.join(self.root, 'ztConfig.aspx'))
        else:
            with open(os.path.join(self.root, 'ztConfig.aspx'), 'wb') as f:
                f.write(page)
        self.log = os.path.join(tmp, 'requests.log')
        open(self.log, 'w').close()
        port_file = os.path.join(tmp, 'port')
        if os.path.exists(port_file):
            os.remove(port_file)
        args = [sys.executable, SERVER, '--root', self.root, '--log', self.log, '--port-file', port_file]
        for status in statuses:
            args += ['--status', status]
        for delay in delays:
            args += ['--delay', delay]
        self.process = subprocess.Popen(args)
        poll('server port', lambda: None if os.path.exists(port_file) else 'not yet')
        with open(port_file) as f:
            self.port = int(f.read())

    def url(self, path):
        return 'http://127.0.0.1:%d%s' % (self.port, path)

    def requests(self):
        with open(self.log) as f:
            return f.read().split('\n')[:-1]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=DEADLINE)


def program_env(tmp, config_url):
    env = dict(os.environ)
    env['HOME'] = os.path.join(tmp, 'home')
    env['XDG_CACHE_HOME'] = os.path.join(tmp, 'home', 'cache')
    env['XDG_DATA_HOME'] = os.path.join(tmp, 'home', 'data')
    env['XDG_CONFIG_HOME'] = os.path.join(tmp, 'home', 'config')
    env['KVDL_CONFIG_URL'] = config_url
    os.makedirs(env['HOME'], exist_ok=True)
    return env
