// The 15 entry points of the simulated SKF library: devices (the present
// keys, named after their readers), their applications with PINs and retry
// counters, the applications' files with rights and fixed sizes, and the two
// extensions that erase a device and format it with a new application.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "skf/skf_state.h"
#include "store/key_rules.h"
#include "store/pin_hash.h"
#include "store/text.h"

using namespace sim;
using namespace sim::skf;

namespace {

std::string ForLog(const std::optional<std::string>& name) { return name ? *name : std::string("?"); }

// Whether a PIN argument is of a length the key takes.
bool PinLengthOk(const char* pin) {
  if (pin == nullptr) return false;
  size_t length = strnlen(pin, kMaxSkfPin + 1);
  return length > 0 && length <= kMaxSkfPin;
}

bool RetriesOk(uintptr_t retries) { return retries > 0 && retries <= kMaxSkfRetries; }

// A new application with its PINs and retry limits; false when hashing failed.
bool MakeApplication(const std::string& name, const char* adminPin, uint32_t adminRetries, const char* userPin,
                     uint32_t userRetries, SkfApplication* application) {
  application->name = name;
  application->createFileRights = kAnyoneAccount;
  if (!SetPin(&application->adminPin, adminPin) || !SetPin(&application->userPin, userPin)) return false;
  application->adminPin.retriesLeft = application->adminPin.retryLimit = static_cast<int32_t>(adminRetries);
  application->userPin.retriesLeft = application->userPin.retryLimit = static_cast<int32_t>(userRetries);
  return true;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) NoteLoaded();
  // FreeLibrary (not the end of the process): a file write through the open handle, nothing more.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) NoteUnloaded();
  return TRUE;
}

extern "C" SKFSTATUS SKF_EnumDev(int32_t presentOnly, char* list, uint32_t* size) {
  return RunCall("SKF_EnumDev", "", "", false, [&](StoreDocument& doc, bool&) {
    std::vector<std::string> names;
    for (const Reader& reader : doc.readers)
      if (reader.key && (!presentOnly || reader.state == kReaderStatePresent)) names.push_back(reader.name);
    return WriteNameList(names, list, size);
  });
}

extern "C" SKFSTATUS SKF_ConnectDev(const char* name, SKFHANDLE* device) {
  std::optional<std::string> reader = NameArgument(name, kMaxReaderName);
  return RunCall("SKF_ConnectDev", ForLog(reader), "", false, [&](StoreDocument& doc, bool&) -> SKFSTATUS {
    if (!reader || device == nullptr) return kSarInvalidParam;
    Reader* found = doc.FindReader(*reader);
    if (found == nullptr || !found->key || found->state != kReaderStatePresent) return kSarDeviceRemoved;
    *device = OpenDevice(*reader, found->key->insertId);
    return kSarOk;
  });
}

extern "C" SKFSTATUS SKF_DisConnectDev(SKFHANDLE device) {
  std::string reader = ReaderOfDevice(device);
  return RunCall("SKF_DisConnectDev", reader.empty() ? "invalid handle" : reader, "", false,
                 [&](StoreDocument&, bool&) { return CloseDevice(device) ? kSarOk : kSarInvalidHandle; });
}

extern "C" SKFSTATUS SKF_GetDevState(const char* name, uint32_t* state) {
  std::optional<std::string> reader = NameArgument(name, kMaxReaderName);
  return RunCall("SKF_GetDevState", ForLog(reader), "", false, [&](StoreDocument& doc, bool&) -> SKFSTATUS {
    if (!reader || state == nullptr) return kSarInvalidParam;
    Reader* found = doc.FindReader(*reader);
    *state = found != nullptr && found->key && found->state == kReaderStatePresent ? kDevicePresent : kDeviceAbsent;
    return kSarOk;
  });
}

extern "C" SKFSTATUS SKF_EnumApplication(SKFHANDLE device, char* list, uint32_t* size) {
  return RunDeviceCall("SKF_EnumApplication", device, "", false, [&](DeviceCall& call) {
    std::vector<std::string> names;
    for (const SkfApplication& application : call.key.skfApplications) names.push_back(application.name);
    return WriteNameList(names, list, size);
  });
}

extern "C" SKFSTATUS SKF_CreateApplication(SKFHANDLE device, const char* name, const char* adminPin,
                                           uint32_t adminRetries, const char* userPin, uint32_t userRetries,
                                           uint32_t createFileRights, SKFHANDLE* application) {
  std::optional<std::string> appName = NameArgument(name, kMaxSkfName);
  return RunDeviceCall("SKF_CreateApplication", device, ForLog(appName), true, [&](DeviceCall& call) -> SKFSTATUS {
    if (!appName) return name == nullptr ? kSarInvalidParam : kSarNameLength;
    if (application == nullptr || !RetriesOk(adminRetries) || !RetriesOk(userRetries)) return kSarInvalidParam;
    if (!PinLengthOk(adminPin) || !PinLengthOk(userPin)) return kSarPinLengthRange;
    if (call.key.FindSkfApplication(*appName) != nullptr) return kSarApplicationExists;
    if (call.key.skfApplications.size() >= kMaxSkfApplications) return kSarNoRoom;
    SkfApplication created;
    if (!MakeApplication(*appName, adminPin, adminRetries, userPin, userRetries, &created)) return kSarFail;
    created.createFileRights = createFileRights;
    call.key.skfApplications.push_back(std::move(created));
    call.changed = true;
    *application = OpenApplication(device, call.reader, call.insertId, *appName);
    return kSarOk;
  });
}

extern "C" SKFSTATUS SKF_OpenApplication(SKFHANDLE device, const char* name, SKFHANDLE* application) {
  std::optional<std::string> appName = NameArgument(name, kMaxSkfName);
  return RunDeviceCall("SKF_OpenApplication", device, ForLog(appName), false, [&](DeviceCall& call) -> SKFSTATUS {
    if (!appName || application == nullptr) return kSarInvalidParam;
    if (call.key.FindSkfApplication(*appName) == nullptr) return kSarApplicationNotExists;
    *application = OpenApplication(device, call.reader, call.insertId, *appName);
    return kSarOk;
  });
}

extern "C" SKFSTATUS SKF_CloseApplication(SKFHANDLE application) {
  std::string reader = ReaderOfApplication(application);
  return RunCall("SKF_CloseApplication", reader.empty() ? "invalid handle" : reader, "", false,
                 [&](StoreDocument&, bool&) { return CloseApplication(application) ? kSarOk : kSarInvalidHandle; });
}

// A wrong PIN costs a try and gives the tries left; the one that takes the
// last try, and any PIN while none is left, gives kSarPinLocked. The right
// PIN gives every try back and logs the application in for that PIN type.
extern "C" SKFSTATUS SKF_VerifyPIN(SKFHANDLE application, uint32_t pinType, const char* pin, uint32_t* retries) {
  const char* typeName = pinType == kAdminPinType ? "admin" : pinType == kUserPinType ? "user" : "?";
  return RunApplicationCall("SKF_VerifyPIN", application, typeName, true, [&](ApplicationCall& call) -> SKFSTATUS {
    if (pinType != kAdminPinType && pinType != kUserPinType) return kSarUserTypeInvalid;
    if (pin == nullptr || retries == nullptr) return kSarInvalidParam;
    PinState& state = pinType == kAdminPinType ? call.application.adminPin : call.application.userPin;
    bool& loggedIn = pinType == kAdminPinType ? call.login.admin : call.login.user;
    if (state.retriesLeft <= 0) {
      *retries = 0;
      return kSarPinLocked;
    }
    size_t length = strnlen(pin, kMaxSkfPin + 1);
    if (length <= kMaxSkfPin && PinMatches(state, std::string_view(pin, length))) {
      if (state.retriesLeft != state.retryLimit) {
        state.retriesLeft = state.retryLimit;
        call.changed = true;
      }
      loggedIn = true;
      return kSarOk;
    }
    loggedIn = false;
    state.retriesLeft--;
    call.changed = true;
    *retries = static_cast<uint32_t>(state.retriesLeft);
    return state.retriesLeft == 0 ? kSarPinLocked : kSarPinIncorrect;
  });
}

extern "C" SKFSTATUS SKF_EnumFiles(SKFHANDLE application, char* list, uint32_t* size) {
  return RunApplicationCall("SKF_EnumFiles", application, "", false, [&](ApplicationCall& call) {
    std::vector<std::string> names;
    for (const SkfFile& file : call.application.files) names.push_back(file.name);
    return WriteNameList(names, list, size);
  });
}

extern "C" SKFSTATUS SKF_CreateFile(SKFHANDLE application, const char* name, uint32_t fileSize, uint32_t readRights,
                                    uint32_t writeRights) {
  std::optional<std::string> fileName = NameArgument(name, kMaxSkfName);
  return RunApplicationCall("SKF_CreateFile", application, ForLog(fileName), true,
                            [&](ApplicationCall& call) -> SKFSTATUS {
                              if (!fileName) return name == nullptr ? kSarInvalidParam : kSarNameLength;
                              if (!RightAdmits(call.application.createFileRights, call.login))
                                return kSarUserNotLoggedIn;
                              if (fileSize == 0 || fileSize > kMaxSkfFileSize) return kSarInDataLength;
                              if (call.application.FindFile(*fileName) != nullptr) return kSarFileAlreadyExists;
                              if (call.application.files.size() >= kMaxSkfFiles) return kSarNoRoom;
                              call.application.files.push_back({*fileName, readRights, writeRights,
                                                                std::string(fileSize, '\0')});
                              call.changed = true;
                              return kSarOk;
                            });
}

extern "C" SKFSTATUS SKF_WriteFile(SKFHANDLE application, const char* name, uint32_t offset, const uint8_t* data,
                                   uint32_t size) {
  std::optional<std::string> fileName = NameArgument(name, kMaxSkfName);
  return RunApplicationCall("SKF_WriteFile", application, ForLog(fileName), true,
                            [&](ApplicationCall& call) -> SKFSTATUS {
                              if (!fileName || data == nullptr) return kSarInvalidParam;
                              SkfFile* file = call.application.FindFile(*fileName);
                              if (file == nullptr) return kSarFileNotExists;
                              if (!RightAdmits(file->writeRights, call.login)) return kSarUserNotLoggedIn;
                              if (uint64_t{offset} + size > file->data.size()) return kSarInDataLength;
                              if (size > 0) {
                                std::memcpy(file->data.data() + offset, data, size);
                                call.changed = true;
                              }
                              return kSarOk;
                            });
}

// Reads up to `size` bytes from `offset`, cut short at the end of the file;
// *outLength is the buffer's size on entry and the bytes read on return.
extern "C" SKFSTATUS SKF_ReadFile(SKFHANDLE application, const char* name, uint32_t offset, uint32_t size,
                                  uint8_t* out, uint32_t* outLength) {
  std::optional<std::string> fileName = NameArgument(name, kMaxSkfName);
  return RunApplicationCall("SKF_ReadFile", application, ForLog(fileName), false,
                            [&](ApplicationCall& call) -> SKFSTATUS {
                              if (!fileName || outLength == nullptr) return kSarInvalidParam;
                              SkfFile* file = call.application.FindFile(*fileName);
                              if (file == nullptr) return kSarFileNotExists;
                              if (!RightAdmits(file->readRights, call.login)) return kSarUserNotLoggedIn;
                              if (offset > file->data.size()) return kSarInDataLength;
                              uint32_t count = static_cast<uint32_t>(file->data.size()) - offset;
                              if (size < count) count = size;
                              if (out == nullptr) {
                                *outLength = count;
                                return kSarOk;
                              }
                              if (*outLength < count) {
                                *outLength = count;
                                return kSarBufferTooSmall;
                              }
                              std::memcpy(out, file->data.data() + offset, count);
                              *outLength = count;
                              return kSarOk;
                            });
}

// Clears the device: every application with its files. It needs the
// administrator PIN of one of its applications verified first.
extern "C" SKFSTATUS SKF_Erase(SKFHANDLE device) {
  return RunDeviceCall("SKF_Erase", device, "", true, [&](DeviceCall& call) -> SKFSTATUS {
    bool admitted = call.key.skfApplications.empty();
    for (const SkfApplication& application : call.key.skfApplications)
      admitted = admitted || LoginOf(call.reader, call.insertId, application.name).admin;
    if (!admitted) return kSarUserNotLoggedIn;
    call.key.skfApplications.clear();
    ForgetLogins(call.reader, call.insertId);
    call.changed = true;
    return kSarOk;
  });
}

// Creates the application of the record on a cleared device.
extern "C" SKFSTATUS SKF_Format(SKFHANDLE device, const SkfFormatParams* params) {
  return RunDeviceCall("SKF_Format", device, "", true, [&](DeviceCall& call) -> SKFSTATUS {
    if (params == nullptr) return kSarInvalidParam;
    std::optional<std::string> name = NameArgument(params->applicationName, kMaxSkfName);
    if (!name) return params->applicationName == nullptr ? kSarInvalidParam : kSarNameLength;
    if (!RetriesOk(params->adminRetryCount) || !RetriesOk(params->userRetryCount)) return kSarInvalidParam;
    if (!PinLengthOk(params->adminPin) || !PinLengthOk(params->userPin)) return kSarPinLengthRange;
    if (!call.key.skfApplications.empty()) return kSarApplicationExists;
    SkfApplication created;
    if (!MakeApplication(*name, params->adminPin, static_cast<uint32_t>(params->adminRetryCount), params->userPin,
                         static_cast<uint32_t>(params->userRetryCount), &created))
      return kSarFail;
    call.key.skfApplications.push_back(std::move(created));
    call.changed = true;
    return kSarOk;
  });
}
