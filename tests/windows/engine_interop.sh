#!/usr/bin/env bash
# The Windows engine module and the Linux one in one swarm on 127.0.0.1: a
# Windows player (dlbt-fetch.exe under Wine) fetches from a Linux seeder and
# an HTTP mirror at once, then seeds what it fetched (dlbt-seeder.exe, which
# checks the files first) to a Linux player. Every copy must be byte-identical.
# Both sources are held to 1 MB/s, so that each must deliver a share.
# With --hybrid the torrent is a v1+v2 hybrid: pad files, and v2 block
# hashes beside the v1 piece hashes, on both modules' disk layers.
# Usage: engine_interop.sh WINE_RUN PREFIX DLBT.dll FETCH.exe SEEDER.exe LINUX_BUILD [--hybrid]
set -euo pipefail
wine_run=$1 prefix=$2 module=$3 win_fetch=$4 win_seeder=$5 linux=$6
kind=("${@:7}")
maketorrent=$linux/tools/maketorrent/dlbt-maketorrent
seeder=$linux/tools/seeder/dlbt-seeder
fetch=$linux/bench/engine_fetch/dlbt-fetch
mirror=$(cd "$(dirname "$0")/../.." && pwd)/tools/deploy/throttled_mirror.py
export DLBT_LOOPBACK_ONLY=1

source "$(dirname "$0")/wine_swarm.sh"

# Two files in a folder, sizes off the piece boundaries, one nested.
mkdir -p "$work/seed/game/data"
head -c 5000000 /dev/urandom >"$work/seed/game/data/pack.bin"
head -c 777777 /dev/urandom >"$work/seed/game/setup.exe"
"$maketorrent" "${kind[@]}" -o "$work/game.torrent" -p 64 "$work/seed/game" >/dev/null

# A Linux seeder, and the same files on an HTTP mirror.
"$seeder" --quiet --upload-limit 1000000 --port-file "$work/linux.port" "$work/game.torrent" "$work/seed" >/dev/null &
pids+=($!)
linux_port=$(wait_for_port "$work/linux.port" "${pids[-1]}")
mirror_port=$(free_port)
python3 "$mirror" "$work/seed" "$mirror_port" 1000000 2>/dev/null &
pids+=($!)
wait_for_socket "$mirror_port"

echo "Windows player <- Linux seeder on port $linux_port and mirror on port $mirror_port"
figures=$("$wine_run" "$prefix" "$win_fetch" --module "$(win "$module")" --peer "127.0.0.1:$linux_port" \
  --mirror "http://127.0.0.1:$mirror_port/mirror" --timeout 240 "$(win "$work/game.torrent")" "$(win "$work/windows")")
echo "$figures"
diff -r "$work/seed/game" "$work/windows/game"
# Bytes from both sources: "http=H" and "peer=P" both above zero.
[[ $figures =~ http=[1-9] && $figures =~ peer=[1-9] ]] || { echo "not both sources delivered" >&2; exit 1; }

echo "Linux player <- Windows seeder"
"$wine_run" "$prefix" "$win_seeder" --module "$(win "$module")" --quiet --port-file "$(win "$work/windows.port")" \
  "$(win "$work/game.torrent")" "$(win "$work/windows")" >/dev/null &
pids+=($!)
windows_port=$(wait_for_port "$work/windows.port" "${pids[-1]}")
"$fetch" --peer "127.0.0.1:$windows_port" --timeout 240 "$work/game.torrent" "$work/linux"
diff -r "$work/seed/game" "$work/linux/game"
echo "both ways byte-identical"
