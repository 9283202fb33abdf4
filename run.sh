#!/usr/bin/env bash
# Installs what is missing, builds in Release, prepares the demo shop folder the first time
# and starts the till there.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
build=build-release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DIMS_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target ims ims-setup
if [ ! -e demo-shop/ims.db ]; then
  rm -rf demo-shop
  "$build/ims-setup" --demo demo-shop
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "run.sh: no display to open the till on; on a machine without one use: xvfb-run ./run.sh" >&2
  exit 1
fi
cd demo-shop
exec "../$build/ims"
