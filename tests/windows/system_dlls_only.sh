#!/usr/bin/env bash
# Usage: system_dlls_only.sh OBJDUMP FILE...
# Fails when a Windows program or DLL imports a DLL that is not part of
# Windows itself (a compiler runtime, a library left dynamic).
set -euo pipefail
objdump=$1
shift
# The DLLs of a Windows installation these programs may need.
system='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|shlwapi|ws2_32|bcrypt|winhttp|wininet|iphlpapi|msvcrt|ucrtbase|api-ms-win-.*|uxtheme|dwmapi|version|crypt32|secur32|userenv|ntdll|msimg32|uiautomationcore|oleacc|mswsock)\.dll$'
status=0
for file in "$@"; do
  while read -r dll; do
    if ! [[ ${dll,,} =~ $system ]]; then
      echo "$file imports $dll, which Windows does not have"
      status=1
    fi
  done < <("$objdump" -p "$file" | awk '/DLL Name:/ {print $3}')
  echo "$(basename "$file"): $("$objdump" -p "$file" | awk '/DLL Name:/ {print $3}' | tr '\n' ' ')"
done
exit $status
