#!/usr/bin/env bash
# Runs a test program on a virtual X display of its own. Tests that click and type
# through the X server must not share one: another program's window, menu grab or
# keyboard focus would take their input.
# Usage: scripts/own-display.sh PROGRAM [ARGS...]
set -uo pipefail

# Listing the tests draws nothing.
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done

errors=$(mktemp)
# Xvfb picks a free display itself and writes its number once it accepts clients.
exec {numbers}< <(exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>"$errors")
server=$!
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -f "$errors"
}
trap stop EXIT
trap 'exit 143' TERM INT

if ! read -r -t 60 number <&"$numbers" || [ -z "$number" ]; then
  echo "own-display.sh: Xvfb did not start" >&2
  cat "$errors" >&2
  exit 1
fi
export DISPLAY=":$number"
"$@"
