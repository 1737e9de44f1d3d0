// The key's clock against the fake key table and the fake drives: the time
// text checks, the calls on the key, the drive search, the request records
// and the status word rules of the exchange.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_key_drive.h"
#include "fake_key_table.h"
#include "ops/key_clock.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

constexpr char kReader[] = "Reader 0";
constexpr char kSoPin[] = "88888888";  // the fake key's SO PIN
constexpr uint32_t kDriveId = 0x12345678;
// The first four bytes are kDriveId with its low byte first: 0x12345678 is stored as 78 56 34 12.
// A fifth byte follows the id.
const std::vector<uint8_t> kIdentity = {0x78, 0x56, 0x34, 0x12, 0xAA};  // the id as the drive's memory holds it
// An answer has three leading bytes, then any data, then the two-byte status word. These five
// bytes therefore carry the word 0x9000 and no data.
const std::vector<uint8_t> kOkAnswer = {0x00, 0x00, 0x00, 0x90, 0x00};
// Five header bytes come first, the last of them the count of the data bytes, 6. Then follow year,
// month, day, hour, minute and second, two decimal digits to a byte.
const std::vector<uint8_t> kCommand20240305 = {0x80, 0x34, 0x00, 0x01, 0x06, 0x24, 0x03, 0x05, 0x08, 0x07, 0x06};

// Copying the bytes avoids reading a uint32_t through a pointer into a byte array, which need not
// be aligned for it.
uint32_t Word(const std::array<uint8_t, platform::kScsiRequestSize>& record, size_t offset) {
  uint32_t value;
  std::memcpy(&value, record.data() + offset, sizeof(value));
  return value;
}

// The fixture joins the fake key table of its base class with the fake drives. The drives are one
// shared object, so they are reset both before and after a test to keep tests independent.
class KeyClockTest : public KeyTableTest {
 protected:
  void SetUp() override {
    KeyTableTest::SetUp();
    drives.Reset();
    keys.AddReader(kReader);
    // The drive search compares what a drive answers with this setting. Without it no drive is
    // opened at all, as MissingDriveIdSettingOpensNoDrive shows.
    machine.settingNumbers[ops::kKeyDriveIdSetting] = kDriveId;
  }
  void TearDown() override {
    // Both leak checks must come before the resets below. They run after every test of this
    // fixture, so each failure path tested also has to close what it opened.
    EXPECT_EQ(drives.OpenDevices(), 0) << "a drive was left open";
    EXPECT_EQ(keys.OpenSessions(), 0) << "a session was left open";
    drives.Reset();
    KeyTableTest::TearDown();
  }
  FakeDrive& AddKeyDrive(char letter) {
    FakeDrive& drive = drives.Add(letter);
    drive.identity = kIdentity;
    drive.answer = kOkAnswer;
    return drive;
  }
  // The drive letters that were opened, in order.
  std::string Opened() const {
    std::string letters;
    for (const std::string& call : drives.Trace())
      if (call.rfind("Open(", 0) == 0) letters += call[5];
    return letters;
  }
  FakeKeyDrive& drives = FakeKeyDrive::Get();
};

// The third and the eighth member of ClockTime stay zero. The clock command and the texts checked
// here are made from the other six.
ClockTime Time(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) {
  return ClockTime{y, mo, 0, d, h, mi, s, 0};
}

// --- SetTime: the whole method ---

TEST_F(KeyClockTest, SetTimeSendsTheClockCommandInsideTheTransaction) {
  FakeDrive& drive = AddKeyDrive('K');
  ops::NumberOutcome outcome = ops::SetTime(kSoPin, "2024-03-05 08:07:06");
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.value, 0);
  ASSERT_EQ(drive.sent.size(), 1u);
  EXPECT_EQ(drive.sent[0], kCommand20240305);
  // The PIN is verified inside the transaction, and the transaction is ended before the session is
  // closed. The drive requests are recorded in a separate trace, which is checked below.
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)",
                                        "ZSConnectDev(Reader 0)", "ZSBeginTransaction(Reader 0)",
                                        "ZSVerifySOPin(Reader 0)", "ZSEndTransaction(Reader 0)",
                                        "ZSDisconnectDev(Reader 0)"));
  // The search starts at Z and stops at the first drive that matches, so K is the sixteenth and
  // last letter opened.
  EXPECT_EQ(Opened(), "ZYXWVUTSRQPONMLK");
  // Both iterators below must come from the same vector. Binding the result to a const reference
  // ensures that, even if Trace returns a new vector at each call.
  const std::vector<std::string>& trace = drives.Trace();
  // FF 05 asks for the identification, FF 02 sends the command and FF 03 fetches the answer. All
  // three use the one opening of K, which is closed only after the answer.
  EXPECT_THAT(std::vector<std::string>(trace.end() - 4, trace.end()),
              ElementsAre("Send(K, FF 05)", "Send(K, FF 02)", "Send(K, FF 03)", "Close(K)"));
}

// Every request record as laid out: the 56-byte record and its sense area in
// 96 bytes, everything not named zero.
TEST_F(KeyClockTest, RequestRecordsAreLaidOutExactly) {
  AddKeyDrive('K');
  ASSERT_EQ(ops::SetTime(kSoPin, "2024-03-05 08:07:06").value, 0);
  ASSERT_EQ(drives.requests.size(), 3u);
  const uint8_t commands[] = {0x05, 0x02, 0x03};
  const uint8_t directions[] = {1, 0, 1};
  // The lengths follow the order of the commands: 60 bytes for the identification, 11 for the
  // clock command being sent, and the full 5120-byte receive buffer for the answer.
  const uint32_t lengths[] = {60, 11, 5120};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& record = drives.requests[i].record;
    // The expected record starts as all zeros and only the bytes named below are set, so a stray
    // value in a padding or unused byte fails the comparison.
    std::array<uint8_t, platform::kScsiRequestSize> expected{};
    expected[0] = 56;
    expected[4] = 1;   // TargetId
    expected[6] = 10;  // CdbLength
    expected[7] = 24;  // SenseInfoLength
    expected[8] = directions[i];
    std::memcpy(&expected[12], &lengths[i], 4);
    expected[16] = 2;  // seconds
    // The address changes from run to run, so it is copied from the record itself to make the
    // comparison possible. That would hide a null pointer, so the last check reads the same eight
    // bytes as two words and requires a set bit.
    std::memcpy(&expected[24], &record[24], 8);  // the data buffer's address
    expected[32] = 60;
    expected[36] = 0xFF;
    expected[37] = commands[i];
    EXPECT_THAT(record, ElementsAreArray(expected));
    EXPECT_NE(Word(record, 24) | Word(record, 28), 0u) << "no data buffer";
  }
}

TEST_F(KeyClockTest, SeparatorsAreNotExamined) {
  FakeDrive& drive = AddKeyDrive('K');
  // Only the digits at their fixed positions count. The same command as for the usual text must
  // come out when the separators are slashes, a T and dots.
  EXPECT_EQ(ops::SetTime(kSoPin, "2024/03/05T08.07.06").value, 0);
  ASSERT_EQ(drive.sent.size(), 1u);
  EXPECT_EQ(drive.sent[0], kCommand20240305);
}

struct AcceptedText {
  const char* text;
  std::vector<uint8_t> clock;  // the six BCD bytes
};

TEST_F(KeyClockTest, AcceptedTextsGiveTheirBcdBytes) {
  // Texts of 18 to 20 characters pass. The upper limits are inclusive (hour 24, minute 60, second
  // 60) and the day is not checked against its month, so 31 February goes through.
  const AcceptedText cases[] = {
      {"2024-02-31 24:60:60", {0x24, 0x02, 0x31, 0x24, 0x60, 0x60}},  // the key's own limits
      {"2024-03-05 08:07:6", {0x24, 0x03, 0x05, 0x08, 0x07, 0x06}},   // 18 characters: one digit of seconds
      {"2024-03-05 08:07:069", {0x24, 0x03, 0x05, 0x08, 0x07, 0x06}}, // 20 characters
      {"2100-12-31 00:00:00", {0x00, 0x12, 0x31, 0x00, 0x00, 0x00}},  // only the year's low byte goes
      {"2010-01-01 00:00:00", {0x10, 0x01, 0x01, 0x00, 0x00, 0x00}},
      {"2024-03-05 08:07:0x", {0x24, 0x03, 0x05, 0x08, 0x07, 0x00}},  // the leading digits of a piece
  };
  for (const AcceptedText& c : cases) {
    SCOPED_TRACE(c.text);
    // Each round starts with fresh drives, so sent holds one command and the reference is taken
    // anew. A reference from the round before must not be used after the reset.
    drives.Reset();
    FakeDrive& drive = AddKeyDrive('K');
    EXPECT_EQ(ops::SetTime(kSoPin, c.text).value, 0);
    ASSERT_EQ(drive.sent.size(), 1u);
    // The header is the same for every time; just the six bytes after it depend on the text.
    std::vector<uint8_t> expected = {0x80, 0x34, 0x00, 0x01, 0x06};
    expected.insert(expected.end(), c.clock.begin(), c.clock.end());
    EXPECT_EQ(drive.sent[0], expected);
  }
}

TEST_F(KeyClockTest, RefusedTextsTouchNoKey) {
  AddKeyDrive('K');
  // These lie just outside the accepted limits: years 2009 and 2101, hour 25, minute 61, second
  // 61, and lengths 17 and 21. The last two have an acceptable length, but a leading character
  // shifts each piece, so the year is read from " 202" or "-202".
  const char* texts[] = {
      "2009-12-31 23:59:59", "2024-13-01 00:00:00", "2101-01-01 00:00:00", "2024-00-01 00:00:00",
      "2024-01-00 00:00:00", "2024-01-32 00:00:00", "2024-01-01 25:00:00", "2024-01-01 00:61:00",
      "2024-01-01 00:00:61", "2024-03-05 08:07:", "2024-03-05 08:07:06Z1", "", "abcd-ef-gh ij:kl:mn",
      " 2024-03-05 08:07:06", "-2024-03-05 08:07:0",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ops::NumberOutcome outcome = ops::SetTime(kSoPin, text);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(static_cast<uint32_t>(outcome.value), kStatusInvalidArgument);
  }
  EXPECT_FALSE(ops::SetTime(nullptr, "2024-03-05 08:07:06").ok);
  EXPECT_EQ(static_cast<uint32_t>(ops::SetTime(kSoPin, nullptr).value), kStatusInvalidArgument);
  // The traces are never cleared in this test, so one check at the end covers each text in the
  // loop as well as the two null arguments.
  EXPECT_THAT(keys.Trace(), IsEmpty());
  EXPECT_THAT(drives.Trace(), IsEmpty());
}

// --- SetKeyClock: the steps on the key ---

TEST_F(KeyClockTest, WrongSoPinGivesItsStatusAndOpensNoDrive) {
  AddKeyDrive('K');
  ops::NumberOutcome outcome = ops::SetTime("00000000", "2024-03-05 08:07:06");
  // A status from the key library counts as a result, so ok is true and the value carries the
  // status. A refused argument gives ok false instead; a caller has to look at both.
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(static_cast<uint32_t>(outcome.value), kFakeStatusWrongPin);
  EXPECT_THAT(drives.Trace(), IsEmpty());
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)",
                                        "ZSConnectDev(Reader 0)", "ZSBeginTransaction(Reader 0)",
                                        "ZSVerifySOPin(Reader 0)", "ZSEndTransaction(Reader 0)",
                                        "ZSDisconnectDev(Reader 0)"));
}

struct LibraryFailureCase {
  const char* entry;
  std::vector<std::string> trace;
};

TEST_F(KeyClockTest, LibraryFailuresEndTheMethodWithTheirStatus) {
  AddKeyDrive('K');
  const ClockTime time = Time(2024, 3, 5, 8, 7, 6);
  const std::vector<std::string> head = {"ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)"};
  // Each row lists the calls expected up to the failure and the cleanup after it. A transaction
  // that failed to begin is still ended, and the session closed, whereas a failed connection
  // leaves nothing to undo.
  const LibraryFailureCase cases[] = {
      {"ZSListReaders", {"ZSListReaders"}},
      {"ZSGetDevState", head},
      {"ZSConnectDev", {"ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)", "ZSConnectDev(Reader 0)"}},
      {"ZSBeginTransaction",
       {"ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)", "ZSConnectDev(Reader 0)",
        "ZSBeginTransaction(Reader 0)", "ZSEndTransaction(Reader 0)", "ZSDisconnectDev(Reader 0)"}},
  };
  for (const LibraryFailureCase& c : cases) {
    SCOPED_TRACE(c.entry);
    keys.ClearTrace();
    // An injected failure is used up by one call. That is why the next row gets past the entry
    // that failed here and reaches its own.
    keys.Fail(c.entry, 0x0A00CAFE);
    EXPECT_EQ(ops::SetKeyClock(kSoPin, time), 0x0A00CAFEu);
    EXPECT_EQ(keys.Trace(), c.trace);
    EXPECT_THAT(drives.Trace(), IsEmpty());
  }
}

TEST_F(KeyClockTest, OnlyAnUnrecognisedKeyIsNoPresentKey) {
  keys.readers.clear();
  keys.AddReader("Reader 0", 0);
  // The order of the readers decides the result: here the unrecognised one comes last. The next
  // test lists the same two states the other way round and gets a different status.
  keys.AddReader("Reader 1", kReaderStateUnrecognised);
  AddKeyDrive('K');
  EXPECT_EQ(ops::SetKeyClock(kSoPin, Time(2024, 3, 5, 8, 7, 6)), ops::kStatusNoPresentKey);
  EXPECT_THAT(keys.TraceOf("ZSConnectDev"), IsEmpty());
  EXPECT_THAT(drives.Trace(), IsEmpty());
}

TEST_F(KeyClockTest, NoPresentKeyOtherwiseFailsAtTheConnection) {
  keys.readers.clear();
  keys.AddReader("Reader 0", kReaderStateUnrecognised);
  keys.AddReader("Reader 1", 0);
  EXPECT_EQ(ops::SetKeyClock(kSoPin, Time(2024, 3, 5, 8, 7, 6)), kFakeStatusNoDevice);
  // The traced call has no reader name in brackets. The connection was tried with an empty name,
  // and the library's refusal becomes the result.
  EXPECT_THAT(keys.TraceOf("ZSConnectDev"), ElementsAre("ZSConnectDev"));
}

TEST_F(KeyClockTest, MissingDriveIdSettingOpensNoDrive) {
  AddKeyDrive('K');
  machine.settingNumbers.clear();
  EXPECT_EQ(ops::SetKeyClock(kSoPin, Time(2024, 3, 5, 8, 7, 6)), ops::kStatusNoKeyDrive);
  EXPECT_THAT(drives.Trace(), IsEmpty());
  // The missing setting ends the method when the transaction is already open, so the transaction
  // has to be ended on this path too.
  EXPECT_THAT(keys.TraceOf("ZSEndTransaction"), ElementsAre("ZSEndTransaction(Reader 0)"));
}

TEST_F(KeyClockTest, NoDriveOfTheKeyTriesZDownToDAndClosesEachOne) {
  FakeDrive& other = drives.Add('X');
  other.identity = {0x11, 0x22, 0x33, 0x44};
  // This drive would match if it were asked. The search must end at D and report that no drive was
  // found, which proves that C is left out.
  drives.Add('C').identity = kIdentity;  // never tried
  EXPECT_EQ(ops::SetKeyClock(kSoPin, Time(2024, 3, 5, 8, 7, 6)), ops::kStatusNoKeyDrive);
  // Z down to D makes 23 letters, each tried once. Only X exists among them, and it must be closed
  // again after its identification fails to match.
  EXPECT_EQ(Opened(), "ZYXWVUTSRQPONMLKJIHGFED");
  EXPECT_THAT(drives.Trace(), ::testing::Contains("Close(X)"));
  EXPECT_THAT(keys.TraceOf("ZSDisconnectDev"), ElementsAre("ZSDisconnectDev(Reader 0)"));
}

TEST_F(KeyClockTest, DrivesThatAreNotTheKeyArePassedOver) {
  drives.Add('Y').identity = {0x11, 0x22, 0x33, 0x44, 0x55};        // another identification value
  drives.Add('W').identity = {0x78, 0x56, 0x34};                    // a short answer
  FakeDrive& failing = drives.Add('U');                             // ScsiStatus not 0
  failing.identity = kIdentity;
  failing.scsiStatus = 2;
  drives.Add('S').failureOf[0x05] = 0x1F;                           // the request itself fails
  // This reference is read after H has been added, so adding a drive to the fake must leave
  // references to earlier drives valid.
  FakeDrive& key = AddKeyDrive('M');
  AddKeyDrive('H');  // a second drive of the key: the first one found is used
  EXPECT_EQ(ops::SetKeyClock(kSoPin, Time(2024, 3, 5, 8, 7, 6)), 0u);
  EXPECT_EQ(key.sent.size(), 1u);
  // The list ends at M, so H was never opened. Each drive passed over is closed as well, and the
  // fixture would report one left open.
  EXPECT_EQ(Opened(), "ZYXWVUTSRQPONM");
  for (const char* closed : {"Close(Y)", "Close(W)", "Close(U)", "Close(S)", "Close(M)"})
    EXPECT_THAT(drives.Trace(), ::testing::Contains(closed));
}

TEST_F(KeyClockTest, StatusWordsOtherThanSuccessAreTheResult) {
  FakeDrive& drive = AddKeyDrive('K');
  drive.answer = {0x00, 0x00, 0x00, 0x6A, 0x80};
  EXPECT_EQ(ops::SetTime(kSoPin, "2024-03-05 08:07:06").value, 0x6A80);
  drive.answer = {0x01, 0x02, 0x03, 0xAB, 0xCD, 0xFF, 0xFE};  // the last two bytes are the word
  EXPECT_EQ(ops::SetTime(kSoPin, "2024-03-05 08:07:06").value, 0xFFFE);
  // The receive script is untouched, but a send that fails gives 0x6FF0 whatever answer is
  // waiting. The earlier 0xFFFE must not come back.
  drive.failureOf[0x02] = 0x1F;
  EXPECT_EQ(ops::SetTime(kSoPin, "2024-03-05 08:07:06").value, 0x6FF0);
  // One ended transaction for each of the three calls: a bad status word and a failed exchange
  // clean up just like a success.
  EXPECT_THAT(keys.TraceOf("ZSEndTransaction"), ::testing::SizeIs(3));
}

TEST_F(KeyClockTest, SuccessGivesTheDisconnectionStatus) {
  // The key answers 0x9000, which is not passed on as the result. After success the method returns
  // what the disconnection returned, normally 0 and here the injected status.
  AddKeyDrive('K');
  keys.Fail("ZSDisconnectDev", 0x0A00BEEF);
  EXPECT_EQ(ops::SetKeyClock(kSoPin, Time(2024, 3, 5, 8, 7, 6)), 0x0A00BEEFu);
  keys.ClearTrace();
  EXPECT_EQ(keys.OpenSessions(), 1);  // the fake keeps a session whose disconnection failed
  // The session left behind would fail the fixture's check in TearDown, so the key table is reset
  // here, after the test has confirmed that exactly one is open.
  keys.Reset();
}

// --- TransmitApdu ---

class TransmitTest : public KeyClockTest {
 protected:
  void SetUp() override {
    KeyClockTest::SetUp();
    drive = &AddKeyDrive('K');
    // FindKeyDrive leaves the matching drive open in format, which TransmitApdu needs. If this
    // assertion fails, Google Test skips the test body, so no test runs without a drive.
    ASSERT_TRUE(format.FindKeyDrive());
  }
  void TearDown() override {
    // The drive has to be closed before the base class counts the open devices. The destructor of
    // format would be too late, since it runs after TearDown.
    format.CloseDrive();
    KeyClockTest::TearDown();
  }
  uint32_t Transmit(uint8_t* answer, uint32_t capacity, uint32_t& answerLength) {
    // 11 is the full length of kCommand20240305: five header bytes and six clock bytes.
    return format.TransmitApdu(kCommand20240305.data(), 11, answer, capacity, answerLength);
  }
  ops::CFormat format;
  FakeDrive* drive = nullptr;
};

TEST_F(TransmitTest, FailedExchangesGive6FF0) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing and
    // convert to it.
    void (*script)(FakeDrive&);
  };
  // The last two rows let the drive report more bytes than the 5120 of the receive buffer: 5121 is
  // the first value over it, and 0xFFFFFFFF would be -1 if taken as signed.
  const Case cases[] = {
      {"send fails", [](FakeDrive& d) { d.failureOf[0x02] = 0x1F; }},
      {"send ScsiStatus", [](FakeDrive& d) { d.scsiStatusOf[0x02] = 2; }},
      {"receive fails", [](FakeDrive& d) { d.failureOf[0x03] = 0x1F; }},
      {"receive ScsiStatus", [](FakeDrive& d) { d.scsiStatusOf[0x03] = 2; }},
      {"answer under 5 bytes", [](FakeDrive& d) { d.answer = {0x00, 0x00, 0x90, 0x00}; }},
      {"empty answer", [](FakeDrive& d) { d.answer.clear(); }},
      {"count past the receive buffer", [](FakeDrive& d) { d.receiveReports = 5121; }},
      {"count far past it", [](FakeDrive& d) { d.receiveReports = 0xFFFFFFFF; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *drive = FakeDrive{};
    // The assignment above wipes the script of the previous row. Identity and a good answer are
    // put back, so the scripted change is the only reason for the 0x6FF0.
    drive->identity = kIdentity;
    drive->answer = kOkAnswer;
    c.script(*drive);
    uint8_t answer[ops::kCommandBufferSize] = {};
    uint32_t answerLength = 77;
    EXPECT_EQ(Transmit(answer, sizeof(answer), answerLength), 0x6FF0u);
  }
}

TEST_F(TransmitTest, FiveBytesAreAStatusWordAlone) {
  drive->answer = {0xEE, 0xEE, 0xEE, 0x63, 0xC2};
  uint8_t answer[4] = {1, 2, 3, 4};
  // The odd starting value shows that the length is really written: it must become 0, while the
  // caller's buffer keeps its four bytes.
  uint32_t answerLength = 77;
  EXPECT_EQ(Transmit(answer, sizeof(answer), answerLength), 0x63C2u);
  EXPECT_EQ(answerLength, 0u);
  EXPECT_THAT(answer, ElementsAre(1, 2, 3, 4));
}

// The answer's data are copied into the caller's buffer no further than
// either buffer goes (ASan watches the 11-byte one).
TEST_F(TransmitTest, TheAnswerCopyIsBoundedByBothBuffers) {
  std::vector<uint8_t> long_answer(600);
  // Each byte holds its own index modulo 256, so a copied byte tells where in the answer it came
  // from. The last two are then replaced by the status word.
  for (size_t i = 0; i < long_answer.size(); ++i) long_answer[i] = static_cast<uint8_t>(i);
  long_answer[598] = 0x90;
  long_answer[599] = 0x00;
  drive->answer = long_answer;
  uint8_t small[11] = {};
  uint32_t answerLength = 0;
  EXPECT_EQ(Transmit(small, sizeof(small), answerLength), 0x9000u);
  // 600 bytes less three leading ones and the status word make 595. The full length is reported
  // although just 11 bytes fit, so a caller must not take it as the number of bytes copied.
  EXPECT_EQ(answerLength, 595u);
  EXPECT_THAT(small, ElementsAre(3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13));

  std::vector<uint8_t> big(ops::kCommandBufferSize + 8, 0xCC);
  EXPECT_EQ(Transmit(big.data(), ops::kCommandBufferSize, answerLength), 0x9000u);
  EXPECT_EQ(big[0], 3);
  // With the three leading bytes skipped, position 399 holds byte 402 of the answer, which is 146
  // modulo 256.
  EXPECT_EQ(big[ops::kCommandBufferSize - 1], static_cast<uint8_t>(ops::kCommandBufferSize + 2));
  EXPECT_EQ(big[ops::kCommandBufferSize], 0xCC);  // not past the 400 bytes

  drive->answer = {0xEE, 0xEE, 0xEE, 0x42, 0x90, 0x00};  // one data byte; the rest read as zeros
  std::memset(small, 0x55, sizeof(small));
  EXPECT_EQ(Transmit(small, sizeof(small), answerLength), 0x9000u);
  // The length is 6 - 5 = 1, yet the copy fills the whole capacity and brings the status word and
  // zeros along. Only the first answerLength bytes are data.
  EXPECT_EQ(answerLength, 1u);
  EXPECT_THAT(small, ElementsAre(0x42, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

TEST_F(TransmitTest, NoOpenDriveGives6FF0) {
  // TearDown closes the drive a second time, so CloseDrive has to accept a drive that is already
  // closed.
  format.CloseDrive();
  uint8_t answer[4] = {};
  uint32_t answerLength = 0;
  EXPECT_EQ(Transmit(answer, sizeof(answer), answerLength), 0x6FF0u);
  EXPECT_FALSE(format.open());
}

TEST(KeyClockCommand, BuildsPackedBcd) {
  uint8_t command[ops::kClockCommandSize];
  ops::BuildClockCommand(Time(2024, 3, 5, 8, 7, 6), command);
  EXPECT_THAT(command, ElementsAreArray(kCommand20240305));
  // Each decimal digit takes four bits, so 59 becomes 0x59 and not 0x3B. Of the year just the last
  // two digits are sent: 2099 gives 0x99.
  ops::BuildClockCommand(Time(2099, 12, 31, 23, 59, 58), command);
  EXPECT_THAT(command, ElementsAre(0x80, 0x34, 0x00, 0x01, 0x06, 0x99, 0x12, 0x31, 0x23, 0x59, 0x58));
}

// --- getRealTime ---

TEST_F(KeyClockTest, RealTimeReadsTheKeysClock) {
  keys.KeyIn(kReader).clock = Time(2024, 3, 5, 8, 7, 6);
  ops::RealTimeOutcome outcome = ops::GetRealTime();
  EXPECT_FALSE(outcome.unreachable);
  EXPECT_TRUE(outcome.text.ok);
  EXPECT_EQ(outcome.text.text, "2024-03-05 08:07:06");
  // Reading the clock needs neither a PIN nor a transaction, and the drives take no part: the time
  // comes from a library call on the connected key.
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)",
                                        "ZSConnectDev(Reader 0)", "ZSGetTimepiece(Reader 0)",
                                        "ZSDisconnectDev(Reader 0)"));
}

// Only a failed connection sets unreachable. A failed reader list, a failed clock read and an
// unrecognised key all leave it false and give no text, so the flag is what tells these cases
// apart.
TEST_F(KeyClockTest, RealTimeFailures) {
  keys.Fail("ZSGetTimepiece", 0x0A00CAFE);
  ops::RealTimeOutcome outcome = ops::GetRealTime();
  EXPECT_FALSE(outcome.unreachable);
  EXPECT_FALSE(outcome.text.ok);
  EXPECT_EQ(outcome.text.kind, ops::TextOutcome::Kind::kNone);
  EXPECT_THAT(keys.TraceOf("ZSDisconnectDev"), ElementsAre("ZSDisconnectDev(Reader 0)"));

  keys.Fail("ZSConnectDev", 0x0A00CAFE);
  outcome = ops::GetRealTime();
  EXPECT_TRUE(outcome.unreachable);
  EXPECT_EQ(outcome.text.kind, ops::TextOutcome::Kind::kNone);

  keys.Fail("ZSListReaders", 0x0A00CAFE);
  outcome = ops::GetRealTime();
  EXPECT_FALSE(outcome.unreachable);
  EXPECT_EQ(outcome.text.kind, ops::TextOutcome::Kind::kNone);

  keys.readers.clear();
  keys.AddReader("Reader 9", kReaderStateUnrecognised);
  keys.ClearTrace();
  outcome = ops::GetRealTime();
  EXPECT_FALSE(outcome.unreachable);
  EXPECT_FALSE(outcome.text.ok);
  EXPECT_THAT(keys.TraceOf("ZSConnectDev"), IsEmpty());

  keys.readers.clear();
  keys.AddReader("Reader 9", 0);
  EXPECT_TRUE(ops::GetRealTime().unreachable);  // the empty name does not connect
}

}  // namespace
