#!/usr/bin/env bash
# Installs what is missing, builds in Release, prepares the demo shop folder the first time
# and starts the till there.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
# Only the program and its tools (CMakePresets.json): the tests and benchmarks are test.sh's
# and bench.sh's, each in a build folder of its own.
build=build-release
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
rule="=============================================================================="
if [ ! -e demo-shop/ims.db ]; then
  # Made inside the folder when it is there already: its bills and pictures stay.
  setup_output=$("$build/ims-setup" --demo demo-shop)
  grep -v -E '^(Admin|Employee):' <<<"$setup_output" | grep -v 'shown only now' || true
  echo
  echo "$rule"
  echo "  DEMO ACCOUNTS of demo-shop/ (shown only this once: note them now)"
  echo
  grep -E '^(Admin|Employee):' <<<"$setup_output" | sed 's/^/    /'
  echo
  echo "  For fresh demo accounts later: rm demo-shop/ims.db && ./run.sh (the bills stay)."
  echo "$rule"
  echo
else
  echo "run.sh: using demo-shop/ as it is; for fresh demo accounts remove demo-shop/ims.db" \
       "(the bills stay) and run ./run.sh again."
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "run.sh: no display to open the till on; on a machine without one use:" \
       "xvfb-run -s \"-screen 0 1400x800x24\" ./run.sh (the README shows how to look at it)" >&2
  exit 1
fi
cd demo-shop
exec "../$build/ims"
