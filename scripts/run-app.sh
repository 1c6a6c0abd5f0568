#!/usr/bin/env bash
# Starts Orvane from the build folder; TamskCore lies beside it. The backend is the local fixture server on
# 127.0.0.1, so a development run never reaches outside this machine: its demo account's two lines are tinyproxy
# (http) and microsocks (socks5), started here on 127.0.0.1 when installed. The application's own probes (line
# check, connectivity test, exit address) go to fixture-ipinfo on 127.0.0.1 through ORVANE_PROBE_OVERRIDE, which
# the application reads only beside ORVANE_BACKEND_OVERRIDE. Without a display, Xvfb gives one.
set -euo pipefail
build_dir=${1:-build}
bin="$build_dir/bin"
http_line_port=${ORVANE_DEMO_HTTP_LINE_PORT:-18080}
socks_line_port=${ORVANE_DEMO_SOCKS_LINE_PORT:-11080}
ipinfo_port=${ORVANE_DEMO_IPINFO_PORT:-3002}
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
started=()
trap 'for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT

if [ -z "${ORVANE_BACKEND_OVERRIDE:-}" ]; then
  peers=$(mktemp -d)
  started_lines=()
  if command -v tinyproxy > /dev/null; then
    printf 'Port %s\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nLogLevel Error\n' "$http_line_port" \
      > "$peers/tinyproxy.conf"
    tinyproxy -d -c "$peers/tinyproxy.conf" &
    started+=($!)
    started_lines+=("香港 01 (http, tinyproxy on 127.0.0.1:$http_line_port)")
  fi
  if command -v microsocks > /dev/null; then
    microsocks -i 127.0.0.1 -p "$socks_line_port" > /dev/null 2>&1 &
    started+=($!)
    started_lines+=("日本 01 (socks5, microsocks on 127.0.0.1:$socks_line_port)")
  fi
  "$bin/fixture-backend" --port 3001 --http-line-port "$http_line_port" --socks-line-port "$socks_line_port" \
    > /dev/null &
  started+=($!)
  "$bin/fixture-ipinfo" --port "$ipinfo_port" > /dev/null &
  started+=($!)
  export ORVANE_BACKEND_OVERRIDE=http://127.0.0.1:3001
  export ORVANE_PROBE_OVERRIDE=http://127.0.0.1:$ipinfo_port
  cat << EOF
run-app: the local backend is on $ORVANE_BACKEND_OVERRIDE, the IP and connectivity probes on $ORVANE_PROBE_OVERRIDE.
  Sign in with the demo account:  demo@example.com / orvane-demo   (标准版, 30 days left)
  Other accounts, same password:  fresh@example.com (no plan), expired@example.com (plan expired two days ago)
  Its lines: ${started_lines[*]:-none started (install tinyproxy and microsocks)}, chosen by "自动选择" unless you pick one
  Press the power button; then point a browser or curl at the proxy (the mixed port, 7890 by default):
    curl -x http://127.0.0.1:7890 http://example.com/
  or leave the application's system-proxy switch on: it sets the desktop's proxy while it runs.
EOF
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-app: no display; starting Orvane under Xvfb"
  xvfb-run -a -s "-screen 0 1280x800x24" "$bin/Orvane"
else
  "$bin/Orvane"
fi
