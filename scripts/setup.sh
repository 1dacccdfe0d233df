#!/usr/bin/env bash
# Makes a Debian 12 machine ready to build, run and test Ombrel. Installs only what is missing:
# a second run does nothing. Needs root (or sudo) only when something must be installed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=()
while read -r line; do
  line=${line%%#*}
  line=${line//[[:space:]]/}
  [ -n "$line" ] && packages+=("$line")
done < scripts/debian-packages.txt

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
# A node.js with npm that did not come from Debian serves as well; without npm, take Debian's.
if command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]+"${missing[@]}"}"; do [ "$p" = nodejs ] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
else
  missing+=(npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "setup: need root to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
  fi
  echo "setup: installing ${missing[*]}"
  if ! "${sudo[@]}" apt-get update -qq; then
    echo "setup: apt-get update failed; cannot install ${missing[*]}" >&2; exit 1
  fi
  if ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    echo "setup: apt-get could not install: ${missing[*]}" >&2; exit 1
  fi
fi

# npm packages from the committed lock file; skipped when node_modules already matches it.
if [ -f package-lock.json ]; then
  command -v npm >/dev/null 2>&1 || { echo "setup: npm is missing; install Debian's nodejs and npm" >&2; exit 1; }
  want=$(sha256sum package-lock.json | cut -d' ' -f1)
  have=$(cat node_modules/.ombrel-lock 2>/dev/null || true)
  if [ "$want" != "$have" ]; then
    echo "setup: npm ci"
    # playwright-core drives Debian's Chromium; no browser is ever downloaded.
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error || { echo "setup: npm ci failed" >&2; exit 1; }
    echo "$want" > node_modules/.ombrel-lock
  fi
fi
