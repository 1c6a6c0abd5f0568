#!/usr/bin/env bash
# Memory the core gives back once its tunnels have closed, on 127.0.0.1: the resident size of a fresh data plane
# (tamsk_bench_proxy), idle after a first burst of traffic (streams both ways, short connections), with N tunnels
# open through SOCKS5, and SETTLE seconds after the last of them closed, with the ratio of the last to the idle size
# before the tunnels opened. Each round starts a fresh proxy; the figures are the medians of the rounds.
#
#   bench/memory_return.sh [build-dir]   (default: build; needs tamsk_bench_proxy and tamsk_bench_client)
# Environment: TUNNELS (default 9500, capped by the descriptor limit), SETTLE (default 10), REPEATS (default 3),
# CPUS (a taskset CPU list for the proxy; default: no pinning).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
client="$build/bin/tamsk_bench_client"
proxy="$build/bin/tamsk_bench_proxy"
tunnels="${TUNNELS:-9500}"
settle="${SETTLE:-10}"
repeats="${REPEATS:-3}"
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
for binary in "$client" "$proxy"; do
  [ -x "$binary" ] || { echo "missing $binary: build tamsk_bench_proxy and tamsk_bench_client" >&2; exit 1; }
done
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
# A tunnel holds two descriptors in the proxy and two in the client.
descriptors="$(ulimit -n)"
if [ $((2 * tunnels + 64)) -gt "$descriptors" ]; then
  tunnels=$(((descriptors - 64) / 2))
  echo "The descriptor limit ($descriptors) caps the tunnels at $tunnels."
fi

source "$root/bench/background_processes.sh"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
field() { awk -v name="$1" '{ for (i = 1; i < NF; ++i) if ($i == name) print $(i + 1) }' "$work/rounds"; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "TamskCore memory given back ($(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg), $tunnels tunnels," \
  "${settle}s after the last closed, median of $repeats fresh proxies)"
: >"$work/rounds"
for round in $(seq "$repeats"); do
  port="$("$client" freeport)"
  start "proxy$round" "$port" "${pin[@]}" "$proxy" "$port"
  pid_of="proxy${round}_pid"
  "$client" release socks5 "$port" "$tunnels" "${!pid_of}" "$settle" | tee -a "$work/rounds" | sed 's/^/  round: /'
  kill "${!pid_of}"
  wait "${!pid_of}" 2>/dev/null || true
done
fresh="$(field rss_fresh_kib | median)"
idle="$(field rss_idle_kib | median)"
held="$(field rss_held_kib | median)"
after="$(field rss_after_kib | median)"
ratio="$(field after_to_idle | median)"
printf '  %-44s %8s MiB\n' "fresh" "$(mib "$fresh")" "idle after the first traffic" "$(mib "$idle")" \
  "with $tunnels tunnels open" "$(mib "$held")" "${settle}s after they closed" "$(mib "$after")"
echo "  after / idle before the tunnels: $ratio (target: at most 1.5)"
