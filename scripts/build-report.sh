#!/usr/bin/env bash
# Builds the whole tree from scratch without the compiler cache and reports what the build costs: the CPU time
# of the build (user + system, the figure that does not depend on how busy the machine is) and the 15 slowest
# translation units from .ninja_log.
#
#   scripts/build-report.sh [build directory (default build-report)] [jobs (default: nproc)] [CMake options...]
#
# CMake options narrow the build, e.g. -DORVANE_BUILD_APP=OFF for the core and the helper service alone.
#
# For where the time goes inside one file: run its command from <build>/compile_commands.json with clang++ and
# -ftime-trace (GCC has no such trace), and open the .json written beside the object in chrome://tracing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-build-report}
jobs=${2:-$(nproc)}
shift $(($# < 2 ? $# : 2))
times=$(mktemp)
trap 'rm -f "$times"' EXIT

rm -rf "$build_dir"
export CCACHE_DISABLE=1
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= "$@" >/dev/null
/usr/bin/time -f '%U %S %e' -o "$times" cmake --build "$build_dir" -j "$jobs" >/dev/null

read -r user sys wall <"$times"
echo "clean build with -j $jobs: CPU $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.0f s (user %.0f s, system %.0f s)", u + s, u, s }'), wall $(printf '%.0f' "$wall") s"
echo "slowest translation units (seconds, from .ninja_log):"
awk -F'\t' '!/^#/ && $4 ~ /\.(o|obj|gch)$/ { printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 }' "$build_dir/.ninja_log" \
  | sort -rn | head -15
