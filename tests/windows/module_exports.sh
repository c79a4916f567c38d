#!/usr/bin/env bash
# Usage: module_exports.sh OBJDUMP DLBT.dll dlbt_api.h
# The Windows engine module exports every entry point of the header under its
# plain name (no @N decoration, nothing missing), and nothing else: the
# program binds them by name.
set -euo pipefail
objdump=$1 module=$2 header=$3
exported=$("$objdump" -p "$module" | awk '/\[Ordinal\/Name Pointer\] Table/ {t = 1; next} t && /^[ \t]*\[/ {print $NF} t && /^$/ {t = 0}' | sort)
declared=$(grep -oE 'X\([^,]+, DLBT_[A-Za-z0-9_]+' "$header" | awk '{print $NF}' | sort)
if [ "$exported" != "$declared" ]; then
  diff <(echo "$declared") <(echo "$exported") || true
  echo "$(basename "$module") exports other names than $(basename "$header") declares (< declared, > exported)"
  exit 1
fi
echo "$(basename "$module") exports the $(echo "$declared" | wc -l) entry points by name"
