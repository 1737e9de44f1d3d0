// The simulated key's three libraries loaded, used and unloaded again and
// again in one process, as the product uses them (the SKF library once per
// operation, the CSP once per signature through advapi32): nothing may stay
// behind — no thread-local-storage slot, heap block, handle or thread.
// TARVEL_LIFETIME_CYCLES sets the cycles per library after a warm-up
// (default 300; scripts/soak.sh runs 100 000). Prints the growth per cycle.
#include <windows.h>

#include <tlhelp32.h>
#include <wincrypt.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/text.h"
#include "support/simulator.h"
#include "token/records.h"
#include "token/skf_api.h"
#include "token/zs_api.h"

namespace {

constexpr wchar_t kCsp[] = L"Morvane Cryptographic Service Provider 41307";
constexpr wchar_t kUserPinW[] = L"Life-pin-1618";
constexpr char kUserPin[] = "Life-pin-1618";
constexpr char kSerial[] = "0A0B0C0D0E0F1011";
constexpr wchar_t kSerialW[] = L"0A0B0C0D0E0F1011";
constexpr int kWarmUpCycles = 20;
// Heap bytes a cycle may leave: none (the limit only keeps a single stray
// block of the system's from failing a short run).
constexpr double kHeapBytesPerCycleLimit = 1;

int CyclesFromEnvironment() {
  const char* text = std::getenv("TARVEL_LIFETIME_CYCLES");
  int cycles = text != nullptr ? std::atoi(text) : 0;
  return cycles > 0 ? cycles : 300;
}

// What the process holds, as far as a library could keep it.
struct Holdings {
  DWORD nextTlsSlot = 0;        // the slot TlsAlloc would hand out next
  unsigned long long heapBytes = 0;  // bytes in use in every heap of the process
  int handles = 0;
  int threads = 0;
};

DWORD NextTlsSlot() {
  DWORD slot = TlsAlloc();
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
  return slot;
}

unsigned long long HeapBytesInUse() {
  HANDLE heaps[256];
  DWORD count = GetProcessHeaps(256, heaps);
  unsigned long long total = 0;
  for (DWORD i = 0; i < count && i < 256; ++i) {
    PROCESS_HEAP_ENTRY entry = {};
    if (!HeapLock(heaps[i])) continue;
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    HeapUnlock(heaps[i]);
  }
  return total;
}

// The process's handles, from the system's handle list (Wine has no
// GetProcessHandleCount, but lists handles).
int HandleCount() {
  struct Entry {
    PVOID object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG access;
    USHORT creatorBackTrace;
    USHORT objectType;
    ULONG attributes;
    ULONG reserved;
  };
  struct List {
    ULONG_PTR count;
    ULONG_PTR reserved;
    Entry entries[1];
  };
  constexpr ULONG kSystemExtendedHandleInformation = 64;
  constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);
  using QueryFn = NTSTATUS(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  std::vector<char> buffer(1 << 20);
  ULONG needed = 0;
  NTSTATUS status;
  while ((status = query(kSystemExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                         &needed)) == kInfoLengthMismatch && buffer.size() < (64u << 20))
    buffer.resize(buffer.size() * 2);
  if (status != 0) return -1;
  const List* list = reinterpret_cast<const List*>(buffer.data());
  int mine = 0;
  for (ULONG_PTR i = 0; i < list->count; ++i)
    if (list->entries[i].processId == GetCurrentProcessId()) ++mine;
  return mine;
}

int ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

Holdings Measure() {
  Holdings now;
  now.nextTlsSlot = NextTlsSlot();
  now.heapBytes = HeapBytesInUse();
  now.handles = HandleCount();
  now.threads = ThreadCount();
  return now;
}

std::wstring LibraryPath(const wchar_t* name) { return simtest::BinDirectory() + L"\\" + name; }

template <typename Fn>
Fn Entry(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// One cycle of a library: load it, `use` it, unload it; true when the use
// went as it should and the library is gone from the process again.
bool LibraryCycle(const wchar_t* file, const std::function<bool(HMODULE)>& use) {
  HMODULE module = LoadLibraryW(LibraryPath(file).c_str());
  if (module == nullptr) return false;
  bool ok = use(module);
  FreeLibrary(module);
  return ok && GetModuleHandleW(file) == nullptr;
}

// The vendor library: list the readers, open and close a session.
bool VendorLibraryCycle() {
  return LibraryCycle(L"WUA41307.dll", [](HMODULE module) {
    auto list = Entry<PFN_ZSListReaders>(module, "ZSListReaders");
    auto connect = Entry<PFN_ZSConnectDev>(module, "ZSConnectDev");
    auto disconnect = Entry<PFN_ZSDisconnectDev>(module, "ZSDisconnectDev");
    if (list == nullptr || connect == nullptr || disconnect == nullptr) return false;
    char readers[1024] = {};
    uint32_t length = sizeof(readers), count = 0;
    ZHANDLE session = nullptr;
    return list(readers, &length, &count) == 0 && connect("Reader 0", &session) == 0 && disconnect(session) == 0;
  });
}

// The SKF library, as one SKF operation of the product: list the devices,
// connect, list and open the application, close.
bool SkfLibraryCycle() {
  return LibraryCycle(L"SKFAPI58214.dll", [](HMODULE module) {
    auto enumDev = Entry<PFN_SKF_EnumDev>(module, "SKF_EnumDev");
    auto connect = Entry<PFN_SKF_ConnectDev>(module, "SKF_ConnectDev");
    auto enumApp = Entry<PFN_SKF_EnumApplication>(module, "SKF_EnumApplication");
    auto openApp = Entry<PFN_SKF_OpenApplication>(module, "SKF_OpenApplication");
    auto closeApp = Entry<PFN_SKF_CloseApplication>(module, "SKF_CloseApplication");
    auto disconnect = Entry<PFN_SKF_DisConnectDev>(module, "SKF_DisConnectDev");
    if (!enumDev || !connect || !enumApp || !openApp || !closeApp || !disconnect) return false;
    char names[1024] = {};
    uint32_t size = sizeof(names);
    SKFHANDLE device = nullptr, application = nullptr;
    if (enumDev(1, names, &size) != 0 || connect(names, &device) != 0) return false;
    size = sizeof(names);
    bool ok = enumApp(device, names, &size) == 0 && openApp(device, names, &application) == 0 &&
              closeApp(application) == 0;
    return disconnect(device) == 0 && ok;
  });
}

// The SKF library on a damaged store: it meets it with an exception inside
// (the C++ runtime's per-thread exception state comes into use) and refuses
// the call.
bool SkfLibraryCycleOnDamagedStore() {
  return LibraryCycle(L"SKFAPI58214.dll", [](HMODULE module) {
    auto enumDev = Entry<PFN_SKF_EnumDev>(module, "SKF_EnumDev");
    char names[1024] = {};
    uint32_t size = sizeof(names);
    return enumDev != nullptr && enumDev(1, names, &size) != 0;
  });
}

// One signature through advapi32, as Sign makes it: a context on the
// container (advapi32 loads the CSP), a SHA-1 hash, the signature, the
// context released (advapi32 unloads the CSP).
bool CspCycle() {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, L"c1", kCsp, PROV_RSA_FULL, 0)) return false;
  bool ok = false;
  HCRYPTHASH hash = 0;
  if (CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash)) {
    BYTE signature[256];
    DWORD size = sizeof(signature);
    ok = CryptHashData(hash, reinterpret_cast<const BYTE*>("abc"), 3, 0) &&
         CryptSignHashW(hash, AT_KEYEXCHANGE, nullptr, 0, signature, &size) && size == 128;
    CryptDestroyHash(hash);
  }
  CryptReleaseContext(provider, 0);
  return ok && GetModuleHandleW(L"WUCSP41307.dll") == nullptr;
}

struct Library {
  const char* name;
  std::function<bool()> cycle;
  bool needsCachedPin = false;  // the CSP takes the PIN from the vendor library's cache
  bool damagedStore = false;    // the cycles run on a store of their own that is not JSON
};

// Points the libraries at a store folder of its own, with a damaged store
// file, for as long as it lives.
class DamagedStore {
 public:
  DamagedStore() {
    wchar_t home[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TARVEL_SIM_HOME", home, MAX_PATH);
    home_ = home;
    std::wstring damaged = home_ + L"\\damaged";
    CreateDirectoryW(damaged.c_str(), nullptr);
    HANDLE file = CreateFileW((damaged + L"\\store.json").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    ok_ = file != INVALID_HANDLE_VALUE && WriteFile(file, "{ damaged", 9, &written, nullptr) && written == 9;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    SetEnvironmentVariableW(L"TARVEL_SIM_HOME", damaged.c_str());
  }
  DamagedStore(const DamagedStore&) = delete;
  DamagedStore& operator=(const DamagedStore&) = delete;
  ~DamagedStore() { SetEnvironmentVariableW(L"TARVEL_SIM_HOME", home_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::wstring home_;
  bool ok_ = false;
};

// The vendor library loaded for the rest of the test, as the product keeps
// it, with the user PIN in its cache; null when that failed.
std::unique_ptr<simtest::SimLibrary> VendorLibraryWithCachedPin() {
  auto vendor = std::make_unique<simtest::SimLibrary>();
  CachedPinRecord record{};
  std::strcpy(record.readerName, "Reader 0");
  std::strcpy(record.serialText, kSerial);
  std::strcpy(record.pin, kUserPin);
  bool cached = vendor->loaded() && vendor->api.ZSWriteCachedPin(&record, sizeof(record)) == 0;
  SecureZeroMemory(&record, sizeof(record));
  return cached ? std::move(vendor) : nullptr;
}

class SimLifetimeTest : public ::testing::TestWithParam<Library> {
 protected:
  static void SetUpTestSuite() {
    HMODULE csp = LoadLibraryW(LibraryPath(L"WUCSP41307.dll").c_str());
    ASSERT_NE(csp, nullptr);
    auto reg = Entry<HRESULT(WINAPI*)()>(csp, "DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    FreeLibrary(csp);

    ASSERT_TRUE(simtest::Sim({L"reset"}));
    ASSERT_TRUE(simtest::Sim({L"log", L"off"}));
    ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0", L"--serial", kSerialW, L"--user-pin", kUserPinW}));
    std::wstring p12 = sim::WideFromUtf8(std::string(TARVEL_FIXTURE_DIR) + "/ascii.p12");
    ASSERT_TRUE(simtest::Sim({L"container", L"add", L"Reader 0", L"c1", L"--p12", p12, L"--password",
                              L"fixture-p12", L"--spec", L"1"}));
    ASSERT_TRUE(simtest::Sim({L"skf", L"app", L"add", L"Reader 0", L"LIFE"}));
  }
};

TEST_P(SimLifetimeTest, CyclesKeepNothing) {
  const Library& library = GetParam();
  const int cycles = CyclesFromEnvironment();
  std::unique_ptr<simtest::SimLibrary> vendor;
  if (library.needsCachedPin) {
    vendor = VendorLibraryWithCachedPin();
    ASSERT_NE(vendor, nullptr);
  }
  std::unique_ptr<DamagedStore> damaged;
  if (library.damagedStore) {
    damaged = std::make_unique<DamagedStore>();
    ASSERT_TRUE(damaged->ok());
  }
  for (int i = 0; i < kWarmUpCycles; ++i) ASSERT_TRUE(library.cycle()) << "warm-up cycle " << i;
  const Holdings before = Measure();
  int failed = 0;
  for (int i = 0; i < cycles; ++i)
    if (!library.cycle()) ++failed;
  const Holdings after = Measure();
  const double heapPerCycle = (static_cast<double>(after.heapBytes) - static_cast<double>(before.heapBytes)) / cycles;
  std::printf("lifetime: %s, %d cycles: heap bytes %llu -> %llu (%.1f per cycle), handles %d -> %d, threads %d -> %d, "
              "next TLS slot %lu -> %lu\n",
              library.name, cycles, before.heapBytes, after.heapBytes, heapPerCycle, before.handles, after.handles,
              before.threads, after.threads, static_cast<unsigned long>(before.nextTlsSlot),
              static_cast<unsigned long>(after.nextTlsSlot));
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(after.nextTlsSlot, before.nextTlsSlot) << "a TLS slot kept";
  EXPECT_EQ(after.handles, before.handles) << "handles kept";
  EXPECT_EQ(after.threads, before.threads) << "threads kept";
  EXPECT_LE(heapPerCycle, kHeapBytesPerCycleLimit) << "heap blocks kept";
}

INSTANTIATE_TEST_SUITE_P(Libraries, SimLifetimeTest,
                         ::testing::Values(Library{"WUA41307.dll", VendorLibraryCycle},
                                           Library{"SKFAPI58214.dll", SkfLibraryCycle},
                                           Library{"WUCSP41307.dll", CspCycle, true},
                                           Library{"SKFAPI58214.dll on a damaged store",
                                                   SkfLibraryCycleOnDamagedStore, false, true}),
                         [](const ::testing::TestParamInfo<Library>& info) {
                           std::string name = info.param.name;
                           return name.substr(0, name.find('.')) + (info.param.damagedStore ? "DamagedStore" : "");
                         });

}  // namespace
