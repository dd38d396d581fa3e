#!/usr/bin/env bash
# Installs what is needed, builds Nalvo and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${NALVO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNALVO_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)" --target nalvo
exec "$build/src/nalvo" "$@"
