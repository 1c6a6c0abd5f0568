#!/usr/bin/env bash
# Cache misses forwarded to one nameserver, after a build (cmake --build build --target tamsk_bench_dns):
#   bash bench/dns/forward.sh [build-dir] [queries-per-round] [rounds]
#   BASELINE=/copy/of/an/older/tamsk_bench_dns bash bench/dns/forward.sh ...   # that core too, in the same rounds
#   OUTSTANDING=200 bash bench/dns/forward.sh ...   # dnsperf's queries in flight (default 500)
#   OFFERED=50000 bash bench/dns/forward.sh ...     # at most this many queries a second (dnsperf -Q): the latency of
#                                                   # a load both sides keep up with, rather than of a queue kept full
# dnsperf against the core's DNS listener and against dnsdist (which keeps no packet cache unless told to), both
# in front of the same nameserver (tamsk_bench_dns records: answers every name, from several threads), in
# alternating rounds. Each round asks names no earlier round asked, so every query of the core misses its cache;
# both get the same query file. Prints each side's median queries per second and p99 latency (from dnsperf -v),
# the core's ratios to dnsdist, and the nameserver's own rate asked directly, which bounds both. Everything runs
# on 127.0.0.1.
# dnsdist runs twice: as installed, and with room for dnsperf's 500 outstanding queries (the core's 1 MiB receive
# queue on its listening socket, four sockets towards the nameserver). As installed it drops about 300 datagrams
# of each round's opening burst; each lost query holds one of dnsperf's 500 places until the 2 s time-out, so the
# rest of the round runs with about 200 queries outstanding instead of 500, its latency lower for that alone.
set -euo pipefail
build=${1:-build}
queries=${2:-300000}
rounds=${3:-4}
outstanding=${OUTSTANDING:-500}
offered=${OFFERED:+-Q $OFFERED}
here=$(dirname "$0")
bench=$build/bin/tamsk_bench_dns
source "$here/tools.sh"
require_tools dnsdist dnsperf python3

"$bench" records 3 >"$work/records" &
records_pid=$!
pids+=($records_pid)
until [ -s "$work/records" ]; do sleep 0.1; done
read -r _ records <"$work/records"

start_dnsdist() { # name port [settings] [newServer options]
  cat >"$work/$1.conf" <<EOF
${3:-}
setLocal("127.0.0.1:$2")
newServer{address="127.0.0.1:$records", checkName="check.bench.test."${4:-}}
setSecurityPollSuffix("")
EOF
  dnsdist --supervised --disable-syslog -C "$work/$1.conf" >"$work/$1.log" 2>&1 &
  pids+=($!)
  eval "$1_pid=$!"
}
proxy=$(free_port)
start_dnsdist dnsdist "$proxy"
roomy=$(free_port)
start_dnsdist roomy "$roomy" "setUDPSocketBufferSizes(1048576, 0)" ", sockets=4"

coproc core { exec "$bench" serve "udp://127.0.0.1:$records"; }
pids+=($core_PID)
read -r _ core_port <&"${core[0]}"
if [ -n "${BASELINE:-}" ]; then
  coproc base { exec "$BASELINE" serve "udp://127.0.0.1:$records"; }
  pids+=($base_PID)
  read -r _ base_port <&"${base[0]}"
fi
sleep 1

# Names fresh for every round and side. A round runs through its file, so no query is cut off by the end.
file_for() { # tag
  awk -v n="$queries" -v tag="$1" 'BEGIN { for (i = 1; i <= n; i++) printf "%s-%d.bench.test A\n", tag, i }' \
    >"$work/names.txt"
  echo "$work/names.txt"
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# One round: "qps p99_ms lost cpu_us_per_query mean_ms". A lost query counts as the time-out (2 s) in the p99.
measure() { # port tag pid
  local file before
  file=$(file_for "$2")
  before=$(cpu_ticks "$3")
  dnsperf -s 127.0.0.1 -p "$1" -d "$file" -n 1 -c 8 -q "$outstanding" $offered -t 2 -v >"$work/out" 2>/dev/null || true
  local qps lost p99 mean
  qps=$(awk '/Queries per second:/ { print int($4) }' "$work/out")
  mean=$(awk '/Average Latency/ { printf "%.2f", $4 * 1000 }' "$work/out")
  lost=$(awk '/Queries lost:/ { print $3 }' "$work/out")
  # Lost queries show as "> T name type": left out here, counted as the time-out below.
  p99=$(awk '/^> / && $2 != "T" { print $NF }' "$work/out" | sort -g |
    awk -v lost="$lost" '{ v[NR] = $1 } END { r = int((NR + lost) * 0.99); printf "%.3f", (r > NR ? 2 : v[r > 0 ? r : 1]) * 1000 }')
  local ticks=$(( $(cpu_ticks "$3") - before ))
  echo "$qps $p99 $lost $(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" -v n="$queries" 'BEGIN { printf "%.1f", t * 1e6 / hz / n }') $mean"
}

# Warm-up: the backend marked up, sockets and threads made.
measure "$proxy" warm-d "$dnsdist_pid" >/dev/null
measure "$roomy" warm-r "$roomy_pid" >/dev/null
measure "$core_port" warm-c "$core_PID" >/dev/null
[ -z "${BASELINE:-}" ] || measure "$base_port" warm-b "$base_PID" >/dev/null

direct=$(measure "$records" direct "$records_pid" | cut -d' ' -f1)
: >"$work/core" && : >"$work/dnsdist" && : >"$work/roomy" && : >"$work/base"
for round in $(seq 1 "$rounds"); do
  if (( round % 2 )); then
    measure "$proxy" "d$round" "$dnsdist_pid" >>"$work/dnsdist"
    measure "$roomy" "r$round" "$roomy_pid" >>"$work/roomy"
    measure "$core_port" "c$round" "$core_PID" >>"$work/core"
    [ -z "${BASELINE:-}" ] || measure "$base_port" "b$round" "$base_PID" >>"$work/base"
  else
    [ -z "${BASELINE:-}" ] || measure "$base_port" "b$round" "$base_PID" >>"$work/base"
    measure "$core_port" "c$round" "$core_PID" >>"$work/core"
    measure "$roomy" "r$round" "$roomy_pid" >>"$work/roomy"
    measure "$proxy" "d$round" "$dnsdist_pid" >>"$work/dnsdist"
  fi
done

median() { # file column
  sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
core_qps=$(median "$work/core" 1) dnsdist_qps=$(median "$work/dnsdist" 1) roomy_qps=$(median "$work/roomy" 1)
core_p99=$(median "$work/core" 2) dnsdist_p99=$(median "$work/dnsdist" 2) roomy_p99=$(median "$work/roomy" 2)
echo "cache misses forwarded to one nameserver (dnsperf, 8 clients, ${outstanding} outstanding${OFFERED:+, at most $OFFERED a second}, ${rounds} rounds of ${queries} queries, medians):"
echo "  nameserver directly     ${direct} qps"
echo "  dnsdist                 ${dnsdist_qps} qps  p99 ${dnsdist_p99} ms  mean $(median "$work/dnsdist" 5) ms   rounds: $(cut -d' ' -f1 "$work/dnsdist" | xargs)"
echo "  dnsdist, room for 500   ${roomy_qps} qps  p99 ${roomy_p99} ms  mean $(median "$work/roomy" 5) ms   rounds: $(cut -d' ' -f1 "$work/roomy" | xargs)"
echo "  core listener           ${core_qps} qps  p99 ${core_p99} ms  mean $(median "$work/core" 5) ms   rounds: $(cut -d' ' -f1 "$work/core" | xargs)"
python3 -c "print('  core / dnsdist          %.2f qps, p99 %.2f' % ($core_qps / max($dnsdist_qps, 1), $core_p99 / max($dnsdist_p99, 1e-9)))"
python3 -c "print('  core / dnsdist w. room  %.2f qps, p99 %.2f' % ($core_qps / max($roomy_qps, 1), $core_p99 / max($roomy_p99, 1e-9)))"
echo "  CPU per query (core, dnsdist, dnsdist with room): $(median "$work/core" 4) / $(median "$work/dnsdist" 4) / $(median "$work/roomy" 4) us"
echo "  lost queries (core, dnsdist, dnsdist with room): $(cut -d' ' -f3 "$work/core" | xargs) / $(cut -d' ' -f3 "$work/dnsdist" | xargs) / $(cut -d' ' -f3 "$work/roomy" | xargs)"
if [ -n "${BASELINE:-}" ]; then
  base_qps=$(median "$work/base" 1) base_p99=$(median "$work/base" 2)
  echo "  baseline core           ${base_qps} qps  p99 ${base_p99} ms  mean $(median "$work/base" 5) ms   rounds: $(cut -d' ' -f1 "$work/base" | xargs)"
  python3 -c "print('  baseline / dnsdist      %.2f qps, p99 %.2f' % ($base_qps / max($dnsdist_qps, 1), $base_p99 / max($dnsdist_p99, 1e-9)))"
  echo "  CPU per query (baseline): $(median "$work/base" 4) us; lost: $(cut -d' ' -f3 "$work/base" | xargs)"
fi
