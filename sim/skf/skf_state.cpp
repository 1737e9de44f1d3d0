#include "skf/skf_state.h"

#include <cstring>
#include <map>
#include <mutex>

#include "store/call_frame.h"
#include "store/text.h"

namespace sim::skf {

namespace {

struct DeviceEntry {
  std::string reader;
  uint64_t insertId = 0;
};

struct ApplicationEntry {
  std::string reader;
  uint64_t insertId = 0;
  std::string name;
};

constexpr char kLoadedLine[] = "SKFAPI58214.dll loaded";
constexpr char kUnloadedLine[] = "SKFAPI58214.dll unloaded";

// A store that cannot be used, damaged or not, is SAR_FAIL to an SKF caller.
CallFrame<SKFSTATUS>& Frame() {
  static CallFrame<SKFSTATUS> frame({kSarFail, kSarFail}, DefaultStoreDirectory, kLoadedLine, kUnloadedLine);
  return frame;
}

std::map<uintptr_t, DeviceEntry> g_devices;
std::map<uintptr_t, ApplicationEntry> g_applications;
std::map<std::string, LoginState> g_logins;  // reader, insertion and application -> login
// Handles are never reused, so a closed handle stays invalid.
uintptr_t g_nextHandle = 0x534B0000;

std::string LoginKey(const std::string& reader, uint64_t insertId, const std::string& application) {
  return reader + '\n' + std::to_string(insertId) + '\n' + application;
}

}  // namespace

void NoteLoaded() { Frame().NoteLoaded(); }

void NoteUnloaded() { Frame().NoteUnloaded(); }

SKFSTATUS RunCall(const char* entry, const std::string& reader, const std::string& details, bool changes,
                  const std::function<SKFSTATUS(StoreDocument&, bool& changed)>& body) {
  try {
    std::lock_guard<std::mutex> guard(Frame().lock());
    return Frame().Run(entry, reader, details, changes, body);
  } catch (...) {
    return kSarFail;
  }
}

SKFSTATUS RunDeviceCall(const char* entry, SKFHANDLE device, const std::string& details, bool changes,
                        const std::function<SKFSTATUS(DeviceCall&)>& body) {
  try {
    std::lock_guard<std::mutex> guard(Frame().lock());
    auto found = g_devices.find(reinterpret_cast<uintptr_t>(device));
    if (found == g_devices.end())
      return Frame().RunOnUnknownHandle(entry, details, kSarInvalidHandle);
    const DeviceEntry entryOf = found->second;  // the body may close the handle
    return Frame().Run(entry, entryOf.reader, details, changes,
                       [&](StoreDocument& doc, bool& changed) {
                         Key* key = PresentKey(doc, entryOf.reader, entryOf.insertId);
                         if (key == nullptr) return kSarDeviceRemoved;
                         DeviceCall call{doc, entryOf.reader, *key, entryOf.insertId};
                         SKFSTATUS status = body(call);
                         changed = changed || call.changed;
                         return status;
                       });
  } catch (...) {
    return kSarFail;
  }
}

SKFSTATUS RunApplicationCall(const char* entry, SKFHANDLE application, const std::string& details, bool changes,
                             const std::function<SKFSTATUS(ApplicationCall&)>& body) {
  try {
    std::lock_guard<std::mutex> guard(Frame().lock());
    auto found = g_applications.find(reinterpret_cast<uintptr_t>(application));
    if (found == g_applications.end())
      return Frame().RunOnUnknownHandle(entry, details, kSarInvalidHandle);
    const ApplicationEntry entryOf = found->second;
    return Frame().Run(entry, entryOf.reader, CallSummary(entryOf.name, details), changes,
                       [&](StoreDocument& doc, bool& changed) {
                         Key* key = PresentKey(doc, entryOf.reader, entryOf.insertId);
                         if (key == nullptr) return kSarDeviceRemoved;
                         SkfApplication* app = key->FindSkfApplication(entryOf.name);
                         if (app == nullptr) return kSarApplicationNotExists;
                         ApplicationCall call{doc, entryOf.reader, *key, *app,
                                              LoginOf(entryOf.reader, entryOf.insertId, entryOf.name)};
                         SKFSTATUS status = body(call);
                         changed = changed || call.changed;
                         return status;
                       });
  } catch (...) {
    return kSarFail;
  }
}

SKFHANDLE OpenDevice(const std::string& reader, uint64_t insertId) {
  g_nextHandle += 0x10;
  g_devices[g_nextHandle] = {reader, insertId};
  return reinterpret_cast<SKFHANDLE>(g_nextHandle);
}

bool CloseDevice(SKFHANDLE device) { return g_devices.erase(reinterpret_cast<uintptr_t>(device)) == 1; }

SKFHANDLE OpenApplication(SKFHANDLE, const std::string& reader, uint64_t insertId, const std::string& name) {
  g_nextHandle += 0x10;
  g_applications[g_nextHandle] = {reader, insertId, name};
  return reinterpret_cast<SKFHANDLE>(g_nextHandle);
}

bool CloseApplication(SKFHANDLE application) {
  return g_applications.erase(reinterpret_cast<uintptr_t>(application)) == 1;
}

void ForgetLogins(const std::string& reader, uint64_t insertId) {
  std::string prefix = LoginKey(reader, insertId, "");
  for (auto it = g_logins.begin(); it != g_logins.end();)
    it = it->first.compare(0, prefix.size(), prefix) == 0 ? g_logins.erase(it) : std::next(it);
}

LoginState& LoginOf(const std::string& reader, uint64_t insertId, const std::string& application) {
  return g_logins[LoginKey(reader, insertId, application)];
}

std::string ReaderOfDevice(SKFHANDLE device) {
  std::lock_guard<std::mutex> guard(Frame().lock());
  auto found = g_devices.find(reinterpret_cast<uintptr_t>(device));
  return found == g_devices.end() ? std::string() : found->second.reader;
}

std::string ReaderOfApplication(SKFHANDLE application) {
  std::lock_guard<std::mutex> guard(Frame().lock());
  auto found = g_applications.find(reinterpret_cast<uintptr_t>(application));
  return found == g_applications.end() ? std::string() : found->second.reader;
}

std::optional<std::string> NameArgument(const char* text, size_t limit) {
  if (text == nullptr) return std::nullopt;
  size_t length = strnlen(text, limit + 1);
  if (length == 0 || length > limit) return std::nullopt;
  return Utf8FromAnsi(std::string_view(text, length));
}

SKFSTATUS WriteNameList(const std::vector<std::string>& utf8Names, char* list, uint32_t* size) {
  if (size == nullptr) return kSarInvalidParam;
  std::string bytes;
  for (const std::string& name : utf8Names) {
    bytes += AnsiFromUtf8Lossy(name);
    bytes.push_back('\0');
  }
  bytes.push_back('\0');  // the empty name that ends the list (alone: the empty list)
  uint32_t needed = static_cast<uint32_t>(bytes.size());
  if (list == nullptr) {
    *size = needed;
    return kSarOk;
  }
  if (*size < needed) {
    *size = needed;
    return kSarBufferTooSmall;
  }
  std::memcpy(list, bytes.data(), needed);
  *size = needed;
  return kSarOk;
}

bool RightAdmits(uint32_t right, const LoginState& login) {
  if (right == kAnyoneAccount) return true;
  return ((right & kAdminAccount) != 0 && login.admin) || ((right & kUserAccount) != 0 && login.user);
}

}  // namespace sim::skf
