#!/usr/bin/env bash
# The absolute-form (plain HTTP proxy) path of TamskCore against CONNECT through the same core, a direct
# download and, when installed, Debian's v2ray http inbound; all on 127.0.0.1, all in this run. curl is the
# client (-x for the absolute form, -p -x for CONNECT); the origin (bench/core/http_origin.py) sends a 1 GiB
# body with Content-Length and chunked (1 MiB chunks). Then the added latency per request on a kept-alive
# connection: REQUESTS small requests in one curl run, through the core against direct.
#
#   bench/http_path.sh [build-dir]      (needs the target tamsk_bench_proxy; curl, python3)
# Environment: REPEATS (default 3; figures are medians), REQUESTS (default 2000).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
client="$build/bin/tamsk_bench_client"
proxy="$build/bin/tamsk_bench_proxy"
repeats="${REPEATS:-3}"
requests="${REQUESTS:-2000}"
for binary in "$client" "$proxy"; do
  [ -x "$binary" ] || { echo "missing $binary: build tamsk_bench_proxy and tamsk_bench_client" >&2; exit 1; }
done

source "$root/bench/background_processes.sh"

truncate -s 1G "$work/body"
origin_port="$("$client" freeport)"
start origin "$origin_port" python3 "$root/bench/core/http_origin.py" "$origin_port" "$work/body"
tamsk_port="$("$client" freeport)"
start tamsk "$tamsk_port" "$proxy" "$tamsk_port"
have_v2ray=0
if command -v v2ray >/dev/null; then
  v2ray_port="$("$client" freeport)"
  cat >"$work/v2ray.json" <<JSON
{"log": {"loglevel": "none"},
 "inbounds": [{"listen": "127.0.0.1", "port": $v2ray_port, "protocol": "http", "settings": {}}],
 "outbounds": [{"protocol": "freedom"}]}
JSON
  start v2ray "$v2ray_port" v2ray -config "$work/v2ray.json"
  have_v2ray=1
fi

origin="http://127.0.0.1:$origin_port"
fetch() { # MB/s of one download: url, curl options...
  local url="$1"; shift
  curl -s --noproxy '' "$@" -o /dev/null -w '%{speed_download}' "$url" | awk '{ printf "%.0f", $1 / 1e6 }'
}
median() { tr ' ' '\n' | sort -n | awk 'NF { v[++n] = $1 } END { print v[int((n + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

fetch "$origin/length" >/dev/null  # the body's pages into the cache before anything is measured
echo "TamskCore absolute-form HTTP path ($(nproc) CPUs, 1 GiB bodies, median of $repeats, loopback)"
for body in length chunked; do
  declare -A runs=()
  for _ in $(seq "$repeats"); do
    runs[direct]+=" $(fetch "$origin/$body")"
    runs[absolute]+=" $(fetch "$origin/$body" -x "http://127.0.0.1:$tamsk_port")"
    runs[connect]+=" $(fetch "$origin/$body" -p -x "http://127.0.0.1:$tamsk_port")"
    [ "$have_v2ray" = 1 ] && runs[v2ray]+=" $(fetch "$origin/$body" -x "http://127.0.0.1:$v2ray_port")"
  done
  direct="$(echo "${runs[direct]}" | median)"
  absolute="$(echo "${runs[absolute]}" | median)"
  connect="$(echo "${runs[connect]}" | median)"
  line="  $body: direct $direct MB/s | absolute-form $absolute MB/s ($(ratio "$absolute" "$direct") x direct, $(ratio "$absolute" "$connect") x CONNECT) | CONNECT $connect MB/s"
  if [ "$have_v2ray" = 1 ]; then
    v2ray="$(echo "${runs[v2ray]}" | median)"
    line+=" | v2ray http inbound $v2ray MB/s (absolute-form $(ratio "$absolute" "$v2ray") x)"
  fi
  echo "$line"
  unset runs
done

# Added latency per request on a kept-alive connection: one curl run fetching the same small URL many times.
urls=()
for _ in $(seq "$requests"); do urls+=("$origin/small"); done
per_request_us() { # curl options...
  local start end
  start="$(date +%s%N)"
  curl -s --noproxy '' "$@" "${urls[@]}" >/dev/null
  end="$(date +%s%N)"
  echo $(( (end - start) / 1000 / requests ))
}
direct_runs="" tamsk_runs="" v2ray_runs=""
for _ in $(seq "$repeats"); do
  direct_runs+=" $(per_request_us)"
  tamsk_runs+=" $(per_request_us -x "http://127.0.0.1:$tamsk_port")"
  [ "$have_v2ray" = 1 ] && v2ray_runs+=" $(per_request_us -x "http://127.0.0.1:$v2ray_port")"
done
direct="$(echo "$direct_runs" | median)"
tamsk="$(echo "$tamsk_runs" | median)"
line="  kept-alive requests ($requests): direct $direct us each | through TamskCore $tamsk us (+$((tamsk - direct)) us)"
if [ "$have_v2ray" = 1 ]; then
  v2ray="$(echo "$v2ray_runs" | median)"
  line+=" | v2ray http inbound $v2ray us (+$((v2ray - direct)) us)"
fi
echo "$line"
