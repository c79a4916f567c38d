"""What the dashboard shows, computed from report rows (plain Python, no drawing).

A run is one player's download, known by its session ID, which stays the
same when the player leaves it for later and resumes it. Each start of the
program (event 4 or 8) begins a new engine session whose byte counters start
from zero, so a run's bytes are the sum over its program starts of the last
(largest) figures each start reported. A run counts as completed only when
its completion follows a fresh start (event 4) in the reports at hand, so
that the completed runs are some of the started ones; a completion without a
start (forged, or of a run started before the period) counts for nothing.
"""

from dataclasses import dataclass, field
from enum import IntEnum
from statistics import mean, median


class Status(IntEnum):
    """Event statuses the program sends, named as the program names them."""
    COMPLETED = 0
    CLOSED = 1  # any close of a fresh session before completion: quit, a signal, a failure, a discard
    PAUSED = 2
    RESUMED = 3  # the download went on after a pause
    ENGINE_STARTED = 4
    TASK_FAILED = 6
    DESTROYED = 7  # the window ended without a close request
    ENGINE_STARTED_RESUMED = 8
    CLOSED_RESUMED = 9  # any close of a resumed session before completion, or a leave-for-later


# The statuses that begin a program start (and its byte counters).
STARTS = (Status.ENGINE_STARTED, Status.ENGINE_STARTED_RESUMED)

FUNNEL = [  # (label, status)
    ('started', Status.ENGINE_STARTED),
    ('completed', Status.COMPLETED),
    ('closed, fresh session', Status.CLOSED),
    ('started again, resumed session', Status.ENGINE_STARTED_RESUMED),
    ('closed or left for later, resumed session', Status.CLOSED_RESUMED),
    ('task creation failed', Status.TASK_FAILED),
    ('window ended without a close', Status.DESTROYED),
]

SOURCES = [  # (label, bytes column, average speed column)
    ('mirrors', 'http_bytes', 'avg_http_speed'),
    ("operator's peers", 'server_peer_bytes', 'avg_server_speed'),
    ('other players', 'peer_bytes', 'avg_peer_speed'),
]


@dataclass
class Figures:
    reports: int = 0
    periodic_reports: int = 0
    runs: int = 0
    funnel: list = field(default_factory=list)  # (label, runs that sent it)
    finishing_seconds: list = field(default_factory=list)  # per completed run: first start -> completion
    average_speeds: list = field(default_factory=list)  # (label, mean bytes/s over completed runs)
    bytes_by_source: list = field(default_factory=list)  # (label, bytes over all runs)

    @property
    def total_bytes(self):
        return sum(b for _, b in self.bytes_by_source)

    @property
    def shares(self):
        """(label, percent of all bytes) per source: what the mirrors (paid per byte), the
        operator's seeders and the other players each carried."""
        total = self.total_bytes
        return [(label, 100.0 * b / total if total else 0.0) for label, b in self.bytes_by_source]

    @property
    def operator_saving(self):
        """Share of all bytes that came from other players, i.e. that the operator did not send."""
        return dict(self.shares)['other players']

    @property
    def completion_rate(self):
        counts = dict(self.funnel)
        return 100.0 * counts['completed'] / counts['started'] if counts.get('started') else 0.0

    def finishing_summary(self):
        s = self.finishing_seconds
        return (min(s), median(s), mean(s), max(s)) if s else None


def _runs(rows):
    runs = {}
    for row in rows:
        if row['kind'] == 'event' and row['session_id']:
            runs.setdefault(row['session_id'], []).append(row)
    return runs


def _run_bytes(events):
    """Per source, the sum over program starts of the largest figure each reported."""
    totals = {column: 0 for _, column, _ in SOURCES}
    current = {column: 0 for _, column, _ in SOURCES}
    for row in events:
        if row['status'] in STARTS:
            for column in totals:
                totals[column] += current[column]
                current[column] = 0
        for column in totals:
            current[column] = max(current[column], row[column] or 0)
    return {column: totals[column] + current[column] for column in totals}


def _completion(events):
    """(first fresh start, the completion after it) of a run, or None when it has no such pair."""
    starts = [e['received_at'] for e in events if e['status'] == Status.ENGINE_STARTED]
    done = [e for e in events if e['status'] == Status.COMPLETED and starts and e['received_at'] >= min(starts)]
    return (min(starts), done[-1]) if done else None


def compute(rows):
    figures = Figures(reports=len(rows), periodic_reports=sum(1 for r in rows if r['kind'] == 'periodic'))
    runs = _runs(rows)
    figures.runs = len(runs)
    completed = {run: c for run, c in ((run, _completion(events)) for run, events in runs.items()) if c}

    def sent(run, status):
        if status == Status.COMPLETED:
            return run in completed
        return any(e['status'] == status for e in runs[run])

    figures.funnel = [(label, sum(1 for run in runs if sent(run, status))) for label, status in FUNNEL]
    completions = []
    for started, done in completed.values():
        completions.append(done)
        figures.finishing_seconds.append(done['received_at'] - started)
    figures.average_speeds = [(label, mean(c[speed] or 0 for c in completions) if completions else 0.0)
                              for label, _, speed in SOURCES]
    per_run = [_run_bytes(events) for events in runs.values()]
    figures.bytes_by_source = [(label, sum(b[column] for b in per_run)) for label, column, _ in SOURCES]
    return figures
