#!/usr/bin/env bash
# Installs what is needed, builds Nalvo with the sanitizers and runs every test
# under a virtual display, a private D-Bus session and an unlocked keyring.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Let ccache reuse objects built from another clone of the same sources.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

build=${NALVO_TEST_BUILD_DIR:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNALVO_SANITIZE=ON -DNALVO_BUILD_TESTS=ON
cmake --build "$build" -j"$(nproc)"

# The fuzz build (clang, libFuzzer; tests/fuzz/CMakeLists.txt) keeps compiling: its
# targets are built, not run, in a folder of their own. install-deps.sh installs clang.
if command -v clang++ >/dev/null 2>&1; then
  fuzz_build=${NALVO_FUZZ_BUILD_DIR:-build-fuzz-check}
  cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DNALVO_BUILD_FUZZ=ON
  cmake --build "$fuzz_build" -j"$(nproc)" --target nalvo_fuzz_targets
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
# GTK and WebKit inside tests: no accessibility bus, no portal look-ups.
export NO_AT_BRIDGE=1 GTK_A11Y=none GDK_BACKEND=x11 GSETTINGS_BACKEND=memory
# Paint in software: cheaper than GL under Xvfb, and the same pixels every run.
export GSK_RENDERER=cairo
# A GLib or GTK critical (a reference dropped twice, a size request that contradicts
# itself) fails the test that caused it instead of scrolling by.
export G_DEBUG=fatal-criticals

scripts/test-session.sh ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
