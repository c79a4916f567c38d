"""kvdl-reports: ingest report logs, write the dashboard."""

import argparse
import calendar
import os
import sys
import time

from . import dashboard, ingest, store as store_module



def _time(text):
    """A date (YYYY-MM-DD), a date and time (YYYY-MM-DDTHH:MM[:SS], UTC) or seconds since the epoch."""
    for form in ('%Y-%m-%d', '%Y-%m-%dT%H:%M', '%Y-%m-%dT%H:%M:%S', '%Y-%m-%d %H:%M', '%Y-%m-%d %H:%M:%S'):
        try:
            return float(calendar.timegm(time.strptime(text, form)))
        except ValueError:
            pass
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError('not a date: %r (YYYY-MM-DD[THH:MM[:SS]], UTC)' % text)


def _parser():
    p = argparse.ArgumentParser(prog='kvdl-reports', description=__doc__)
    sub = p.add_subparsers(dest='command', required=True)
    i = sub.add_parser('ingest', help='read report logs into the database (only lines not read before)')
    i.add_argument('logs', nargs='+', metavar='LOG', help='report log written by the web server (.gz too)')
    i.add_argument('--game-size', type=int, metavar='BYTES',
                   help='the game\'s size: a report counting more than 4 times as many bytes is refused '
                        '(without it, more than 1 PiB)')
    d = sub.add_parser('dashboard', help='write the dashboard page')
    d.add_argument('-o', '--output', required=True, help='the HTML file to write')
    d.add_argument('--since', type=_time, help='first moment to include (UTC)')
    d.add_argument('--until', type=_time, help='moment to stop before (UTC)')
    for s in (i, d):
        s.add_argument('--db', default='sqlite:///' + os.path.abspath('kvdl-reports.db'),
                       help='sqlite:///ABSOLUTE/PATH.db (default: kvdl-reports.db here) '
                            'or postgresql://USER@HOST:PORT/DATABASE')
    return p


def main(argv=None):
    args = _parser().parse_args(argv)
    try:
        store = store_module.open_store(args.db)
    except store_module.StoreError as e:
        print('kvdl-reports: %s' % e, file=sys.stderr)
        return 2
    try:
        if args.command == 'ingest':
            try:
                counts = ingest.ingest(store, args.logs, args.game_size)
            except OSError as e:
                print('kvdl-reports: %s' % e, file=sys.stderr)
                return 1
            for path, offset, reason in counts.reasons:
                print('kvdl-reports: %s at byte %d: %s' % (path, offset, reason), file=sys.stderr)
            print('%d reports added, %d already stored, %d malformed lines skipped, %d other lines'
                  % (counts.added, counts.already, counts.malformed, counts.not_reports))
        else:
            f = dashboard.write(store, args.output, args.since, args.until)
            print('%s: %d runs, %d completed, operator\'s saving %.1f %%'
                  % (args.output, f.runs, dict(f.funnel)['completed'], f.operator_saving))
        return 0
    finally:
        store.close()
