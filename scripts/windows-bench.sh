#!/usr/bin/env bash
# Cross-builds the Windows layer's benchmarks and runs them under Wine in a prefix of
# their own (no Excel there: the benchmark registers its own server as Excel).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

cmake --preset windows >/dev/null
cmake --build --preset windows -j 6 --target torvimo_bench_com_round_trips

work=$(mktemp -d "${TMPDIR:-/tmp}/torvimo-wine-bench.XXXXXX")
cleanup() {
  wineserver -k 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb
wine_prefix "$work/prefix"
wineserver -p 120
start_wine_services
# Pastes after the first, which counts apart (it learns the member ids).
wine build/windows/bench/windows/torvimo_bench_com_round_trips.exe "${1:-200}" </dev/null 2>/dev/null
