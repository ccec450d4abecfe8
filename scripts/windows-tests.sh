#!/usr/bin/env bash
# Cross-builds torvimo.exe and the Windows-side tests, then runs them under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
