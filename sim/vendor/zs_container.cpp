// The key's containers: listing, counting, naming by index, creating and
// deleting. Changing them needs a PIN verified on the session (user or SO).
#include <cstdio>
#include <string>

#include "store/key_rules.h"
#include "store/text.h"
#include "vendor/library_state.h"
#include "vendor/zs_exports.h"

using namespace sim;

namespace {

std::string NameForLog(const char* name) {
  std::optional<std::string> text = TextArgument(name, kMaxContainerName);
  return text ? *text : std::string("?");
}

bool MayChange(const Session& session) { return session.userVerified || session.soVerified; }

}  // namespace

// Same list form as the reader list: names, each NUL-terminated, then an
// empty name; the count is the number of names.
extern "C" ZSTATUS ZSListContainers(ZHANDLE handle, char* list, uint32_t* length, uint32_t* count) {
  return RunKeyCall("ZSListContainers", handle, "", KeyNeed::kPresent, [&](KeyCall& call) {
    std::string names;
    for (const Container& container : call.key->containers) {
      names += AnsiFromUtf8Lossy(container.name);
      names.push_back('\0');
    }
    names.push_back('\0');
    if (count != nullptr) *count = static_cast<uint32_t>(call.key->containers.size());
    return WriteVariable(names, list, length);
  });
}

extern "C" ZSTATUS ZSGetContainerNum(ZHANDLE handle, uint32_t* count) {
  return RunKeyCall("ZSGetContainerNum", handle, "", KeyNeed::kPresent, [&](KeyCall& call) {
    if (count == nullptr) return kStatusBadArgument;
    *count = static_cast<uint32_t>(call.key->containers.size());
    return kStatusOk;
  });
}

extern "C" ZSTATUS ZSGetContainerName(ZHANDLE handle, uint32_t index, char* name, uint32_t* length,
                                      uint32_t* unused) {
  return RunKeyCall("ZSGetContainerName", handle, std::to_string(index), KeyNeed::kPresent, [&](KeyCall& call) {
    if (index >= call.key->containers.size()) return kStatusNotFound;
    if (unused != nullptr) *unused = 0;  // nothing the callers read
    return WriteText(AnsiFromUtf8Lossy(call.key->containers[index].name), name, length);
  });
}

extern "C" ZSTATUS ZSCreateContainer(ZHANDLE handle, const char* container) {
  return RunKeyCall("ZSCreateContainer", handle, NameForLog(container), KeyNeed::kPresentToChange, [&](KeyCall& call) {
    std::optional<std::string> name = TextArgument(container, kMaxContainerName);
    if (!name || name->empty()) return kStatusBadArgument;
    if (!MayChange(call.session)) return kStatusNotLoggedIn;
    if (call.key->FindContainer(*name) != nullptr) return kStatusAlreadyExists;
    if (call.key->containers.size() >= kMaxContainers) return kStatusKeyFull;
    call.key->containers.push_back({*name});
    call.changed = true;
    return kStatusOk;
  });
}

extern "C" ZSTATUS ZSDelContainer(ZHANDLE handle, const char* container) {
  return RunKeyCall("ZSDelContainer", handle, NameForLog(container), KeyNeed::kPresentToChange, [&](KeyCall& call) {
    std::optional<std::string> name = TextArgument(container, kMaxContainerName);
    if (!name) return kStatusBadArgument;
    if (!MayChange(call.session)) return kStatusNotLoggedIn;
    auto& containers = call.key->containers;
    for (auto it = containers.begin(); it != containers.end(); ++it) {
      if (it->name != *name) continue;
      containers.erase(it);
      call.changed = true;
      return kStatusOk;
    }
    return kStatusNotFound;
  });
}
