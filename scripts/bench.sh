#!/bin/sh
# Builds the native preset and runs the benchmarks. Each block prints its ratios as lines
# "name  ratio  (goal ≤ X)": ours / reference in median CPU time, below 1 means ours is faster.
# BUILD_DIR overrides the build tree (default build/native); further arguments go to every benchmark program.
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
    --benchmark_out="$csv" --benchmark_out_format=csv "$@"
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

bench_codecs "$@"
