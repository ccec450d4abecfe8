#!/usr/bin/env bash
# Cross-builds torvimo.exe and the Windows-side tests, then runs the tests under Wine in
# a prefix of their own on a virtual display. Fails when a build step or a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"

work=$(mktemp -d "${TMPDIR:-/tmp}/torvimo-wine.XXXXXX")
cleanup() {
  wineserver -k 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

start=$(date +%s)
start_xvfb
wine_prefix "$work/prefix" 1920x1080
# One wineserver for the whole run: a cold start per test costs seconds.
wineserver -p 600
start_wine_services
ctest --preset windows --timeout 120
echo "Wine tests took $(( $(date +%s) - start )) s"
