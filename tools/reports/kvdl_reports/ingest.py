"""Reads report logs into the store, each line once.

A log is known by its first line, which stays when the log is rotated
(reports.log -> reports.log.1 -> reports.log.2.gz), so a rotated log goes on
from where the last run stopped and a new log starts from its beginning. A
last line without its line end is still being written: it waits for the next
run. Every stored row also has a unique key (the line's digest), so a log read
twice by any path adds nothing.
"""

import gzip
import hashlib
from dataclasses import dataclass, field

from . import report_line


@dataclass
class IngestCounts:
    added: int = 0
    already: int = 0
    not_reports: int = 0
    malformed: int = 0
    reasons: list = field(default_factory=list)  # (path, byte offset, reason), the first few


def _open(path):
    with open(path, 'rb') as probe:
        magic = probe.read(2)
    return gzip.open(path, 'rb') if magic == b'\x1f\x8b' else open(path, 'rb')


def _fingerprint(first_line):
    return hashlib.sha256(first_line).hexdigest()


def ingest_log(store, path, counts, most_bytes, keep_reasons=20):
    with _open(path) as f:
        first = f.readline()
        if not first.endswith(b'\n'):
            return  # empty, or its first line is still being written
        fingerprint = _fingerprint(first)
        start = store.read_to(fingerprint)
        f.seek(start)
        offset = start
        reports = []
        for raw in f:
            if not raw.endswith(b'\n'):
                break
            line_start, offset = offset, offset + len(raw)
            try:
                # The server logs the request as it came: a line that is not
                # UTF-8 is no report of ours, and is passed, not stopped at.
                text = raw.rstrip(b'\r\n').decode('utf-8')
            except UnicodeDecodeError:
                text = None
            if text is not None and not text.strip():
                continue
            try:
                if text is None:
                    raise report_line.Malformed('a line that is not UTF-8')
                reports.append(report_line.parse(text, most_bytes))
            except report_line.NotAReport:
                counts.not_reports += 1
            except report_line.Malformed as e:
                counts.malformed += 1
                if len(counts.reasons) < keep_reasons:
                    counts.reasons.append((path, line_start, str(e)))
        added = store.add_reports(reports)
        counts.added += added
        counts.already += len(reports) - added
        store.set_read_to(fingerprint, path, offset)
        store.commit()


def ingest(store, paths, game_size=None):
    """Reads the logs; `game_size` (bytes, None when not known) bounds the byte counts a report may carry."""
    counts = IngestCounts()
    for path in paths:
        ingest_log(store, path, counts, report_line.byte_limit(game_size))
    return counts
