#!/bin/sh
# Lists the symbols the web module takes from the program: those it leaves undefined
# that our own libraries define. The program exports exactly these (a dynamic list) and
# keeps them even when nothing else of it uses them (--undefined), so the module binds to
# the program's one copy of the code and its state instead of bringing its own.
# Usage: web-module-exports.sh NM MODULE EXPORTS_LIST UNDEFINED_RSP ARCHIVE...
set -eu
nm=$1 module=$2 exports=$3 undefined=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$nm" -D --undefined-only --format=just-symbols "$module" | sort -u > "$work/wanted"
for archive in "$@"; do
  "$nm" -g --defined-only --format=just-symbols "$archive" 2>/dev/null || true
done | grep -v ':$' | sort -u > "$work/ours"
comm -12 "$work/wanted" "$work/ours" > "$work/both"
{
  echo '{'
  sed 's/.*/  &;/' "$work/both"
  echo '};'
} > "$exports.tmp"
sed 's/.*/--undefined=&/' "$work/both" > "$undefined.tmp"
# Unchanged lists keep their time stamps, so the programs are not linked again for nothing.
for file in "$exports" "$undefined"; do
  if [ -f "$file" ] && cmp -s "$file.tmp" "$file"; then rm -f "$file.tmp"; else mv "$file.tmp" "$file"; fi
done
