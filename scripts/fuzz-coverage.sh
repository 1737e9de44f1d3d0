#!/bin/sh
# Line coverage of the portable sources (src/ and host/) reached by the
# fuzzers: every input of the seed corpora (fuzz/corpus/<name>/) and of the
# grown ones (build/fuzz/corpus/<name>/) run once by a build with clang's
# source-based coverage (build/fuzz-coverage), then one line per file.
# Run through `sh scripts/fuzz.sh --coverage`.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
OUT="$ROOT/build/fuzz-coverage"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}"
[ -f "$OUT/build.ninja" ] || cmake --preset fuzz-coverage >/dev/null
cmake --build --preset fuzz-coverage >"$OUT/build.log" 2>&1 || { tail -40 "$OUT/build.log"; exit 1; }
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
rm -rf "$OUT/profiles" "$OUT/run"
mkdir -p "$OUT/profiles"
objects=""
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  mkdir -p "$OUT/run/$name" "$ROOT/fuzz/corpus/$name" "$ROOT/build/fuzz/corpus/$name"
  # -runs=0: the corpora are run once each, nothing new is made.
  (cd "$OUT/run/$name" && LLVM_PROFILE_FILE="$OUT/profiles/$name.profraw" \
    "$OUT/$name" -runs=0 -rss_limit_mb=2048 "$ROOT/fuzz/corpus/$name" "$ROOT/build/fuzz/corpus/$name" \
    >"$OUT/$name.coverage.log" 2>&1) || echo "$name: an input failed (build/fuzz-coverage/$name.coverage.log)"
  inputs=$(( $(ls "$ROOT/fuzz/corpus/$name" | wc -l) + $(ls "$ROOT/build/fuzz/corpus/$name" | wc -l) ))
  echo "$name: $inputs inputs"
  if [ -z "$objects" ]; then objects="$OUT/$name"; else objects="$objects -object $OUT/$name"; fi
done
llvm-profdata-14 merge -sparse "$OUT"/profiles/*.profraw -o "$OUT/fuzz.profdata"
# The portable files are the sources of src/ and host/ the fuzz build compiles.
sed -n 's|.*"file": "\(.*\)".*|\1|p' "$OUT/compile_commands.json" | sed "s|^$ROOT/||" |
  grep -E '^(src|host)/' | sort -u >"$OUT/portable-files"
# shellcheck disable=SC2086
llvm-cov-14 report -instr-profile="$OUT/fuzz.profdata" $objects -show-region-summary=false \
  -show-branch-summary=false -show-functions=false $(sed "s|^|$ROOT/|" "$OUT/portable-files") >"$OUT/report.txt"
echo
echo "line coverage of src/ and host/ from the corpora (under 80% marked <):"
awk -v files="$OUT/portable-files" '
  function show(file, lines, missed, cover) {
    mark = (lines > 0 && (lines - missed) * 100 < 80 * lines) ? "<" : " "
    printf "%s %7s  %4d/%-4d  %s\n", mark, cover, lines - missed, lines, file
  }
  $1 ~ /^(src|host)\// { show($1, $(NF - 2), $(NF - 1), $NF); seen[$1] = 1 }
  $1 == "TOTAL" { total = $0 }
  END {
    while ((getline file < files) > 0) if (!(file in seen)) printf "<   0.00%%  not linked into any fuzzer  %s\n", file
    n = split(total, t); show("all", t[n - 2], t[n - 1], t[n])
  }' "$OUT/report.txt"
