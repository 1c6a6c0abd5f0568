#!/usr/bin/env bash
# Starts Orvane from the build folder; TamskCore lies beside it. Without a display, Xvfb gives one.
set -euo pipefail
build_dir=${1:-build}
app="$build_dir/bin/Orvane"
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-app: no display; starting Orvane under Xvfb"
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$app"
fi
exec "$app"
