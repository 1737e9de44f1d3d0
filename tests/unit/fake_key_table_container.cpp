// The fake library's containers: list, count, name by index, create, delete;
// their certificates: read, import, parse.
#include "fake_key_table.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {

// Serves containers and certificates from the key in the session's reader. Calls with a handle run
// their body through OnSession, so the call is traced, a scripted failure returned and an unknown
// handle refused before any key data is touched; ZSGetCertInfo has no handle and calls Enter
// itself. Container names form a vector whose order gives the index, while certificates sit in a
// separate map by name and key specification, so changing one does not change the other.
FakeKeyTable& T() { return FakeKeyTable::Get(); }

ZSTATUS ZSListContainers(ZHANDLE handle, char* list, uint32_t* length, uint32_t* count) {
  return T().OnSession("ZSListContainers", handle, [&](FakeReader& reader) {
    ZSTATUS status = T().AnswerList("ZSListContainers", reader.key.containers, list, length);
    // The count is written on the size probe as well as on the fill, but only with status 0: a
    // probe scripted to return another status leaves it as it was.
    if (status == 0 && count != nullptr) *count = static_cast<uint32_t>(reader.key.containers.size());
    return status;
  });
}

ZSTATUS ZSGetContainerNum(ZHANDLE handle, uint32_t* value) {
  // The return type is spelt out because the body returns both a ZSTATUS constant and a plain 0,
  // which a lambda could not deduce as one type.
  return T().OnSession("ZSGetContainerNum", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (value == nullptr) return kFakeStatusBadArgument;
    *value = static_cast<uint32_t>(reader.key.containers.size());
    return 0;
  });
}

ZSTATUS ZSGetContainerName(ZHANDLE handle, uint32_t index, char* name, uint32_t* length, uint32_t* unused) {
  return T().OnSession("ZSGetContainerName", handle, [&](FakeReader& reader) -> ZSTATUS {
    // Indexes start at 0: with two containers 0 and 1 are valid and 2 gives kFakeStatusNotFound.
    // An empty key refuses every index, and no output is written.
    if (index >= reader.key.containers.size()) return kFakeStatusNotFound;
    if (unused != nullptr) *unused = 0;
    return T().AnswerText("ZSGetContainerName", reader.key.containers[index], name, length);
  });
}

ZSTATUS ZSCreateContainer(ZHANDLE handle, const char* container) {
  return T().OnSession("ZSCreateContainer", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (container == nullptr) return kFakeStatusBadArgument;
    auto& list = reader.key.containers;
    // The comparison is exact, case included. Refusing a duplicate keeps names added here unique,
    // so a later delete by name has one match.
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
    // Later names move down by one: after "B" is deleted from A, B, C, index 1 gives "C". A caller
    // looping by index must allow for that.
    list.erase(it);
    return 0;
  });
}

ZSTATUS ZSReadCert(ZHANDLE handle, const char* container, uint32_t keySpec, uint8_t* buffer, uint32_t* length) {
  return T().OnSession("ZSReadCert", handle, [&](FakeReader& reader) -> ZSTATUS {
    // A null length is refused here, but a null buffer goes on to Answer, where it means a size
    // probe.
    if (container == nullptr || length == nullptr) return kFakeStatusBadArgument;
    auto it = reader.key.certificates.find({container, keySpec});
    if (it == reader.key.certificates.end()) return kFakeStatusNotFound;
    return T().Answer("ZSReadCert", it->second, buffer, length);
  });
}

ZSTATUS ZSImportP12Cert(ZHANDLE handle, const char* container, uint32_t keySpec, const uint8_t* p12, uint32_t length,
                        const char* password) {
  return T().OnSession("ZSImportP12Cert", handle, [&](FakeReader& reader) -> ZSTATUS {
    T().importedLengths.push_back(length);
    if (container == nullptr || password == nullptr || p12 == nullptr) return kFakeStatusBadArgument;
    const std::string data(reinterpret_cast<const char*>(p12), length);
    const std::string prefix = std::string("p12:") + password + ":";
    if (data.compare(0, prefix.size(), prefix) != 0) return kFakeStatusBadArgument;
    reader.key.certificates[{container, keySpec}] = data.substr(prefix.size());
    return 0;
  });
}

// Copies text into a record field, cut to fit with its NUL.
void PutField(char (&field)[kCertInfoTextSize], const std::string& text) {
  // The field comes in as a reference to an array, so sizeof gives its full size rather than that
  // of a pointer.
  std::memcpy(field, text.data(), std::min(text.size(), sizeof(field) - 1));
}

ZSTATUS ZSGetCertInfo(const uint8_t* der, uint32_t length, CertInfo* info) {
  ZSTATUS scripted = T().Enter("ZSGetCertInfo", "");
  if (scripted != 0) return scripted;
  T().parsedLengths.push_back(length);
  if (der == nullptr) return kFakeStatusBadArgument;
  const std::string data(reinterpret_cast<const char*>(der), length);
  if (info == nullptr || data.compare(0, 5, "cert:") != 0) return kFakeStatusBadArgument;
  const std::map<std::string, char (CertInfo::*)[kCertInfoTextSize]> fields = {
      {"C", &CertInfo::country},     {"OU", &CertInfo::organisationalUnit}, {"O", &CertInfo::organisation},
      {"CN", &CertInfo::commonName}, {"L", &CertInfo::locality},            {"S", &CertInfo::state},
      {"STime", &CertInfo::validFrom}, {"ETime", &CertInfo::validTo},       {"Issuer", &CertInfo::issuer},
      {"E", &CertInfo::email}};
  size_t pos = 5;
  while (pos < data.size()) {
    size_t end = data.find(';', pos);
    if (end == std::string::npos) end = data.size();
    const std::string item = data.substr(pos, end - pos);
    const size_t equals = item.find('=');
    if (equals == std::string::npos) return kFakeStatusBadArgument;
    const std::string name = item.substr(0, equals);
    const std::string value = item.substr(equals + 1);
    if (name == "V") {
      info->version = static_cast<uint8_t>(std::stoi(value));
    } else if (fields.count(name) != 0) {
      PutField(info->*fields.at(name), value);
    } else {
      return kFakeStatusBadArgument;
    }
    pos = end + 1;
  }
  return 0;
}

}  // namespace

// The functions above are local to this source, so this table is the only way to reach them by
// name.
void AddFakeContainerExports(FakeExports& exports) {
  exports["ZSListContainers"] = FakeExport(ZSListContainers);
  exports["ZSGetContainerNum"] = FakeExport(ZSGetContainerNum);
  exports["ZSGetContainerName"] = FakeExport(ZSGetContainerName);
  exports["ZSCreateContainer"] = FakeExport(ZSCreateContainer);
  exports["ZSDelContainer"] = FakeExport(ZSDelContainer);
  exports["ZSReadCert"] = FakeExport(ZSReadCert);
  exports["ZSImportP12Cert"] = FakeExport(ZSImportP12Cert);
  exports["ZSGetCertInfo"] = FakeExport(ZSGetCertInfo);
}
