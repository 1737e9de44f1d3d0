// The soak of the plug-in in the test host: random invokes of the real DLL on
// the simulated key (random names, counts and variant types, see
// tests/unit/random_npapi_calls.h), any dialog or message box closed as it
// shows. Every answer is one the browser can take, every result text given
// back, every object released; the host process's private bytes are
// reported before, during and after, and after a warm-up the calls come in
// blocks of one family at a time, each measured, so that a leak names its
// family. TARVEL_NPAPI_SOAK_CALLS sets the number of calls (default 3000;
// scripts/soak.sh runs 150 000 and then also requires the memory to grow by
// under 1 byte a call after the warm-up).
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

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

// The family of each method: the ActiveX adapter file that holds the method
// of that name (src/activex/ztarvel_<family>.cpp), so that a leak names its
// family; names of no such file (the test method, unknown names) are "other".
std::map<std::string, std::string> MethodFamilies() {
  std::map<std::string, std::string> families;
  const std::string folder = std::string(TARVEL_SOURCE_DIR) + "/src/activex/";
  WIN32_FIND_DATAA found = {};
  HANDLE search = FindFirstFileA((folder + "ztarvel_*.cpp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return families;
  const std::regex definition("STDMETHODIMP CZTarvel::(\\w+)\\(");
  do {
    std::string file = found.cFileName;
    std::string family = file.substr(8, file.size() - 8 - 4);  // ztarvel_<family>.cpp
    std::ifstream in(folder + file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator it(source.begin(), source.end(), definition), end; it != end; ++it)
      families[(*it)[1]] = family;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return families;
}

struct FamilyGrowth {
  uint64_t calls = 0;
  int64_t bytes = 0;
};

class PluginSoakTest : public PluginHostTest {};

TEST_F(PluginSoakTest, RandomInvokesLeaveNothingBehind) {
  const uint64_t calls = FromEnvironment("TARVEL_NPAPI_SOAK_CALLS", 3000);
  const uint64_t seed = FromEnvironment("TARVEL_NPAPI_SOAK_SEED", 20261224);
  const bool longRun = calls >= 100000;
  // A key as a day of use leaves it: containers with key pairs, a key file,
  // the user PIN cached (the hostile calls change PINs; the keys come back).
  auto keys = [this] {
    Sim({"reset"});
    Sim({"log", "off"});
    Sim({"key", "insert", "Reader 0"});
    Sim({"container", "add", "Reader 0", "c-one", "--p12", std::string(TARVEL_FIXTURE_DIR) + "store-one.p12",
         "--password", "fixture-p12", "--spec", "2"});
    Sim({"key", "insert", "Reader 1", "--user-pin", "11111111"});
    Sim({"reader", "add", "Reader unknown key", "--state", "16"});
    Sim({"reader", "add", "Reader empty"});
  };
  keys();
  DialogCloser closer;
  NPObject* object = page->Scriptable();
  ASSERT_NE(object, nullptr);
  NPObject* window = browser.WindowOf(page->npp());
  page->Call("ZCOMCreateFile", Args().Int(0).Int(2467).Int(0).Int(64));
  page->Call("ZCOMCheckUserPin", Args().Int(0).Str("12345678"));
  RandomCalls random(seed, object, window);
  std::mt19937_64 pick(seed);

  // The names by family; the random calls' own list of names says which.
  const std::map<std::string, std::string> familyOf = MethodFamilies();
  ASSERT_FALSE(familyOf.empty()) << "no adapter files in " << TARVEL_SOURCE_DIR;
  std::map<std::string, std::vector<std::string>> byFamily;
  for (int i = 0; i < 4000; ++i) {
    std::string name = random.Name();
    auto found = familyOf.find(name);
    std::vector<std::string>& names = byFamily[found == familyOf.end() ? "other" : found->second];
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }

  std::map<std::string, int> answers;  // by form
  uint64_t done = 0;
  auto invoke = [&](const std::string& name) {
    if (done % 5000 == 4999) keys();  // keys that random PINs have locked or changed come back
    Args args;
    random.Fill(args, random.Count());
    const NPVariant* array = args.size() ? args.data() : nullptr;
    Returned answer = browser.Invoke(object, browser.Id(name), array, args.size());
    ++done;
    answers[!answer.ok ? "failed" : answer.type == NPVariantType_String ? "text"
                                   : answer.type == NPVariantType_Int32 ? "number" : "none"]++;
    if (!IsWellFormedAnswer(answer, name))
      return testing::AssertionFailure() << "call " << done << " of " << name << ": " << answer;
    if (browser.LiveBlocks() != 0)
      return testing::AssertionFailure() << "call " << done << " of " << name << ": blocks live";
    return testing::AssertionSuccess();
  };

  // The warm-up: every name, at random. Then rounds of blocks, one block of
  // calls per family, each measured: what the process keeps is that family's.
  const ULONGLONG start = GetTickCount64();
  const uint64_t warm = calls / 10;
  for (uint64_t i = 0; i < warm; ++i) ASSERT_TRUE(invoke(random.Name()));
  const uint64_t before = PrivateBytes();
  uint64_t during = 0, peak = before;
  std::map<std::string, FamilyGrowth> growth;
  const int rounds = longRun ? 10 : 2;
  const uint64_t block = std::max<uint64_t>(1, (calls - warm) / (rounds * byFamily.size()));
  for (int round = 0; round < rounds; ++round) {
    for (const auto& [family, names] : byFamily) {
      const uint64_t blockStart = PrivateBytes();
      for (uint64_t i = 0; i < block; ++i) ASSERT_TRUE(invoke(names[pick() % names.size()]));
      const uint64_t blockEnd = PrivateBytes();
      growth[family].calls += block;
      growth[family].bytes += static_cast<int64_t>(blockEnd) - static_cast<int64_t>(blockStart);
      peak = std::max(peak, blockEnd);
    }
    if (round == rounds / 2) during = PrivateBytes();
  }
  const uint64_t after = PrivateBytes();
  const double seconds = (GetTickCount64() - start) / 1000.0;
  const uint64_t measured = done - warm;
  std::printf("plug-in soak: %llu invokes in %.1f s; answers: %d text, %d number, %d none, %d failed; "
              "%d dialogs closed; private bytes after warm-up %llu, at 50%% %llu, peak %llu, after %llu "
              "(growth %lld, %.3f bytes a call); browser blocks live %zu, objects live before the page closes %zu\n",
              static_cast<unsigned long long>(done), seconds, answers["text"], answers["number"], answers["none"],
              answers["failed"], closer.closed(), static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(during), static_cast<unsigned long long>(peak),
              static_cast<unsigned long long>(after), static_cast<long long>(after - before),
              static_cast<double>(static_cast<int64_t>(after - before)) / measured, browser.LiveBlocks(),
              browser.LiveObjects());
  std::string byFamilyLine;
  for (const auto& [family, figures] : growth) {
    char line[160];
    std::snprintf(line, sizeof(line), "%s%s %llu calls %lld bytes (%.2f a call)", byFamilyLine.empty() ? "" : "; ",
                  family.c_str(), static_cast<unsigned long long>(figures.calls),
                  static_cast<long long>(figures.bytes), static_cast<double>(figures.bytes) / figures.calls);
    byFamilyLine += line;
  }
  std::printf("plug-in soak: growth by family after the warm-up: %s\n", byFamilyLine.c_str());
  EXPECT_GT(answers["text"], 0);
  EXPECT_GT(answers["failed"], 0);
  // Memory flat after the warm-up: the long run only, where the figure means something.
  if (longRun) {
    EXPECT_LT(static_cast<double>(static_cast<int64_t>(after - before)) / measured, 1.0);
  }
  // TearDown checks the accounting: every block given back, every object released.
}

}  // namespace
