#include "token/skf_api.h"

#include <cstring>
#include <mutex>

#include "codec/hex.h"
#include "platform/library_loader.h"
#include "platform/skf_loader.h"
#include "token/key_session.h"

namespace {

constexpr uint32_t kSerialListSize = 1024;  // the reader list of the serial check
constexpr uint32_t kSerialFieldSize = 32;

CSkfApi g_skf;
// Held from the start of an SKF operation to its end.
std::mutex g_skfLock;

// The first name of a list (size bytes), or null when it holds none.
const char* FirstName(const char* list, uint32_t size) {
  const char* first = nullptr;
  ForEachSkfName(list, size, [&](const char* name) {
    first = name;
    return false;
  });
  return first;
}

// Reads a name list of the library into buffer (capacity bytes, cleared
// first); the bytes it may be read over, never past the buffer.
template <typename Enumerate>
SKFSTATUS ReadNameList(Enumerate&& enumerate, char* buffer, uint32_t capacity, uint32_t* used) {
  std::memset(buffer, 0, capacity);
  // Goes in as the capacity and comes back as the library's figure, which is then capped: 200
  // reported for a 64-byte buffer gives 64 in *used.
  uint32_t size = capacity;
  SKFSTATUS status = enumerate(buffer, &size);
  *used = size < capacity ? size : capacity;
  return status;
}

// The device of the matched key in a device list.
const char* ChooseDevice(const char* list, uint32_t size, const SkfKeyMatch& match) {
  const char* chosen = nullptr;
  uint32_t count = 0;
  ForEachSkfName(list, size, [&](const char* name) {
    ++count;
    if (chosen == nullptr && std::strcmp(name, match.reader) == 0) chosen = name;
    return true;
  });
  // Without a matching name, a lone device is taken only if one key was counted; with two keys it
  // might belong to the other one.
  if (chosen == nullptr && count == 1 && match.presentKeys == 1) chosen = FirstName(list, size);
  return chosen;
}

}  // namespace

const char* const kSkfEntryPointNames[kSkfEntryPointCount] = {
#define TARVEL_SKF_SLOT_NAME(name, type) #name,
    SKF_ENTRY_POINTS(TARVEL_SKF_SLOT_NAME)
#undef TARVEL_SKF_SLOT_NAME
};

CSkfApi* GetSkfApi() { return &g_skf; }

void LoadSkfLibrary() {
  g_skf.module = platform::LoadLibraryFromPath(platform::SkfLibraryPath());
  if (g_skf.module == nullptr) return;
#define TARVEL_RESOLVE_SKF_SLOT(name, type) \
  g_skf.name = reinterpret_cast<type>(platform::GetExport(g_skf.module, #name));
  SKF_ENTRY_POINTS(TARVEL_RESOLVE_SKF_SLOT)
#undef TARVEL_RESOLVE_SKF_SLOT
}

bool SkfLibraryComplete() {
  // CloseSkf clears only module, so the slots may still hold addresses from an earlier load; this
  // test has to come first.
  if (g_skf.module == nullptr) return false;
#define TARVEL_CHECK_SKF_SLOT(name, type) \
  if (g_skf.name == nullptr) return false;
  SKF_ENTRY_POINTS(TARVEL_CHECK_SKF_SLOT)
#undef TARVEL_CHECK_SKF_SLOT
  return true;
}

int IsKeySerialPresent(const char* serialText, SkfKeyMatch* match) {
  SkfKeyMatch found;
  if (serialText == nullptr) {
    if (match != nullptr) *match = found;
    return 0;
  }
  char list[kSerialListSize] = {};
  uint32_t length = sizeof(list);
  uint32_t count = 0;
  CallEntry(&CTokenApi::ZSListReaders, list, &length, &count);  // a failed listing leaves the list empty
  PFN_ZSGetDevState getState = GetTokenApi()->ZSGetDevState;
  if (getState != nullptr) {
    ForEachListedName(list, sizeof(list), [&](const char* reader) {
      uint32_t state = 0;
      // The status is not examined: a query that leaves state at 0 just skips this reader, where
      // ForEachPresentKey would end the walk.
      getState(reader, &state);
      if (state != kReaderStatePresent) return true;
      KeySession key;  // closed on every path out of this reader, the stop of the walk included
      // A failure here or in the serial read ends the walk but keeps what was found, so a match in
      // an earlier reader still returns 1.
      if (key.OpenReader(reader) != 0) return false;
      uint8_t serial[kSerialBytes] = {};
      if (CallEntry(&CTokenApi::ZSGetSerial, key.handle(), serial) != 0) return false;
      char text[kSerialFieldSize] = {};
      HexEncode(serial, kSerialBytes, text);
      // Keys after the match are counted too, because ChooseDevice needs to know whether the
      // matched key was the only one.
      ++found.presentKeys;
      if (!found.present && std::strcmp(text, serialText) == 0) {
        found.present = true;
        std::memcpy(found.reader, key.readerName(), sizeof(found.reader));
      }
      return true;
    });
  }
  if (match != nullptr) *match = found;
  return found.present ? 1 : 0;
}

// Calls the slots without testing them, so SkfOperation::Load must have returned 0 first. If a
// step after the connection fails, *device stays set for the caller to close.
SKFSTATUS OpenSkfApplication(const SkfKeyMatch& match, SKFHANDLE* device, SKFHANDLE* application) {
  CSkfApi* api = GetSkfApi();
  char devices[kSkfNameListSize];
  uint32_t used = 0;
  SKFSTATUS status = ReadNameList(
      [&](char* buffer, uint32_t* size) { return api->SKF_EnumDev(1, buffer, size); }, devices, sizeof(devices), &used);
  if (status != 0) return status;
  const char* name = ChooseDevice(devices, used, match);
  if (name == nullptr) return kStatusNoKeyAtIndex;
  status = api->SKF_ConnectDev(name, device);
  if (status != 0) return status;

  char applications[kSkfNameListSize];
  status = ReadNameList([&](char* buffer, uint32_t* size) { return api->SKF_EnumApplication(*device, buffer, size); },
                        applications, sizeof(applications), &used);
  if (status != 0) return status;
  const char* first = FirstName(applications, used);
  return api->SKF_OpenApplication(*device, first != nullptr ? first : "", application);
}

int OpenSkfFile(const char* fileName, const SkfKeyMatch& match, SKFHANDLE* device, SKFHANDLE* application) {
  if (OpenSkfApplication(match, device, application) != 0) return 0;
  char files[kSkfFileListSize];
  uint32_t used = 0;
  SKFSTATUS status = ReadNameList(
      [&](char* buffer, uint32_t* size) { return GetSkfApi()->SKF_EnumFiles(*application, buffer, size); }, files,
      sizeof(files), &used);
  if (status != 0 || fileName == nullptr) return 0;
  int exists = 0;
  ForEachSkfName(files, used, [&](const char* name) {
    if (std::strcmp(name, fileName) == 0) exists = 1;
    return exists == 0;
  });
  return exists;
}

void CloseSkf(SKFHANDLE device, SKFHANDLE application) {
  CSkfApi* api = GetSkfApi();
  if (api->module == nullptr) return;
  // The close calls run code inside the library, so unloading comes last. The slots are tested
  // because an incomplete load also ends here.
  if (application != nullptr && api->SKF_CloseApplication != nullptr) api->SKF_CloseApplication(application);
  if (device != nullptr && api->SKF_DisConnectDev != nullptr) api->SKF_DisConnectDev(device);
  platform::FreeLibraryModule(api->module);
  api->module = nullptr;
}

SkfOperation::SkfOperation() { g_skfLock.lock(); }

SkfOperation::~SkfOperation() {
  // Closing comes before the unlock, or another thread could load the table while this one is
  // still unloading it.
  if (loaded_) CloseSkf(device, application);
  g_skfLock.unlock();
}

ZSTATUS SkfOperation::Load() {
  LoadSkfLibrary();
  // Set even when an export is missing, so the destructor unloads a library that Load has
  // rejected.
  loaded_ = g_skf.module != nullptr;
  return SkfLibraryComplete() ? 0 : kStatusLibraryUnavailable;
}

void ResetSkfApiForTest() {
  // The mutex is not recursive, so this must not run on a thread that holds an SkfOperation.
  std::lock_guard<std::mutex> guard(g_skfLock);
  if (g_skf.module != nullptr) platform::FreeLibraryModule(g_skf.module);
  std::memset(&g_skf, 0, sizeof(g_skf));
}
