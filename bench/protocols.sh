#!/usr/bin/env bash
# Single-stream throughput through TamskCore's trojan, vmess and vless outbounds to Debian's servers (v2ray for
# vmess and vless, trojan for trojan), against a v2ray client (socks inbound, the same outbound) on the same path
# in the same run. All on 127.0.0.1 by default, with a certificate made here by openssl. Prints MB/s for upload (client to
# target) and download, the medians of the repeats with their lowest and highest, and the ratio TamskCore / v2ray
# client (above 1: ahead). A loopback stream varies between measurements by more than the differences measured, so
# the two contenders take turns in every repeat, each going first in every other one, and may be held to the same
# CPUs with every other process of the run. With VETH=1 (as root) each server runs in a network namespace of its own
# behind a veth pair, the way a remote server is reached, and the clients and the measuring ends in a second one
# (the sink or source listens on that side's veth address, so a stream crosses the pair both to and from the server).
# A column gives how many CPUs the server kept busy while each client ran (medians): a server about as busy with
# either client sets the pace of both, and another, on loopback, the TCP segments sent on the machine per MB carried
# (medians; every connection of the path): a server that writes small pieces sends each as a segment of its own
# while its reader's window is open, and several in one while the reader lags, which on loopback changes its cost
# per MB with the reader's pace. Downloads take a third turn with a client that does no work on the bytes (the
# core's handshake and request, then only reads of the socket, counting ciphertext): what the server carries when
# nothing but its own work and the reading pattern limit it.
# With BASELINE another core (another build's tamsk_bench_protocols) takes its turn in every repeat as well, with the
# same profile, and a column gives this core / the baseline (the median of the ratios within each repeat). The load
# average closes every line.
#
#   bench/protocols.sh [build-dir]     (default: build; needs the targets tamsk_bench_protocols, tamsk_bench_client)
# Environment: SECONDS_PER_RUN (default 3), REPEATS (default 7), CASES (default: all, space-separated),
# CPUS (a taskset CPU list such as 4-7 for the servers, both clients and the measuring ends; default: no pinning),
# BASELINE (another build's tamsk_bench_protocols, run in the same rounds), DIRECTIONS (default "up down"),
# VETH (1: the servers behind a veth pair; TCP_CC then sets both namespaces' TCP congestion control).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
bench="$build/bin/tamsk_bench_protocols"
client="$build/bin/tamsk_bench_client"
seconds="${SECONDS_PER_RUN:-3}"
repeats="${REPEATS:-7}"
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
baseline="${BASELINE:-}"
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "missing baseline $baseline" >&2; exit 1; }
contenders=(tamsk v2ray)
[ -n "$baseline" ] && contenders+=(baseline)
# Every protocol over every transport it has: vmess and vless over plain TCP, TLS, WebSocket and WebSocket in TLS,
# trojan (TLS always) over TLS and WebSocket in TLS.
cases="${CASES:-vmess-tcp vmess-tls vmess-ws vmess-wss vless-tcp vless-tls vless-ws vless-wss trojan-tls trojan-wss}"
for binary in "$bench" "$client"; do
  [ -x "$binary" ] || { echo "missing $binary: build tamsk_bench_protocols and tamsk_bench_client" >&2; exit 1; }
done
for tool in v2ray trojan openssl; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 1; }
done

source "$root/bench/background_processes.sh"

# Where the servers listen and are reached, the address of the measuring ends, and the namespaces of each side
# (none on loopback).
server_listen=127.0.0.1
server_address=127.0.0.1
target_address=127.0.0.1
machine=""
origin=""
if [ "${VETH:-0}" = 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "VETH=1 makes network namespaces: run as root" >&2; exit 1; }
  machine="tamsk-protocols-m$$"
  origin="tamsk-protocols-o$$"
  source "$root/bench/veth_namespaces.sh"
  trap 'cleanup; remove_veth_namespaces "$machine" "$origin"' EXIT
  veth_namespaces "$machine" "$origin" 10.234.0 "pm$$" "po$$"
  server_listen=0.0.0.0
  server_address=10.234.0.2
  target_address=10.234.0.1
fi
in_machine=()
[ -n "$machine" ] && in_machine=(ip netns exec "$machine")

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
uuid=b831381d-6324-4d53-ad4f-8cda48b30811
password=bench-password

# The server side of a case, as a v2ray inbound or a trojan configuration; sets server_port.
start_server() { # case
  server_port="$("$client" freeport)"
  local protocol="${1%%-*}" transport="${1#*-}" settings stream
  local tls='"tlsSettings": {"certificates": [{"certificateFile": "'"$work/cert.pem"'", "keyFile": "'"$work/key.pem"'"}]}'
  case "$transport" in
    tcp) stream='{"network": "tcp"}' ;;
    tls) stream='{"network": "tcp", "security": "tls", '"$tls"'}' ;;
    ws) stream='{"network": "ws", "wsSettings": {"path": "/tunnel"}}' ;;
    wss) stream='{"network": "ws", "wsSettings": {"path": "/tunnel"}, "security": "tls", '"$tls"'}' ;;
  esac
  if [ "$1" = trojan-tls ]; then
    cat >"$work/$1-server.json" <<JSON
{"run_type": "server", "local_addr": "$server_listen", "local_port": $server_port, "remote_addr": "127.0.0.1",
 "remote_port": $("$client" freeport), "password": ["$password"], "log_level": 3,
 "ssl": {"cert": "$work/cert.pem", "key": "$work/key.pem"}}
JSON
    START_NETNS="$origin" start "$1-server" "$server_port" "${pin[@]}" trojan -c "$work/$1-server.json"
    return
  fi
  case "$protocol" in
    vmess) settings='{"clients": [{"id": "'"$uuid"'", "alterId": 0}]}' ;;
    vless) settings='{"clients": [{"id": "'"$uuid"'"}], "decryption": "none"}' ;;
    trojan) settings='{"clients": [{"password": "'"$password"'"}]}' ;;
  esac
  cat >"$work/$1-server.json" <<JSON
{"log": {"loglevel": "none"},
 "inbounds": [{"listen": "$server_listen", "port": $server_port, "protocol": "$protocol", "settings": $settings,
               "streamSettings": $stream}],
 "outbounds": [{"protocol": "freedom"}]}
JSON
  START_NETNS="$origin" start "$1-server" "$server_port" "${pin[@]}" v2ray -config "$work/$1-server.json"
}

# The two clients of a case: TamskCore with the proxy in its profile, and v2ray with the same outbound; sets
# tamsk_port and v2ray_port.
start_clients() { # case
  local protocol="${1%%-*}" transport="${1#*-}" proxy outbound stream
  proxy='"name": "p", "type": "'"$protocol"'", "server": "'"$server_address"'", "port": '"$server_port"
  case "$protocol" in
    vmess)
      proxy+=', "uuid": "'"$uuid"'", "alterId": 0, "cipher": "aes-128-gcm"'
      outbound='{"vnext": [{"address": "'"$server_address"'", "port": '"$server_port"', "users": [{"id": "'"$uuid"'", "alterId": 0, "security": "aes-128-gcm"}]}]}' ;;
    vless)
      proxy+=', "uuid": "'"$uuid"'"'
      outbound='{"vnext": [{"address": "'"$server_address"'", "port": '"$server_port"', "users": [{"id": "'"$uuid"'", "encryption": "none"}]}]}' ;;
    trojan)
      proxy+=', "password": "'"$password"'", "sni": "localhost"'
      outbound='{"servers": [{"address": "'"$server_address"'", "port": '"$server_port"', "password": "'"$password"'"}]}' ;;
  esac
  local tls='"security": "tls", "tlsSettings": {"serverName": "localhost", "allowInsecure": true}'
  case "$transport" in
    tcp) stream='{"network": "tcp"}' ;;
    tls)
      stream='{"network": "tcp", '"$tls"'}'
      proxy+=', "tls": true, "servername": "localhost", "skip-cert-verify": true' ;;
    ws)
      stream='{"network": "ws", "wsSettings": {"path": "/tunnel"}}'
      proxy+=', "network": "ws", "ws-opts": {"path": "/tunnel"}' ;;
    wss)
      stream='{"network": "ws", "wsSettings": {"path": "/tunnel"}, '"$tls"'}'
      proxy+=', "tls": true, "servername": "localhost", "skip-cert-verify": true, "network": "ws", "ws-opts": {"path": "/tunnel"}' ;;
  esac
  [ "$protocol" = trojan ] && proxy+=', "skip-cert-verify": true'
  echo '{"proxies": [{'"$proxy"'}], "rules": ["MATCH,p"]}' >"$work/$1-profile.json"
  tamsk_port="$("$client" freeport)"
  START_NETNS="$machine" start "$1-tamsk" "$tamsk_port" "${pin[@]}" "$bench" proxy "$tamsk_port" "$work/$1-profile.json"
  if [ -n "$baseline" ]; then
    baseline_port="$("$client" freeport)"
    START_NETNS="$machine" start "$1-baseline" "$baseline_port" "${pin[@]}" "$baseline" proxy "$baseline_port" "$work/$1-profile.json"
  fi

  v2ray_port="$("$client" freeport)"
  cat >"$work/$1-client.json" <<JSON
{"log": {"loglevel": "none"},
 "inbounds": [{"listen": "127.0.0.1", "port": $v2ray_port, "protocol": "socks", "settings": {"auth": "noauth"}}],
 "outbounds": [{"protocol": "$protocol", "settings": $outbound, "streamSettings": $stream}]}
JSON
  START_NETNS="$machine" start "$1-v2ray" "$v2ray_port" "${pin[@]}" v2ray -config "$work/$1-client.json"
}

# MB/s of one measurement: throughput <direction> <contender> <case>
throughput() {
  if [ "$2" = drain ]; then
    "${in_machine[@]}" "${pin[@]}" "$bench" drain "$work/$3-profile.json" "$seconds" "$target_address" |
      awk '{print $2}'
  else
    local port_of="${2}_port"
    "${in_machine[@]}" "${pin[@]}" "$bench" throughput "$1" "${!port_of}" "$seconds" "$target_address" |
      awk '{print $2}'
  fi
}
# Seconds of CPU a process has used so far, and the clock.
cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"; }
# TCP segments sent so far in this script's network namespace: every connection of the path on loopback (an MSS of
# 64 KiB, so each piece as it left). With VETH=1 the streams run in the namespaces, out of this count (and there the
# kernel counts a large segment as the MSS-sized ones it stands for), so the column is printed on loopback alone.
tcp_segments() {
  awk '$1 == "Tcp:" { if (!column) { for (i = 2; i <= NF; i++) if ($i == "OutSegs") column = i } else print $column }' \
    /proc/net/snmp
}
now() { date +%s.%N; }
# The median of a file of figures, and "median (lowest-highest)".
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
summary() { printf '%s (%s-%s)' "$(median "$1")" "$(sort -n "$1" | head -1)" "$(sort -n "$1" | tail -1)"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "Protocol outbounds: single-stream MB/s through TamskCore and through a v2ray client to the same server"
path=loopback
[ -n "$machine" ] && path="servers behind a veth pair, TCP congestion control $(tcp_congestion_control "$origin")"
echo "($(nproc) CPUs${CPUS:+, pinned to $CPUS}, ${seconds}s per measurement, median (lowest-highest) of $repeats, $path," \
  "$(v2ray -version </dev/null | head -1 | cut -d' ' -f1-2))"
printf '%-12s %-5s %-24s %-24s %7s  %-28s %-28s %-24s' case dir tamsk v2ray ratio "server CPUs (tamsk / v2ray)" \
  "segments/MB (tamsk / v2ray)" "no-work client"
[ -n "$baseline" ] && printf ' %-24s %-16s' baseline "tamsk / baseline"
printf ' %s\n' load
for case in $cases; do
  start_server "$case"
  start_clients "$case"
  server_pid_of="${case//[^A-Za-z0-9_]/_}_server_pid"
  for direction in ${DIRECTIONS:-up down}; do
    for contender in "${contenders[@]}" drain; do
      : >"$work/$contender.$direction"; : >"$work/$contender.$direction.server"; : >"$work/$contender.$direction.segments"
    done
    for round in $(seq "$repeats"); do
      # Each contender goes first in turn; the no-work client takes every place in turn.
      shift_by=$(((round + 1) % ${#contenders[@]}))
      order=("${contenders[@]:shift_by}" "${contenders[@]:0:shift_by}")
      slot=$((round % (${#contenders[@]} + 1)))
      [ "$direction" = down ] && order=("${order[@]:0:slot}" drain "${order[@]:slot}")
      for contender in "${order[@]}"; do
        cpu_before="$(cpu_seconds "${!server_pid_of}")"; started="$(now)"; segments_before="$(tcp_segments)"
        throughput "$direction" "$contender" "$case" >>"$work/$contender.$direction"
        awk -v used="$(cpu_seconds "${!server_pid_of}")" -v before="$cpu_before" -v start="$started" -v end="$(now)" \
          'BEGIN { printf "%.2f\n", (used - before) / (end - start) }' >>"$work/$contender.$direction.server"
        awk -v sent="$(tcp_segments)" -v before="$segments_before" -v rate="$(tail -1 "$work/$contender.$direction")" \
          -v seconds="$seconds" 'BEGIN { printf "%.0f\n", (rate > 0 ? (sent - before) / (rate * seconds) : 0) }' \
          >>"$work/$contender.$direction.segments"
      done
    done
    tamsk="$(summary "$work/tamsk.$direction")"
    v2ray="$(summary "$work/v2ray.$direction")"
    server="$(median "$work/tamsk.$direction.server") / $(median "$work/v2ray.$direction.server")"
    segments=-
    [ -z "$machine" ] && segments="$(median "$work/tamsk.$direction.segments") / $(median "$work/v2ray.$direction.segments")"
    drain=-
    [ -s "$work/drain.$direction" ] && drain="$(summary "$work/drain.$direction")"
    printf '%-12s %-5s %-24s %-24s %7s  %-28s %-28s %-24s' "$case" "$direction" "$tamsk" "$v2ray" \
      "$(ratio "${tamsk%% *}" "${v2ray%% *}")" "$server" "$segments" "$drain"
    if [ -n "$baseline" ]; then
      base="$(summary "$work/baseline.$direction")"
      paste "$work/tamsk.$direction" "$work/baseline.$direction" |
        awk '{ if ($2 > 0) printf "%.3f\n", $1 / $2 }' >"$work/baseline.$direction.ratios"
      printf ' %-24s %-16s' "$base" "$(median "$work/baseline.$direction.ratios" | xargs printf '%.2f')"
    fi
    printf ' %s\n' "$(load)"
  done
done
