#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Pass a preset name
# (asan, tsan) to run the suite under a sanitizer instead.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/setup.sh
scripts/build.sh "$preset"
ctest --preset "$preset" -j "$(nproc)"
