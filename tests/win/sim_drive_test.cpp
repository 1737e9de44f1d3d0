// The simulated key's drive under Wine, through the product's drive seam
// (platform/key_drive.h) and CFormat: identify, the clock command, the
// status words, and records that do not hold together, which the drive
// refuses with an error while it goes on answering.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ops/key_clock.h"
#include "platform/key_drive.h"
#include "support/simulator.h"

using ::testing::Contains;

namespace {

// The letter the suite installs the simulated drive under. SetUpTestSuite spells it out again as a
// string for the tool, so the two have to change together.
constexpr char kLetter = 'L';
// Decimal 23115, the form in which the tool's JSON listing shows it in the last test.
constexpr DWORD kDriveId = 0x5A4B;  // tarvel-sim's default drive id
constexpr DWORD kScsiPassThroughDirect = 0x4D014;

// A request record as the product lays it out (ops/key_clock.cpp).
struct Record {
  uint8_t bytes[platform::kScsiRequestSize] = {};
  // Fills the fields by byte offset instead of through the Windows structure, so a test can spoil
  // any one of them afterwards. The data pointer takes eight bytes at offset 24, which makes this
  // the 64-bit layout.
  Record(uint8_t command, uint8_t dataIn, void* data, uint32_t length) {
    // The record length counts the fixed part alone. The sense area follows it at offset 60 and
    // takes 24 bytes, ending at 84, inside the 96 bytes the control calls below pass.
    uint16_t recordLength = 56;
    std::memcpy(bytes, &recordLength, 2);
    bytes[4] = 1;
    bytes[6] = 10;
    bytes[7] = 24;
    bytes[8] = dataIn;
    std::memcpy(bytes + 12, &length, 4);
    uint32_t timeout = 2, senseOffset = 60;
    std::memcpy(bytes + 16, &timeout, 4);
    std::memcpy(bytes + 24, &data, 8);
    std::memcpy(bytes + 32, &senseOffset, 4);
    // The command block starts at offset 36 and is 10 bytes long. Its second byte, at 37, selects
    // the drive's command.
    bytes[36] = 0xFF;
    bytes[37] = command;
  }
  uint8_t scsiStatus() const { return bytes[2]; }
  // Reads the same field that carried the offered length in. The drive overwrites it with the
  // count moved, so the value is an answer only after the record has been sent.
  uint32_t moved() const {
    uint32_t value;
    std::memcpy(&value, bytes + 12, 4);
    return value;
  }
};

// The simulated reader, key and drive are set up once for the whole suite, while each test opens
// its own device. A test that changes the key's state therefore has to put it back for the tests
// after it.
class SimDriveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(simtest::Sim({L"reset"}));
    ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
    // The held clock stands still, so tests can compare its text to the second.
    ASSERT_TRUE(simtest::Sim({L"clock", L"Reader 0", L"2020-01-01 00:00:00", L"--hold"}));
    simtest::SimResult installed = simtest::RunSim({L"drive", L"install", L"--letter", L"L"});
    ASSERT_EQ(installed.exitCode, 0) << installed.err;
    DWORD id = kDriveId;
    // This value is machine-wide and outlives the process, which is why TearDownTestSuite deletes
    // it again.
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarvel", L"KeyDriveId", REG_DWORD, &id, sizeof(id)),
              ERROR_SUCCESS);
  }
  // Results are not asserted here, so a drive that fails to come off does not keep the registry
  // value from being deleted.
  static void TearDownTestSuite() {
    simtest::Sim({L"drive", L"remove"});
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarvel", 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, L"KeyDriveId");
      RegCloseKey(key);
    }
  }
  void SetUp() override {
    ASSERT_EQ(platform::OpenDriveDevice(kLetter, drive), 0u);
    ASSERT_NE(drive, nullptr);
  }
  void TearDown() override { platform::CloseDriveDevice(drive); }

  // Treats the seam's device pointer as the Windows handle itself. Tests need it to call
  // DeviceIoControl with lengths and control codes that SendScsiPassThrough gives them no way to
  // choose.
  HANDLE handle() const { return reinterpret_cast<HANDLE>(drive); }
  // Whether identify still answers with the key's id.
  void ExpectIdentifies() {
    uint8_t data[60] = {};
    Record record(0x05, 1, data, sizeof(data));
    ASSERT_EQ(platform::SendScsiPassThrough(drive, record.bytes), 0u);
    EXPECT_EQ(record.scsiStatus(), 0);
    EXPECT_EQ(record.moved(), 60u);
    DWORD id;
    std::memcpy(&id, data, 4);
    EXPECT_EQ(id, kDriveId);
  }
  // Asks the tool instead of the open drive, so a match shows that a change made through the drive
  // reached the state the tool reads. The line ending is stripped to leave the bare time.
  std::string KeyClock() {
    simtest::SimResult result = simtest::RunSim({L"clock", L"Reader 0"});
    std::string text = result.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  platform::DriveDevice* drive = nullptr;
};

TEST_F(SimDriveTest, IdentifyAnswersTheKeysDriveId) { ExpectIdentifies(); }

TEST_F(SimDriveTest, TheClockCommandSetsTheKeysClock) {
  ops::CFormat format;
  ASSERT_TRUE(format.FindKeyDrive());
  // After the five header bytes come year, month, day, hour, minute and second, two decimal digits
  // to a byte: 24 03 05 08 07 06 is read back below as 2024-03-05 08:07:06.
  const uint8_t command[] = {0x80, 0x34, 0x00, 0x01, 0x06, 0x24, 0x03, 0x05, 0x08, 0x07, 0x06};
  uint8_t answer[ops::kCommandBufferSize] = {};
  // Starts at 99 so that the zero expected below has to be written by the call.
  uint32_t answerLength = 99;
  EXPECT_EQ(format.TransmitApdu(command, sizeof(command), answer, sizeof(answer), answerLength), 0x9000u);
  EXPECT_EQ(answerLength, 0u);
  format.CloseDrive();
  EXPECT_EQ(KeyClock(), "2024-03-05 08:07:06");
  EXPECT_THAT(simtest::CallLogLines(), Contains("DriveSend(L, 80 34 00 01 06 24 03 05 08 07 06) -> 0x00009000"));
}

TEST_F(SimDriveTest, OtherCommandsGetAStatusWord) {
  ops::CFormat format;
  ASSERT_TRUE(format.FindKeyDrive());
  struct Case {
    std::vector<uint8_t> command;
    uint32_t word;
  };
  // The third command is consistent in itself, announcing five data bytes and carrying five, but a
  // time needs six. The next two separate an unknown instruction in a known class (6D00) from an
  // unknown class (6E00), and the last is too short to hold a header.
  const Case cases[] = {
      {{0x80, 0x34, 0x00, 0x01, 0x06, 0x24, 0x13, 0x05, 0x08, 0x07, 0x06}, 0x6A80},  // month 13
      {{0x80, 0x34, 0x00, 0x01, 0x06, 0x24, 0x03, 0x05, 0x08, 0x07, 0x0A}, 0x6A80},  // not BCD
      {{0x80, 0x34, 0x00, 0x01, 0x05, 0x24, 0x03, 0x05, 0x08, 0x07}, 0x6700},
      {{0x80, 0xCA, 0x00, 0x00}, 0x6D00},
      {{0x00, 0xA4, 0x04, 0x00}, 0x6E00},
      {{0x80}, 0x6700},
  };
  for (const Case& c : cases) {
    uint8_t answer[8] = {};
    uint32_t answerLength = 0;
    EXPECT_EQ(format.TransmitApdu(c.command.data(), static_cast<uint32_t>(c.command.size()), answer, sizeof(answer),
                                  answerLength),
              c.word);
  }
}

TEST_F(SimDriveTest, HostileRecordsAreRefusedAndTheDriveAnswersOn) {
  uint8_t data[64] = {};
  struct Case {
    const char* name;
    Record record;
    DWORD inLength;
  };
  // Each record starts out well formed apart from what its row passes in. Address 0x10 lies in the
  // first page, which Windows leaves unmapped, and 0x7FFFFFFFF000 plus 0x8000 runs past the end of
  // user address space. The last row's 20 bytes stop before the data pointer at offset 24.
  std::vector<Case> cases = {
      {"record length 40", Record(0x05, 1, data, 60), 96},
      {"transfer past any buffer", Record(0x05, 1, data, 0x7FFFFFFF), 96},
      {"null data buffer", Record(0x05, 1, nullptr, 60), 96},
      {"data buffer not mapped (identify)", Record(0x05, 1, reinterpret_cast<void*>(0x10), 60), 96},
      {"data buffer not mapped (send)", Record(0x02, 0, reinterpret_cast<void*>(0x10), 11), 96},
      {"data past the caller's memory", Record(0x02, 0, reinterpret_cast<void*>(0x7FFFFFFFF000ull), 0x8000), 96},
      {"no CDB", Record(0x05, 1, data, 60), 96},
      {"sense area outside the record", Record(0x05, 1, data, 60), 96},
      {"record cut short", Record(0x05, 1, data, 60), 20},
  };
  // These edits find their rows by index, so inserting or reordering rows above means renumbering
  // them. Rows 0, 6 and 7 get a wrong record length, an empty command block, and a sense offset of
  // 200 in a 96-byte record.
  cases[0].record.bytes[0] = 40;
  cases[6].record.bytes[6] = 0;
  uint32_t farOffset = 200;
  std::memcpy(cases[7].record.bytes + 32, &farOffset, 4);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD returned = 0;
    // Goes straight to the device so that the record arrives exactly as spoiled, with the row's
    // own length. The identify after each refusal shows which row, if any, stopped the drive from
    // answering.
    BOOL ok = DeviceIoControl(handle(), kScsiPassThroughDirect, c.record.bytes, c.inLength, c.record.bytes,
                              c.inLength, &returned, nullptr);
    EXPECT_FALSE(ok);
    ExpectIdentifies();
  }
  // Another control code is not the drive's.
  DWORD returned = 0;
  Record record(0x05, 1, data, 60);
  // The record is the well-formed identify one, which leaves the control code as the only reason
  // to refuse it.
  EXPECT_FALSE(DeviceIoControl(handle(), 0x2D1400, record.bytes, 96, record.bytes, 96, &returned, nullptr));
  ExpectIdentifies();
}

TEST_F(SimDriveTest, UnknownCommandsAndWrongDirectionsAreCheckConditions) {
  uint8_t data[64] = {};
  Record unknown(0x07, 1, data, 60);
  // The send itself succeeds here. The drive's objection comes back inside the record as SCSI
  // status 2, check condition, so callers have to look at both results.
  ASSERT_EQ(platform::SendScsiPassThrough(drive, unknown.bytes), 0u);
  EXPECT_EQ(unknown.scsiStatus(), 2);
  EXPECT_EQ(unknown.moved(), 0u);
  // Identify again, but with the direction byte 0 where the drive expects 1.
  Record backwards(0x05, 0, data, 60);
  ASSERT_EQ(platform::SendScsiPassThrough(drive, backwards.bytes), 0u);
  EXPECT_EQ(backwards.scsiStatus(), 2);
  // A receive into 2 bytes moves no more than 2.
  uint8_t small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // Offers only the first two of four bytes. The 0xEE left in the third shows that the drive
  // stopped at the offered length.
  Record receive(0x03, 1, small, 2);
  ASSERT_EQ(platform::SendScsiPassThrough(drive, receive.bytes), 0u);
  EXPECT_EQ(receive.moved(), 2u);
  EXPECT_EQ(small[2], 0xEE);
}

TEST_F(SimDriveTest, ADriveWithoutAPresentKeyIsNotTheKey) {
  // State 16 leaves the key in its reader but no longer present. The drive opened in SetUp still
  // takes the record and answers it with a check condition.
  ASSERT_TRUE(simtest::Sim({L"state", L"Reader 0", L"16"}));
  uint8_t data[60] = {};
  Record record(0x05, 1, data, sizeof(data));
  ASSERT_EQ(platform::SendScsiPassThrough(drive, record.bytes), 0u);
  EXPECT_EQ(record.scsiStatus(), 2);
  ops::CFormat format;
  EXPECT_FALSE(format.FindKeyDrive());
  // Puts back the present state 32, because the suite's one key serves the other tests too. The
  // same CFormat object then finds the drive, so the earlier miss was not remembered.
  ASSERT_TRUE(simtest::Sim({L"state", L"Reader 0", L"32"}));
  EXPECT_TRUE(format.FindKeyDrive());
}

TEST_F(SimDriveTest, TheToolRefusesLettersItCannotTakeAndListsTheDrive) {
  // C and Z are letters a default Wine prefix already maps, while KK and 3 are not drive letters
  // at all. All four end with exit code 2.
  for (const wchar_t* letter : {L"C", L"Z", L"KK", L"3"}) {
    simtest::SimResult result = simtest::RunSim({L"drive", L"install", L"--letter", letter});
    EXPECT_EQ(result.exitCode, 2u) << result.err;
  }
  std::string listed = simtest::RunSim({L"list"}).out;
  EXPECT_THAT(listed, ::testing::HasSubstr("\"letter\": \"L:\""));
  EXPECT_THAT(listed, ::testing::HasSubstr("\"driveId\": 23115"));
  // Month 13 is a malformed argument and gives 2, whereas a well-formed request for a reader that
  // does not exist gives 1.
  EXPECT_EQ(simtest::RunSim({L"clock", L"Reader 0", L"2024-13-01 00:00:00"}).exitCode, 2u);
  EXPECT_EQ(simtest::RunSim({L"clock", L"Reader 9"}).exitCode, 1u);
  // Sets the time without repeating the hold option; the hold from SetUpTestSuite stays in force,
  // so the exact second can still be compared.
  ASSERT_TRUE(simtest::Sim({L"clock", L"Reader 0", L"2023-04-05 06:07:08"}));
  EXPECT_EQ(KeyClock(), "2023-04-05 06:07:08");  // still held
}

}  // namespace
