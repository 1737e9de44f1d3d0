#include "codec/base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kPadMark = 254;
constexpr uint8_t kSkipMark = 255;

constexpr std::array<uint8_t, 256> MakeDecodingTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kSkipMark;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
  table['='] = kPadMark;
  return table;
}

constexpr std::array<uint8_t, 256> kDecodingTable = MakeDecodingTable();

// The two characters of each 12-bit value, that is of half a group.
constexpr std::array<char, 2 * 4096> MakePairTable() {
  std::array<char, 2 * 4096> table{};
  for (int value = 0; value < 4096; ++value) {
    table[2 * value] = kAlphabet[value >> 6];
    table[2 * value + 1] = kAlphabet[value & 63];
  }
  return table;
}

constexpr std::array<char, 2 * 4096> kPairs = MakePairTable();

// Writes the two characters of the low 12 bits of value, half a group.
void WriteHalfGroup(char* p, uint64_t value) { std::memcpy(p, &kPairs[2 * (value & 0xFFF)], 2); }

// Eight bytes as one number, the first byte highest.
uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
}

// Bytes a complete group writes, given the "=" seen so far in the whole input
// (yield = 3 minus that count, not going below 0). Past two "=" a group still
// writes its top byte, and the capacity check counts exactly that.
uint32_t GroupBytes(int yield) { return yield >= 3 ? 3 : yield == 2 ? 2 : 1; }

// The decoding table with each digit value moved to its place in a group of four: kDigitAt[k][byte] holds the
// value of byte as the k-th character. Skipped bytes and "=" set bit 31, so one test over a group finds them.
constexpr uint32_t kNotADigit = 0x80000000;

constexpr std::array<std::array<uint32_t, 256>, 4> MakeDigitTables() {
  std::array<std::array<uint32_t, 256>, 4> tables{};
  for (int k = 0; k < 4; ++k) {
    for (int byte = 0; byte < 256; ++byte) {
      uint32_t value = kDecodingTable[byte];
      tables[k][byte] = value < 64 ? value << (18 - 6 * k) : kNotADigit;
    }
  }
  return tables;
}

constexpr std::array<std::array<uint32_t, 256>, 4> kDigitAt = MakeDigitTables();

// Decodes up to groups groups of four characters into three bytes each and returns how many it decoded. It stops
// before the first group holding a skipped byte or "=", whose bytes depend on what comes before and after it.
uint32_t DecodeWholeGroups(const char* text, uint32_t groups, uint8_t* out) {
  for (uint32_t g = 0; g < groups; ++g, text += 4, out += 3) {
    uint32_t bits = kDigitAt[0][static_cast<uint8_t>(text[0])] | kDigitAt[1][static_cast<uint8_t>(text[1])] |
                    kDigitAt[2][static_cast<uint8_t>(text[2])] | kDigitAt[3][static_cast<uint8_t>(text[3])];
    if (bits & kNotADigit) return g;
    out[0] = static_cast<uint8_t>(bits >> 16);
    out[1] = static_cast<uint8_t>(bits >> 8);
    out[2] = static_cast<uint8_t>(bits);
  }
  return groups;
}

}  // namespace

bool CBase64::Encode(const uint8_t* data, uint32_t length, char* out, uint32_t* capacity) const {
  // 64-bit arithmetic: a length near 2^32 must not wrap into a small need.
  uint64_t needed = 4 * ((static_cast<uint64_t>(length) + 2) / 3) + 1;
  if (*capacity < needed) return false;

  // Two groups per step: six bytes (read as eight while eight are left), four 12-bit halves, four pairs.
  char* p = out;
  uint32_t i = 0;
  for (; length - i >= 8; i += 6, p += 8) {
    uint64_t bits = LoadBigEndian64(data + i) >> 16;
    WriteHalfGroup(p, bits >> 36);
    WriteHalfGroup(p + 2, bits >> 24);
    WriteHalfGroup(p + 4, bits >> 12);
    WriteHalfGroup(p + 6, bits);
  }
  for (; length - i >= 3; i += 3, p += 4) {
    uint32_t bits = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
    WriteHalfGroup(p, bits >> 12);
    WriteHalfGroup(p + 2, bits);
  }
  if (length - i == 1) {
    uint8_t b0 = data[i];
    *p++ = kAlphabet[b0 >> 2];
    *p++ = kAlphabet[(b0 & 3) << 4];
    *p++ = '=';
    *p++ = '=';
  } else if (length - i == 2) {
    uint8_t b0 = data[i], b1 = data[i + 1];
    *p++ = kAlphabet[b0 >> 2];
    *p++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *p++ = kAlphabet[(b1 & 15) << 2];
    *p++ = '=';
  }
  *p = '\0';
  *capacity = static_cast<uint32_t>(p - out);
  return true;
}

bool CBase64::Decode(const char* text, uint32_t length, uint8_t* out, uint32_t* capacity) const {
  uint32_t written = 0;
  uint32_t digits = 0;
  uint32_t accumulator = 0;
  int yield = 3;  // counts down with every "=" of the whole input
  uint32_t i = 0;
  while (i < length) {
    // At the start of a group and before any "=", whole groups go at once, as many as both the text and what is
    // left of the capacity hold. The group that stops them is taken by the steps below, which fail if it does
    // not fit.
    if (digits == 0 && yield == 3) {
      uint32_t groups = std::min((length - i) / 4, (*capacity - written) / 3);
      uint32_t done = DecodeWholeGroups(text + i, groups, out + written);
      i += 4 * done;
      written += 3 * done;
      if (i == length) break;
    }
    uint8_t value = kDecodingTable[static_cast<uint8_t>(text[i++])];
    if (value == kSkipMark) continue;
    if (value == kPadMark) {
      value = 0;
      if (yield > 0) --yield;
    }
    accumulator = (accumulator << 6) | value;
    if (++digits < 4) continue;

    uint32_t bytes = GroupBytes(yield);
    if (bytes > *capacity - written) return false;
    out[written++] = static_cast<uint8_t>(accumulator >> 16);
    if (bytes >= 2) out[written++] = static_cast<uint8_t>(accumulator >> 8);
    if (bytes >= 3) out[written++] = static_cast<uint8_t>(accumulator);
    digits = 0;
    accumulator = 0;
  }
  *capacity = written;
  return true;
}
