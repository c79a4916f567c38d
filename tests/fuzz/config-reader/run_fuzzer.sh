#!/usr/bin/env bash
# Runs the configuration reader's fuzz target for SECONDS (default 60) from
# the seed folder. New inputs go to CORPUS (default: a temporary folder that
# is removed afterwards); a crash, leak, hang or wrong answer leaves its
# input as crash-*, leak-*, timeout-* or oom-* in the current folder.
# Usage: run_fuzzer.sh FUZZER SEEDS [SECONDS] [CORPUS]
set -euo pipefail
fuzzer=$1
seeds=$2
seconds=${3:-60}
corpus=${4:-}
if [ -z "$corpus" ]; then
  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' EXIT
fi
mkdir -p "$corpus"
# One job on purpose: the machine is shared. -timeout catches hangs per input.
exec "$fuzzer" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1
