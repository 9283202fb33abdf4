#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (-Werror, ASan + UBSan) and runs
# every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
# The end-to-end test also needs an X server, a session bus, the accessibility bus with its
# Python client, and the X tools that click, type and take screenshots.
# The server tests start a private PostgreSQL server of their own (package postgresql).
bash scripts/deps.sh xvfb dbus-x11 at-spi2-core python3-pyatspi gir1.2-atspi-2.0 xdotool \
  imagemagick postgresql
# The fuzz targets need clang's libFuzzer; they build apart and ctest runs each for a few seconds.
fuzz_build=""
if command -v clang++ >/dev/null; then
  cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build build-fuzz -j "$(nproc)"
  fuzz_build="$PWD/build-fuzz"
fi
build=build-test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DIMS_TEST_BUILD=ON -DIMS_BENCH=ON \
  -DIMS_FUZZ_BUILD="$fuzz_build" >/dev/null
cmake --build "$build" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
rm -f random_session.txt
# ctest's own summary stays last: its progress lines stream as they come, then the random
# session's summary line, then ctest's verdict.
set +e
ctest --output-on-failure -j "$(nproc)" | awk '
  /tests passed, .* tests failed out of/ { held = 1 }
  held { tail = tail $0 "\n"; next }
  { print; fflush() }
  END {
    while ((getline line < "random_session.txt") > 0) print line
    printf "%s", tail
  }'
status=${PIPESTATUS[0]}
exit "$status"
