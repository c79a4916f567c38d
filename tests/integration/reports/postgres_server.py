"""A throw-away PostgreSQL server for a test: its own data folder, a free port on 127.0.0.1."""

import glob
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import time


class Unavailable(Exception):
    pass


def _free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def _binaries():
    found = sorted(glob.glob('/usr/lib/postgresql/*/bin/initdb'))
    if not found:
        raise Unavailable('no PostgreSQL server installed (Debian package postgresql)')
    return os.path.dirname(found[-1])


class PostgresServer:
    """Started by start(), stopped by its process id in stop(). The server refuses to run as
    root, so as root it runs as the system's postgres user."""

    def __init__(self):
        self.bin = _binaries()
        self.folder = tempfile.mkdtemp(prefix='kvdl-pg-')
        self.port = _free_port()
        self.process = None
        self.user = None
        if os.geteuid() == 0:
            try:
                self.user = pwd.getpwnam('postgres')
            except KeyError:
                raise Unavailable('running as root and there is no postgres user')
            os.chmod(self.folder, 0o755)

    def _run_as(self, argv):
        if self.user is None:
            return argv
        return ['setpriv', '--reuid=%d' % self.user.pw_uid, '--regid=%d' % self.user.pw_gid, '--clear-groups'] + argv

    def start(self):
        data = os.path.join(self.folder, 'data')
        os.mkdir(data, 0o700)
        if self.user is not None:
            os.chown(data, self.user.pw_uid, self.user.pw_gid)
        init = subprocess.run(self._run_as([os.path.join(self.bin, 'initdb'), '-D', data, '-U', 'kvdl',
                                            '--auth=trust', '-E', 'UTF8', '--no-sync']),
                              capture_output=True, text=True)
        if init.returncode != 0:
            raise Unavailable('initdb failed: %s' % init.stderr.strip()[-400:])
        self.log = open(os.path.join(self.folder, 'server.log'), 'w')
        self.process = subprocess.Popen(
            self._run_as([os.path.join(self.bin, 'postgres'), '-D', data, '-p', str(self.port),
                          '-h', '127.0.0.1', '-k', '', '-F']),
            stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Unavailable('the server ended at once: %s' % open(self.log.name).read()[-400:])
            try:
                socket.create_connection(('127.0.0.1', self.port), timeout=1).close()
                return self
            except OSError:
                time.sleep(0.2)
        self.stop()
        raise Unavailable('the server did not listen within 30 s')

    def url(self, database='postgres'):
        return 'postgresql://kvdl@127.0.0.1:%d/%s' % (self.port, database)

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()  # smart shutdown
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process is not None:
            self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)
