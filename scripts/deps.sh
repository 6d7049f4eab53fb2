#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are not installed yet.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' scripts/packages.txt | grep -v '^$')
missing=()
for p in "${wanted[@]}"; do
  # node may come from another packaging than Debian's; an existing binary is enough.
  if [ "$p" = nodejs ] && command -v node >/dev/null; then continue; fi
  if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# npm packages of the browser tests and test peers, installed again when the lock file has
# changed since the last install (npm ci leaves its own copy in node_modules).
for d in tests/e2e tests/peers; do
  if [ -f "$d/package.json" ] && { [ ! -d "$d/node_modules" ] ||
       ! cmp -s <(grep -v '"lockfileVersion"' "$d/package-lock.json" | grep '"node_modules/' | sort) \
                <(grep -v '"lockfileVersion"' "$d/node_modules/.package-lock.json" 2>/dev/null | grep '"node_modules/' | sort); }; then
    (cd "$d" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
