#include "store/library_lifetime.h"

#include <cstdlib>

#include "store/thread_locals.h"

// libstdc++'s own release of its emergency exception pool (the one it offers
// to leak checkers); declared here because no public header declares it.
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace sim {

namespace {

HMODULE g_module = nullptr;
bool g_unloading = false;

// The threads library takes a slot (TlsAlloc) on its first use and never
// frees it. With the library's own thread-local storage (thread_locals.cpp),
// locks and load-time tables nothing here should start it, but what the C++
// runtime does inside is not ours to rule out. Its TlsAlloc goes through this
// library's import table, where it is redirected here: the slots taken while
// the library is loaded are known, and given back when it is unloaded.
using TlsAllocFn = DWORD(WINAPI*)();
TlsAllocFn g_tlsAlloc = nullptr;
constexpr LONG kSlotsKept = 4;
DWORD g_slots[kSlotsKept];
volatile LONG g_slotCount = 0;

DWORD WINAPI RecordedTlsAlloc() {
  DWORD slot = g_tlsAlloc();
  if (slot != TLS_OUT_OF_INDEXES) {
    LONG index = InterlockedIncrement(&g_slotCount) - 1;
    if (index < kSlotsKept) g_slots[index] = slot;
  }
  return slot;
}

// Points this module's import of `name` from kernel32 at `replacement`;
// the function it pointed at before, or null when there is no such import.
void* RedirectKernelImport(const char* name, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(g_module);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (entry.VirtualAddress == 0) return nullptr;
  for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + entry.VirtualAddress); library->Name != 0;
       ++library) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + library->Name), "kernel32.dll") != 0) continue;
    if (library->OriginalFirstThunk == 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection))
        return nullptr;
      void* original = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
      return original;
    }
  }
  return nullptr;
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
  LONG taken = g_slotCount < kSlotsKept ? g_slotCount : kSlotsKept;
  if (taken > 0) {
    // This thread's record in the threads library's slot: the library only
    // keeps it for reuse after the thread detaches, in a list that goes with
    // the library.
    void* record = TlsGetValue(g_slots[0]);
    DetachThisThread();
    std::free(record);
    for (LONG i = 0; i < taken; ++i) TlsFree(g_slots[i]);
  }
  g_slotCount = 0;
  ReleaseThreadLocals();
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
  // The real one first: the import may be called the moment it is redirected.
  g_tlsAlloc = reinterpret_cast<TlsAllocFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "TlsAlloc")));
  if (g_tlsAlloc != nullptr) RedirectKernelImport("TlsAlloc", reinterpret_cast<void*>(&RecordedTlsAlloc));
}

void LibraryThreadDetached() { ThreadLocalsThreadEnded(); }

void LibraryDetaching(bool processEnding) { g_unloading = !processEnding; }

}  // namespace sim
