"""The operator's report tool against the fixture log: ingest into SQLite and a real PostgreSQL
server, incremental and rotated logs, and the dashboard rendered by headless Chromium.

Usage: reports_test.py SOURCE_DIR BUILD_DIR [unittest arguments]
"""

import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE, BUILD = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(SOURCE, 'tools', 'reports'))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kvdl_reports import dashboard, figures, ingest, report_line, store  # noqa: E402
import postgres_server  # noqa: E402

FIXTURE = os.path.join(SOURCE, 'tests', 'fixtures', 'reports', 'reports.log')
TOOL = os.path.join(SOURCE, 'tools', 'reports', 'kvdl-reports')
MIB = 1024 * 1024

with open(FIXTURE, 'rb') as f:
    LINES = f.read().splitlines(keepends=True)

# What the fixture holds, worked out by hand from its lines.
EXPECTED_STATUSES = {'A1': [4, 2, 3, 0], 'B2': [4, 9, 8, 0], 'C3': [4, 1], 'D4': [6], 'E5': [4, 7]}
# Malformed: a line cut short, a broken escape, a bad number, a line that is not UTF-8 and one whose
# count no run can reach; the good line after them is stored, and the figures are those of the good lines.
EXPECTED = dict(added=14, malformed=5, not_reports=2)


def write(path, lines):
    with open(path, 'wb') as f:
        f.writelines(lines)


class IngestCases:
    """Shared by the SQLite and PostgreSQL cases: self.url() gives a fresh, empty database."""

    def ingest(self, *paths):
        s = store.open_store(self.url())
        try:
            return ingest.ingest(s, paths)
        finally:
            s.close()

    def rows(self):
        s = store.open_store(self.url())
        try:
            return s.rows()
        finally:
            s.close()

    def test_fixture_rows_then_nothing_twice(self):
        counts = self.ingest(FIXTURE)
        self.assertEqual((counts.added, counts.malformed, counts.not_reports),
                         (EXPECTED['added'], EXPECTED['malformed'], EXPECTED['not_reports']), counts.reasons)
        rows = self.rows()
        statuses = {}
        for r in rows:
            if r['kind'] == 'event':
                statuses.setdefault(r['session_id'], []).append(r['status'])
        self.assertEqual(statuses, EXPECTED_STATUSES)

        b2 = [r for r in rows if r['session_id'] == 'B2']
        self.assertEqual({r['agent'] for r in b2}, {'Kv Agent & Co'})  # %20 and %26 decoded, no split
        done = b2[-1]
        self.assertEqual((done['http_bytes'], done['server_peer_bytes'], done['peer_bytes'], done['finished']),
                         (50 * MIB, 10 * MIB, 220 * MIB, 100.0))
        self.assertEqual(done['mac'], '00-16-3E-AA-BB-01;02-42-AC-11-00-02;')
        tray = [r for r in rows if r['session_id'] == 'E5' and r['status'] == 7][0]
        self.assertEqual(tray['extra'], '{"newKey": "v!"}')  # an unknown key is kept, decoded
        periodic = [r for r in rows if r['kind'] == 'periodic']
        self.assertEqual([(p['session_id'], p['peer_speed'], p['finished']) for p in periodic],
                         [('A1', 300000, 42.5)])
        zero = [r for r in rows if r['session_id'] == 'D4'][0]
        self.assertIsNone(zero['avg_total_speed'])  # the report without a task has no such key

        again = self.ingest(FIXTURE)
        self.assertEqual((again.added, again.already, again.malformed), (0, 0, 0))
        self.assertEqual(len(self.rows()), EXPECTED['added'])

    def test_rotated_log_and_a_line_still_being_written(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        log = os.path.join(folder, 'reports.log')
        # The server has written 6 lines and half of the 7th.
        write(log, LINES[:6] + [LINES[6][:50]])
        self.assertEqual(self.ingest(log).added, 6)
        # It finished that line and wrote two more; then the log was rotated and compressed,
        # and a new log began.
        write(log, LINES[:9])
        rotated = log + '.1.gz'
        with open(log, 'rb') as src, gzip.open(rotated, 'wb') as dst:
            dst.write(src.read())
        write(log, LINES[9:])
        counts = self.ingest(rotated, log)
        self.assertEqual((counts.added, counts.already), (EXPECTED['added'] - 6, 0))
        # Everything once, in whatever order the logs are named.
        self.assertEqual(self.ingest(log, rotated, FIXTURE).added, 0)
        self.assertEqual(len(self.rows()), EXPECTED['added'])


class SqliteIngest(IngestCases, unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def url(self):
        return 'sqlite:///' + os.path.join(self.folder, 'reports.db')

    def test_command_line_reports_and_exit_status(self):
        run = subprocess.run([TOOL, 'ingest', FIXTURE, '--db', self.url()], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn('14 reports added, 0 already stored, 5 malformed lines skipped, 2 other lines', run.stdout)
        self.assertEqual(run.stderr.count('kvdl-reports: '), 5)
        bad = subprocess.run([TOOL, 'ingest', FIXTURE, '--db', 'mysql://x'], capture_output=True, text=True)
        self.assertEqual(bad.returncode, 2)
        self.assertIn('unknown database URL', bad.stderr)


class PostgresIngest(IngestCases, unittest.TestCase):
    server = None

    @classmethod
    def setUpClass(cls):
        try:
            cls.server = postgres_server.PostgresServer().start()
        except postgres_server.Unavailable as e:
            raise unittest.SkipTest('PostgreSQL server cannot be started here: %s' % e)
        cls.databases = 0

    @classmethod
    def tearDownClass(cls):
        if cls.server:
            cls.server.stop()

    def setUp(self):
        import psycopg2
        type(self).databases += 1
        self.name = 'reports%d' % self.databases
        admin = psycopg2.connect(self.server.url())
        admin.autocommit = True
        admin.cursor().execute('CREATE DATABASE %s' % self.name)
        admin.close()

    def url(self):
        return self.server.url(self.name)


class Dashboard(unittest.TestCase):
    def setUp(self):
        self.folder = os.path.join(BUILD, 'tests', 'reports-dashboard')
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.db = 'sqlite:///' + os.path.join(self.folder, 'reports.db')
        s = store.open_store(self.db)
        ingest.ingest(s, [FIXTURE])
        s.close()

    def test_figures_equal_the_sums_of_the_reports(self):
        s = store.open_store(self.db)
        rows = s.rows()
        s.close()
        f = figures.compute(rows)
        # Bytes: per program start the last figures it reported (B2 started twice).
        mirrors, operator, players = 40 + 5 + 50 + 1 + 2, 60 + 5 + 10 + 2 + 2, 200 + 10 + 220 + 3 + 2
        self.assertEqual(f.bytes_by_source, [('mirrors', mirrors * MIB), ("operator's peers", operator * MIB),
                                             ('other players', players * MIB)])
        self.assertAlmostEqual(f.operator_saving, 100.0 * players / (mirrors + operator + players))
        self.assertEqual(dict(f.funnel), {'started': 4, 'completed': 2, 'closed, fresh session': 1,
                                          'started again, resumed session': 1,
                                          'closed or left for later, resumed session': 1, 'task creation failed': 1,
                                          'window ended without a close': 1})
        self.assertEqual(sorted(f.finishing_seconds), [600.0, 87000.0 - 100.0])
        completions = [r for r in rows if r['status'] == 0]
        self.assertEqual(dict(f.average_speeds)['other players'],
                         sum(r['avg_peer_speed'] for r in completions) / 2)

        table = dict(dashboard.table_rows(f))
        self.assertEqual(table['Bytes from other players'], '%.1f MiB' % players)
        self.assertEqual(table["Operator's saving (bytes from other players)"],
                         '%.1f %%' % (100.0 * players / (mirrors + operator + players)))
        # Mirror and seeder bytes apart, each with its share: what each way of serving costs.
        total = mirrors + operator + players
        for label, mib in (('mirrors', mirrors), ("operator's peers", operator), ('other players', players)):
            self.assertEqual(table['Share of the bytes from %s' % label], '%.1f %%' % (100.0 * mib / total))

        # The period filter: only A1's first 250 s.
        early = figures.compute([r for r in rows if r['received_at'] < rows[0]['received_at'] + 250])
        s = store.open_store(self.db)
        self.assertEqual(figures.compute(s.rows(until=rows[0]['received_at'] + 250)), early)
        s.close()

    def test_page_renders_in_chromium_without_errors(self):
        page = os.path.join(self.folder, 'report.html')
        run = subprocess.run([TOOL, 'dashboard', '--db', self.db, '-o', page, '--since', '2025-12-15'],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(page, encoding='utf-8') as f:
            html = f.read()
        self.assertNotIn('http://', html.replace('http://www.w3.org', ''))  # self-contained
        self.assertIn('<table>', html)
        chromium = shutil.which('chromium')
        if not chromium:
            self.skipTest('chromium is not installed')
        for width, name in ((1280, 'dashboard.png'), (390, 'dashboard-phone.png')):
            shot = os.path.join(self.folder, name)
            profile = tempfile.mkdtemp()
            self.addCleanup(shutil.rmtree, profile, True)
            run = subprocess.run(
                [chromium, '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--user-data-dir=' + profile, '--enable-logging=stderr', '--v=0', '--hide-scrollbars',
                 '--window-size=%d,1600' % width, '--screenshot=' + shot, 'file://' + page],
                capture_output=True, text=True, timeout=120)
            self.assertTrue(os.path.getsize(shot) > 10000, run.stderr[-2000:])
            console = [line for line in run.stderr.splitlines() if 'CONSOLE' in line or 'Failed to load' in line]
            self.assertEqual(console, [])


def with_values(line, **values):
    """`line` (text) with the given query keys set to the given raw texts."""
    head, _, query = line.partition('?')
    pairs = [piece.partition('=') for piece in query.split('&')]
    return head + '?' + '&'.join(k + '=' + values.get(k, v) for k, _, v in pairs)


class HostileLines(unittest.TestCase):
    """Forged report lines: each number as the program writes it or refused; the figures bounded."""

    COMPLETION = LINES[4].decode().rstrip('\n')  # A1's completion
    PERIODIC = LINES[1].decode().rstrip('\n')

    def test_numbers_the_program_never_writes_are_refused(self):
        game = 300 * MIB
        cases = [  # (line, refused)
            (self.COMPLETION, False),
            (with_values(self.COMPLETION, finished='100.00', avgP2PSpeed='0', maxTotalspeed='1000000000'), False),
            (with_values(self.COMPLETION, avgP2PSpeed=str(2**63 - 1)), True),
            (with_values(self.COMPLETION, maxP2SPSpeed=str(report_line.FASTEST_LINK + 1)), True),
            (with_values(self.COMPLETION, avgTotalspeed=str(game * report_line.BYTE_FACTOR + 1)), True),
            (with_values(self.PERIODIC, dP2PSpeed=str(2**40)), True),
            (with_values(self.COMPLETION, finished='inf'), True),
            (with_values(self.COMPLETION, finished='nan'), True),
            (with_values(self.COMPLETION, finished='1e2'), True),
            (with_values(self.COMPLETION, finished='100.01'), True),
            (with_values(self.PERIODIC, finished='250.00'), True),
            (with_values(self.COMPLETION, http='1_000_000_000_000'), True),
            (with_values(self.COMPLETION, http='%D9%A1%D9%A2'), True),  # Arabic-Indic one, two
            (with_values(self.COMPLETION, avgConn='%EF%BC%97'), True),  # a fullwidth seven
            (with_values(self.COMPLETION, uploaded='+5'), True),
            (with_values(self.COMPLETION, uploaded='%205'), True),
            (with_values(self.COMPLETION, status='0x0'), True),
            (with_values(self.COMPLETION, maxConn='-3'), True),
            ('inf' + self.COMPLETION[self.COMPLETION.index(' '):], True),
            ('1765800600.000' + '\u0660' + self.COMPLETION[self.COMPLETION.index(' '):], True),
        ]
        for line, refused in cases:
            with self.subTest(line=line[-120:]):
                if refused:
                    with self.assertRaises(report_line.Malformed):
                        report_line.parse(line, report_line.byte_limit(game))
                else:
                    self.assertEqual(report_line.parse(line, report_line.byte_limit(game)).values['status'], 0)

    def test_completions_without_a_start_are_not_completed_runs(self):
        rows = []
        for line in LINES:
            try:
                rows.append(report_line.parse(line.decode('utf-8', 'surrogateescape').rstrip('\n')))
            except (report_line.Malformed, report_line.NotAReport):
                pass
        forged = [report_line.parse(with_values(self.COMPLETION, sessionID='forged%d' % i,
                                                avgP2PSpeed=str(report_line.FASTEST_LINK)))
                  for i in range(5)]
        # B2's completion after a start only in an earlier period: a run resumed, no fresh start.
        resumed = [r for r in rows if r.values.get('session_id') == 'B2' and r.values['status'] in (8, 0)]
        honest = figures.compute([as_row(r) for r in rows])
        hostile = figures.compute([as_row(r) for r in rows + forged])
        later = figures.compute([as_row(r) for r in resumed])
        self.assertEqual(dict(hostile.funnel)['completed'], dict(honest.funnel)['completed'])
        self.assertEqual(hostile.average_speeds, honest.average_speeds)
        self.assertEqual(hostile.finishing_seconds, honest.finishing_seconds)
        self.assertEqual(hostile.completion_rate, honest.completion_rate)
        self.assertEqual(dict(later.funnel)['completed'], 0)
        for f in (honest, hostile, later):
            self.assertLessEqual(f.completion_rate, 100.0)
            self.assertLessEqual(f.operator_saving, 100.0)


def as_row(report):
    """A parsed report as the store gives it back: every column, NULL where the line had none."""
    row = dict.fromkeys(report_line.COLUMNS)
    row.update(report.values, kind=report.kind, received_at=report.received_at)
    return row


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
