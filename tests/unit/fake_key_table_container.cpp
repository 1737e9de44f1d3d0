// The fake library's containers: list, count, name by index, create, delete.
#include "fake_key_table.h"

#include <algorithm>
#include <string>

namespace {

FakeKeyTable& T() { return FakeKeyTable::Get(); }

ZSTATUS ZSListContainers(ZHANDLE handle, char* list, uint32_t* length, uint32_t* count) {
  return T().OnSession("ZSListContainers", handle, [&](FakeReader& reader) {
    ZSTATUS status = T().AnswerList("ZSListContainers", reader.key.containers, list, length);
    if (status == 0 && count != nullptr) *count = static_cast<uint32_t>(reader.key.containers.size());
    return status;
  });
}

ZSTATUS ZSGetContainerNum(ZHANDLE handle, uint32_t* value) {
  return T().OnSession("ZSGetContainerNum", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (value == nullptr) return kFakeStatusBadArgument;
    *value = static_cast<uint32_t>(reader.key.containers.size());
    return 0;
  });
}

ZSTATUS ZSGetContainerName(ZHANDLE handle, uint32_t index, char* name, uint32_t* length, uint32_t* unused) {
  return T().OnSession("ZSGetContainerName", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (index >= reader.key.containers.size()) return kFakeStatusNotFound;
    if (unused != nullptr) *unused = 0;
    return T().AnswerText("ZSGetContainerName", reader.key.containers[index], name, length);
  });
}

ZSTATUS ZSCreateContainer(ZHANDLE handle, const char* container) {
  return T().OnSession("ZSCreateContainer", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (container == nullptr) return kFakeStatusBadArgument;
    auto& list = reader.key.containers;
    if (std::find(list.begin(), list.end(), container) != list.end()) return kFakeStatusBadArgument;
    list.push_back(container);
    return 0;
  });
}

ZSTATUS ZSDelContainer(ZHANDLE handle, const char* container) {
  return T().OnSession("ZSDelContainer", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (container == nullptr) return kFakeStatusBadArgument;
    auto& list = reader.key.containers;
    auto it = std::find(list.begin(), list.end(), container);
    if (it == list.end()) return kFakeStatusNotFound;
    list.erase(it);
    return 0;
  });
}

}  // namespace

void AddFakeContainerExports(FakeExports& exports) {
  exports["ZSListContainers"] = FakeExport(ZSListContainers);
  exports["ZSGetContainerNum"] = FakeExport(ZSGetContainerNum);
  exports["ZSGetContainerName"] = FakeExport(ZSGetContainerName);
  exports["ZSCreateContainer"] = FakeExport(ZSCreateContainer);
  exports["ZSDelContainer"] = FakeExport(ZSDelContainer);
}
