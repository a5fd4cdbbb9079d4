#!/usr/bin/env bash
# Installs what building Ostrel Native needs on a fresh Debian 12 machine,
# by package name, skipping packages already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format clang-tidy libclang-rt-14-dev
  nlohmann-json3-dev libsqlite3-dev libplist-dev libpugixml-dev libnl-route-3-dev iproute2
  libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev libexiv2-dev libcairo2-dev
  libgtk-4-dev libwebkitgtk-6.0-dev xvfb xauth openbox xdotool
  googletest libgtest-dev libgmock-dev libbenchmark-dev
)
# Node.js runs the page package's tests; a newer one already installed is kept.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The TypeScript compiler that type-checks the page package's declarations,
# from the npm registry, into the project's own cache (not committed).
cd "$(dirname "$0")/.."
if [ ! -x .cache/npm-tools/node_modules/.bin/tsc ]; then
  echo "setup: installing typescript from the npm registry into .cache/npm-tools" >&2
  npm install --prefix .cache/npm-tools --no-save --no-audit --no-fund --loglevel=error typescript@5.9 >/dev/null
fi
