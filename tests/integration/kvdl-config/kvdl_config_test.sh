#!/usr/bin/env bash
# The operator tool reads a document as the program does and warns about
# what would make the program fall back to defaults.
set -euo pipefail
tool=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$tool" "$sample" >"$work/out" 2>"$work/err" || fail "sample not read"
[ "$(wc -l <"$work/out")" -eq 49 ] || fail "expected 49 fields"
head -n1 "$work/out" | grep -qx 'downloadersize.height=248' || fail "first field"
grep -qx 'reportUrl.urlLog=http://127.0.0.1:8080/reportlog.aspx?src=kv' "$work/out" || fail "value with '='"
! grep -q '(default)' "$work/out" || fail "sample has no defaults"
[ ! -s "$work/err" ] || fail "sample gives warnings: $(cat "$work/err")"

tr -d '\r' <"$sample" >"$work/lf.txt"
"$tool" "$work/lf.txt" >"$work/out" 2>"$work/err" || fail "LF copy not read"
grep -qx $'downloadersize.height=None\t(default)' "$work/out" || fail "LF copy should give defaults"
grep -qx $'MaxConnection.num=200\t(default)' "$work/out" || fail "default value"
grep -q 'LF only' "$work/err" || fail "LF warning missing"

# The text ends at the first zero byte, as the program's page does.
{ head -n 3 "$sample"; printf '\0'; tail -n +4 "$sample"; } >"$work/zero.txt"
"$tool" "$work/zero.txt" >"$work/out" 2>/dev/null || fail "document with a zero byte not read"
grep -qx 'downloadersize.height=248' "$work/out" || fail "setting before the zero byte"
grep -qx $'agentName.name=None\t(default)' "$work/out" || fail "settings after the zero byte must not count"

if "$tool" "$work/missing.txt" >/dev/null 2>"$work/err"; then fail "missing file accepted"; fi
grep -q 'cannot read' "$work/err" || fail "missing file message"
if "$tool" >/dev/null 2>&1; then fail "no argument accepted"; fi
echo "kvdl-config: all checks passed"
