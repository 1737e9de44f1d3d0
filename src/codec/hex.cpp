#include "codec/hex.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

// The two digits of each byte value, high half first.
constexpr std::array<char, 2 * 256> MakeDigitPairs() {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<char, 2 * 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[2 * byte] = kDigits[byte >> 4];
    table[2 * byte + 1] = kDigits[byte & 15];
  }
  return table;
}

constexpr std::array<char, 2 * 256> kDigitPairs = MakeDigitPairs();

}  // namespace

int HexEncode(const uint8_t* data, uint32_t length, char* out) {
  // Four bytes per step, all read before any digit is written: out may alias data as far as the compiler knows.
  uint32_t i = 0;
  for (; length - i >= 4; i += 4) {
    uint8_t b0 = data[i], b1 = data[i + 1], b2 = data[i + 2], b3 = data[i + 3];
    std::memcpy(out + 2 * i, &kDigitPairs[2 * b0], 2);
    std::memcpy(out + 2 * i + 2, &kDigitPairs[2 * b1], 2);
    std::memcpy(out + 2 * i + 4, &kDigitPairs[2 * b2], 2);
    std::memcpy(out + 2 * i + 6, &kDigitPairs[2 * b3], 2);
  }
  for (; i < length; ++i) std::memcpy(out + 2 * i, &kDigitPairs[2 * data[i]], 2);
  return 0;
}

int ReverseBytes(uint8_t* data, uint32_t length) {
  if (length < 2) return 0;
  for (uint32_t front = 0, back = length - 1; front < back; ++front, --back) std::swap(data[front], data[back]);
  return 0;
}
