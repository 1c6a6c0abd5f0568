#!/usr/bin/env bash
# TUN mode against a plain veth route, in network namespaces this script makes (run as root after a build with
# the targets tamsk_bench_tun and tamsk_bench_tun_peers: the core, with the core's allocator, and the programs
# around it, with the system's). A "machine" namespace runs the core with TUN and auto-route, every connection
# DIRECT; an "origin" namespace behind a veth pair runs a sink. In each repeat, one TCP stream goes
#   veth: from a socket with the core's mark, which the policy rules send past the device (the plain route), and
#   tun:  from an ordinary socket, through the device, the core's user-space stack and its DIRECT outbound,
# in turn, uploading to the sink and downloading from it; figures are medians, with the core's CPU time per GB; then
# CONNECTIONS short connections are opened one after another through the device (set-up rate and the core's CPU per
# connection). Then FLOWS idle connections are held through the device and the core's resident memory per connection
# is printed.
#
#   bench/tun.sh [build-dir]    Environment: SECONDS_PER_RUN (default 3), REPEATS (default 5), FLOWS (default 1000),
#                               CONNECTIONS (default 2000, 0 for none),
#                               BASELINE: another tamsk_bench_tun (an older core) to run in turns with this one, each
#                               repeat measuring both with a fresh core, so that both see the same load;
#                               DIRECTIONS (default "up down"): "up" or "down" alone measures one direction;
#                               TCP_CC: the namespaces' TCP congestion control (bench/veth_namespaces.sh)
set -Eeuo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
tool="$build/bin/tamsk_bench_tun"
peers="$build/bin/tamsk_bench_tun_peers"
seconds="${SECONDS_PER_RUN:-3}"
repeats="${REPEATS:-5}"
flows="${FLOWS:-1000}"
connections="${CONNECTIONS:-2000}"
baseline="${BASELINE:-}"
read -r -a directions <<<"${DIRECTIONS:-up down}"
for direction in "${directions[@]}"; do
  [ "$direction" = up ] || [ "$direction" = down ] || { echo "DIRECTIONS: up, down or both, not $direction" >&2; exit 1; }
done
for program in "$tool" "$peers"; do
  [ -x "$program" ] || { echo "missing $program: build the targets tamsk_bench_tun and tamsk_bench_tun_peers" >&2; exit 1; }
done
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "missing baseline $baseline" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "bench/tun.sh needs root (network namespaces, a TUN device, routes)" >&2; exit 1; }
ulimit -n 65536 2>/dev/null || true

source "$root/bench/veth_namespaces.sh"
machine="tamsk-bench-m$$"
origin="tamsk-bench-o$$"
work="$(mktemp -d)"
pids=()
core_pid=""
segments_shown=""
cleanup() {
  for pid in "${pids[@]}" $core_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  remove_veth_namespaces "$machine" "$origin"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "bench/tun.sh: failed: $BASH_COMMAND" >&2' ERR

veth_namespaces "$machine" "$origin" 10.232.0 "bm$$" "bo$$"
echo "TCP congestion control: $(tcp_congestion_control "$origin")"
# The short connections of every round leave their ports in TIME_WAIT: reused after a second.
ip netns exec "$machine" sysctl -qw net.ipv4.tcp_tw_reuse=1

ip netns exec "$origin" "$peers" sink 9000 &
pids+=("$!")

# Starts the core of the tamsk_bench_tun $1 and waits until its device is up.
start_core() {
  ip netns exec "$machine" "$1" core tamskbench0 >"$work/core.out" 2>&1 &
  core_pid=$!
  for _ in $(seq 50); do grep -q ready "$work/core.out" 2>/dev/null && break; sleep 0.1; done
  grep -q ready "$work/core.out" || { cat "$work/core.out" >&2; exit 1; }
  [ -n "$segments_shown" ] || { sed -n 's/^ready; //p' "$work/core.out"; segments_shown=1; }
  sleep 0.5
}
# Stops it; its device and routes go with it.
stop_core() {
  kill "$core_pid"
  wait "$core_pid" 2>/dev/null || true
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
stream() { ip netns exec "$machine" "$peers" stream 10.232.0.2 9000 "$seconds" "$@" | awk '{print $2}'; }
# The core's CPU time (user and system, in clock ticks) so far.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$core_pid/stat"; }

cores=(this)
[ -z "$baseline" ] || cores=(baseline this)
binary() { if [ "$1" = this ]; then echo "$tool"; else echo "$baseline"; fi; }
for core in "${cores[@]}"; do
  for direction in "${directions[@]}"; do
    : >"$work/veth-$core-$direction"
    : >"$work/tun-$core-$direction"
    echo 0 >"$work/ticks-$core-$direction"
  done
  : >"$work/connect-$core"
  echo 0 >"$work/ticks-$core-connect"
done
for _ in $(seq "$repeats"); do
  for core in "${cores[@]}"; do
    start_core "$(binary "$core")"
    for direction in "${directions[@]}"; do
      stream "$direction" marked >>"$work/veth-$core-$direction"
      before=$(cpu_ticks)
      stream "$direction" >>"$work/tun-$core-$direction"
      echo $(($(cat "$work/ticks-$core-$direction") + $(cpu_ticks) - before)) >"$work/ticks-$core-$direction"
    done
    if [ "$connections" -gt 0 ]; then
      before=$(cpu_ticks)
      ip netns exec "$machine" "$peers" connect 10.232.0.2 9000 "$connections" | awk '{print $2}' >>"$work/connect-$core"
      echo $(($(cat "$work/ticks-$core-connect") + $(cpu_ticks) - before)) >"$work/ticks-$core-connect"
    fi
    stop_core
  done
done

for direction in "${directions[@]}"; do
  for core in "${cores[@]}"; do
    veth=$(median <"$work/veth-$core-$direction")
    tun=$(median <"$work/tun-$core-$direction")
    echo "$core core, one TCP stream $direction, MB/s (median of $repeats x ${seconds}s): veth $veth  tun->DIRECT $tun  ratio $(awk -v a="$tun" -v b="$veth" 'BEGIN {printf "%.2f", a / b}')"
    # What the core spends on each GB it carries, which the machine's other load changes far less than the rate.
    echo "  core CPU per GB through the device: $(awk -v t="$(cat "$work/ticks-$core-$direction")" -v hz="$(getconf CLK_TCK)" -v s="$seconds" '{mb += $1 * s} END {printf "%.2f s", t / hz / (mb / 1000)}' "$work/tun-$core-$direction")"
  done
done

if [ "$connections" -gt 0 ]; then
  for core in "${cores[@]}"; do
    echo "$core core, $connections connections one after another through the device: $(median <"$work/connect-$core")/s (median of $repeats), core CPU per connection $(awk -v t="$(cat "$work/ticks-$core-connect")" -v hz="$(getconf CLK_TCK)" -v n="$((connections * repeats))" 'BEGIN {printf "%.1f us", t / hz / n * 1e6}')"
  done
fi

start_core "$tool"
rss() { awk '/VmRSS/ {print $2}' "/proc/$core_pid/status"; }
idle=$(rss)
exec 3> >(ip netns exec "$machine" "$peers" hold 10.232.0.2 9000 "$flows" >"$work/hold.out")
for _ in $(seq 300); do grep -q held "$work/hold.out" 2>/dev/null && break; sleep 0.1; done
sleep 1
held=$(rss)
exec 3>&-
echo "core resident memory: idle ${idle} KiB, with $flows idle flows ${held} KiB, $(awk -v a="$held" -v b="$idle" -v n="$flows" 'BEGIN {printf "%.1f", (a - b) / n}') KiB per idle flow"
stop_core
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
