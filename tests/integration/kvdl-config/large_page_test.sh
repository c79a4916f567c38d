#!/usr/bin/env bash
# Reading grows with the document's size, not faster: 50 MB documents of the
# two shapes that used to take minutes are read within a generous bound.
# This guards against quadratic reading; it is not a benchmark.
set -euo pipefail
tool=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

python3 - "$sample" "$work" <<'PY'
import sys
sample, work = sys.argv[1], sys.argv[2]
page = open(sample, 'rb').read()
junk = b''.join(b'[junk%d]\r\n' % i + b'key=%s\r\n' % (b'v' * 970) for i in range(51000))
open(work + '/sections.txt', 'wb').write(page + junk)
lines = b'[agentName]\r\n' + b'k=v\r\n' * (50 * 1000 * 1000 // 5)
open(work + '/lines.txt', 'wb').write(lines)
PY
for doc in sections lines; do
  start=$(date +%s)
  timeout 60 "$tool" "$work/$doc.txt" >"$work/out" 2>"$work/err" || fail "$doc: not read within 60 s"
  echo "$doc: $(( $(date +%s) - start )) s"
done
grep -qx $'agentName.name=None\t(default)' "$work/out" || fail "lines: agentName.name is its default"
[ "$(wc -l <"$work/err")" -le 101 ] || fail "warnings are capped"
grep -q 'more warnings not shown' "$work/err" || fail "capped warnings say so"
echo "kvdl-config large pages: all checks passed"
