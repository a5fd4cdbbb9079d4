#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo app. With a display it
# opens in the desktop host, a window with the web app in a real web view, to
# click through. Without one it runs headless on the simulated device with a
# short narrated script: the JSON lines on stdout are what a web app or a test
# would read; the "#" lines on stderr say what is happening.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default >/dev/null
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/default/hosts/desktop/ostrel-desktop ]; then
  # No accessibility bus on most test machines; say nothing about it.
  export GTK_A11Y="${GTK_A11Y:-none}" NO_AT_BRIDGE="${NO_AT_BRIDGE:-1}"
  exec build/default/hosts/desktop/ostrel-desktop --app examples/demo "$@"
fi
echo "demo: no display (DISPLAY and WAYLAND_DISPLAY are unset), so the demo runs headless on ostrel-sim." >&2
echo "demo: with a display, this command opens it in a window instead." >&2
exec build/default/hosts/sim/ostrel-sim --app examples/demo --script examples/demo/demo.jsonl 2>&1
