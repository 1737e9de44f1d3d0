// The soak of the plug-in in the test host: random invokes of the real DLL on
// the simulated key (random names, counts and variant types, see
// tests/unit/random_npapi_calls.h), any dialog or message box closed as it
// shows. Every answer is one the browser can take, every result text given
// back, every object released; the host process's private bytes are
// reported before, during and after. TARVEL_NPAPI_SOAK_CALLS sets the number
// of calls (default 3000; scripts/soak.sh runs 100 000 and then also
// requires the memory to stay flat after the warm-up).
#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "plugin_host.h"
#include "random_npapi_calls.h"

namespace {

uint64_t FromEnvironment(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

uint64_t PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
  // Wine reports the commit charge only in PagefileUsage.
  return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

// Closes every dialog window of this process (message boxes, the PIN
// dialog) as it appears, and counts them.
class DialogCloser {
 public:
  DialogCloser() : thread_([this] { Run(); }) {}
  ~DialogCloser() {
    stop_ = true;
    thread_.join();
  }
  int closed() const { return closed_; }

 private:
  static BOOL CALLBACK Close(HWND window, LPARAM param) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && std::wstring(className) == L"#32770") {
      PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
      ++reinterpret_cast<DialogCloser*>(param)->closed_;
    }
    return TRUE;
  }
  void Run() {
    while (!stop_) {
      EnumWindows(Close, reinterpret_cast<LPARAM>(this));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

class PluginSoakTest : public PluginHostTest {};

TEST_F(PluginSoakTest, RandomInvokesLeaveNothingBehind) {
  const uint64_t calls = FromEnvironment("TARVEL_NPAPI_SOAK_CALLS", 3000);
  const uint64_t seed = FromEnvironment("TARVEL_NPAPI_SOAK_SEED", 20261224);
  auto keys = [this] {
    Sim({"reset"});
    Sim({"log", "off"});
    Sim({"key", "insert", "Reader 0"});
    Sim({"key", "insert", "Reader 1", "--user-pin", "11111111"});
    Sim({"reader", "add", "Reader unknown key", "--state", "16"});
    Sim({"reader", "add", "Reader empty"});
  };
  keys();
  DialogCloser closer;
  NPObject* object = page->Scriptable();
  ASSERT_NE(object, nullptr);
  RandomCalls random(seed, object, browser.WindowOf(page->npp()));
  std::map<std::string, int> answers;  // by form
  uint64_t before = 0, during = 0, peak = 0;
  const uint64_t warm = calls / 10;
  const ULONGLONG start = GetTickCount64();
  for (uint64_t i = 0; i < calls; ++i) {
    if (i == warm) before = PrivateBytes();
    if (i == calls / 2) during = PrivateBytes();
    // Keys that random PINs have locked or changed come back as they were.
    if (i % 5000 == 4999) keys();
    std::string name = random.Name();
    Args args;
    random.Fill(args, random.Count());
    const NPVariant* array = args.size() ? args.data() : nullptr;
    Returned answer = browser.Invoke(object, browser.Id(name), array, args.size());
    ASSERT_TRUE(IsWellFormedAnswer(answer, name)) << "call " << i << " of " << name << ": " << answer;
    ASSERT_EQ(browser.LiveBlocks(), 0u) << "call " << i << " of " << name;
    answers[!answer.ok ? "failed" : answer.type == NPVariantType_String ? "text"
                                   : answer.type == NPVariantType_Int32 ? "number" : "none"]++;
    if (i % 1000 == 0) peak = std::max(peak, PrivateBytes());
  }
  const uint64_t after = PrivateBytes();
  const double seconds = (GetTickCount64() - start) / 1000.0;
  std::printf("plug-in soak: %llu invokes in %.1f s; answers: %d text, %d number, %d none, %d failed; "
              "%d dialogs closed; private bytes at 10%% %llu, at 50%% %llu, peak %llu, after %llu "
              "(growth after warm-up %lld); browser blocks live %zu, objects live before the page closes %zu\n",
              static_cast<unsigned long long>(calls), seconds, answers["text"], answers["number"], answers["none"],
              answers["failed"], closer.closed(), static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(during), static_cast<unsigned long long>(peak),
              static_cast<unsigned long long>(after), static_cast<long long>(after - before), browser.LiveBlocks(),
              browser.LiveObjects());
  EXPECT_GT(answers["text"], 0);
  EXPECT_GT(answers["failed"], 0);
  // Memory flat after the warm-up: the long run only, where the figure means something.
  if (calls >= 100000) {
    EXPECT_LE(static_cast<int64_t>(after - before), 1 << 20);
  }
  // TearDown checks the accounting: every block given back, every object released.
}

}  // namespace
