// The text codecs on 3 KB inputs, beside OpenSSL's block codec and simple hex
// references. Run by scripts/bench.sh.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <vector>

#include "codec/base64.h"
#include "codec/hex.h"

namespace {

constexpr uint32_t kInputBytes = 3 * 1024;
constexpr uint32_t kTextCapacity = 4 * ((kInputBytes + 2) / 3) + 1;

const std::vector<uint8_t>& Input() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> bytes(kInputBytes);
    uint32_t x = 2463534242u;
    for (auto& b : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<uint8_t>(x);
    }
    return bytes;
  }();
  return data;
}

const std::vector<char>& EncodedInput() {
  static const std::vector<char> text = [] {
    std::vector<char> out(kTextCapacity);
    uint32_t capacity = kTextCapacity;
    CBase64().Encode(Input().data(), kInputBytes, out.data(), &capacity);
    out.resize(capacity);
    return out;
  }();
  return text;
}

void Bytes(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * kInputBytes); }

void CBase64Encode(benchmark::State& state) {
  std::vector<char> out(kTextCapacity);
  for (auto _ : state) {
    uint32_t capacity = kTextCapacity;
    benchmark::DoNotOptimize(CBase64().Encode(Input().data(), kInputBytes, out.data(), &capacity));
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void EvpEncodeBlock(benchmark::State& state) {
  std::vector<unsigned char> out(kTextCapacity);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), Input().data(), kInputBytes));
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void CBase64Decode(benchmark::State& state) {
  const std::vector<char>& text = EncodedInput();
  std::vector<uint8_t> out(kInputBytes);
  for (auto _ : state) {
    uint32_t capacity = kInputBytes;
    benchmark::DoNotOptimize(CBase64().Decode(text.data(), static_cast<uint32_t>(text.size()), out.data(), &capacity));
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void EvpDecodeBlock(benchmark::State& state) {
  const std::vector<char>& text = EncodedInput();
  std::vector<unsigned char> out(kInputBytes + 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size())));
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void HexEncodeBench(benchmark::State& state) {
  std::vector<char> out(2 * kInputBytes + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(HexEncode(Input().data(), kInputBytes, out.data()));
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

// The two reference forms callers would otherwise write: "%02X" per byte, and
// a 256-entry table of digit pairs.
void HexSprintfReference(benchmark::State& state) {
  std::vector<char> out(2 * kInputBytes + 1);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kInputBytes; ++i) std::snprintf(&out[2 * i], 3, "%02X", Input()[i]);
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void HexPairTableReference(benchmark::State& state) {
  static const std::vector<char> pairs = [] {
    std::vector<char> table(512);
    for (int b = 0; b < 256; ++b) {
      table[2 * b] = "0123456789ABCDEF"[b >> 4];
      table[2 * b + 1] = "0123456789ABCDEF"[b & 15];
    }
    return table;
  }();
  std::vector<char> out(2 * kInputBytes + 1);
  for (auto _ : state) {
    const uint8_t* data = Input().data();
    for (uint32_t i = 0; i < kInputBytes; ++i) {
      out[2 * i] = pairs[2 * data[i]];
      out[2 * i + 1] = pairs[2 * data[i] + 1];
    }
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

BENCHMARK(CBase64Encode);
BENCHMARK(EvpEncodeBlock);
BENCHMARK(CBase64Decode);
BENCHMARK(EvpDecodeBlock);
BENCHMARK(HexEncodeBench)->Name("HexEncode");
BENCHMARK(HexSprintfReference);
BENCHMARK(HexPairTableReference);

}  // namespace

BENCHMARK_MAIN();
