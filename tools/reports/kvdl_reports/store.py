"""The report database: one schema, SQLite (embedded default) or PostgreSQL.

Both speak the same SQL here (ON CONFLICT ... DO NOTHING/UPDATE exists in
both); only the placeholder style, the key column's type and the driver differ.
"""

from urllib.parse import unquote, urlsplit

from . import report_line


class StoreError(Exception):
    pass


def _column_type(typ, real):
    if typ is int:
        return 'BIGINT'
    if typ is float:
        return real
    return 'TEXT'


class Store:
    def __init__(self, connection, placeholder, id_type, real_type):
        self._db = connection
        self._ph = placeholder
        columns = ',\n  '.join('%s %s' % (c, _column_type(report_line.COLUMN_TYPES[c], real_type))
                              for c in report_line.COLUMNS)
        self._schema = [
            'CREATE TABLE IF NOT EXISTS reports (\n  id %s,\n  line_key TEXT NOT NULL UNIQUE,\n'
            '  received_at %s NOT NULL,\n  kind TEXT NOT NULL,\n  %s,\n  extra TEXT\n)' % (id_type, real_type, columns),
            'CREATE INDEX IF NOT EXISTS reports_time ON reports (received_at)',
            'CREATE INDEX IF NOT EXISTS reports_session ON reports (session_id, received_at)',
            # How far each log (known by its first line, which rotation keeps) has been read.
            'CREATE TABLE IF NOT EXISTS log_progress (\n  fingerprint TEXT PRIMARY KEY,\n  path TEXT NOT NULL,\n'
            '  read_to BIGINT NOT NULL\n)',
        ]

    def _sql(self, text):
        return text.replace('?', self._ph)

    def create_schema(self):
        cur = self._db.cursor()
        for statement in self._schema:
            cur.execute(statement)
        self._db.commit()

    def add_reports(self, reports):
        """Stores each report once (a line read again is ignored); returns how many were new."""
        names = ['line_key', 'received_at', 'kind'] + report_line.COLUMNS + ['extra']
        sql = self._sql('INSERT INTO reports (%s) VALUES (%s) ON CONFLICT (line_key) DO NOTHING'
                        % (', '.join(names), ', '.join('?' * len(names))))
        cur = self._db.cursor()
        added = 0
        for r in reports:
            row = [r.line_key, r.received_at, r.kind] + [r.values.get(c) for c in report_line.COLUMNS]
            cur.execute(sql, row + [report_line.extra_json(r)])
            added += cur.rowcount
        return added

    def read_to(self, fingerprint):
        cur = self._db.cursor()
        cur.execute(self._sql('SELECT read_to FROM log_progress WHERE fingerprint = ?'), (fingerprint,))
        row = cur.fetchone()
        return row[0] if row else 0

    def set_read_to(self, fingerprint, path, offset):
        self._db.cursor().execute(self._sql(
            'INSERT INTO log_progress (fingerprint, path, read_to) VALUES (?, ?, ?) '
            'ON CONFLICT (fingerprint) DO UPDATE SET path = excluded.path, read_to = excluded.read_to'),
            (fingerprint, path, offset))

    def commit(self):
        self._db.commit()

    def rows(self, since=None, until=None):
        """Every report in the period, oldest first, as dicts."""
        where, args = [], []
        if since is not None:
            where.append('received_at >= ?')
            args.append(since)
        if until is not None:
            where.append('received_at < ?')
            args.append(until)
        sql = 'SELECT * FROM reports%s ORDER BY received_at, id' % (' WHERE ' + ' AND '.join(where) if where else '')
        cur = self._db.cursor()
        cur.execute(self._sql(sql), args)
        names = [d[0] for d in cur.description]
        return [dict(zip(names, row)) for row in cur.fetchall()]

    def close(self):
        self._db.close()


def open_store(url):
    """`sqlite:///path/to/file.db` or `postgresql://user@host:port/db` (libpq's URL form)."""
    scheme = urlsplit(url).scheme
    if scheme == 'sqlite':
        import sqlite3
        path = unquote(url[len('sqlite://'):])
        if not path.startswith('/') or path == '/':
            raise StoreError('sqlite URL needs an absolute path: sqlite:///path/to/reports.db')
        connection = sqlite3.connect(path)
        store = Store(connection, '?', 'INTEGER PRIMARY KEY', 'REAL')
    elif scheme in ('postgresql', 'postgres'):
        try:
            import psycopg2
        except ImportError as e:
            raise StoreError('PostgreSQL needs python3-psycopg2') from e
        try:
            connection = psycopg2.connect(url)
        except psycopg2.Error as e:
            raise StoreError('cannot connect: %s' % str(e).strip()) from e
        store = Store(connection, '%s', 'BIGSERIAL PRIMARY KEY', 'DOUBLE PRECISION')
    else:
        raise StoreError('unknown database URL %r (sqlite:///… or postgresql://…)' % url)
    store.create_schema()
    return store
