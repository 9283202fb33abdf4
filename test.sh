#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (-Werror, ASan + UBSan) and runs
# every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
# Beside what the program needs: the test frameworks (GoogleTest, Google Benchmark), clang and
# its libFuzzer for the fuzz targets, clang-format; for the end-to-end test an X server, a
# session bus, the accessibility bus with its Python client, and the X tools that click, type
# and take screenshots; for the package test the tools that check a package and its desktop
# files (package.sh adds what building the package needs); for the server tests PostgreSQL,
# whose private server they start themselves.
bash scripts/deps.sh libgtest-dev libbenchmark-dev clang libclang-rt-dev clang-format \
  xvfb dbus-x11 at-spi2-core python3-pyatspi gir1.2-atspi-2.0 xdotool imagemagick \
  lintian desktop-file-utils appstream systemd postgresql
# The Debian package, built as package.sh builds it; ctest's package test checks it.
./package.sh >/dev/null
package="$PWD/$(cat build-package/package-name)"
# The fuzz targets need clang's libFuzzer; they build apart and ctest runs each for a few seconds.
fuzz_build=""
if command -v clang++ >/dev/null; then
  cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build build-fuzz -j "$(nproc)"
  fuzz_build="$PWD/build-fuzz"
fi
# The preset test (CMakePresets.json), told where the fuzz build and the package are; its test
# preset runs ctest headless with the sanitizers' options.
build=build-test
cmake --preset test -DIMS_FUZZ_BUILD="$fuzz_build" -DIMS_PACKAGE="$package" >/dev/null
cmake --build --preset test -j "$(nproc)"
rm -f "$build/random_session.txt"
# ctest's own summary stays last: its progress lines stream as they come, then the random
# session's summary line, then ctest's verdict.
set +e
ctest --preset test -j "$(nproc)" | awk -v summary="$build/random_session.txt" '
  /tests passed, .* tests failed out of/ { held = 1 }
  held { tail = tail $0 "\n"; next }
  { print; fflush() }
  END {
    while ((getline line < summary) > 0) print line
    printf "%s", tail
  }'
status=${PIPESTATUS[0]}
exit "$status"
