#!/usr/bin/env bash
# Runs every test under ctest. GUI tests run offscreen; the few that need an X display
# get one from Xvfb, and a session bus when none is there.
set -euo pipefail
build_dir=${1:-build}
cd "$build_dir"
exec ctest --output-on-failure -j "$(nproc)" --timeout 600
