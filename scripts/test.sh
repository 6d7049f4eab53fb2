#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer + UndefinedBehaviorSanitizer and the
# libFuzzer targets (clang), and runs every test: unit, dialog, peer, e2e and fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${VELM_TEST_BUILD:-build-test}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVELM_SANITIZE=ON -DVELM_FUZZ=ON -DVELM_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
# The run command and the benchmarks build with the default compiler (g++), whose warnings are
# errors too: build that tree as well, so a warning only g++ gives cannot break them unseen.
cmake -S . -B build-gcc -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_TESTS=OFF -DVELM_BENCH=ON >/dev/null
cmake --build build-gcc -j"$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure "$@"
