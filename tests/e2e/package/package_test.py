#!/usr/bin/env python3
"""Builds the Debian packages with cpack and checks them unpacked.

usage: package_test.py CPACK_CONFIG VERSION PRODUCT_NAME PROJECT_DIR BUILT_MODULE

- kvdl_VERSION_ARCH.deb holds the program, its web view's module, its icon
  and a valid desktop entry named after the product, and no engine module;
  kvdl-operator holds the tools and the engine module, byte for byte the
  module whose digest the program accepts (the one built beside it);
- the dependencies come from the linked libraries;
- lintian (when installed) finds no errors;
- the installed program answers --version without a display and, run from
  the unpacked root, shows its first page for a page on 127.0.0.1.
"""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib'))
import config_server  # noqa: E402
from x11_check import DEADLINE, xdotool  # noqa: E402

CPACK_CONFIG, VERSION, PRODUCT, ROOT, BUILT_MODULE = sys.argv[1:6]
CONFIG = os.path.join(ROOT, 'tests', 'fixtures', 'sample-config.txt')
ARCH = subprocess.run(['dpkg', '--print-architecture'], check=True, capture_output=True, text=True).stdout.strip()

PLAYER_FILES = ['usr/bin/kvdl', 'usr/lib/kvdl/kvdl-webview.so', 'usr/share/icons/hicolor/48x48/apps/kvdl.png',
                'usr/share/applications/kvdl.desktop']
OPERATOR_FILES = ['usr/bin/dlbt-maketorrent', 'usr/bin/dlbt-sign', 'usr/bin/dlbt-seeder', 'usr/bin/kvdl-config',
                  'usr/bin/kvdl-reports', 'usr/share/kvdl-reports/kvdl_reports/cli.py', 'usr/lib/kvdl/DLBT.so']
# A library each package must depend on, found by dpkg-shlibdeps.
# WebKitGTK comes from the web view's module alone (the program loads it with dlopen).
PLAYER_DEPENDS = ['libgtk-3', 'libwebkit2gtk-4.1', 'libcurl', 'libssl']
OPERATOR_DEPENDS = ['libtorrent-rasterbar', 'python3-matplotlib']


def build_packages(out):
    subprocess.run(['cpack', '-G', 'DEB', '--config', CPACK_CONFIG, '-B', out],
                   check=True, cwd=os.path.dirname(CPACK_CONFIG), stdout=subprocess.DEVNULL)
    packages = {}
    for name in ('kvdl', 'kvdl-operator'):
        deb = os.path.join(out, '%s_%s_%s.deb' % (name, VERSION, ARCH))
        assert os.path.isfile(deb), '%s missing; built: %s' % (deb, sorted(os.listdir(out)))
        packages[name] = deb
    return packages


def unpack(deb, root):
    subprocess.run(['dpkg', '-x', deb, root], check=True)
    files = set()
    for folder, _, names in os.walk(root):
        files.update(os.path.relpath(os.path.join(folder, n), root) for n in names)
    return files


def check_contents(deb, root, expected_files, expected_depends, absent_name=None):
    files = unpack(deb, root)
    missing = [f for f in expected_files if f not in files]
    assert not missing, '%s lacks %s; holds %s' % (deb, missing, sorted(files))
    if absent_name:
        assert not [f for f in files if os.path.basename(f) == absent_name], '%s holds %s' % (deb, absent_name)
    depends = subprocess.run(['dpkg-deb', '-f', deb, 'Depends'], check=True, capture_output=True,
                             text=True).stdout
    for lib in expected_depends:
        assert lib in depends, '%s does not depend on %s: %s' % (deb, lib, depends)
    version = subprocess.run(['dpkg-deb', '-f', deb, 'Version'], check=True, capture_output=True,
                             text=True).stdout.strip()
    assert version == VERSION, version
    if shutil.which('lintian'):
        result = subprocess.run(['lintian', '--fail-on', 'error', deb], capture_output=True, text=True)
        assert result.returncode == 0, result.stdout + result.stderr


def check_desktop_entry(root):
    entry = os.path.join(root, 'usr/share/applications/kvdl.desktop')
    result = subprocess.run(['desktop-file-validate', entry], capture_output=True, text=True)
    assert result.returncode == 0 and not result.stdout.strip(), result.stdout + result.stderr
    with open(entry) as f:
        lines = f.read().splitlines()
    assert 'Name=%s' % PRODUCT in lines, lines
    assert 'Exec=kvdl %f' in lines, lines


def check_installed_program(root, tmp):
    program = os.path.join(root, 'usr/bin/kvdl')
    no_display = {k: v for k, v in os.environ.items() if k != 'DISPLAY'}
    result = subprocess.run([program, '--version'], env=no_display, capture_output=True, text=True,
                            timeout=DEADLINE)
    assert (result.returncode, result.stdout) == (0, 'kvdl %s\n' % VERSION), result
    server = config_server.Server(CONFIG, tmp)
    process = subprocess.Popen([program], env=config_server.program_env(tmp, server.url('/ztConfig.aspx')))
    try:
        xdotool('search', '--sync', '--onlyvisible', '--name', '^Downloader.exe$')
        assert server.requests() == ['GET /ztConfig.aspx'], server.requests()
        assert process.poll() is None, 'the installed program ended'
    finally:
        process.terminate()
        process.wait(timeout=DEADLINE)
        server.stop()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        packages = build_packages(os.path.join(tmp, 'out'))
        player_root = os.path.join(tmp, 'player-root')
        check_contents(packages['kvdl'], player_root, PLAYER_FILES, PLAYER_DEPENDS, absent_name='DLBT.so')
        check_contents(packages['kvdl-operator'], os.path.join(tmp, 'operator-root'), OPERATOR_FILES,
                       OPERATOR_DEPENDS)
        packaged_module = os.path.join(tmp, 'operator-root', 'usr/lib/kvdl/DLBT.so')
        assert filecmp.cmp(packaged_module, BUILT_MODULE, shallow=False), \
            'the packaged engine module differs from the built one, so the program would reject it'
        check_desktop_entry(player_root)
        check_installed_program(player_root, tmp)
    print('packages: ok')
    return 0


if __name__ == '__main__':
    sys.exit(main())
