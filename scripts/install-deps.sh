#!/usr/bin/env bash
# Installs the Debian 12 packages that the three programs, their tests and benchmarks need; with --fuzz also
# clang and libFuzzer for `make fuzz`.
# Idempotent: when every package is already installed it returns without touching apt.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkgconf git curl ca-certificates
  # application
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-svg-dev
  qt6-declarative-dev qt6-webengine-dev qt6-webengine-dev-tools libqt6sql6-sqlite
  libqt6opengl6-dev qt6-l10n-tools libgl-dev libxkbcommon-dev libx11-dev libxtst-dev
  qcoro-qt6-dev qtkeychain-qt6-dev
  # shared libraries
  nlohmann-json3-dev libyaml-dev libyaml-cpp-dev libssl-dev libboost1.81-dev libmaxminddb-dev libjemalloc-dev
  # tests
  libgtest-dev libgmock-dev xvfb xauth x11-utils imagemagick dbus dbus-x11 gnome-keyring libsecret-tools
  trayer xdg-utils openbox
  libglib2.0-bin gsettings-desktop-schemas dconf-gsettings-backend dconf-service
  tinyproxy microsocks dante-server shadowsocks-libev v2ray trojan openssl wget python3-requests
  dnsmasq-base dnsdist dnsperf
  # benchmarks' real readers (bench/core/iperf_pairs.py and the iperf3 figures of bench/README.md)
  iperf3 proxychains4
  # Windows cross-build of the Qt-free programs, run under wine
  g++-mingw-w64-x86-64-posix wine64 wine
  # fonts and icons
  fonts-noto-cjk fonts-noto-color-emoji fonts-material-design-icons-iconfont
)

if [ "${1:-}" = --fuzz ]; then
  # clang with libFuzzer and the sanitizers' runtimes, llvm-symbolizer for readable reports
  packages+=(clang-14 libclang-rt-14-dev llvm-14)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# Another install may hold the package manager's locks: wait for it (up to 15 minutes) instead of failing.
lock_wait=(-o DPkg::Lock::Timeout=900)
update_errors=$(mktemp)
trap 'rm -f "$update_errors"' EXIT
for _ in $(seq 180); do
  "${sudo_cmd[@]}" apt-get update -qq "${lock_wait[@]}" 2>"$update_errors" && break
  cat "$update_errors" >&2
  grep -q "Could not get lock" "$update_errors" || exit 1
  echo "install-deps: waiting for another package manager run to finish"
  sleep 5
done
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${lock_wait[@]}" "${missing[@]}"
