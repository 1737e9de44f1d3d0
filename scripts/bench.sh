#!/bin/sh
# All benchmarks in one run, one block each, every line "name  ratio  (goal ...)": the codecs (native, beside
# OpenSSL), then under Wine the dispatch path (beside a bare type-library IDispatch, scripts/bench-script.sh)
# and the simulated key (scripts/bench-sim.sh). Ratios are ours / reference, each pair measured side by side.
# Usage: bench.sh [codecs|windows|all] (default all). BUILD_DIR overrides the native build tree (default
# build/native). Benchmarks only: nothing here is a test.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build/native}"
[ -f "$BUILD_DIR/build.ninja" ] || cmake --preset native -B "$BUILD_DIR" >/dev/null

# ---- Codecs (bench/codec_bench.cpp): Base64 beside OpenSSL's block codec, hex beside a pair-table encoder ----
# Repetitions are interleaved at random, so each pair is measured side by side under the same machine load.
bench_codecs() {
  cmake --build "$BUILD_DIR" --target codec_bench
  csv="$BUILD_DIR/codec_bench.csv"
  "$BUILD_DIR/codec_bench" --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.05 --benchmark_report_aggregates_only=true \
    --benchmark_out="$csv" --benchmark_out_format=csv
  awk -F, '
    $1 ~ /_median"?$/ { name = $1; gsub(/"|_median/, "", name); t[name] = $4 }
    function ratio(label, ours, reference, goal) {
      printf "%-40s %5.2f  (goal ≤ %s)\n", label, t[ours] / t[reference], goal
    }
    END {
      printf "\ncodecs: ours / reference, median CPU time\n"
      for (i = 0; i < 2; ++i) {
        n = i ? 65536 : 3072; size = i ? "64 KB" : "3 KB"
        ratio("base64 encode " size " / EVP_EncodeBlock", "CBase64Encode/" n, "EvpEncodeBlock/" n, "0.7")
        ratio("base64 decode " size " / EVP_DecodeBlock", "CBase64Decode/" n, "EvpDecodeBlock/" n, "0.9")
        ratio("hex encode " size " / pair table", "HexEncode/" n, "HexPairTableReference/" n, "1.0")
      }
    }' "$csv"
}

# ---- Under Wine: dispatch and page scripts, then the simulated key ----
bench_windows() {
  printf '\ndispatch and page scripts (ActiveX object under Wine)\n'
  sh scripts/bench-script.sh
  printf '\nsimulated key (under Wine)\n'
  sh scripts/bench-sim.sh
}

case "${1:-all}" in
  codecs) bench_codecs ;;
  windows) bench_windows ;;
  all) bench_codecs && bench_windows ;;
  *) echo "usage: bench.sh [codecs|windows|all]" >&2; exit 2 ;;
esac
