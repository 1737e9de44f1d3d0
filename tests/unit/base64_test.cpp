// CBase64: encoding, decoding, and the capacity rules of both.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/base64.h"

namespace {

// Checks CBase64's Encode and Decode in two ways: against fixed tables of texts, bytes and
// capacities, and against slow reference codecs that work one group at a time. Both methods take
// the output size through a capacity pointer and hand back the length written through the same
// variable, so the tests look at it after success and after failure. Many output buffers are
// filled with a known byte beforehand, which shows how far a call wrote. The random tests start
// from fixed seeds and go through shared helpers that compare result, capacity and buffer
// contents.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Fills output buffers before a call; a position that still holds it afterwards counts as not
// written.
constexpr char kSentinel = '\x5A';

struct EncodeCase {
  std::string data;
  // Expected text without the NUL that Encode adds after it.
  std::string text;
};

class Base64Encode : public ::testing::TestWithParam<EncodeCase> {};

// Capacity goes in as the buffer size, with room for the NUL, and comes out as the text length
// without it. For "f" the buffer has 12 bytes, the length comes back as 4, out[4] is the NUL and
// out[5] must be untouched.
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

// The last case needs an explicit length because its third byte is NUL. Its text contains both "/"
// and "+", the two digits that are neither letters nor numbers.
INSTANTIATE_TEST_SUITE_P(Rfc4648AndBinary, Base64Encode,
                         ::testing::Values(EncodeCase{"", ""}, EncodeCase{"f", "Zg=="}, EncodeCase{"fo", "Zm8="},
                                           EncodeCase{"foo", "Zm9v"}, EncodeCase{"foob", "Zm9vYg=="},
                                           EncodeCase{"fooba", "Zm9vYmE="}, EncodeCase{"foobar", "Zm9vYmFy"},
                                           EncodeCase{std::string("\xFF\xFE\x00\xFB\xEF", 5), "//4A++8="}));

struct CapacityCase {
  uint32_t length;
  uint32_t capacity;
  // True when capacity holds four characters for each started group of three bytes, plus the NUL.
  bool fits;
};

class Base64EncodeCapacity : public ::testing::TestWithParam<CapacityCase> {};

// Runs the cases that fit as well as those that do not. A refused call must leave both the buffer
// and the capacity variable as they were, so the size has to be checked before the first character
// is written.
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

// Empty input still needs one byte for the NUL, so capacity 0 fails. 3069 bytes make 1023 groups,
// 4092 characters and a NUL, which fit 4096; 3070 bytes start group 1024, whose 4096 characters
// leave no room for the NUL.
INSTANTIATE_TEST_SUITE_P(Boundaries, Base64EncodeCapacity,
                         ::testing::Values(CapacityCase{0, 0, false}, CapacityCase{0, 1, true},
                                           CapacityCase{1, 4, false}, CapacityCase{1, 5, true},
                                           CapacityCase{3, 4, false}, CapacityCase{3, 5, true},
                                           CapacityCase{3069, 4096, true}, CapacityCase{3070, 4096, false}));

// In 32-bit arithmetic 0xFFFFFFFF + 2 wraps to 1, which divided by 3 gives 0 groups, so a wrapped
// size would seem to fit the 16 bytes. Encode must refuse both lengths and leave buffer and
// capacity alone.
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

// 3000 bytes are 1000 groups and so 4000 characters. Some encoders break lines after a fixed
// width; this one must not.
TEST(Base64EncodeLimits, LongInputIsOneLine) {
  std::vector<uint8_t> data(3000, 0x3C);
  std::vector<char> out(4096);
  uint32_t capacity = 4096;
  ASSERT_TRUE(CBase64().Encode(data.data(), 3000, out.data(), &capacity));
  EXPECT_EQ(std::strlen(out.data()), 4000u);
  EXPECT_EQ(std::strpbrk(out.data(), "\r\n"), nullptr);
}

struct DecodeCase {
  // Becomes the suffix of the test's name, so it may hold letters and digits but no spaces.
  const char* name;
  std::string text;
  std::string bytes;
};

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

// Unlike Encode, Decode adds no NUL: the byte just after the reported length must keep its 0xEE
// fill.
TEST_P(Base64Decode, Bytes) {
  const DecodeCase& c = GetParam();
  std::vector<uint8_t> out(64, 0xEE);
  uint32_t capacity = static_cast<uint32_t>(out.size());
  ASSERT_TRUE(CBase64().Decode(c.text.data(), static_cast<uint32_t>(c.text.size()), out.data(), &capacity));
  EXPECT_EQ(std::string(out.begin(), out.begin() + capacity), c.bytes);
  EXPECT_EQ(out[capacity], 0xEE) << "no terminator is written";
}

// Digits that do not complete a group of four are dropped, so "Zm9vYmE" gives just "foo". In
// "Zm8=Zm9v" the single "=" lowers the yield to two bytes for both groups, hence "fofo". The
// literal in HighBytesSkipped is split so that the 9 is not read as part of the hex escape before
// it.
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

// Places each such byte before, inside and after the digits of "foo", where it must change
// nothing. The alphabet here includes "=", because a pad counts as a digit and is not skipped. NUL
// is not in the string, so it is tested too.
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

// A failed decode may leave the groups that did fit in the buffer, so the expected output is given
// for failures as well.
struct DecodeCapacityCase {
  std::string text;
  uint32_t capacity;
  bool fits;
  std::string writtenBefore;  // what is in the output after the call
};

class Base64DecodeCapacity : public ::testing::TestWithParam<DecodeCapacityCase> {};

// On success capacity becomes the byte count; on failure it keeps its old value although earlier
// groups are already written. With "Zm9vYmFy" and capacity 5 the first group fits, the second
// would reach 6, so "foo" stays in the buffer and capacity still reads 5.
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

// Padding counts in the need: "Zm9vYg==" fits in 4 bytes, since its last group yields one. "===="
// still yields one byte and so fails at capacity 0, while the empty text succeeds there.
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

// Decode gets a buffer of exactly the original length, so needing any spare room would fail. The
// 300-byte case makes 400 characters and a NUL, within the 512 of text.
TEST(Base64RoundTrip, EveryLengthUpTo300) {
  for (uint32_t length = 0; length <= 300; ++length) {
    std::vector<uint8_t> data(length);
    // 167 is odd, so the values run through all 256 bytes before repeating; adding length varies
    // the start from one round to the next.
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

// Both codecs work on whole groups at once where they can; whatever the input and the capacity, they must give
// exactly what the character-by-character steps give, and read and write nothing outside the buffers (the exact-size
// buffers below let ASan see a stray read; the sentinel bytes past the output show a stray write).
namespace {

// A linear congruential step modulo 2^32. The shift drops the low eight bits, which repeat after
// short periods and would make the small remainders taken below predictable. The caller's seed
// moves on with each call.
uint32_t Next(uint32_t& seed) { return (seed = seed * 1103515245u + 12345u) >> 8; }

std::vector<uint8_t> RandomBytes(uint32_t& seed, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (auto& b : bytes) b = static_cast<uint8_t>(Next(seed));
  return bytes;
}

// A character's position is its digit value, which both reference codecs rely on. "=" is left out
// because it is handled apart.
const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The plain reference encoder: it packs up to three bytes into 24 bits and takes four 6-bit digits
// from the top. A group with n bytes left has n + 1 digits and then pads. One byte 0x66 gives 25
// and 32, "Z" and "g", then "==".
std::string EncodeByTheSteps(const std::vector<uint8_t>& data) {
  std::string text;
  for (size_t i = 0; i < data.size(); i += 3) {
    size_t left = data.size() - i;
    uint32_t group = uint32_t{data[i]} << 16 | (left > 1 ? data[i + 1] << 8 : 0) | (left > 2 ? data[i + 2] : 0);
    for (int k = 0; k < 4; ++k) text += k <= static_cast<int>(left) ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

struct StepResult {
  bool ok;
  // What the caller's capacity variable should hold afterwards: the byte count on success, the
  // value passed in on failure.
  uint32_t capacity;
  // Filled on failure too, with the groups that came before the one that did not fit.
  std::vector<uint8_t> bytes;
};

// The plain reference decoder, one character at a time, including its behaviour for malformed text
// and a buffer that is too small.
StepResult DecodeByTheSteps(const std::string& text, uint32_t capacity) {
  StepResult r{true, capacity, {}};
  uint32_t digits = 0, accumulator = 0;
  // Bytes each group yields. It is set once for the whole text and never goes back up, so pads in
  // one group also shorten the later ones.
  int yield = 3;
  for (char ch : text) {
    uint32_t value;
    size_t pos = kAlphabet.find(ch);
    if (ch != '\0' && pos != std::string::npos) {
      value = static_cast<uint32_t>(pos);
    } else if (ch == '=') {
      // A pad fills a digit place with zero bits, so it helps complete a group.
      value = 0;
      if (yield > 0) --yield;
    } else {
      continue;
    }
    accumulator = accumulator * 64 + value;
    if (++digits < 4) continue;
    // Zero also gives one byte: in "====" the yield falls from 3 to 0, yet the group still writes
    // a single zero byte.
    uint32_t bytes = yield >= 3 ? 3 : yield == 2 ? 2 : 1;
    // The whole group is checked before its first byte is stored, so no group is written in part.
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
  // Digits still waiting for a full group are dropped without an error.
  r.capacity = static_cast<uint32_t>(r.bytes.size());
  return r;
}

// Compares one Encode call with the reference. The buffer runs four bytes past the stated
// capacity, so a write beyond it shows as a changed sentinel.
void ExpectEncodesAsTheSteps(const std::vector<uint8_t>& data, uint32_t capacity) {
  std::string expected = EncodeByTheSteps(data);
  // Strictly greater, because the NUL needs a place as well.
  bool fits = capacity > expected.size();
  std::vector<char> out(capacity + 4, kSentinel);
  uint32_t got = capacity;
  ASSERT_EQ(CBase64().Encode(data.data(), static_cast<uint32_t>(data.size()), out.data(), &got), fits);
  // The NUL is part of what must be written; after a refused call nothing may be.
  std::string written = fits ? expected + '\0' : "";
  ASSERT_EQ(got, fits ? expected.size() : capacity);
  ASSERT_EQ(std::string(out.data(), written.size()), written) << data.size();
  for (size_t i = written.size(); i < out.size(); ++i) ASSERT_EQ(out[i], kSentinel) << data.size() << " at " << i;
}

// Compares one Decode call with the reference, including the bytes left behind by a failed call.
void ExpectDecodesAsTheSteps(const std::string& text, uint32_t capacity) {
  StepResult expected = DecodeByTheSteps(text, capacity);
  // A std::string keeps a NUL after its text, so reading one character too far would go unnoticed
  // there; the vector ends with the last character.
  std::vector<char> input(text.begin(), text.end());
  std::vector<uint8_t> out(capacity + 4, kSentinel);
  uint32_t got = capacity;
  bool ok = CBase64().Decode(input.data(), static_cast<uint32_t>(input.size()), out.data(), &got);
  ASSERT_EQ(ok, expected.ok) << text;
  ASSERT_EQ(got, expected.capacity) << text;
  ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + expected.bytes.size()), expected.bytes) << text;
  for (size_t i = expected.bytes.size(); i < out.size(); ++i) ASSERT_EQ(out[i], kSentinel) << text << " at " << i;
}

// Texts of three kinds: any bytes at all; Encode's text with skipped bytes and "=" put in at random places and
// sometimes cut short; and short mixes of alphabet characters, skipped bytes and pads.
std::string RandomText(uint32_t& seed, int kind) {
  // The "=" among these is not skipped: put into the middle of a text it lowers what the later
  // groups yield.
  static const std::string kStrays = std::string("\r\n \t-_\x80\xFF=", 10) + '\0';
  // The "=" after \x80 also ends the hex escape, which would otherwise take in the "a" and "b".
  static const std::string kPieces = "QUJDRA==\r\n -_\x80=ab+/";
  std::string text;
  if (kind == 0) {
    for (uint8_t b : RandomBytes(seed, Next(seed) % 300)) text += static_cast<char>(b);
  } else if (kind == 1) {
    text = EncodeByTheSteps(RandomBytes(seed, Next(seed) % 400));
    for (uint32_t strays = Next(seed) % 4; strays > 0; --strays)
      text.insert(text.begin() + Next(seed) % (text.size() + 1), kStrays[Next(seed) % kStrays.size()]);
    // About one text in four is cut, often in the middle of a group, to reach the rule that
    // incomplete groups are dropped.
    if (Next(seed) % 4 == 0) text.resize(Next(seed) % (text.size() + 1));
  } else {
    for (size_t length = Next(seed) % 40; length > 0; --length) text += kPieces[Next(seed) % kPieces.size()];
  }
  return text;
}

}  // namespace

// Takes each length up to 50 and then grows the steps to keep the run short. The need includes the
// NUL, so capacities from three below to one above cover refusal, exact fit and a spare byte.
TEST(Base64EncodeSteps, RandomBytesIntoEveryCapacityAroundTheNeed) {
  uint32_t seed = 777;
  for (size_t length = 0; length < 600; length += 1 + length / 50) {
    std::vector<uint8_t> data = RandomBytes(seed, length);
    uint32_t need = 4 * ((static_cast<uint32_t>(length) + 2) / 3) + 1;
    for (uint32_t capacity = need > 3 ? need - 3 : 0; capacity <= need + 1; ++capacity)
      ASSERT_NO_FATAL_FAILURE(ExpectEncodesAsTheSteps(data, capacity));
  }
}

// At most 39 characters make nine full groups, 27 bytes, so capacities from 0 to 31 give both
// failures and fits.
TEST(Base64DecodeSteps, MixedTextsDecodeAsTheStepsSay) {
  uint32_t seed = 12345;
  for (int round = 0; round < 3000; ++round) {
    std::string text = RandomText(seed, 2);
    ASSERT_NO_FATAL_FAILURE(ExpectDecodesAsTheSteps(text, Next(seed) % 32));
  }
}

TEST(Base64DecodeSteps, RandomTextsIntoEveryCapacityAroundTheNeed) {
  uint32_t seed = 4242;
  for (int round = 0; round < 600; ++round) {
    std::string text = RandomText(seed, round % 3);
    // With the largest capacity the reference cannot run out of room, so this is the full byte
    // count of the text.
    uint32_t need = DecodeByTheSteps(text, UINT32_MAX).capacity;
    // Going four bytes below the need passes a whole three-byte group, so decoding may stop before
    // the last group as well as in it.
    for (uint32_t capacity = need > 4 ? need - 4 : 0; capacity <= need + 4; ++capacity)
      ASSERT_NO_FATAL_FAILURE(ExpectDecodesAsTheSteps(text, capacity));
  }
}
