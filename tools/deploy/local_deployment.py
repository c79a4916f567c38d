#!/usr/bin/env python3
"""A whole deployment on this machine, on loopback addresses only.

It makes a sample game (a folder of several files with an executable
installer: tools/deploy/sample-installer.sh as Setup.sh, or the one --installer
names, such as the Windows player's Setup.exe built from sample-installer.cpp), the operator's Ed25519 key pair (RUN_DIR/keys, made once with
openssl), the game's torrent signed with it by dlbt-maketorrent --sign, and
the configuration page pinning that torrent (httptorrent.sha256) and signed
with the same key by dlbt-sign --page (the program takes both when
KVDL_GAME_PUBLIC_KEY names the public half), and starts:

- nginx on 127.0.0.1 (with --host-address, on that address) serving the configuration page /ztConfig.aspx (CR LF),
  the torrent, the mirror /mirror/ (Range requests), the engine module
  /DLBT.so (and DLBT.so.sha256; with --engine-module the one it names, under
  its own file name, such as the Windows player's /DLBT.dll), banner/help/terms pages, the download page
  /download.html (the players' packages of --packages), and answering the
  report addresses /report.aspx and /reportlog.aspx, which it also writes
  to a report log of their own;
- one dlbt-seeder per seeder address (127.0.0.1, 127.0.0.2, ...), all on one
  port, as the page's peer sources share serverport.number;
- with --mirror-total-limit, throttled_mirror.py on another loopback port,
  which serves nginx's /mirror/ at one rate for all connections together;
- with --tracker, opentracker (Debian package opentracker) on 127.0.0.1, named
  in the torrent, through which players of any client find each other and the
  seeders; with --super-seed, seeders that hand each piece out about once;
  with --initial-seed, seeders that steer each player to pieces no other
  player has and refuse a piece another player holds (dlbt-seeder --initial-seed).

Command line: runs until SIGINT or SIGTERM (or until one of its processes
ends), then stops everything it started by process id. When everything is
up it writes RUN_DIR/deployment.env (shell assignments, see Deployment.env;
its appearance means "ready") and RUN_DIR/pids, and prints what it started.

    local_deployment.py [--run-dir DIR] [--build-dir DIR] [--content DIR]
                        [--game-mib N] [--game-name NAME] [--piece-kib N]
                        [--port N] [--seeder-port N] [--seeders N]
                        [--seeder-limit N] [--mirror-limit N] [--mirror-total-limit N]
                        [--tracker] [--super-seed | --initial-seed]
                        [--engine-module FILE] [--installer FILE]
                        [--no-banner] [--set SECTION.KEY=VALUE]...
                        [--packages DIR] [--quiet]

From Python: Deployment(options).start() ... .stop(), or as a context manager.
"""
import argparse
import ctypes
import fcntl
import hashlib
import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import time

import download_page

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
SAMPLE_INSTALLER = os.path.join(HERE, 'sample-installer.sh')
MARKER = 'installed.marker'
START_WAIT = 30.0
STOP_WAIT = 10.0


class DeploymentError(Exception):
    """A set-up that cannot work, with a message for the person who started it."""


def parse_args(argv):
    p = argparse.ArgumentParser(description='Local deployment of the downloader on loopback addresses.')
    p.add_argument('--run-dir', help='folder for everything of this run (default: BUILD_DIR/local-deployment)')
    p.add_argument('--build-dir', default=os.environ.get('KVDL_BUILD_DIR', os.path.join(ROOT, 'build')),
                   help='the project build with the tools and the engine module (default: build/)')
    p.add_argument('--content', help='folder that holds the game folder; kept and reused when its size matches '
                                     '(default: RUN_DIR/content)')
    p.add_argument('--game-mib', type=int, default=256, help='size of the sample game in MiB (default 256)')
    p.add_argument('--game-name', default='GameClient', help='name of the game folder and torrent')
    p.add_argument('--piece-kib', type=int, default=0, help='piece size of the torrent (default: by size)')
    p.add_argument('--port', type=int, default=0, help='nginx port on 127.0.0.1 (default: a free port)')
    p.add_argument('--seeder-port', type=int, default=0, help='port of every seeder (default: a free port)')
    p.add_argument('--seeders', type=int, default=2, help='seeders at 127.0.0.1, 127.0.0.2, ... (default 2)')
    p.add_argument('--host-address', metavar='ADDRESS',
                   help="serve on this address of a test network's host instead of loopback: nginx, the tracker and "
                        "one seeder (whatever --seeders says) there, the engine confined to it (DLBT_TEST_HOST)")
    p.add_argument('--seeder-limit', type=int, default=0, metavar='BYTES_PER_S',
                   help='upload limit of each seeder (default: none)')
    p.add_argument('--mirror-limit', type=int, default=0, metavar='BYTES_PER_S',
                   help='rate of each mirror response (default: none)')
    p.add_argument('--mirror-total-limit', type=int, default=0, metavar='BYTES_PER_S',
                   help='rate of all mirror responses together, served through throttled_mirror.py '
                        '(default: none; replaces --mirror-limit)')
    p.add_argument('--tracker', action='store_true',
                   help='run opentracker on 127.0.0.1 and name it in the torrent (Debian package opentracker)')
    seeding = p.add_mutually_exclusive_group()
    seeding.add_argument('--super-seed', action='store_true', help='seeders hand each piece out about once')
    seeding.add_argument('--initial-seed', action='store_true',
                         help='seeders steer each player to pieces no other player has, and refuse a piece '
                              'another player holds')
    p.add_argument('--engine-module', metavar='FILE',
                   help='the engine module the players fetch, served under its own file name (default: the '
                        'build\'s DLBT.so; the Windows player takes the Windows build\'s DLBT.dll); the seeders '
                        'run on the build\'s own')
    p.add_argument('--installer', metavar='FILE',
                   help='the game\'s installer, put into the game under its own file name (default: '
                        'sample-installer.sh as Setup.sh; the Windows player takes the Windows build\'s Setup.exe)')
    p.add_argument('--no-banner', action='store_true', help='IfUseBanner.bool=no on the page')
    p.add_argument('--set', action='append', default=[], metavar='SECTION.KEY=VALUE',
                   help='set or replace a setting of the page (repeatable)')
    p.add_argument('--packages', metavar='DIR',
                   help='offer the players\' packages in DIR (scripts/package) on /download.html')
    p.add_argument('--quiet', action='store_true', help='print only errors')
    args = p.parse_args(argv)
    if args.game_mib < 1:
        p.error('--game-mib must be at least 1')
    if not 0 <= args.seeders <= 254:
        p.error('--seeders must be between 0 and 254')
    for item in args.set:
        if '=' not in item or '.' not in item.split('=', 1)[0]:
            p.error('--set takes SECTION.KEY=VALUE, not %r' % item)
    args.run_dir = os.path.abspath(args.run_dir or os.path.join(args.build_dir, 'local-deployment'))
    args.build_dir = os.path.abspath(args.build_dir)
    args.content = os.path.abspath(args.content or os.path.join(args.run_dir, 'content'))
    for name in ('engine_module', 'installer'):
        path = getattr(args, name)
        if path is not None and not os.path.isfile(path):
            p.error('--%s: no file %s' % (name.replace('_', '-'), path))
    return args


def installer_name(options):
    """The installer's file name in the game (the page's clientname)."""
    return os.path.basename(options.installer) if options.installer else 'Setup.sh'


def make_game(content, name, size_mib, installer, installer_as):
    """The sample game: content/name/ with several files of size_mib MiB in all
    and the executable `installer` as `installer_as`. The files are kept when a
    previous run made the same ones; the installer is put in anew."""
    os.makedirs(content, exist_ok=True)
    # Tests run side by side on one content folder: one of them makes the
    # files while the others wait, instead of removing what another writes.
    with open(os.path.join(content, '.sample-game.lock'), 'w') as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        return _make_game_locked(content, name, size_mib, installer, installer_as)


def _make_game_locked(content, name, size_mib, installer, installer_as):
    stamp = os.path.join(content, '.sample-game-%s-%d' % (name, size_mib))
    game = os.path.join(content, name)
    if not os.path.exists(stamp):
        make_game_files(content, name, size_mib, stamp)
    with open(stamp) as f:
        earlier = f.read().strip()
    if earlier and earlier != installer_as and os.path.exists(os.path.join(game, earlier)):
        os.remove(os.path.join(game, earlier))
    shutil.copy(installer, os.path.join(game, installer_as))
    os.chmod(os.path.join(game, installer_as), 0o755)
    with open(stamp, 'w') as f:
        f.write(installer_as + '\n')
    return game


def make_game_files(content, name, size_mib, stamp):
    """The game's files but the installer; `stamp` marks them as made."""
    game = os.path.join(content, name)
    # Only what an earlier sample game left: the folder may hold other things.
    shutil.rmtree(game, ignore_errors=True)
    os.makedirs(content, exist_ok=True)
    for old in os.listdir(content):
        if old.startswith('.sample-game-%s-' % name):
            os.remove(os.path.join(content, old))
    os.makedirs(os.path.join(game, 'data'))
    os.makedirs(os.path.join(game, 'video'))
    # Eight parts of uneven sizes, so that files start and end inside pieces.
    part = size_mib * 1024 * 1024 // 8
    sizes = [('data/pak%d.pak' % i, part) for i in range(6)]
    sizes += [('video/intro.bik', part - 12345), ('setup.bin', size_mib * 1024 * 1024 - 7 * part + 12345 - 4096),
              ('readme.txt', 4096)]
    chunk = 4 * 1024 * 1024
    for rel, size in sizes:
        with open(os.path.join(game, rel), 'wb') as f:
            left = size
            while left > 0:
                n = min(chunk, left)
                f.write(os.urandom(n))
                left -= n
    open(stamp, 'w').close()


def make_keys(private_key, public_key):
    """The operator's Ed25519 key pair, made once and kept with the run (a real
    operator keeps the private half offline)."""
    if os.path.exists(private_key) and os.path.exists(public_key):
        return
    if not shutil.which('openssl'):
        raise DeploymentError('openssl is not installed: run scripts/install-deps (Debian package openssl)')
    os.makedirs(os.path.dirname(private_key), mode=0o700, exist_ok=True)
    for cmd in (['openssl', 'genpkey', '-algorithm', 'ed25519', '-out', private_key],
                ['openssl', 'pkey', '-in', private_key, '-pubout', '-out', public_key]):
        run = subprocess.run(cmd, capture_output=True, text=True)
        if run.returncode != 0:
            raise DeploymentError('%s failed:\n%s' % (' '.join(cmd[:2]), run.stderr.strip()))


def end_with_parent():
    """Run in a child before exec: it gets SIGTERM should the deployment be killed without stopping it."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def port_free(port, addresses):
    for address in addresses:
        s = socket.socket()
        try:
            s.bind((address, port))
        except OSError:
            return False
        finally:
            s.close()
    return True


def free_port(addresses):
    """A port free on every one of the addresses at this moment."""
    for _ in range(200):
        s = socket.socket()
        s.bind((addresses[0], 0))
        port = s.getsockname()[1]
        s.close()
        if port_free(port, addresses):
            return port
    raise DeploymentError('no port is free on all of %s' % ', '.join(addresses))


def fill(template_path, fields):
    with open(template_path) as f:
        text = f.read()
    for key, value in fields.items():
        text = text.replace('@%s@' % key, str(value))
    return text


def set_setting(lines, section, key, value):
    """lines with section.key set to value (replaced, or added to its section, or in a new section)."""
    out, current, done = [], None, False
    for line in lines:
        if line.startswith('[') and line.endswith(']'):
            if current == section and not done:
                out.append('%s=%s' % (key, value))
                done = True
            current = line[1:-1]
        elif current == section and line.split('=', 1)[0] == key:
            if not done:
                out.append('%s=%s' % (key, value))
                done = True
            continue
        out.append(line)
    if not done:
        if current != section:
            out.append('[%s]' % section)
        out.append('%s=%s' % (key, value))
    return out


def wait_for(what, check, process, log, deadline=START_WAIT):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if check():
            return
        if process.poll() is not None:
            raise DeploymentError('%s ended (status %s) before it was ready:\n%s'
                                  % (what, process.returncode, tail(log)))
        time.sleep(0.05)
    raise DeploymentError('%s was not ready within %d s:\n%s' % (what, deadline, tail(log)))


def tail(path, lines=10):
    try:
        with open(path, errors='replace') as f:
            return ''.join(f.readlines()[-lines:]).rstrip() or '(no output)'
    except OSError:
        return '(no output)'


def accepts(port, address='127.0.0.1'):
    try:
        socket.create_connection((address, port), timeout=1).close()
        return True
    except OSError:
        return False


class Deployment:
    """The local deployment of one run; start() brings it up, stop() ends every process it started."""

    def __init__(self, options):
        self.o = options
        self.run_dir = options.run_dir
        self.processes = []  # (name, Popen), in start order
        self.port = options.port
        self.seeder_port = options.seeder_port
        # Where players reach the deployment: loopback, or a test host's own address.
        self.address = options.host_address or '127.0.0.1'
        if options.host_address:
            self.seeder_addresses = [options.host_address] if options.seeders else []
        else:
            self.seeder_addresses = ['127.0.0.%d' % (i + 1) for i in range(options.seeders)]
        self.logs = os.path.join(self.run_dir, 'logs')
        self.access_log = os.path.join(self.logs, 'access.log')
        self.report_log = os.path.join(self.logs, 'reports.log')
        self.pid_file = os.path.join(self.run_dir, 'pids')
        self.env_file = os.path.join(self.run_dir, 'deployment.env')
        self.torrent = os.path.join(self.run_dir, 'www', options.game_name + '.torrent')
        self.game = os.path.join(options.content, options.game_name)
        self.tracker_port = 0
        self.private_key = os.path.join(self.run_dir, 'keys', 'game-signing.pem')
        self.public_key = os.path.join(self.run_dir, 'keys', 'game-signing.pub.pem')
        self.installer = installer_name(options)
        self.module_name = os.path.basename(options.engine_module) if options.engine_module else 'DLBT.so'

    # -- start ---------------------------------------------------------------

    def start(self):
        try:
            self._start()
        except BaseException:
            self.stop()
            raise
        return self

    def _start(self):
        tools = self._tools()
        self._check_ports()
        if os.path.exists(self.env_file):
            os.remove(self.env_file)
        for sub in ('logs', 'www', 'nginx/tmp'):
            os.makedirs(os.path.join(self.run_dir, sub), exist_ok=True)
        for log in (self.access_log, self.report_log):
            open(log, 'w').close()

        self._say('making a sample game of %d MiB in %s' % (self.o.game_mib, self.game))
        make_game(self.o.content, self.o.game_name, self.o.game_mib, self.o.installer or SAMPLE_INSTALLER,
                  self.installer)
        make_keys(self.private_key, self.public_key)
        if self.o.tracker:
            self.tracker_port = free_port([self.address])
        self._make_torrent(tools)

        www = os.path.join(self.run_dir, 'www')
        for page in os.listdir(os.path.join(HERE, 'www')):
            shutil.copy(os.path.join(HERE, 'www', page), os.path.join(www, page))
        served = self.o.engine_module or tools['module']
        shutil.copy(served, os.path.join(www, self.module_name))
        with open(served, 'rb') as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        with open(os.path.join(www, self.module_name + '.sha256'), 'w') as f:
            f.write('%s  %s\n' % (digest, self.module_name))
        download_page.write(www, self.o.packages, self.o.game_name)

        if not self.port:
            self.port = free_port([self.address])
        if not self.seeder_port and self.seeder_addresses:
            self.seeder_port = free_port(self.seeder_addresses)
        self.write_page(self.page())

        if self.o.mirror_total_limit:
            self._start_throttled_mirror()
        self._start_nginx(tools['nginx'])
        if self.o.tracker:
            self._start_tracker(tools['opentracker'])
        self._start_seeders(tools)
        self._write_pids()
        self._write_env()
        self._say(self.summary())

    def _make_torrent(self, tools):
        """The game's signed torrent, of its files as they are now."""
        cmd = [tools['maketorrent'], '-o', self.torrent, '--sign', self.private_key]
        if self.o.tracker:
            cmd += ['--tracker', self.tracker_url()]
        if self.o.piece_kib:
            cmd += ['-p', str(self.o.piece_kib)]
        run = subprocess.run(cmd + [self.game], capture_output=True, text=True)
        if run.returncode != 0:
            raise DeploymentError('dlbt-maketorrent failed:\n' + (run.stderr or run.stdout).strip())
        # Its summary ends with the info-hash, as trackers know the game.
        self.info_hash = run.stdout.split()[-1]

    def publish_release(self):
        """Publishes the game's files as they are now as its next release: a new
        signed torrent, the page pinning it, and the seeders started again on
        it (the mirror serves the files as they are)."""
        tools = self._tools()
        self._make_torrent(tools)
        self.write_page(self.page())
        seeders = [(name, process) for name, process in self.processes if name.startswith('seeder')]
        for _, process in seeders:
            process.terminate()
            process.send_signal(signal.SIGCONT)  # a held seeder takes its SIGTERM
            process.wait(timeout=STOP_WAIT)
        self.processes = [entry for entry in self.processes if entry not in seeders]
        self._start_seeders(tools)
        self._write_pids()

    def _tools(self):
        b = self.o.build_dir
        tools = {
            'maketorrent': os.path.join(b, 'tools', 'maketorrent', 'dlbt-maketorrent'),
            'seeder': os.path.join(b, 'tools', 'seeder', 'dlbt-seeder'),
            'module': os.path.join(b, 'engine', 'DLBT.so'),
            'sign': os.path.join(b, 'tools', 'sign', 'dlbt-sign'),
        }
        for name, path in tools.items():
            if not os.path.exists(path):
                raise DeploymentError('%s is missing: build the project first (scripts/build)' % path)
        nginx = shutil.which('nginx') or next(
            (p for p in ('/usr/sbin/nginx', '/usr/local/sbin/nginx') if os.access(p, os.X_OK)), None)
        if not nginx:
            raise DeploymentError('nginx is not installed: run scripts/install-deps (Debian package nginx-light)')
        tools['nginx'] = nginx
        if self.o.tracker:
            tools['opentracker'] = shutil.which('opentracker')
            if not tools['opentracker']:
                raise DeploymentError('--tracker needs opentracker: apt-get install opentracker')
        return tools

    def tracker_url(self):
        return 'http://%s:%d/announce' % (self.address, self.tracker_port)

    def _check_ports(self):
        if self.port and not port_free(self.port, [self.address]):
            raise DeploymentError('port %d on %s is in use: choose another with --port, or 0 for a free one'
                                  % (self.port, self.address))
        if self.seeder_port and self.seeder_addresses and not port_free(self.seeder_port, self.seeder_addresses):
            raise DeploymentError('port %d is in use on one of %s: choose another with --seeder-port, or 0 for a '
                                  'free one' % (self.seeder_port, ', '.join(self.seeder_addresses)))

    def torrent_sha256(self):
        """The pin of the torrent the page names: a program with the operator's key takes no other."""
        with open(self.torrent, 'rb') as f:
            return hashlib.sha256(f.read()).hexdigest()

    def page(self):
        """The configuration page: the sample layout with this run's addresses, CR LF line ends."""
        base = 'http://%s:%d' % (self.address, self.port)
        text = fill(os.path.join(HERE, 'ztConfig.aspx.in'), {
            'BASE': base,
            'GAME': self.o.game_name,
            'INSTALLER': self.installer,
            'MODULE': self.module_name,
            'SEEDER_PORT': self.seeder_port or 'None',
            'PEERS': ':'.join(self.seeder_addresses) or 'None',
            'BANNER': 'no' if self.o.no_banner else 'yes',
            'SESSION_ID': 'local-deployment-%d' % self.port,
            'TORRENT_SHA256': self.torrent_sha256(),
        })
        lines = text.splitlines()
        for item in self.o.set:
            name, value = item.split('=', 1)
            section, key = name.split('.', 1)
            lines = set_setting(lines, section, key, value)
        return '\r\n'.join(lines) + '\r\n'

    def write_page(self, text, sign=True):
        """Serves `text` as the configuration page, signed with the operator's key
        (dlbt-sign --page) unless `sign` is false."""
        path = os.path.join(self.run_dir, 'www', 'ztConfig.aspx')
        with open(path + '.part', 'w', newline='') as f:
            f.write(text)
        if sign:
            sign_tool = os.path.join(self.o.build_dir, 'tools', 'sign', 'dlbt-sign')
            run = subprocess.run([sign_tool, '--page', '--key', self.private_key, path + '.part', path + '.part'],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                raise DeploymentError('dlbt-sign --page failed:\n' + (run.stderr or run.stdout).strip())
        os.replace(path + '.part', path)

    def _start_nginx(self, nginx):
        nginx_dir = os.path.join(self.run_dir, 'nginx')
        conf = os.path.join(nginx_dir, 'nginx.conf')
        if self.o.mirror_total_limit:
            mirror = 'proxy_pass http://127.0.0.1:%d; proxy_buffering off;' % self.mirror_port
        else:
            # limit_rate 0 means no limit.
            mirror = 'alias %s/; limit_rate %d;' % (self.o.content, self.o.mirror_limit)
        with open(conf, 'w') as f:
            f.write(fill(os.path.join(HERE, 'nginx.conf.in'),
                         {'RUN': self.run_dir, 'ADDRESS': self.address, 'PORT': self.port, 'MIRROR': mirror}))
        log = os.path.join(self.logs, 'nginx.out')
        with open(log, 'w') as out:
            process = subprocess.Popen([nginx, '-p', nginx_dir, '-c', conf, '-e', os.path.join(nginx_dir, 'error.log')],
                                       stdout=out, stderr=subprocess.STDOUT, start_new_session=True,
                                       preexec_fn=end_with_parent)
        self.processes.append(('nginx', process))
        try:
            wait_for('nginx', lambda: accepts(self.port, self.address), process, os.path.join(nginx_dir, 'error.log'))
        except DeploymentError as e:
            if 'Address already in use' in str(e) or 'Address already in use' in tail(log):
                raise DeploymentError('port %d on %s is in use' % (self.port, self.address)) from None
            raise

    def _start_throttled_mirror(self):
        """The mirror with one rate for all its connections, behind nginx's /mirror/."""
        self.mirror_port = free_port(['127.0.0.1'])
        log = os.path.join(self.logs, 'mirror.log')
        with open(log, 'w') as out:
            process = subprocess.Popen([sys.executable, os.path.join(HERE, 'throttled_mirror.py'), self.o.content,
                                        str(self.mirror_port), str(self.o.mirror_total_limit)],
                                       stdout=out, stderr=subprocess.STDOUT, start_new_session=True,
                                       preexec_fn=end_with_parent)
        self.processes.append(('mirror', process))
        wait_for('the throttled mirror', lambda: accepts(self.mirror_port), process, log)

    def _start_tracker(self, opentracker):
        """opentracker on the deployment's address, serving only this game: Debian's build answers only the info
        hashes of its whitelist, read from its working folder."""
        folder = os.path.join(self.run_dir, 'tracker')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, 'whitelist'), 'w') as f:
            f.write(self.info_hash + '\n')
        log = os.path.join(self.logs, 'tracker.log')
        port = str(self.tracker_port)
        with open(log, 'w') as out:
            process = subprocess.Popen([opentracker, '-i', self.address, '-p', port, '-P', port, '-d', folder,
                                        '-w', 'whitelist'], cwd=folder, stdout=out, stderr=subprocess.STDOUT,
                                       start_new_session=True, preexec_fn=end_with_parent)
        self.processes.append(('tracker', process))
        wait_for('opentracker', lambda: accepts(self.tracker_port, self.address), process, log)

    def _start_seeders(self, tools):
        started = []
        for n, address in enumerate(self.seeder_addresses, 1):
            port_file = os.path.join(self.run_dir, 'seeder%d.port' % n)
            if os.path.exists(port_file):
                os.remove(port_file)
            log = os.path.join(self.logs, 'seeder%d.log' % n)
            env = dict(os.environ)
            if self.o.host_address:
                env.pop('DLBT_LOOPBACK_ONLY', None)
                env['DLBT_TEST_HOST'] = address
            else:
                env['DLBT_LOOPBACK_ONLY'] = address
            with open(log, 'w') as out:
                process = subprocess.Popen(
                    [tools['seeder'], '--quiet', '--module', tools['module'], '--port', str(self.seeder_port),
                     '--port-file', port_file, '--upload-limit', str(self.o.seeder_limit)] +
                    (['--super-seed'] if self.o.super_seed else []) +
                    (['--initial-seed'] if self.o.initial_seed else []) + [self.torrent, self.o.content],
                    stdout=out, stderr=subprocess.STDOUT, env=env, start_new_session=True,
                    preexec_fn=end_with_parent)
            self.processes.append(('seeder %s' % address, process))
            started.append((address, process, port_file, log))
        # The seeders check the game before they seed: allow for reading it.
        deadline = START_WAIT + self.o.game_mib / 50.0
        for address, process, port_file, log in started:
            try:
                wait_for('the seeder at %s' % address, lambda: os.path.exists(port_file), process, log, deadline)
            except DeploymentError as e:
                if 'cannot listen' in str(e):
                    raise DeploymentError('port %d on %s is in use (the seeder cannot listen there)'
                                          % (self.seeder_port, address)) from None
                raise

    def _write_pids(self):
        with open(self.pid_file + '.part', 'w') as f:
            for name, process in self.processes:
                f.write('%d %s\n' % (process.pid, name))
        os.replace(self.pid_file + '.part', self.pid_file)

    def env(self):
        """What callers need, as NAME -> value; written as shell assignments to deployment.env."""
        base = 'http://%s:%d' % (self.address, self.port)
        return {
            'KVDL_DEPLOY_DIR': self.run_dir,
            'KVDL_CONFIG_URL': base + '/ztConfig.aspx',
            'KVDL_DEPLOY_HTTP_PORT': str(self.port),
            'KVDL_DEPLOY_BASE_URL': base,
            'KVDL_DEPLOY_MIRROR_URL': base + '/mirror',
            'KVDL_DEPLOY_TORRENT': self.torrent,
            'KVDL_DEPLOY_TORRENT_URL': '%s/%s.torrent' % (base, self.o.game_name),
            'KVDL_DEPLOY_GAME_PUBLIC_KEY': self.public_key,
            'KVDL_DEPLOY_MODULE_URL': '%s/%s' % (base, self.module_name),
            'KVDL_DEPLOY_CONTENT': self.o.content,
            'KVDL_DEPLOY_GAME': self.game,
            'KVDL_DEPLOY_GAME_NAME': self.o.game_name,
            'KVDL_DEPLOY_INSTALLER': self.installer,
            'KVDL_DEPLOY_MARKER': MARKER,
            'KVDL_DEPLOY_SEEDER_PORT': str(self.seeder_port or ''),
            'KVDL_DEPLOY_SEEDERS': ' '.join(self.seeder_addresses),
            'KVDL_DEPLOY_ACCESS_LOG': self.access_log,
            'KVDL_DEPLOY_REPORT_LOG': self.report_log,
            'KVDL_DEPLOY_PIDS': self.pid_file,
            'KVDL_DEPLOY_TRACKER_URL': self.tracker_url() if self.tracker_port else '',
        }

    def _write_env(self):
        with open(self.env_file + '.part', 'w') as f:
            for name, value in self.env().items():
                f.write('%s=%s\n' % (name, shlex.quote(value)))
        os.replace(self.env_file + '.part', self.env_file)

    def summary(self):
        e = self.env()
        nginx = next(process for name, process in self.processes if name == 'nginx')
        lines = ['local deployment in %s' % self.run_dir,
                 '  nginx (pid %d) on %s:%d' % (nginx.pid, self.address, self.port),
                 '    configuration page  %s' % e['KVDL_CONFIG_URL'],
                 '    torrent             %s' % e['KVDL_DEPLOY_TORRENT_URL'],
                 '      signed, and pinned by the signed page; public key %s' % self.public_key,
                 '    mirror              %s/ (serves %s)' % (e['KVDL_DEPLOY_MIRROR_URL'], self.game),
                 '    engine module       %s' % e['KVDL_DEPLOY_MODULE_URL'],
                 '    download page       %s/download.html' % e['KVDL_DEPLOY_BASE_URL']]
        for name, process in self.processes:
            if name == 'nginx':
                continue
            if name == 'mirror':
                lines.append('  throttled mirror (pid %d) on 127.0.0.1:%d, %d bytes/s in all'
                             % (process.pid, self.mirror_port, self.o.mirror_total_limit))
            elif name == 'tracker':
                lines.append('  opentracker (pid %d)  %s' % (process.pid, self.tracker_url()))
            else:
                lines.append('  %s (pid %d) on port %d' % (name, process.pid, self.seeder_port))
        lines += ['  report log   %s' % self.report_log,
                  '  access log   %s' % self.access_log,
                  '  pids         %s' % self.pid_file]
        return '\n'.join(lines)

    def _say(self, text):
        if not self.o.quiet:
            print(text, flush=True)

    # -- holding ---------------------------------------------------------------

    def hold_sources(self, held):
        """Stops (`held`) or continues the seeders and the throttled mirror: a
        test holds a download where it is, however slow the machine, while
        nginx goes on serving the page and taking the reports."""
        if not self.o.mirror_total_limit:
            raise DeploymentError('only a deployment with --mirror-total-limit can hold its mirror')
        for name, process in self.processes:
            if name == 'mirror' or name.startswith('seeder'):
                process.send_signal(signal.SIGSTOP if held else signal.SIGCONT)

    # -- stop ----------------------------------------------------------------

    def dead(self):
        """(name, status) of the first started process that has ended, or None."""
        for name, process in self.processes:
            if process.poll() is not None:
                return name, process.returncode
        return None

    def stop(self):
        """Ends every process this deployment started, by its process id; the latest first."""
        for _, process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                process.send_signal(signal.SIGCONT)  # a held process takes its SIGTERM
        for name, process in reversed(self.processes):
            try:
                process.wait(timeout=STOP_WAIT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes = []
        for path in (self.pid_file, self.env_file):
            if os.path.exists(path):
                os.remove(path)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def main(argv=None):
    options = parse_args(sys.argv[1:] if argv is None else argv)
    stop = []

    def on_signal(signum, _frame):
        stop.append(signum)

    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)
    deployment = Deployment(options)
    try:
        deployment.start()
    except DeploymentError as e:
        print('local-deployment: %s' % e, file=sys.stderr)
        return 1
    status = 0
    try:
        while not stop:
            dead = deployment.dead()
            if dead:
                print('local-deployment: %s ended unexpectedly (status %s); stopping everything' % dead,
                      file=sys.stderr)
                status = 1
                break
            time.sleep(0.2)
    finally:
        deployment.stop()
    if not options.quiet:
        print('local deployment stopped', flush=True)
    return status


if __name__ == '__main__':
    sys.exit(main())
