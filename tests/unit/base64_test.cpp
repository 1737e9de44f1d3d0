// CBase64: encoding, decoding, and the capacity rules of both.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/base64.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

constexpr char kSentinel = '\x5A';

struct EncodeCase {
  std::string data;
  std::string text;
};

class Base64Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Base64Encode, WritesTextNulAndLength) {
  const EncodeCase& c = GetParam();
  std::vector<char> out(c.text.size() + 8, kSentinel);
  uint32_t capacity = static_cast<uint32_t>(out.size());
  auto data = Bytes(c.data);
  ASSERT_TRUE(CBase64().Encode(data.data(), static_cast<uint32_t>(data.size()), out.data(), &capacity));
  EXPECT_EQ(capacity, c.text.size());
  EXPECT_EQ(std::string(out.data(), capacity), c.text);
  EXPECT_EQ(out[capacity], '\0');
  EXPECT_EQ(out[capacity + 1], kSentinel);
}

INSTANTIATE_TEST_SUITE_P(Rfc4648AndBinary, Base64Encode,
                         ::testing::Values(EncodeCase{"", ""}, EncodeCase{"f", "Zg=="}, EncodeCase{"fo", "Zm8="},
                                           EncodeCase{"foo", "Zm9v"}, EncodeCase{"foob", "Zm9vYg=="},
                                           EncodeCase{"fooba", "Zm9vYmE="}, EncodeCase{"foobar", "Zm9vYmFy"},
                                           EncodeCase{std::string("\xFF\xFE\x00\xFB\xEF", 5), "//4A++8="}));

struct CapacityCase {
  uint32_t length;
  uint32_t capacity;
  bool fits;
};

class Base64EncodeCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(Base64EncodeCapacity, FailsWithoutWritingAnything) {
  const CapacityCase& c = GetParam();
  std::vector<uint8_t> data(c.length, 0xA5);
  std::vector<char> out(c.capacity + 1, kSentinel);  // one spare byte to catch a write past capacity
  uint32_t capacity = c.capacity;
  bool ok = CBase64().Encode(data.data(), c.length, out.data(), &capacity);
  ASSERT_EQ(ok, c.fits);
  if (ok) {
    EXPECT_EQ(capacity, 4 * ((c.length + 2) / 3));
    EXPECT_EQ(out[capacity], '\0');
    EXPECT_EQ(out[c.capacity], kSentinel);
  } else {
    EXPECT_EQ(capacity, c.capacity);
    for (char ch : out) ASSERT_EQ(ch, kSentinel);
  }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, Base64EncodeCapacity,
                         ::testing::Values(CapacityCase{0, 0, false}, CapacityCase{0, 1, true},
                                           CapacityCase{1, 4, false}, CapacityCase{1, 5, true},
                                           CapacityCase{3, 4, false}, CapacityCase{3, 5, true},
                                           CapacityCase{3069, 4096, true}, CapacityCase{3070, 4096, false}));

TEST(Base64EncodeLimits, LengthNearTwoToThe32DoesNotWrapTheNeededSize) {
  char out[16];
  std::memset(out, kSentinel, sizeof(out));
  uint32_t capacity = sizeof(out);
  uint8_t byte = 0;  // never read: the size check comes first
  EXPECT_FALSE(CBase64().Encode(&byte, 0xFFFFFFFFu, out, &capacity));
  EXPECT_FALSE(CBase64().Encode(&byte, 0xFFFFFFFEu, out, &capacity));
  EXPECT_EQ(capacity, sizeof(out));
  for (char ch : out) EXPECT_EQ(ch, kSentinel);
}

TEST(Base64EncodeLimits, LongInputIsOneLine) {
  std::vector<uint8_t> data(3000, 0x3C);
  std::vector<char> out(4096);
  uint32_t capacity = 4096;
  ASSERT_TRUE(CBase64().Encode(data.data(), 3000, out.data(), &capacity));
  EXPECT_EQ(std::strlen(out.data()), 4000u);
  EXPECT_EQ(std::strpbrk(out.data(), "\r\n"), nullptr);
}

struct DecodeCase {
  const char* name;
  std::string text;
  std::string bytes;
};

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, Bytes) {
  const DecodeCase& c = GetParam();
  std::vector<uint8_t> out(64, 0xEE);
  uint32_t capacity = static_cast<uint32_t>(out.size());
  ASSERT_TRUE(CBase64().Decode(c.text.data(), static_cast<uint32_t>(c.text.size()), out.data(), &capacity));
  EXPECT_EQ(std::string(out.begin(), out.begin() + capacity), c.bytes);
  EXPECT_EQ(out[capacity], 0xEE) << "no terminator is written";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decode,
    ::testing::Values(
        DecodeCase{"Empty", "", ""}, DecodeCase{"ThreeBytes", "Zm9vYmFy", "foobar"},
        DecodeCase{"OnePad", "Zm9vYmE=", "fooba"}, DecodeCase{"TwoPads", "Zm9vYg==", "foob"},
        DecodeCase{"LineBreaks", "Zm9v\r\nYm\nFy\r\n", "foobar"}, DecodeCase{"BlanksTabs", " Zm\t9v ", "foo"},
        DecodeCase{"HighBytesSkipped", "\x80Zm\xFF" "9v\xC3", "foo"},
        DecodeCase{"UnpaddedLosesLastGroup", "Zm9vYmE", "foo"}, DecodeCase{"LoneDigitDropped", "Zm9vY", "foo"},
        DecodeCase{"UrlSafeCharactersSkipped", "Zm9v-_8=", "foo"},
        DecodeCase{"TrailingNulsOfBuffer", std::string("Zm9v\0\0\0\0\0\0", 10), "foo"},
        // "=" counts over the whole input: later groups yield less too.
        DecodeCase{"PadBeforeMoreGroups", "Zm8=Zm9v", "fofo"},
        // Past two "=", every group still writes its top byte.
        DecodeCase{"FourPadsInAll", "Zg==Zg==", "ff"}, DecodeCase{"OnlyPads", "====", std::string(1, '\0')},
        DecodeCase{"ManyPadsThenDigits", "====Zm9v", std::string("\0f", 2)}),
    [](const auto& info) { return info.param.name; });

TEST(Base64DecodeTable, EveryByteOutsideTheAlphabetIsSkipped) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  for (int b = 0; b < 256; ++b) {
    char ch = static_cast<char>(b);
    if (alphabet.find(ch) != std::string::npos) continue;
    std::string text = std::string(1, ch) + "Zm" + ch + "9v" + ch;
    uint8_t out[8];
    uint32_t capacity = sizeof(out);
    ASSERT_TRUE(CBase64().Decode(text.data(), static_cast<uint32_t>(text.size()), out, &capacity)) << b;
    ASSERT_EQ(std::string(out, out + capacity), "foo") << "byte " << b;
  }
}

struct DecodeCapacityCase {
  std::string text;
  uint32_t capacity;
  bool fits;
  std::string writtenBefore;  // what is in the output after the call
};

class Base64DecodeCapacity : public ::testing::TestWithParam<DecodeCapacityCase> {};

TEST_P(Base64DecodeCapacity, StopsAtTheFirstGroupThatDoesNotFit) {
  const DecodeCapacityCase& c = GetParam();
  std::vector<uint8_t> out(c.capacity + 1, 0xEE);
  uint32_t capacity = c.capacity;
  bool ok = CBase64().Decode(c.text.data(), static_cast<uint32_t>(c.text.size()), out.data(), &capacity);
  ASSERT_EQ(ok, c.fits);
  EXPECT_EQ(capacity, ok ? c.writtenBefore.size() : c.capacity);
  EXPECT_EQ(std::string(out.begin(), out.begin() + c.writtenBefore.size()), c.writtenBefore);
  for (size_t i = c.writtenBefore.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
}

INSTANTIATE_TEST_SUITE_P(Boundaries, Base64DecodeCapacity,
                         ::testing::Values(DecodeCapacityCase{"Zm9vYmFy", 6, true, "foobar"},
                                           DecodeCapacityCase{"Zm9vYmFy", 5, false, "foo"},
                                           DecodeCapacityCase{"Zm9vYmFy", 2, false, ""},
                                           DecodeCapacityCase{"Zm9vYg==", 4, true, "foob"},
                                           DecodeCapacityCase{"Zm9vYg==", 3, false, "foo"},
                                           DecodeCapacityCase{"Zm9vYmE=", 5, true, "fooba"},
                                           DecodeCapacityCase{"Zm9vYmE=", 4, false, "foo"},
                                           DecodeCapacityCase{"Zg==Zg==", 2, true, "ff"},
                                           DecodeCapacityCase{"Zg==Zg==", 1, false, "f"},
                                           DecodeCapacityCase{"====", 0, false, ""},
                                           DecodeCapacityCase{"", 0, true, ""}));

TEST(Base64RoundTrip, EveryLengthUpTo300) {
  for (uint32_t length = 0; length <= 300; ++length) {
    std::vector<uint8_t> data(length);
    for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 167 + length);
    char text[512];
    uint32_t textLength = sizeof(text);
    ASSERT_TRUE(CBase64().Encode(data.data(), length, text, &textLength));
    std::vector<uint8_t> back(length);
    uint32_t backLength = length;
    ASSERT_TRUE(CBase64().Decode(text, textLength, back.data(), &backLength)) << length;
    ASSERT_EQ(backLength, length);
    ASSERT_EQ(back, data) << length;
  }
}

}  // namespace

// The decoder reads whole groups at once where it can; texts mixing alphabet
// characters, skipped bytes and "=" anywhere, into tight and loose
// capacities, must decode exactly as the character-by-character steps do.
namespace {

struct StepResult {
  bool ok;
  uint32_t capacity;
  std::vector<uint8_t> bytes;
};

StepResult DecodeByTheSteps(const std::string& text, uint32_t capacity) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  StepResult r{true, capacity, {}};
  uint32_t digits = 0, accumulator = 0;
  int yield = 3;
  for (char ch : text) {
    uint32_t value;
    size_t pos = kAlphabet.find(ch);
    if (ch != '\0' && pos != std::string::npos) {
      value = static_cast<uint32_t>(pos);
    } else if (ch == '=') {
      value = 0;
      if (yield > 0) --yield;
    } else {
      continue;
    }
    accumulator = accumulator * 64 + value;
    if (++digits < 4) continue;
    uint32_t bytes = yield >= 3 ? 3 : yield == 2 ? 2 : 1;
    if (r.bytes.size() + bytes > capacity) {
      r.ok = false;
      return r;
    }
    r.bytes.push_back(static_cast<uint8_t>(accumulator >> 16));
    if (bytes >= 2) r.bytes.push_back(static_cast<uint8_t>(accumulator >> 8));
    if (bytes >= 3) r.bytes.push_back(static_cast<uint8_t>(accumulator));
    digits = 0;
    accumulator = 0;
  }
  r.capacity = static_cast<uint32_t>(r.bytes.size());
  return r;
}

}  // namespace

TEST(Base64DecodeSteps, MixedTextsDecodeAsTheStepsSay) {
  const std::string pieces = "QUJDRA==\r\n -_\x80=ab+/";
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    size_t length = next() % 40;
    for (size_t i = 0; i < length; ++i) text += pieces[(next() >> 8) % pieces.size()];
    uint32_t capacity = (next() >> 8) % 32;
    StepResult expected = DecodeByTheSteps(text, capacity);
    std::vector<uint8_t> out(capacity + 4, kSentinel);
    uint32_t got = capacity;
    bool ok = CBase64().Decode(text.data(), static_cast<uint32_t>(text.size()), out.data(), &got);
    ASSERT_EQ(ok, expected.ok) << text;
    ASSERT_EQ(got, expected.capacity) << text;
    ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + expected.bytes.size()), expected.bytes) << text;
    ASSERT_EQ(out[capacity], static_cast<uint8_t>(kSentinel)) << text;
  }
}
