// The device information operations against the simulated vendor library
// (bin\WUA41307.dll), with keys set up by tarvel-sim.exe and the call
// sequences read back from its call log. Message boxes of initKey are read
// and closed by a watcher thread (needs a display; scripts/test.sh starts one).
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "activex/bstr_text.h"
#include "ops/device_info.h"
#include "support/simulator.h"
#include "token/zs_api.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ops::FrontEnd;

// PINs of the simulated keys of this test.
constexpr wchar_t kUserPin[] = L"24681357";
// The narrow copies hold the same digits as the wide ones, because the simulator takes its
// arguments as wide text and the ops functions take char PINs. Change a pair together, or the
// correct-PIN tests will verify against a different PIN.
constexpr char kUserPinNarrow[] = "24681357";
constexpr wchar_t kSoPin[] = L"13572468";
constexpr char kSoPinNarrow[] = "13572468";

// Runs tarvel-sim with the arguments, which must succeed.
#define SIM(...) ASSERT_TRUE(simtest::Sim({__VA_ARGS__})) << "tarvel-sim failed"

// Container names are looked up in this text with their quotes, as in "\"c1\"", so that a name
// cannot match inside a longer word.
std::string StoreText() { return simtest::RunSim({L"list"}).out; }

// The call log as "ZSName(reader)" lines: the arguments after the reader and
// the status are left out.
std::vector<std::string> CallLog() {
  std::vector<std::string> calls;
  for (std::string line : simtest::CallLogLines()) {
    size_t arrow = line.find(" -> ");
    // A line without an arrow has no status and is not counted as a call.
    if (arrow == std::string::npos) continue;
    line.resize(arrow);
    size_t comma = line.find(", ");
    // Cutting at the first comma keeps the reader: "ZSReadLabel(Reader 1, x) -> 0" becomes
    // "ZSReadLabel(Reader 1)". The closing parenthesis went with the cut text, so it is added
    // back.
    if (comma != std::string::npos) line = line.substr(0, comma) + ")";
    // A call without arguments loses its empty parentheses, so "ZSListReaders()" is compared as
    // plain "ZSListReaders".
    if (line.size() > 2 && line.compare(line.size() - 2, 2, "()") == 0) line.resize(line.size() - 2);
    calls.push_back(line);
  }
  return calls;
}

// The name must match whole: after the prefix the line either ends or goes on with '('. A longer
// entry name that merely starts with the same letters is therefore not picked up. Order and
// duplicates are kept, so the size of the result is the number of calls.
std::vector<std::string> CallsOf(const std::string& entry) {
  std::vector<std::string> calls;
  for (const std::string& call : CallLog())
    if (call.compare(0, entry.size(), entry) == 0 && (call.size() == entry.size() || call[entry.size()] == '('))
      calls.push_back(call);
  return calls;
}

// The SO PIN setting of initKey (HKLM\SOFTWARE\Tarvel\InitKeySoPin), put back
// as it was when the test ends.
class SoPinSetting {
 public:
  SoPinSetting() {
    DWORD size = sizeof(saved_);
    // RegGetValueA ends a REG_SZ value with a null even if it was stored without one, which is why
    // Set can later use strlen on saved_.
    hadValue_ = RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tarvel", "InitKeySoPin", RRF_RT_REG_SZ, nullptr, saved_,
                             &size) == ERROR_SUCCESS;
  }
  // Being a destructor, this also runs when a failed ASSERT leaves the test early. A setting that
  // was absent before is deleted again instead of being left behind as an empty text.
  ~SoPinSetting() {
    if (hadValue_)
      Set(saved_);
    else
      Remove();
    // The saved value is a PIN. SecureZeroMemory is not optimized away, as a plain memset of a
    // dying object could be.
    SecureZeroMemory(saved_, sizeof(saved_));
  }
  void Set(const char* pin) {
    // The size of a REG_SZ value counts its terminating null, hence the extra byte.
    RegSetKeyValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tarvel", "InitKeySoPin", REG_SZ, pin,
                    static_cast<DWORD>(strlen(pin) + 1));
  }
  void Remove() { RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tarvel", "InitKeySoPin"); }

 private:
  char saved_[256] = {};
  bool hadValue_ = false;
};

// Reads and closes (with its OK button) every message box this process shows.
class MessageBoxWatcher {
 public:
  // The thread starts running Watch during construction, so the members it uses must already be
  // initialized. They are, because thread_ is declared last; keep it there when adding fields.
  MessageBoxWatcher() : thread_([this] { Watch(); }) {}
  // The flag has to be set before the join, or Watch would loop on and the join would never
  // return. Joining here also keeps the thread from using members that are being destroyed.
  ~MessageBoxWatcher() {
    stop_ = true;
    thread_.join();
  }
  // Returns a copy made under the lock, since the watcher thread may be appending at the same
  // moment.
  std::vector<std::wstring> Texts() {
    std::lock_guard<std::mutex> guard(lock_);
    return texts_;
  }

 private:
  // EnumWindows calls this for each top-level window. Dialogs have the class "#32770"; the process
  // check leaves the dialogs of other programs alone. Returning TRUE continues the enumeration, so
  // with several matches the last one visited is kept and the others wait for a later round.
  static BOOL CALLBACK Visit(HWND window, LPARAM self) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (process == GetCurrentProcessId() && wcscmp(className, L"#32770") == 0 && IsWindowVisible(window))
      reinterpret_cast<MessageBoxWatcher*>(self)->found_ = window;
    return TRUE;
  }

  // Polls about every 20 ms. The text is stored before the click is posted, and the code that
  // showed the box goes on only after it closes. A test can therefore call Texts() right after the
  // operation returns and find the text there.
  void Watch() {
    while (!stop_) {
      found_ = nullptr;
      EnumWindows(Visit, reinterpret_cast<LPARAM>(this));
      if (found_ != nullptr) {
        wchar_t text[256] = {};
        GetDlgItemTextW(found_, 0xFFFF, text, 256);
        {
          std::lock_guard<std::mutex> guard(lock_);
          texts_.push_back(text);
        }
        HWND ok = GetDlgItem(found_, IDOK);
        // Posting does not wait for the thread that owns the box, so the watcher cannot get stuck
        // on it.
        PostMessageW(ok, BM_CLICK, 0, 0);
        // Wait for it to go before looking for the next one.
        for (int i = 0; i < 100 && IsWindow(found_); ++i) Sleep(20);
      }
      Sleep(20);
    }
  }

  std::atomic<bool> stop_{false};
  // Needs no lock: it is used on the watcher thread alone, as EnumWindows calls Visit on the
  // thread that called it.
  HWND found_ = nullptr;
  std::mutex lock_;
  std::vector<std::wstring> texts_;
  std::thread thread_;
};

// With no buffer the call returns the size needed including the null, so a variable that is set
// gives at least 1 and a missing one gives 0.
bool HaveDisplay() { return GetEnvironmentVariableA("DISPLAY", nullptr, 0) > 0; }

class DeviceInfoSimTest : public ::testing::Test {
 protected:
  // Resetting the simulator first keeps keys, injected failures and log lines of one test out of
  // the next. A failed ASSERT in SetUp makes googletest skip the test body.
  void SetUp() override { SIM(L"reset"); }

  // A key in a new reader, with the test's PINs and any further options.
  void InsertKey(const std::wstring& reader, const std::wstring& serial, std::vector<std::wstring> more = {}) {
    std::vector<std::wstring> args = {L"key",       L"insert", reader,   L"--serial", serial,
                                      L"--user-pin", kUserPin, L"--so-pin", kSoPin};
    // The further options go after the fixed ones. The ASSERT below returns from this helper
    // alone, so a test goes on after a failed insert, though it is already marked as failed.
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_EQ(simtest::SimProcess(args).Finish().exitCode, 0u) << "tarvel-sim key insert failed";
  }
};

TEST_F(DeviceInfoSimTest, CountsAndListsPresentKeys) {
  InsertKey(L"Reader 0", L"0102030405060708");
  SIM(L"reader", L"add", L"Reader 1");
  InsertKey(L"Reader 2", L"A1B2C3D4E5F60718");
  // Of four readers two count: Reader 1 is empty, and the key in Reader 3 is inserted with state
  // 16, which keeps it out of both the count and the serial list.
  InsertKey(L"Reader 3", L"FFFFFFFFFFFFFFFF", {L"--state", L"16"});
  ops::NumberOutcome count = ops::GetDeviceCount();
  EXPECT_TRUE(count.ok);
  EXPECT_EQ(count.value, 2);
  for (FrontEnd frontEnd : {FrontEnd::kActiveX, FrontEnd::kPlugin}) {
    ops::TextOutcome serials = ops::GetKeySN(frontEnd);
    EXPECT_TRUE(serials.ok);
    EXPECT_EQ(serials.text, "0102030405060708;A1B2C3D4E5F60718");
  }
  EXPECT_TRUE(ops::CheckKeyWorkStatus().ok);
  // Equal numbers of connects and disconnects show that the calls above left no key open.
  EXPECT_EQ(CallsOf("ZSConnectDev").size(), CallsOf("ZSDisconnectDev").size());
}

TEST_F(DeviceInfoSimTest, ReadsOneKeyAndClosesIt) {
  InsertKey(L"Reader 0", L"0102030405060708");
  InsertKey(L"Reader 1", L"1112131415161718",
            {L"--label", L"Second key", L"--pcode", L"54321", L"--total", L"65536", L"--free", L"1024"});
  // Drops what the setup logged, so that the exact sequence below is that of GetKeyLabel.
  SIM(L"log", L"--clear");
  ops::TextOutcome label = ops::GetKeyLabel(1);
  ASSERT_EQ(label.kind, ops::TextOutcome::Kind::kText);
  EXPECT_EQ(label.text, "Second key");
  // Index 1 means the second present key: states are asked reader by reader up to that one, and
  // Reader 0 is passed over without being opened. The double ZSListReaders and ZSReadLabel calls
  // belong to the expected sequence.
  EXPECT_THAT(CallLog(), ElementsAre("ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)",
                                     "ZSGetDevState(Reader 1)", "ZSConnectDev(Reader 1)", "ZSReadLabel(Reader 1)",
                                     "ZSReadLabel(Reader 1)", "ZSDisconnectDev(Reader 1)"));
  EXPECT_EQ(ops::GetPCode(1).value, 54321);
  EXPECT_EQ(ops::GetTotalSize(1).value, 65536);
  EXPECT_EQ(ops::GetFreeSize(1).value, 1024);
  // Keys 0 and 1 exist, so index 2 is the first one past the end. On failure value carries the
  // status code, hence the cast before comparing.
  ops::NumberOutcome missing = ops::GetPCode(2);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(static_cast<ZSTATUS>(missing.value), kStatusNoKeyAtIndex);
}

TEST_F(DeviceInfoSimTest, KeySerialIsTheDsnTextOnceWritten) {
  InsertKey(L"Reader 0", L"0102030405060708");
  // As long as no text has been written, the hardware serial of the key is returned in its place.
  EXPECT_EQ(ops::GetKeySerial(0).text, "0102030405060708");
  EXPECT_TRUE(ops::WriteKeySerial(0, "ABC").ok);
  EXPECT_EQ(ops::GetKeySerial(0).text, "ABC");

  // A text of Chinese characters goes to the key as its narrow (GBK) bytes
  // and comes back to the same wide text.
  const wchar_t* wide = L"\u5bc6\u94a5\u5e8f\u53f7 ABC";
  BSTR argument = SysAllocString(wide);
  AnsiText narrow(argument);
  // The argument can be freed here although narrow is used further down, because AnsiText holds
  // its own converted text.
  SysFreeString(argument);
  ASSERT_NE(narrow.get(), nullptr);
  EXPECT_EQ(strlen(narrow.get()), 12u) << "four GBK characters of two bytes, a blank and ABC";
  EXPECT_TRUE(ops::WriteKeySerial(0, narrow.get()).ok);
  ops::TextOutcome serial = ops::GetKeySerial(0);
  ASSERT_TRUE(serial.ok);
  EXPECT_EQ(serial.text, narrow.get());
  BSTR back = AnsiToBstr(serial.text.c_str());
  EXPECT_STREQ(back, wide);
  SysFreeString(back);
}

TEST_F(DeviceInfoSimTest, LibraryFailureIsPassedOnAndTheKeyClosed) {
  InsertKey(L"Reader 0", L"0102030405060708");
  // The failure is set for two calls, as many as a successful GetKeyLabel makes to ZSReadLabel, so
  // a second call would not succeed by chance.
  SIM(L"fail", L"ZSReadLabel", L"0x0B00CAFE", L"--reader", L"Reader 0", L"--count", L"2");
  SIM(L"log", L"--clear");
  ops::TextOutcome label = ops::GetKeyLabel(0);
  EXPECT_EQ(label.kind, ops::TextOutcome::Kind::kStatus);
  EXPECT_EQ(label.status, 0x0B00CAFEu);
  // Exactly one disconnect is expected: the error path must close the key, and close it once.
  EXPECT_THAT(CallsOf("ZSDisconnectDev"), ElementsAre("ZSDisconnectDev(Reader 0)"));
}

TEST_F(DeviceInfoSimTest, FormatNeedsTheUserPin) {
  InsertKey(L"Reader 0", L"0102030405060708");
  SIM(L"container", L"add", L"Reader 0", L"c1");
  SIM(L"log", L"--clear");
  // The wrong PIN has to stop the operation before ZSFormat, and the key that was opened for the
  // check still has to be closed.
  EXPECT_FALSE(ops::FormatKey(0, "00000000").ok);
  EXPECT_THAT(CallsOf("ZSFormat"), IsEmpty());
  EXPECT_THAT(CallsOf("ZSDisconnectDev"), ElementsAre("ZSDisconnectDev(Reader 0)"));
  ops::NumberOutcome formatted = ops::FormatKey(0, kUserPinNarrow);
  EXPECT_TRUE(formatted.ok);
  EXPECT_EQ(formatted.value, 0);
  EXPECT_THAT(CallsOf("ZSFormat"), ElementsAre("ZSFormat(Reader 0)"));
  EXPECT_THAT(StoreText(), Not(HasSubstr("\"c1\"")));
}

TEST_F(DeviceInfoSimTest, FirstKeyOfAProduct) {
  InsertKey(L"Reader 0", L"0102030405060708", {L"--pcode", L"11111"});
  InsertKey(L"Reader 1", L"1112131415161718", {L"--pcode", L"12345"});
  InsertKey(L"Reader 2", L"2122232425262728", {L"--pcode", L"12345"});
  // The product is matched by the code 12345 although " CSP" follows it. Reader 0 has code 11111
  // and is passed over; Readers 1 and 2 both match, and the earlier one wins. A product without a
  // key gives an empty text.
  ops::TextOutcome first = ops::GetFirstKeySN("12345 CSP");
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.text, "1112131415161718");
  EXPECT_EQ(ops::GetFirstKeySN("99999").text, "");
}

TEST_F(DeviceInfoSimTest, CertGrantEmptiesOnlyTheKeysOfTheProduct) {
  InsertKey(L"Reader 0", L"0102030405060708", {L"--pcode", L"12345"});
  InsertKey(L"Reader 1", L"1112131415161718", {L"--pcode", L"54321"});
  SIM(L"container", L"add", L"Reader 0", L"c1");
  SIM(L"container", L"add", L"Reader 0", L"c2");
  SIM(L"container", L"add", L"Reader 1", L"c3");
  SIM(L"log", L"--clear");

  // A wrong PIN is tried once on every present key and changes nothing.
  EXPECT_TRUE(ops::CertGrant("12345", "00000000").ok);
  EXPECT_THAT(CallsOf("ZSVerifyUserPin"), ElementsAre("ZSVerifyUserPin(Reader 0)", "ZSVerifyUserPin(Reader 1)"));
  EXPECT_THAT(CallsOf("ZSDelContainer"), IsEmpty());

  SIM(L"log", L"--clear");
  ops::NumberOutcome granted = ops::CertGrant("12345", kUserPinNarrow);
  EXPECT_TRUE(granted.ok);
  EXPECT_EQ(granted.value, 0);
  // Two deletes on Reader 0 stand for c1 and c2. Reader 1 takes the same PIN, but its code is
  // 54321, so c3 stays.
  EXPECT_THAT(CallsOf("ZSDelContainer"), ElementsAre("ZSDelContainer(Reader 0)", "ZSDelContainer(Reader 0)"));
  std::string store = StoreText();
  EXPECT_THAT(store, Not(HasSubstr("\"c1\"")));
  EXPECT_THAT(store, HasSubstr("\"c3\""));
  EXPECT_EQ(CallsOf("ZSConnectDev").size(), CallsOf("ZSDisconnectDev").size());
}

TEST_F(DeviceInfoSimTest, InitKeyResetsTheFirstPresentKey) {
  // The skip comes before SoPinSetting, so a run without a display does not touch the registry.
  if (!HaveDisplay()) GTEST_SKIP() << "initKey shows message boxes: needs a display";
  SoPinSetting setting;
  setting.Set(kSoPinNarrow);
  InsertKey(L"Reader 0", L"0102030405060708");
  InsertKey(L"Reader 1", L"1112131415161718");
  SIM(L"container", L"add", L"Reader 0", L"c1");
  SIM(L"container", L"add", L"Reader 0", L"c2");
  SIM(L"container", L"add", L"Reader 1", L"c3");
  SIM(L"log", L"--clear");
  // Must exist before InitKey is called: a message box blocks the calling thread until somebody
  // closes it.
  MessageBoxWatcher watcher;
  ops::NumberOutcome result = ops::InitKey();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.value, 0);
  EXPECT_THAT(watcher.Texts(), IsEmpty());
  // Reader 1 does not appear because the search ends at the first present key. The container count
  // is read once; then each of the two containers takes two name calls and one delete.
  EXPECT_THAT(CallLog(),
              ElementsAre("ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)", "ZSConnectDev(Reader 0)",
                          "ZSVerifySOPin(Reader 0)", "ZSGetContainerNum(Reader 0)", "ZSGetContainerName(Reader 0)",
                          "ZSGetContainerName(Reader 0)", "ZSDelContainer(Reader 0)", "ZSGetContainerName(Reader 0)",
                          "ZSGetContainerName(Reader 0)", "ZSDelContainer(Reader 0)", "ZSDisconnectDev(Reader 0)"));
  std::string store = StoreText();
  EXPECT_THAT(store, Not(HasSubstr("\"c1\"")));
  EXPECT_THAT(store, HasSubstr("\"c3\""));
}

TEST_F(DeviceInfoSimTest, InitKeyMessages) {
  if (!HaveDisplay()) GTEST_SKIP() << "initKey shows message boxes: needs a display";
  SoPinSetting setting;
  setting.Set(kSoPinNarrow);
  {
    // The inner scope joins this watcher before the next one starts, so each begins with an empty
    // list and two never handle the same box.
    MessageBoxWatcher watcher;
    EXPECT_EQ(ops::InitKey().value, 0);  // no key: nothing shown, nothing changed
    InsertKey(L"Reader 0", L"0102030405060708");
    EXPECT_EQ(ops::InitKey().value, 1);
    // The single text belongs to the second call, where the key has no container to delete; it
    // also shows that the run without a key raised no box.
    EXPECT_THAT(watcher.Texts(), ElementsAre(L"key\u4e2d\u65e0\u8bc1\u4e66\uff01\uff01"));
  }
  {
    // Without the setting the key is not touched at all.
    setting.Remove();
    SIM(L"log", L"--clear");
    MessageBoxWatcher watcher;
    EXPECT_EQ(ops::InitKey().value, 1);
    EXPECT_THAT(watcher.Texts(), ElementsAre(L"pin\u7801\u6821\u9a8c\u5931\u8d25\uff01\uff01"));
    // No connect in the log means that the missing setting is noticed before a key is opened.
    EXPECT_THAT(CallsOf("ZSConnectDev"), IsEmpty());
  }
}

TEST(TextConversion, EmptyAndMissingTexts) {
  // An empty text becomes a real BSTR of length 0, not null, and has to be freed like any other.
  BSTR empty = AnsiToBstr("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
  EXPECT_EQ(BstrToAnsi(nullptr), nullptr);
  // A null input and a failed allocation could both leave no text; the two flags tell them apart,
  // and orEmpty gives callers a usable "" for the missing one.
  AnsiText missing(nullptr);
  EXPECT_TRUE(missing.missing());
  EXPECT_FALSE(missing.outOfMemory());
  EXPECT_STREQ(missing.orEmpty(), "");
}

TEST(TextConversion, UnrepresentableCharacterBecomesTheDefaultCharacter) {
  BSTR text = SysAllocString(L"a\u0e01b");  // a Thai letter has no GBK form
  char* narrow = BstrToAnsi(text);
  SysFreeString(text);
  ASSERT_NE(narrow, nullptr);
  EXPECT_STREQ(narrow, "a?b");
  // Text from BstrToAnsi belongs to the caller and goes back through FreeAnsiText, while the BSTR
  // it came from is freed with SysFreeString.
  FreeAnsiText(narrow);
}

}  // namespace
