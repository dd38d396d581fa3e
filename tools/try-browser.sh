#!/usr/bin/env bash
# The "browser" of scripts/try.sh: follows the stand-in sign-in page's redirect
# back to Nalvo's loopback listener. Loopback addresses only.
set -euo pipefail
url=${1:-}
case "$url" in
  http://127.0.0.1:*) ;;
  *) echo "try-browser: refusing $url (only the loopback stand-in)" >&2; exit 1 ;;
esac
exec curl -sS -o /dev/null --max-redirs 2 -L --proto =http --proto-redir =http "$url"
