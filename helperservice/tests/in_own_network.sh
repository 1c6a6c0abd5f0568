#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only its loopback interface: the fixed port of the
# service is then free for it whatever other tests run beside it, and nothing it leaves behind (connections
# waiting out their close) reaches them. Making a namespace takes the right to (root).
set -euo pipefail
exec unshare --net -- bash -c 'ip link set lo up && exec "$@"' in-own-network "$@"
