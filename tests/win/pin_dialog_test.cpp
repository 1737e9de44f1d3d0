// The PIN entry dialog as the user meets it: shown through the platform's PIN
// prompt, answered from another process by dialog-answer.exe, which reports
// what the dialog showed. The focus sequence runs in a copy of this program
// named Plugin-Container.exe. Needs a display (scripts/test.sh starts one).
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_process.h"
#include "platform/pin_dialog.h"
#include "platform/shared_pin_text.h"
#include "support/background_process.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr char kTypedPin[] = "tvD58209749";  // typed by the answering program
// Put in the shared text before a dialog, so a refused dialog that leaves it alone can be told
// from one that clears it.
constexpr char kEarlierText[] = "earlier";
constexpr char kCaptionLine[] = "caption \"\\u7ba1\\u7406\\u5458PIN\\u7801\\u6821\\u9a8c\"";
constexpr char kLabelLine[] = "control -1 Static \"\\u8bf7\\u8f93\\u5165\\u7ba1\\u7406\\u5458PIN:\"";
constexpr char kChildVariable[] = "PIN_DIALOG_TEST_CHILD";

// Compares two PIN texts without printing either when they differ.
::testing::AssertionResult SamePin(const std::string& actual, const std::string& expected) {
  // EXPECT_EQ on the strings would print both values on a mismatch. Going through an
  // AssertionResult keeps the failure message down to the two lengths.
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "PIN texts differ (lengths " << actual.size() << " and " << expected.size()
                                       << ")";
}

// Where dialog-answer.exe and Tarvel.dll are: beside this program, or for the
// copy that runs as Plugin-Container.exe, where the original told it.
std::wstring BinDirectory() {
  wchar_t dir[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"PIN_DIALOG_TEST_BIN", dir, MAX_PATH) > 0) return dir;
  return ProgramDirectory();
}

// With no buffer the call returns the size it would need, terminator included, so a variable that
// is set gives more than 0 and one that is not set gives 0.
bool HaveDisplay() { return GetEnvironmentVariableA("DISPLAY", nullptr, 0) > 0; }

// The path is quoted because the directory may contain spaces; the arguments follow exactly as
// given.
std::wstring AnswerCommand(const std::wstring& arguments) {
  return L"\"" + BinDirectory() + L"\\dialog-answer.exe\" " + arguments;
}

// Windows created while the dialog runs: owned top-level windows (the probe
// box is the only one this program makes) and middle-button presses.
class Watch {
 public:
  // The hook procedures are plain static functions with no object passed to them, so what they
  // record is static too. The constructor therefore resets it, and only one Watch may exist at a
  // time.
  explicit Watch(bool refuseProbeBox = false) {
    refuseProbe_ = refuseProbeBox;
    probeBoxes_ = 0;
    presses_.clear();
    // This hook sees only windows created on the current thread, so a Watch has to be made on the
    // thread that will show the dialog.
    cbtHook_ = SetWindowsHookExW(WH_CBT, &CbtProc, nullptr, GetCurrentThreadId());
    // A low-level mouse hook is called through the message loop of the thread that installed it.
    // It gets a thread of its own so that presses are recorded whatever the test thread is doing.
    mouseThread_ = std::thread([this] {
      MSG message;
      // Peeking makes Windows create the thread's message queue; without one, the WM_QUIT posted
      // by the destructor could be lost and the join would never return.
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
      HHOOK hook = SetWindowsHookExW(WH_MOUSE_LL, &MouseProc, GetModuleHandleW(nullptr), 0);
      mouseThreadIdSeen_ = GetCurrentThreadId();
      // Set last, after the hook is in place and the thread id is stored. The constructor waits
      // for it, so no press can come before the hook and the id is complete when it is read.
      ready_ = true;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
      UnhookWindowsHookEx(hook);
    });
    while (!ready_) Sleep(1);
    mouseThreadId_ = mouseThreadIdSeen_;
  }
  ~Watch() {
    UnhookWindowsHookEx(cbtHook_);
    // WM_QUIT makes GetMessageW return 0, which ends the loop and lets the thread remove its own
    // hook before it is joined.
    PostThreadMessageW(mouseThreadId_, WM_QUIT, 0, 0);
    mouseThread_.join();
  }
  int probeBoxes() const { return probeBoxes_; }
  std::vector<POINT> middlePresses() const { return presses_; }

 private:
  // A window class arrives either as a name or as an atom in the low word of the pointer. The
  // dialog class is 32770 as an atom and "#32770" as a name, so both forms are checked, and the
  // atom must never be read as a string.
  static bool IsDialogClass(LPCWSTR className) {
    if (IS_INTRESOURCE(className)) return LOWORD(reinterpret_cast<ULONG_PTR>(className)) == 32770;
    return lstrcmpW(className, L"#32770") == 0;
  }
  static LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
      const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
      // An owner without WS_CHILD means an owned top-level dialog. Controls inside a dialog have
      // WS_CHILD, and a dialog without an owner has no parent, so neither is counted.
      if (IsDialogClass(create->lpszClass) && create->hwndParent != nullptr && (create->style & WS_CHILD) == 0) {
        probeBoxes_++;
        // A nonzero result from HCBT_CREATEWND makes Windows abandon the window. The box has
        // already been counted by then, so a refused one still shows up in probeBoxes().
        if (refuseProbe_) return 1;
      }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static LRESULT CALLBACK MouseProc(int code, WPARAM wParam, LPARAM lParam) {
    // Only the button going down is recorded, so one click gives one entry.
    if (code == HC_ACTION && wParam == WM_MBUTTONDOWN)
      presses_.push_back(reinterpret_cast<MSLLHOOKSTRUCT*>(lParam)->pt);
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static inline std::atomic<int> probeBoxes_{0};
  static inline bool refuseProbe_ = false;
  static inline std::vector<POINT> presses_;
  // The thread is started in the constructor's body, when all members, including those declared
  // after it, are already initialised.
  HHOOK cbtHook_ = nullptr;
  std::thread mouseThread_;
  DWORD mouseThreadId_ = 0;
  std::atomic<bool> ready_{false};
  DWORD mouseThreadIdSeen_ = 0;
};

// Both sides of one dialog: what the prompt returned to this program, and what the answering
// process printed and exited with.
struct DialogRun {
  bool confirmed = false;
  ProcessResult answer;
};

// Shows the dialog through the platform's PIN prompt while dialog-answer.exe
// answers it.
DialogRun ShowAnswered(const std::wstring& answerArguments, const char* typed = nullptr) {
  // The answering process must be started first, because the next call holds this thread until the
  // dialog is answered.
  BackgroundProcess answerer(AnswerCommand(answerArguments), typed);
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failed start is recorded
  // and the run goes on.
  EXPECT_TRUE(answerer.started());
  DialogRun run;
  run.confirmed = platform::ShowPinDialog();
  run.answer = answerer.Finish();
  return run;
}

// Holds for every answer, since it concerns the dialog as it first appeared: caption, buttons,
// label, an empty edit field that has the focus, and no typed PIN in the report.
void ExpectDialogAsShown(const ProcessResult& answer) {
  EXPECT_THAT(answer.output, HasSubstr(kCaptionLine));
  EXPECT_THAT(answer.output, HasSubstr("control 1 Button \"OK\""));
  EXPECT_THAT(answer.output, HasSubstr("control 2 Button \"Cancel\""));
  EXPECT_THAT(answer.output, HasSubstr("control 201 Edit length=0"));  // never the previous text
  EXPECT_THAT(answer.output, HasSubstr(kLabelLine));
  EXPECT_THAT(answer.output, HasSubstr("focus 201"));
  EXPECT_THAT(answer.output, Not(HasSubstr(kTypedPin)));
}

class PinDialogTest : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running. The second check stops the
  // Plugin-Container.exe copy, which holds these same tests, from starting another copy of itself.
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    if (GetEnvironmentVariableA(kChildVariable, nullptr, 0) > 0) GTEST_SKIP() << "runs in the parent only";
  }
};

// --- answers ---

struct AnswerCase {
  const char* name;
  const wchar_t* arguments;
  // Null when the case types nothing.
  const char* typed;
  bool confirmed;
  const char* textAfter;  // SharedPinText afterwards
};

// GoogleTest prints a parameter through this function, which gives the case name in place of a
// dump of the struct's bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class PinDialogAnswers : public PinDialogTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PinDialogAnswers, EndAndLeaveTheTypedText) {
  const AnswerCase& c = GetParam();
  // Gives each outcome a distinct trace: a confirmed empty field must turn this into "", while a
  // refusal must leave it as it is.
  SharedPinText::Set(kEarlierText);
  Watch watch;
  DialogRun run = ShowAnswered(c.arguments, c.typed);
  EXPECT_EQ(run.answer.exitCode, 0u) << run.answer.output;
  EXPECT_THAT(run.answer.output, HasSubstr("closed yes"));
  ExpectDialogAsShown(run.answer);
  EXPECT_EQ(run.confirmed, c.confirmed);
  EXPECT_TRUE(SamePin(SharedPinText::Get(), c.textAfter));
  // Outside the plug-in host: no probe box, no clicks.
  EXPECT_EQ(watch.probeBoxes(), 0);
  EXPECT_TRUE(watch.middlePresses().empty());
  // The shared text outlives the test, so it is cleared for the next one.
  SharedPinText::Clear();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PinDialogAnswers,
    ::testing::Values(AnswerCase{"TypedAndEnter", L"type", kTypedPin, true, kTypedPin},
                      AnswerCase{"EmptyAndEnter", L"empty", nullptr, true, ""},
                      AnswerCase{"OkButton", L"ok", nullptr, true, ""},
                      AnswerCase{"CancelButton", L"cancel", nullptr, false, kEarlierText},
                      AnswerCase{"Escape", L"escape", nullptr, false, kEarlierText},
                      AnswerCase{"CloseBox", L"close", nullptr, false, kEarlierText}),
    [](const auto& info) { return std::string(info.param.name); });

// The first run leaves the typed PIN in the shared text. That makes the second dialog's length=0
// meaningful: the field is not filled from what was confirmed before.
TEST_F(PinDialogTest, SecondDialogStartsEmpty) {
  DialogRun first = ShowAnswered(L"type", kTypedPin);
  ASSERT_TRUE(first.confirmed) << first.answer.output;
  EXPECT_TRUE(SamePin(SharedPinText::Get(), kTypedPin));
  DialogRun second = ShowAnswered(L"cancel");
  EXPECT_FALSE(second.confirmed);
  EXPECT_THAT(second.answer.output, HasSubstr("control 201 Edit length=0"));
  EXPECT_TRUE(SamePin(SharedPinText::Get(), kTypedPin));  // a refusal leaves it
  SharedPinText::Clear();
}

TEST_F(PinDialogTest, NotAHelperProcessHost) { EXPECT_FALSE(platform::IsHelperProcessHost()); }

// --- the focus sequence, in a copy of this program named Plugin-Container.exe ---

ProcessResult RunAsPluginContainer(const char* filter) {
  std::wstring hostDir = ProgramDirectory() + L"\\plugin-host";
  // The result is ignored because the directory usually exists from an earlier run; if it could
  // not be made, the copy below fails and reports it.
  CreateDirectoryW(hostDir.c_str(), nullptr);
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring host = hostDir + L"\\Plugin-Container.exe";
  // FALSE allows overwriting, so a copy left by an earlier build is replaced by this one.
  EXPECT_TRUE(CopyFileW(self, host.c_str(), FALSE));
  // A child process receives its environment when it is created, so both variables are set before
  // the start. They are removed right after it, or later tests in this process would take
  // themselves for the child and skip.
  SetEnvironmentVariableA(kChildVariable, "1");
  SetEnvironmentVariableW(L"PIN_DIALOG_TEST_BIN", ProgramDirectory().c_str());
  std::string narrowFilter = filter;
  // Widening character by character is enough because test filters are ASCII.
  BackgroundProcess child(L"\"" + host + L"\" --gtest_filter=" + std::wstring(narrowFilter.begin(), narrowFilter.end()));
  SetEnvironmentVariableA(kChildVariable, nullptr);
  SetEnvironmentVariableW(L"PIN_DIALOG_TEST_BIN", nullptr);
  return child.Finish(120000);
}

TEST_F(PinDialogTest, FocusSequenceRunsInPluginContainer) {
  ProcessResult child = RunAsPluginContainer("PluginContainerChild.*");
  EXPECT_EQ(child.exitCode, 0u) << child.output;
  // An exit code of 0 is not enough, since a filter that matches nothing or tests that skip also
  // give 0. The number must be changed whenever a PluginContainerChild test is added or removed.
  EXPECT_THAT(child.output, HasSubstr("[  PASSED  ] 2 tests")) << child.output;
  EXPECT_THAT(child.output, Not(HasSubstr(kTypedPin)));
}

// In an ordinary run the variable is absent and these tests skip; they do their work only in the
// copy started by RunAsPluginContainer.
class PluginContainerChild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (GetEnvironmentVariableA(kChildVariable, nullptr, 0) == 0) GTEST_SKIP() << "runs as Plugin-Container.exe";
  }
};

TEST_F(PluginContainerChild, ProbeBoxClicksForegroundAndFocus) {
  ASSERT_TRUE(platform::IsHelperProcessHost());
  SetCursorPos(100, 120);
  Watch watch;
  // Read the dialog well after the timer's first tick.
  DialogRun run = ShowAnswered(L"type --settle 1500", kTypedPin);
  EXPECT_TRUE(run.confirmed) << run.answer.output;
  EXPECT_TRUE(SamePin(SharedPinText::Get(), kTypedPin));
  ExpectDialogAsShown(run.answer);
  EXPECT_THAT(run.answer.output, HasSubstr("foreground yes"));
  EXPECT_THAT(run.answer.output, HasSubstr("cursor 100,120"));
  EXPECT_EQ(watch.probeBoxes(), 1);

  // Five presses at the far corner (the screen's edge holds the cursor), then
  // five at the centre, one pixel higher each time.
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  std::vector<POINT> presses = watch.middlePresses();
  ASSERT_EQ(presses.size(), 10u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(presses[i].x, width - 1);
    EXPECT_EQ(presses[i].y, std::min(height - 1, height - i));
    EXPECT_EQ(presses[5 + i].x, width / 2);
    EXPECT_EQ(presses[5 + i].y, height / 2 - i);
  }
  SharedPinText::Clear();
}

TEST_F(PluginContainerChild, ProbeBoxThatNeverAppearsDoesNotHangTheDialog) {
  // The hook refuses the probe box but still counts it, hence the expected count of 1 although no
  // box ever exists.
  Watch watch(/*refuseProbeBox=*/true);
  // The focus thread gives up after its bounded search; the dialog goes on.
  DialogRun run = ShowAnswered(L"type --settle 6500 --wait 30000", kTypedPin);
  EXPECT_TRUE(run.confirmed) << run.answer.output;
  EXPECT_TRUE(SamePin(SharedPinText::Get(), kTypedPin));
  EXPECT_THAT(run.answer.output, HasSubstr("focus 201"));
  EXPECT_THAT(run.answer.output, HasSubstr("foreground yes"));
  EXPECT_EQ(watch.probeBoxes(), 1);
  EXPECT_EQ(watch.middlePresses().size(), 5u);  // only the timer's
  SharedPinText::Clear();
}

// --- the template in the product DLL ---

// Reads a DLGTEMPLATEEX: header, then items, each DWORD-aligned.
class TemplateReader {
 public:
  // Nothing is bounds-checked: the data must be a complete template, and it must stay mapped as
  // long as the reader is used.
  explicit TemplateReader(const BYTE* data) : p_(data) {}
  template <typename T>
  T Read() {
    T value;
    // Copied rather than read through a cast pointer, because a DWORD in the template need not sit
    // at an address aligned for it.
    std::memcpy(&value, p_, sizeof(T));
    p_ += sizeof(T);
    return value;
  }
  // A string or an ordinal (0xFFFF, n); "" for none.
  std::wstring SzOrOrd() {
    // The words 0xFFFF, 0x0080 become "#128". Otherwise the word already read is the first
    // character, and the loop takes the rest together with the terminating zero, leaving the
    // position at the next field.
    WORD first = Read<WORD>();
    if (first == 0) return L"";
    if (first == 0xFFFF) return L"#" + std::to_wstring(Read<WORD>());
    std::wstring text(1, static_cast<wchar_t>(first));
    for (WORD c; (c = Read<WORD>()) != 0;) text += static_cast<wchar_t>(c);
    return text;
  }
  // Alignment counts from the start of the template: an offset of 58 moves on to 60, and 60 stays
  // where it is.
  void AlignDword(const BYTE* base) {
    while ((p_ - base) % 4 != 0) ++p_;
  }
  const BYTE* position() const { return p_; }
  void Skip(size_t n) { p_ += n; }

 private:
  const BYTE* p_;
};

TEST(PinDialogTemplate, ProductTemplateIsTheSpecifiedOne) {
  std::wstring dll = BinDirectory() + L"\\Tarvel.dll";
  // Loaded as data only, so the DLL's resources can be read without running any of its code.
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HRSRC resource = FindResourceExW(module, reinterpret_cast<LPCWSTR>(RT_DIALOG), MAKEINTRESOURCEW(201),
                                   MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
  ASSERT_NE(resource, nullptr);
  // The pointer leads into the loaded module, so FreeLibrary has to wait until the last field has
  // been read.
  const BYTE* base = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
  TemplateReader t(base);
  // The fields have no tags, only an order. Each one must be read with its exact size, even when
  // its value does not matter, or everything after it is read from the wrong place.
  EXPECT_EQ(t.Read<WORD>(), 1);       // dlgVer
  EXPECT_EQ(t.Read<WORD>(), 0xFFFF);  // extended template
  t.Read<DWORD>();                    // help id
  EXPECT_EQ(t.Read<DWORD>(), 0u);     // extended style
  EXPECT_EQ(t.Read<DWORD>(), 0x80C800C8u);
  const WORD itemCount = t.Read<WORD>();
  EXPECT_EQ(itemCount, 4);
  EXPECT_EQ(t.Read<short>(), 0);
  EXPECT_EQ(t.Read<short>(), 0);
  EXPECT_EQ(t.Read<short>(), 189);
  EXPECT_EQ(t.Read<short>(), 73);
  EXPECT_EQ(t.SzOrOrd(), L"");  // menu
  EXPECT_EQ(t.SzOrOrd(), L"");  // class
  EXPECT_EQ(t.SzOrOrd(), L"\u7ba1\u7406\u5458PIN\u7801\u6821\u9a8c");
  // Font fields are in a template only when its style asks for a font, so this part depends on the
  // style checked above.
  EXPECT_EQ(t.Read<WORD>(), 8);    // points
  EXPECT_EQ(t.Read<WORD>(), 400);  // weight
  EXPECT_EQ(t.Read<BYTE>(), 0);    // italic
  EXPECT_EQ(t.Read<BYTE>(), 1);    // character set
  EXPECT_EQ(t.SzOrOrd(), L"MS Shell Dlg");

  struct Item {
    int id;
    const wchar_t* className;  // "#128" button, "#129" edit, "#130" static
    const wchar_t* text;
    short x, y, cx, cy;
    DWORD style;
  };
  // In the order the items have in the template, which is also the order in which they are
  // compared.
  const Item expected[] = {
      {1, L"#128", L"OK", 32, 47, 50, 14, 0x50010001u},
      {2, L"#128", L"Cancel", 100, 47, 50, 14, 0x50010000u},
      {201, L"#129", L"", 85, 20, 84, 13, 0x508100A0u},
      {-1, L"#130", L"\u8bf7\u8f93\u5165\u7ba1\u7406\u5458PIN:", 14, 24, 67, 8, 0x50020000u},
  };
  // The second limit keeps the index inside expected when the template has more items than the
  // four asked for.
  for (int i = 0; i < itemCount && i < 4; ++i) {
    SCOPED_TRACE(i);
    t.AlignDword(base);
    t.Read<DWORD>();  // help id
    EXPECT_EQ(t.Read<DWORD>(), 0u);
    EXPECT_EQ(t.Read<DWORD>(), expected[i].style);
    EXPECT_EQ(t.Read<short>(), expected[i].x);
    EXPECT_EQ(t.Read<short>(), expected[i].y);
    EXPECT_EQ(t.Read<short>(), expected[i].cx);
    EXPECT_EQ(t.Read<short>(), expected[i].cy);
    // Extended templates store the id as a DWORD, so the label's -1 is read as 0xFFFFFFFF and
    // becomes -1 again through the cast.
    EXPECT_EQ(static_cast<int>(t.Read<DWORD>()), expected[i].id);
    EXPECT_EQ(t.SzOrOrd(), expected[i].className);
    EXPECT_EQ(t.SzOrOrd(), expected[i].text);
    // The word read is the number of bytes that follow it; they must be passed over to reach the
    // next item.
    t.Skip(t.Read<WORD>());  // creation data
  }
  FreeLibrary(module);
}

}  // namespace
