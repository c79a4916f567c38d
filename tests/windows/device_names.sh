#!/usr/bin/env bash
# A torrent whose names Windows reads as devices: the Windows player
# (dlbt-fetch.exe under Wine) stores each file under a plain name (NUL ->
# NUL_, con.txt -> con_.txt), never in the null device or the console,
# finishes, and has every byte. Once from a Linux seeder and
# once from an HTTP mirror alone, which is asked for the torrent's own names.
# Only names that map to no port: Wine opens COM, LPT and AUX names as the
# machine's serial and parallel devices.
# Usage: device_names.sh WINE_RUN PREFIX DLBT.dll FETCH.exe LINUX_BUILD
set -euo pipefail
wine_run=$1 prefix=$2 module=$3 win_fetch=$4 linux=$5
maketorrent=$linux/tools/maketorrent/dlbt-maketorrent
seeder=$linux/tools/seeder/dlbt-seeder
mirror=$(cd "$(dirname "$0")/../.." && pwd)/tools/deploy/throttled_mirror.py
export DLBT_LOOPBACK_ONLY=1

source "$(dirname "$0")/wine_swarm.sh"

# The torrent is named NUL: its top folder is a device name too.
mkdir -p "$work/seed/NUL/CON"
head -c 300000 /dev/urandom >"$work/seed/NUL/CON/NUL"
head -c 200000 /dev/urandom >"$work/seed/NUL/con.txt"
head -c 50000 /dev/urandom >"$work/seed/NUL/plain.bin"
"$maketorrent" -o "$work/game.torrent" -p 16 "$work/seed/NUL" >/dev/null

# Each file as the player stores it, against the one seeded.
expect_stored() {
  local got=$1
  cmp "$work/seed/NUL/CON/NUL" "$got/NUL_/CON_/NUL_"
  cmp "$work/seed/NUL/con.txt" "$got/NUL_/con_.txt"
  cmp "$work/seed/NUL/plain.bin" "$got/NUL_/plain.bin"
  [ "$(find "$got" -type f | wc -l)" = 3 ] || { find "$got" >&2; echo "other files than the three" >&2; return 1; }
}

"$seeder" --quiet --port-file "$work/linux.port" "$work/game.torrent" "$work/seed" >/dev/null &
pids+=($!)
linux_port=$(wait_for_port "$work/linux.port" "${pids[-1]}")
echo "Windows player <- Linux seeder on port $linux_port"
# The save folder named through "..": the file layer's verbatim paths resolve it first.
mkdir "$work/elsewhere"
"$wine_run" "$prefix" "$win_fetch" --module "$(win "$module")" --peer "127.0.0.1:$linux_port" --timeout 60 \
  "$(win "$work/game.torrent")" "$(win "$work/elsewhere/../from-peer")"
expect_stored "$work/from-peer"

mirror_port=$(free_port)
python3 "$mirror" "$work/seed" "$mirror_port" 100000000 2>/dev/null &
pids+=($!)
wait_for_socket "$mirror_port"
echo "Windows player <- mirror on port $mirror_port"
"$wine_run" "$prefix" "$win_fetch" --module "$(win "$module")" --mirror "http://127.0.0.1:$mirror_port/mirror" \
  --timeout 60 "$(win "$work/game.torrent")" "$(win "$work/from-mirror")"
expect_stored "$work/from-mirror"
echo "every file stored under a plain name"
