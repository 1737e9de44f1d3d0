/*
 * Loads the plug-in once for the whole run, drives it through the shared FakeBrowser and runs the
 * simulator's tool to prepare and inspect the key. The global environment hands the plug-in's
 * entry points to the browser before the first test, and the fixture then makes a new page for
 * every test. The simulator's store and the browser's counters outlive a test, so SetUp resets
 * both before it makes the page, and TearDown drops the page before it counts what is left. The
 * message box watcher works on its own thread, because the test's thread is blocked while a box is
 * open.
 */
#include "plugin_host.h"

#include "support/simulator.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

namespace {

std::wstring Wide(const std::string& utf8) {
  // MultiByteToWideChar fails on a length of zero, so empty text is answered here. Otherwise the
  // first call gives the length and the second fills the string.
  if (utf8.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

// The browser loads the plug-in once per process, as a browser does.
class PluginLibrary : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string path = HostDirectory() + "NPTarvel67093.dll";
    module_ = LoadLibraryA(path.c_str());
    ASSERT_NE(module_, nullptr) << "cannot load " << path;
    auto getEntryPoints = PluginExportAs<NP_GetEntryPointsFn>("NP_GetEntryPoints");
    auto initialize = PluginExportAs<NP_InitializeFn>("NP_Initialize");
    shutdown_ = PluginExportAs<NPError(NP_EXPORT_CALL*)()>("NP_Shutdown");
    ASSERT_TRUE(getEntryPoints && initialize && shutdown_);
    FakeBrowser::Get().Reset();
    ASSERT_EQ(FakeBrowser::Get().Load(getEntryPoints, initialize), NPERR_NO_ERROR);
  }
  void TearDown() override {
    // Null when SetUp stopped before it found the export. The shutdown must come before
    // FreeLibrary, which may unmap the code it runs.
    if (shutdown_) {
      EXPECT_EQ(shutdown_(), NPERR_NO_ERROR);
    }
    if (module_) FreeLibrary(module_);
  }

 private:
  HMODULE module_ = nullptr;
  NPError(NP_EXPORT_CALL* shutdown_)() = nullptr;
};

// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// environment and deletes it.
[[maybe_unused]] ::testing::Environment* const pluginLibrary = ::testing::AddGlobalTestEnvironment(new PluginLibrary);

}  // namespace

// Gives null while the plug-in is not loaded. The module handle is not counted, so it must not be
// freed here.
void* PluginExport(const char* name) {
  HMODULE module = GetModuleHandleA("NPTarvel67093.dll");
  return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

std::string HostDirectory() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, length);
  // The + 1 keeps the backslash: "C:\t\host.exe" gives "C:\t\".
  return dir.substr(0, dir.find_last_of('\\') + 1);
}

SimRun RunSim(const std::vector<std::string>& args) {
  std::vector<std::wstring> wideArgs;
  for (const std::string& arg : args) wideArgs.push_back(Wide(arg));
  simtest::SimResult result = simtest::SimProcess(wideArgs).Finish();
  return {static_cast<int>(result.exitCode), result.out + result.err};
}

// --- message boxes ---

struct MessageBoxWatcher::State {
  std::u16string text;
  // Both threads use the two flags, hence atomic. The text needs no lock, as it is set before the
  // thread starts and not changed afterwards.
  std::atomic<bool> seen{false};
  std::atomic<bool> stop{false};
  std::thread thread;
};

namespace {

struct Search {
  const std::u16string* text;
  HWND found;
};

// Returning TRUE goes on to the next window and FALSE ends the search. #32770 is the window class
// of standard dialogs, so the text decides which box is meant. A text over 255 characters is cut
// by the buffer and cannot match.
BOOL CALLBACK FindBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (wcscmp(className, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  wchar_t text[256] = {};
  GetDlgItemTextW(window, 0xFFFF, text, 256);  // a message box's text is its static control 0xFFFF
  if (reinterpret_cast<const char16_t*>(text) == *search->text) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

MessageBoxWatcher::MessageBoxWatcher(std::u16string text) : state_(std::make_unique<State>()) {
  state_->text = std::move(text);
  // The thread gets the State and not the watcher. The destructor joins it before the State is
  // freed.
  State* state = state_.get();
  state_->thread = std::thread([state] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!state->stop && std::chrono::steady_clock::now() < deadline) {
      Search search = {&state->text, nullptr};
      EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
      if (search.found) {
        state->seen = true;
        // WM_CLOSE would read as Cancel; press the button itself.
        SendMessageW(GetDlgItem(search.found, IDOK), BM_CLICK, 0, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
}

MessageBoxWatcher::~MessageBoxWatcher() {
  state_->stop = true;
  // Destroying a thread that is still joinable would end the program, and the thread would go on
  // using a freed State.
  if (state_->thread.joinable()) state_->thread.join();
}

bool MessageBoxWatcher::Wait() {
  // Blocks until the box was clicked or the 20 seconds are over. A second call skips the join and
  // gives the same answer.
  if (state_->thread.joinable()) state_->thread.join();
  return state_->seen;
}

// --- the fixture ---

void PluginHostTest::SetUp() {
  Sim({"reset"});
  ClearSimLog();
  browser.Reset();
  page = std::make_unique<PluginInstance>(browser);
  ASSERT_NE(page->npp()->pdata, nullptr);
}

void PluginHostTest::TearDown() {
  // The page goes first, since what a live instance still holds would be counted as left over.
  page.reset();
  EXPECT_EQ(browser.LiveBlocks(), 0u) << "result texts not given back";
  EXPECT_EQ(browser.LiveObjects(), 0u);
  EXPECT_EQ(browser.badFrees, 0);
  EXPECT_EQ(browser.badReleases, 0);
}

void PluginHostTest::Sim(const std::vector<std::string>& args) {
  SimRun run = RunSim(args);
  std::string joined;
  for (const std::string& arg : args) joined += arg + " ";
  // A failed ASSERT leaves just this function, so the caller runs on. In SetUp, GoogleTest then
  // skips the test body.
  ASSERT_EQ(run.exitCode, 0) << "tarvel-sim " << joined << ": " << run.output;
}

std::vector<std::string> PluginHostTest::SimLog(bool statuses) {
  SimRun run = RunSim({"log"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> lines;
  std::istringstream text(run.output);
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // "ZSHashData(0x8004, 0) -> 0x00000000" becomes "ZSHashData(0x8004, 0)". A line without the
    // arrow stays whole, because find gives npos.
    if (!statuses) line = line.substr(0, line.find(" -> "));
    lines.push_back(line);
  }
  return lines;
}

void PluginHostTest::ClearSimLog() { Sim({"log", "--clear"}); }

void CachedPinTest::SetUp() {
  PluginHostTest::SetUp();
  object = page->Scriptable();
  ASSERT_NE(object, nullptr);
  Sim({"reader", "add", "Reader 0"});
  Sim({"key", "insert", "Reader 0", "--user-pin", userPin_});
  // "-1" means that the PIN was accepted and also written to the cache, the state the derived
  // tests build on.
  ASSERT_EQ(Call("ZCOMCheckUserPin", Args().Int(0).Str(userPin_)), TextResult("-1"));
  ClearSimLog();
}
