// tarvel-sim container add, list and remove: containers on a key and the key
// pairs in them, from PKCS#12 (imported as the library imports it, without
// a PIN) or as a bare DER certificate. The password is never echoed.
#include "tool/commands.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "store/key_rules.h"
#include "store/text.h"
#include "crypto/cert_crypto.h"

namespace sim {

namespace {

constexpr DWORD kMaxInputFile = 65535;  // larger than any certificate or PKCS#12 file a key holds

// The whole file, or nothing when it cannot be read or is empty or too large.
std::optional<std::string> ReadInputFile(const std::wstring& path) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> bytes;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kMaxInputFile) {
    std::string data(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &got, nullptr) && got == data.size())
      bytes = std::move(data);
  }
  CloseHandle(file);
  return bytes;
}

Key* KeyOfReader(StoreDocument& doc, const std::wstring& reader) {
  Reader* found = doc.FindReader(Utf8FromWide(reader));
  return found != nullptr && found->key ? &*found->key : nullptr;
}

// What --p12 or --cert asks for, read and checked before the store is
// locked; the PKCS#12 import itself waits for the lock.
struct KeyPairSource {
  uint32_t spec = 0;
  std::string p12;          // PKCS#12 data, or empty
  std::string certificate;  // a bare certificate, or empty
};

// Nothing to add: `source` stays empty. A wrong option gives the exit status.
std::optional<int> ReadKeyPairSource(const CommandLine& line, KeyPairSource* source) {
  const std::wstring* p12 = line.Value(L"--p12");
  const std::wstring* cert = line.Value(L"--cert");
  if (p12 == nullptr && cert == nullptr) {
    if (line.Value(L"--password") || line.Value(L"--spec"))
      return Fail(kExitUsage, "--password and --spec go with --p12");
    return std::nullopt;
  }
  if (p12 != nullptr && cert != nullptr) return Fail(kExitUsage, "give --p12 or --cert, not both");
  if (cert != nullptr && line.Value(L"--password")) return Fail(kExitUsage, "--password goes with --p12");
  std::string error;
  if (!line.Value(L"--spec") || !Unsigned32(line, L"--spec", &source->spec, &error) ||
      (source->spec != kKeySpecExchange && source->spec != kKeySpecSignature))
    return Fail(kExitUsage, "--spec needs 1 (exchange) or 2 (signature)");
  std::optional<std::string> bytes = ReadInputFile(p12 != nullptr ? *p12 : *cert);
  if (!bytes)
    return Fail(kExitFailed, Quoted(p12 != nullptr ? *p12 : *cert) + " cannot be read (or is empty, or over 64 KiB)");
  if (p12 != nullptr) {
    source->p12 = std::move(*bytes);
    return std::nullopt;
  }
  // Only its outer form is checked, so tests can store certificates of any exact size.
  if (DerSequenceSize(*bytes) != bytes->size()) return Fail(kExitFailed, Quoted(*cert) + " is not one DER SEQUENCE");
  source->certificate = std::move(*bytes);
  return std::nullopt;
}

int ImportFailure(CryptoResult result) {
  switch (result) {
    case CryptoResult::kWrongPassword:
      return Fail(kExitFailed, "the password does not open the PKCS#12 data");
    case CryptoResult::kNoKey:
      return Fail(kExitFailed, "the PKCS#12 data holds no certificate with its key");
    case CryptoResult::kMalformed:
      return Fail(kExitFailed, "the file is not PKCS#12 data");
    default:
      return Fail(kExitFailed, "the key could not be exported or protected");
  }
}

}  // namespace

int CommandContainerAdd(Store& store, const CommandLine& line) {
  std::optional<std::string> name = NarrowName(line.positional[1], kMaxContainerName);
  if (!name) return Fail(kExitUsage, "a container name is 1 to 63 bytes of ANSI text");
  KeyPairSource source;
  if (std::optional<int> failed = ReadKeyPairSource(line, &source)) return *failed;
  bool addsPair = !source.p12.empty() || !source.certificate.empty();

  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access);
  Key* key = KeyOfReader(access.doc(), line.positional[0]);
  if (key == nullptr) return Fail(kExitFailed, "reader " + Quoted(line.positional[0]) + " holds no key");
  Container* container = key->FindContainer(*name);
  if (container != nullptr && !addsPair)
    return Fail(kExitFailed, "container " + Quoted(line.positional[1]) + " exists already");
  if (container == nullptr && key->containers.size() >= kMaxContainers)
    return Fail(kExitFailed, "the key holds 16 containers already");

  KeyPair pair{source.spec, std::move(source.certificate), {}};
  if (!source.p12.empty()) {
    const std::wstring* password = line.Value(L"--password");
    ImportedKeyPair imported;
    CryptoResult result = ImportPkcs12(source.p12, password != nullptr ? password->c_str() : nullptr, &imported);
    if (result != CryptoResult::kOk) return ImportFailure(result);
    pair.certificate = std::move(imported.certificate);
    pair.protectedKey = std::move(imported.protectedKey);
  }
  if (container == nullptr) {
    key->containers.push_back({*name, {}});
    container = &key->containers.back();
  }
  if (addsPair) container->PutKeyPair(std::move(pair));
  return SaveChanges(access);
}

// One line per container: its name, then each key pair's specification with
// what it holds ("c1  1:certificate,key  2:certificate"). Never key material.
int CommandContainerList(Store& store, const CommandLine& line) {
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access);
  Key* key = KeyOfReader(access.doc(), line.positional[0]);
  if (key == nullptr) return Fail(kExitFailed, "reader " + Quoted(line.positional[0]) + " holds no key");
  std::string text;
  for (const Container& container : key->containers) {
    text += container.name;
    for (const KeyPair& pair : container.keyPairs) {
      text += "  " + std::to_string(pair.spec) + ":";
      if (!pair.certificate.empty()) text += "certificate";
      if (!pair.certificate.empty() && !pair.protectedKey.empty()) text += ",";
      if (!pair.protectedKey.empty()) text += "key";
    }
    text += "\n";
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kExitOk;
}

int CommandContainerRemove(Store& store, const CommandLine& line) {
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access);
  Key* key = KeyOfReader(access.doc(), line.positional[0]);
  if (key == nullptr) return Fail(kExitFailed, "reader " + Quoted(line.positional[0]) + " holds no key");
  std::string name = Utf8FromWide(line.positional[1]);
  for (auto it = key->containers.begin(); it != key->containers.end(); ++it) {
    if (it->name != name) continue;
    key->containers.erase(it);
    return SaveChanges(access);
  }
  return Fail(kExitFailed, "no container " + Quoted(line.positional[1]));
}

}  // namespace sim
