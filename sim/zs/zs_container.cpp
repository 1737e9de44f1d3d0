// The key's containers and what they hold: listing, counting, naming by
// index, creating and deleting containers, reading a key pair's certificate
// and importing a key pair from PKCS#12 data. Changes need a PIN verified on
// the session (user or SO); reading a certificate needs none.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "store/key_rules.h"
#include "store/text.h"
#include "crypto/cert_crypto.h"
#include "zs/library_state.h"
#include "zs/zs_exports.h"

using namespace sim;

namespace {

constexpr size_t kMaxPasswordBytes = 255;  // longer is refused, never read past

std::string NameForLog(const char* name) {
  std::optional<std::string> text = TextArgument(name, kMaxContainerName);
  return text ? *text : std::string("?");
}

std::string NameAndSpec(const char* name, uint32_t spec) { return NameForLog(name) + ", " + std::to_string(spec); }

bool MayChange(const Session& session) { return session.userVerified || session.soVerified; }

bool KnownSpec(uint32_t spec) { return spec == kKeySpecExchange || spec == kKeySpecSignature; }

// A new empty container, within the key's limit.
ZSTATUS AddContainer(Key& key, const std::string& name, Container** added) {
  if (key.FindContainer(name) != nullptr) return kStatusAlreadyExists;
  if (key.containers.size() >= kMaxContainers) return kStatusKeyFull;
  key.containers.push_back({name, {}});
  *added = &key.containers.back();
  return kStatusOk;
}

ZSTATUS StatusOf(CryptoResult result) {
  switch (result) {
    case CryptoResult::kOk:
      return kStatusOk;
    case CryptoResult::kWrongPassword:
      return kStatusWrongPassword;
    case CryptoResult::kMalformed:
    case CryptoResult::kNoKey:
      return kStatusBadData;
    case CryptoResult::kSystemError:
      break;
  }
  return kStatusStoreUnavailable;  // the key could not be wrapped for the store
}

// The password as crypt32 takes it; null stays null (no password).
std::optional<std::wstring> WidePassword(const char* password) {
  if (password == nullptr) return std::wstring();
  std::optional<std::string> utf8 = TextArgument(password, kMaxPasswordBytes);
  if (!utf8) return std::nullopt;
  std::wstring wide = WideFromUtf8(*utf8);
  Wipe(*utf8);
  return wide;
}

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
  const std::string logged = NameForLog(container);
  return RunKeyCall("ZSCreateContainer", handle, logged, KeyNeed::kPresentToChange, [&](KeyCall& call) {
    std::optional<std::string> name = TextArgument(container, kMaxContainerName);
    if (!name || name->empty()) return kStatusBadArgument;
    if (!MayChange(call.session)) return kStatusNotLoggedIn;
    Container* added = nullptr;
    ZSTATUS status = AddContainer(*call.key, *name, &added);
    call.changed = status == kStatusOk;
    return status;
  });
}

// Deleting a container deletes its key pairs and certificates with it.
extern "C" ZSTATUS ZSDelContainer(ZHANDLE handle, const char* container) {
  const std::string logged = NameForLog(container);
  return RunKeyCall("ZSDelContainer", handle, logged, KeyNeed::kPresentToChange, [&](KeyCall& call) {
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

// The DER certificate of the container's key pair `spec`, in the two-call
// form of every variable-length output.
extern "C" ZSTATUS ZSReadCert(ZHANDLE handle, const char* container, uint32_t spec, uint8_t* buffer, uint32_t* length) {
  return RunKeyCall("ZSReadCert", handle, NameAndSpec(container, spec), KeyNeed::kPresent, [&](KeyCall& call) {
    std::optional<std::string> name = TextArgument(container, kMaxContainerName);
    if (!name || length == nullptr) return kStatusBadArgument;
    Container* found = call.key->FindContainer(*name);
    KeyPair* pair = found != nullptr ? found->FindKeyPair(spec) : nullptr;
    if (pair == nullptr || pair->certificate.empty()) return kStatusNotFound;
    return WriteVariable(pair->certificate, reinterpret_cast<char*>(buffer), length);
  });
}

// Stores the PKCS#12 data's certificate that has the private key, and that
// key wrapped for the store, as the container's key pair `spec` (1 or 2),
// replacing the pair that was there. A container that does not exist yet is
// created: the callers import into a container by name and never create it
// first.
extern "C" ZSTATUS ZSImportP12Cert(ZHANDLE handle, const char* container, uint32_t spec, const uint8_t* data,
                                   uint32_t length, const char* password) {
  const std::string logged = NameAndSpec(container, spec);
  return RunKeyCall("ZSImportP12Cert", handle, logged, KeyNeed::kPresentToChange, [&](KeyCall& call) {
    std::optional<std::string> name = TextArgument(container, kMaxContainerName);
    if (!name || name->empty() || !KnownSpec(spec) || data == nullptr) return kStatusBadArgument;
    if (!MayChange(call.session)) return kStatusNotLoggedIn;
    Container* target = call.key->FindContainer(*name);
    if (target == nullptr && call.key->containers.size() >= kMaxContainers) return kStatusKeyFull;
    std::optional<std::wstring> wide = WidePassword(password);
    if (!wide) return kStatusBadArgument;
    ImportedKeyPair imported;
    std::string_view bytes(reinterpret_cast<const char*>(data), length);
    CryptoResult result = ImportPkcs12(bytes, password != nullptr ? wide->c_str() : nullptr, &imported);
    Wipe(*wide);
    if (result != CryptoResult::kOk) return StatusOf(result);
    if (target == nullptr) AddContainer(*call.key, *name, &target);
    target->PutKeyPair({spec, std::move(imported.certificate), std::move(imported.protectedKey)});
    call.changed = true;
    return kStatusOk;
  });
}
