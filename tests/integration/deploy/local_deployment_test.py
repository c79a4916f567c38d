#!/usr/bin/env python3
"""The local deployment kit with a tiny game.

usage: local_deployment_test.py PROJECT_DIR BUILD_DIR KVDL_CONFIG

- the page is served with CR LF line ends and reads without a warning, with
  this run's seeders, port and addresses in it;
- the torrent, the engine module, the help pages and the mirror (a Range
  request) are served; a report request lands in the report log;
- both seeders listen on one port, at 127.0.0.1 and at 127.0.0.2, and answer a
  BitTorrent handshake for the game;
- the torrent carries the operator's Ed25519 signature of its info dictionary,
  as openssl itself verifies it with the public key the run names;
- SIGTERM stops every process the deployment started; a port in use is refused
  with a clear message before anything starts;
- with --tracker, the torrent names the kit's opentracker, and a player that has
  the torrent alone finds the seeder through it and downloads the game; in
  that run --engine-module and --installer (as for the Windows player) put
  another module on the page and another installer into the game.
"""
import base64
import hashlib
import os
import re
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

import libtorrent as lt

ROOT, BUILD, KVDL_CONFIG = sys.argv[1], sys.argv[2], sys.argv[3]
KIT = os.path.join(ROOT, 'tools', 'deploy', 'local_deployment.py')
sys.path.insert(0, os.path.dirname(KIT))
from local_deployment import end_with_parent  # noqa: E402
DEADLINE = 60.0


def start(run_dir, *extra):
    args = [sys.executable, KIT, '--quiet', '--build-dir', BUILD, '--run-dir', run_dir, '--game-mib', '3'] + list(extra)
    return subprocess.Popen(args, stderr=subprocess.PIPE, text=True, preexec_fn=end_with_parent)


def wait_ready(process, env_file):
    end = time.monotonic() + DEADLINE
    while not os.path.exists(env_file):
        assert process.poll() is None, 'the deployment ended: %s' % process.stderr.read()
        assert time.monotonic() < end, 'the deployment was not ready in time'
        time.sleep(0.1)
    env = {}
    with open(env_file) as f:
        for line in f:
            name, value = line.rstrip('\n').split('=', 1)
            env[name] = shlex.split(value)[0] if value else ''
    return env


def get(url, headers=None):
    with urllib.request.urlopen(urllib.request.Request(url, headers=headers or {}), timeout=10) as r:
        return r.status, r.read()


def handshake(address, port, info_hash):
    """The info hash of the peer's answer to a BitTorrent handshake."""
    with socket.create_connection((address, port), timeout=10) as s:
        s.sendall(b'\x13BitTorrent protocol' + bytes(8) + info_hash + b'-KT0000-' + bytes(12))
        answer = b''
        while len(answer) < 48:
            chunk = s.recv(68)
            if not chunk:
                break
            answer += chunk
    return answer[28:48]


def listening(port):
    """Addresses with a TCP socket listening on port."""
    found = set()
    with open('/proc/net/tcp') as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            address, p = fields[1].split(':')
            if fields[3] == '0A' and int(p, 16) == port:
                found.add(socket.inet_ntoa(bytes.fromhex(address)[::-1]))
    return found


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    with open('/proc/%d/stat' % pid) as f:
        return f.read().split(') ')[1][0] != 'Z'


def stop_cleanly(process, pids):
    """SIGTERM ends the deployment with status 0 and every process it started."""
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=DEADLINE)
    assert process.returncode == 0, process.stderr.read()
    left = [pid for pid in pids if alive(pid)]
    assert not left, 'still running: %s' % left


PLAYER_PACKAGES = ['kvdl-1.0.0-windows-x64-setup.exe', 'kvdl-1.0.0-windows-x64.zip', 'kvdl_1.0.0_amd64.deb']


def make_packages(tmp):
    """A folder as scripts/package leaves it: the players' files and the operator's."""
    folder = os.path.join(tmp, 'packages')
    os.makedirs(folder)
    for name in PLAYER_PACKAGES + ['kvdl-operator_1.0.0_amd64.deb']:
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(name.encode() * 100)
    return folder


def check_download_page(base, packages):
    """Every player's file is offered and served as built; the operator's is not."""
    status, page = get(base + '/download.html')
    assert status == 200, status
    offered = re.findall(rb'href="download/([^"]+)"', page)
    assert offered == [name.encode() for name in PLAYER_PACKAGES], offered
    for name in PLAYER_PACKAGES:
        status, body = get(base + '/download/' + name)
        with open(os.path.join(packages, name), 'rb') as f:
            assert status == 200 and body == f.read(), name
        assert hashlib.sha256(body).hexdigest().encode() in page, name


def check_running_deployment(tmp):
    run_dir = os.path.join(tmp, 'run')
    packages = make_packages(tmp)
    process = start(run_dir, '--packages', packages)
    try:
        env = wait_ready(process, os.path.join(run_dir, 'deployment.env'))
        with open(env['KVDL_DEPLOY_PIDS']) as f:
            pids = [int(line.split()[0]) for line in f]
        assert len(pids) == 3, pids  # nginx and two seeders
        base, seeder_port = env['KVDL_DEPLOY_BASE_URL'], int(env['KVDL_DEPLOY_SEEDER_PORT'])

        check_download_page(base, packages)
        status, page = get(env['KVDL_CONFIG_URL'])
        assert status == 200 and page.endswith(b'\r\n'), page[-20:]
        assert page.count(b'\n') == page.count(b'\r\n') > 60, 'line ends are not all CR LF'
        lint = subprocess.run([KVDL_CONFIG, env['KVDL_CONFIG_URL']], capture_output=True, text=True, timeout=30)
        assert lint.returncode == 0 and lint.stderr == '', (lint.returncode, lint.stderr)
        settings = dict(line.split('=', 1) for line in lint.stdout.splitlines())
        expected = {
            'serverport.number': str(seeder_port),
            'peerSource.source': '127.0.0.1:127.0.0.2',
            'httpDLUrl.Urls': base + '/mirror/',
            'httptorrent.address': env['KVDL_DEPLOY_TORRENT_URL'],
            'DLLUrl.url': base + '/DLBT.so',
            'clientname.clientname': 'Setup.sh',
            'IfUseBanner.bool': 'yes',
            'reportUrl.urlLog': base + '/reportlog.aspx',
        }
        for name, value in expected.items():
            assert settings.get(name) == value, (name, settings.get(name), value)
        assert not [n for n, v in settings.items() if v.endswith('(default)')], lint.stdout

        with open(env['KVDL_DEPLOY_TORRENT'], 'rb') as f:
            torrent = f.read()
        assert get(env['KVDL_DEPLOY_TORRENT_URL'])[1] == torrent
        module = get(env['KVDL_DEPLOY_MODULE_URL'])[1]
        with open(os.path.join(BUILD, 'engine', 'DLBT.so'), 'rb') as f:
            assert module == f.read(), 'the served module is not the built one'
        assert get(base + '/DLBT.so.sha256')[1].split()[0].decode() == hashlib.sha256(module).hexdigest()
        for page_name in ('banner.html', 'help.html', 'terms.html'):
            assert get(base + '/' + page_name)[0] == 200, page_name

        game = env['KVDL_DEPLOY_GAME']
        installer = os.path.join(game, 'Setup.sh')
        assert os.access(installer, os.X_OK), installer
        files = [os.path.join(d, n) for d, _, names in os.walk(game) for n in names]
        assert len(files) >= 5 and sum(map(os.path.getsize, files)) >= 3 * 1024 * 1024, files
        with open(os.path.join(game, 'data', 'pak1.pak'), 'rb') as f:
            pak = f.read()
        status, part = get(env['KVDL_DEPLOY_MIRROR_URL'] + '/GameClient/data/pak1.pak', {'Range': 'bytes=1000-4999'})
        assert status == 206 and part == pak[1000:5000], (status, len(part))

        assert get(base + '/reportlog.aspx?http=0&status=4')[0] == 200
        # nginx writes its logs once the answer has left, so the line may come a moment later.
        end = time.monotonic() + DEADLINE
        while True:
            with open(env['KVDL_DEPLOY_REPORT_LOG']) as f:
                reports = f.read().splitlines()
            if reports or time.monotonic() > end:
                break
            time.sleep(0.05)
        assert len(reports) == 1 and reports[0].endswith(' GET /reportlog.aspx?http=0&status=4'), reports

        assert listening(seeder_port) == {'127.0.0.1', '127.0.0.2'}, listening(seeder_port)
        made = lt.torrent_info(torrent)
        info_hash = made.info_hash().to_bytes()
        for address in env['KVDL_DEPLOY_SEEDERS'].split():
            assert handshake(address, seeder_port, info_hash) == info_hash, address
        check_signature(tmp, made.info_section(), lt.bdecode(torrent)[b'signatures'],
                        env['KVDL_DEPLOY_GAME_PUBLIC_KEY'])
        # The page pins that torrent and ends with its signature by the same key, over
        # every byte before the value line.
        assert settings.get('httptorrent.sha256') == hashlib.sha256(torrent).hexdigest(), settings
        value_at = page.rindex(b'\r\nvalue=') + 2
        assert re.search(rb'\r\n\[signature\]\r\npage=config\r\nissued=\d+\r\nexpires=\d+\r\n$', page[:value_at]), page[-200:]
        check_ed25519(tmp, page[:value_at], base64.b64decode(page[value_at + 6:].strip()),
                      env['KVDL_DEPLOY_GAME_PUBLIC_KEY'])
    finally:
        stop_cleanly(process, pids)
    assert not listening(seeder_port) and not listening(int(env['KVDL_DEPLOY_HTTP_PORT']))
    assert not os.path.exists(os.path.join(run_dir, 'pids'))


def check_signature(tmp, info_bytes, signatures, public_key):
    assert list(signatures) == [b'operator'], signatures
    signature = signatures[b'operator'][b'signature']
    assert len(signature) == 64, len(signature)
    check_ed25519(tmp, info_bytes, signature, public_key)
    assert not openssl_verifies(tmp, info_bytes + b' ', signature, public_key), 'openssl verified altered bytes'


def check_ed25519(tmp, message, signature, public_key):
    result = openssl_verifies(tmp, message, signature, public_key)
    assert result, result.output


class Verification:
    def __init__(self, run):
        self.output = run.stdout + run.stderr
        self.ok = run.returncode == 0

    def __bool__(self):
        return self.ok


def openssl_verifies(tmp, message, signature, public_key):
    """openssl's own Ed25519 check of `signature` over `message`."""
    message_file, signature_file = os.path.join(tmp, 'signed-bytes'), os.path.join(tmp, 'signature')
    for path, data in ((message_file, message), (signature_file, signature)):
        with open(path, 'wb') as f:
            f.write(data)
    return Verification(subprocess.run(['openssl', 'pkeyutl', '-verify', '-pubin', '-inkey', public_key, '-rawin',
                                        '-in', message_file, '-sigfile', signature_file],
                                       capture_output=True, text=True))


def check_port_in_use(tmp):
    with socket.socket() as busy:
        busy.bind(('127.0.0.1', 0))
        busy.listen()
        port = busy.getsockname()[1]
        process = start(os.path.join(tmp, 'busy'), '--port', str(port))
        _, err = process.communicate(timeout=DEADLINE)
    assert process.returncode == 1, process.returncode
    assert 'port %d on 127.0.0.1 is in use' % port in err, err


def check_tracker(tmp):
    run_dir = os.path.join(tmp, 'tracker')
    module, installer = os.path.join(tmp, 'DLBT.dll'), os.path.join(tmp, 'Setup.exe')
    for path in (module, installer):
        with open(path, 'wb') as f:
            f.write(b'MZ' + os.urandom(1000))
    process = start(run_dir, '--seeders', '1', '--tracker', '--engine-module', module, '--installer', installer)
    try:
        env = wait_ready(process, os.path.join(run_dir, 'deployment.env'))
        with open(env['KVDL_DEPLOY_PIDS']) as f:
            pids = [int(line.split()[0]) for line in f]
        assert len(pids) == 3, pids  # nginx, the tracker and the seeder
        with open(env['KVDL_DEPLOY_TORRENT'], 'rb') as f:
            torrent = lt.bdecode(f.read())
        assert torrent[b'announce'].decode() == env['KVDL_DEPLOY_TRACKER_URL'], torrent[b'announce']
        # Without --packages the download page names what builds each kind.
        status, page = get(env['KVDL_DEPLOY_BASE_URL'] + '/download.html')
        assert status == 200 and page.count(b'Not built yet') == 3 and b'href=' not in page, page
        check_other_module_and_installer(env, module, installer)
        folder = os.path.join(tmp, 'player')
        fetch = subprocess.run([os.path.join(BUILD, 'bench', 'engine_fetch', 'dlbt-fetch'), '--timeout', '90',
                                env['KVDL_DEPLOY_TORRENT'], folder], capture_output=True, text=True, timeout=120,
                               env=dict(os.environ, DLBT_LOOPBACK_ONLY='127.0.0.20',
                                        XDG_CACHE_HOME=os.path.join(tmp, 'player-cache')))
        assert fetch.returncode == 0, (fetch.stdout, fetch.stderr)
        game = env['KVDL_DEPLOY_GAME']
        for d, _, names in os.walk(game):
            for n in names:
                rel = os.path.relpath(os.path.join(d, n), env['KVDL_DEPLOY_CONTENT'])
                with open(os.path.join(d, n), 'rb') as want, open(os.path.join(folder, rel), 'rb') as got:
                    assert want.read() == got.read(), rel
    finally:
        stop_cleanly(process, pids)


def check_other_module_and_installer(env, module, installer):
    """The page names the module given, served under its own name with its digest; the game's
    installer is the one given, under its own name, in place of Setup.sh."""
    base = env['KVDL_DEPLOY_BASE_URL']
    _, page = get(env['KVDL_CONFIG_URL'])
    assert b'\r\n[DLLUrl]\r\nurl=%s/DLBT.dll\r\n' % base.encode() in page, page
    assert b'\r\n[clientname]\r\nclientname=Setup.exe\r\n' in page, page
    assert env['KVDL_DEPLOY_MODULE_URL'] == base + '/DLBT.dll' and env['KVDL_DEPLOY_INSTALLER'] == 'Setup.exe', env
    with open(module, 'rb') as f:
        served = f.read()
    assert get(base + '/DLBT.dll')[1] == served, 'the served module is not the one given'
    assert get(base + '/DLBT.dll.sha256')[1].split()[0].decode() == hashlib.sha256(served).hexdigest()
    game = env['KVDL_DEPLOY_GAME']
    assert sorted(f for f in os.listdir(game) if f.startswith('Setup')) == ['Setup.exe'], os.listdir(game)
    with open(installer, 'rb') as want, open(os.path.join(game, 'Setup.exe'), 'rb') as got:
        assert want.read() == got.read(), 'the installer in the game is not the one given'


def main():
    with tempfile.TemporaryDirectory() as tmp:
        check_port_in_use(tmp)
        check_running_deployment(tmp)
        check_tracker(tmp)
    print('local deployment: page, download page, files, mirror, reports, two seeders on one port, clean stop, tracker')
    return 0


if __name__ == '__main__':
    sys.exit(main())
