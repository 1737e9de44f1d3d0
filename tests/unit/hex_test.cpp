// Hex text and byte reversal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/hex.h"

namespace {

struct HexCase {
  std::vector<uint8_t> data;
  std::string text;
};

class HexEncodeCases : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexEncodeCases, UppercaseHighHalfFirstNothingPast) {
  const HexCase& c = GetParam();
  // Four guard characters follow the space for the text. The first of them is checked below, so a
  // terminator or an extra digit pair would show.
  std::vector<char> out(c.text.size() + 4, 'z');
  EXPECT_EQ(HexEncode(c.data.data(), static_cast<uint32_t>(c.data.size()), out.data()), 0);
  EXPECT_EQ(std::string(out.data(), c.text.size()), c.text);
  EXPECT_EQ(out[c.text.size()], 'z') << "the encoder writes no terminator";
}

// The empty case calls the encoder with length 0 and a data pointer that may be null, because an
// empty vector need not own storage.
INSTANTIATE_TEST_SUITE_P(Cases, HexEncodeCases,
                         ::testing::Values(HexCase{{}, ""}, HexCase{{0x0A, 0xFF}, "0AFF"}, HexCase{{0x00}, "00"},
                                           HexCase{{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
                                                   "0123456789ABCDEF"}));

TEST(HexEncode, SerialTextMatchesTheFormattedForm) {
  for (int seed = 0; seed < 64; ++seed) {
    uint8_t serial[8];
    for (int i = 0; i < 8; ++i) serial[i] = static_cast<uint8_t>(seed * 37 + i * 91);
    // The encoder adds no terminator, so the zeroed seventeenth character is what ends the string
    // for ASSERT_STREQ.
    char viaHex[17] = {};
    HexEncode(serial, 8, viaHex);
    char viaFormat[20] = {};
    std::snprintf(viaFormat, sizeof(viaFormat), "%02X%02X%02X%02X%02X%02X%02X%02X", serial[0], serial[1], serial[2],
                  serial[3], serial[4], serial[5], serial[6], serial[7]);
    ASSERT_STREQ(viaHex, viaFormat);
  }
}

// The encoder writes several bytes per step: every length, with each byte value in every position of a step, gives
// the "%02X" text and nothing past it (the exact-size input lets ASan see a read past its end).
TEST(HexEncode, EveryLengthMatchesTheFormattedForm) {
  for (uint32_t length = 0; length <= 300; ++length) {
    std::vector<uint8_t> data(length);
    // 167 is odd, so 256 consecutive indexes give 256 different bytes. Adding the length shifts
    // the whole pattern by one from each length to the next, which is how one position comes to
    // see different values.
    for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 167 + length);
    std::string expected;
    for (uint8_t b : data) {
      char pair[3];
      std::snprintf(pair, sizeof(pair), "%02X", b);
      expected += pair;
    }
    std::vector<char> out(2 * length + 4, 'z');
    HexEncode(data.data(), length, out.data());
    ASSERT_EQ(std::string(out.data(), 2 * length), expected) << length;
    // These are the four guard characters behind the 2 * length digits. At length 0 they are the
    // whole buffer, so a single write would be noticed.
    ASSERT_EQ(std::string(out.end() - 4, out.end()), "zzzz") << length;
  }
}

struct ReverseCase {
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
};

class ReverseBytesCases : public ::testing::TestWithParam<ReverseCase> {};

TEST_P(ReverseBytesCases, InPlace) {
  // The parameter is const and the reversal works in place, so the test reverses a copy. The extra
  // byte also keeps the data pointer valid for the empty case.
  std::vector<uint8_t> data = GetParam().in;
  data.push_back(0x77);  // a byte beyond the length stays untouched
  EXPECT_EQ(ReverseBytes(data.data(), static_cast<uint32_t>(GetParam().in.size())), 0);
  std::vector<uint8_t> expected = GetParam().out;
  expected.push_back(0x77);
  EXPECT_EQ(data, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReverseBytesCases,
                         ::testing::Values(ReverseCase{{}, {}}, ReverseCase{{1}, {1}}, ReverseCase{{1, 2}, {2, 1}},
                                           ReverseCase{{1, 2, 3}, {3, 2, 1}},
                                           ReverseCase{{1, 2, 3, 4}, {4, 3, 2, 1}}));

}  // namespace
