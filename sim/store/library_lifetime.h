// What a simulated library gives back when it is unloaded. The product loads
// the SKF library for each operation and the CSP for each signature, so a
// library that kept anything across a load and unload would exhaust the
// process in a day of use. Our own state goes with the library's static
// objects (none of them a guarded local static or a std::mutex, which the
// static runtime backs with memory it never frees), and the runtime's
// thread-local variables with thread_locals.cpp. This gives back the rest of
// what the static C++ runtime linked into the library keeps for the process:
// libstdc++'s emergency exception pool (about 73 KiB), and, should anything
// start the runtime's threads library, the thread-local-storage slot that
// library takes and never frees and the record (a heap block and two
// handles) it keeps for the calling thread.
//
// Each library's DllMain calls these:
//   DLL_PROCESS_ATTACH: sim::LibraryAttached(module);
//   DLL_THREAD_DETACH:  sim::LibraryThreadDetached();
//   DLL_PROCESS_DETACH: sim::LibraryDetaching(reserved != nullptr);
// The release runs after the library's static objects are destroyed, and
// only on FreeLibrary: at the end of the process there is nothing to give back.
#pragma once

#include <windows.h>

namespace sim {

void LibraryAttached(HMODULE module);
void LibraryThreadDetached();
void LibraryDetaching(bool processEnding);

// The in-process lock of a library's calls (std::lock_guard takes it). A
// std::mutex of the static runtime allocates on its first use and never
// frees (its destructor does nothing); a slim reader/writer lock holds nothing.
class LibraryLock {
 public:
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

}  // namespace sim
