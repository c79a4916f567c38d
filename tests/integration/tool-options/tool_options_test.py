#!/usr/bin/env python3
"""The commands' answers to --help, --version and bad command lines.

usage: tool_options_test.py NAME=PATH... VERSION

--help prints the usage on standard output and exits 0; an unknown option
or a missing value prints the usage on standard error and exits 2; none of
them needs a display.
"""
import os
import subprocess
import sys

PROGRAMS = dict(arg.split('=', 1) for arg in sys.argv[1:-1])
VERSION = sys.argv[-1]

# (command, arguments, exit status, standard output starts with, standard error starts with)
CASES = [
    ('kvdl', ['--version'], 0, 'kvdl %s\n' % VERSION, ''),
    ('dlbt-maketorrent', ['--help'], 0, 'usage: dlbt-maketorrent ', ''),
    ('dlbt-maketorrent', ['-h'], 0, 'usage: dlbt-maketorrent ', ''),
    ('dlbt-maketorrent', ['--bogus'], 2, '', 'usage: dlbt-maketorrent '),
    ('dlbt-maketorrent', [], 2, '', 'usage: dlbt-maketorrent '),
    ('dlbt-maketorrent', ['-o'], 2, '', 'usage: dlbt-maketorrent '),
    ('dlbt-maketorrent', ['--tracker'], 2, '', 'usage: dlbt-maketorrent '),
    ('dlbt-maketorrent', ['--sign'], 2, '', 'usage: dlbt-maketorrent '),
    ('dlbt-sign', ['--help'], 0, 'usage: dlbt-sign ', ''),
    ('dlbt-sign', ['--bogus'], 2, '', 'usage: dlbt-sign '),
    ('dlbt-sign', ['in.torrent', 'out.torrent'], 2, '', 'usage: dlbt-sign '),
    ('dlbt-sign', ['--key', 'k.pem', 'in.torrent'], 2, '', 'usage: dlbt-sign '),
    ('dlbt-sign', ['--key'], 2, '', 'usage: dlbt-sign '),
    ('dlbt-sign', ['--page', '--valid-days', '367', '--key', 'k.pem', 'in', 'out'], 2, '', 'usage: dlbt-sign '),
    ('dlbt-sign', ['--page', '--page-name', 'two words', '--key', 'k.pem', 'in', 'out'], 2, '', 'usage: dlbt-sign '),
    ('dlbt-sign', ['--key', 'missing.pem', 'in.torrent', 'out.torrent'], 1, '', 'dlbt-sign: cannot read missing.pem'),
    ('dlbt-seeder', ['--help'], 0, 'usage: dlbt-seeder ', ''),
    ('dlbt-seeder', ['--bogus', 'a.torrent', 'folder'], 2, '', 'usage: dlbt-seeder '),
    ('dlbt-seeder', ['a.torrent'], 2, '', 'usage: dlbt-seeder '),
    ('dlbt-seeder', ['--port'], 2, '', 'usage: dlbt-seeder '),
    ('kvdl-config', ['--help'], 0, 'usage: kvdl-config ', ''),
    ('kvdl-config', ['--bogus'], 2, '', 'usage: kvdl-config '),
    ('kvdl-config', [], 2, '', 'usage: kvdl-config '),
    ('kvdl-config', ['a', 'b'], 2, '', 'usage: kvdl-config '),
]


def main():
    env = {k: v for k, v in os.environ.items() if k != 'DISPLAY'}
    failures = []
    for name, args, status, out, err in CASES:
        result = subprocess.run([PROGRAMS[name]] + args, env=env, capture_output=True, text=True, timeout=30)
        if (result.returncode != status or not result.stdout.startswith(out)
                or not result.stderr.startswith(err) or (status == 0) != (result.stderr == '')):
            failures.append('%s %s: status %d, stdout %r, stderr %r' % (
                name, ' '.join(args), result.returncode, result.stdout[:80], result.stderr[:80]))
    for failure in failures:
        print(failure)
    print('%d of %d cases failed' % (len(failures), len(CASES)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
