#!/bin/sh
# A seeder that only accepts (no tracker, no peers of its own: it never dials
# out) beside an nginx mirror whose copy of one whole file is other bytes of
# the same size. Downloads RUNS times with dlbt-fetch and prints each run's
# line (seconds, bytes by source). A stall shows as a run that times out.
#
#   bench/mirror-wrong-file.sh BUILD_DIR [RUNS] [SEEDER_ADDRESS] [TIMEOUT_S] [SEEDER_LIMIT]
#
# SEEDER_ADDRESS 127.0.0.1 puts the seeder on the mirror's address, as one
# machine serving both would; 127.0.0.2 gives it an address of its own.
# SEEDER_LIMIT: the seeder's upload limit in bytes per second (0: none).
# KEEP=1 keeps the run's folder (fetchN.err: the engine's log, with
# DLBT_FETCH_TRACE=1 every poll too).
set -eu
build=$(cd "$1" && pwd); runs=${2:-5}; addr=${3:-127.0.0.1}; timeout=${4:-110}; limit=${5:-0}
dir=$(mktemp -d /tmp/mirror-wrong-file.$$.XXXX)
pids=""
cleanup() { for p in $pids; do kill "$p" 2>/dev/null || true; done; [ -n "${KEEP:-}" ] && echo "kept $dir" >&2 || rm -rf "$dir"; }
trap cleanup EXIT INT TERM
mkdir -p "$dir/content/Game" "$dir/www" "$dir/nginx/tmp"
# 96 MiB in 5 files of uneven sizes.
i=0
for mib in 30 24 20 14 8; do
  head -c $((mib * 1048576)) /dev/urandom > "$dir/content/Game/f$i.bin"; i=$((i + 1))
done
"$build/tools/maketorrent/dlbt-maketorrent" -o "$dir/game.torrent" "$dir/content/Game" >/dev/null
cp -r "$dir/content/Game" "$dir/www/Game"
head -c $((24 * 1048576)) /dev/urandom > "$dir/www/Game/f1.bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$dir/nginx/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1;
error_log $dir/nginx/error.log; pid $dir/nginx/nginx.pid;
events { worker_connections 256; }
http {
  log_format dlbt '\$remote_addr "\$request" \$status \$body_bytes_sent';
  access_log $dir/nginx/access.log dlbt;
  client_body_temp_path $dir/nginx/tmp/body; proxy_temp_path $dir/nginx/tmp/proxy;
  fastcgi_temp_path $dir/nginx/tmp/fastcgi; uwsgi_temp_path $dir/nginx/tmp/uwsgi; scgi_temp_path $dir/nginx/tmp/scgi;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$port; root $dir/www; }
}
CONF
nginx -p "$dir/nginx" -c "$dir/nginx/nginx.conf" -e "$dir/nginx/error.log" & pids="$pids $!"
DLBT_LOOPBACK_ONLY=$addr "$build/tools/seeder/dlbt-seeder" --quiet --port-file "$dir/seeder.port" --upload-limit "$limit" \
  "$dir/game.torrent" "$dir/content" > "$dir/seeder.log" 2>&1 & pids="$pids $!"
n=0; while [ ! -s "$dir/seeder.port" ] && [ $n -lt 300 ]; do sleep 0.1; n=$((n + 1)); done
sport=$(cat "$dir/seeder.port")
r=1
while [ $r -le "$runs" ]; do
  rm -rf "$dir/dl"; mkdir -p "$dir/dl"
  before=$(awk '{s += $NF} END {print s + 0}' "$dir/nginx/access.log" 2>/dev/null || echo 0)
  line=$(DLBT_LOOPBACK_ONLY=1 "$build/bench/engine_fetch/dlbt-fetch" --peer "$addr:$sport" \
    --mirror "http://127.0.0.1:$port" --sessions 4 --timeout "$timeout" "$dir/game.torrent" "$dir/dl" 2>"$dir/fetch$r.err") \
    && status=finished || status="NOT FINISHED"
  after=$(awk '{s += $NF} END {print s + 0}' "$dir/nginx/access.log")
  echo "run $r: $status $line mirror_sent=$((after - before))"
  r=$((r + 1))
done
