#!/usr/bin/env bash
# Try Nalvo without a Google account: builds Nalvo and the stand-in servers, serves a
# generated Gmail mailbox and a stand-in Google sign-in on loopback, and starts Nalvo
# in a throwaway home (its own folders, keyring and session bus) pointed at them.
# The sign-in's browser step is answered by tools/try-browser.sh, so Nalvo comes up
# signed in. A screenshot of the main window is saved.
#
# Usage: scripts/try.sh [--headless] [--screenshot FILE] [stand-in options]
#   --headless       run on a virtual display, save the screenshot, quit
#   --screenshot F   where the screenshot goes (default <build>/screenshots/try-main-window.png)
#   --accounts N     sign in to N accounts of the stand-in (1 to 4, default 1), each with a
#                    mailbox of its own: the unified inbox, account colours, moving between
#                    accounts
#   stand-in options are passed on: --seed N, --messages N, --eml DIR, --mbox FILE,
#   --label ID, --latency MS, --fault METHOD:PATH:STATUS[:NTH] (see tools/standin/main.cpp)
# While it runs, scripts/deliver-mail.sh delivers new mail to it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${NALVO_TRY_BUILD_DIR:-build-try}
case "$build" in /*) ;; *) build="$root/$build" ;; esac

headless=0
accounts=1
shot="$build/screenshots/try-main-window.png"
standin_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --headless) headless=1 ;;
    --screenshot) shot=$2; shift ;;
    --accounts)
      accounts=${2:-}
      case "$accounts" in [1-4]) ;; *) echo "try.sh: --accounts takes 1 to 4" >&2; exit 2 ;; esac
      standin_args+=("$1" "$2"); shift ;;
    *) standin_args+=("$1") ;;
  esac
  shift
done
case "$shot" in /*) ;; *) shot="$root/$shot" ;; esac

if [ -z "${NALVO_IN_TRY_SESSION:-}" ]; then
  bash scripts/install-deps.sh
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNALVO_BUILD_TESTS=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target nalvo nalvo-standin nalvo-window-shot
  export NALVO_IN_TRY_SESSION=1 NALVO_TRY_BUILD_DIR="$build"
  again=("$0")
  [ $headless = 1 ] && again+=(--headless)
  again+=(--screenshot "$shot" ${standin_args[@]+"${standin_args[@]}"})
  if [ $headless = 1 ] || [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "${again[@]}"
  fi
  exec dbus-run-session -- "${again[@]}"
fi

# Inside the private session: a throwaway home.
home=$(mktemp -d /tmp/nalvo-try.XXXXXX)
pids=()
cleanup() {
  for pid in ${pids[@]+"${pids[@]}"}; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'nalvo-try' | gnome-keyring-daemon --unlock --components=secrets --daemonize)"
export GNOME_KEYRING_CONTROL

# The desktop's web browser in this home is the stand-in one.
cat > "$XDG_DATA_HOME/applications/nalvo-try-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Stand-in browser
Exec=$root/tools/try-browser.sh %u
MimeType=x-scheme-handler/http;
NoDisplay=true
DESKTOP
printf '[Default Applications]\nx-scheme-handler/http=nalvo-try-browser.desktop\n' > "$XDG_CONFIG_HOME/mimeapps.list"

# scripts/deliver-mail.sh drops messages here; the stand-in delivers them as new mail.
deliver="$build/try-deliver"
"$build/tools/nalvo-standin" --env-file "$home/standin.env" --status-file "$home/status.json" \
  --deliver-dir "$deliver" ${standin_args[@]+"${standin_args[@]}"} &
standin=$!
pids+=($standin)
# A busy machine or a sanitizer build can take many seconds to start either program:
# wait for the condition while the process lives, within a generous bound.
for _ in $(seq 1200); do
  [ -f "$home/standin.env" ] && break
  kill -0 "$standin" 2>/dev/null || { echo "the stand-in server stopped before it was ready" >&2; exit 1; }
  sleep 0.1
done
[ -f "$home/standin.env" ] || { echo "the stand-in server did not start within 120 s" >&2; exit 1; }
set -a
. "$home/standin.env"
set +a

"$build/src/nalvo" &
nalvo=$!
pids+=($nalvo)
bus() { gdbus call --session "$@" >/dev/null 2>&1; }
for _ in $(seq 1200); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner com.orvendalim.Nalvo 2>/dev/null | grep -q true && break
  kill -0 "$nalvo" 2>/dev/null || { echo "Nalvo stopped before it was ready" >&2; exit 1; }
  sleep 0.1
done

signed_in() { sed -n 's/.*"signIns": \([0-9]*\).*/\1/p' "$home/status.json" 2>/dev/null || true; }
# Until the sign-ins happened and the sync after them has gone quiet.
wait_quiet() {
  local quiet=0 last="" status
  for _ in $(seq 600); do
    status=$(cat "$home/status.json" 2>/dev/null || true)
    if echo "$status" | grep -q '"tokenRequests": [1-9]' && echo "$status" | grep -q '"inFlight": 0' &&
       ! echo "$status" | grep -q '"gmailRequests": 0,'; then
      if [ "$status" = "$last" ]; then quiet=$((quiet + 1)); else quiet=0; fi
      [ $quiet -ge 5 ] && return 0
    fi
    last=$status
    sleep 0.2
  done
}

# Sign in: the same action as the window's "Add Google Account" button, once for each
# account; the stand-in's sign-in answers as the next account each time. Nalvo takes
# the action only when no sign-in and first sync of another account runs: it is asked
# again until the sign-in happened.
for account in $(seq "$accounts"); do
  for try in $(seq 60); do
    [ "$(signed_in)" -ge "$account" ] 2>/dev/null && break
    kill -0 "$nalvo" 2>/dev/null || { echo "Nalvo stopped while signing in" >&2; exit 1; }
    bus --dest com.orvendalim.Nalvo --object-path /com/orvendalim/Nalvo \
      --method org.gtk.Actions.Activate add-account '[]' '{}'
    for _ in $(seq 25); do
      [ "$(signed_in)" -ge "$account" ] 2>/dev/null && break
      sleep 0.2
    done
  done
  [ "$(signed_in)" -ge "$account" ] 2>/dev/null ||
    { echo "try.sh: sign-in $account of $accounts did not happen" >&2; exit 1; }
  wait_quiet
done

window=$(xdotool search --sync --onlyvisible --pid "$nalvo" --name '^Nalvo$' 2>/dev/null | head -1 || true)
if [ -n "$window" ]; then
  mkdir -p "$(dirname "$shot")"
  "$build/tools/nalvo-window-shot" "$window" "$shot" && echo "Screenshot of the main window: $shot"
else
  echo "try.sh: the main window was not found; no screenshot" >&2
fi

if [ $headless = 1 ]; then
  bus --dest com.orvendalim.Nalvo --object-path /com/orvendalim/Nalvo \
    --method org.gtk.Actions.Activate quit '[]' '{}'
  wait "$nalvo" || true
else
  echo "Nalvo runs against the stand-in mailbox; quit it (Ctrl+Q) to end."
  echo "New mail: scripts/deliver-mail.sh [FILE.eml] (a short message when no file is given)."
  wait "$nalvo" || true
fi
