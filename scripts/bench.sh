#!/bin/sh
# All benchmarks in one run, one block each, every line "name  ratio  (goal ...)": the codecs (native, beside
# OpenSSL), then under Wine the dispatch path (beside a bare type-library IDispatch, scripts/bench-script.sh)
# and the simulated key (scripts/bench-sim.sh, then its RSA beside CNG). Ratios are ours / reference, each pair
# measured side by side; then the browser road in Chromium beside a bare echo host (bench/road).
# Usage: bench.sh [codecs|windows|rsa|plugin|browser|all] (default all; windows includes rsa, plugin and browser). BUILD_DIR
# overrides the native build tree (default build/native). Benchmarks only: nothing here is a test.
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

# ---- Under Wine: RSA of the simulated key (bench/rsa/rsa_bench.cpp) beside CNG on the same key ----
# The fixtures' 1024- and 2048-bit keys in the simulated key and in CNG, in one process. OpenSSL has no mingw build
# here; its native figures for keys of those sizes (other keys, not under Wine) are printed for scale.
bench_rsa() (
  . scripts/win-session.sh
  trap stop_wineserver EXIT
  cmake --build --preset win -j2 --target rsa_bench >/dev/null
  BIN="$BUILD_ROOT/bin"
  fresh_sim_home bench-rsa
  P12="$(winpath "$ROOT/tests/fixtures/ascii.p12")"
  sim() { "$WINE" "$BIN/tarvel-sim.exe" "$@"; }
  sim reset
  sim key insert "Reader 0" --label Bench >/dev/null
  P12_2048="$(winpath "$ROOT/tests/fixtures/rsa2048.p12")"
  sim container add "Reader 0" bench --p12 "$P12" --password fixture-p12 --spec 2
  sim container add "Reader 0" bench2048 --p12 "$P12_2048" --password fixture-p12 --spec 2
  sim log off
  "$WINE" "$BIN/bench/rsa_bench.exe" "$P12" bench "$P12_2048" bench2048 | tr -d '\r'
  openssl speed -seconds 1 rsa1024 rsa2048 2>/dev/null | awk '$1 == "rsa" && ($2 == "1024" || $2 == "2048") {
    printf "rsa%s.sign_openssl_native_us   %6.1f  (ratio none: native, another %s-bit key)\n", $2, $4 * 1e6, $2
    printf "rsa%s.verify_openssl_native_us %6.1f  (ratio none: native, another %s-bit key)\n", $2, $5 * 1e6, $2 }'
  sim reset
)

# ---- The plug-in's invoke beside an object of the test host's own (tests/npapi-host, a disabled test) ----
bench_plugin() (
  . scripts/win-session.sh
  trap stop_wineserver EXIT
  fresh_sim_home bench-plugin
  "$WINE" "$BUILD_ROOT/bin/npapi_host_tests.exe" --gtest_also_run_disabled_tests \
    --gtest_filter='*InvokeBesideTheHostsNoop' | tr -d '\r' | grep '^npapi\.'
)

# ---- The browser road in the tests' Chromium (bench/road) beside a bare echo host, same launcher ----
bench_browser() (
  . scripts/win-session.sh
  start_display  # as on a desktop: the host's start brings up Wine's display driver
  trap 'stop_wineserver; stop_display' EXIT
  cmake --build --preset win -j2 --target echo-host com-echo-host >/dev/null
  sh tests/browser/run-browser-test.sh "$BUILD_ROOT" "$ROOT/tests/browser" chromium "$ROOT/bench/road/road_bench.mjs"
)

# ---- Under Wine: dispatch and page scripts, then the simulated key ----
bench_windows() {
  printf '\ndispatch and page scripts (ActiveX object under Wine)\n'
  sh scripts/bench-script.sh
  printf '\nsimulated key (under Wine)\n'
  sh scripts/bench-sim.sh
  printf '\nRSA of the simulated key beside CNG (under Wine)\n'
  bench_rsa
  printf '\nplug-in (under Wine)\n'
  bench_plugin
  bench_browser
}

case "${1:-all}" in
  codecs) bench_codecs ;;
  windows) bench_windows ;;
  rsa) bench_rsa ;;
  plugin) bench_plugin ;;
  browser) bench_browser ;;
  all) bench_codecs && bench_windows ;;
  *) echo "usage: bench.sh [codecs|windows|rsa|plugin|browser|all]" >&2; exit 2 ;;
esac
