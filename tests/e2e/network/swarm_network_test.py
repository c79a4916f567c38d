#!/usr/bin/env python3
"""The engine's swarm between separate hosts of a test network.

usage: swarm_network_test.py BUILD_DIR CASE [ENGINE_MODULE]
  (ENGINE_MODULE: another build's DLBT.so for the seeder and the players)
  pex-both-ways  the operator's seeder and two players, each on a host of its
                 own; the players know only the seeder and learn of each other
                 by peer exchange alone. Both get pieces from the other, and
                 every listen socket of every engine has one port.
  small-launch   six players at once on capped links (4 MiB/s down, 1 MiB/s
                 up), the seeder capped at 2 MiB/s up, peer exchange only: the
                 players feed each other and the operator sends well under
                 the six copies that no sharing would cost.
  mirrors-fill   six players at once beside a mirror on a host of its own,
                 first with the mirrors used alongside the peers, then with
                 mirrors that fill, then filling while the seeder leaves:
                 filling, the mirror sends far less while the seeder is there
                 and what no peer holds once it has gone; every player
                 finishes with the right bytes, its bytes by source adding up
                 to what it got.
  lan-behind-nat two players on one LAN behind a NAT router whose line is
                 capped, the seeder outside: they find each other by local
                 service discovery and fetch from each other on the LAN, so
                 fewer than two copies of the game cross the line.

On 127.0.0.x every engine has one interface and one address, which hides
faults of ports and interfaces; here each has its loopback and an address of
its own, as a player's machine has.
"""
import os
import re
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'support'))
import test_network  # noqa: E402
from test_network import MIB  # noqa: E402

KIB = 1024


class Swarm:
    """A game, its torrent, and the engine's tools of the build."""

    def __init__(self, build, work, game_bytes, module=None):
        self.fetch = os.path.join(build, 'bench', 'engine_fetch', 'dlbt-fetch')
        self.seeder = os.path.join(build, 'tools', 'seeder', 'dlbt-seeder')
        self.module = module or os.path.join(build, 'engine', 'DLBT.so')
        self.work = work
        self.game_bytes = game_bytes
        content = os.path.join(work, 'content')
        os.makedirs(content)
        self.game = os.path.join(content, 'game.bin')
        with open(self.game, 'wb') as f:
            f.write(os.urandom(game_bytes))
        self.torrent = os.path.join(work, 'game.torrent')
        maketorrent = os.path.join(build, 'tools', 'maketorrent', 'dlbt-maketorrent')
        test_network.subprocess.run([maketorrent, '-o', self.torrent, '-p', '64', self.game], check=True,
                                    stdout=test_network.subprocess.DEVNULL)

    def start_seeder(self, host, *args):
        port_file = os.path.join(self.work, 'seeder.port')
        log = open(os.path.join(self.work, 'seeder.log'), 'w+')
        p = host.start([self.seeder, '--quiet', '--module', self.module, '--port-file', port_file] + list(args) +
                       [self.torrent, os.path.dirname(self.game)], stdout=log, stderr=log)
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file):
            if p.poll() is not None or time.monotonic() > deadline:
                log.seek(0)
                raise SystemExit('the seeder did not start: %s' % log.read())
            time.sleep(0.05)
        with open(port_file) as f:
            return p, int(f.read())

    def start_mirror(self, host):
        """nginx on `host` serving the game's folder (Range requests); its URL as the program passes it."""
        run = os.path.join(self.work, 'nginx')
        os.makedirs(os.path.join(run, 'tmp'))
        conf = os.path.join(run, 'nginx.conf')
        with open(conf, 'w') as f:
            f.write('daemon off; master_process off; worker_processes 1; error_log %s/error.log; pid %s/nginx.pid;\n'
                    'events { worker_connections 256; }\n'
                    'http { access_log off; client_body_temp_path %s/tmp; proxy_temp_path %s/tmp;\n'
                    '  server { listen %s:8080; root %s; } }\n'
                    % (run, run, run, run, host.address, os.path.dirname(self.game)))
        nginx = shutil.which('nginx') or '/usr/sbin/nginx'
        p = host.start([nginx, '-p', run, '-c', conf, '-e', os.path.join(run, 'error.log')])
        deadline = time.monotonic() + 15
        while 8080 not in host.listening_ports().values():
            if p.poll() is not None or time.monotonic() > deadline:
                raise SystemExit('nginx did not start on %s' % host.address)
            time.sleep(0.05)
        return p, 'http://%s:8080/game.bin' % host.address

    def start_player(self, host, name, seeder_host, seeder_port, timeout=60, env=None, extra=()):
        folder = os.path.join(self.work, name)
        os.makedirs(folder)
        return host.start([self.fetch, '--module', self.module, '--peer', '%s:%d' % (seeder_host.address, seeder_port),
                           '--server', seeder_host.address, '--timeout', str(timeout)] + list(extra) +
                          [self.torrent, folder],
                          env=env, stdout=test_network.subprocess.PIPE, stderr=test_network.subprocess.PIPE, text=True)

    def finish(self, name, p, timeout=90):
        out, err = p.communicate(timeout=timeout)
        if p.returncode != 0:
            raise AssertionError('%s failed (%d): %s %s' % (name, p.returncode, out, err[-2000:]))
        with open(os.path.join(self.work, name, 'game.bin'), 'rb') as f, open(self.game, 'rb') as g:
            assert f.read() == g.read(), '%s: the downloaded game differs' % name
        return {k: float(v) for k, v in re.findall(r'(\w+)=([\d.]+)', out)}


def check_one_port(host, name, announced):
    """Every TCP listen socket of the single engine in `host` has its port."""
    ports = host.listening_ports()
    assert len(ports) >= 2, '%s listens on %s: expected its loopback and its own address' % (name, ports)
    assert set(ports.values()) == {announced}, '%s listens on %s, but tells peers port %d' % (name, ports, announced)


def pex_both_ways(net, swarm):
    seeder_host, a, b = net.add_host(), net.add_host(), net.add_host()
    # The seeder alone would take 16 s for both; together they need half.
    seeder, port = swarm.start_seeder(seeder_host, '--upload-limit', str(512 * KIB))
    check_one_port(seeder_host, 'the seeder', port)
    players = {'a': swarm.start_player(a, 'a', seeder_host, port), 'b': swarm.start_player(b, 'b', seeder_host, port)}
    figures = {name: swarm.finish(name, p) for name, p in players.items()}
    print(figures)
    for name, f in figures.items():
        assert f['peer'] > 0, ('player %s got nothing from the other player: they never reached each other '
                               '(figures %s)' % (name, figures))
    test_network.Host.stop(seeder)


def small_launch(net, swarm):
    seeder_host = net.add_host(up=2 * MIB)
    hosts = [net.add_host(up=1 * MIB, down=4 * MIB) for _ in range(6)]
    seeder, port = swarm.start_seeder(seeder_host)
    players = {'p%d' % i: swarm.start_player(h, 'p%d' % i, seeder_host, port) for i, h in enumerate(hosts)}
    figures = {name: swarm.finish(name, p) for name, p in players.items()}
    test_network.Host.stop(seeder)
    _, seeder_sent = seeder_host.counters()
    copies_by_players = sum(f['server'] for f in figures.values()) / swarm.game_bytes
    copies_on_the_wire = seeder_sent / swarm.game_bytes
    from_players = sum(f['peer'] for f in figures.values()) / swarm.game_bytes
    print('operator sent %.2f copies (%.2f on its link), players sent each other %.2f copies; last player %.1f s'
          % (copies_by_players, copies_on_the_wire, from_players, max(f['seconds'] for f in figures.values())))
    fed = [name for name, f in figures.items() if f['peer'] > 0]
    assert len(fed) >= 5, 'only %s got pieces from other players: %s' % (fed, figures)
    assert copies_on_the_wire < 4, 'the operator sent %.2f copies of the game to six players' % copies_on_the_wire


def mirrors_fill(net, swarm):
    seeder_host, mirror_host = net.add_host(up=2 * MIB), net.add_host(up=2 * MIB)
    hosts = [net.add_host(up=1 * MIB, down=4 * MIB) for _ in range(6)]
    seeder, port = swarm.start_seeder(seeder_host)
    mirror, url = swarm.start_mirror(mirror_host)
    mirror_sent = {}
    # Last, the seeder leaves once the players know each other: the pieces
    # no peer holds then come from the mirror.
    for use, extra in (('alongside', []), ('fill', ['--fill']), ('fill-seeder-leaves', ['--fill'])):
        before = mirror_host.counters()[1]
        players = {'%s-p%d' % (use, i): swarm.start_player(h, '%s-p%d' % (use, i), seeder_host, port,
                                                           extra=['--mirror', url] + extra)
                   for i, h in enumerate(hosts)}
        if use == 'fill-seeder-leaves':
            time.sleep(2)
            test_network.Host.stop(seeder)
        figures = {name: swarm.finish(name, p) for name, p in players.items()}
        mirror_sent[use] = (mirror_host.counters()[1] - before) / swarm.game_bytes
        for name, f in figures.items():
            assert f['http'] + f['server'] + f['peer'] == f['bytes'], '%s: the sources do not add up: %s' % (name, f)
        print('%s: the mirror sent %.2f copies, the players got %.2f copies from it; last player %.1f s'
              % (use, mirror_sent[use], sum(f['http'] for f in figures.values()) / swarm.game_bytes,
                 max(f['seconds'] for f in figures.values())))
    test_network.Host.stop(mirror)
    assert mirror_sent['alongside'] > 1, 'alongside the peers the mirror sent only %.2f copies' % mirror_sent['alongside']
    assert mirror_sent['fill'] < mirror_sent['alongside'] / 2, (
        'filling, the mirror sent %.2f copies against %.2f alongside the peers'
        % (mirror_sent['fill'], mirror_sent['alongside']))
    assert mirror_sent['fill-seeder-leaves'] > 0.1, (
        'once the seeder had left, the mirror sent only %.2f copies' % mirror_sent['fill-seeder-leaves'])


def lan_behind_nat(net, swarm):
    test_network.skip_unless_nat()
    seeder_host = net.add_host()
    # The line: alone over it each player would take 8 s, both 16 s.
    router = net.add_router(up=256 * KIB, down=1 * MIB)
    lan = [net.add_lan_host(router) for _ in range(2)]
    seeder, port = swarm.start_seeder(seeder_host)
    lsd = {'DLBT_TEST_HOST_LSD': '1'}
    players = {'p%d' % i: swarm.start_player(h, 'p%d' % i, seeder_host, port, env=lsd) for i, h in enumerate(lan)}
    figures = {name: swarm.finish(name, p) for name, p in players.items()}
    test_network.Host.stop(seeder)
    copies_over_the_line = router.counters()[0] / swarm.game_bytes
    print('%.2f copies crossed the line; %s' % (copies_over_the_line, figures))
    for name, f in figures.items():
        assert f['peer'] > 0, 'player %s got nothing from the other one on the LAN: %s' % (name, figures)
    assert copies_over_the_line < 1.9, ('%.2f copies of the game crossed the line for two players on one LAN'
                                        % copies_over_the_line)


CASES = {'pex-both-ways': (pex_both_ways, 4 * MIB), 'small-launch': (small_launch, 8 * MIB),
         'mirrors-fill': (mirrors_fill, 8 * MIB), 'lan-behind-nat': (lan_behind_nat, 8 * MIB)}


def main():
    build, case = sys.argv[1], sys.argv[2]
    test_network.skip_unless_possible()
    run, game_bytes = CASES[case]
    with tempfile.TemporaryDirectory(prefix='kvdl-network-') as work, test_network.TestNetwork() as net:
        run(net, Swarm(build, work, game_bytes, sys.argv[3] if len(sys.argv) > 3 else None))
    print('PASS', case)


if __name__ == '__main__':
    main()
