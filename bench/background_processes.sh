# Sourced by the benchmark scripts: a scratch directory and the processes a script starts, both gone when it exits.
# Needs $client (tamsk_bench_client) for waiting on ports.
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a command in the background, logged to $work/<name>.log, its pid in <name>_pid (characters other than
# letters, digits and _ in <name> read as _), and waits for its port on 127.0.0.1. With START_NETNS set (say
# `START_NETNS=<namespace> start ...`) the command runs in that network namespace and its port is awaited there.
start() { # name port command...
  local name="$1" port="$2"; shift 2
  local in_netns=()
  [ -n "${START_NETNS:-}" ] && in_netns=(ip netns exec "$START_NETNS")
  "${in_netns[@]}" "$@" >"$work/$name.log" 2>&1 &
  pids+=("$!")
  eval "${name//[^A-Za-z0-9_]/_}_pid=$!"
  "${in_netns[@]}" "$client" waitport "$port" || { echo "$name did not start:" >&2; cat "$work/$name.log" >&2; exit 1; }
}
