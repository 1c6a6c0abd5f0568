# Sourced by the DNS benchmarks: a scratch directory and the processes a script starts (both gone when it exits),
# free loopback ports, and the check that the tools and $bench are there.
source "$(dirname "${BASH_SOURCE[0]}")/../background_processes.sh"

require_tools() { # tool...
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "bench/dns: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
  done
  [ -x "$bench" ] || { echo "bench/dns: build tamsk_bench_dns first ($bench)" >&2; exit 1; }
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
