// Time per call of the simulated vendor library, loaded as a page's process
// loads it: a read-only call (ZSGetDevState on one key) with the call log off
// and on, against SimBenchNoop, an export that does nothing. Rounds of the
// three are interleaved; each figure is the median of the rounds. Prints
// "name  value  (goal ...)" lines. Run by scripts/bench-sim.sh, which has
// put one key in "Reader 0" of %TARVEL_SIM_HOME%.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "token/zs_api.h"

namespace {

constexpr int kRounds = 5;
constexpr int kCallsPerRound = 20000;

using GetDevState = ZSTATUS (*)(const char*, uint32_t*);
using Noop = ZSTATUS (*)();

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring full = path;
  return full.substr(0, full.find_last_of(L'\\'));
}

// tarvel-sim log on|off, from the bin folder above this one.
bool SetCallLog(bool on) {
  std::wstring command = L"\"" + ExeFolder() + L"\\..\\tarvel-sim.exe\" log " + (on ? L"on" : L"off");
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return false;
  WaitForSingleObject(info.hProcess, 60000);
  DWORD exitCode = 1;
  GetExitCodeProcess(info.hProcess, &exitCode);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return exitCode == 0;
}

}  // namespace

int main() {
  HMODULE library = LoadLibraryW((ExeFolder() + L"\\WUA41307.dll").c_str());
  auto devState = reinterpret_cast<GetDevState>(reinterpret_cast<void*>(GetProcAddress(library, "ZSGetDevState")));
  auto noop = reinterpret_cast<Noop>(reinterpret_cast<void*>(GetProcAddress(library, "SimBenchNoop")));
  if (devState == nullptr || noop == nullptr) {
    std::fprintf(stderr, "sim_bench: bench\\WUA41307.dll with SimBenchNoop not found\n");
    return 1;
  }
  uint32_t state = 0;
  if (devState("Reader 0", &state) != 0 || state != 32) {
    std::fprintf(stderr, "sim_bench: expected a key in Reader 0\n");
    return 1;
  }
  bool switchable = true;
  std::vector<double> noops, logOff, logOn;
  for (int round = 0; round < kRounds; ++round) {
    noops.push_back(MicrosecondsPerCall(kCallsPerRound, [&] { noop(); }));
    switchable = SetCallLog(false) && switchable;
    for (int i = 0; i < 20; ++i) devState("Reader 0", &state);  // the change seen, the store read again
    logOff.push_back(MicrosecondsPerCall(kCallsPerRound, [&] { devState("Reader 0", &state); }));
    switchable = SetCallLog(true) && switchable;
    for (int i = 0; i < 20; ++i) devState("Reader 0", &state);
    logOn.push_back(MicrosecondsPerCall(kCallsPerRound, [&] { devState("Reader 0", &state); }));
  }
  double noopUs = Median(noops), offUs = Median(logOff), onUs = Median(logOn);
  if (!switchable) std::printf("(tarvel-sim log on|off failed: both figures are with the log as it was)\n");
  std::printf("sim.noop_export_us          %8.3f  (goal none: the cost of a call into the DLL)\n", noopUs);
  std::printf("sim.read_call_log_off_us    %8.2f  (goal <= 10)\n", offUs);
  std::printf("sim.read_call_log_on_us     %8.2f  (goal <= 25)\n", onUs);
  std::printf("sim.read_call_log_off/noop  %8.0f  (goal none)\n", offUs / noopUs);
  std::printf("sim.read_call_log_on/noop   %8.0f  (goal none)\n", onUs / noopUs);
  return 0;
}
