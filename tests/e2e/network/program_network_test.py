#!/usr/bin/env python3
"""The real program on a host of a test network, against the deployment kit
on another host, with another player on a third: the whole run completes
through the bridge, and the reports split the bytes by who sent them.

usage: program_network_test.py KVDL BUILD_DIR   (on an X display: scripts/run-in-xvfb)

The kit (nginx with the page, the module and the mirror, one seeder) serves on
its host's own address; the program knows only the page's address. The other
player (dlbt-fetch) starts first and knows only the seeder: the program learns
of it by peer exchange. The report's serverP2P, peerP2P and http are checked
against what each sender sent: the other player's link (it sends to the
program alone, the seeder takes nothing), nginx's access log for the mirror,
and the seeder's own count of its upload less what the other player got from
it.
"""
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'support'))
sys.path.insert(0, os.path.join(HERE, '..', 'lib'))
import deployed_program  # noqa: E402
import local_deployment  # noqa: E402
import test_network  # noqa: E402
from test_network import MIB  # noqa: E402

KVDL, BUILD = (os.path.abspath(a) for a in sys.argv[1:3])
GAME_MIB = 8
# Wire bytes per payload byte, TCP/IP headers and protocol messages included.
OVERHEAD = 1.06


class HostRun(deployed_program.Run):
    """deployed_program.Run with the program started in `host`, the engine
    confined to it (test_network.Host.env) instead of to loopback."""

    def __init__(self, host, *args, **kwargs):
        self.host = host
        super().__init__(*args, **kwargs)

    def launch(self, argv=None):
        env = dict(self.env)
        env.pop('DLBT_LOOPBACK_ONLY', None)
        return self.host.start(argv or [self.kvdl, self.downloads], env=env, cwd=self.tmp)


def report_fields(report_log):
    """serverP2P, peerP2P and http of the last report with status 0 (done)."""
    with open(report_log) as f:
        done = [line for line in f if re.search(r'[?&]status=0(&|\s|$)', line)]
    assert done, 'no report of a finished download'
    return {k: int(v) for k, v in re.findall(r'[?&](http|serverP2P|peerP2P)=(\d+)', done[-1])}


def served_by_mirror(access_log):
    """Body bytes nginx sent from /mirror/ (its access log)."""
    total = 0
    with open(access_log) as f:
        for line in f:
            parts = line.split('"')
            if len(parts) >= 3 and '/mirror/' in parts[1]:
                total += int(parts[2].split()[1])
    return total


def seeder_uploaded(deployment):
    """The payload the stopped seeder sent in all (the last line of its log)."""
    with open(os.path.join(deployment.logs, 'seeder1.log')) as f:
        found = re.findall(r'^uploaded (\d+) B$', f.read(), re.M)
    assert found, 'the seeder told nothing of its upload'
    return int(found[-1])


def main():
    test_network.skip_unless_possible()
    with tempfile.TemporaryDirectory(prefix='kvdl-network-') as tmp, test_network.TestNetwork() as net:
        kit = net.add_host()
        player = net.add_host(up=1 * MIB, down=4 * MIB)
        other = net.add_host(up=1 * MIB, down=4 * MIB)
        options = local_deployment.parse_args(
            ['--build-dir', BUILD, '--run-dir', os.path.join(tmp, 'deployment'), '--quiet',
             '--content', os.path.join(tmp, 'content'), '--game-mib', str(GAME_MIB), '--no-banner',
             '--set', 'applicationName.name=' + deployed_program.GAME_NAME, '--host-address', kit.address,
             '--seeders', '1', '--seeder-limit', str(MIB), '--mirror-total-limit', str(512 * 1024)])
        with kit.entered():
            deployment = local_deployment.Deployment(options).start()
        run = None
        try:
            env = deployment.env()
            seeder = '%s:%s' % (kit.address, env['KVDL_DEPLOY_SEEDER_PORT'])
            fetched = os.path.join(tmp, 'other-player')
            os.makedirs(fetched)
            other_player = other.start(
                [os.path.join(BUILD, 'bench', 'engine_fetch', 'dlbt-fetch'), '--module',
                 os.path.join(BUILD, 'engine', 'DLBT.so'), '--peer', seeder, '--server', kit.address,
                 '--timeout', '90', env['KVDL_DEPLOY_TORRENT'], fetched],
                stdout=test_network.subprocess.PIPE, text=True)
            run = HostRun(player, KVDL, BUILD, tmp, deployment=deployment)
            deployed_program.complete_run(run)
            out, _ = other_player.communicate(timeout=120)
            assert other_player.returncode == 0, 'the other player failed: %s' % out
            other_figures = {k: int(float(v)) for k, v in re.findall(r'(\w+)=([\d.]+)', out)}
            deployment.stop()

            got = report_fields(env['KVDL_DEPLOY_REPORT_LOG'])
            game = run.game_bytes()
            mirror_sent = served_by_mirror(env['KVDL_DEPLOY_ACCESS_LOG'])
            _, other_sent = other.counters()
            seeder_to_program = seeder_uploaded(deployment) - other_figures['server']
            print('report %s; measured: mirror %d, other player %d on its link, seeder to the program %d; game %d'
                  % (got, mirror_sent, other_sent, seeder_to_program, game))
            # Pieces may come twice (a mirror's range and a peer's blocks of one piece), never less than once.
            assert game <= sum(got.values()) <= game * 1.5, 'the report counts %s for a game of %d' % (got, game)
            assert 0 < got['peerP2P'] <= other_sent, 'peerP2P %d, the other player sent %d' % (got['peerP2P'], other_sent)
            assert got['peerP2P'] >= other_sent / OVERHEAD - 256 * 1024, \
                'peerP2P %d, the other player sent %d' % (got['peerP2P'], other_sent)
            assert 0 < got['http'] <= mirror_sent and got['http'] >= mirror_sent * 0.9 - 256 * 1024, \
                'http %d, the mirror sent %d' % (got['http'], mirror_sent)
            assert 0 < got['serverP2P'] and abs(got['serverP2P'] - seeder_to_program) <= 256 * 1024, \
                'serverP2P %d, the seeder sent the program %d' % (got['serverP2P'], seeder_to_program)
        finally:
            if run:
                run.close()
            deployment.stop()
    print('program on the test network: passed')


if __name__ == '__main__':
    main()
