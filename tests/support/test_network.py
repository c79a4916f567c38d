"""A test network of our own: hosts in network namespaces on one bridge.

Each host is a network namespace with a veth link onto a bridge that lives in
a namespace of its own, an address of its own (10.77.0.N/16), its loopback, and
no route out: nothing it sends can leave the network. Each host's upload and
download can be capped with HTB (this kernel has no netem): the upload on the
host's side of its link, the download on the bridge's side. Programs started
in a host run in their own process group and are stopped by their id.

Every namespace is named after this process's id ("kvdlnet<pid>-..."), so
that runs side by side never meet, and all of them are removed when the
network closes: on leaving the `with` block, on an exception, on SIGTERM and
at exit. Namespaces that a killed earlier run left (their pid is gone) are
removed on the next start.

Needs root (CI runs as root): `TestNetwork.skip_unless_possible()` exits with
SKIP (77) and a clear message otherwise.
"""
import atexit
import contextlib
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

PREFIX = 'kvdlnet'
SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests
SUBNET = '10.77.0.0/16'
LAN_PREFIX = '10.78.0'  # the LAN behind a router: 10.78.0.0/24, the router at .1
MIB = 1024 * 1024


def ip(*args, check=True):
    return subprocess.run(['ip'] + list(args), check=check, capture_output=True, text=True).stdout


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _namespaces():
    out = ip('-j', 'netns', 'list', check=False).strip()
    return [n['name'] for n in json.loads(out)] if out else []


def remove_stale_namespaces():
    """Namespaces of earlier runs whose process is gone (killed before cleanup)."""
    for name in _namespaces():
        m = re.fullmatch(PREFIX + r'(\d+)-.*', name)
        if m and not _alive(int(m.group(1))):
            ip('netns', 'del', name, check=False)


def skip_unless_possible():
    if os.geteuid() != 0:
        print('SKIP: the test network needs root (network namespaces, veth, HTB); CI runs as root')
        sys.exit(SKIP)
    if subprocess.run(['ip', 'netns', 'list'], capture_output=True).returncode != 0:
        print('SKIP: `ip netns` does not work here (no network namespaces)')
        sys.exit(SKIP)


def skip_unless_nat():
    if not shutil.which('nft'):
        print('SKIP: a NAT router needs `nft` (package nftables, see scripts/install-deps)')
        sys.exit(SKIP)


def _setns(fd):
    # Python 3.11 has no os.setns.
    if ctypes.CDLL(None, use_errno=True).setns(fd, 0x40000000) != 0:  # CLONE_NEWNET
        raise OSError(ctypes.get_errno(), 'setns failed')


def _signal_group(p, signum):
    try:
        os.killpg(p.pid, signum)
    except ProcessLookupError:
        pass


def stop_all(processes, grace):
    """SIGTERM to each one's process group, SIGKILL to those still there after
    `grace` seconds; their exit statuses."""
    running = [p for p in processes if p.poll() is None]
    for p in running:
        _signal_group(p, signal.SIGTERM)
    deadline = time.monotonic() + grace
    for p in running:
        try:
            p.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            _signal_group(p, signal.SIGKILL)
            p.wait()
    return [p.returncode for p in processes]


def _cap(namespace, device, bytes_per_s):
    """An HTB cap on what `device` sends: one class that takes every packet."""
    rate = '%dbit' % (bytes_per_s * 8)
    subprocess.run(['ip', 'netns', 'exec', namespace, 'tc', 'qdisc', 'add', 'dev', device, 'root', 'handle', '1:',
                    'htb', 'default', '10'], check=True)
    subprocess.run(['ip', 'netns', 'exec', namespace, 'tc', 'class', 'add', 'dev', device, 'parent', '1:', 'classid',
                    '1:10', 'htb', 'rate', rate, 'ceil', rate, 'quantum', '60000'], check=True)


class Host:
    def __init__(self, network, index, up, down, multicast, lan=None):
        """A host on the network's bridge, or on `lan`'s (a Router) behind its NAT."""
        self.network = network
        self.namespace = '%s%d-h%d' % (PREFIX, os.getpid(), index)
        self.processes = []
        bridge_side = 'h%d' % index
        bridge_ns = lan.namespace if lan else network.bridge_ns
        bridge = 'lan0' if lan else 'br0'
        if lan:
            lan.lan_hosts += 1
            self.address, prefix = '%s.%d' % (LAN_PREFIX, lan.lan_hosts + 1), '/24'
        else:
            self.address, prefix = '10.77.%d.%d' % (index // 250, index % 250 + 1), '/16'
        ip('netns', 'add', self.namespace)
        network.namespaces.append(self.namespace)
        ip('-n', bridge_ns, 'link', 'add', bridge_side, 'type', 'veth', 'peer', 'name', 'eth0',
           'netns', self.namespace)
        ip('-n', bridge_ns, 'link', 'set', bridge_side, 'master', bridge, 'up')
        ip('-n', self.namespace, 'addr', 'add', self.address + prefix, 'dev', 'eth0')
        ip('-n', self.namespace, 'link', 'set', 'lo', 'up')
        ip('-n', self.namespace, 'link', 'set', 'eth0', 'up')
        if lan:  # out through the router alone
            ip('-n', self.namespace, 'route', 'add', 'default', 'via', LAN_PREFIX + '.1')
        if multicast:  # local service discovery: its multicast group needs a route
            ip('-n', self.namespace, 'route', 'add', '224.0.0.0/4', 'dev', 'eth0')
        if up:
            _cap(self.namespace, 'eth0', up)
        if down:
            _cap(bridge_ns, bridge_side, down)

    def argv(self, argv):
        return ['ip', 'netns', 'exec', self.namespace] + list(argv)

    def env(self, extra=None):
        """The environment of a program here: the engine confined to this host
        (not to loopback, which would hide what the test network is for)."""
        env = dict(os.environ)
        env.pop('DLBT_LOOPBACK_ONLY', None)
        env['DLBT_TEST_HOST'] = self.address
        env['no_proxy'] = '*'
        env.update(extra or {})
        return env

    def start(self, argv, env=None, **kwargs):
        """Starts argv in this host, in a process group of its own."""
        p = subprocess.Popen(self.argv(argv), env=self.env(env), start_new_session=True, **kwargs)
        self.processes.append(p)
        return p

    def run(self, argv, env=None, timeout=60, **kwargs):
        p = self.start(argv, env=env, **kwargs)
        try:
            out, err = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.stop(p)
            raise
        return subprocess.CompletedProcess(p.args, p.returncode, out, err)

    @staticmethod
    def stop(p, grace=5):
        return stop_all([p], grace)[0]

    @contextlib.contextmanager
    def entered(self):
        """Runs the block's thread in this host's network: what it starts (a
        whole deployment kit, say) lives there; back to the caller's after."""
        own = os.open('/proc/thread-self/ns/net', os.O_RDONLY)
        target = os.open('/run/netns/' + self.namespace, os.O_RDONLY)
        try:
            _setns(target)
            yield self
        finally:
            _setns(own)
            os.close(own)
            os.close(target)

    def counters(self):
        """(bytes received, bytes sent) on this host's link."""
        link = json.loads(ip('-n', self.namespace, '-s', '-j', 'link', 'show', 'eth0'))[0]
        return link['stats64']['rx']['bytes'], link['stats64']['tx']['bytes']

    def listening_ports(self):
        """The TCP ports something listens on in this host, by local address."""
        out = subprocess.run(self.argv(['ss', '-Hltn']), capture_output=True, text=True, check=True).stdout
        ports = {}
        for line in out.splitlines():
            local = line.split()[3]
            address, _, port = local.rpartition(':')
            ports[address] = int(port)
        return ports


class Router(Host):
    """A host of the network that is the NAT router of a LAN of its own: a
    bridge in its namespace (10.78.0.0/24, the router at .1) whose hosts reach
    the network through it, all seen from the router's one address (nftables
    masquerade); nothing outside can open a connection to them. The router's
    own link is the LAN's line: `up` and `down` cap it as a host's."""

    def __init__(self, network, index, up, down):
        super().__init__(network, index, up, down, multicast=False)
        self.lan_hosts = 0
        ip('-n', self.namespace, 'link', 'add', 'lan0', 'type', 'bridge')
        ip('-n', self.namespace, 'addr', 'add', LAN_PREFIX + '.1/24', 'dev', 'lan0')
        ip('-n', self.namespace, 'link', 'set', 'lan0', 'up')
        subprocess.run(self.argv(['sysctl', '-qw', 'net.ipv4.ip_forward=1']), check=True)
        rules = ('add table ip nat; '
                 'add chain ip nat postrouting { type nat hook postrouting priority 100 ; }; '
                 'add rule ip nat postrouting ip saddr %s.0/24 oifname "eth0" masquerade' % LAN_PREFIX)
        subprocess.run(self.argv(['nft', rules]), check=True)


class TestNetwork:
    """with TestNetwork() as net: a = net.add_host(up=1 * MIB, down=4 * MIB)"""

    def __init__(self):
        remove_stale_namespaces()
        self.namespaces = []
        self.hosts = []
        self.closed = False
        self.bridge_ns = '%s%d-bridge' % (PREFIX, os.getpid())
        self._previous_sigterm = signal.signal(signal.SIGTERM, self._on_sigterm)
        atexit.register(self.close)
        try:
            ip('netns', 'add', self.bridge_ns)
            self.namespaces.append(self.bridge_ns)
            ip('-n', self.bridge_ns, 'link', 'add', 'br0', 'type', 'bridge')
            ip('-n', self.bridge_ns, 'link', 'set', 'br0', 'up')
        except BaseException:
            self.close()
            raise

    def _on_sigterm(self, signum, frame):
        self.close()
        sys.exit(128 + signum)

    def add_host(self, up=0, down=0, multicast=False):
        """A new host; up and down are caps in bytes per second (0: none)."""
        return self._added(Host(self, len(self.hosts) + 1, up, down, multicast))

    def add_router(self, up=0, down=0):
        """A NAT router on the network with a LAN behind it; up and down cap its line."""
        return self._added(Router(self, len(self.hosts) + 1, up, down))

    def add_lan_host(self, router, up=0, down=0, multicast=True):
        """A host on `router`'s LAN; up and down cap its link to the LAN."""
        return self._added(Host(self, len(self.hosts) + 1, up, down, multicast, lan=router))

    def _added(self, host):
        self.hosts.append(host)
        return host

    def close(self):
        if self.closed:
            return
        self.closed = True
        stop_all([p for h in self.hosts for p in h.processes], grace=2)
        for name in reversed(self.namespaces):
            ip('netns', 'del', name, check=False)
        signal.signal(signal.SIGTERM, self._previous_sigterm or signal.SIG_DFL)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
