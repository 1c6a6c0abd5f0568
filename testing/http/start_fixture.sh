# Sourced by the fixtures' smoke tests: start_fixture <binary> [arguments...] starts a fixture server in the
# background, stops it when the script exits, and sets `base` to the base address it announces.
start_fixture() {
  fixture_out=$(mktemp)
  "$@" >"$fixture_out" &
  fixture_pid=$!
  trap 'kill "$fixture_pid" 2>/dev/null || true; rm -f "$fixture_out"' EXIT
  for _ in $(seq 100); do
    [ -s "$fixture_out" ] && break
    sleep 0.1
  done
  base=$(head -n 1 "$fixture_out")
  case "$base" in http://127.0.0.1:*) ;; *) echo "no base address announced: '$base'"; exit 1 ;; esac
}

call() { curl --noproxy '*' -sS -m 10 "$@"; }
expect() { # expect <what> <text> <needle>
  case "$2" in *"$3"*) ;; *) echo "FAIL $1: expected '$3' in: $2"; exit 1 ;; esac
}
