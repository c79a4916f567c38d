"""The players' reports in a launch run, and what the dashboard makes of them.

An engine player (dlbt-fetch) sends, from its own host to the operator's
/reportlog.aspx, the two event reports the program sends around a download:
the engine's start (status 4) and the completion (status 0) carrying the
byte split dlbt-fetch printed, which it reads from the same kernel figures
the program reports (http, serverP2P, peerP2P). The report log the
deployment's nginx wrote is then read by kvdl-reports, as an operator would,
and the dashboard's "operator's saving" is its share of the bytes that came
from other players.
"""
import os
import re
import subprocess
import uuid
from urllib.parse import quote

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
REPORTS_TOOL = os.path.join(ROOT, 'tools', 'reports', 'kvdl-reports')
SEND = 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=20).read()'
FIGURES = re.compile(r'^seconds=([\d.]+) bytes=(\d+) http=(\d+) server=(\d+) peer=(\d+)', re.M)


def event_address(base_url, status, session_id, name, http=0, server=0, peer=0, seconds=1.0):
    """An event report in the program's form (its keys, in its order)."""
    ticks = max(1, int(seconds))
    total = http + server + peer
    values = [('http', http), ('serverP2P', server), ('agent', 'launch-bench'), ('peerP2P', peer),
              ('mac', '000000000000'), ('status', status), ('sessionID', session_id),
              ('avgP2PSpeed', peer // ticks), ('maxP2PSpeed', 0), ('avgP2PSSpeed', server // ticks),
              ('maxP2PSSpeed', 0), ('avgP2SPSpeed', http // ticks), ('maxP2SPSpeed', 0), ('name', name),
              ('finished', 100 if status == 0 else 0), ('maxConn', 0), ('avgConn', 0), ('uploaded', 0),
              ('maxuploadspeed', 0), ('avguploadspeed', 0), ('avgTotalspeed', total // ticks),
              ('maxTotalspeed', 0)]
    return base_url + '/reportlog.aspx?' + '&'.join('%s=%s' % (k, quote(str(v), safe='')) for k, v in values)


class Reporter:
    """Sends each player's reports from its host; they are in flight until wait()."""

    def __init__(self, base_url, name):
        self.base_url, self.name = base_url, name
        self.sessions, self.sending = {}, []

    def _send(self, host, address):
        self.sending.append(host.start(['/usr/bin/python3', '-c', SEND, address],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def started(self, i, host):
        self.sessions[i] = '{%s}' % str(uuid.uuid4()).upper()
        self._send(host, event_address(self.base_url, 4, self.sessions[i], self.name))

    def finished(self, i, host, log_text):
        found = FIGURES.search(log_text)
        if found:
            seconds, _, http, server, peer = found.groups()
            self._send(host, event_address(self.base_url, 0, self.sessions[i], self.name, int(http), int(server),
                                           int(peer), float(seconds)))

    def wait(self):
        for p in self.sending:
            p.wait(timeout=30)


def dashboard_saving(report_log, folder):
    """The dashboard's "bytes the operator's servers did not send", in percent, and the runs it counted."""
    db = 'sqlite:///' + os.path.join(folder, 'reports.db')
    subprocess.run(['/usr/bin/python3', REPORTS_TOOL, 'ingest', '--db', db, report_log], check=True,
                   capture_output=True, text=True)
    out = subprocess.run(['/usr/bin/python3', REPORTS_TOOL, 'dashboard', '--db', db, '-o',
                          os.path.join(folder, 'dashboard.html')], check=True, capture_output=True, text=True).stdout
    found = re.search(r'(\d+) runs, (\d+) completed, operator\'s saving ([\d.]+) %', out)
    if not found:
        raise RuntimeError('kvdl-reports dashboard said: ' + out)
    return float(found.group(3)), int(found.group(2))
