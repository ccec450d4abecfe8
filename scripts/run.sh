#!/usr/bin/env bash
# Builds torvimo.exe and starts it under Wine, in a prefix of its own (build/wine-prefix)
# and from a folder of its own (build/run, where its settings file is kept).
# On your display ($DISPLAY) it runs until you close it. Without a display it starts a
# virtual one, saves a screenshot of the windows after a few seconds, says where, and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

bash scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target torvimo

mkdir -p build/run
cp build/windows/src/platform/windows/torvimo.exe build/run/torvimo.exe
prefix="$PWD/build/wine-prefix"

if [ -n "${DISPLAY:-}" ]; then
  wine_prefix "$prefix"
  cd build/run
  exec wine torvimo.exe
fi

shot="$PWD/build/torvimo-screenshot.png"
cleanup() {
  wineserver -k 2>/dev/null || true
  stop_xvfb
}
trap cleanup EXIT
start_xvfb
# A Wine virtual desktop: without a window manager it draws the windows' frames.
wine_prefix "$prefix" 1920x1080
start_wine_services
(cd build/run && exec wine torvimo.exe </dev/null >/dev/null 2>&1) &
sleep "${TORVIMO_SCREENSHOT_DELAY:-6}"
import -window root "$shot"
echo "Screenshot of Torvimo's windows: $shot"
