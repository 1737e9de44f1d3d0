// The text codecs on 3 KB and 64 KB inputs, beside OpenSSL's block codec and a
// plain pair-table hex encoder. Run by scripts/bench.sh; the argument of each
// benchmark is the number of input bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "codec/base64.h"
#include "codec/hex.h"

namespace {

uint32_t TextCapacity(uint32_t bytes) { return 4 * ((bytes + 2) / 3) + 1; }

// The first n bytes of one fixed pseudo-random sequence.
std::vector<uint8_t> Input(uint32_t n) {
  // The sequence is regenerated from the same fixed seed on each call, so the coders being
  // compared get identical bytes and a longer input begins with the shorter one.
  std::vector<uint8_t> bytes(n);
  // The seed has to be nonzero: the shifts and XORs below would turn a zero state into zero for
  // ever.
  uint32_t x = 2463534242u;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Only the low byte of the 32-bit state is kept.
    b = static_cast<uint8_t>(x);
  }
  return bytes;
}

std::vector<char> EncodedInput(uint32_t n) {
  std::vector<char> text(TextCapacity(n));
  uint32_t capacity = static_cast<uint32_t>(text.size());
  // `capacity` goes in as the buffer size and comes back as the text length without its NUL, so
  // the resize below drops the terminator: 3072 bytes give a 4097-byte buffer and 4096 characters.
  CBase64().Encode(Input(n).data(), n, text.data(), &capacity);
  text.resize(capacity);
  return text;
}

uint32_t Size(const benchmark::State& state) { return static_cast<uint32_t>(state.range(0)); }

// Counts the raw bytes, for decoders too, so encoding and decoding rates are on one scale.
void Bytes(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0)); }

void CBase64Encode(benchmark::State& state) {
  const std::vector<uint8_t> data = Input(Size(state));
  std::vector<char> out(TextCapacity(Size(state)));
  for (auto _ : state) {
    // Set again in each pass, because Encode overwrites it with the length written, which would
    // leave no room for the NUL next time.
    uint32_t capacity = static_cast<uint32_t>(out.size());
    benchmark::DoNotOptimize(CBase64().Encode(data.data(), Size(state), out.data(), &capacity));
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void EvpEncodeBlock(benchmark::State& state) {
  const std::vector<uint8_t> data = Input(Size(state));
  std::vector<unsigned char> out(TextCapacity(Size(state)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), data.data(), static_cast<int>(Size(state))));
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void CBase64Decode(benchmark::State& state) {
  const std::vector<char> text = EncodedInput(Size(state));
  std::vector<uint8_t> out(Size(state));
  for (auto _ : state) {
    uint32_t capacity = Size(state);
    benchmark::DoNotOptimize(CBase64().Decode(text.data(), static_cast<uint32_t>(text.size()), out.data(), &capacity));
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void EvpDecodeBlock(benchmark::State& state) {
  const std::vector<char> text = EncodedInput(Size(state));
  // EVP_DecodeBlock writes three bytes for every four characters, padding included: 65536 bytes
  // become 87384 characters and decode to 65538, two more than went in.
  std::vector<unsigned char> out(Size(state) + 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size())));
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void HexEncodeBench(benchmark::State& state) {
  const std::vector<uint8_t> data = Input(Size(state));
  std::vector<char> out(2 * Size(state) + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(HexEncode(data.data(), Size(state), out.data()));
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

// The form a caller would otherwise write: a 256-entry table of digit pairs.
void HexPairTableReference(benchmark::State& state) {
  // Built once, on the first call and before the timed loop. The digits of byte b stand at 2b and
  // 2b + 1: 0xAF (175) has 'A' at 350 and 'F' at 351.
  static const std::vector<char> pairs = [] {
    std::vector<char> table(512);
    for (int b = 0; b < 256; ++b) {
      table[2 * b] = "0123456789ABCDEF"[b >> 4];
      table[2 * b + 1] = "0123456789ABCDEF"[b & 15];
    }
    return table;
  }();
  const std::vector<uint8_t> data = Input(Size(state));
  std::vector<char> out(2 * Size(state) + 1);
  for (auto _ : state) {
    for (uint32_t i = 0; i < Size(state); ++i) {
      out[2 * i] = pairs[2 * data[i]];
      out[2 * i + 1] = pairs[2 * data[i] + 1];
    }
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

// Expands without a semicolon, so that a registration can be extended, as with the Name below.
#define CODEC_BENCHMARK(fn) BENCHMARK(fn)->Arg(3 * 1024)->Arg(64 * 1024)
CODEC_BENCHMARK(CBase64Encode);
CODEC_BENCHMARK(EvpEncodeBlock);
CODEC_BENCHMARK(CBase64Decode);
CODEC_BENCHMARK(EvpDecodeBlock);
CODEC_BENCHMARK(HexEncodeBench)->Name("HexEncode");
CODEC_BENCHMARK(HexPairTableReference);

}  // namespace

BENCHMARK_MAIN();
