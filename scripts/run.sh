#!/usr/bin/env bash
# Installs what is needed, builds, and starts the console on a demo data directory (./demo-data).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_TESTS=OFF -DVELM_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
export VELMSMS_DATA_DIR=${VELMSMS_DATA_DIR:-$PWD/demo-data}
mkdir -p "$VELMSMS_DATA_DIR"
# A first run of the demo starts with two sample connections.
[ -e "$VELMSMS_DATA_DIR/SMSGW.INI" ] || cp scripts/demo/SMSGW.INI "$VELMSMS_DATA_DIR/SMSGW.INI"
exec build/bin/velmsms-config
