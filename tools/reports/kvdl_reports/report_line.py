"""One line of the report log: parsed, checked and decoded into a row.

The deployment's nginx writes each report request as
    <msec> <method> <request_uri>
(`log_format kvdl_reports '$msec $request_method $request_uri'`). The program
percent-encodes every value, so a value never splits the query; keys we do
not know are kept as they came.
"""

import hashlib
import json
import re
from dataclasses import dataclass, field
from urllib.parse import unquote

# Query key -> (column, type). Event reports (with "status") and periodic
# reports share the row; a column a kind does not carry stays NULL.
EVENT_KEYS = {
    'http': ('http_bytes', int),
    'serverP2P': ('server_peer_bytes', int),
    'agent': ('agent', str),
    'peerP2P': ('peer_bytes', int),
    'mac': ('mac', str),
    'status': ('status', int),
    'sessionID': ('session_id', str),
    'avgP2PSpeed': ('avg_peer_speed', int),
    'maxP2PSpeed': ('max_peer_speed', int),
    'avgP2PSSpeed': ('avg_server_speed', int),
    'maxP2PSSpeed': ('max_server_speed', int),
    'avgP2SPSpeed': ('avg_http_speed', int),
    'maxP2SPSpeed': ('max_http_speed', int),
    'name': ('torrent_name', str),
    'finished': ('finished', float),
    'maxConn': ('max_connections', int),
    'avgConn': ('avg_connections', int),
    'uploaded': ('uploaded', int),
    'maxuploadspeed': ('max_upload_speed', int),
    'avguploadspeed': ('avg_upload_speed', int),
    'avgTotalspeed': ('avg_total_speed', int),
    'maxTotalspeed': ('max_total_speed', int),
}
# The report without a task stops after "avguploadspeed": every event report
# has at least these keys, so a line cut short before them is caught.
EVENT_REQUIRED = [k for k in EVENT_KEYS if k not in ('avgTotalspeed', 'maxTotalspeed')]

PERIODIC_KEYS = {
    'name': ('torrent_name', str),
    'finished': ('finished', float),
    'connected': ('connections', int),
    'uploaded': ('uploaded', int),
    'dP2PSpeed': ('peer_speed', int),
    'dP2SPSpeed': ('http_speed', int),
    'dP2PSSpeed': ('server_speed', int),
    'uSpeed': ('upload_speed', int),
    'MAC': ('mac', str),
    'agent': ('agent', str),
    'sessionId': ('session_id', str),
}
PERIODIC_REQUIRED = list(PERIODIC_KEYS)

# Every column a row can fill, in table order (besides id, line_key, received_at, kind, extra).
COLUMNS = sorted({c for c, _ in EVENT_KEYS.values()} | {c for c, _ in PERIODIC_KEYS.values()})
COLUMN_TYPES = {c: t for table in (EVENT_KEYS, PERIODIC_KEYS) for c, t in table.values()}

# A BIGINT column holds at most this.
INT_MAX = 2**63 - 1

# Byte counts of one program start. A count no start can reach is a forged or
# broken line, and one such line would outweigh every honest report in a sum:
# above the game's size times BYTE_FACTOR (pieces fetched again, uploads to
# other players), or above UNKNOWN_SIZE_LIMIT when the size is not known.
BYTE_COLUMNS = ('http_bytes', 'server_peer_bytes', 'peer_bytes', 'uploaded')
BYTE_FACTOR = 4
UNKNOWN_SIZE_LIMIT = 2**50  # 1 PiB


def byte_limit(game_size=None):
    """The largest byte count a report may carry, for a game of `game_size` bytes (None: unknown)."""
    return game_size * BYTE_FACTOR if game_size else UNKNOWN_SIZE_LIMIT


# Speeds (bytes per second) are bounded for the same reason: one forged speed
# would outweigh every honest one in an average. A speed is averaged over at
# least a second, so it never exceeds the run's byte bound, nor what the
# fastest links carry (FASTEST_LINK, 2^35 B/s = 32 GiB/s, more than 200 Gbit/s).
SPEED_COLUMNS = ('avg_peer_speed', 'max_peer_speed', 'avg_server_speed', 'max_server_speed', 'avg_http_speed',
                 'max_http_speed', 'max_upload_speed', 'avg_upload_speed', 'avg_total_speed', 'max_total_speed',
                 'peer_speed', 'http_speed', 'server_speed', 'upload_speed')
FASTEST_LINK = 2**35

# The completion figure is a percentage.
FINISHED_COLUMN = 'finished'
MOST_FINISHED = 100.0

# Numbers as the program writes them ("%d", "%u", "%.2f"): ASCII digits only.
# Python's own int()/float() take far more ("inf", "1_000", "+5", " 7",
# digits of other scripts), which no program start sends.
_INTEGER = re.compile(r'[0-9]+', re.ASCII)
_DECIMAL = re.compile(r'[0-9]+(?:\.[0-9]+)?', re.ASCII)


class NotAReport(Exception):
    """A well-formed log line of something else (another page of the site)."""


class Malformed(Exception):
    """A report line that cannot be trusted: cut short, a bad number, a broken escape."""


@dataclass
class Report:
    line_key: str
    received_at: float
    kind: str  # 'event' or 'periodic'
    values: dict = field(default_factory=dict)  # column -> value
    extra: dict = field(default_factory=dict)  # unknown key -> decoded value


_BROKEN_ESCAPE = re.compile(r'%(?![0-9A-Fa-f]{2})')


def _decode(text):
    if _BROKEN_ESCAPE.search(text):
        raise Malformed('a broken percent escape')
    decoded = unquote(text, errors='strict')
    if any(ord(c) < 0x20 or ord(c) == 0x7f for c in decoded if c not in '\n'):
        # The MAC failure text ends with a newline; nothing else has control characters.
        raise Malformed('control character in a value')
    return decoded


def _split_query(query):
    pairs = []
    for piece in query.split('&'):
        if not piece:
            continue
        key, sep, value = piece.partition('=')
        if not sep:
            raise Malformed('a query piece without "=": %r' % piece[:40])
        try:
            pairs.append((_decode(key), _decode(value)))
        except UnicodeDecodeError as e:
            raise Malformed('a value that is not UTF-8') from e
    return pairs


def _convert(kind_keys, key, value):
    column, typ = kind_keys[key]
    if typ is str:
        return column, value
    grammar = _INTEGER if typ is int else _DECIMAL
    if not grammar.fullmatch(value):
        negative = value.startswith('-') and grammar.fullmatch(value[1:])
        raise Malformed('%s is negative' % key if negative else '%s is not a number: %r' % (key, value[:40]))
    number = typ(value)
    if typ is int and number > INT_MAX:
        raise Malformed('%s out of range' % key)
    return column, number


def _check_bounds(key, column, number, most_bytes):
    if column in BYTE_COLUMNS and number > most_bytes:
        raise Malformed('%s=%d is more than any run can carry' % (key, number))
    if column in SPEED_COLUMNS and number > min(most_bytes, FASTEST_LINK):
        raise Malformed('%s=%d is faster than any run can be' % (key, number))
    if column == FINISHED_COLUMN and number > MOST_FINISHED:
        raise Malformed('%s=%r is more than complete' % (key, number))


def parse(line, most_bytes=UNKNOWN_SIZE_LIMIT):
    """The report on `line` (text without its line end); NotAReport or Malformed otherwise.
    A byte count above `most_bytes` (see byte_limit), a speed above it or FASTEST_LINK, and a
    completion above 100 % are Malformed."""
    parts = line.split(' ')
    if len(parts) != 3:
        raise Malformed('not "<time> <method> <address>"')
    stamp, method, uri = parts
    if not _DECIMAL.fullmatch(stamp):
        raise Malformed('bad time %r' % stamp[:20])
    received_at = float(stamp)
    path, sep, query = uri.partition('?')
    if method != 'GET' or not sep:
        raise NotAReport(path)
    pairs = _split_query(query)
    keys = [k for k, _ in pairs]
    if 'status' in keys:
        kind, table, required = 'event', EVENT_KEYS, EVENT_REQUIRED
    elif 'dP2PSpeed' in keys:
        kind, table, required = 'periodic', PERIODIC_KEYS, PERIODIC_REQUIRED
    else:
        raise NotAReport(path)
    missing = [k for k in required if k not in keys]
    if missing:
        raise Malformed('%s report without %s' % (kind, ', '.join(missing)))
    report = Report(hashlib.sha256(line.encode('utf-8', 'surrogateescape')).hexdigest(), received_at, kind)
    for key, value in pairs:
        if key in table:
            column, converted = _convert(table, key, value)
            _check_bounds(key, column, converted, most_bytes)
            report.values[column] = converted
        else:
            report.extra[key] = value
    return report


def extra_json(report):
    return json.dumps(report.extra, sort_keys=True, ensure_ascii=False) if report.extra else None
