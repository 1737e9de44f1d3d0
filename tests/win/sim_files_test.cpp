// The simulated key's file system through the library's entry points: each
// right enforced on the session, offsets and lengths against the file's
// size, the null-buffer length probe, the record checked as given, the free
// size shrinking and growing, files kept in the store across processes, and
// tarvel-sim's file commands.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/text.h"
#include "support/simulator.h"
#include "token/records.h"
#include "zs/status.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Each PIN exists twice, narrow for the library's calls and wide for the tool's command line. The
// two spellings must match or verification fails.
constexpr char kUserPin[] = "U-pin-5150";
constexpr wchar_t kUserPinW[] = L"U-pin-5150";
constexpr char kSoPin[] = "S-pin-6160";
constexpr wchar_t kSoPinW[] = L"S-pin-6160";

// Loads the library on first use and keeps that one copy for all tests in this process, so state
// has to be reset through the tool and not by reloading.
simtest::SimLibrary& Library() {
  static simtest::SimLibrary library;
  return library;
}

class SimFilesTest : public ::testing::Test {
 protected:
  // The reset comes first so that no file from an earlier test remains, and the session opens only
  // once its key is in the reader. The 1000 free bytes are the base for the sizes expected below.
  // No PIN is verified here, so the session starts without rights.
  void SetUp() override {
    ASSERT_TRUE(Library().loaded());
    ASSERT_TRUE(simtest::Sim({L"reset"}));
    ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0", L"--user-pin", kUserPinW, L"--so-pin", kSoPinW,
                              L"--free", L"1000"}));
    ASSERT_EQ(api.ZSConnectDev("Reader 0", &handle), 0u);
  }
  void TearDown() override { api.ZSDisconnectDev(handle); }

  // Gives all three rights the same value, which lets one number decide reading, writing and
  // deleting alike. A null session argument means the fixture's own, here and in Write and Read.
  ZSTATUS Create(uint32_t id, uint32_t right, uint32_t size, ZHANDLE on = nullptr) {
    const KeyFileAttributes record = {id, right, right, right, size, 0, 0};
    return api.ZSCreateFile(on != nullptr ? on : handle, &record);
  }
  ZSTATUS Write(uint32_t id, uint32_t offset, const std::string& data, ZHANDLE on = nullptr) {
    return api.ZSWriteFile(on != nullptr ? on : handle, id, offset, reinterpret_cast<const uint8_t*>(data.data()),
                           static_cast<uint32_t>(data.size()));
  }
  // Sizes the string before the call and passes the address of a local copy of the length. A
  // length changed by the library is therefore not seen by the caller, and after a refusal the
  // string holds the requested number of characters.
  ZSTATUS Read(uint32_t id, uint32_t offset, uint32_t length, std::string* out, ZHANDLE on = nullptr) {
    out->assign(length, '\0');
    return api.ZSReadFile(on != nullptr ? on : handle, id, offset, reinterpret_cast<uint8_t*>(out->data()), &length);
  }
  // Uses EXPECT because ASSERT cannot return from a function with a result; a failed call is
  // recorded and the test goes on.
  uint32_t FreeSize() {
    uint32_t size = 0;
    EXPECT_EQ(api.ZSGetFreeSize(handle, &size), 0u);
    return size;
  }

  CTokenApi& api = Library().api;
  ZHANDLE handle = nullptr;
};

TEST_F(SimFilesTest, EachRightNeedsItsPinVerifiedOnTheSession) {
  struct Case {
    uint32_t right;
    const char* pin;  // what the session must verify, or null
    bool so;
  };
  uint32_t id = 1;
  // Right 1 asks for the SO PIN and right 2 for the user PIN, while 0 and 9 ask for none. Each row
  // creates its file under a new id.
  for (const Case& c : {Case{0, nullptr, false}, Case{1, kSoPin, true}, Case{2, kUserPin, false},
                        Case{9, nullptr, false}}) {
    SCOPED_TRACE(c.right);
    ASSERT_EQ(Create(id, c.right, 8), 0u);  // creating needs no PIN
    ZHANDLE fresh = nullptr;
    // A new session for each row, so a PIN verified for one row cannot open the next row's file.
    ASSERT_EQ(api.ZSConnectDev("Reader 0", &fresh), 0u);
    std::string bytes;
    const ZSTATUS expected = c.pin != nullptr ? sim::kStatusRightsNotSatisfied : 0u;
    EXPECT_EQ(Write(id, 0, "abcd", fresh), expected);
    EXPECT_EQ(Read(id, 0, 4, &bytes, fresh), expected);
    // Without a PIN the file is deleted here. With one, this delete is refused and the file stays
    // for the second half of the row.
    EXPECT_EQ(api.ZSDeleteFile(fresh, id), c.pin != nullptr ? expected : 0u);
    if (c.pin != nullptr) {
      int32_t retries = 0;
      // The other PIN does not open it.
      if (c.so)
        ASSERT_EQ(api.ZSVerifyUserPin(fresh, kUserPin, &retries), 0u);
      else
        ASSERT_EQ(api.ZSVerifySOPin(fresh, kSoPin, &retries), 0u);
      EXPECT_EQ(Write(id, 0, "abcd", fresh), sim::kStatusRightsNotSatisfied);
      ASSERT_EQ((c.so ? api.ZSVerifySOPin : api.ZSVerifyUserPin)(fresh, c.pin, &retries), 0u);
      EXPECT_EQ(Write(id, 0, "abcd", fresh), 0u);
      EXPECT_EQ(Read(id, 0, 4, &bytes, fresh), 0u);
      EXPECT_EQ(bytes, "abcd");
      EXPECT_EQ(api.ZSDeleteFile(fresh, id), 0u);
    }
    // Either branch has deleted the file by now. The 7 makes sure the zero is an answer, and it is
    // asked on the fixture's session to show that the deletion holds beyond the one that made it.
    uint32_t exists = 7;
    EXPECT_EQ(api.ZSHasFileExist(handle, id, &exists), 0u);
    EXPECT_EQ(exists, 0u);
    api.ZSDisconnectDev(fresh);
    ++id;
  }
}

TEST_F(SimFilesTest, RightsSizesAndExistence) {
  // Three different rights, so a selector that picked the wrong one would show: selectors 1, 2 and
  // 3 must give 1, 2 and 0.
  const KeyFileAttributes record = {7, 1, 2, 0, 24, 0, 0};
  ASSERT_EQ(api.ZSCreateFile(handle, &record), 0u);
  for (uint32_t selector : {1u, 2u, 3u}) {
    uint32_t right = 99;
    EXPECT_EQ(api.ZSGetFileRight(handle, 7, selector, &right), 0u);
    EXPECT_EQ(right, selector == 1 ? 1u : selector == 2 ? 2u : 0u);
  }
  uint32_t right = 0;
  EXPECT_EQ(api.ZSGetFileRight(handle, 7, 4, &right), sim::kStatusBadArgument);
  EXPECT_EQ(api.ZSGetFileRight(handle, 8, 2, &right), sim::kStatusNotFound);
  uint32_t size = 0;
  EXPECT_EQ(api.ZSGetFileSize(handle, 7, &size), 0u);
  EXPECT_EQ(size, 24u);
  EXPECT_EQ(api.ZSGetFileSize(handle, 8, &size), sim::kStatusNotFound);
  uint32_t exists = 0;
  EXPECT_EQ(api.ZSHasFileExist(handle, 7, &exists), 0u);
  EXPECT_EQ(exists, 1u);
  EXPECT_EQ(api.ZSCreateFile(handle, &record), sim::kStatusAlreadyExists);
  // Valid except for the last field, which has to be zero.
  const KeyFileAttributes reserved = {9, 0, 0, 0, 8, 0, 1};
  EXPECT_EQ(api.ZSCreateFile(handle, &reserved), sim::kStatusBadArgument);
  // One more than 16 bits can hold, and too large for a file id.
  EXPECT_EQ(Create(0x10000, 0, 8), sim::kStatusOutOfRange);
  EXPECT_EQ(Create(9, 0, 0), sim::kStatusOutOfRange);
  EXPECT_EQ(api.ZSCreateFile(handle, nullptr), sim::kStatusBadArgument);
}

TEST_F(SimFilesTest, OffsetsAndLengthsStayInsideTheFile) {
  ASSERT_EQ(Create(3, 0, 10), 0u);
  EXPECT_EQ(Write(3, 0, "0123456789"), 0u);
  EXPECT_EQ(Write(3, 8, "abc"), sim::kStatusOutOfRange);
  EXPECT_EQ(Write(3, 0xFFFFFFFFu, "a"), sim::kStatusOutOfRange);
  EXPECT_EQ(api.ZSWriteFile(handle, 3, 0, nullptr, 4), sim::kStatusBadArgument);
  EXPECT_EQ(api.ZSWriteFile(handle, 3, 0, nullptr, 0), sim::kStatusBadArgument) << "input is never null";
  EXPECT_EQ(Write(3, 0, ""), 0u) << "empty input is a valid pointer and no bytes";
  EXPECT_EQ(Write(4, 0, "a"), sim::kStatusNotFound);
  std::string bytes;
  EXPECT_EQ(Read(3, 8, 3, &bytes), sim::kStatusOutOfRange);
  EXPECT_EQ(Read(3, 0xFFFFFFF0u, 0x20, &bytes), sim::kStatusOutOfRange);
  EXPECT_EQ(Read(3, 0, 10, &bytes), 0u);
  EXPECT_EQ(bytes, "0123456789") << "nothing of the refused writes landed";
  EXPECT_EQ(Write(3, 7, "xyz"), 0u);
  EXPECT_EQ(Read(3, 5, 5, &bytes), 0u);
  EXPECT_EQ(bytes, "56xyz");
  // The probe: a null buffer settles the length only.
  uint32_t length = 4;
  EXPECT_EQ(api.ZSReadFile(handle, 3, 2, nullptr, &length), 0u);
  EXPECT_EQ(length, 4u);
  length = 11;
  EXPECT_EQ(api.ZSReadFile(handle, 3, 0, nullptr, &length), sim::kStatusOutOfRange);
  EXPECT_EQ(api.ZSReadFile(handle, 3, 0, nullptr, nullptr), sim::kStatusBadArgument);
}

TEST_F(SimFilesTest, TheFreeSizeShrinksAndGrowsAndFilesOutliveTheProcess) {
  // 1000 - 600 leaves 400, so a file of 401 is refused and one of exactly 400 brings the free size
  // to 0.
  EXPECT_EQ(Create(1, 0, 600), 0u);
  EXPECT_EQ(FreeSize(), 400u);
  EXPECT_EQ(Create(2, 0, 401), sim::kStatusKeyFull);
  EXPECT_EQ(Create(2, 2, 400), 0u);
  EXPECT_EQ(FreeSize(), 0u);
  EXPECT_EQ(Write(1, 1, "kept"), 0u);
  // Another process sees them: the tool.
  simtest::SimResult list = simtest::RunSim({L"file", L"list", L"Reader 0"});
  EXPECT_EQ(list.out, "1  600 bytes  rights 0,0,0\n2  400 bytes  rights 2,2,2\n");
  // The text went in at offset 1, so the dump starts with an unwritten 00, then 6B 65 70 74 for
  // "kept", then more zeros.
  EXPECT_THAT(simtest::RunSim({L"file", L"show", L"Reader 0", L"1"}).out, HasSubstr("006B657074000000"));
  EXPECT_THAT(simtest::RunSim({L"list"}).out, HasSubstr("\"files\""));
  // The tool removes this file without a PIN although its rights are 2, and the session that was
  // already open sees the space come back.
  ASSERT_TRUE(simtest::Sim({L"file", L"remove", L"Reader 0", L"2"}));
  EXPECT_EQ(FreeSize(), 400u);
  EXPECT_EQ(api.ZSDeleteFile(handle, 1), 0u);
  EXPECT_EQ(FreeSize(), 1000u);
  EXPECT_EQ(api.ZSDeleteFile(handle, 1), sim::kStatusNotFound);
  EXPECT_NE(simtest::RunSim({L"file", L"show", L"Reader 0", L"1"}).exitCode, 0u);
  EXPECT_NE(simtest::RunSim({L"file", L"show", L"Reader 0", L"x"}).exitCode, 0u);
  EXPECT_NE(simtest::RunSim({L"file", L"list", L"Reader 9"}).exitCode, 0u);
}

TEST_F(SimFilesTest, TheToolAddsFilesAsTheLibraryCreatesThem) {
  const std::wstring from = simtest::WriteTempFile(L"file-add.bin", "hello");
  ASSERT_TRUE(simtest::Sim({L"file", L"add", L"Reader 0", L"9", L"--size", L"8", L"--from", from, L"--read", L"2",
                            L"--write", L"1"}));
  ASSERT_TRUE(simtest::Sim({L"file", L"add", L"Reader 0", L"0x10", L"--size", L"4"}));
  EXPECT_EQ(FreeSize(), 988u);
  const uint32_t rights[] = {0, 2, 1};  // delete, read, write
  for (uint32_t selector : {1u, 2u, 3u}) {
    uint32_t right = 99;
    EXPECT_EQ(api.ZSGetFileRight(handle, 9, selector, &right), 0u);
    EXPECT_EQ(right, rights[selector - 1]);
  }
  std::string bytes;
  EXPECT_EQ(Read(9, 0, 8, &bytes), sim::kStatusRightsNotSatisfied);
  int32_t retries = 0;
  ASSERT_EQ(api.ZSVerifyUserPin(handle, kUserPin, &retries), 0u);
  EXPECT_EQ(Read(9, 0, 8, &bytes), 0u);
  EXPECT_EQ(bytes, std::string("hello\0\0\0", 8));
  EXPECT_EQ(Read(16, 0, 4, &bytes), 0u);
  EXPECT_EQ(bytes, std::string(4, '\0'));
  EXPECT_EQ(simtest::RunSim({L"file", L"list", L"Reader 0"}).out, "9  8 bytes  rights 0,2,1\n16  4 bytes  rights 0,0,0\n");

  // Refused: nothing changes.
  ASSERT_TRUE(simtest::Sim({L"reader", L"add", L"Empty"}));
  const struct {
    std::vector<std::wstring> args;
    DWORD exitCode;
  } cases[] = {
      {{L"file", L"add", L"Reader 0", L"9", L"--size", L"8"}, 1},            // exists
      {{L"file", L"add", L"Reader 0", L"10", L"--size", L"989"}, 1},         // over the free size
      {{L"file", L"add", L"Reader 0", L"10", L"--size", L"4", L"--from", from}, 1},  // larger than the file
      {{L"file", L"add", L"Reader 0", L"10", L"--size", L"8", L"--from", from + L".missing"}, 1},
      {{L"file", L"add", L"Empty", L"10", L"--size", L"8"}, 1},
      {{L"file", L"add", L"Reader 0", L"10"}, 2},                            // no size
      {{L"file", L"add", L"Reader 0", L"10", L"--size", L"0"}, 2},
      {{L"file", L"add", L"Reader 0", L"65536", L"--size", L"8"}, 2},
      {{L"file", L"add", L"Reader 0", L"10", L"--size", L"8", L"--read", L"x"}, 2},
  };
  std::string before = simtest::StoreFileText();
  for (const auto& c : cases) {
    simtest::SimResult result = simtest::SimProcess(c.args).Finish();
    EXPECT_EQ(result.exitCode, c.exitCode) << sim::Utf8FromWide(c.args[3] + L" " + c.args.back());
    EXPECT_FALSE(result.err.empty());
  }
  EXPECT_EQ(simtest::StoreFileText(), before);
  DeleteFileW(from.c_str());
}

TEST_F(SimFilesTest, FormatEmptiesTheFileSystem) {
  ASSERT_EQ(Create(1, 0, 300), 0u);
  int32_t retries = 0;
  // Formatting needs a verified PIN, even though the file itself asks for none.
  ASSERT_EQ(api.ZSVerifyUserPin(handle, kUserPin, &retries), 0u);
  const uint8_t record[kFormatRecordSize] = {};
  ASSERT_EQ(api.ZSFormat(handle, record), 0u);
  // The 300 bytes of the deleted file are free again, back to the 1000 the key was inserted with.
  EXPECT_EQ(FreeSize(), 1000u);
  uint32_t exists = 1;
  EXPECT_EQ(api.ZSHasFileExist(handle, 1, &exists), 0u);
  EXPECT_EQ(exists, 0u);
}

TEST_F(SimFilesTest, TheLogNamesTheFileNeverItsBytesOrAPin) {
  // Cleared before the PIN is verified and the file written, so those calls are in the text
  // searched below.
  ASSERT_TRUE(simtest::Sim({L"log", L"--clear"}));
  ASSERT_EQ(Create(5, 2, 16), 0u);
  int32_t retries = 0;
  ASSERT_EQ(api.ZSVerifyUserPin(handle, kUserPin, &retries), 0u);
  ASSERT_EQ(Write(5, 2, "secret-bytes"), 0u);
  std::string log = simtest::CallLogText();
  EXPECT_THAT(log, HasSubstr("ZSCreateFile(Reader 0, 5) -> 0x00000000"));
  // The arguments after the reader are file id, offset and length: 12 is the size of the text,
  // which stands in the log in place of the bytes.
  EXPECT_THAT(log, HasSubstr("ZSWriteFile(Reader 0, 5, 2, 12) -> 0x00000000"));
  EXPECT_THAT(log, Not(HasSubstr("secret-bytes")));
  EXPECT_THAT(log, Not(HasSubstr(kUserPin)));
}

}  // namespace
