#!/usr/bin/env python3
"""dlbt-sign --page signs only a page the program takes as written.

usage: page_signing_test.py DLBT_SIGN PRIVATE_KEY SAMPLE_PAGE

A page read as one line (LF-only line ends), one starting with a
byte-order mark, or one that sets no window size would be refused by the
program: it is not signed, and the reason is on standard error. A page that
may be signed gets its name and times, and signing it again replaces them.
"""
import os
import subprocess
import sys
import tempfile

SIGN, KEY, SAMPLE = sys.argv[1:4]


def main():
    with open(SAMPLE, 'rb') as f:
        sample = f.read()
    # (case, page, extra arguments, exit status, part of standard error, part of the signed page)
    cases = [
        ('the sample', sample, [], 0, '', b'\r\n[signature]\r\npage=config\r\nissued='),
        ('the sample, named', sample, ['--page-name', 'second-game'], 0, '', b'\r\n[signature]\r\npage=second-game\r\n'),
        ('LF-only line ends', sample.replace(b'\r\n', b'\n'), [], 1,
         'warning: line ends are LF only', None),
        ('a byte-order mark', b'\xef\xbb\xbf' + sample, [], 1, 'not signed: the page starts with a byte-order mark',
         None),
        ('no window size', b'[httptorrent]\r\naddress=http://a/g.torrent\r\n', [], 1,
         'not signed: the page sets no window size', None),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for name, page, extra, status, err, signed in cases:
            source, out = os.path.join(work, 'in.ini'), os.path.join(work, 'out.ini')
            with open(source, 'wb') as f:
                f.write(page)
            if os.path.exists(out):
                os.remove(out)
            run = subprocess.run([SIGN, '--page', '--key', KEY] + extra + [source, out], capture_output=True, text=True,
                                 timeout=30)
            written = open(out, 'rb').read() if os.path.exists(out) else None
            if run.returncode != status or err not in run.stderr:
                failures.append('%s: status %d, stderr %r' % (name, run.returncode, run.stderr))
            elif signed is None and written is not None:
                failures.append('%s: signed all the same' % name)
            elif signed is not None and (written is None or signed not in written):
                failures.append('%s: the signed page lacks %r' % (name, signed))
            elif signed is not None:
                # Signed again in place: one signature section, the new one.
                again = subprocess.run([SIGN, '--page', '--key', KEY, out, out], capture_output=True, timeout=30)
                rewritten = open(out, 'rb').read()
                if again.returncode != 0 or rewritten.count(b'[signature]') != 1:
                    failures.append('%s: signing again gave %d sections' % (name, rewritten.count(b'[signature]')))
    for failure in failures:
        print(failure)
    print('%d of %d cases failed' % (len(failures), len(cases)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
