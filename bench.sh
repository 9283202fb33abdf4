#!/usr/bin/env bash
# Builds in Release and runs every benchmark program, then prints one table: each figure with
# its size, our time (or bytes), its floor's, and the ratio. The programs' own reports go to
# build-bench/bench-logs/. Sizes of the product figures: IMS_BENCH_SIZES (default
# 1000,10000,100000,1000000); repetitions: IMS_BENCH_REPETITIONS (default 5).
set -euo pipefail
cd "$(dirname "$0")"
# The server figures start a private PostgreSQL server of their own (package postgresql); the
# start-up figure on an X server runs on an Xvfb of its own (package xvfb).
bash scripts/deps.sh libbenchmark-dev postgresql xvfb
# The preset bench (CMakePresets.json) builds the benchmark programs alone, in a folder apart
# from run.sh's.
build=build-bench
logs="$build/bench-logs"
mkdir -p "$logs"
echo "building ..." >&2
{
  cmake --preset bench && cmake --build --preset bench -j "$(nproc)"
} > "$logs/build.log" 2>&1 || { echo "bench.sh: the build failed, see $logs/build.log" >&2; exit 1; }
export IMS_BENCH_SIZES="${IMS_BENCH_SIZES:-1000,10000,100000,1000000}"
table="$logs/table.md"
: > "$table"
export IMS_BENCH_TABLE="$PWD/$table"
for program in bench_data bench_billing bench_screens bench_calculator bench_startup \
  bench_windows bench_server bench_bill_mirror bench_offline; do
  echo "running $program ..." >&2
  "$build/bench/$program" > "$logs/$program.log" 2>&1 ||
    { echo "bench.sh: $program failed, see $logs/$program.log" >&2; exit 1; }
done
echo "| figure | size | ours | floor | ratio | spread | target | met |"
echo "|---|---|---|---|---|---|---|---|"
cat "$table"
