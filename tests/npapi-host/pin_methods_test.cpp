// The plug-in's three PIN methods through the loaded plug-in, on a simulated
// key: result texts, retry values, the PIN cache step and argument checks.
#include <gmock/gmock.h>

#include <windows.h>

#include <regex>

#include "plugin_host.h"

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// The PINs are four different texts of eleven characters, so they fit the plug-in's buffers and a
// search of the log or the store can tell which one turned up.
constexpr char kUserPin[] = "tvU31415926";
constexpr char kSoPin[] = "tvS27182818";
constexpr char kNewPin[] = "tvN16180339";
constexpr char kWrongPin[] = "tvW99990000";
constexpr int kTries = 6;  // the simulator's default retry limit
constexpr char kParameterError[] = "参数错误";
constexpr char kNotAString[] = "请输入字符串";
// Status values come back as signed 32-bit decimals: 0xE0020009 is 3758227465 unsigned, and less
// 4294967296 that is -536739831.
constexpr char kNoKeyText[] = "-536739831";  // 0xE0020009

// The simulator holds one reader with one key, which the methods address as index 0. The base
// SetUp must run first, since it empties the store and makes the page that the object comes from.
// The log is cleared last, so a test sees the calls it caused itself and not those of the setup.
class PinMethodsTest : public PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    object = page->Scriptable();
    ASSERT_NE(object, nullptr);
    Sim({"reader", "add", "Reader 0"});
    Sim({"key", "insert", "Reader 0", "--user-pin", kUserPin, "--so-pin", kSoPin});
    ClearSimLog();
  }
  Returned Call(const std::string& method, const Args& args) { return browser.Invoke(object, method, args); }
  Returned Check(const std::string& pin, int index = 0) {
    return Call("ZCOMCheckUserPin", Args().Int(index).Str(pin));
  }
  // Takes the first retry count in the simulator's listing, which is enough while a single key is
  // inserted. The -99 matches no count the tests expect, so a listing without the field fails the
  // comparison instead of passing as 0.
  int UserTriesLeft() {
    SimRun listing = RunSim({"list"});
    std::smatch match;
    if (!std::regex_search(listing.output, match, std::regex("\"userPinRetries\"\\s*:\\s*(-?\\d+)"))) return -99;
    return std::stoi(match[1]);
  }
  NPObject* object = nullptr;
};

std::string Text(int value) { return std::to_string(value); }

// "-1" means accepted and any other number is the tries left: one wrong PIN of six gives "5". Once
// the loop has used up the count, even the right PIN is answered with "0".
TEST_F(PinMethodsTest, CheckUserPinGivesMinusOneTheTriesLeftOrZeroWhenLocked) {
  EXPECT_EQ(Check(kUserPin), TextResult("-1"));
  EXPECT_EQ(Check(kWrongPin), TextResult(Text(kTries - 1)));
  EXPECT_EQ(Check(kUserPin), TextResult("-1"));
  for (int i = 0; i < kTries; ++i) Check(kWrongPin);
  EXPECT_EQ(Check(kUserPin), TextResult("0"));
}

// A PIN holding a NUL is refused, never cut at it: nothing reaches the key.
TEST_F(PinMethodsTest, APinHoldingANulIsRefusedNotCut) {
  // Built by count and character, because a "\0" literal would convert to an empty string and the
  // cases would lose their NUL.
  const std::string nul(1, '\0');
  // Cut at the NUL, the PINs in these cases would be valid ones and the calls could succeed with
  // "-1", so the parameter error shows that the whole length was looked at.
  const struct {
    const char* method;
    Args args;
  } cases[] = {
      {"ZCOMCheckUserPin", Args().Int(0).Str(kUserPin + nul + "junk")},
      {"ZCOMCheckUserPin", Args().Int(0).Str(kUserPin + nul)},
      {"ZCOMChangeUserPin", Args().Int(0).Str(kUserPin).Str(kNewPin + nul + "x")},
      {"ZCOMUnlockUserPin", Args().Int(0).Str(kSoPin + nul).Str(kNewPin)},
  };
  for (const auto& c : cases) EXPECT_EQ(Call(c.method, c.args), TextResult(kParameterError)) << c.method;
  EXPECT_THAT(SimLog(), IsEmpty());
  // A full count shows that no case was tried on the key as a wrong PIN, and the old PIN still
  // working below shows that the change did not happen.
  EXPECT_EQ(UserTriesLeft(), kTries);
  EXPECT_EQ(Check(kUserPin), TextResult("-1"));
}

TEST_F(PinMethodsTest, AcceptedPinIsCachedAndARejectedOneIsNot) {
  Check(kWrongPin);
  EXPECT_THAT(SimLog(), Not(Contains("ZSWriteCachedPin(Reader 0)")));
  ClearSimLog();
  Check(kUserPin);
  std::vector<std::string> log = SimLog();
  // Stops the test before log.end() - 4 could point in front of the first line. The calls before
  // the last four are left open, but the order of these is fixed: the cache is written after the
  // PIN was accepted and the serial read, and before the disconnect.
  ASSERT_GE(log.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(log.end() - 4, log.end()),
              ::testing::ElementsAre("ZSVerifyUserPin(Reader 0)", "ZSGetSerial(Reader 0)",
                                     "ZSWriteCachedPin(Reader 0)", "ZSDisconnectDev(Reader 0)"));
}

TEST_F(PinMethodsTest, CheckUserPinWhenTheCacheWriteFailsShowsTheRetryValue) {
  // Verifying succeeds and the later cache step fails, so the page gets "6" although the PIN was
  // right. It must not get "-1", which stands for the complete sequence.
  Sim({"fail", "ZSWriteCachedPin", "0xE0000002"});
  // The accepted check left the full retry count in the retry value.
  EXPECT_EQ(Check(kUserPin), TextResult(Text(kTries)));
}

TEST_F(PinMethodsTest, MissingKeysGiveZeroForCheckAndTheStatusOtherwise) {
  // The check answers "0" here, the same text as for a locked PIN, so a page cannot tell the two
  // apart. Change and unlock pass on the status instead.
  EXPECT_EQ(Check(kUserPin, 8), TextResult("0"));
  EXPECT_EQ(Check(kUserPin, -1), TextResult("0"));
  EXPECT_EQ(Call("ZCOMChangeUserPin", Args().Int(8).Str(kUserPin).Str(kNewPin)), TextResult("-2146434960"));
  EXPECT_EQ(Call("ZCOMUnlockUserPin", Args().Int(8).Str(kSoPin).Str(kNewPin)), TextResult("-2146434960"));
  // Indexes 8 and -1 are refused without any library call. The check stands before the calls with
  // index 1, which give a different status, and so says nothing about those.
  EXPECT_THAT(SimLog(), IsEmpty());
  EXPECT_EQ(Check(kUserPin, 1), TextResult("0"));
  EXPECT_EQ(Call("ZCOMChangeUserPin", Args().Int(1).Str(kUserPin).Str(kNewPin)), TextResult(kNoKeyText));
  EXPECT_EQ(Call("ZCOMUnlockUserPin", Args().Int(1).Str(kSoPin).Str(kNewPin)), TextResult(kNoKeyText));
}

TEST_F(PinMethodsTest, ChangeAndUnlock) {
  // A wrong old PIN in a change costs a try just as a check does: six less one gives "5".
  EXPECT_EQ(Call("ZCOMChangeUserPin", Args().Int(0).Str(kWrongPin).Str(kNewPin)), TextResult(Text(kTries - 1)));
  EXPECT_EQ(Call("ZCOMChangeUserPin", Args().Int(0).Str(kUserPin).Str(kNewPin)), TextResult("-1"));
  EXPECT_EQ(Check(kNewPin), TextResult("-1"));
  for (int i = 0; i < kTries; ++i) Check(kWrongPin);
  EXPECT_EQ(UserTriesLeft(), 0);
  // The user PIN has no tries left at this point, so the "5" must be the count of the SO PIN.
  EXPECT_EQ(Call("ZCOMUnlockUserPin", Args().Int(0).Str(kWrongPin).Str(kUserPin)), TextResult(Text(kTries - 1)));
  // Unlocking sets the given user PIN and refills its count, which the next two lines confirm: six
  // tries again, and kUserPin accepted in place of kNewPin.
  EXPECT_EQ(Call("ZCOMUnlockUserPin", Args().Int(0).Str(kSoPin).Str(kUserPin)), TextResult("-1"));
  EXPECT_EQ(UserTriesLeft(), kTries);
  EXPECT_EQ(Check(kUserPin), TextResult("-1"));
}

TEST_F(PinMethodsTest, WrongArgumentsTouchNothing) {
  struct Case {
    const char* method;
    Args args;
    const char* text;
  };
  // The cases come in three groups: a wrong number of arguments, a PIN that is not a string (a
  // number is not converted, null is not taken as empty), and a PIN of 32 bytes, which leaves no
  // room for a terminator in a 32-byte buffer.
  const Case cases[] = {
      {"ZCOMCheckUserPin", Args().Int(0), kParameterError},
      {"ZCOMCheckUserPin", Args().Int(0).Str(kUserPin).Str(kUserPin), kParameterError},
      {"ZCOMChangeUserPin", Args().Int(0).Str(kUserPin), kParameterError},
      {"ZCOMUnlockUserPin", Args().Int(0).Str(kSoPin), kParameterError},
      {"ZCOMCheckUserPin", Args().Int(0).Int(31415926), kNotAString},
      {"ZCOMChangeUserPin", Args().Int(0).Str(kUserPin).Int(16180339), kNotAString},
      {"ZCOMUnlockUserPin", Args().Int(0).Null().Str(kNewPin), kNotAString},
      // Longer than the plug-in's 32-byte PIN buffers.
      {"ZCOMCheckUserPin", Args().Int(0).Str(std::string(32, '7')), kParameterError},
      {"ZCOMChangeUserPin", Args().Int(0).Str(kUserPin).Str(std::string(32, '7')), kParameterError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(Call(c.method, c.args), TextResult(c.text));
  }
  EXPECT_THAT(SimLog(), IsEmpty());
  // Has to come before the last check, which reaches the key and uses up a try.
  EXPECT_EQ(UserTriesLeft(), kTries);
  // 31 bytes fit and reach the key.
  EXPECT_EQ(Check(std::string(31, '7')), TextResult(Text(kTries - 1)));
}

// Everything in the store's folder (TARVEL_SIM_HOME), one level deep.
std::string StoreFileTexts() {
  char home[MAX_PATH] = {};
  // An unset variable gives an empty text, which the caller treats as a failure.
  if (GetEnvironmentVariableA("TARVEL_SIM_HOME", home, MAX_PATH) == 0) return "";
  std::string texts;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((std::string(home) + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return "";
  // FindFirstFileA has already delivered an entry, so the body runs before the next one is
  // fetched.
  do {
    // Also skips the "." and ".." entries, which a "*" search returns.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    HANDLE file = CreateFileA((std::string(home) + "\\" + found.cFileName).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) texts.append(buffer, read);
    CloseHandle(file);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return texts;
}

TEST_F(PinMethodsTest, NoPinInTheCallLogOrTheStore) {
  Check(kUserPin);
  Check(kWrongPin);
  Call("ZCOMChangeUserPin", Args().Int(0).Str(kUserPin).Str(kNewPin));
  Call("ZCOMUnlockUserPin", Args().Int(0).Str(kSoPin).Str(kUserPin));
  std::string store = StoreFileTexts();
  // Without this an unreadable or empty store would let the search below pass with nothing
  // searched.
  EXPECT_FALSE(store.empty());
  std::string texts = store + RunSim({"log"}).output + RunSim({"list"}).output;
  // A failure names the PIN by its position in the list, so the message does not itself print a
  // PIN.
  int pinNumber = 0;
  for (const char* pin : {kUserPin, kSoPin, kNewPin, kWrongPin}) {
    EXPECT_EQ(texts.find(pin), std::string::npos) << "PIN number " << pinNumber << " in the log or the store";
    ++pinNumber;
  }
}

}  // namespace
