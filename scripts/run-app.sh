#!/usr/bin/env bash
# Starts Orvane from the build folder; TamskCore lies beside it. The backend is the local fixture server on
# 127.0.0.1, so a development run never reaches outside this machine. Without a display, Xvfb gives one.
set -euo pipefail
build_dir=${1:-build}
bin="$build_dir/bin"
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
if [ -z "${ORVANE_BACKEND_OVERRIDE:-}" ]; then
  "$bin/fixture-backend" --port 3001 > /dev/null &
  backend=$!
  trap 'kill $backend 2>/dev/null || true' EXIT
  export ORVANE_BACKEND_OVERRIDE=http://127.0.0.1:3001
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-app: no display; starting Orvane under Xvfb"
  xvfb-run -a -s "-screen 0 1280x800x24" "$bin/Orvane"
else
  "$bin/Orvane"
fi
