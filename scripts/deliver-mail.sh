#!/usr/bin/env bash
# Delivers new mail to the stand-in mailbox of a running scripts/try.sh: each FILE
# (a whole message, .eml) arrives in the inbox, unread, as if just received (with
# several accounts, in the first one's). With no FILE a short message is made up, so
# new-mail behaviour can be tried at once.
#
# Usage: scripts/deliver-mail.sh [FILE...]   (FILE named from the current folder)
set -euo pipefail
# The caller's folder stays the current one: FILE is named from there.
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NALVO_TRY_BUILD_DIR:-build-try}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
folder="$build/try-deliver"
if [ ! -d "$folder" ]; then
  echo "deliver-mail.sh: no running try session ($folder is missing)" >&2
  exit 1
fi
drop() {
  # Written under a hidden name and moved in, so a half-written file is never read.
  local name
  name="$(date +%s%N)-$RANDOM.eml"
  cat > "$folder/.$name"
  mv "$folder/.$name" "$folder/$name"
}
if [ $# -eq 0 ]; then
  now=$(date -R)
  printf 'From: Grace Hopper <grace@example.org>\r\nTo: ada@example.com\r\nSubject: New mail at %s\r\nDate: %s\r\nMessage-ID: <%s@example.org>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nDelivered while Nalvo runs.\r\n' \
    "$(date +%H:%M:%S)" "$now" "$(date +%s%N)" | drop
else
  for file in "$@"; do
    [ -f "$file" ] && [ -r "$file" ] || { echo "deliver-mail.sh: cannot read $file" >&2; exit 1; }
  done
  for file in "$@"; do drop < "$file"; done
fi
echo "Delivered; Nalvo shows it with its next sync (Ctrl+S syncs now)."
