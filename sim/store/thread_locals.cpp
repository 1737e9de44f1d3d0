// The C++ runtime's thread-local storage for the simulated libraries. mingw
// has no native TLS: every thread-local variable, and libstdc++'s per-thread
// exception state among them, goes through libgcc's emulation, which keeps
// each thread's variables under a key of the threads library. Its first use
// (the library's first exception) starts that library, which takes a TLS
// slot, a reader/writer lock with two semaphores and a record per thread, and
// gives none of it back when the library is unloaded. These two entry points
// take the place of libgcc's (the linker then leaves libgcc's out): each
// thread's variables hang off one slot of the library's own, and every block
// goes back when the thread ends or the library is unloaded.
#include "store/thread_locals.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {

// libgcc's record of one thread-local variable (the compiler emits one each).
struct __emutls_object {
  size_t size;
  size_t align;
  union {
    uintptr_t offset;  // the variable's number, from 1; 0 until its first use
    void* ptr;
  } loc;
  void* templ;  // its initial bytes, or null for zeros
};

void* __emutls_get_address(__emutls_object* object);
void __emutls_register_common(__emutls_object* object, size_t size, size_t align, void* templ);

}  // extern "C"

namespace {

// One thread's variables, in a list of every thread's for the unload.
struct ThreadVariables {
  ThreadVariables* next;
  ThreadVariables* previous;
  size_t count;
  void* variables[1];  // `count` of them, null until first used
};

SRWLOCK g_lock = SRWLOCK_INIT;
uintptr_t g_numbered = 0;
DWORD g_slot = TLS_OUT_OF_INDEXES;
ThreadVariables* g_threads = nullptr;

// The slot is taken straight from kernel32, not through this library's
// import table, where the library's lifetime code counts the slots the
// threads library takes.
DWORD TakeSlot() {
  using TlsAllocFn = DWORD(WINAPI*)();
  auto take = reinterpret_cast<TlsAllocFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "TlsAlloc")));
  return take != nullptr ? take() : TLS_OUT_OF_INDEXES;
}

void* NewVariable(const __emutls_object* object) {
  size_t align = object->align > sizeof(void*) ? object->align : sizeof(void*);
  void* block = std::malloc(object->size + sizeof(void*) + align - 1);
  if (block == nullptr) std::abort();  // as libgcc's: a thread-local variable cannot fail
  uintptr_t start = (reinterpret_cast<uintptr_t>(block) + sizeof(void*) + align - 1) & ~(uintptr_t{align} - 1);
  void* variable = reinterpret_cast<void*>(start);
  static_cast<void**>(variable)[-1] = block;
  if (object->templ != nullptr) std::memcpy(variable, object->templ, object->size);
  else std::memset(variable, 0, object->size);
  return variable;
}

void FreeVariable(void* variable) {
  if (variable != nullptr) std::free(static_cast<void**>(variable)[-1]);
}

// This thread's list, made or grown to hold variable `number`. Takes the lock.
ThreadVariables* ThreadListFor(ThreadVariables* old, uintptr_t number) {
  size_t count = number + 16;
  auto* grown = static_cast<ThreadVariables*>(std::calloc(1, sizeof(ThreadVariables) + count * sizeof(void*)));
  if (grown == nullptr) std::abort();
  grown->count = count;
  AcquireSRWLockExclusive(&g_lock);
  if (old != nullptr) {
    std::memcpy(grown->variables, old->variables, old->count * sizeof(void*));
    if (old->previous != nullptr) old->previous->next = old->next;
    else g_threads = old->next;
    if (old->next != nullptr) old->next->previous = old->previous;
  }
  grown->next = g_threads;
  if (g_threads != nullptr) g_threads->previous = grown;
  g_threads = grown;
  ReleaseSRWLockExclusive(&g_lock);
  std::free(old);
  TlsSetValue(g_slot, grown);
  return grown;
}

void FreeList(ThreadVariables* list) {
  for (size_t i = 0; i < list->count; ++i) FreeVariable(list->variables[i]);
  std::free(list);
}

}  // namespace

extern "C" void* __emutls_get_address(__emutls_object* object) {
  uintptr_t number = __atomic_load_n(&object->loc.offset, __ATOMIC_ACQUIRE);
  if (number == 0 || g_slot == TLS_OUT_OF_INDEXES) {
    AcquireSRWLockExclusive(&g_lock);
    if (g_slot == TLS_OUT_OF_INDEXES) g_slot = TakeSlot();
    number = object->loc.offset;
    if (number == 0) __atomic_store_n(&object->loc.offset, number = ++g_numbered, __ATOMIC_RELEASE);
    ReleaseSRWLockExclusive(&g_lock);
    if (g_slot == TLS_OUT_OF_INDEXES) std::abort();
  }
  auto* list = static_cast<ThreadVariables*>(TlsGetValue(g_slot));
  if (list == nullptr || list->count < number) list = ThreadListFor(list, number);
  void*& variable = list->variables[number - 1];
  if (variable == nullptr) variable = NewVariable(object);
  return variable;
}

extern "C" void __emutls_register_common(__emutls_object* object, size_t size, size_t align, void* templ) {
  if (object->size < size) {
    object->size = size;
    object->templ = nullptr;
  }
  if (object->align < align) object->align = align;
  if (templ != nullptr && size == object->size) object->templ = templ;
}

namespace sim {

void ThreadLocalsThreadEnded() {
  if (g_slot == TLS_OUT_OF_INDEXES) return;
  auto* list = static_cast<ThreadVariables*>(TlsGetValue(g_slot));
  if (list == nullptr) return;
  AcquireSRWLockExclusive(&g_lock);
  if (list->previous != nullptr) list->previous->next = list->next;
  else g_threads = list->next;
  if (list->next != nullptr) list->next->previous = list->previous;
  ReleaseSRWLockExclusive(&g_lock);
  TlsSetValue(g_slot, nullptr);
  FreeList(list);
}

void ReleaseThreadLocals() {
  AcquireSRWLockExclusive(&g_lock);
  ThreadVariables* list = g_threads;
  g_threads = nullptr;
  DWORD slot = g_slot;
  g_slot = TLS_OUT_OF_INDEXES;
  ReleaseSRWLockExclusive(&g_lock);
  while (list != nullptr) {
    ThreadVariables* next = list->next;
    FreeList(list);
    list = next;
  }
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
}

}  // namespace sim
