#!/usr/bin/env bash
# Runs one fuzz target over its corpus for a bounded time.
#
#   tests/fuzz/run.sh BUILD_DIR TARGET SECONDS [libFuzzer options...]
#
# The kept corpus (tests/fuzz/corpus/TARGET) is only read; the inputs found on the way go to
# BUILD_DIR/work/TARGET, and an input that breaks a property to BUILD_DIR/artifacts/.
# A slow (over 1 s) or greedy (over 500 MB) input is a failure.
set -euo pipefail
build=$(cd "$1" && pwd)
target=$2
seconds=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/work/$target" "$build/artifacts"
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# ASan holds freed memory back (256 MB by default), which would count against the limit.
# A request of over 400 MB at once fails as C++ does (std::bad_alloc), so that a target can
# tell an input that makes a library ask for that much from a fault of ours; the memory
# actually used stays under -rss_limit_mb below.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=32:allocator_may_return_null=1:max_allocation_size_mb=400"
export QT_QPA_PLATFORM=offscreen
exec "$build/fuzz_$target" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=500 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "$@" \
    "$build/work/$target" "$here/corpus/$target"
