#include "store/library_lifetime.h"

#include <pthread.h>

#include <cstdlib>

// libstdc++'s own release of its emergency exception pool (the one it offers
// to leak checkers); declared here because no public header declares it.
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace sim {

namespace {

HMODULE g_module = nullptr;
DWORD g_runtimeSlot = TLS_OUT_OF_INDEXES;
bool g_unloading = false;

// The threads library takes its slot (TlsAlloc) on its first use and never
// frees it. Made to take it now, at load, it takes the lowest free slot,
// which is known; the slot is ours to free only if this thread's record
// is in it (another thread may have taken that slot in between).
DWORD TakeRuntimeSlotNow() {
  DWORD next = TlsAlloc();
  if (next == TLS_OUT_OF_INDEXES) return next;
  TlsFree(next);
  pthread_self();
  return TlsGetValue(next) != nullptr ? next : TLS_OUT_OF_INDEXES;
}

// This thread leaves the library as if it ended: the library's own TLS
// callbacks (the threads library's among them) close the thread's handles
// and run its thread-local destructors, as at a thread's end.
void DetachThisThread() {
  auto* base = reinterpret_cast<const BYTE*>(g_module);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
  if (entry.VirtualAddress == 0) return;
  auto* directory = reinterpret_cast<const IMAGE_TLS_DIRECTORY*>(base + entry.VirtualAddress);
  auto* callback = reinterpret_cast<PIMAGE_TLS_CALLBACK*>(directory->AddressOfCallBacks);
  for (; callback != nullptr && *callback != nullptr; ++callback) (*callback)(g_module, DLL_THREAD_DETACH, nullptr);
}

void ReleaseRuntime() {
  if (g_runtimeSlot != TLS_OUT_OF_INDEXES) {
    // The thread's record: the threads library only keeps it for reuse
    // after the thread detaches, in a list that goes with the library.
    void* record = TlsGetValue(g_runtimeSlot);
    DetachThisThread();
    std::free(record);
    TlsFree(g_runtimeSlot);
    g_runtimeSlot = TLS_OUT_OF_INDEXES;
  }
  __gnu_cxx::__freeres();
}

// Constructed before every other static object of the library, so destroyed
// after all of them: the last code of the library that runs.
struct FinalRelease {
  ~FinalRelease() {
    if (g_unloading) ReleaseRuntime();
  }
};
FinalRelease g_finalRelease __attribute__((init_priority(101)));

}  // namespace

void LibraryAttached(HMODULE module) {
  g_module = module;
  g_runtimeSlot = TakeRuntimeSlotNow();
}

void LibraryDetaching(bool processEnding) { g_unloading = !processEnding; }

}  // namespace sim
