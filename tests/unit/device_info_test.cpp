// Device information and status operations against the fake key table: results,
// call sequences, and the session closed on every path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake_key_table.h"
#include "ops/device_info.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ops::FrontEnd;
using ops::NumberOutcome;
using ops::TextOutcome;

// Checks the device operations through their outcomes, the library calls they leave in the fake's
// trace, and the state of the fake keys afterwards. Tests add readers and keys, queue statuses
// with keys.Fail, then compare results through the four Expect helpers. Queued statuses are used
// up in order by matching calls, and a queued 0 lets one call pass, so a test can fail the second
// call of a probe-and-fill pair. A status set by SetProbeStatus stays until it is set again.
// Fixtures derived from DeviceInfoTest add an installed machine, a configured SO PIN or table
// parameters.
constexpr ZSTATUS kInjected = 0x0B000100u;
// Sixteen hex digits for eight serial bytes. The last two come from AddKey's serialLast, whose
// default 0xF0 keeps this text.
constexpr const char* kSerialText = "123456789ABCDEF0";  // the fake key's default serial
// Registry key that Tarvel requires under the local machine; without it the result is -1.
constexpr const char* kCspKey =
    "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Morvane Cryptographic Service Provider 41307";
// Each entry starts with a backslash because it is appended directly to the system directory.
constexpr const char* kInstallationFiles[] = {"\\WUC00001.dll",          "\\WUCSP00001.dll",
                                              "\\WUR00001.dll",          "\\WUA00001.dll",
                                              "\\scardsvr.exe",          "\\drivers\\zkeyenum.sys",
                                              "\\drivers\\zkeyifd.sys", "\\drivers\\zkeyusb.sys"};

// Starts without any reader, so a test adds exactly those it needs.
class DeviceInfoTest : public KeyTableTest {
 protected:
  void TearDown() override {
    // Applies to every test in this file, injected failures included, so an operation that returns
    // early must still disconnect.
    EXPECT_EQ(keys.OpenSessions(), 0) << "a session was left open";
    KeyTableTest::TearDown();
  }

  // The last serial byte tells several keys apart: 0x01 gives "123456789ABCDE01". Tests hold the
  // returned reference while adding more readers, so the fake must keep its keys at a stable
  // address.
  FakeKey& AddKey(const std::string& reader, uint8_t serialLast = 0xF0) {
    FakeKey& key = keys.AddReader(reader).key;
    key.serial[7] = serialLast;
    return key;
  }
};

// Checks ok and value separately, because a failure may carry a status, 0, 1 or -1 depending on
// the operation.
void ExpectNumber(const NumberOutcome& outcome, bool ok, int32_t value) {
  EXPECT_EQ(outcome.ok, ok);
  EXPECT_EQ(outcome.value, value);
}

// An empty text also passes here, as a success; ExpectNoText is the check for an outcome that has
// no text at all.
void ExpectText(const TextOutcome& outcome, const std::string& text) {
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.kind, TextOutcome::Kind::kText);
  EXPECT_EQ(outcome.text, text);
}

// The kind matters as well as the number: a status outcome is distinct from one that carries
// nothing.
void ExpectStatus(const TextOutcome& outcome, ZSTATUS status) {
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.kind, TextOutcome::Kind::kStatus);
  EXPECT_EQ(outcome.status, status);
}

// For failures that reveal neither a text nor a status to the caller.
void ExpectNoText(const TextOutcome& outcome) {
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.kind, TextOutcome::Kind::kNone);
}

// --- GetDeviceCount ---

TEST_F(DeviceInfoTest, DeviceCountCountsPresentKeysWithoutLimit) {
  ExpectNumber(ops::GetDeviceCount(), true, 0);
  keys.AddReader("Reader 0");
  keys.AddReader("Reader 1", kReaderStateUnrecognised);
  keys.AddReader("Reader 2", 0);
  keys.AddReader("Reader 3");
  // Readers 0 and 3 count. The unrecognised key and the reader in state 0 do not.
  ExpectNumber(ops::GetDeviceCount(), true, 2);
  // Ten more keys make twelve, which passes the index range of the per-key operations, where 8 is
  // already refused.
  for (int i = 4; i < 14; ++i) keys.AddReader("Reader " + std::to_string(i));
  ExpectNumber(ops::GetDeviceCount(), true, 12);
}

TEST_F(DeviceInfoTest, DeviceCountFailures) {
  keys.AddReader("Reader 0");
  keys.AddReader("Reader 1");
  keys.Fail("ZSListReaders", kInjected);
  // A failing list call is reduced to 0, whereas a failing state call below hands its status to
  // the caller.
  ExpectNumber(ops::GetDeviceCount(), false, 0);
  // Reader 0 has already been counted when this fails, yet the result is the status and not a
  // partial count.
  keys.Fail("ZSGetDevState", kInjected, "Reader 1");
  ExpectNumber(ops::GetDeviceCount(), false, static_cast<int32_t>(kInjected));
  keys.SetProbeStatus("ZSListReaders", kInjected);  // this method examines the probe
  ExpectNumber(ops::GetDeviceCount(), false, 0);
  // The probe status would otherwise stay in force and hide the length check that follows.
  keys.SetProbeStatus("ZSListReaders", 0);
  // A reported length of 1025 is refused straight after the probe, so the trace holds one list
  // call and no fill.
  keys.ReportLength("ZSListReaders", 1025);
  keys.ClearTrace();
  ExpectNumber(ops::GetDeviceCount(), false, 0);
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSListReaders"));
}

// --- getKeySN ---

TEST_F(DeviceInfoTest, KeySnOfOneKeyIsSixteenDigits) {
  AddKey("Reader 0");
  keys.AddReader("Reader 1", 0);
  ExpectText(ops::GetKeySN(FrontEnd::kActiveX), kSerialText);
  // The two list calls are the size probe and the fill. Reader 1 has its state read but is not
  // connected, as no key is present.
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)",
                                        "ZSConnectDev(Reader 0)", "ZSGetSerial(Reader 0)",
                                        "ZSDisconnectDev(Reader 0)", "ZSGetDevState(Reader 1)"));
}

TEST_F(DeviceInfoTest, KeySnJoinsSerialsAndSkipsKeysThatFail) {
  AddKey("Reader 0", 0x01);
  AddKey("Reader 1", 0x02);
  AddKey("Reader 2", 0x03);
  AddKey("Reader 3", 0x04);
  keys.Fail("ZSConnectDev", kInjected, "Reader 1");
  keys.Fail("ZSGetSerial", kInjected, "Reader 2");
  for (FrontEnd frontEnd : {FrontEnd::kActiveX, FrontEnd::kPlugin}) {
    // The separator stands between serials that were read, so the two skipped keys leave no empty
    // places.
    ExpectText(ops::GetKeySN(frontEnd), "123456789ABCDE01;123456789ABCDE04");
    // The failures were used up by the pass just made and are queued again for the other front
    // end.
    keys.Fail("ZSConnectDev", kInjected, "Reader 1");
    keys.Fail("ZSGetSerial", kInjected, "Reader 2");
  }
}

TEST_F(DeviceInfoTest, KeySnHoldsElevenSerialsIn200Bytes) {
  for (int i = 0; i < 13; ++i) AddKey("Reader " + std::to_string(i), static_cast<uint8_t>(i));
  TextOutcome outcome = ops::GetKeySN(FrontEnd::kActiveX);
  ASSERT_TRUE(outcome.ok);
  // Eleven serials and ten separators take 186 bytes. A twelfth would add 17 and reach 203, past
  // the 200 available.
  EXPECT_EQ(outcome.text.size(), 11u * 16 + 10);
  EXPECT_EQ(outcome.text.substr(0, 17), "123456789ABCDE00;");
  EXPECT_EQ(outcome.text.substr(outcome.text.size() - 16), "123456789ABCDE0A");
  // The two keys whose serials did not fit are still opened and closed, so a full buffer does not
  // end the loop.
  EXPECT_EQ(keys.TraceOf("ZSDisconnectDev").size(), 13u);
}

TEST_F(DeviceInfoTest, KeySnFailuresDifferByFrontEnd) {
  AddKey("Reader 0", 0x01);
  AddKey("Reader 1", 0x02);

  // The same failure gives the ActiveX form an outcome without text and the plug-in the status
  // itself.
  keys.Fail("ZSListReaders", kInjected, "", 2);  // probe (not examined) and fill
  ExpectNoText(ops::GetKeySN(FrontEnd::kActiveX));
  keys.Fail("ZSListReaders", kInjected, "", 2);
  ExpectStatus(ops::GetKeySN(FrontEnd::kPlugin), kInjected);

  keys.SetProbeStatus("ZSListReaders", kInjected);  // the probe's status is not examined
  ExpectText(ops::GetKeySN(FrontEnd::kActiveX), "123456789ABCDE01;123456789ABCDE02");
  keys.SetProbeStatus("ZSListReaders", 0);

  // Reader 0's serial has been read by the time this fails, but neither front end returns the
  // partial text.
  keys.Fail("ZSGetDevState", kInjected, "Reader 1");
  ExpectNoText(ops::GetKeySN(FrontEnd::kActiveX));
  keys.Fail("ZSGetDevState", kInjected, "Reader 1");
  ExpectStatus(ops::GetKeySN(FrontEnd::kPlugin), kInjected);

  // With a reported count of zero the ActiveX form gives no text, while the plug-in succeeds with
  // an empty one.
  keys.reportedReaderCount = 0;
  ExpectNoText(ops::GetKeySN(FrontEnd::kActiveX));
  ExpectText(ops::GetKeySN(FrontEnd::kPlugin), "");
  keys.reportedReaderCount = 0xFFFFFFFFu;  // -1
  ExpectNoText(ops::GetKeySN(FrontEnd::kActiveX));
  // Lets the fake report its real reader count again for the checks below.
  keys.reportedReaderCount.reset();

  // Only the last present key's serial failure reaches the plug-in's result.
  keys.Fail("ZSGetSerial", kInjected, "Reader 1");
  ExpectStatus(ops::GetKeySN(FrontEnd::kPlugin), kInjected);
  keys.Fail("ZSGetSerial", kInjected, "Reader 1");
  ExpectText(ops::GetKeySN(FrontEnd::kActiveX), "123456789ABCDE01");
  // Reader 1 succeeds after Reader 0 fails, and that later success replaces the failing status.
  keys.Fail("ZSGetSerial", kInjected, "Reader 0");
  ExpectText(ops::GetKeySN(FrontEnd::kPlugin), "123456789ABCDE02");
}

// --- tarvel and CheckKeyWorkStatus ---

class TarvelTest : public DeviceInfoTest {
 protected:
  // Builds its paths from the current system directory, so it has to run after a test changes that
  // directory.
  void Install() {
    for (const char* file : kInstallationFiles) machine.files.insert(machine.systemDirectory + file);
    machine.localMachineKeys.insert(kCspKey);
  }
};

TEST_F(TarvelTest, InstalledWithAndWithoutKey) {
  Install();
  // 0 means the installation is complete but no key is present, as opposed to -1 for a missing
  // piece.
  ExpectNumber(ops::Tarvel(), false, 0);
  ExpectNumber(ops::CheckKeyWorkStatus(), false, 0);
  keys.AddReader("Reader 0");
  ExpectNumber(ops::Tarvel(), true, 1);
  ExpectNumber(ops::CheckKeyWorkStatus(), true, 1);
}

TEST_F(TarvelTest, EachMissingPieceGivesMinusOneWithoutTouchingTheKey) {
  // A present key would make a complete installation give 1, so each -1 below is due to the
  // missing piece.
  keys.AddReader("Reader 0");
  std::vector<std::function<void()>> breakers;
  for (const char* file : kInstallationFiles)
    breakers.push_back([this, file] { machine.files.erase(machine.systemDirectory + file); });
  // Install does not add this entry, so it belongs to the state the machine starts with.
  breakers.push_back([this] { machine.strings.erase(180); });
  breakers.push_back([this] { machine.localMachineKeys.clear(); });
  for (size_t i = 0; i < breakers.size(); ++i) {
    // Reset undoes the previous breaker, then the fake table and the installation are put back
    // before one piece is removed. In any other order a pass could lack more than its own piece,
    // or none.
    machine.Reset();
    keys.Install();
    Install();
    breakers[i]();
    ExpectNumber(ops::Tarvel(), false, -1);
  }
  EXPECT_THAT(keys.Trace(), IsEmpty());
}

TEST_F(TarvelTest, SystemDirectoryFailures) {
  Install();
  machine.systemDirectory = "";
  // When the system directory cannot be obtained, the platform's last error becomes the value
  // instead of -1.
  machine.lastError = 5;
  ExpectNumber(ops::Tarvel(), false, 5);
  // A directory whose file paths do not fit 100 bytes cannot be checked.
  machine.systemDirectory = "C:\\" + std::string(90, 'd');
  // Places the files under the long directory, so that -1 comes from the path length and not from
  // absent files. The directory has 93 characters and the shortest file name adds 13, making 106.
  Install();
  ExpectNumber(ops::Tarvel(), false, -1);
}

// --- initKey ---

class InitKeyTest : public DeviceInfoTest {
 protected:
  void SetUp() override {
    DeviceInfoTest::SetUp();
    // The SO PIN the fake accepts. InitKey takes it from this setting, so the tests below reach
    // the steps after the PIN check.
    machine.settingTexts["InitKeySoPin"] = "88888888";
  }
  // The texts InitKey has shown, in order. They add up over several calls within one test.
  std::vector<std::u16string>& messages() { return machine.messages; }
};

TEST_F(InitKeyTest, NoKeyChangesNothingAndShowsNothing) {
  ExpectNumber(ops::InitKey(), true, 0);
  // A reader without a key is treated like no reader at all: success, no message and no
  // connection.
  keys.AddReader("Reader 0", 0);
  ExpectNumber(ops::InitKey(), true, 0);
  EXPECT_THAT(messages(), IsEmpty());
  EXPECT_THAT(keys.TraceOf("ZSConnectDev"), IsEmpty());
}

TEST_F(InitKeyTest, UnrecognisedLastReader) {
  keys.AddReader("Reader 0", 0);
  keys.AddReader("Reader 1", kReaderStateUnrecognised);
  // A key that is there but unrecognised is a failure with a message, unlike the absent key in
  // Reader 0.
  ExpectNumber(ops::InitKey(), false, 1);
  EXPECT_THAT(messages(), ElementsAre(u"未识别key！！"));
}

TEST_F(InitKeyTest, DeletesEveryContainerOfTheFirstPresentKeyOnly) {
  keys.AddReader("Reader 0", 0);
  AddKey("Reader 1").containers = {"c1", "c2"};
  AddKey("Reader 2").containers = {"c3"};
  ExpectNumber(ops::InitKey(), true, 0);
  EXPECT_THAT(messages(), IsEmpty());
  EXPECT_THAT(keys.KeyIn("Reader 1").containers, IsEmpty());
  EXPECT_THAT(keys.KeyIn("Reader 2").containers, ElementsAre("c3"));
  // Each deletion takes two name calls, a size probe and a fill, before ZSDelContainer. Reader 2's
  // state is not read, because the search ends at the first present key.
  EXPECT_THAT(keys.Trace(),
              ElementsAre("ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)", "ZSGetDevState(Reader 1)",
                          "ZSConnectDev(Reader 1)", "ZSVerifySOPin(Reader 1)", "ZSGetContainerNum(Reader 1)",
                          "ZSGetContainerName(Reader 1)", "ZSGetContainerName(Reader 1)", "ZSDelContainer(Reader 1)",
                          "ZSGetContainerName(Reader 1)", "ZSGetContainerName(Reader 1)", "ZSDelContainer(Reader 1)",
                          "ZSDisconnectDev(Reader 1)"));
}

TEST_F(InitKeyTest, KeyWithoutContainer) {
  AddKey("Reader 0");
  // Having nothing to delete is reported as a failure, although no library call failed.
  ExpectNumber(ops::InitKey(), false, 1);
  EXPECT_THAT(messages(), ElementsAre(u"key中无证书！！"));
}

TEST_F(InitKeyTest, MissingSoPinSettingFailsLikeAWrongPinWithoutTheLibrary) {
  AddKey("Reader 0").containers = {"c1"};
  machine.settingTexts.clear();
  ExpectNumber(ops::InitKey(), false, 1);
  EXPECT_THAT(messages(), ElementsAre(u"pin码校验失败！！"));
  EXPECT_THAT(keys.TraceOf("ZSConnectDev"), IsEmpty());
  EXPECT_THAT(keys.TraceOf("ZSVerifySOPin"), IsEmpty());
  // No SO PIN try is spent, since the operation stops before it connects.
  EXPECT_EQ(keys.KeyIn("Reader 0").soTriesLeft, 6);
}

struct InitFailureCase {
  const char* name;
  const char* entry;
  // 1 for ZSListReaders lets the size probe pass and fails the fill; 0 fails the first call.
  int skip;  // calls of entry that succeed first
  const char16_t* message;
};

// Inherits the valid SO PIN setting, so each row fails at the step it names and not earlier.
class InitKeyFailure : public InitKeyTest, public ::testing::WithParamInterface<InitFailureCase> {};

TEST_P(InitKeyFailure, ShowsItsMessageAndGivesOne) {
  AddKey("Reader 0").containers = {"c1", "c2"};
  const InitFailureCase& c = GetParam();
  // Queues that many successes ahead of the failure. For SecondDeletion, c1 or c2 is deleted first
  // and the other deletion then fails.
  if (c.skip > 0) keys.Fail(c.entry, 0, "", c.skip);
  keys.Fail(c.entry, kInjected);
  ExpectNumber(ops::InitKey(), false, 1);
  // The value is 1 for every failing step, so the message is what tells them apart, and exactly
  // one is shown.
  EXPECT_THAT(messages(), ElementsAre(c.message));
}

// Some steps share a message: a failed connection reads like a wrong SO PIN, and a failed
// container count like a key without containers.
INSTANTIATE_TEST_SUITE_P(
    Steps, InitKeyFailure,
    ::testing::Values(InitFailureCase{"ListingSize", "ZSListReaders", 0, u"获取读写器长度失败！！"},
                      InitFailureCase{"ListingNames", "ZSListReaders", 1, u"获取读写器名称失败！！"},
                      InitFailureCase{"State", "ZSGetDevState", 0, u"获取读写器状态失败！！"},
                      InitFailureCase{"Connect", "ZSConnectDev", 0, u"pin码校验失败！！"},
                      InitFailureCase{"SoPin", "ZSVerifySOPin", 0, u"pin码校验失败！！"},
                      InitFailureCase{"ContainerCount", "ZSGetContainerNum", 0, u"key中无证书！！"},
                      InitFailureCase{"SecondDeletion", "ZSDelContainer", 1, u"删除证书操作失败！！"}),
    [](const auto& info) { return info.param.name; });

TEST_F(InitKeyTest, WrongConfiguredSoPin) {
  AddKey("Reader 0").containers = {"c1"};
  machine.settingTexts["InitKeySoPin"] = "12345678";
  ExpectNumber(ops::InitKey(), false, 1);
  EXPECT_THAT(messages(), ElementsAre(u"pin码校验失败！！"));
  // The container survives, because the SO PIN is verified before anything is deleted.
  EXPECT_THAT(keys.KeyIn("Reader 0").containers, ElementsAre("c1"));
}

TEST_F(InitKeyTest, OverlongListsAndNamesAreRefused) {
  AddKey("Reader 0").containers = {"c1"};
  keys.ReportLength("ZSListReaders", 2049);
  ExpectNumber(ops::InitKey(), false, 1);
  // A length of 2048 is accepted, so the second call gets past the reader list and stops at the
  // 65-byte container name.
  keys.ReportLength("ZSListReaders", 2048);
  keys.ReportLength("ZSGetContainerName", 65);
  ExpectNumber(ops::InitKey(), false, 1);
  EXPECT_THAT(messages(), ElementsAre(u"获取读写器长度失败！！", u"删除证书操作失败！！"));
  EXPECT_THAT(keys.TraceOf("ZSDelContainer"), IsEmpty());
}

TEST_F(DeviceInfoTest, InitKeyExDoesNothing) {
  // With a key present, the empty trace shows that the call does no work, not that it found
  // nothing to work on.
  keys.AddReader("Reader 0");
  ExpectNumber(ops::InitKeyEx(1), false, 0);
  EXPECT_THAT(keys.Trace(), IsEmpty());
}

// --- per-key reads ---

TEST_F(DeviceInfoTest, KeyLabel) {
  AddKey("Reader 0").label = "My key";
  ExpectText(ops::GetKeyLabel(0), "My key");
  // The label is read twice on one session: a probe for its size, then the fill.
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)",
                                        "ZSConnectDev(Reader 0)", "ZSReadLabel(Reader 0)", "ZSReadLabel(Reader 0)",
                                        "ZSDisconnectDev(Reader 0)"));
}

TEST_F(DeviceInfoTest, KeyLabelBoundsAndFailures) {
  FakeKey& key = AddKey("Reader 0");
  key.label = std::string(259, 'L');  // 260 bytes with its NUL: fits
  ExpectText(ops::GetKeyLabel(0), key.label);
  // Now 261 bytes with the NUL. The probe reveals this, so the single ZSReadLabel shows that no
  // fill is attempted.
  key.label += 'L';
  keys.ClearTrace();
  ExpectStatus(ops::GetKeyLabel(0), kStatusInvalidArgument);
  EXPECT_EQ(keys.TraceOf("ZSReadLabel").size(), 1u);
  key.label = "x";
  keys.SetProbeStatus("ZSReadLabel", kInjected);  // the size probe: not examined
  ExpectText(ops::GetKeyLabel(0), "x");
  // The queued 0 is taken by the probe, which leaves the failure for the fill, where the status is
  // examined.
  keys.Fail("ZSReadLabel", 0);
  keys.Fail("ZSReadLabel", kInjected);
  ExpectStatus(ops::GetKeyLabel(0), kInjected);
  // Index 8 is outside the accepted range. Index 1 below is within it, but one reader leaves no
  // key there, hence the different status.
  ExpectStatus(ops::GetKeyLabel(8), kStatusBadKeyIndex);
  ExpectStatus(ops::GetKeyLabel(1), kStatusNoKeyAtIndex);
  keys.Fail("ZSConnectDev", kInjected);
  ExpectStatus(ops::GetKeyLabel(0), kInjected);
}

struct ValueCase {
  const char* name;
  // The three reads share this signature, taking a key index, so the plain functions go into the
  // table without wrappers.
  std::function<NumberOutcome(int32_t)> operation;
  const char* entry;
  // What the operation must return for the key that the test body sets up.
  int32_t expected;
};

class KeyValue : public DeviceInfoTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(KeyValue, ValueOrFailingStatus) {
  FakeKey& key = AddKey("Reader 0");
  // The high bit is set, so the value comes back as -2147439667 and still counts as a success.
  // Callers have to judge by ok, not by the sign.
  key.pcode = 0x8000ABCD;
  key.totalSize = 123456;
  key.freeSize = 654;
  const ValueCase& c = GetParam();
  ExpectNumber(c.operation(0), true, c.expected);
  // These values have a fixed size, so the entry point is called once, without a probe.
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)",
                                        "ZSConnectDev(Reader 0)", std::string(c.entry) + "(Reader 0)",
                                        "ZSDisconnectDev(Reader 0)"));
  keys.Fail(c.entry, kInjected);
  ExpectNumber(c.operation(0), false, static_cast<int32_t>(kInjected));
  ExpectNumber(c.operation(8), false, static_cast<int32_t>(kStatusBadKeyIndex));
  // 0x80100070 read as a signed number. Writing it out pins the returned value itself, whatever
  // the named constants say.
  ExpectNumber(c.operation(-1), false, -2146434960);
}

INSTANTIATE_TEST_SUITE_P(Reads, KeyValue,
                         ::testing::Values(ValueCase{"PCode", ops::GetPCode, "ZSReadPCODE",
                                                     static_cast<int32_t>(0x8000ABCD)},
                                           ValueCase{"TotalSize", ops::GetTotalSize, "ZSGetTotalSize", 123456},
                                           ValueCase{"FreeSize", ops::GetFreeSize, "ZSGetFreeSize", 654}),
                         [](const auto& info) { return info.param.name; });

// --- DSN text and serial ---

TEST_F(DeviceInfoTest, KeySerialPrefersTheWrittenText) {
  AddKey("Reader 0");
  // No text has been written yet, so the operation falls back to the key's serial number.
  ExpectText(ops::GetKeySerial(0), kSerialText);
  ExpectNumber(ops::WriteKeySerial(0, "ABC"), true, 0);
  ExpectText(ops::GetKeySerial(0), "ABC");
  ExpectNumber(ops::WriteKeySerial(0, nullptr), true, 0);  // a missing text stores the empty text
  EXPECT_EQ(keys.KeyIn("Reader 0").dsn, "");
  // Storing the empty text brings the fallback back into effect.
  ExpectText(ops::GetKeySerial(0), kSerialText);
}

TEST_F(DeviceInfoTest, WriteKeySerialStoresEveryByteOfTheNarrowText) {
  AddKey("Reader 0");
  // The last two bytes are not valid UTF-8, so a text conversion on the way to the key would alter
  // or drop them.
  const std::string text = "\xE5\xAF\x86\xE9\x92\xA5-\xB0\xB2";
  ExpectNumber(ops::WriteKeySerial(0, text.c_str()), true, 0);
  EXPECT_EQ(keys.KeyIn("Reader 0").dsn, text);
  keys.Fail("ZSWriteDSN", kInjected);
  ExpectNumber(ops::WriteKeySerial(0, "x"), false, static_cast<int32_t>(kInjected));
  ExpectNumber(ops::WriteKeySerial(3, "x"), false, static_cast<int32_t>(kStatusNoKeyAtIndex));
}

TEST_F(DeviceInfoTest, KeySerialFailures) {
  FakeKey& key = AddKey("Reader 0");
  keys.SetProbeStatus("ZSReadDSN", kInjected);  // not examined
  ExpectText(ops::GetKeySerial(0), kSerialText);
  // The probe passes and the fill fails. The status is returned without falling back to the serial
  // number.
  keys.Fail("ZSReadDSN", 0);
  keys.Fail("ZSReadDSN", kInjected);
  ExpectStatus(ops::GetKeySerial(0), kInjected);
  // The stored text is empty here, so the serial is needed and its failure becomes the result.
  keys.Fail("ZSGetSerial", kInjected);
  ExpectStatus(ops::GetKeySerial(0), kInjected);
  // 63 characters and the NUL make 64 bytes, the longest text that is still returned.
  key.dsn = std::string(63, 'D');
  ExpectText(ops::GetKeySerial(0), key.dsn);
  key.dsn += 'D';  // 65 bytes with its NUL
  ExpectStatus(ops::GetKeySerial(0), kStatusInvalidArgument);
}

// --- ZCOMFormatKey ---

TEST_F(DeviceInfoTest, FormatKeyVerifiesThenFormatsWithZeroRecord) {
  FakeKey& key = AddKey("Reader 0");
  key.containers = {"c1"};
  ExpectNumber(ops::FormatKey(0, "11111111"), true, 0);
  EXPECT_EQ(key.formatCount, 1);
  // The record handed to ZSFormat must be all zeros.
  EXPECT_TRUE(key.lastFormatRecordZero);
  // The user PIN is verified on the same session before ZSFormat, so a wrong PIN cannot lead to an
  // erased key.
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)",
                                        "ZSConnectDev(Reader 0)", "ZSVerifyUserPin(Reader 0)",
                                        "ZSFormat(Reader 0)", "ZSDisconnectDev(Reader 0)"));
}

TEST_F(DeviceInfoTest, FormatKeyFailures) {
  FakeKey& key = AddKey("Reader 0");
  ExpectNumber(ops::FormatKey(0, "wrong"), false, static_cast<int32_t>(kFakeStatusWrongPin));
  // A null PIN ends like a wrong one and does not reach ZSFormat.
  ExpectNumber(ops::FormatKey(0, nullptr), false, static_cast<int32_t>(kFakeStatusWrongPin));
  EXPECT_THAT(keys.TraceOf("ZSFormat"), IsEmpty());
  keys.Fail("ZSFormat", kInjected);
  ExpectNumber(ops::FormatKey(0, "11111111"), false, static_cast<int32_t>(kInjected));
  EXPECT_EQ(key.formatCount, 0);
}

// --- GetFirstKeySN ---

TEST_F(DeviceInfoTest, FirstKeySnTakesTheFirstKeyOfTheProduct) {
  AddKey("Reader 0", 0x01).pcode = 54321;
  AddKey("Reader 1", 0x02).pcode = 12345;
  AddKey("Reader 2", 0x03).pcode = 12345;
  // Reader 0 holds another product and is passed over. The search ends at Reader 1, so Reader 2's
  // state is not even read, though it matches too.
  ExpectText(ops::GetFirstKeySN("12345"), "123456789ABCDE02");
  EXPECT_THAT(keys.TraceOf("ZSGetDevState"), ElementsAre("ZSGetDevState(Reader 0)", "ZSGetDevState(Reader 1)"));
  // The product code is compared first, and the serial is read just for the key that matches.
  EXPECT_THAT(keys.TraceOf("ZSGetSerial"), ElementsAre("ZSGetSerial(Reader 1)"));
  // Finding no key of the product is a success with an empty text.
  ExpectText(ops::GetFirstKeySN("11111"), "");
}

struct ProductCodeCase {
  const char* cspName;
  // Compared as an unsigned number, so a negative text matches its 32-bit wrapped value.
  uint32_t code;
};

class FirstKeySnProductCode : public DeviceInfoTest, public ::testing::WithParamInterface<ProductCodeCase> {};

TEST_P(FirstKeySnProductCode, FirstFiveCharactersReadAsDecimal) {
  // A key with exactly this code is the only one present, so getting its serial back proves how
  // the text was read.
  AddKey("Reader 0").pcode = GetParam().code;
  ExpectText(ops::GetFirstKeySN(GetParam().cspName), kSerialText);
}

// "123456789" is cut to its first five characters and gives 12345. "42abc" stops at the letter,
// leading blanks and a sign are accepted, and "-12" wraps to 0xFFFFFFF4. Text without leading
// digits, an empty text and null all read as 0.
INSTANTIATE_TEST_SUITE_P(Texts, FirstKeySnProductCode,
                         ::testing::Values(ProductCodeCase{"12345", 12345}, ProductCodeCase{"123456789", 12345},
                                           ProductCodeCase{"12345 Morvane CSP", 12345},
                                           ProductCodeCase{"42abc", 42}, ProductCodeCase{"  7", 7},
                                           ProductCodeCase{"+12", 12}, ProductCodeCase{"-12", 0xFFFFFFF4u},
                                           ProductCodeCase{"Morvane", 0}, ProductCodeCase{"", 0},
                                           ProductCodeCase{nullptr, 0}));

TEST_F(DeviceInfoTest, FirstKeySnFailures) {
  ExpectText(ops::GetFirstKeySN("12345"), "");  // empty list
  AddKey("Reader 0").pcode = 12345;
  keys.SetProbeStatus("ZSListReaders", kInjected);  // not examined
  ExpectText(ops::GetFirstKeySN("12345"), kSerialText);
  keys.SetProbeStatus("ZSListReaders", 0);
  // Failures of a single key, in reading its serial or product code, leave a successful empty
  // text.
  keys.Fail("ZSGetSerial", kInjected);
  ExpectText(ops::GetFirstKeySN("12345"), "");
  keys.Fail("ZSReadPCODE", kInjected);
  ExpectText(ops::GetFirstKeySN("12345"), "");
  // Lets the probe pass so that the fill fails. Failures of the list or of a reader's state give
  // no text at all, unlike those of a single key.
  keys.Fail("ZSListReaders", 0);
  keys.Fail("ZSListReaders", kInjected);
  ExpectNoText(ops::GetFirstKeySN("12345"));
  keys.Fail("ZSGetDevState", kInjected);
  ExpectNoText(ops::GetFirstKeySN("12345"));
  // A reported list length of 211 is more than this operation accepts.
  keys.ReportLength("ZSListReaders", 211);
  ExpectNoText(ops::GetFirstKeySN("12345"));
}

// --- CertGrant ---

TEST_F(DeviceInfoTest, CertGrantEmptiesTheKeysOfOneProduct) {
  // Keeps the fake's default product code, which is 12345 and so matches the call below.
  FakeKey& mine = AddKey("Reader 0");
  mine.containers = {"c1", "c2"};
  keys.AddReader("Reader 1", 0);
  FakeKey& other = AddKey("Reader 2");
  other.pcode = 999;
  other.containers = {"c3"};
  ExpectNumber(ops::CertGrant("12345", "11111111"), true, 0);
  EXPECT_THAT(mine.containers, IsEmpty());
  EXPECT_THAT(other.containers, ElementsAre("c3"));
  // The reader list is fetched with one call, without a size probe. The PIN is verified before the
  // product code is read, so Reader 2 is given the PIN although its product differs and its
  // containers stay.
  EXPECT_THAT(keys.Trace(),
              ElementsAre("ZSListReaders", "ZSGetDevState(Reader 0)", "ZSConnectDev(Reader 0)",
                          "ZSVerifyUserPin(Reader 0)", "ZSReadPCODE(Reader 0)", "ZSListContainers(Reader 0)",
                          "ZSDelContainer(Reader 0)", "ZSDelContainer(Reader 0)", "ZSDisconnectDev(Reader 0)",
                          "ZSGetDevState(Reader 1)", "ZSGetDevState(Reader 2)", "ZSConnectDev(Reader 2)",
                          "ZSVerifyUserPin(Reader 2)", "ZSReadPCODE(Reader 2)", "ZSDisconnectDev(Reader 2)"));
}

TEST_F(DeviceInfoTest, CertGrantWithWrongPinTriesEveryPresentKeyOnce) {
  AddKey("Reader 0").containers = {"c1"};
  FakeKey& other = AddKey("Reader 1");
  other.pcode = 999;
  other.containers = {"c2"};
  // A PIN refused by every key still yields success with 0, so the result does not show that
  // nothing was deleted.
  ExpectNumber(ops::CertGrant("12345", "wrong"), true, 0);
  EXPECT_THAT(keys.TraceOf("ZSVerifyUserPin"), ElementsAre("ZSVerifyUserPin(Reader 0)", "ZSVerifyUserPin(Reader 1)"));
  EXPECT_THAT(keys.TraceOf("ZSReadPCODE"), IsEmpty());
  // One try is spent on each present key, including the one of another product, as the code is not
  // read until the PIN has passed.
  EXPECT_EQ(keys.KeyIn("Reader 0").userTriesLeft, 5);
  EXPECT_EQ(other.userTriesLeft, 5);
  EXPECT_THAT(keys.KeyIn("Reader 0").containers, ElementsAre("c1"));
}

TEST_F(DeviceInfoTest, CertGrantFailures) {
  AddKey("Reader 0").containers = {"c1", "c2"};
  AddKey("Reader 1").containers = {"c3"};
  keys.Fail("ZSListReaders", kInjected);
  ExpectNumber(ops::CertGrant("12345", "11111111"), false, static_cast<int32_t>(kInjected));
  keys.Fail("ZSGetDevState", kInjected, "Reader 1");
  ExpectNumber(ops::CertGrant("12345", "11111111"), false, static_cast<int32_t>(kInjected));
  // Readers are handled one after another, so Reader 0 is already emptied when Reader 1's state
  // fails, and nothing is restored.
  EXPECT_THAT(keys.KeyIn("Reader 0").containers, IsEmpty());
  EXPECT_THAT(keys.KeyIn("Reader 1").containers, ElementsAre("c3"));

  // A failed deletion ends the method at once; later keys are not touched.
  keys.KeyIn("Reader 0").containers = {"c1", "c2"};
  // The first deletion passes and the second fails, so c1 is gone and c2 stays.
  keys.Fail("ZSDelContainer", 0);
  keys.Fail("ZSDelContainer", kInjected);
  keys.ClearTrace();
  ExpectNumber(ops::CertGrant("12345", "11111111"), false, static_cast<int32_t>(kInjected));
  EXPECT_THAT(keys.TraceOf("ZSConnectDev"), ElementsAre("ZSConnectDev(Reader 0)"));
  EXPECT_THAT(keys.KeyIn("Reader 0").containers, ElementsAre("c2"));

  // A key whose containers cannot be listed is left as it is.
  keys.Fail("ZSListContainers", kInjected, "Reader 0");
  // Unlike a failed deletion, a failed listing neither ends the loop nor changes the result, and
  // Reader 1 is emptied after it.
  ExpectNumber(ops::CertGrant("12345", "11111111"), true, 0);
  EXPECT_THAT(keys.KeyIn("Reader 0").containers, ElementsAre("c2"));
  EXPECT_THAT(keys.KeyIn("Reader 1").containers, IsEmpty());
}

// --- empty entry-point slots ---

struct MissingExportCase {
  const char* name;
  // Names the slot to empty, and is also the text searched for in the trace.
  const char* removed;
  // Holds the call and its expectation together, since the operations report a missing entry point
  // in different ways.
  std::function<void()> check;
};

class MissingExport : public DeviceInfoTest, public ::testing::WithParamInterface<MissingExportCase> {};

TEST_P(MissingExport, FailsWithoutCallingTheEmptySlot) {
  // The SO PIN setting and the container let the InitKey and CertGrant rows get as far as the slot
  // they are about.
  machine.settingTexts["InitKeySoPin"] = "88888888";
  AddKey("Reader 0").containers = {"c1"};
  keys.RemoveExport(GetParam().removed);
  GetParam().check();
  // Trace entries may carry the reader, as in "ZSGetSerial(Reader 0)", so the name is searched for
  // within the entry.
  for (const std::string& call : keys.Trace()) EXPECT_EQ(call.find(GetParam().removed), std::string::npos);
}

// Number outcomes hold the status as a signed value; text outcomes are compared with the unsigned
// constant.
constexpr int32_t kUnavailable = static_cast<int32_t>(kStatusLibraryUnavailable);

// An empty slot mostly gives kStatusLibraryUnavailable, but some operations keep their own form:
// InitKey gives 1, a missing ZSListReaders makes the device count 0, and the ActiveX serial list
// is an empty text. GetFirstKeySN gives no text when ZSReadPCODE is missing, whereas a call to it
// that fails gives an empty text.
INSTANTIATE_TEST_SUITE_P(
    Slots, MissingExport,
    ::testing::Values(
        MissingExportCase{"ListReaders", "ZSListReaders", [] { ExpectNumber(ops::GetDeviceCount(), false, 0); }},
        MissingExportCase{"DevStateCount", "ZSGetDevState",
                          [] { ExpectNumber(ops::GetDeviceCount(), false, kUnavailable); }},
        MissingExportCase{"DevStateKeySn", "ZSGetDevState",
                          [] { ExpectStatus(ops::GetKeySN(FrontEnd::kPlugin), kStatusLibraryUnavailable); }},
        MissingExportCase{"SerialKeySn", "ZSGetSerial", [] { ExpectText(ops::GetKeySN(FrontEnd::kActiveX), ""); }},
        MissingExportCase{"ReadLabel", "ZSReadLabel",
                          [] { ExpectStatus(ops::GetKeyLabel(0), kStatusLibraryUnavailable); }},
        MissingExportCase{"ReadPCODE", "ZSReadPCODE", [] { ExpectNumber(ops::GetPCode(0), false, kUnavailable); }},
        MissingExportCase{"TotalSize", "ZSGetTotalSize",
                          [] { ExpectNumber(ops::GetTotalSize(0), false, kUnavailable); }},
        MissingExportCase{"FreeSize", "ZSGetFreeSize", [] { ExpectNumber(ops::GetFreeSize(0), false, kUnavailable); }},
        MissingExportCase{"ReadDSN", "ZSReadDSN",
                          [] { ExpectStatus(ops::GetKeySerial(0), kStatusLibraryUnavailable); }},
        MissingExportCase{"SerialOfKeySerial", "ZSGetSerial",
                          [] { ExpectStatus(ops::GetKeySerial(0), kStatusLibraryUnavailable); }},
        MissingExportCase{"WriteDSN", "ZSWriteDSN",
                          [] { ExpectNumber(ops::WriteKeySerial(0, "x"), false, kUnavailable); }},
        MissingExportCase{"VerifyUserPinFormat", "ZSVerifyUserPin",
                          [] { ExpectNumber(ops::FormatKey(0, "11111111"), false, kUnavailable); }},
        MissingExportCase{"VerifySOPin", "ZSVerifySOPin",
                          [] {
                            ExpectNumber(ops::InitKey(), false, 1);
                            // This lambda is built outside the fixture and cannot use its machine
                            // member, so it fetches the messages from FakePlatform.
                            EXPECT_THAT(FakePlatform::Get().messages, ElementsAre(u"pin码校验失败！！"));
                          }},
        MissingExportCase{"ContainerNum", "ZSGetContainerNum", [] { ExpectNumber(ops::InitKey(), false, 1); }},
        MissingExportCase{"ContainerName", "ZSGetContainerName", [] { ExpectNumber(ops::InitKey(), false, 1); }},
        MissingExportCase{"PCodeFirstKeySn", "ZSReadPCODE", [] { ExpectNoText(ops::GetFirstKeySN("12345")); }},
        MissingExportCase{"DelContainer", "ZSDelContainer",
                          [] { ExpectNumber(ops::CertGrant("12345", "11111111"), false, kUnavailable); }},
        MissingExportCase{"ListContainers", "ZSListContainers",
                          [] { ExpectNumber(ops::CertGrant("12345", "11111111"), false, kUnavailable); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
