// The SKF key operations against the fake vendor and SKF libraries: the
// serial check, the buffers, the wipe, the binding and its unloading.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fake_skf_library.h"
#include "ops/skf.h"
#include "platform/skf_loader.h"
#include "token/skf_api.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr char kReader[] = "Reader 0";
constexpr char kSerial[] = "123456789ABCDEF0";  // the fake key's serial
constexpr char kOtherSerial[] = "0011223344556677";
constexpr SKFSTATUS kLibraryFailure = 0x0A000008u;

class SkfKeysTest : public SkfLibraryTest {
 protected:
  void SetUp() override {
    SkfLibraryTest::SetUp();
    machine.settingTexts["SkfAdminPin"] = kFakeSkfAdminPin;
    machine.settingTexts["SkfUserPin"] = "777777";
  }
  FakeSkfApplication& OneKey() {
    keys.AddReader(kReader);
    return skf.AddApplication(kReader, "app");
  }
  FakeReader& SecondKey() {
    FakeReader& reader = keys.AddReader("Reader 1");
    reader.key.serial = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    skf.AddApplication("Reader 1", "app");
    return reader;
  }
  int SkfLoads() const {
    return static_cast<int>(std::count(machine.loadAttempts.begin(), machine.loadAttempts.end(),
                                       std::string(platform::kSkfLibraryPath)));
  }
  // Each operation loads once and unloads once, and leaves nothing open.
  void ExpectClosed(int loads) {
    EXPECT_EQ(SkfLoads(), loads);
    EXPECT_EQ(machine.freeCount, loads);
    EXPECT_EQ(skf.OpenHandles(), 0);
    EXPECT_EQ(keys.OpenSessions(), 0);
    EXPECT_EQ(GetSkfApi()->module, nullptr);
  }
  std::vector<std::string> SkfTrace() const {
    std::vector<std::string> lines;
    for (const std::string& line : keys.Trace())
      if (line.rfind("SKF_", 0) == 0) lines.push_back(line);
    return lines;
  }
};

TEST_F(SkfKeysTest, EnumKeyGivesTheLastPresentKeyOrZeros) {
  ops::TextOutcome none = ops::EnumKey();
  EXPECT_EQ(none.kind, ops::TextOutcome::Kind::kText);
  EXPECT_EQ(none.text, "0000000000000000");

  OneKey();
  keys.AddReader("Empty", 0);
  SecondKey();
  keys.ClearTrace();
  EXPECT_EQ(ops::EnumKey().text, kOtherSerial);
  EXPECT_THAT(keys.TraceOf("ZSReadLabel"), ElementsAre("ZSReadLabel(Reader 0)", "ZSReadLabel(Reader 1)"));
  EXPECT_EQ(keys.OpenSessions(), 0);
  EXPECT_EQ(SkfLoads(), 0);
}

TEST_F(SkfKeysTest, EnumKeyEndsOnAFailingReadWithItsStatus) {
  OneKey();
  SecondKey();
  keys.Fail("ZSGetSerial", kLibraryFailure, kReader);
  ops::TextOutcome outcome = ops::EnumKey();
  EXPECT_EQ(outcome.kind, ops::TextOutcome::Kind::kStatus);
  EXPECT_EQ(outcome.status, kLibraryFailure);
  EXPECT_THAT(keys.TraceOf("ZSConnectDev"), ElementsAre("ZSConnectDev(Reader 0)"));
  EXPECT_EQ(keys.OpenSessions(), 0);
}

TEST_F(SkfKeysTest, SerialCheckIsExactAndClosesEverySession) {
  EXPECT_EQ(IsKeySerialPresent(kSerial), 0);
  OneKey();
  SecondKey();
  EXPECT_EQ(IsKeySerialPresent(kSerial), 1);
  EXPECT_EQ(IsKeySerialPresent("123456789abcdef0"), 0);
  SkfKeyMatch match;
  EXPECT_EQ(IsKeySerialPresent(kOtherSerial, &match), 1);
  EXPECT_STREQ(match.reader, "Reader 1");
  EXPECT_EQ(match.presentKeys, 2u);
  EXPECT_EQ(IsKeySerialPresent(nullptr), 0);
  EXPECT_EQ(keys.OpenSessions(), 0);
}

TEST_F(SkfKeysTest, SerialCheckStopsTheWalkOnAFailedReadAndClosesTheSession) {
  OneKey();
  SecondKey();
  keys.Fail("ZSGetSerial", kLibraryFailure, kReader);
  EXPECT_EQ(IsKeySerialPresent(kOtherSerial), 0);
  EXPECT_THAT(keys.TraceOf("ZSDisconnectDev"), ElementsAre("ZSDisconnectDev(Reader 0)"));
  EXPECT_EQ(keys.OpenSessions(), 0);
}

TEST_F(SkfKeysTest, WriteCreatesTheFileThenWritesAtItsStart) {
  FakeSkfApplication& app = OneKey();
  keys.ClearTrace();
  EXPECT_EQ(ops::WriteBuffer(kSerial, "buf", "abcdef").value, 0);
  EXPECT_THAT(SkfTrace(), ElementsAre("SKF_EnumDev", "SKF_ConnectDev(Reader 0)", "SKF_EnumApplication(Reader 0)",
                                      "SKF_OpenApplication(Reader 0)", "SKF_EnumFiles(Reader 0)",
                                      "SKF_CreateFile(Reader 0)", "SKF_WriteFile(Reader 0)",
                                      "SKF_CloseApplication(Reader 0)", "SKF_DisConnectDev(Reader 0)"));
  ASSERT_EQ(app.files.size(), 1u);
  EXPECT_EQ(app.files[0].data.size(), 4096u);
  EXPECT_EQ(app.files[0].readRights, 0xFFu);
  EXPECT_EQ(app.files[0].writeRights, 0xFFu);
  EXPECT_EQ(app.files[0].data.substr(0, 7), std::string("abcdef\0", 7));
  ExpectClosed(1);

  // Again: only the data's bytes, no NUL, the file neither made again nor shortened.
  keys.ClearTrace();
  EXPECT_EQ(ops::WriteBuffer(kSerial, "buf", "XY").value, 0);
  EXPECT_THAT(keys.TraceOf("SKF_CreateFile"), IsEmpty());
  EXPECT_EQ(app.files[0].data.substr(0, 7), std::string("XYcdef\0", 7));
  EXPECT_EQ(app.files[0].data.size(), 4096u);
  ExpectClosed(2);

  ops::TextOutcome read = ops::ReadBuffer(kSerial, "buf");
  EXPECT_EQ(read.kind, ops::TextOutcome::Kind::kText);
  EXPECT_EQ(read.text, "XYcdef");
  ExpectClosed(3);
}

TEST_F(SkfKeysTest, UnknownSerialTouchesNoKeyAndNoLibrary) {
  FakeSkfApplication& app = OneKey();
  EXPECT_EQ(ops::WriteBuffer("123456789abcdef0", "buf", "x").value, 0);
  EXPECT_TRUE(ops::WriteBuffer("123456789abcdef0", "buf", "x").ok);
  ops::TextOutcome read = ops::ReadBuffer(kOtherSerial, "buf");
  EXPECT_EQ(read.kind, ops::TextOutcome::Kind::kStatus);
  EXPECT_EQ(read.status, 1u);
  EXPECT_EQ(ops::DestroyKey(kOtherSerial).value, 0);
  EXPECT_TRUE(app.files.empty());
  EXPECT_EQ(skf.ApplicationsOf(kReader).size(), 1u);
  EXPECT_EQ(SkfLoads(), 0);
}

TEST_F(SkfKeysTest, ReadOfAMissingFileIsTheEmptyText) {
  OneKey();
  ops::TextOutcome read = ops::ReadBuffer(kSerial, "none");
  EXPECT_EQ(read.kind, ops::TextOutcome::Kind::kText);
  EXPECT_EQ(read.text, "");
  EXPECT_THAT(keys.TraceOf("SKF_ReadFile"), IsEmpty());
  ExpectClosed(1);
}

TEST_F(SkfKeysTest, ReadGivesAtMostTheFirst1024Bytes) {
  FakeSkfApplication& app = OneKey();
  app.files.push_back({"full", std::string(4096, 'a'), 0xFF, 0xFF});
  EXPECT_EQ(ops::ReadBuffer(kSerial, "full").text, std::string(1024, 'a'));
  keys.Fail("SKF_ReadFile", kLibraryFailure);
  ops::TextOutcome failed = ops::ReadBuffer(kSerial, "full");
  EXPECT_EQ(failed.kind, ops::TextOutcome::Kind::kStatus);
  EXPECT_EQ(failed.status, kLibraryFailure);
  ExpectClosed(2);
}

TEST_F(SkfKeysTest, TheSecondKeysSerialWritesToTheSecondKeyOnly) {
  FakeSkfApplication& first = OneKey();
  SecondKey();
  EXPECT_EQ(ops::WriteBuffer(kOtherSerial, "buf", "two").value, 0);
  EXPECT_TRUE(first.files.empty());
  ASSERT_EQ(skf.ApplicationsOf("Reader 1")[0].files.size(), 1u);
  EXPECT_EQ(ops::ReadBuffer(kOtherSerial, "buf").text, "two");
  EXPECT_EQ(ops::ReadBuffer(kSerial, "buf").text, "");
}

TEST_F(SkfKeysTest, AKeyGoneAfterTheSerialCheckIsNeverReplacedByAnother) {
  FakeSkfApplication& first = OneKey();
  SecondKey();
  skf.unlisted.insert("Reader 1");
  ops::NumberOutcome written = ops::WriteBuffer(kOtherSerial, "buf", "two");
  EXPECT_FALSE(written.ok);
  EXPECT_EQ(static_cast<ZSTATUS>(written.value), kStatusNoKeyAtIndex);
  EXPECT_EQ(static_cast<ZSTATUS>(ops::DestroyKey(kOtherSerial).value), kStatusNoKeyAtIndex);
  EXPECT_TRUE(first.files.empty());
  EXPECT_EQ(skf.ApplicationsOf(kReader)[0].name, "app");
  EXPECT_THAT(keys.TraceOf("SKF_ConnectDev"), IsEmpty());
  ExpectClosed(2);
}

TEST_F(SkfKeysTest, WriteRefusedByTheLibraryGivesItsStatus) {
  OneKey();
  keys.Fail("SKF_CreateFile", kLibraryFailure);
  EXPECT_EQ(static_cast<SKFSTATUS>(ops::WriteBuffer(kSerial, "buf", "x").value), kLibraryFailure);
  EXPECT_THAT(keys.TraceOf("SKF_WriteFile"), IsEmpty());
  // More than the file holds, and a name the library refuses.
  EXPECT_EQ(static_cast<SKFSTATUS>(ops::WriteBuffer(kSerial, "buf", std::string(4097, 'x').c_str()).value),
            kSarIndataLen);
  EXPECT_NE(ops::WriteBuffer(kSerial, std::string(40, 'n').c_str(), "x").value, 0);
  EXPECT_EQ(static_cast<ZSTATUS>(ops::WriteBuffer(kSerial, nullptr, "x").value), kStatusInvalidArgument);
  ExpectClosed(3);
}

TEST_F(SkfKeysTest, DestroyKeyVerifiesErasesAndFormats) {
  FakeSkfApplication& app = OneKey();
  app.files.push_back({"old", std::string(16, 'x'), 0xFF, 0xFF});
  keys.ClearTrace();
  EXPECT_EQ(ops::DestroyKey(kSerial).value, 0);
  EXPECT_THAT(SkfTrace(), ElementsAre("SKF_EnumDev", "SKF_ConnectDev(Reader 0)", "SKF_EnumApplication(Reader 0)",
                                      "SKF_OpenApplication(Reader 0)", "SKF_VerifyPIN(Reader 0)",
                                      "SKF_Erase(Reader 0)", "SKF_Format(Reader 0)", "SKF_CloseApplication(Reader 0)",
                                      "SKF_DisConnectDev(Reader 0)"));
  auto& apps = skf.ApplicationsOf(kReader);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].name, "qzlo");
  EXPECT_EQ(apps[0].adminPin, kFakeSkfAdminPin);
  EXPECT_EQ(apps[0].userPin, "777777");
  EXPECT_EQ(apps[0].adminRetries, 6u);
  EXPECT_EQ(apps[0].userRetries, 6u);
  EXPECT_TRUE(apps[0].files.empty());
  ExpectClosed(1);
  // The next write makes its file in the fresh application.
  EXPECT_EQ(ops::WriteBuffer(kSerial, "buf", "new").value, 0);
  EXPECT_EQ(apps[0].files.size(), 1u);
}

TEST_F(SkfKeysTest, DestroyKeyWithoutASettingCallsNoLibrary) {
  for (const char* missing : {"SkfAdminPin", "SkfUserPin"}) {
    SCOPED_TRACE(missing);
    SetUp();
    OneKey().files.push_back({"old", "x", 0xFF, 0xFF});
    machine.settingTexts.erase(missing);
    keys.ClearTrace();
    ops::NumberOutcome outcome = ops::DestroyKey(kSerial);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(static_cast<SKFSTATUS>(outcome.value), kSarPinIncorrect);
    EXPECT_THAT(keys.Trace(), IsEmpty());
    EXPECT_TRUE(machine.loadAttempts.empty());
    EXPECT_EQ(skf.ApplicationsOf(kReader)[0].files.size(), 1u);
  }
}

TEST_F(SkfKeysTest, DestroyKeyWithAWrongPinChangesNothing) {
  FakeSkfApplication& app = OneKey();
  app.files.push_back({"old", "x", 0xFF, 0xFF});
  app.adminPin = "000000";
  EXPECT_EQ(static_cast<SKFSTATUS>(ops::DestroyKey(kSerial).value), kSarPinIncorrect);
  EXPECT_THAT(keys.TraceOf("SKF_Erase"), IsEmpty());
  EXPECT_EQ(skf.ApplicationsOf(kReader)[0].files.size(), 1u);
  EXPECT_EQ(skf.ApplicationsOf(kReader)[0].adminTriesLeft, 5);
  ExpectClosed(1);
}

TEST_F(SkfKeysTest, ALibraryWithoutAnExportIsNeverCalled) {
  FakeSkfApplication& app = OneKey();
  app.files.push_back({"old", "x", 0xFF, 0xFF});
  skf.RemoveExport("SKF_Format");
  EXPECT_EQ(static_cast<ZSTATUS>(ops::DestroyKey(kSerial).value), kStatusLibraryUnavailable);
  EXPECT_EQ(static_cast<ZSTATUS>(ops::WriteBuffer(kSerial, "buf", "x").value), kStatusLibraryUnavailable);
  EXPECT_EQ(ops::ReadBuffer(kSerial, "old").status, kStatusLibraryUnavailable);
  EXPECT_THAT(SkfTrace(), IsEmpty());
  EXPECT_EQ(skf.ApplicationsOf(kReader)[0].files.size(), 1u);
  ExpectClosed(3);
}

TEST_F(SkfKeysTest, AMissingLibraryGivesTheLibraryStatus) {
  OneKey();
  machine.libraries.erase(platform::kSkfLibraryPath);
  EXPECT_EQ(static_cast<ZSTATUS>(ops::WriteBuffer(kSerial, "buf", "x").value), kStatusLibraryUnavailable);
  EXPECT_EQ(static_cast<ZSTATUS>(ops::DestroyKey(kSerial).value), kStatusLibraryUnavailable);
  EXPECT_EQ(machine.freeCount, 0);
  EXPECT_THAT(SkfTrace(), IsEmpty());
}

TEST_F(SkfKeysTest, AWow64ProcessLoadsFromSysWow64) {
  OneKey();
  machine.wow64Host = true;
  EXPECT_EQ(static_cast<ZSTATUS>(ops::WriteBuffer(kSerial, "buf", "x").value), kStatusLibraryUnavailable);
  EXPECT_EQ(machine.loadAttempts.back(), platform::kSkfLibraryPathWow64);
}

TEST_F(SkfKeysTest, DeviceListFailureLeavesNoHandleAndOnlyUnloads) {
  OneKey();
  keys.Fail("SKF_EnumDev", kLibraryFailure);
  EXPECT_EQ(ops::ReadBuffer(kSerial, "buf").text, "");
  EXPECT_THAT(keys.TraceOf("SKF_CloseApplication"), IsEmpty());
  EXPECT_THAT(keys.TraceOf("SKF_DisConnectDev"), IsEmpty());
  ExpectClosed(1);
}

}  // namespace
