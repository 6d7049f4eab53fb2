#!/usr/bin/env bash
# Builds the Debian package from this checkout into build-deb/packages/ (a Release build without
# tests) and checks it with lintian, which must report no error. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DVELM_TESTS=OFF -DVELM_BENCH=OFF >/dev/null
cmake --build build-deb -j"$(nproc)"
if [ ! -f build-deb/bin/velmsms.pdf ]; then
  echo "build-deb.sh: the manual build-deb/bin/velmsms.pdf was not made (see the build's" \
       "warning about pandoc or Chromium); the package would have no manual" >&2
  exit 1
fi
rm -f build-deb/packages/velmsms_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
deb="$(ls build-deb/packages/velmsms_*.deb)"
lintian --fail-on error "$deb"
echo "$deb"
