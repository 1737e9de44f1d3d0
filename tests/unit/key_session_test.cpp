// Key index to reader name, and sessions on a key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "fake_key_table.h"
#include "token/key_session.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Scripted as the result of ZSGetDevState. The test expects exactly this value back, so the lookup
// must hand on the library's own status.
constexpr ZSTATUS kStateFailure = 0x0B000001u;

class ReaderNameTest : public KeyTableTest {
 protected:
  // The reader name of keyIndex, or "" with the status.
  ZSTATUS Lookup(int32_t keyIndex, std::string& name) {
    // GetReaderName takes no size, so the buffer must hold kReaderNameSize bytes. It starts zeroed
    // so that a lookup that fails without writing yields "".
    char buffer[kReaderNameSize] = {};
    ZSTATUS status = GetReaderName(keyIndex, buffer);
    name = buffer;
    return status;
  }
};

// One row of the index table. On failing rows the reader is "", which also checks that nothing was
// copied out.
struct IndexCase {
  int32_t keyIndex;
  ZSTATUS status;
  const char* reader;
};

class ReaderNameIndex : public ReaderNameTest, public ::testing::WithParamInterface<IndexCase> {};

// Only Reader 0 and Reader 2 count as keys: state 0 and the unrecognised state are both skipped
// without using up an index. So index 1 names Reader 2, and index 2 is already past the last key.
TEST_P(ReaderNameIndex, CountsPresentKeysInListOrder) {
  keys.AddReader("Reader 0");
  keys.AddReader("Reader 1", 0);
  keys.AddReader("Reader 2");
  keys.AddReader("Reader 3", kReaderStateUnrecognised);
  std::string name;
  EXPECT_EQ(Lookup(GetParam().keyIndex, name), GetParam().status);
  EXPECT_EQ(name, GetParam().reader);
}

// Index 7 is the highest one accepted, so it answers "no key here" and not "bad index".
INSTANTIATE_TEST_SUITE_P(EmptyReaderBetween, ReaderNameIndex,
                         ::testing::Values(IndexCase{0, 0, "Reader 0"}, IndexCase{1, 0, "Reader 2"},
                                           IndexCase{2, kStatusNoKeyAtIndex, ""},
                                           IndexCase{7, kStatusNoKeyAtIndex, ""}));

// -1 and 8 are the nearest values outside the accepted range. The range check has to come first:
// neither a library call nor an attempt to load the library may happen for them.
TEST_F(ReaderNameTest, IndexOutsideZeroToSevenTouchesNothing) {
  keys.AddReader("Reader 0");
  for (int32_t index : {-1, 8, INT_MAX, INT_MIN}) {
    std::string name;
    EXPECT_EQ(Lookup(index, name), kStatusBadKeyIndex) << index;
  }
  EXPECT_THAT(keys.Trace(), IsEmpty());
  EXPECT_THAT(machine.loadAttempts, IsEmpty());
}

// The two ZSListReaders calls are the size probe and the fill. Both readers are then queried,
// although index 0 was already settled by the first.
TEST_F(ReaderNameTest, WalksTheWholeListThenCopiesTheName) {
  keys.AddReader("Reader 0");
  keys.AddReader("Reader 1");
  std::string name;
  ASSERT_EQ(Lookup(0, name), 0u);
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)",
                                        "ZSGetDevState(Reader 1)"));
}

// Reader 2 comes last, yet index 0 fails too, because the walk queries each state before a name is
// returned. The -1 keeps the failure in place across the three lookups.
TEST_F(ReaderNameTest, FailingStateQueryFailsEveryIndex) {
  keys.AddReader("Reader 0");
  keys.AddReader("Reader 1");
  keys.AddReader("Reader 2");
  keys.Fail("ZSGetDevState", kStateFailure, "Reader 2", -1);
  for (int32_t index = 0; index < 3; ++index) {
    std::string name;
    EXPECT_EQ(Lookup(index, name), kStateFailure) << index;
  }
}

TEST_F(ReaderNameTest, FailedSizeProbeIsPassedOn) {
  keys.AddReader("Reader 0");
  std::string name;
  keys.Fail("ZSListReaders", 0x0B000002u);
  EXPECT_EQ(Lookup(0, name), 0x0B000002u);
  // One call in the trace: after a failed probe there is no length to fill with.
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSListReaders"));
}

TEST_F(ReaderNameTest, FailedFillIsPassedOn) {
  keys.AddReader("Reader 0");
  keys.Fail("ZSListReaders", 0, "", 1);  // the probe succeeds
  // Queued behind the one-call success above, so this status lands on the second ZSListReaders
  // call.
  keys.Fail("ZSListReaders", 0x0B000004u, "", 1);
  std::string name;
  EXPECT_EQ(Lookup(0, name), 0x0B000004u);
}

TEST_F(ReaderNameTest, EmptyListHasNoKeyAtAnyIndex) {
  for (int32_t index = 0; index <= 7; ++index) {
    std::string name;
    EXPECT_EQ(Lookup(index, name), kStatusNoKeyAtIndex) << index;
  }
}

// The limit of eight applies to the index asked for, not to the walk: index 7 is found at the
// eighth reader, and the other four are still queried.
TEST_F(ReaderNameTest, MoreThanEightPresentKeys) {
  for (int i = 0; i < 12; ++i) keys.AddReader("R" + std::to_string(i));
  std::string name;
  ASSERT_EQ(Lookup(7, name), 0u);
  EXPECT_EQ(name, "R7");
  EXPECT_EQ(keys.TraceOf("ZSGetDevState").size(), 12u);
}

TEST_F(ReaderNameTest, ListWithoutFinalEmptyNameFillingTheBuffer) {
  // 42 names of 5 bytes fill the 210-byte buffer exactly, with no empty name after.
  for (int i = 0; i < 42; ++i) keys.AddReader(std::string("R") + char('0' + i / 10) + char('0' + i % 10) + "x");
  // Without the closing empty name, the walk can end only by the reported length. The count of 42
  // shows that the last name, whose NUL is the final byte, is still taken.
  keys.omitListTerminator = true;
  std::string name;
  ASSERT_EQ(Lookup(3, name), 0u);
  EXPECT_EQ(name, "R03x");
  EXPECT_EQ(keys.TraceOf("ZSGetDevState").size(), 42u);
}

// Names not wholly inside the reported length are dropped without failing the lookup: index 0
// still answers 0, and 42 of the 43 names are queried.
TEST_F(ReaderNameTest, NameCutByTheEndOfTheBufferIsNotAName) {
  for (int i = 0; i < 43; ++i) keys.AddReader(std::string("R") + char('0' + i / 10) + char('0' + i % 10) + "x");
  keys.ReportLength("ZSListReaders", kReaderListSize);  // the 43rd name loses its NUL
  std::string name;
  EXPECT_EQ(Lookup(0, name), 0u);
  EXPECT_EQ(keys.TraceOf("ZSGetDevState").size(), 42u);
}

// One more than the length accepted in the test above, so this is the smallest refused length.
TEST_F(ReaderNameTest, LengthLargerThanTheBufferIsRefusedBeforeTheFill) {
  keys.AddReader("Reader 0");
  keys.ReportLength("ZSListReaders", kReaderListSize + 1);
  std::string name;
  EXPECT_EQ(Lookup(0, name), kStatusInvalidArgument);
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSListReaders"));
}

// 64 characters need 65 bytes with the NUL. The refused name keeps its place in the count, so the
// 63-byte name is at index 1, not 0.
TEST_F(ReaderNameTest, ReaderNameLongerThan63BytesIsRefused) {
  keys.AddReader(std::string(64, 'N'));
  keys.AddReader(std::string(63, 'M'));
  std::string name;
  EXPECT_EQ(Lookup(0, name), kStatusInvalidArgument);
  EXPECT_EQ(Lookup(1, name), 0u);
  EXPECT_EQ(name, std::string(63, 'M'));
}

TEST_F(ReaderNameTest, MissingStateEntryPointIsNeverCalled) {
  keys.RemoveExport("ZSGetDevState");
  keys.AddReader("Reader 0");
  std::string name;
  EXPECT_EQ(Lookup(0, name), kStatusLibraryUnavailable);
}

class SessionTest : public KeyTableTest {};

TEST_F(SessionTest, GuardDisconnectsWhenItGoes) {
  keys.AddReader("Reader 0");
  {
    // The inner block ends the session's life before the checks below, so they see what its
    // destructor did.
    KeySession session;
    ASSERT_EQ(session.OpenIndex(0), 0u);
    EXPECT_STREQ(session.readerName(), "Reader 0");
    EXPECT_EQ(keys.OpenSessions(), 1);
  }
  EXPECT_EQ(keys.OpenSessions(), 0);
  EXPECT_THAT(keys.TraceOf("ZSDisconnectDev"), ElementsAre("ZSDisconnectDev(Reader 0)"));
}

TEST_F(SessionTest, FailedConnectionClosesNothingAndWritesNoHandle) {
  keys.AddReader("Reader 0");
  keys.Fail("ZSConnectDev", 0x0B000005u);
  // A non-null marker: overwriting it with either a handle or null would show.
  ZHANDLE handle = reinterpret_cast<ZHANDLE>(0x77);
  EXPECT_EQ(ConnectKey("Reader 0", &handle), 0x0B000005u);
  EXPECT_EQ(handle, reinterpret_cast<ZHANDLE>(0x77));
  {
    KeySession session;
    keys.Fail("ZSConnectDev", 0x0B000005u);
    EXPECT_EQ(session.OpenIndex(0), 0x0B000005u);
  }
  // Checked after the session is gone, so its destructor must also leave a failed open alone.
  EXPECT_THAT(keys.TraceOf("ZSDisconnectDev"), IsEmpty());
}

}  // namespace
