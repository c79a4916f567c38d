#!/bin/sh
# Installer of the sample game of the local deployment. It installs nothing:
# it leaves a marker beside itself (its process id on the first line, so that
# whoever watches for the marker can close the window it shows), then says
# that the game is installed in a small window, or on standard output when no
# window can be shown.
here=$(cd "$(dirname "$0")" && pwd)
marker=$here/installed.marker
printf '%s\n%s\n' "$$" "$(date '+%Y-%m-%d %H:%M:%S')" > "$marker.part" && mv "$marker.part" "$marker"
text="The sample game is installed in $here."
echo "$text"
[ -n "${DISPLAY:-}" ] || exit 0
if python3 -c 'import tkinter' 2>/dev/null; then
  exec python3 -c '
import sys, tkinter
root = tkinter.Tk()
root.title("Sample game setup")
tkinter.Label(root, text=sys.argv[1], padx=24, pady=16).pack()
tkinter.Button(root, text="OK", width=10, command=root.destroy).pack(pady=(0, 12))
root.mainloop()
' "$text"
elif command -v zenity >/dev/null; then
  exec zenity --info --title="Sample game setup" --text="$text"
elif command -v xmessage >/dev/null; then
  exec xmessage -center -title "Sample game setup" "$text"
fi
