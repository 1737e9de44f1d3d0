// The library call helpers: empty slots, and reads whose length the library
// reports first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_key_table.h"
#include "token/library_call.h"

namespace {

using ::testing::IsEmpty;

// Two distinct values, so a case shows which of the two calls its status came from.
constexpr ZSTATUS kProbeFailure = 0x0B000011u;
constexpr ZSTATUS kFillFailure = 0x0B000012u;

// A scripted two-call answer: what the probe reports and returns, what the
// fill reports, writes and returns.
struct ScriptedAnswer {
  uint32_t probeLength;
  ZSTATUS probeStatus;
  uint32_t fillLength;
  ZSTATUS fillStatus;
  std::string bytes;  // written by the fill, at most the length it was given
  // Counts calls with a real buffer. An expected 0 means the read was refused on the probe's
  // answer alone.
  int fills = 0;

  ZSTATUS operator()(uint8_t* buffer, uint32_t* length) {
    // A null buffer marks the probe, which reports a length and writes no bytes.
    if (buffer == nullptr) {
      *length = probeLength;
      return probeStatus;
    }
    ++fills;
    // On entry *length is the capacity offered, so it must be used here before the next line
    // replaces it with the scripted length.
    std::memcpy(buffer, bytes.data(), std::min<size_t>(bytes.size(), *length));
    *length = fillLength;
    return fillStatus;
  }
};

// One row for either helper: the scripted answer, whether a failing probe stops the read, then the
// expected status, number of fills and bytes left for the caller.
struct SizedCase {
  const char* what;
  ScriptedAnswer answer;
  ProbeStatus probe;
  ZSTATUS status;
  int fills;
  std::string read;
};

// Here the caller owns a fixed buffer of 8 bytes: a length of 8 is accepted, 9 is refused before
// the fill. When the fill itself fails, what it wrote stays in the buffer; ReadLibrarySized below
// empties its output instead.
TEST(ReadSizeThenFill, RefusesWhatItsBufferCannotHold) {
  const SizedCase cases[] = {
      {"fits", {3, 0, 3, 0, "abc"}, ProbeStatus::kChecked, 0, 1, "abc"},
      {"exactly the buffer", {8, 0, 8, 0, "abcdefgh"}, ProbeStatus::kChecked, 0, 1, "abcdefgh"},
      {"one byte more", {9, 0, 9, 0, "abcdefghi"}, ProbeStatus::kChecked, kStatusInvalidArgument, 0, ""},
      {"huge length", {0xFFFFFFFFu, 0, 3, 0, "abc"}, ProbeStatus::kIgnored, kStatusInvalidArgument, 0, ""},
      {"probe fails, checked", {3, kProbeFailure, 3, 0, "abc"}, ProbeStatus::kChecked, kProbeFailure, 0, ""},
      {"probe fails, ignored", {3, kProbeFailure, 3, 0, "abc"}, ProbeStatus::kIgnored, 0, 1, "abc"},
      {"fill fails", {3, 0, 3, kFillFailure, "abc"}, ProbeStatus::kChecked, kFillFailure, 1, "abc"},
  };
  for (const SizedCase& c : cases) {
    // Calling the answer changes its fill count, so each case works on a copy of the constant row.
    ScriptedAnswer answer = c.answer;
    uint8_t buffer[8];
    // Non-zero filler makes the clearing visible: a refused read must leave "", not a run of x.
    std::memset(buffer, 'x', sizeof(buffer));
    uint32_t length = 0;
    EXPECT_EQ(ReadSizeThenFill(answer, buffer, sizeof(buffer), c.probe, &length), c.status) << c.what;
    EXPECT_EQ(answer.fills, c.fills) << c.what;
    // The buffer is cleared before anything is read into it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), strnlen(reinterpret_cast<char*>(buffer), sizeof(buffer))),
              c.read)
        << c.what;
  }
}

// The helper sizes its own buffer from the probe plus one byte, then trims to what the fill
// reports: probe 5, fill 2 leaves "ab". The extra byte is why kMaxLibraryAnswer - 1 is the largest
// length taken. A probed length of 0 still leads to a fill with a non-null buffer.
TEST(ReadLibrarySized, SizesFromTheAnswerWithinItsBound) {
  const SizedCase cases[] = {
      {"small", {3, 0, 3, 0, "abc"}, ProbeStatus::kChecked, 0, 1, "abc"},
      {"fill reports less", {5, 0, 2, 0, "abcde"}, ProbeStatus::kChecked, 0, 1, "ab"},
      {"empty", {0, 0, 0, 0, ""}, ProbeStatus::kChecked, 0, 1, ""},
      {"largest taken", {kMaxLibraryAnswer - 1, 0, 1, 0, "a"}, ProbeStatus::kChecked, 0, 1, "a"},
      {"past the bound", {kMaxLibraryAnswer, 0, 1, 0, "a"}, ProbeStatus::kChecked, kStatusInvalidArgument, 0, ""},
      {"negative length", {0xFFFFFFFFu, 0, 1, 0, "a"}, ProbeStatus::kIgnored, kStatusInvalidArgument, 0, ""},
      // The extra byte is the most a fill may report: more means it wrote what it was not given.
      {"fill reports the extra byte", {3, 0, 4, 0, "abc"}, ProbeStatus::kChecked, 0, 1, std::string("abc\0", 4)},
      {"fill reports past it", {3, 0, 5, 0, "abc"}, ProbeStatus::kChecked, kStatusInvalidArgument, 1, ""},
      {"probe fails, checked", {3, kProbeFailure, 3, 0, "abc"}, ProbeStatus::kChecked, kProbeFailure, 0, ""},
      {"probe fails, ignored", {3, kProbeFailure, 3, 0, "abc"}, ProbeStatus::kIgnored, 0, 1, "abc"},
      {"fill fails", {3, 0, 3, kFillFailure, "abc"}, ProbeStatus::kChecked, kFillFailure, 1, ""},
  };
  for (const SizedCase& c : cases) {
    ScriptedAnswer answer = c.answer;
    // Old contents must go in each case: a success replaces them, and a failure leaves the vector
    // empty.
    std::vector<uint8_t> out = {'o', 'l', 'd'};
    EXPECT_EQ(ReadLibrarySized(answer, out, c.probe), c.status) << c.what;
    EXPECT_EQ(answer.fills, c.fills) << c.what;
    EXPECT_EQ(std::string(out.begin(), out.end()), c.read) << c.what;
  }
}

class EntrySlotTest : public KeyTableTest {};

TEST_F(EntrySlotTest, AnEmptySlotIsNeverCalled) {
  keys.RemoveExport("ZSListReaders");
  keys.AddReader("Reader 0");
  uint32_t length = 0;
  uint32_t count = 0;
  // The slot is named by a pointer to member, so the helper can test it for null before calling
  // through it and return a status instead.
  EXPECT_EQ(CallEntry(&CTokenApi::ZSListReaders, nullptr, &length, &count), kStatusLibraryUnavailable);
  // One empty slot is enough for false, even when the other one is filled. Asking calls neither of
  // them, as the empty trace below confirms.
  EXPECT_FALSE(HasEntryPoints(&CTokenApi::ZSGetDevState, &CTokenApi::ZSListReaders));
  EXPECT_TRUE(HasEntryPoints(&CTokenApi::ZSGetDevState, &CTokenApi::ZSConnectDev));
  EXPECT_THAT(keys.Trace(), IsEmpty());
}

}  // namespace
