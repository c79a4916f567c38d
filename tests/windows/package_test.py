#!/usr/bin/env python3
"""The Windows player's files: the zip, the installer under Wine, signing.

usage: package_test.py PROJECT_DIR PROGRAM VERSION

- the zip holds the program alone;
- signed with a certificate of the test's own CA, as PEM files or as a
  PKCS#12 file with a password: osslsigncode accepts the program, the
  installer and the uninstaller it writes against that CA, and refuses a
  copy with one byte changed;
- the installer runs silently under Wine (/S) in a prefix of its own and
  installs per user: the program, the uninstaller, a Start-menu entry and
  the entry in the list of programs to uninstall; the installed program
  shows the first page of a page on 127.0.0.1; the uninstaller removes all
  of them and leaves a game downloaded into the same folder.

Runs on a display (scripts/run-in-xvfb).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

ROOT, PROGRAM, VERSION = sys.argv[1:4]
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e', 'lib'))
import config_server  # noqa: E402
from x11_check import SAMPLE_GAME, main_window  # noqa: E402
PRODUCT = 'Sky Online "Test"'
FOLDER = 'Sky Online _Test_'
OPERATOR = 'Test Operator'
BASE = 'kvdl-%s-windows-x64' % VERSION
UNINSTALL_KEY = r'Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\' + FOLDER


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw)


def make_certificate(folder):
    """A CA and a code-signing certificate it issued; returns the paths."""
    def path(name):
        return os.path.join(folder, name)
    run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', path('ca.key'), '-out', path('ca.pem'),
         '-days', '2', '-subj', '/CN=Test CA', '-addext', 'basicConstraints=critical,CA:TRUE',
         '-addext', 'keyUsage=critical,keyCertSign'])
    run(['openssl', 'req', '-newkey', 'rsa:2048', '-nodes', '-keyout', path('sign.key'), '-out', path('sign.csr'),
         '-subj', '/CN=Test Operator'])
    with open(path('ext'), 'w') as f:
        f.write('basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n')
    run(['openssl', 'x509', '-req', '-in', path('sign.csr'), '-CA', path('ca.pem'), '-CAkey', path('ca.key'),
         '-CAcreateserial', '-out', path('sign.pem'), '-days', '2', '-extfile', path('ext')])
    with open(path('pass'), 'w') as f:
        f.write('correct horse\n')
    run(['openssl', 'pkcs12', '-export', '-in', path('sign.pem'), '-inkey', path('sign.key'), '-out', path('sign.p12'),
         '-passout', 'file:' + path('pass')])
    return path


def package(out, signing):
    env = dict(os.environ, **signing)
    run([os.path.join(ROOT, 'scripts', 'windows-package-files'), PROGRAM, VERSION, PRODUCT, OPERATOR, out], env=env)
    zip_path = os.path.join(out, BASE + '.zip')
    with zipfile.ZipFile(zip_path) as z:
        assert z.namelist() == ['kvdl.exe'], z.namelist()
        z.extractall(out)
    return os.path.join(out, 'kvdl.exe'), os.path.join(out, BASE + '-setup.exe')


def verified(path, ca):
    return subprocess.run(['osslsigncode', 'verify', '-CAfile', ca, '-in', path],
                          capture_output=True, text=True).returncode == 0


def check_signature(path, ca):
    assert verified(path, ca), '%s: signature not accepted' % path
    changed = path + '.changed'
    shutil.copyfile(path, changed)
    with open(changed, 'r+b') as f:
        f.seek(os.path.getsize(changed) // 3)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 1]))
    assert not verified(changed, ca), '%s: a changed copy was accepted' % path


def wine(prefix, *args):
    run([os.path.join(ROOT, 'scripts', 'wine-run'), prefix] + list(args))


def wait_for_wine(prefix):
    """Waits until every Wine process of the prefix has ended (the
    uninstaller runs a copy of itself and returns at once)."""
    subprocess.run(['wineserver', '-w'], env=dict(os.environ, WINEPREFIX=prefix), check=True, timeout=300)


def user_registry(prefix):
    with open(os.path.join(prefix, 'user.reg'), encoding='utf-8', errors='replace') as f:
        return f.read()


def check_installed_program(prefix, program, work):
    """The installed program fetches the page and shows its first page."""
    server = config_server.Server(os.path.join(ROOT, 'tests', 'fixtures', 'sample-config.txt'),
                                  os.path.join(work, 'page'))
    env = dict(os.environ, KVDL_CONFIG_URL=server.url('/ztConfig.aspx'), DLBT_LOOPBACK_ONLY='1')
    process = subprocess.Popen([os.path.join(ROOT, 'scripts', 'wine-run'), prefix, program], env=env)
    try:
        subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--name', main_window(SAMPLE_GAME)],
                       check=True, capture_output=True, timeout=300)
        assert server.requests() == ['GET /ztConfig.aspx'], server.requests()
    finally:
        # Ends the program and every other process of the prefix.
        subprocess.run(['wineserver', '-k'], env=dict(os.environ, WINEPREFIX=prefix), capture_output=True)
        process.wait(timeout=60)
        server.stop()


def check_install_and_uninstall(setup, ca, work):
    prefix = os.path.join(work, 'prefix')
    user = os.path.join(prefix, 'drive_c', 'users', os.environ.get('USER') or run(['id', '-un']).stdout.strip())
    folder = os.path.join(user, 'AppData', 'Local', 'Programs', FOLDER)
    menu_entry = os.path.join(user, 'AppData', 'Roaming', 'Microsoft', 'Windows', 'Start Menu', 'Programs',
                              FOLDER + '.lnk')
    try:
        wine(prefix, setup, '/S')
        wait_for_wine(prefix)
        installed = sorted(os.listdir(folder))
        assert installed == ['Uninstall.exe', 'kvdl.exe'], installed
        with open(os.path.join(folder, 'kvdl.exe'), 'rb') as a, open(PROGRAM_SIGNED, 'rb') as b:
            assert a.read() == b.read(), 'the installed program differs from the zip\'s'
        check_signature(os.path.join(folder, 'Uninstall.exe'), ca)
        os.remove(os.path.join(folder, 'Uninstall.exe.changed'))
        assert os.path.isfile(menu_entry), menu_entry
        assert UNINSTALL_KEY.lower() in user_registry(prefix).lower(), 'no uninstall entry'
        check_installed_program(prefix, os.path.join(folder, 'kvdl.exe'), work)

        game = os.path.join(folder, 'GameClient')
        os.makedirs(game)
        with open(os.path.join(game, 'data.pak'), 'wb') as f:
            f.write(b'game')
        wine(prefix, os.path.join(folder, 'Uninstall.exe'), '/S')
        wait_for_wine(prefix)
        assert sorted(os.listdir(folder)) == ['GameClient'], os.listdir(folder)
        assert os.path.isfile(os.path.join(game, 'data.pak'))
        assert not os.path.exists(menu_entry), 'the Start-menu entry stayed'
        assert UNINSTALL_KEY.lower() not in user_registry(prefix).lower(), 'the uninstall entry stayed'
    finally:
        subprocess.run(['wineserver', '-k'], env=dict(os.environ, WINEPREFIX=prefix), capture_output=True)


def main():
    global PROGRAM_SIGNED
    with tempfile.TemporaryDirectory() as work:
        cert = make_certificate(work)
        forms = [
            ('PEM certificate and key', {'KVDL_SIGN_CERT': cert('sign.pem'), 'KVDL_SIGN_KEY': cert('sign.key')}),
            ('PKCS#12 with a password', {'KVDL_SIGN_PKCS12': cert('sign.p12'), 'KVDL_SIGN_PASS_FILE': cert('pass')}),
        ]
        for name, signing in forms:
            out = os.path.join(work, name.split()[0])
            program, setup = package(out, signing)
            for path in (program, setup):
                check_signature(path, cert('ca.pem'))
            print('signed with a %s: accepted, a changed byte refused' % name)
        PROGRAM_SIGNED = program
        check_install_and_uninstall(setup, cert('ca.pem'), work)
        print('installed and uninstalled under Wine')


if __name__ == '__main__':
    main()
