#!/usr/bin/env bash
# The engine module's https mirror and tracker on another host: the player
# (dlbt-fetch) and the server (https_host_server.py) each in a network
# namespace of this test, joined by a bridge in a third one, no route out,
# each link capped by HTB. The certificate authority is the test's own,
# trusted through OpenSSL's default files (SSL_CERT_FILE, SSL_CERT_DIR) for
# the player alone. Three servers: a certificate for the server's address
# (taken: the game arrives byte-identical, the tracker is announced to), the
# same with the authority absent, and one for another name (both refused:
# the reason logged for mirror and tracker, no request reaching the server).
# Every namespace is removed at the end, on failure and on SIGTERM too.
# Usage: https_hosts.sh DLBT.so DLBT-FETCH DLBT-MAKETORRENT
set -euo pipefail
module=$1 fetch=$2 maketorrent=$3
here=$(cd "$(dirname "$0")" && pwd)
id=kvdl-https-$$
bridge=$id-bridge server=$id-server player=$id-player
server_address=10.77.0.1 player_address=10.77.0.2

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for ns in "$player" "$server" "$bridge"; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# The hosts: each one veth onto the bridge (interface names at most 15 characters).
ip netns add "$bridge"
ip -n "$bridge" link add br0 type bridge
ip -n "$bridge" link set br0 up
for host in server player; do
  ns=$id-$host address=${host}_address
  ip netns add "$ns"
  ip -n "$bridge" link add "b$$${host:0:1}" type veth peer name eth0 netns "$ns"
  ip -n "$bridge" link set "b$$${host:0:1}" master br0 up
  ip -n "$ns" addr add "${!address}/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" link set lo up
  tc -n "$ns" qdisc add dev eth0 root handle 1: htb default 10 r2q 1000
  tc -n "$ns" class add dev eth0 parent 1: classid 1:10 htb rate 200mbit
done

# The authority and the servers' certificates.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj "/CN=kvdl test authority $$" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
certify() {  # NAME SUBJECT-ALT-NAME
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$1" \
    -keyout "$work/$1.key" -out "$work/$1.csr" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$2" >"$work/$1.ext"
  openssl x509 -req -in "$work/$1.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 1 \
    -extfile "$work/$1.ext" -out "$work/$1.pem" 2>/dev/null
}
certify "$server_address" "IP:$server_address"
certify other.example DNS:other.example
: >"$work/no-authority.pem"
mkdir "$work/no-certificates"

mkdir -p "$work/content"
head -c 3145851 /dev/urandom >"$work/content/game.bin"

# One server per case, on ports of its own; its log must exist once it listens.
serve() {  # PORT CERTIFICATE-NAME
  ip netns exec "$server" python3 "$here/https_host_server.py" "$server_address" "$1" "$work/$2.pem" "$work/$2.key" \
    "$work/content" "$work/requests-$1.log" &
  pids+=($!)
}
serve 8443 "$server_address"
serve 8444 "$server_address"
serve 8445 other.example
for port in 8443 8444 8445; do
  for _ in $(seq 100); do
    ip netns exec "$player" bash -c "exec 3<>/dev/tcp/$server_address/$port" 2>/dev/null && break
    sleep 0.1
  done
done

# The player: the engine unconfined (its namespace has no way out), trusting
# the authorities in AUTHORITY-FILE alone. Its log is its standard error.
play() {  # PORT AUTHORITY-FILE LOG
  local url=https://$server_address:$1
  "$maketorrent" -o "$work/game-$1.torrent" -p 64 --tracker "$url/announce" "$work/content/game.bin" >/dev/null
  : >"$3"
  # exec all the way: the process is dlbt-fetch itself, which can be stopped by its id.
  exec ip netns exec "$player" env -u DLBT_LOOPBACK_ONLY SSL_CERT_FILE="$2" SSL_CERT_DIR="$work/no-certificates" \
    "$fetch" --module "$module" --mirror "$url/mirror/game.bin" --timeout 120 "$work/game-$1.torrent" \
    "$work/player-$1" 2>"$3"
}

echo "taken: a certificate for $server_address from the trusted authority"
(play 8443 "$work/ca.pem" "$work/player-8443.log") || { cat "$work/player-8443.log"; exit 1; }
cmp "$work/content/game.bin" "$work/player-8443/game.bin"
grep -qx /announce "$work/requests-8443.log" || { echo "no announce reached the tracker" >&2; exit 1; }
if grep " failed: " "$work/player-8443.log" >&2; then echo "a source was logged as failed" >&2; exit 1; fi

refused() {  # PORT AUTHORITY-FILE
  local log=$work/player-$1.log url=https://$server_address:$1
  (play "$1" "$2" "$log") &
  local player_pid=$!
  pids+=("$player_pid")
  for _ in $(seq 300); do
    if [ -e "$log" ] && grep -q "mirror $url/mirror/game.bin failed: certificate verify failed" "$log" &&
       grep -q "tracker $url/announce failed: certificate verify failed" "$log"; then
      kill "$player_pid" 2>/dev/null || true
      if [ -s "$work/requests-$1.log" ]; then echo "a request reached the server:" >&2; cat "$work/requests-$1.log" >&2; exit 1; fi
      return 0
    fi
    sleep 0.1
  done
  echo "no refusal logged for mirror and tracker:" >&2
  cat "$log" >&2
  exit 1
}
echo "refused: the authority absent"
refused 8444 "$work/no-authority.pem"
echo "refused: a certificate for another name"
refused 8445 "$work/ca.pem"
echo "https on another host: taken and refused as it should"
