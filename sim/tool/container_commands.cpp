// tarvel-sim container add, list and remove: containers on a key and the key
// pairs in them, from PKCS#12 (imported as the library imports it, without
// a PIN) or as a bare DER certificate. The password is never echoed; it
// comes from --password (tests), or from the first line of a file or of
// standard input (--password-file FILE, --password-file -).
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
    if (line.Value(L"--password") || line.Value(L"--password-file") || line.Value(L"--spec"))
      return Fail(kExitUsage, "--password, --password-file and --spec go with --p12");
    return std::nullopt;
  }
  if (p12 != nullptr && cert != nullptr) return Fail(kExitUsage, "give --p12 or --cert, not both");
  if (cert != nullptr && (line.Value(L"--password") || line.Value(L"--password-file")))
    return Fail(kExitUsage, "--password and --password-file go with --p12");
  if (line.Value(L"--password") && line.Value(L"--password-file"))
    return Fail(kExitUsage, "give --password or --password-file, not both");
  std::string error;
  if (!line.Value(L"--spec") || !Unsigned32(line, L"--spec", &source->spec, &error) ||
      (source->spec != kKeySpecExchange && source->spec != kKeySpecSignature))
    return Fail(kExitUsage, "--spec needs 1 (exchange) or 2 (signature)");
  std::optional<std::string> bytes = ReadInputFile(p12 != nullptr ? *p12 : *cert, kMaxInputFile);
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

// Adds the container (and its key pair) under the store's lock.
int AddContainer(Store& store, const CommandLine& line, const std::string& name, KeyPairSource source,
                 const std::wstring* filePassword) {
  bool addsPair = !source.p12.empty() || !source.certificate.empty();

  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access);
  Key* key = KeyOfReader(access.doc(), line.positional[0]);
  if (key == nullptr) return Fail(kExitFailed, "reader " + Quoted(line.positional[0]) + " holds no key");
  Container* container = key->FindContainer(name);
  if (container != nullptr && !addsPair)
    return Fail(kExitFailed, "container " + Quoted(line.positional[1]) + " exists already");
  if (container == nullptr && key->containers.size() >= kMaxContainers)
    return Fail(kExitFailed, "the key holds 16 containers already");

  KeyPair pair{source.spec, std::move(source.certificate), {}};
  if (!source.p12.empty()) {
    const std::wstring* password = filePassword != nullptr ? filePassword : line.Value(L"--password");
    ImportedKeyPair imported;
    CryptoResult result = ImportPkcs12(source.p12, password != nullptr ? password->c_str() : nullptr, &imported);
    if (result != CryptoResult::kOk) return ImportFailure(result);
    pair.certificate = std::move(imported.certificate);
    pair.protectedKey = std::move(imported.protectedKey);
  }
  if (container == nullptr) {
    key->containers.push_back({name, {}});
    container = &key->containers.back();
  }
  if (addsPair) container->PutKeyPair(std::move(pair));
  return SaveChanges(access);
}

}  // namespace

int CommandContainerAdd(Store& store, const CommandLine& line) {
  std::optional<std::string> name = NarrowName(line.positional[1], kMaxContainerName);
  if (!name) return Fail(kExitUsage, "a container name is 1 to 63 bytes of ANSI text");
  KeyPairSource source;
  if (std::optional<int> failed = ReadKeyPairSource(line, &source)) return *failed;
  // Read before the store is locked: standard input may wait for its writer.
  std::optional<std::wstring> filePassword;
  if (const std::wstring* passwordFile = line.Value(L"--password-file")) {
    filePassword = ReadSecretLine(*passwordFile);
    if (!filePassword) return Fail(kExitFailed, "no password line in " + Quoted(*passwordFile));
  }
  int status = AddContainer(store, line, *name, std::move(source), filePassword ? &*filePassword : nullptr);
  if (filePassword) Wipe(*filePassword);
  return status;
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
