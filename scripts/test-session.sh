#!/usr/bin/env bash
# Runs a command the way the tests need it: a private D-Bus session with an
# unlocked gnome-keyring (Secret Service) and a virtual X display.
# Usage: scripts/test-session.sh COMMAND [ARGS...]
set -euo pipefail

if [ -z "${NALVO_IN_TEST_SESSION:-}" ]; then
  export NALVO_IN_TEST_SESSION=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$@"
fi

# A throwaway keyring home, so the user's real keyring is never touched.
keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
export XDG_DATA_HOME="$keyring_home/data"
export XDG_RUNTIME_DIR="$keyring_home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Any password creates and unlocks a fresh login keyring.
eval "$(printf 'nalvo-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize)"
export GNOME_KEYRING_CONTROL
"$@"
