#!/usr/bin/env bash
# Times the engine module (DLBT.so, through bench/engine_fetch's dlbt-fetch)
# against aria2c on one loopback swarm, the shared local deployment
# (tools/deploy/local_deployment.py): two seeders (tools/seeder) and one HTTP
# mirror (nginx), the same multi-file content, torrent, peers and mirror for
# both clients. Two rounds: unlimited, and each source limited with tc on lo
# so that no single source can saturate the download. Prints both times and
# their ratio per round.
#
# Usage: bench/engine-vs-aria2.sh [SIZE_MIB]     (default 512; at least 512 for the table)
# Environment: BENCH_DIR (work folder, default build/bench-run), KVDL_BUILD_DIR
# (default build), BENCH_RATE_MBIT (per-source limit of the limited round,
# default 64), BENCH_SESSIONS (connections per mirror, default 4).
# Needs root for tc (the limited round is skipped without it). Installs aria2
# when missing. Not part of ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KVDL_BUILD_DIR:-$root/build}
work=${BENCH_DIR:-$build/bench-run}
size_mib=${1:-512}
rate_mbit=${BENCH_RATE_MBIT:-64}
sessions=${BENCH_SESSIONS:-4}
export DLBT_LOOPBACK_ONLY=1

if ! command -v aria2c >/dev/null; then
  echo "bench: installing aria2"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends aria2 >/dev/null
fi
"$root/scripts/build" "$build" >/dev/null

fetch=$build/bench/engine_fetch/dlbt-fetch
mkdir -p "$work"
pids=()
tc_set=0
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ "$tc_set" = 1 ]; then tc qdisc del dev lo root 2>/dev/null || true; fi
}
trap cleanup EXIT

# The swarm: the shared local deployment (tools/deploy) with a multi-file game
# of SIZE_MIB MiB (made once and kept), 1 MiB pieces, two seeders on one port
# at 127.0.0.1 and 127.0.0.2, and nginx as the mirror.
echo "bench: setting up the swarm ($size_mib MiB)"
python3 "$root/tools/deploy/local_deployment.py" --quiet --build-dir "$build" --run-dir "$work/deployment" \
  --content "$work/content" --game-name Game --game-mib "$size_mib" --piece-kib 1024 &
pids+=($!)
until [ -s "$work/deployment/deployment.env" ]; do
  kill -0 "${pids[0]}" 2>/dev/null || { echo "bench: the swarm did not start" >&2; exit 1; }
  sleep 0.2
done
. "$work/deployment/deployment.env"
content=$KVDL_DEPLOY_CONTENT
torrent=$KVDL_DEPLOY_TORRENT
seed_port=$KVDL_DEPLOY_SEEDER_PORT
read -r -a seeders <<<"$KVDL_DEPLOY_SEEDERS"
mirror_port=$KVDL_DEPLOY_HTTP_PORT
total_bytes=$(find "$content/Game" -type f -printf '%s\n' | awk '{s+=$1} END {print s}')

# The tracker that tells aria2c about the two seeders.
rm -f "$work/tracker.port"
python3 "$root/bench/tracker.py" "$work/tracker.port" "${seeders[0]}:$seed_port" "${seeders[1]}:$seed_port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/tracker.port" ] && break; sleep 0.1; done
tracker_port=$(cat "$work/tracker.port")

mirror=$KVDL_DEPLOY_MIRROR_URL   # as the program passes it: no trailing '/'
out=$work/out

run_engine() {
  rm -rf "$out"
  local line
  line=$("$fetch" --peer "${seeders[0]}:$seed_port" --peer "${seeders[1]}:$seed_port" \
    --server "${seeders[0]}" --server "${seeders[1]}" --mirror "$mirror" --sessions "$sessions" --timeout 900 "$torrent" "$out")
  echo "  engine: $line" >&2
  cmp -s "$content/Game/data/pak3.pak" "$out/Game/data/pak3.pak" || { echo "bench: engine output differs" >&2; exit 1; }
  sed -E 's/^seconds=([0-9.]+).*/\1/' <<<"$line"
}

run_aria2() {
  rm -rf "$out"
  local start end
  start=$(date +%s.%N)
  aria2c --dir="$out" --torrent-file="$torrent" --bt-tracker="http://127.0.0.1:$tracker_port/announce" \
    --enable-dht=false --enable-dht6=false --bt-enable-lpd=false --enable-peer-exchange=false \
    --disable-ipv6=true --listen-port=$((mirror_port + 1)) --seed-time=0 --file-allocation=none \
    --max-connection-per-server="$sessions" --split="$sessions" --bt-max-peers=0 \
    --summary-interval=0 --console-log-level=warn --download-result=hide --auto-file-renaming=false \
    --allow-overwrite=true "$mirror/" >"$work/aria2.log" 2>&1 || { echo "bench: aria2c failed" >&2; cat "$work/aria2.log" >&2; exit 1; }
  end=$(date +%s.%N)
  cmp -s "$content/Game/data/pak3.pak" "$out/Game/data/pak3.pak" || { echo "bench: aria2c output differs" >&2; exit 1; }
  python3 -c "print(f'{$end - $start:.2f}')"
}

limit_sources() {
  tc qdisc del dev lo root 2>/dev/null || true
  tc qdisc add dev lo root handle 1: htb default 99
  tc class add dev lo parent 1: classid 1:99 htb rate 100gbit quantum 200000
  local id=10
  # One class per source, known by its address and port (the seeders share a port).
  for source in "${seeders[0]}:$seed_port" "${seeders[1]}:$seed_port" "127.0.0.1:$mirror_port"; do
    tc class add dev lo parent 1: classid 1:$id htb rate "${rate_mbit}mbit" ceil "${rate_mbit}mbit" quantum 65536
    tc filter add dev lo parent 1: protocol ip prio 1 u32 match ip src "${source%:*}/32" \
      match ip sport "${source#*:}" 0xffff flowid 1:$id
    id=$((id + 1))
  done
  tc_set=1
}

echo "bench: $total_bytes bytes in $(find "$content/Game" -type f | wc -l) files; seeders at ${seeders[*]} port $seed_port, mirror on $mirror_port"
echo "bench: warm-up"
run_engine >/dev/null
run_aria2 >/dev/null

echo "bench: unlimited"
e1=$(run_engine); a1=$(run_aria2)
echo "  aria2c: seconds=$a1" >&2

round2=""
if [ "$(id -u)" -eq 0 ] && command -v tc >/dev/null && limit_sources 2>/dev/null; then
  echo "bench: each source limited to $rate_mbit Mbit/s"
  e2=$(run_engine); a2=$(run_aria2)
  echo "  aria2c: seconds=$a2" >&2
  tc qdisc del dev lo root; tc_set=0
  ideal=$(python3 -c "print(f'{$total_bytes / (3 * $rate_mbit * 1e6 / 8):.2f}')")
  round2=yes
else
  echo "bench: no tc (needs root): limited round skipped"
fi

echo
printf '%-28s %10s %10s %14s\n' "round" "engine s" "aria2c s" "engine/aria2c"
printf '%-28s %10s %10s %14s\n' "unlimited" "$e1" "$a1" "$(python3 -c "print(f'{$e1/$a1:.2f}')")"
if [ -n "$round2" ]; then
  printf '%-28s %10s %10s %14s\n' "3 x ${rate_mbit} Mbit/s" "$e2" "$a2" "$(python3 -c "print(f'{$e2/$a2:.2f}')")"
  echo "limited round: the sum of the limits allows $ideal s; engine $(python3 -c "print(f'{($e2/$ideal - 1)*100:+.1f}')")% over it"
fi
