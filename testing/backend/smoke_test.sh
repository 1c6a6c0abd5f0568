#!/usr/bin/env bash
# Starts the fixture backend on a free port and walks the demo account through the main routes.
set -euo pipefail

source "$(dirname "$0")/../http/start_fixture.sh"
start_fixture "$1" --port 0

expect probe "$(call "$base/v3/status/check")" '"ok"'
expect seed "$(call "$base/config.json")" "\"active_endpoints\":[\"$base\"]"
expect unauthorized "$(call -o /dev/null -w '%{http_code}' "$base/v3/client/me")" 401

login=$(call -H 'Content-Type: application/json' -d '{"email":"demo@example.com","password":"orvane-demo"}' \
  "$base/v3/client/auth/login")
token=$(printf '%s' "$login" | sed -n 's/.*"token":"\([0-9a-f]*\)".*/\1/p')
[ -n "$token" ] || { echo "FAIL login: $login"; exit 1; }
auth=(-H "Authorization: Bearer $token" -H 'Content-Type: application/json')

expect me "$(call "${auth[@]}" "$base/v3/client/me")" '"email":"demo@example.com"'
expect config "$(call "${auth[@]}" -H 'Accept: text/yaml' "$base/v3/client/subscription/config")" 'proxy-groups:'
# The demo profile is shaped as the service's: the brand group's first member is the automatic one over the lines.
expect demo-brand-group "$(call "${auth[@]}" -H 'Accept: text/yaml' "$base/v3/client/subscription/config" | tr '\n' '|')" \
  '- name: Velmora|    type: select|    proxies:|      - "自动选择"|      - "香港 01"|      - "日本 01"|'
expect demo-auto-member "$(call "${auth[@]}" -H 'Accept: text/yaml' "$base/v3/client/subscription/config")" \
  "url: \"$base/v3/status/check\""
for account in fresh expired; do
  expect "seeded-$account" "$(call -H 'Content-Type: application/json' \
    -d "{\"email\":\"$account@example.com\",\"password\":\"orvane-demo\"}" "$base/v3/client/auth/login")" '"token":'
done
call -H 'Content-Type: application/json' -d '{"lines":[{"name":"本地 http","type":"http","port":18080}]}' \
  "$base/__fixture/settings" >/dev/null
expect lines "$(call "${auth[@]}" -H 'Accept: text/yaml' "$base/v3/client/subscription/config")" \
  "url: \"$base/v3/status/check\""
expect bad-lines "$(call -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' -d '{"lines":[{"name":"x"}]}' \
  "$base/__fixture/settings")" 400
expect plans "$(call "$base/v3/client/plan/fetch_v2")" '"name":"标准版"'
expect coupon "$(call "${auth[@]}" -d '{"code":"SAVE10","plan_id":"2"}' "$base/v3/client/coupon/check")" '"value":1000'

order=$(call "${auth[@]}" -d '{"plan_id":"2","period":"year","method":"10"}' "$base/v3/client/order/save")
trade=$(printf '%s' "$order" | sed -n 's/.*"trade_no":"\([0-9]*\)".*/\1/p')
expect order "$order" "$base/pay/$trade"
expect paid "$(call -X POST "$base/__fixture/orders/$trade/paid")" '"ok":true'
expect orders "$(call "${auth[@]}" "$base/v3/client/order/fetch")" '"status":2'
expect refused "$(call "${auth[@]}" -d "{\"trade_no\":\"$trade\"}" "$base/v3/client/order/cancel")" 'ORDER_STATUS_ERROR'

call -H 'Content-Type: application/json' -d '{"path":"/v3/client/plan/fetch_v2","status":503,"times":1}' \
  "$base/__fixture/fault" >/dev/null
expect fault "$(call -o /dev/null -w '%{http_code}' "$base/v3/client/plan/fetch_v2")" 503
expect fault-spent "$(call -o /dev/null -w '%{http_code}' "$base/v3/client/plan/fetch_v2")" 200
echo "fixture backend smoke test passed"
