#!/usr/bin/env bash
# Starts the IP-information fixture on a free port and asks each route in each mode once.
set -euo pipefail

source "$(dirname "$0")/../http/start_fixture.sh"
start_fixture "$1"

expect ipwho "$(call "$base/ipwho.is/")" '"country_code":"JP"'
expect myip "$(call "$base/api.myip.com/?ip=198.51.100.1&cc=DE")" '{"ip":"198.51.100.1","country":"Japan","cc":"DE"}'
expect ident "$(call "$base/ident.me/json")" '"cc":"JP"'
expect ip-api "$(call "$base/ip-api.com/json")" '"query":"203.0.113.7"'
expect ipinfo "$(call "$base/ipinfo.io/json")" '"country":"JP"'
expect probe "$(call -o /dev/null -w '%{http_code}' "$base/generate_204")" 204
expect peer "$(call "$base/peer")" '"address":"127.0.0.1"'
expect garbage "$(call "$base/ipinfo.io/json?mode=garbage")" '<html>'
expect wrong-shape "$(call "$base/ipinfo.io/json?mode=wrong-shape")" 'RateLimited'
expect status "$(call -o /dev/null -w '%{http_code}' "$base/generate_204?mode=status&status=404")" 404
expect slow "$(call -o /dev/null -w '%{time_total}' "$base/ip-api.com/json?mode=slow&delay_ms=300")" '0.3'
if curl --noproxy "*" -sS -m 1 "$base/ident.me/json?mode=hang" >/dev/null 2>&1; then echo "FAIL hang: answered"; exit 1; fi
held_out=$(mktemp)
call "$base/ipinfo.io/json?mode=held&hold=smoke" >"$held_out" &
held=$!
# Released once it is held: a release before the request came lets nothing go.
for _ in $(seq 50); do
  call "$base/release?hold=smoke" >/dev/null
  kill -0 "$held" 2>/dev/null || break
  sleep 0.1
done
wait "$held"
expect held "$(cat "$held_out")" '"country":"JP"'
rm -f "$held_out"
echo "fixture ipinfo smoke test passed"
