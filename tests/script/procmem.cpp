// Writes the private bytes (committed private memory) of the process that
// started this one into the file named by the first argument. The soak
// script runs it before and after its calls to see what they leave behind.
#include <windows.h>
#include <psapi.h>

#include <cstdio>

#include "parent_process.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ParentProcessId());
  if (process == nullptr) return 1;
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof(counters);
  BOOL ok = GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
  CloseHandle(process);
  if (!ok) return 1;
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  // Windows reports the commit charge in both fields; Wine only in PagefileUsage.
  SIZE_T privateBytes = counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
  std::fprintf(out, "%llu\n", static_cast<unsigned long long>(privateBytes));
  std::fclose(out);
  return 0;
}
