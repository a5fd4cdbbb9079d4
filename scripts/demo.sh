#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo app on the simulated
# device with a short narrated script. JSON lines on stdout are what a web app
# or a test would read; the "#" lines on stderr say what is happening.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default >/dev/null
exec build/default/hosts/sim/ostrel-sim --app examples/demo --script examples/demo/demo.jsonl 2>&1
