// The SKF key methods through the loaded plug-in on simulated keys: "0" and
// "%d" result texts, argument checks and their bounds, UTF-8 texts in the
// narrow form the key keeps, the wipe with the configured PINs.
#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>

#include "plugin_host.h"

using ::testing::IsEmpty;

namespace {

constexpr char kSerial[] = "5456A1B2C3D40001";
constexpr char kSecond[] = "5456A1B2C3D40002";
constexpr char kAdminPin[] = "123456";  // the PINs of the application a new simulated key has
constexpr char kUserPin[] = "111111";
constexpr char kNotAString[] = "请输入字符串";
// Statuses are printed as signed decimals, so 0x0A000024 stays positive while 0xE0020007, with its
// top bit set, turns negative.
constexpr char kPinIncorrect[] = "167772196";         // 0x0A000024
constexpr char kLibraryUnavailable[] = "-536739833";  // 0xE0020007
constexpr char kSettingsKey[] = "SOFTWARE\\Tarvel";

// Writing to this folder, like writing under HKEY_LOCAL_MACHINE below, needs an elevated process.
std::wstring SystemLibraryPath() {
  wchar_t dir[MAX_PATH] = {};
  GetSystemDirectoryW(dir, MAX_PATH);
  return std::wstring(dir) + L"\\SKFAPI58214.dll";
}

std::wstring Wide(const std::string& text) {
  // UTF-8 never has fewer bytes than the UTF-16 text has units, so one call into a buffer of that
  // size is enough and the string is then shortened: "中文" is 6 bytes and ends up as 2 units.
  std::wstring wide(text.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                  static_cast<int>(wide.size())));
  return wide;
}

// The SKF library where the product loads it from; partial: the one without SKF_Format.
void InstallLibrary(bool partial) {
  std::wstring from = Wide(HostDirectory()) + (partial ? L"skf-partial\\" : L"") + L"SKFAPI58214.dll";
  // FALSE lets the copy replace a library that is already there, which is how the tests switch
  // between the full and the partial one.
  ASSERT_TRUE(CopyFileW(from.c_str(), SystemLibraryPath().c_str(), FALSE));
}

void SetSetting(const char* name, const char* value) {
  // A null value removes the setting, which is a different case from an empty text.
  if (value == nullptr) {
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kSettingsKey, name);
    return;
  }
  RegSetKeyValueA(HKEY_LOCAL_MACHINE, kSettingsKey, name, REG_SZ, value, static_cast<DWORD>(strlen(value) + 1));
}

// The library in the system folder and the PIN settings belong to the machine, not to the
// simulator's store, so "reset" does not touch them. SetUp therefore puts both in place for every
// test, and TearDown puts them back after tests that changed them.
class SkfKeysTest : public PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    InstallLibrary(false);
    SetSetting("SkfAdminPin", kAdminPin);
    SetSetting("SkfUserPin", kUserPin);
    object = page->Scriptable();
    ASSERT_NE(object, nullptr);
    Sim({"key", "insert", "Reader 0", "--serial", kSerial});
    ClearSimLog();
  }
  void TearDown() override {
    SetSetting("SkfAdminPin", kAdminPin);
    SetSetting("SkfUserPin", kUserPin);
    InstallLibrary(false);
    PluginHostTest::TearDown();
  }
  Returned Call(const std::string& method, const Args& args = Args()) { return browser.Invoke(object, method, args); }
  std::string FileShow(const std::string& name) {
    SimRun run = RunSim({"skf", "file", "show", "Reader 0", "qzlo", name});
    // A file that cannot be shown gives an empty text, in which the search for its data fails.
    return run.exitCode == 0 ? run.output : "";
  }
  std::vector<std::string> SkfCalls() {
    std::vector<std::string> calls;
    // The log also holds calls of the other library, so just the lines that begin with "SKF" are
    // kept. Those include the loaded and unloaded lines of SKFAPI58214.dll.
    for (const std::string& line : SimLog())
      if (line.rfind("SKF", 0) == 0) calls.push_back(line);
    return calls;
  }
  NPObject* object = nullptr;
};

}  // namespace

// With two keys the one in Reader 1 is given, and with none a serial of sixteen zeros. The extra
// argument is ignored, and the SKF library is not needed for this.
TEST_F(SkfKeysTest, EnumKeyGivesTheLaterKey) {
  EXPECT_EQ(Call("EnumKey"), TextResult(kSerial));
  Sim({"key", "insert", "Reader 1", "--serial", kSecond});
  EXPECT_EQ(Call("EnumKey", Args().Int(5)), TextResult(kSecond));
  Sim({"reset"});
  EXPECT_EQ(Call("EnumKey"), TextResult("0000000000000000"));
  EXPECT_THAT(SkfCalls(), IsEmpty());
}

TEST_F(SkfKeysTest, WriteReadOverwriteAndMissing) {
  EXPECT_EQ(Call("WriteBuffer", Args().Str(kSerial).Str("buf").Str("hello")), TextResult("0"));
  EXPECT_EQ(Call("ReadBuffer", Args().Str(kSerial).Str("buf")), TextResult("hello"));
  // A write replaces bytes from the start and does not shorten the file: "XY" over "hello" leaves
  // "XYllo".
  EXPECT_EQ(Call("WriteBuffer", Args().Str(kSerial).Str("buf").Str("XY")), TextResult("0"));
  EXPECT_EQ(Call("ReadBuffer", Args().Str(kSerial).Str("buf")), TextResult("XYllo"));
  // A missing file reads as an empty text, while a serial that no key has gives "1".
  EXPECT_EQ(Call("ReadBuffer", Args().Str(kSerial).Str("none")), TextResult(""));
  EXPECT_EQ(Call("ReadBuffer", Args().Str("0000000000000000").Str("buf")), TextResult("1"));
  // The serial is compared with case. The answer is "0", yet the buffer still reads "XYllo" and
  // not "xYllo", so nothing was written to this key.
  EXPECT_EQ(Call("WriteBuffer", Args().Str("5456a1b2c3d40001").Str("buf").Str("x")), TextResult("0"));
  EXPECT_EQ(Call("ReadBuffer", Args().Str(kSerial).Str("buf")), TextResult("XYllo"));
  std::vector<std::string> log = SkfCalls();
  // Eight calls were made, but the two whose serial matched no key did not load the library, which
  // leaves six. Equal counts show that every load was undone.
  EXPECT_EQ(std::count(log.begin(), log.end(), "SKFAPI58214.dll loaded"), 6);
  EXPECT_EQ(std::count(log.begin(), log.end(), "SKFAPI58214.dll unloaded"), 6);
}

// UTF-8 from the page becomes the key's narrow text (GBK here), as the
// ActiveX object writes it, and comes back as UTF-8.
TEST_F(SkfKeysTest, TextsOutsideAsciiTakeTheNarrowForm) {
  EXPECT_EQ(Call("WriteBuffer", Args().Str(kSerial).Str("文件").Str("中文")), TextResult("0"));
  EXPECT_EQ(Call("ReadBuffer", Args().Str(kSerial).Str("文件")), TextResult("中文"));
  // Reading back alone would also succeed if the UTF-8 bytes were stored as they are. The stored
  // data shows the conversion: four GBK bytes instead of six in UTF-8.
  EXPECT_NE(FileShow("文件").find("data D6D0CEC4\n"), std::string::npos) << FileShow("文件");
}

// A wrong number of arguments or an overlong text fails the call without a result, while an
// argument of the wrong type gives a text. The limit is 1023 bytes, so 1024 is the first length
// refused, and none of these calls reaches a library.
TEST_F(SkfKeysTest, ArgumentChecksAndBounds) {
  EXPECT_EQ(Call("WriteBuffer", Args().Str(kSerial).Str("buf")), FailedCall());
  EXPECT_EQ(Call("ReadBuffer", Args().Str(kSerial)), FailedCall());
  EXPECT_EQ(Call("destoryKey"), FailedCall());
  EXPECT_EQ(Call("ReadBuffer", Args().Str(kSerial).Int(1)), TextResult(kNotAString));
  EXPECT_EQ(Call("WriteBuffer", Args().Str(kSerial).Str(std::string(1024, 'n')).Str("x")), FailedCall());
  EXPECT_EQ(Call("WriteBuffer", Args().Str(kSerial).Str("buf").Str(std::string(1024, 'd'))), FailedCall());
  EXPECT_THAT(SimLog(), IsEmpty());
  // 1023 bytes fit the field; the key then takes the data and refuses the name.
  EXPECT_EQ(Call("WriteBuffer", Args().Str(kSerial).Str("buf").Str(std::string(1023, 'd'))), TextResult("0"));
  EXPECT_EQ(Call("WriteBuffer", Args().Str(kSerial).Str(std::string(1023, 'n')).Str("x")),
            TextResult("167772169"));  // 0x0A000009, name length
}

TEST_F(SkfKeysTest, DestroyKeyWithSettingsWrongPinAndNone) {
  ASSERT_EQ(Call("WriteBuffer", Args().Str(kSerial).Str("buf").Str("old")), TextResult("0"));
  SetSetting("SkfAdminPin", "999999");
  EXPECT_EQ(Call("destoryKey", Args().Str(kSerial)), TextResult(kPinIncorrect));
  // A refused wipe leaves the files on the key.
  EXPECT_EQ(Call("ReadBuffer", Args().Str(kSerial).Str("buf")), TextResult("old"));

  // A missing setting gives the same text as a wrong PIN, but here the empty log shows that no
  // library was called and so no try was spent.
  SetSetting("SkfAdminPin", nullptr);
  ClearSimLog();
  EXPECT_EQ(Call("destoryKey", Args().Str(kSerial)), TextResult(kPinIncorrect));
  EXPECT_THAT(SimLog(), IsEmpty());

  SetSetting("SkfAdminPin", kAdminPin);
  EXPECT_EQ(Call("destoryKey", Args().Str(kSerial)), TextResult("0"));
  // The wipe makes the application anew with both counts full, so the try lost to "999999" above
  // no longer shows.
  EXPECT_EQ(RunSim({"skf", "show", "Reader 0"}).output, "qzlo  admin 6/6  user 6/6\n");
  // The empty text, and not "1", shows that the key is still found and just the file is gone.
  EXPECT_EQ(Call("ReadBuffer", Args().Str(kSerial).Str("buf")), TextResult(""));
}

// The partial library lacks SKF_Format, yet reading is refused as well, so one missing export
// rules out the library for every method tried here. Not even a loaded line appears in the log.
TEST_F(SkfKeysTest, ALibraryWithoutAnExportIsRefused) {
  ASSERT_EQ(Call("WriteBuffer", Args().Str(kSerial).Str("buf").Str("old")), TextResult("0"));
  InstallLibrary(true);
  ClearSimLog();
  EXPECT_EQ(Call("destoryKey", Args().Str(kSerial)), TextResult(kLibraryUnavailable));
  EXPECT_EQ(Call("ReadBuffer", Args().Str(kSerial).Str("buf")), TextResult(kLibraryUnavailable));
  EXPECT_THAT(SkfCalls(), IsEmpty());
  InstallLibrary(false);
  // With the full library back the old data is still there, so the refused wipe changed nothing.
  EXPECT_EQ(Call("ReadBuffer", Args().Str(kSerial).Str("buf")), TextResult("old"));
}
