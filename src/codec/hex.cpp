#include "codec/hex.h"

#include <utility>

int HexEncode(const uint8_t* data, uint32_t length, char* out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < length; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 15];
  }
  return 0;
}

int ReverseBytes(uint8_t* data, uint32_t length) {
  if (length < 2) return 0;
  for (uint32_t front = 0, back = length - 1; front < back; ++front, --back) std::swap(data[front], data[back]);
  return 0;
}
