#!/usr/bin/env bash
# Runs every test of Torvimo: the native tests on the simulated desktop, the same under
# AddressSanitizer and UndefinedBehaviorSanitizer, the Windows build, and the Windows-side
# tests under Wine on a virtual display. Fails when any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

echo "== native tests =="
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

echo "== sanitizer tests =="
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset sanitize -j "$jobs"

echo "== Windows build and tests under Wine =="
bash scripts/windows-tests.sh
