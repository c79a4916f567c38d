#!/usr/bin/env python3
"""A launch on a test network: N players at once against the operator.

Each player is a host of its own (network namespace on one bridge,
tests/support/test_network.py) with an asymmetric link, HTB-capped at
--down-mib MiB/s down and --up-mib MiB/s up; the operator's host runs the
deployment kit on its own address (tools/deploy/local_deployment.py
--host-address: one dlbt-seeder, with --tracker also opentracker named in the
torrent) and its upload is capped at --operator-mib MiB/s. Players know only
the seeder (as the program gives it them: peer source and server address) and
stop when they finish, as the program does. Players are either the engine
(dlbt-fetch; engine-fill: its mirrors only fill, the page's httpUse.mode
"fill") or libtorrent with its defaults (lt_client.py, on the host's own
address: python3-libtorrent). With --runs N each row is run N times and
gives the medians (each run's row printed above it).

Per run: the last player's time, the mean and the 90th percentile (from the
start of the first player), the bound max(F/down, N*F/(U + M + N*up)) (no
player shares after finishing; M: the mirror's cap), what the operator sent
(its links, seeder and mirror, in copies of the game), the players' share of
the bytes they got, and the players' upload used (their links' bytes over
N*up*last). With --mirror-mib, a mirror (the kit's nginx with no seeder) on a
host of its own beside the seeder's, capped at that upload, given to every
player. With --reports, engine players send the program's event reports to
the operator and the row also gives the dashboard's "operator's saving"
(bench/launch_reports.py).

With --lan the players are instead hosts of one LAN (--lan-mib MiB/s each
way) behind a NAT router whose line is capped at --down-mib / --up-mib, and
find each other by local service discovery; with --mirror they fetch from the
kit's mirror too. Each row then also gives the copies of the game that
crossed the line and the last player's time over one copy's time on the line.

usage: bench/launch.py [--players 12,24] [--mib 48] [--discovery pex,tracker]
                       [--seeder plain,initial-seed,super-seed] [--clients engine,lt]
                       [--arrival SECONDS] [--lan] [--lan-mib 100] [--mirror]
                       [--mirror-mib MIB_PER_S] [--reports] [--runs N] [--keep]
                       [--build-dir build] [--work DIR]
Needs root (network namespaces). Builds nothing: scripts/build first.
Never part of ctest.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, 'tests', 'support'))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'deploy'))
import launch_reports  # noqa: E402
import local_deployment  # noqa: E402
import test_network  # noqa: E402
from test_network import MIB  # noqa: E402

SEEDER_MODES = {'plain': [], 'initial-seed': ['--initial-seed'], 'super-seed': ['--super-seed']}


def parse_args():
    p = argparse.ArgumentParser(description='A launch of N players on a test network.')
    p.add_argument('--players', default='12,24')
    p.add_argument('--mib', type=int, default=48, help='size of the game, MiB')
    p.add_argument('--discovery', default='pex,tracker', help='pex (no tracker in the torrent), tracker')
    p.add_argument('--seeder', default='plain,initial-seed', help='plain, initial-seed, super-seed')
    p.add_argument('--clients', default='engine,lt')
    p.add_argument('--arrival', type=float, default=0, help='players arrive evenly over this many seconds')
    p.add_argument('--down-mib', type=float, default=4)
    p.add_argument('--up-mib', type=float, default=1)
    p.add_argument('--operator-mib', type=float, default=4)
    p.add_argument('--mirror-mib', type=float, default=0,
                   help='a mirror (nginx) on a host of its own, its upload capped at this many MiB/s '
                        '(default: none; --mirror is the kit\'s, on the operator\'s host)')
    p.add_argument('--reports', action='store_true',
                   help='engine players send the program\'s event reports; the row gives the dashboard\'s figure')
    p.add_argument('--timeout', type=float, default=400)
    p.add_argument('--lan', action='store_true', help='the players on one LAN behind a NAT router; '
                   '--down-mib and --up-mib cap its line')
    p.add_argument('--lan-mib', type=float, default=100, help='with --lan: each player\'s LAN link, MiB/s')
    p.add_argument('--mirror', action='store_true', help='the players use the kit\'s mirror too')
    p.add_argument('--runs', type=int, default=1, help='runs of each row; the row gives their medians')
    p.add_argument('--keep', action='store_true', help='keep each run\'s folder (players\' logs) in --work')
    p.add_argument('--build-dir', default=os.path.join(ROOT, 'build'))
    p.add_argument('--work', help='folder for the game and the logs (default: a temporary one)')
    a = p.parse_args()
    a.players = [int(n) for n in a.players.split(',')]
    for name in ('discovery', 'seeder', 'clients'):
        setattr(a, name, getattr(a, name).split(','))
    return a


def player_argv(a, client, host, seeder, operator, torrent, folder, mirror):
    if client.startswith('engine'):
        return [os.path.join(a.build_dir, 'bench', 'engine_fetch', 'dlbt-fetch'),
                '--module', os.path.join(a.build_dir, 'engine', 'DLBT.so'), '--peer', seeder, '--server', operator,
                '--timeout', str(int(a.timeout))] + (['--mirror', mirror] if mirror else []) + (
                    ['--fill'] if client == 'engine-fill' else []) + [torrent, folder]
    # libtorrent takes a multi-file torrent's web seed as a folder: with its '/'.
    return ['/usr/bin/python3', os.path.join(HERE, 'lt_client.py'), torrent, folder, '--peer', seeder,
            '--address', host.address, '--timeout', str(a.timeout)] + (['--mirror', mirror + '/'] if mirror else [])


def deployment_options(a, work, run_dir, name, address, extra):
    return local_deployment.parse_args(
        ['--build-dir', a.build_dir, '--run-dir', os.path.join(run_dir, name), '--quiet',
         '--content', os.path.join(work, 'content'), '--game-mib', str(a.mib), '--no-banner',
         '--host-address', address] + extra)


def log_text(run_dir, i):
    with open(os.path.join(run_dir, 'p%d.log' % i)) as f:
        return f.read()


def done(run_dir, i):
    return 'seconds=' in log_text(run_dir, i)


def seeder_uploaded(deployment):
    with open(os.path.join(deployment.logs, 'seeder1.log')) as f:
        found = re.findall(r'^uploaded (\d+) B$', f.read(), re.M)
    return int(found[-1]) if found else 0


def one_run(a, work, n, discovery, mode, client):
    up, down, operator_up = a.up_mib * MIB, a.down_mib * MIB, a.operator_mib * MIB
    run_dir = tempfile.mkdtemp(prefix='run-', dir=work)
    with test_network.TestNetwork() as net:
        op = net.add_host(up=int(operator_up))
        mirror_host = net.add_host(up=int(a.mirror_mib * MIB)) if a.mirror_mib else None
        if a.lan:
            test_network.skip_unless_nat()
            router = net.add_router(up=int(up), down=int(down))
            hosts = [net.add_lan_host(router, up=int(a.lan_mib * MIB), down=int(a.lan_mib * MIB)) for _ in range(n)]
        else:
            hosts = [net.add_host(up=int(up), down=int(down)) for _ in range(n)]
        options = deployment_options(a, work, run_dir, 'deployment', op.address,
                                     ['--seeders', '1'] + (['--tracker'] if discovery == 'tracker' else []) +
                                     SEEDER_MODES[mode])
        with op.entered():
            deployment = local_deployment.Deployment(options).start()
        mirror_deployment = None
        try:
            env = deployment.env()
            mirror = None
            if mirror_host:
                # The same content behind nginx alone: no seeder on the mirror's host.
                with mirror_host.entered():
                    mirror_deployment = local_deployment.Deployment(deployment_options(
                        a, work, run_dir, 'mirror', mirror_host.address, ['--seeders', '0'])).start()
                mirror = mirror_deployment.env()['KVDL_DEPLOY_MIRROR_URL']
            elif a.mirror:
                mirror = env['KVDL_DEPLOY_MIRROR_URL']
            reporter = (launch_reports.Reporter(env['KVDL_DEPLOY_BASE_URL'], env['KVDL_DEPLOY_GAME_NAME'])
                        if a.reports and client.startswith('engine') else None)
            game = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(env['KVDL_DEPLOY_GAME'])
                       for f in fs)
            seeder = '%s:%s' % (op.address, env['KVDL_DEPLOY_SEEDER_PORT'])
            start = time.monotonic()
            procs, started, ended = [], [], {}
            for i, h in enumerate(hosts):
                at = start + (a.arrival * i / max(1, n - 1) if a.arrival else 0)
                while time.monotonic() < at:
                    time.sleep(0.01)
                folder = os.path.join(run_dir, 'p%d' % i)
                os.makedirs(folder)
                log = open(os.path.join(run_dir, 'p%d.log' % i), 'w', buffering=1)
                if reporter:
                    reporter.started(i, h)
                procs.append(h.start(player_argv(a, client, h, seeder, op.address, env['KVDL_DEPLOY_TORRENT'],
                                                 folder, mirror),
                                     env={'DLBT_TEST_HOST_LSD': '1'} if a.lan else None,
                                     stdout=log, stderr=subprocess.STDOUT))
                started.append(time.monotonic() - start)
            # A player is done when it prints its figures: a libtorrent player's
            # session may take long to close after that, and a done player
            # leaves the swarm at once, as the program does.
            while len(ended) < n:
                for i, p in enumerate(procs):
                    if i not in ended and (p.poll() is not None or done(run_dir, i)):
                        ended[i] = time.monotonic() - start
                        test_network.stop_all([p], grace=0)
                        if reporter:
                            reporter.finished(i, hosts[i], log_text(run_dir, i))
                time.sleep(0.05)
            if reporter:
                reporter.wait()
            deployment.stop()
            failed = sum(1 for i in range(n) if not done(run_dir, i))
            mirror_sent = mirror_host.counters()[1] if mirror_host else 0
            operator_sent = op.counters()[1] + mirror_sent
            players_sent = sum(h.counters()[1] for h in hosts)
            seeded = seeder_uploaded(deployment)
            dashboard = (launch_reports.dashboard_saving(deployment.report_log, run_dir) if reporter else None)
            line_received = router.counters()[0] if a.lan else 0
        finally:
            deployment.stop()
            if mirror_deployment:
                mirror_deployment.stop()
    times = sorted(ended.values())
    durations = sorted(ended[i] - started[i] for i in range(n))
    bound = max(game / down, n * game / (operator_up + a.mirror_mib * MIB + n * up))
    row = {
        'n': n, 'discovery': discovery, 'mode': mode, 'client': client, 'arrival': a.arrival,
        'mirror': a.mirror_mib, 'dashboard': dashboard,
        'last': times[-1], 'mean': statistics.mean(durations),
        'p90': durations[min(n - 1, int(round(0.9 * (n - 1))))], 'bound': bound,
        'operator': operator_sent / game, 'mirror_copies': mirror_sent / game, 'share': max(0.0, 1 - (seeded + mirror_sent) / (n * game)),
        'upload_used': players_sent / (n * up * times[-1]), 'failed': failed,
    }
    if a.lan:
        row.update(line_copies=line_received / game, over_one_copy=times[-1] / (game / down))
    if not a.keep:
        shutil.rmtree(run_dir, ignore_errors=True)
    return row


HEADER = ('| players | arrival | discovery | seeder | client | last player | mean | 90th pct | bound | last / bound | '
          'operator sent (x game) | of it the mirror | players\' share | players\' upload used | failed |\n'
          '|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|')


def format_row(r):
    line = ('| %d | %s | %s | %s | %s | %.1f s | %.1f s | %.1f s | %.1f s | %.2f | %.2f | %.2f | %.0f %% | %.0f %% | %d |' % (
        r['n'], 'at once' if not r['arrival'] else 'over %g s' % r['arrival'], r['discovery'],
        r['mode'] + (', mirror %g MiB/s' % r['mirror'] if r['mirror'] else ''),
        r['client'], r['last'], r['mean'], r['p90'], r['bound'], r['last'] / r['bound'], r['operator'],
        r['mirror_copies'], 100 * r['share'], 100 * r['upload_used'], r['failed'])) + (
        ' line: %.2f copies crossed, last / one copy on the line %.2f |' % (r['line_copies'], r['over_one_copy'])
        if 'line_copies' in r else '')
    if r['dashboard']:
        line += ('\n  dashboard: operator\'s saving %.1f %% over %d completed runs (measured players\' share %.1f %%)'
                 % (r['dashboard'][0], r['dashboard'][1], 100 * r['share']))
    return line


def median_row(rows):
    """Each figure the median of the runs' (the first run's for what is not a number)."""
    if len(rows) == 1:
        return rows[0]
    row = dict(rows[0])
    for key, value in rows[0].items():
        if isinstance(value, float) or (isinstance(value, int) and key == 'failed'):
            row[key] = statistics.median(r[key] for r in rows)
    return row


def main():
    a = parse_args()
    test_network.skip_unless_possible()
    work = a.work or tempfile.mkdtemp(prefix='kvdl-launch-')
    os.makedirs(work, exist_ok=True)
    print('game %d MiB, players %g MiB/s down / %g MiB/s up, operator %g MiB/s up' %
          (a.mib, a.down_mib, a.up_mib, a.operator_mib), flush=True)
    print(HEADER, flush=True)
    for n in a.players:
        for discovery in a.discovery:
            for mode in a.seeder:
                for client in a.clients:
                    rows = [one_run(a, work, n, discovery, mode, client) for _ in range(a.runs)]
                    if a.runs > 1:
                        for r in rows:
                            print('  run: ' + format_row(r), flush=True)
                    print(format_row(median_row(rows)), flush=True)
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
