// The simulated vendor library as the system meets it: its exports, the
// reader list, reader states, sessions, what a key tells about itself, DSN
// text, format, containers and transactions. Keys are set up with tarvel-sim.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/simulator.h"
#include "token/zs_api.h"

using ::testing::HasSubstr;

namespace {

// The PIN a key answers to when it is inserted without one of its own, as the keys in these tests
// are.
constexpr char kDefaultUserPin[] = "12345678";

simtest::SimLibrary& Library() {
  static simtest::SimLibrary library;
  return library;
}

// Each test starts from an emptied store and sets up its own readers with the tool. Sessions
// opened through Connect are remembered and closed in TearDown, so tests need not close them, even
// when an assertion ends them early.
class SimLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Library().loaded());
    ASSERT_TRUE(simtest::Sim({L"reset"}));
  }
  // Results are ignored on purpose: a test may already have closed one of these handles.
  void TearDown() override {
    for (ZHANDLE handle : open_) api.ZSDisconnectDev(handle);
  }

  // Records a failure but still returns, so a test goes on with whatever handle it got.
  ZHANDLE Connect(const char* reader) {
    ZHANDLE handle = nullptr;
    EXPECT_EQ(api.ZSConnectDev(reader, &handle), 0u) << reader;
    open_.push_back(handle);
    return handle;
  }

  // A text read with the two-call convention; "" and a failure on error.
  ::testing::AssertionResult ReadText(ZSTATUS (*read)(ZHANDLE, char*, uint32_t*), ZHANDLE handle,
                                      std::string* text) {
    // The first call passes no buffer and learns the length, which counts the closing zero. "Mine"
    // gives 5.
    uint32_t length = 0;
    ZSTATUS status = read(handle, nullptr, &length);
    if (status != 0) return ::testing::AssertionFailure() << "probe " << std::hex << status;
    // Eight spare bytes of 0x5A follow the announced length, and the check below reads the first
    // of them to catch a write past the end.
    std::vector<char> buffer(length + 8, '\x5A');
    uint32_t filled = length;
    status = read(handle, buffer.data(), &filled);
    if (status != 0) return ::testing::AssertionFailure() << "fill " << std::hex << status;
    // The order matters: a length of 0 has to be caught before length - 1 is used as an index. For
    // "Mine", buffer[4] must be zero and buffer[5] still 0x5A.
    if (filled != length || length == 0 || buffer[length - 1] != '\0' || buffer[length] != '\x5A')
      return ::testing::AssertionFailure() << "length " << filled << " of " << length;
    text->assign(buffer.data(), length - 1);
    return ::testing::AssertionSuccess();
  }

  // A failed ASSERT leaves only this helper, not the test that called it, so the test runs on
  // without a verified PIN.
  void VerifyUserPin(ZHANDLE handle) {
    int32_t retries = 0;
    ASSERT_EQ(api.ZSVerifyUserPin(handle, kDefaultUserPin, &retries), 0u);
  }

  // Probes for the length, fetches the list and splits it, checking the library's count against
  // the names found.
  std::vector<std::string> ContainerNames(ZHANDLE handle) {
    uint32_t length = 0, count = 0;
    EXPECT_EQ(api.ZSListContainers(handle, nullptr, &length, &count), 0u);
    std::vector<char> list(length);
    EXPECT_EQ(api.ZSListContainers(handle, list.data(), &length, &count), 0u);
    std::vector<std::string> names;
    // Steps over one name and its closing zero at a time until it meets the empty name that ends
    // the list. For "c1" and "second" the positions are 0, 3 and 10, where the zero stops the
    // loop. An empty list is a single zero and stops it at once.
    for (size_t pos = 0; pos < list.size() && list[pos] != '\0'; pos += names.back().size() + 1)
      names.emplace_back(&list[pos]);
    EXPECT_EQ(count, names.size());
    return names;
  }

  CTokenApi& api = Library().api;
  std::vector<ZHANDLE> open_;
};

TEST(SimExports, FullLibraryHasEveryEntryPointAndThePartialOneLacksOnlyErase) {
  simtest::SimLibrary full;
  // A second build of the library, loaded from its own folder beside the full one. Both are local
  // to this test, apart from the shared copy the fixture uses.
  simtest::SimLibrary partial(simtest::BinDirectory() + L"\\partial\\WUA41307.dll");
  ASSERT_TRUE(full.loaded());
  ASSERT_TRUE(partial.loaded());
  // Reads the table of entry points as a plain array of pointers. This holds only while CTokenApi
  // contains nothing but pointers, in the same order as kTokenEntryPointNames; otherwise a name
  // would be checked against another entry's slot.
  void* const* fullSlots = reinterpret_cast<void* const*>(&full.api);
  void* const* partialSlots = reinterpret_cast<void* const*>(&partial.api);
  for (int i = 0; i < kTokenEntryPointCount; ++i) {
    EXPECT_NE(fullSlots[i], nullptr) << kTokenEntryPointNames[i];
    // ZSErase must be missing from the partial build, and any other missing entry point is
    // reported by name.
    if (std::strcmp(kTokenEntryPointNames[i], "ZSErase") == 0)
      EXPECT_EQ(partialSlots[i], nullptr);
    else
      EXPECT_NE(partialSlots[i], nullptr) << kTokenEntryPointNames[i];
  }
}

TEST_F(SimLibraryTest, EntryPointsWithoutBehaviourReportAFailure) {
  EXPECT_NE(api.ZSErase(), 0u);
  EXPECT_NE(api.ZSWriteLabel(), 0u);
  uint32_t length = 0;
  EXPECT_NE(api.ZSHashData(1, reinterpret_cast<const uint8_t*>("x"), 1, nullptr, &length), 0u);
}

TEST_F(SimLibraryTest, ReaderListHasTheLibraryFormAndTheTwoCallConvention) {
  // Both start at 99 so that the 1 and the 0 expected have to come from the library.
  uint32_t length = 99, count = 99;
  ASSERT_EQ(api.ZSListReaders(nullptr, &length, &count), 0u);
  EXPECT_EQ(length, 1u);  // the empty name alone
  EXPECT_EQ(count, 0u);

  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  // A reader without a key still belongs in the list, so the count is 3 with only two keys
  // inserted.
  ASSERT_TRUE(simtest::Sim({L"reader", L"add", L"Reader 1"}));
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 2"}));
  // The length is given because the text contains zeros, which would otherwise end it after the
  // first name. Three names of 8 characters and a zero make 27, and the closing empty name makes
  // 28.
  const std::string expected("Reader 0\0Reader 1\0Reader 2\0\0", 28);
  ASSERT_EQ(api.ZSListReaders(nullptr, &length, &count), 0u);
  EXPECT_EQ(length, expected.size());
  EXPECT_EQ(count, 3u);

  char buffer[64];
  std::memset(buffer, 0xCC, sizeof(buffer));
  // The length left by the probe now serves as the buffer's size. The byte just past it must keep
  // its 0xCC.
  ASSERT_EQ(api.ZSListReaders(buffer, &length, &count), 0u);
  EXPECT_EQ(std::string(buffer, length), expected);
  EXPECT_EQ(static_cast<unsigned char>(buffer[length]), 0xCCu);
}

TEST_F(SimLibraryTest, ReaderListRefusesABufferTooSmallAndWritesNothing) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 1"}));
  char buffer[64];
  std::memset(buffer, 0xCC, sizeof(buffer));
  // Two names need 2 × 9 + 1 = 19 bytes, so 18 is one short. Each refusal reports 19 and leaves
  // the buffer untouched, with no partial list in it.
  for (uint32_t offered : {0u, 1u, 18u}) {
    uint32_t length = offered, count = 0;
    EXPECT_NE(api.ZSListReaders(buffer, &length, &count), 0u) << offered;
    EXPECT_EQ(length, 19u) << "the length needed";
    for (unsigned char byte : buffer) ASSERT_EQ(byte, 0xCCu) << offered;
  }
  uint32_t count = 0;
  EXPECT_NE(api.ZSListReaders(buffer, nullptr, &count), 0u);
}

TEST_F(SimLibraryTest, DeviceStateIsWhatTheReaderHolds) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Present"}));
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Unrecognised", L"--state", L"16"}));
  ASSERT_TRUE(simtest::Sim({L"reader", L"add", L"Empty"}));
  ASSERT_TRUE(simtest::Sim({L"reader", L"add", L"Odd", L"--state", L"5"}));
  // An empty reader gives 0 and a key inserted without a state gives 32. The 5 shows that an
  // unusual number is passed on unchanged instead of being mapped to one of the others.
  const struct {
    const char* reader;
    uint32_t state;
  } cases[] = {{"Present", 32}, {"Unrecognised", 16}, {"Empty", 0}, {"Odd", 5}};
  for (const auto& c : cases) {
    uint32_t state = 0;
    EXPECT_EQ(api.ZSGetDevState(c.reader, &state), 0u) << c.reader;
    EXPECT_EQ(state, c.state) << c.reader;
  }
  uint32_t state = 0;
  EXPECT_NE(api.ZSGetDevState("No such reader", &state), 0u);
  EXPECT_NE(api.ZSGetDevState(nullptr, &state), 0u);
}

TEST_F(SimLibraryTest, OnlyAPresentKeyCanBeConnected) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Present"}));
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Unrecognised", L"--state", L"16"}));
  // State and key are set separately, so this reader reports 32 with nothing in it. Connecting
  // takes both: the present state and an actual key.
  ASSERT_TRUE(simtest::Sim({L"reader", L"add", L"Empty", L"--state", L"32"}));  // claims a key it lacks
  Connect("Present");
  for (const char* reader : {"Unrecognised", "Empty", "No such reader"}) {
    ZHANDLE handle = nullptr;
    EXPECT_NE(api.ZSConnectDev(reader, &handle), 0u) << reader;
  }
}

TEST_F(SimLibraryTest, KeyTellsItsLabelSerialSizesAndProductCode) {
  // Total and free are given as unrelated numbers, so an answer mixed up between the two would
  // show.
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0", L"--serial", L"00112233445566AB", L"--label", L"Mine",
                            L"--pcode", L"12345", L"--total", L"1000", L"--free", L"400"}));
  ZHANDLE handle = Connect("Reader 0");
  std::string label;
  ASSERT_TRUE(ReadText(api.ZSReadLabel, handle, &label));
  EXPECT_EQ(label, "Mine");
  uint8_t serial[8] = {};
  ASSERT_EQ(api.ZSGetSerial(handle, serial), 0u);
  // The 16 hex digits become 8 bytes in the order they are written, leading zero byte included.
  const uint8_t expectedSerial[8] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xAB};
  EXPECT_EQ(std::memcmp(serial, expectedSerial, 8), 0);
  uint32_t total = 0, free = 0, pcode = 0;
  ASSERT_EQ(api.ZSGetTotalSize(handle, &total), 0u);
  ASSERT_EQ(api.ZSGetFreeSize(handle, &free), 0u);
  ASSERT_EQ(api.ZSReadPCODE(handle, &pcode), 0u);
  EXPECT_EQ(total, 1000u);
  EXPECT_EQ(free, 400u);
  EXPECT_EQ(pcode, 12345u);

  char small[4];
  std::memset(small, 0xCC, sizeof(small));
  // Four bytes hold the letters of "Mine" but not its closing zero. The call fails, reports the 5
  // it needs and writes nothing, not even the part that would fit.
  uint32_t length = sizeof(small);
  EXPECT_NE(api.ZSReadLabel(handle, small, &length), 0u);
  EXPECT_EQ(length, 5u);
  for (unsigned char byte : small) EXPECT_EQ(byte, 0xCCu);
}

// Later lookups can tell two keys apart only if the tool gives each its own serial when none is
// named.
TEST_F(SimLibraryTest, KeysWithoutAGivenSerialGetDistinctSerials) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 1"}));
  uint8_t first[8] = {}, second[8] = {};
  ASSERT_EQ(api.ZSGetSerial(Connect("Reader 0"), first), 0u);
  ASSERT_EQ(api.ZSGetSerial(Connect("Reader 1"), second), 0u);
  EXPECT_NE(std::memcmp(first, second, 8), 0);
}

TEST_F(SimLibraryTest, ARemovedKeyMakesItsOpenSessionsFail) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  ZHANDLE before = Connect("Reader 0");
  uint32_t size = 0;
  ASSERT_EQ(api.ZSGetTotalSize(before, &size), 0u);

  // The handle stays open while the key goes, so the failure that follows comes from the missing
  // key and not from a closed session.
  ASSERT_TRUE(simtest::Sim({L"key", L"remove", L"Reader 0"}));
  EXPECT_NE(api.ZSGetTotalSize(before, &size), 0u);
  // Another key in the same reader is not the session's key.
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  EXPECT_NE(api.ZSGetTotalSize(before, &size), 0u);
  // Only a new session reaches the new key; the old one stays dead even though the reader's name
  // is the same.
  ZHANDLE after = Connect("Reader 0");
  EXPECT_EQ(api.ZSGetTotalSize(after, &size), 0u);
  // A reader that stops reporting the key present fails its sessions too.
  ASSERT_TRUE(simtest::Sim({L"state", L"Reader 0", L"16"}));
  EXPECT_NE(api.ZSGetTotalSize(after, &size), 0u);

  // Closing succeeds although the session's key is gone, so callers can release the handle after a
  // removal. TearDown will close it a second time, which is why it ignores the result.
  EXPECT_EQ(api.ZSDisconnectDev(before), 0u);  // closing always works
}

TEST_F(SimLibraryTest, AClosedHandleIsNoSession) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  ZHANDLE handle = nullptr;
  // Connects directly instead of through Connect, which would hand the handle to TearDown to be
  // closed again.
  ASSERT_EQ(api.ZSConnectDev("Reader 0", &handle), 0u);
  ASSERT_EQ(api.ZSDisconnectDev(handle), 0u);
  uint32_t size = 0;
  EXPECT_NE(api.ZSGetTotalSize(handle, &size), 0u);
  // A second close is an error, unlike the first close of a session whose key was removed.
  EXPECT_NE(api.ZSDisconnectDev(handle), 0u);
  EXPECT_NE(api.ZSGetTotalSize(nullptr, &size), 0u);
}

TEST_F(SimLibraryTest, DsnTextIsEmptyUntilWrittenAndKeepsEveryByte) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  ZHANDLE handle = Connect("Reader 0");
  std::string dsn = "unread";
  ASSERT_TRUE(ReadText(api.ZSReadDSN, handle, &dsn));
  EXPECT_EQ(dsn, "");

  ASSERT_EQ(api.ZSWriteDSN(handle, "ABC", 3), 0u);
  ASSERT_TRUE(ReadText(api.ZSReadDSN, handle, &dsn));
  EXPECT_EQ(dsn, "ABC");

  const std::string gbk = "\xD5\xC5\xC8\xFD-01";  // not ASCII
  ASSERT_EQ(api.ZSWriteDSN(handle, gbk.data(), static_cast<uint32_t>(gbk.size())), 0u);
  ASSERT_TRUE(ReadText(api.ZSReadDSN, Connect("Reader 0"), &dsn));
  EXPECT_EQ(dsn, gbk);
  EXPECT_THAT(simtest::RunSim({L"list"}).out, HasSubstr("\"dsnHex\": \"D5C5C8FD2D3031\""));

  const std::string longest(255, 'x');
  EXPECT_EQ(api.ZSWriteDSN(handle, longest.data(), 255), 0u);
  EXPECT_NE(api.ZSWriteDSN(handle, (longest + "x").data(), 256), 0u);
  EXPECT_NE(api.ZSWriteDSN(handle, nullptr, 0), 0u) << "input is never null";
  ASSERT_TRUE(ReadText(api.ZSReadDSN, handle, &dsn));
  EXPECT_EQ(dsn, longest);
}

TEST_F(SimLibraryTest, FormatNeedsAVerifiedPinAndEmptiesTheKey) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0", L"--label", L"Kept"}));
  ASSERT_TRUE(simtest::Sim({L"container", L"add", L"Reader 0", L"c1"}));
  ASSERT_TRUE(simtest::Sim({L"container", L"add", L"Reader 0", L"c2"}));
  ZHANDLE handle = Connect("Reader 0");
  ASSERT_EQ(api.ZSWriteDSN(handle, "ABC", 3), 0u);
  const uint8_t zeros[40] = {};
  // The record is one that works further down, so the only thing missing at this point is a
  // verified PIN.
  EXPECT_NE(api.ZSFormat(handle, zeros), 0u);
  EXPECT_EQ(ContainerNames(handle).size(), 2u);

  VerifyUserPin(handle);
  uint8_t unknown[40] = {};
  // A single nonzero byte, the last of the 40, is enough for the record to be refused, and the
  // containers must survive the attempt.
  unknown[39] = 1;
  EXPECT_NE(api.ZSFormat(handle, unknown), 0u);
  EXPECT_EQ(ContainerNames(handle).size(), 2u);
  ASSERT_EQ(api.ZSFormat(handle, zeros), 0u);

  // Formatting clears the containers and the DSN text but keeps the label, and the PIN as well.
  EXPECT_TRUE(ContainerNames(handle).empty());
  std::string text;
  ASSERT_TRUE(ReadText(api.ZSReadDSN, handle, &text));
  EXPECT_EQ(text, "");
  ASSERT_TRUE(ReadText(api.ZSReadLabel, handle, &text));
  EXPECT_EQ(text, "Kept");
  int32_t retries = 0;
  EXPECT_EQ(api.ZSVerifyUserPin(handle, kDefaultUserPin, &retries), 0u) << "the PIN survives a format";
}

TEST_F(SimLibraryTest, ContainersAreListedCountedAndNamedInTheirOrder) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  ZHANDLE handle = Connect("Reader 0");
  uint32_t length = 0, count = 99;
  ASSERT_EQ(api.ZSListContainers(handle, nullptr, &length, &count), 0u);
  // An empty list is still one byte long, the closing zero, so a caller cannot take a length of 0
  // to mean no containers.
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(count, 0u);

  VerifyUserPin(handle);
  ASSERT_EQ(api.ZSCreateContainer(handle, "c1"), 0u);
  ASSERT_EQ(api.ZSCreateContainer(handle, "second"), 0u);
  ASSERT_EQ(api.ZSListContainers(handle, nullptr, &length, &count), 0u);
  // "c1" takes 3 bytes with its zero, "second" takes 7, and the closing zero makes 11. The call
  // with 10 further down is therefore one byte short.
  EXPECT_EQ(length, 11u);
  EXPECT_EQ(count, 2u);
  char list[32];
  std::memset(list, 0xCC, sizeof(list));
  ASSERT_EQ(api.ZSListContainers(handle, list, &length, &count), 0u);
  EXPECT_EQ(std::string(list, length), std::string("c1\0second\0\0", 11));
  length = 10;
  EXPECT_NE(api.ZSListContainers(handle, list, &length, &count), 0u);

  uint32_t number = 0;
  ASSERT_EQ(api.ZSGetContainerNum(handle, &number), 0u);
  EXPECT_EQ(number, 2u);
  uint32_t nameLength = 0, unused = 7;
  // Containers are numbered from 0, so 1 is the second of two and 2, tried last, is past the end.
  ASSERT_EQ(api.ZSGetContainerName(handle, 1, nullptr, &nameLength, &unused), 0u);
  EXPECT_EQ(nameLength, 7u);
  char name[64] = {};
  ASSERT_EQ(api.ZSGetContainerName(handle, 1, name, &nameLength, &unused), 0u);
  EXPECT_STREQ(name, "second");
  // Offers the whole 64-byte buffer so that the failure can come only from the index, not from a
  // lack of room.
  nameLength = sizeof(name);
  EXPECT_NE(api.ZSGetContainerName(handle, 2, name, &nameLength, &unused), 0u);
}

TEST_F(SimLibraryTest, ContainerChangesNeedAVerifiedPinAndAValidName) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  ZHANDLE handle = Connect("Reader 0");
  EXPECT_NE(api.ZSCreateContainer(handle, "c1"), 0u);
  // The tool adds containers without a PIN, which gives the delete below something real to be
  // refused on.
  ASSERT_TRUE(simtest::Sim({L"container", L"add", L"Reader 0", L"c1"}));
  EXPECT_NE(api.ZSDelContainer(handle, "c1"), 0u);
  EXPECT_EQ(ContainerNames(handle), std::vector<std::string>{"c1"});

  VerifyUserPin(handle);
  EXPECT_NE(api.ZSCreateContainer(handle, "c1"), 0u) << "exists already";
  EXPECT_NE(api.ZSCreateContainer(handle, ""), 0u);
  EXPECT_NE(api.ZSCreateContainer(handle, nullptr), 0u);
  // 63 characters is the longest name accepted; 64 is refused. Like the other refused names, it
  // must leave the list unchanged, which the comparison below confirms.
  EXPECT_NE(api.ZSCreateContainer(handle, std::string(64, 'n').c_str()), 0u);
  EXPECT_EQ(api.ZSCreateContainer(handle, std::string(63, 'n').c_str()), 0u);
  EXPECT_NE(api.ZSDelContainer(handle, "missing"), 0u);
  EXPECT_EQ(api.ZSDelContainer(handle, "c1"), 0u);
  EXPECT_EQ(ContainerNames(handle), std::vector<std::string>{std::string(63, 'n')});

  // One container, the 63-character name, is left at this point. Adding k1 to k15 makes sixteen,
  // so k16 would be the seventeenth.
  for (int i = 1; i < 16; ++i) ASSERT_EQ(api.ZSCreateContainer(handle, ("k" + std::to_string(i)).c_str()), 0u);
  EXPECT_NE(api.ZSCreateContainer(handle, "k16"), 0u) << "sixteen at most";
}

TEST_F(SimLibraryTest, SoPinAlsoAllowsContainerChanges) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0", L"--so-pin", L"87654321"}));
  ASSERT_TRUE(simtest::Sim({L"container", L"add", L"Reader 0", L"c1"}));
  ZHANDLE handle = Connect("Reader 0");
  int32_t retries = 0;
  // Only the SO PIN is verified on this session, so the delete that follows rests on that alone.
  ASSERT_EQ(api.ZSVerifySOPin(handle, "87654321", &retries), 0u);
  EXPECT_EQ(api.ZSDelContainer(handle, "c1"), 0u);
}

TEST_F(SimLibraryTest, TransactionsPairUpAndExcludeOtherSessionsOfTheKey) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  ZHANDLE first = Connect("Reader 0");
  // Two sessions on one key, needed to show that a transaction belongs to the session that began
  // it and blocks the other.
  ZHANDLE second = Connect("Reader 0");
  EXPECT_NE(api.ZSEndTransaction(first), 0u);
  ASSERT_EQ(api.ZSBeginTransaction(first), 0u);
  // Transactions do not nest: a second begin fails even on the session that holds the first. One
  // end is then enough to free the key for the other session.
  EXPECT_NE(api.ZSBeginTransaction(first), 0u);
  EXPECT_NE(api.ZSBeginTransaction(second), 0u);
  ASSERT_EQ(api.ZSEndTransaction(first), 0u);
  EXPECT_EQ(api.ZSBeginTransaction(second), 0u);
  EXPECT_EQ(api.ZSEndTransaction(second), 0u);
}

}  // namespace
