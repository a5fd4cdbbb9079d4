#!/bin/sh
# Runs a command on the current X display with openbox managing its windows,
# when openbox is installed: windows behave as on a person's desktop (focus,
# frames, stacking), which a bare X server does not show.
wm=""
if command -v openbox >/dev/null 2>&1; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
fi
"$@"
status=$?
[ -n "$wm" ] && kill "$wm" 2>/dev/null
exit $status
