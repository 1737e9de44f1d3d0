#!/bin/sh
# Builds the native preset and runs the codec benchmarks, then prints how our
# codecs compare with the references (time ratio: ours / reference).
# BUILD_DIR overrides the build tree (default build/native).
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build/native}"
[ -f "$BUILD_DIR/build.ninja" ] || cmake --preset native -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" --target codec_bench
csv="$BUILD_DIR/codec_bench.csv"
"$BUILD_DIR/codec_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$csv" --benchmark_out_format=csv "$@"
# Ratios of the median CPU times.
awk -F, '
  $1 ~ /_median"?$/ { name = $1; gsub(/"|_median/, "", name); t[name] = $4 }
  END {
    printf "\nratio (ours / reference, median CPU time; below 1 means ours is faster)\n"
    printf "  CBase64 Encode / EVP_EncodeBlock  %.2f\n", t["CBase64Encode"] / t["EvpEncodeBlock"]
    printf "  CBase64 Decode / EVP_DecodeBlock  %.2f\n", t["CBase64Decode"] / t["EvpDecodeBlock"]
    printf "  HexEncode / sprintf %%02X          %.3f\n", t["HexEncode"] / t["HexSprintfReference"]
    printf "  HexEncode / pair table            %.2f\n", t["HexEncode"] / t["HexPairTableReference"]
  }' "$csv"
