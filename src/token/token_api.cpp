/*
 * Finds the token library, resolves its exports by name into one static table and hands that table
 * out. GetTokenApi holds the lock while it clears the table once and runs LoadTokenApi; after a
 * complete binding, later calls return at once. The library's file name comes from a string
 * resource and is tried in the own module's directory, then in the system directory. Callers get
 * the table even when binding failed, so its slots can be null.
 */
#include "token/token_api.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/library_loader.h"
#include "platform/own_module.h"

namespace {

constexpr uint32_t kPathSize = 260;
constexpr uint32_t kLibraryNameResource = 65531;

CTokenApi g_table;
bool g_tableCreated = false;
bool g_bound = false;
// The first binding may be asked for from several threads; serialise it.
std::mutex g_bindLock;

// Lets the slots be filled by index, which needs `module` to stay the last member, after all the
// entry points.
void** SlotArray(CTokenApi* table) { return reinterpret_cast<void**>(table); }

static_assert(sizeof(CTokenApi) == (kTokenEntryPointCount + 1) * sizeof(void*),
              "the table is 100 slots and the module handle");

// Joins dir + "\" + name into out; false when it does not fit.
bool JoinPath(const char* dir, const char* name, char* out, uint32_t capacity) {
  size_t dirLength = std::strlen(dir);
  size_t nameLength = std::strlen(name);
  // The two extra bytes are the backslash and the final NUL: 10 + 1 + 8 + 1 needs a capacity of
  // 20.
  if (dirLength + 1 + nameLength + 1 > capacity) return false;
  std::memcpy(out, dir, dirLength);
  out[dirLength] = '\\';
  std::memcpy(out + dirLength + 1, name, nameLength + 1);
  return true;
}

void* LoadFrom(const char* dir, const char* name) {
  // Directory and name are at most 259 characters each, so the longest join, 259 + 1 + 259 + 1 =
  // 520, just fits.
  char path[kPathSize * 2] = {};
  if (!JoinPath(dir, name, path, sizeof(path))) return nullptr;
  return platform::LoadLibraryFromPath(path);
}

}  // namespace

const char* const kTokenEntryPointNames[kTokenEntryPointCount] = {
#define TARVEL_SLOT_NAME(name, type) #name,
    ZS_ENTRY_POINTS(TARVEL_SLOT_NAME)
#undef TARVEL_SLOT_NAME
};

void GetModuleDir(char* out, uint32_t capacity) {
  if (capacity == 0) return;
  // Emptied first, so every early return below leaves "".
  out[0] = '\0';
  char path[kPathSize] = {};
  if (!platform::GetOwnModulePath(path, sizeof(path))) return;
  path[kPathSize - 1] = '\0';
  char* lastSlash = std::strrchr(path, '\\');
  if (lastSlash == nullptr) return;
  *lastSlash = '\0';
  size_t length = std::strlen(path);
  if (length + 1 > capacity) return;
  std::memcpy(out, path, length + 1);
}

uint32_t LoadTokenApi(CTokenApi* table) {
  char fileName[kPathSize] = {};
  platform::LoadOwnString(kLibraryNameResource, fileName, sizeof(fileName));
  fileName[kPathSize - 1] = '\0';

  char ownDir[kPathSize] = {};
  GetModuleDir(ownDir, sizeof(ownDir));
  void* module = LoadFrom(ownDir, fileName);
  if (module == nullptr) {
    char systemDir[kPathSize] = {};
    uint32_t length = platform::GetSystemDirectoryPath(systemDir, sizeof(systemDir));
    if (length > 0 && length < sizeof(systemDir)) module = LoadFrom(systemDir, fileName);
  }
  if (module == nullptr) return kStatusLibraryUnavailable;

  table->module = module;
  void** slots = SlotArray(table);
  for (int i = 0; i < kTokenEntryPointCount; ++i) slots[i] = platform::GetExport(module, kTokenEntryPointNames[i]);

  // Only these four decide the outcome; a null in another slot still counts as complete.
  bool essentials = table->ZSErase && table->ZSFormat && table->ZSConnectDev && table->ZSListReaders;
  return essentials ? kBindComplete : kBindIncomplete;
}

void UnloadTokenApi() {
  if (g_table.module != nullptr) {
    platform::FreeLibraryModule(g_table.module);
    g_table.module = nullptr;
  }
  g_bound = false;
}

CTokenApi* GetTokenApi() {
  std::lock_guard<std::mutex> guard(g_bindLock);
  if (!g_tableCreated) {
    std::memset(&g_table, 0, sizeof(g_table));
    g_tableCreated = true;
    // Registered under g_tableCreated, so repeated binding attempts don't register it again.
    std::atexit(UnloadTokenApi);
  }
  if (g_bound) return &g_table;
  g_bound = true;
  if (LoadTokenApi(&g_table) != kBindComplete) g_bound = false;
  return &g_table;
}

// g_tableCreated stays true, which keeps the exit handler from being registered twice.
void ResetTokenApiForTest() {
  std::lock_guard<std::mutex> guard(g_bindLock);
  if (g_table.module != nullptr) platform::FreeLibraryModule(g_table.module);
  std::memset(&g_table, 0, sizeof(g_table));
  g_bound = false;
}
