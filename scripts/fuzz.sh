#!/bin/sh
# Builds the fuzzers (build/fuzz, clang libFuzzer with ASan and UBSan) and runs
# each one for SECONDS (default 60) on its corpus in fuzz/corpus/<name>/; new
# inputs go to build/fuzz/corpus/<name>/, findings to build/fuzz/findings/.
#   sh scripts/fuzz.sh [SECONDS]      run every fuzzer
#   sh scripts/fuzz.sh --replay [N]   replay every seed corpus, then N new runs (default 2000) each:
#                                     the regression check of the test run
#   sh scripts/fuzz.sh --seeds        adds to each seed corpus the fewest grown inputs that reach
#                                     every edge the grown corpus reaches beyond the seeds
#   sh scripts/fuzz.sh --coverage     line coverage of src/ and host/ per file from the seeds and the
#                                     grown corpora (a build with clang's source-based coverage,
#                                     build/fuzz-coverage)
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
mode=run
seconds=60
runs=2000
if [ "${1:-}" = "--replay" ]; then
  mode=replay
  runs="${2:-2000}"
elif [ "${1:-}" = "--seeds" ]; then
  mode=seeds
elif [ "${1:-}" = "--coverage" ]; then
  exec sh "$ROOT/scripts/fuzz-coverage.sh"
else
  seconds="${1:-60}"
fi
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}"
[ -f build/fuzz/build.ninja ] || cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  seeds="$ROOT/fuzz/corpus/$name"
  mkdir -p "$seeds" "$ROOT/build/fuzz/corpus/$name" "$ROOT/build/fuzz/findings/$name"
  cd "$ROOT/build/fuzz/findings/$name"
  if [ "$mode" = seeds ]; then
    # Edges only (no hit counts, no compared values): a small set.
    "$ROOT/build/fuzz/$name" -set_cover_merge=1 -use_counters=0 -use_value_profile=0 -max_len=8192 \
      -rss_limit_mb=2048 "$seeds" "$ROOT/build/fuzz/corpus/$name" >"$ROOT/build/fuzz/$name.seeds.log" 2>&1 || {
      echo "$name: FAILED (build/fuzz/$name.seeds.log)"
      status=1
    }
    echo "$name: $(ls "$seeds" | wc -l) seeds, $(du -sk "$seeds" | cut -f1) KiB"
  elif [ "$mode" = replay ]; then
    # The seeds once each, then a fixed number of new inputs from a fixed seed.
    "$ROOT/build/fuzz/$name" "$seeds"/* >"$ROOT/build/fuzz/$name.replay.log" 2>&1 &&
      rm -rf "$ROOT/build/fuzz/replay/$name" && mkdir -p "$ROOT/build/fuzz/replay/$name" &&
      "$ROOT/build/fuzz/$name" -seed=1 -runs="$runs" -max_len=4096 -rss_limit_mb=2048 \
        "$ROOT/build/fuzz/replay/$name" "$seeds" \
        >>"$ROOT/build/fuzz/$name.replay.log" 2>&1 || {
      echo "$name: FAILED (build/fuzz/$name.replay.log)"
      tail -40 "$ROOT/build/fuzz/$name.replay.log"
      status=1
    }
    [ $status -eq 0 ] && echo "$name: corpus of $(ls "$seeds" | wc -l) and $runs new runs, no finding"
  else
    "$ROOT/build/fuzz/$name" -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=2048 -print_final_stats=1 \
      "$ROOT/build/fuzz/corpus/$name" "$seeds" >"$ROOT/build/fuzz/$name.log" 2>&1 || status=1
    printf '%s: ' "$name"
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$ROOT/build/fuzz/$name.log" | tr '\n' ' '
    ls "$ROOT/build/fuzz/findings/$name" | grep -q . && echo "FINDINGS in build/fuzz/findings/$name" || echo
  fi
  cd "$ROOT"
done
exit $status
