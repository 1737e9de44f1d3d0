// Benchmark, not a test (disabled; scripts/bench.sh runs it): one call into
// the plug-in's scriptable object against one into an object of the host's
// own that does nothing, both through the browser's invoke path, side by side
// in interleaved rounds. The plug-in's call is a refused argument count,
// answered with its text before any key is touched.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "plugin_host.h"

namespace {

constexpr int kCallsPerRound = 20000;
constexpr int kRounds = 5;

// The host's own object: invoke succeeds with a text from the browser's allocator, as the plug-in's does.
bool HostInvoke(NPObject*, NPIdentifier, const NPVariant*, uint32_t, NPVariant* result) {
  static const char kText[] = "ok";
  auto* block = static_cast<char*>(FakeBrowser::Get().Alloc(sizeof(kText)));
  std::memcpy(block, kText, sizeof(kText));
  result->type = NPVariantType_String;
  result->value.stringValue.UTF8Characters = block;
  result->value.stringValue.UTF8Length = sizeof(kText) - 1;
  return true;
}

template <typename Call>
double MicrosecondsPerCall(Call&& call) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int i = 0; i < kCallsPerRound; ++i) call();
  QueryPerformanceCounter(&end);
  return (end.QuadPart - start.QuadPart) * 1e6 / frequency.QuadPart / kCallsPerRound;
}

TEST_F(PluginHostTest, DISABLED_InvokeBesideTheHostsNoop) {
  NPObject* plugin = page->Scriptable();
  ASSERT_NE(plugin, nullptr);
  NPClass hostClass = {};
  hostClass.structVersion = 3;
  hostClass.invoke = HostInvoke;
  NPObject host = {&hostClass, 1};
  const Args none;
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    double ours = MicrosecondsPerCall([&] { browser.Invoke(plugin, "ZCOMCheckUserPin", none); });
    double noop = MicrosecondsPerCall([&] { browser.Invoke(&host, "ZCOMCheckUserPin", none); });
    ratios.push_back(ours / noop);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("npapi.invoke/host_noop      %.2f  (goal none: a refused call of the plug-in beside a host object)\n",
              ratios[kRounds / 2]);
}

}  // namespace
