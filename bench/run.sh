#!/usr/bin/env bash
# Data-plane benchmarks of TamskCore. Prints figures and ratios measured in this run: upload and download (1 and 8
# streams) and connections per second through the mixed port (HTTP CONNECT and SOCKS5) against a direct
# connection, Debian's v2ray (socks inbound, freedom outbound) and microsocks, all on 127.0.0.1; resident memory
# before any traffic and with 1,000 and 10,000 idle connections open. A bare splice() relay
# (bench/core/bench_splice_relay.cpp) shows what the extra hop through the kernel costs any relay in user
# space, with 1 and 2 threads per direction. As root, the streams run once more with the far end in another
# network namespace behind a veth pair, the way a remote peer is reached: the core, the splice relays and the
# clients in one namespace, the origin and sink (tamsk_bench_client serve) in the other.
#
#   bench/run.sh [build-dir]        (default: build; needs the targets tamsk_bench_proxy, tamsk_bench_client
#                                    and tamsk_bench_splice_relay)
# Environment: SECONDS_PER_RUN (default 3), REPEATS (default 7), CONNECTIONS (default "1000 10000"), STREAMS
# (default "1 8"), VETH (default 1 as root: 0 leaves the namespaces out), TCP_CC (the namespaces' TCP congestion
# control, say cubic or bbr; by default the machine's), BASELINE (another build's
# tamsk_bench_proxy, whose streams then run in the same rounds and are printed beside the core's). A single loopback stream varies with
# where the scheduler puts its threads, by more than the differences measured here: each repeat therefore runs
# every contender in turn, and each figure is the median of its repeats.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
client="$build/bin/tamsk_bench_client"
proxy="$build/bin/tamsk_bench_proxy"
splice_relay="$build/bin/tamsk_bench_splice_relay"
seconds="${SECONDS_PER_RUN:-3}"
repeats="${REPEATS:-7}"
connections="${CONNECTIONS:-1000 10000}"
stream_counts="${STREAMS:-1 8}"
veth_mode="${VETH:-1}"
baseline="${BASELINE:-}"
[ "$(id -u)" = 0 ] || veth_mode=0
for binary in "$client" "$proxy" "$splice_relay"; do
  [ -x "$binary" ] || { echo "missing $binary: build the targets tamsk_bench_proxy, tamsk_bench_client and tamsk_bench_splice_relay" >&2; exit 1; }
done
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

source "$root/bench/background_processes.sh"

# Starts every contender afresh on new ports.
start_contenders() {
  tamsk_port="$("$client" freeport)"
  start tamsk "$tamsk_port" "$proxy" "$tamsk_port"
  splice1_port="$("$client" freeport)"
  start splice1 "$splice1_port" "$splice_relay" "$splice1_port" 1
  splice2_port="$("$client" freeport)"
  start splice2 "$splice2_port" "$splice_relay" "$splice2_port" 2
  if [ -n "$baseline" ]; then
    baseline_port="$("$client" freeport)"
    start baseline "$baseline_port" "$baseline" "$baseline_port"
  fi
  if [ "$have_v2ray" = 1 ]; then
    v2ray_port="$("$client" freeport)"
    cat >"$work/v2ray.json" <<JSON
{"log": {"loglevel": "none"},
 "inbounds": [{"listen": "127.0.0.1", "port": $v2ray_port, "protocol": "socks", "settings": {"auth": "noauth", "udp": false}}],
 "outbounds": [{"protocol": "freedom"}]}
JSON
    start v2ray "$v2ray_port" v2ray -config "$work/v2ray.json"
  fi
  if [ "$have_microsocks" = 1 ]; then
    microsocks_port="$("$client" freeport)"
    start microsocks "$microsocks_port" microsocks -i 127.0.0.1 -p "$microsocks_port"
  fi
}
stop_contenders() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
}
have_v2ray=0
command -v v2ray >/dev/null && have_v2ray=1
have_microsocks=0
command -v microsocks >/dev/null && have_microsocks=1

cps() { "$client" cps "$1" "$2" 4 "$seconds" | awk '{print $2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "TamskCore data-plane benchmark ($(nproc) CPUs, ${seconds}s per measurement, throughput the median of $repeats, loopback)"
echo

# Memory first: every contender is measured idle before it has carried any traffic, in fresh processes for
# each count. A tunnel holds two descriptors in the proxy and two in this client, so the descriptor limit
# caps the count.
memory() { # label port pid count
  local line
  line="$("$client" hold socks5 "$2" "$4" "$3")"
  printf "  %-28s %s\n" "$1" "$line"
}
descriptors="$(ulimit -n)"
for count in $connections; do
  if [ $((2 * count + 64)) -gt "$descriptors" ]; then
    capped=$(((descriptors - 64) / 2))
    echo "The descriptor limit ($descriptors, hard limit $(ulimit -Hn)) stops $count connections: measuring $capped."
    count="$capped"
  fi
  start_contenders
  echo "Resident memory before any traffic, and with $count idle connections open (SOCKS5):"
  memory "TamskCore" "$tamsk_port" "$tamsk_pid" "$count"
  [ "$have_v2ray" = 1 ] && memory "v2ray" "$v2ray_port" "$v2ray_pid" "$count"
  [ "$have_microsocks" = 1 ] && memory "microsocks" "$microsocks_port" "$microsocks_pid" "$count"
  echo
  stop_contenders
done

# Throughput of every contender, "name via port" in the array named $1, upload and download at each stream count;
# $2 runs the client (a namespace's `ip netns exec`, or nothing), $3 is the remote server or empty.
throughput_rounds() { # contenders-array runner remote
  local -n list="$1"
  local runner="$2" remote="$3" tag="$1"
  for streams in $stream_counts; do
    for _ in $(seq "$repeats"); do
      for direction in throughput download; do
        for contender in "${list[@]}"; do
          read -r name via port <<<"$contender"
          $runner "$client" "$direction" "$via" "$port" "$streams" "$seconds" $remote | awk '{print $2}' \
            >>"$work/$tag.$name.$direction.$streams"
        done
      done
    done
  done
}
# Prints the medians of throughput_rounds against direct and the splice relays.
throughput_table() { # contenders-array title
  local -n list="$1"
  local tag="$1" title="$2"
  for streams in $stream_counts; do
    for direction in throughput download; do
      declare -A t=()
      for contender in "${list[@]}"; do
        read -r name _ <<<"$contender"
        t[$name]="$(median "$work/$tag.$name.$direction.$streams")"
      done
      echo "$title, ${direction/throughput/upload}, $streams stream(s), MB/s:"
      printf "  %-36s %10s\n" "direct (baseline)" "${t[direct]}"
      [ -n "${t[http]:-}" ] &&
        printf "  %-36s %10s   ratio to direct %s\n" "TamskCore HTTP CONNECT" "${t[http]}" "$(ratio "${t[http]}" "${t[direct]}")"
      printf "  %-36s %10s   ratio to direct %s\n" "TamskCore SOCKS5" "${t[socks5]}" "$(ratio "${t[socks5]}" "${t[direct]}")"
      for threads in 1 2; do
        s="${t[splice$threads]}"
        printf "  %-36s %10s   ratio to direct %s   TamskCore SOCKS5 / this %s" "bare splice(), $threads thread(s)/direction" \
          "$s" "$(ratio "$s" "${t[direct]}")" "$(ratio "${t[socks5]}" "$s")"
        [ -n "${t[baseline]:-}" ] && printf "   baseline / this %s" "$(ratio "${t[baseline]}" "$s")"
        echo
      done
      [ -n "${t[baseline]:-}" ] &&
        printf "  %-36s %10s   ratio to direct %s\n" "baseline TamskCore SOCKS5" "${t[baseline]}" "$(ratio "${t[baseline]}" "${t[direct]}")"
      if [ -n "${t[v2ray]:-}" ]; then
        v="${t[v2ray]}"
        printf "  %-36s %10s   ratio to direct %s   TamskCore SOCKS5 / v2ray %s\n" "v2ray SOCKS5" "$v" "$(ratio "$v" "${t[direct]}")" "$(ratio "${t[socks5]}" "$v")"
      fi
      if [ -n "${t[microsocks]:-}" ]; then
        m="${t[microsocks]}"
        printf "  %-36s %10s   ratio to direct %s   TamskCore SOCKS5 / microsocks %s\n" "microsocks SOCKS5" "$m" "$(ratio "$m" "${t[direct]}")" "$(ratio "${t[socks5]}" "$m")"
      fi
      echo
    done
  done
}

start_contenders
# Contenders of the throughput runs: name, via, port.
loopback=("direct direct 0" "http http $tamsk_port" "socks5 socks5 $tamsk_port"
          "splice1 socks5 $splice1_port" "splice2 socks5 $splice2_port")
[ -n "$baseline" ] && loopback+=("baseline socks5 $baseline_port")
[ "$have_v2ray" = 1 ] && loopback+=("v2ray socks5 $v2ray_port")
[ "$have_microsocks" = 1 ] && loopback+=("microsocks socks5 $microsocks_port")
throughput_rounds loopback "" ""
throughput_table loopback "Loopback"

direct="$(cps direct 0)"
c_http="$(cps http "$tamsk_port")"
c_socks="$(cps socks5 "$tamsk_port")"
echo "Connections per second (4 workers: connect, handshake, 1 byte each way, close):"
printf "  %-28s %10s\n" "direct (baseline)" "$direct"
printf "  %-28s %10s   ratio to direct %s\n" "TamskCore HTTP CONNECT" "$c_http" "$(ratio "$c_http" "$direct")"
printf "  %-28s %10s   ratio to direct %s\n" "TamskCore SOCKS5" "$c_socks" "$(ratio "$c_socks" "$direct")"
if [ "$have_v2ray" = 1 ]; then
  v="$(cps socks5 "$v2ray_port")"
  printf "  %-28s %10s   TamskCore SOCKS5 / v2ray %s\n" "v2ray SOCKS5" "$v" "$(ratio "$c_socks" "$v")"
fi
if [ "$have_microsocks" = 1 ]; then
  m="$(cps socks5 "$microsocks_port")"
  printf "  %-28s %10s   TamskCore SOCKS5 / microsocks %s\n" "microsocks SOCKS5" "$m" "$(ratio "$c_socks" "$m")"
fi
echo

stop_contenders

if [ "$veth_mode" = 1 ]; then
  # The far end in a namespace of its own behind a veth pair; everything else in a second namespace, so that the
  # machine's own interfaces stay as they are.
  machine="tamsk-run-m$$"
  origin="tamsk-run-o$$"
  source "$root/bench/veth_namespaces.sh"
  trap 'cleanup; remove_veth_namespaces "$machine" "$origin"' EXIT
  veth_namespaces "$machine" "$origin" 10.233.0 "rm$$" "ro$$"
  in_machine="ip netns exec $machine"
  ip netns exec "$origin" "$client" serve 9000 >"$work/serve.log" 2>&1 &
  pids+=("$!")
  for _ in $(seq 50); do grep -qs serving "$work/serve.log" && break; sleep 0.1; done
  START_NETNS="$machine" start tamsk 7000 "$proxy" 7000
  START_NETNS="$machine" start splice1 7001 "$splice_relay" 7001 1
  START_NETNS="$machine" start splice2 7002 "$splice_relay" 7002 2
  veth=("direct direct 0" "socks5 socks5 7000" "splice1 socks5 7001" "splice2 socks5 7002")
  if [ -n "$baseline" ]; then
    START_NETNS="$machine" start baseline 7003 "$baseline" 7003
    veth+=("baseline socks5 7003")
  fi
  throughput_rounds veth "$in_machine" 10.233.0.2:9000
  throughput_table veth "Remote end behind a veth pair (TCP congestion control $(tcp_congestion_control "$origin"))"
  stop_contenders
fi

echo "Targets: single-stream throughput >= 0.90 of direct and ahead of v2ray; TamskCore SOCKS5 >= 0.95 of the bare"
echo "splice relay at 1 and 8 streams, on loopback and behind the veth pair; < 16 KiB per idle connection."
