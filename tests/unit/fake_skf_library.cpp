// The fake SKF library: devices of the fake vendor library's present keys,
// their applications and files, every call traced beside the vendor calls.
#include "fake_skf_library.h"

#include <algorithm>
#include <cstring>

#include "platform/skf_loader.h"

namespace {

FakeSkfLibrary& S() { return FakeSkfLibrary::Get(); }
FakeKeyTable& T() { return FakeKeyTable::Get(); }

// Looked up afresh on each call, so a test can change a reader's state while handles are open and
// the next call on them gives kSarDeviceRemoved.
bool DevicePresent(const std::string& reader) {
  FakeReader* found = T().FindReader(reader);
  return found != nullptr && found->state == kReaderStatePresent;
}

// Each name ends in a zero byte and one more zero ends the list: "ab" and "c" take 3 + 2 + 1 = 6
// bytes, and an empty list takes 1. A null list asks for the size alone; a short buffer gets the
// needed size and kSarBufferTooSmall, with nothing copied.
SKFSTATUS AnswerNames(const std::vector<std::string>& names, char* list, uint32_t* size) {
  if (size == nullptr) return kSarInvalidParam;
  std::string bytes;
  for (const std::string& name : names) bytes += name + '\0';
  bytes += '\0';
  uint32_t needed = static_cast<uint32_t>(bytes.size());
  if (list == nullptr) {
    *size = needed;
    return 0;
  }
  if (*size < needed) {
    *size = needed;
    return kSarBufferTooSmall;
  }
  std::memcpy(list, bytes.data(), needed);
  *size = needed;
  return 0;
}

// A call on a device handle: traced under its reader, then a scripted
// failure, an unknown handle, a key that left, or body(reader).
template <typename Body>
SKFSTATUS OnDevice(const char* entry, SKFHANDLE handle, Body&& body) {
  std::string* reader = S().DeviceOf(handle);
  SKFSTATUS status = T().Enter(entry, reader != nullptr ? *reader : "?");
  if (status != 0) return status;
  if (reader == nullptr) return kSarInvalidHandle;
  if (!DevicePresent(*reader)) return kSarDeviceRemoved;
  return body(*reader);
}

// As OnDevice, but for an application handle. ApplicationOf fills in reader whenever the handle is
// known, so an empty reader means an unknown handle, while a reader without an application means
// the application is gone, for example after SKF_Erase.
template <typename Body>
SKFSTATUS OnApplication(const char* entry, SKFHANDLE handle, Body&& body) {
  std::string reader;
  FakeSkfApplication* application = S().ApplicationOf(handle, &reader);
  SKFSTATUS status = T().Enter(entry, reader.empty() ? "?" : reader);
  if (status != 0) return status;
  if (reader.empty()) return kSarInvalidHandle;
  if (!DevicePresent(reader)) return kSarDeviceRemoved;
  if (application == nullptr) return kSarAppNotExists;
  return body(*application);
}

// A reader in unlisted is missing from this list only; SKF_ConnectDev still opens it by name,
// since it asks just for presence.
SKFSTATUS SKF_EnumDev(int32_t, char* list, uint32_t* size) {
  SKFSTATUS status = T().Enter("SKF_EnumDev", "");
  if (status != 0) return status;
  std::vector<std::string> names;
  for (const FakeReader& reader : T().readers)
    if (reader.state == kReaderStatePresent && S().unlisted.count(reader.name) == 0) names.push_back(reader.name);
  return AnswerNames(names, list, size);
}

SKFSTATUS SKF_ConnectDev(const char* name, SKFHANDLE* device) {
  SKFSTATUS status = T().Enter("SKF_ConnectDev", name != nullptr ? name : "?");
  if (status != 0) return status;
  if (name == nullptr || device == nullptr) return kSarInvalidParam;
  if (!DevicePresent(name)) return kSarDeviceRemoved;
  *device = S().OpenDevice(name);
  return 0;
}

// Presence is not tested, so the handle of a key that has left can still be closed and
// OpenHandles() can return to zero.
SKFSTATUS SKF_DisConnectDev(SKFHANDLE device) {
  std::string* reader = S().DeviceOf(device);
  T().Enter("SKF_DisConnectDev", reader != nullptr ? *reader : "?");
  return S().CloseDevice(device) ? 0 : kSarInvalidHandle;
}

SKFSTATUS SKF_GetDevState(const char* name, uint32_t* state) {
  T().Enter("SKF_GetDevState", name != nullptr ? name : "?");
  if (name == nullptr || state == nullptr) return kSarInvalidParam;
  *state = DevicePresent(name) ? 1 : 0;
  return 0;
}

SKFSTATUS SKF_VerifyPIN(SKFHANDLE application, uint32_t type, const char* pin, uint32_t* retries) {
  return OnApplication("SKF_VerifyPIN", application, [&](FakeSkfApplication& app) -> SKFSTATUS {
    if (type != kSkfAdminPinType || pin == nullptr || retries == nullptr) return kSarInvalidParam;
    // Tested before the PIN is compared, so once no tries are left even the right PIN is refused.
    // Starting from 6, the first wrong PIN reports 5 left with kSarPinIncorrect, and the sixth
    // reports 0 with kSarPinLocked.
    if (app.adminTriesLeft == 0) return kSarPinLocked;
    if (app.adminPin == pin) {
      app.adminTriesLeft = 6;
      // SKF_Erase relies on this mark.
      app.adminVerified = true;
      return 0;
    }
    *retries = static_cast<uint32_t>(--app.adminTriesLeft);
    return app.adminTriesLeft == 0 ? kSarPinLocked : kSarPinIncorrect;
  });
}

// Refuses whatever it is given; among the entry points, SKF_Format is the one that creates an
// application.
SKFSTATUS SKF_CreateApplication(SKFHANDLE, const char*, const char*, uint32_t, const char*, uint32_t, uint32_t,
                                SKFHANDLE*) {
  T().Enter("SKF_CreateApplication", "");
  return kSarInvalidParam;
}

SKFSTATUS SKF_EnumApplication(SKFHANDLE device, char* list, uint32_t* size) {
  return OnDevice("SKF_EnumApplication", device, [&](const std::string& reader) {
    std::vector<std::string> names;
    for (const FakeSkfApplication& app : S().ApplicationsOf(reader)) names.push_back(app.name);
    return AnswerNames(names, list, size);
  });
}

// Each successful open gives a new handle, even for an application that is already open, and each
// needs its own close.
SKFSTATUS SKF_OpenApplication(SKFHANDLE device, const char* name, SKFHANDLE* application) {
  return OnDevice("SKF_OpenApplication", device, [&](const std::string& reader) -> SKFSTATUS {
    if (name == nullptr || application == nullptr) return kSarInvalidParam;
    for (const FakeSkfApplication& app : S().ApplicationsOf(reader)) {
      if (app.name != name) continue;
      *application = S().OpenApplication(reader, name);
      return 0;
    }
    return kSarAppNotExists;
  });
}

SKFSTATUS SKF_CloseApplication(SKFHANDLE application) {
  std::string reader;
  // Called only to fill in reader for the trace. The application itself may be gone; its handle
  // can still be closed.
  S().ApplicationOf(application, &reader);
  T().Enter("SKF_CloseApplication", reader.empty() ? "?" : reader);
  return S().CloseApplication(application) ? 0 : kSarInvalidHandle;
}

SKFSTATUS SKF_EnumFiles(SKFHANDLE application, char* list, uint32_t* size) {
  return OnApplication("SKF_EnumFiles", application, [&](FakeSkfApplication& app) {
    std::vector<std::string> names;
    for (const FakeSkfFile& file : app.files) names.push_back(file.name);
    return AnswerNames(names, list, size);
  });
}

SKFSTATUS SKF_CreateFile(SKFHANDLE application, const char* name, uint32_t size, uint32_t readRights,
                         uint32_t writeRights) {
  return OnApplication("SKF_CreateFile", application, [&](FakeSkfApplication& app) -> SKFSTATUS {
    // Names of 1 to 31 characters are accepted.
    if (name == nullptr || std::strlen(name) == 0 || std::strlen(name) > 31) return 0x0A000009u;  // name length
    if (app.FindFile(name) != nullptr) return kSarFileExists;
    // The file gets its full size now, filled with zero bytes; SKF_WriteFile changes bytes within
    // that size and never extends it.
    app.files.push_back({name, std::string(size, '\0'), readRights, writeRights});
    return 0;
  });
}

SKFSTATUS SKF_WriteFile(SKFHANDLE application, const char* name, uint32_t offset, const uint8_t* data,
                        uint32_t size) {
  return OnApplication("SKF_WriteFile", application, [&](FakeSkfApplication& app) -> SKFSTATUS {
    if (data == nullptr) return kSarInvalidParam;  // input is never "or null"
    FakeSkfFile* file = name != nullptr ? app.FindFile(name) : nullptr;
    if (file == nullptr) return 0x0A000031u;  // no such file
    if (file->writeRights != kSkfAnyoneRight) return kSarNotLoggedIn;
    if (uint64_t{offset} + size > file->data.size()) return kSarIndataLen;
    if (size > 0) std::memcpy(file->data.data() + offset, data, size);
    return 0;
  });
}

SKFSTATUS SKF_ReadFile(SKFHANDLE application, const char* name, uint32_t offset, uint32_t size, uint8_t* out,
                       uint32_t* outLength) {
  return OnApplication("SKF_ReadFile", application, [&](FakeSkfApplication& app) -> SKFSTATUS {
    FakeSkfFile* file = name != nullptr ? app.FindFile(name) : nullptr;
    if (file == nullptr) return 0x0A000031u;
    if (out == nullptr || outLength == nullptr) return kSarInvalidParam;
    // Must come before the subtraction below, which would wrap for an offset past the end. An
    // offset equal to the size is allowed and reads 0 bytes.
    if (offset > file->data.size()) return kSarIndataLen;
    // A read past the end is shortened: 5 bytes from offset 8 of a 10-byte file give 2. *outLength
    // carries the buffer's capacity in and this count out.
    uint32_t count = std::min<uint32_t>(size, static_cast<uint32_t>(file->data.size()) - offset);
    if (*outLength < count) return kSarBufferTooSmall;
    std::memcpy(out, file->data.data() + offset, count);
    *outLength = count;
    return 0;
  });
}

SKFSTATUS SKF_Erase(SKFHANDLE device) {
  return OnDevice("SKF_Erase", device, [&](const std::string& reader) -> SKFSTATUS {
    auto& apps = S().ApplicationsOf(reader);
    // One application with a verified admin PIN is enough to erase them all, and a device without
    // applications needs no PIN.
    bool verified = apps.empty() || std::any_of(apps.begin(), apps.end(), [](auto& a) { return a.adminVerified; });
    if (!verified) return kSarNotLoggedIn;
    // Application handles stay open after this; calls on them find no application by name and give
    // kSarAppNotExists.
    apps.clear();
    return 0;
  });
}

SKFSTATUS SKF_Format(SKFHANDLE device, const SkfFormatParams* params) {
  return OnDevice("SKF_Format", device, [&](const std::string& reader) -> SKFSTATUS {
    if (params == nullptr || params->applicationName == nullptr || params->adminPin == nullptr ||
        params->userPin == nullptr)
      return kSarInvalidParam;
    auto& apps = S().ApplicationsOf(reader);
    // A device that still holds an application must go through SKF_Erase first.
    if (!apps.empty()) return kSarAppExists;
    // The new application starts unverified, so erasing it again takes a fresh SKF_VerifyPIN.
    FakeSkfApplication app;
    app.name = params->applicationName;
    app.adminPin = params->adminPin;
    app.userPin = params->userPin;
    app.adminRetries = static_cast<uint32_t>(params->adminRetryCount);
    app.userRetries = static_cast<uint32_t>(params->userRetryCount);
    apps.push_back(app);
    return 0;
  });
}

}  // namespace

// The pointer leads into the files vector, so adding a file may leave it dangling.
FakeSkfFile* FakeSkfApplication::FindFile(const std::string& file) {
  for (FakeSkfFile& candidate : files)
    if (candidate.name == file) return &candidate;
  return nullptr;
}

FakeSkfLibrary& FakeSkfLibrary::Get() {
  static FakeSkfLibrary instance;
  return instance;
}

// The exports are emptied as well, so Install() must follow before the library can be used. Handle
// numbers start again at 0x7000, so a handle kept from before may match a new one.
void FakeSkfLibrary::Reset() { *this = FakeSkfLibrary(); }

void FakeSkfLibrary::Install() {
  // Starting from an empty table brings back entries that RemoveExport took out.
  library_.exports.clear();
// The cast to the declared pointer type makes a fake whose signature differs from its entry point
// fail to compile.
#define TARVEL_FAKE_SKF_EXPORT(name, type) library_.exports[#name] = FakeExport(static_cast<type>(name));
  SKF_ENTRY_POINTS(TARVEL_FAKE_SKF_EXPORT)
#undef TARVEL_FAKE_SKF_EXPORT
  FakePlatform::Get().libraries[platform::kSkfLibraryPath] = &library_;
}

// The reference leads into the reader's vector; adding another application to the same reader may
// invalidate it.
FakeSkfApplication& FakeSkfLibrary::AddApplication(const std::string& reader, const std::string& name) {
  FakeSkfApplication app;
  app.name = name;
  app.adminPin = kFakeSkfAdminPin;
  app.userPin = kFakeSkfUserPin;
  devices_[reader].push_back(app);
  return devices_[reader].back();
}

// The pointer stays valid until this handle is closed, since other insertions and removals do not
// move a map's elements.
std::string* FakeSkfLibrary::DeviceOf(SKFHANDLE handle) {
  auto it = deviceHandles_.find(reinterpret_cast<uintptr_t>(handle));
  return it == deviceHandles_.end() ? nullptr : &it->second;
}

// A handle stores names, not a pointer, so it survives changes to the application vector; the
// search runs anew on each call.
FakeSkfApplication* FakeSkfLibrary::ApplicationOf(SKFHANDLE handle, std::string* reader) {
  auto it = applicationHandles_.find(reinterpret_cast<uintptr_t>(handle));
  if (it == applicationHandles_.end()) return nullptr;
  *reader = it->second.first;
  for (FakeSkfApplication& app : devices_[it->second.first])
    if (app.name == it->second.second) return &app;
  return nullptr;
}

// Devices and applications draw from one counter, so until Reset() no number is used twice and a
// device handle is never found among the application handles.
SKFHANDLE FakeSkfLibrary::OpenDevice(const std::string& reader) {
  uintptr_t handle = nextHandle_++;
  deviceHandles_[handle] = reader;
  return reinterpret_cast<SKFHANDLE>(handle);
}

SKFHANDLE FakeSkfLibrary::OpenApplication(const std::string& reader, const std::string& name) {
  uintptr_t handle = nextHandle_++;
  applicationHandles_[handle] = {reader, name};
  return reinterpret_cast<SKFHANDLE>(handle);
}

void SkfLibraryTest::SetUp() {
  KeyTableTest::SetUp();
  ResetSkfApiForTest();
  // Must come before Install(), because Reset() would empty the export table that Install() fills.
  skf.Reset();
  skf.Install();
}

// Undoes SetUp in reverse, with the base class last.
void SkfLibraryTest::TearDown() {
  ResetSkfApiForTest();
  KeyTableTest::TearDown();
}
