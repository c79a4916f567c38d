#!/usr/bin/env bash
# Takes the player's guide's pictures of the skin: the first page and the download
# page of the sample layout, shown by the skin viewer on a private display.
# Usage: tools/skin-viewer/screenshots.sh [BUILD_DIR]   (writes docs/skin-*.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
if [ -z "${DISPLAY:-}" ] || [ "${SKIN_SHOTS_IN_XVFB:-}" != 1 ]; then
  SKIN_SHOTS_IN_XVFB=1 exec "$root/scripts/run-in-xvfb" "$0" "$build"
fi
viewer=$build/tools/skin-viewer/skin-viewer
config=$root/tests/fixtures/sample-config.txt
mkdir -p "$root/docs"

shoot() {
  local out=$1; shift
  "$viewer" "$config" --at 40,40 "$@" &
  local pid=$!
  xdotool search --sync --name '^Skin viewer' >/dev/null
  sleep 1
  # Cut corners become transparent, so the picture keeps the window's outline.
  local shot
  shot=$(mktemp --suffix=.png)
  import -window root -crop 580x248+40+40 +repage "$shot"
  convert-im6.q16 "$shot" \
    \( "$root/res/bitmap/146_background.bmp" -fill black -opaque red -fill white +opaque black \) \
    -alpha off -compose CopyOpacity -composite "$out"
  rm -f "$shot"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

shoot "$root/docs/skin-setup.png" --folder "/home/player/Games/KV Rezidazuda/"
shoot "$root/docs/skin-download.png" --page download --progress 62.4
echo "wrote docs/skin-setup.png docs/skin-download.png"
