#!/bin/sh
# Runs a test inside a private D-Bus session whose Secret Service is a fresh GNOME keyring, unlocked with a test
# password, in a throwaway home: the user's own keyring is never touched. Without dbus-run-session or
# gnome-keyring-daemon the test still runs, told by ORVANE_KEYRING_SESSION=unavailable to skip.
#
#   tst_storage_keychain_session.sh <test executable> [arguments...]
set -u

if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    ORVANE_KEYRING_SESSION=unavailable exec "$@"
fi

scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -m 700 "$scratch/run"

HOME="$scratch" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
XDG_CACHE_HOME="$scratch/cache" ORVANE_KEYRING_SESSION=1 \
    dbus-run-session -- sh -c '
        if ! printf "test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; then
            ORVANE_KEYRING_SESSION=unavailable
        fi
        export ORVANE_KEYRING_SESSION
        exec "$@"' keyring-session "$@"
status=$?
exit $status
