#include "fake_system_store.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace platform {

struct CertStore {};

struct StoreCertificate {
  CertStore* store;
  size_t index;  // in FakeSystemStore::certificates
};

struct CspContainer {
  std::string name;
};

struct CspHash {
  std::string container;
  std::string data;
};

}  // namespace platform

namespace {

using Kind = FakeSystemStore::HandleKind;

constexpr size_t kFakeSignatureSize = 128;

FakeSystemStore& F() { return FakeSystemStore::Get(); }

template <typename T, typename... Args>
T* Open(Kind kind, Args&&... args) {
  T* handle = new T{std::forward<Args>(args)...};
  F().liveHandles[handle] = kind;
  return handle;
}

// A handle the caller may use: open, and of the kind the call takes.
bool Usable(const void* handle, Kind kind, const char* call) {
  auto it = F().liveHandles.find(handle);
  if (it != F().liveHandles.end() && it->second == kind) return true;
  ADD_FAILURE() << call << " was given a handle that is not open";
  return false;
}

template <typename T>
void Free(T* handle) {
  F().liveHandles.erase(handle);
  delete handle;
}

// The certificate behind a handle, when its property can be read.
const FakeCertificate* Readable(const platform::StoreCertificate* certificate, const char* property) {
  if (!Usable(certificate, Kind::kCertificate, property)) return nullptr;
  const FakeCertificate& fake = F().certificates.at(certificate->index);
  return fake.unreadable.count(property) != 0 ? nullptr : &fake;
}

}  // namespace

FakeSystemStore& FakeSystemStore::Get() {
  static FakeSystemStore instance;
  return instance;
}

void FakeSystemStore::Reset() {
  for (auto& [handle, kind] : liveHandles) {
    switch (kind) {
      case Kind::kStore: delete static_cast<const platform::CertStore*>(handle); break;
      case Kind::kCertificate: delete static_cast<const platform::StoreCertificate*>(handle); break;
      case Kind::kContainer: delete static_cast<const platform::CspContainer*>(handle); break;
      case Kind::kHash: delete static_cast<const platform::CspHash*>(handle); break;
    }
  }
  *this = FakeSystemStore();
}

FakeCertificate& FakeSystemStore::Add() { return certificates.emplace_back(); }

void FakeSystemStore::Fail(const std::string& entry, uint32_t status, int count) {
  failures_.push_back({entry, status, count});
}

std::vector<uint8_t> FakeSystemStore::SignatureOf(const std::string& container, uint32_t keySpec,
                                                const std::string& data) {
  // As long as a 1024-bit RSA signature: the key spec, then the container
  // name and the data folded in.
  std::vector<uint8_t> signature(kFakeSignatureSize, 0);
  signature[0] = static_cast<uint8_t>(keySpec);
  std::string folded = container + '\0' + data;
  for (size_t i = 0; i < folded.size(); ++i)
    signature[1 + i % (kFakeSignatureSize - 1)] ^= static_cast<uint8_t>(folded[i] + 31 * i);
  return signature;
}

uint32_t FakeSystemStore::Enter(const std::string& entry, const std::string& traced) {
  trace.push_back(traced);
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->entry != entry) continue;
    uint32_t status = it->status;
    if (it->remaining > 0 && --it->remaining == 0) failures_.erase(it);
    return status;
  }
  return 0;
}

int FakeSystemStore::Live(HandleKind kind) const {
  return static_cast<int>(std::count_if(liveHandles.begin(), liveHandles.end(),
                                        [kind](const auto& entry) { return entry.second == kind; }));
}

namespace platform {

uint32_t OpenMyStore(const char* cspName, CertStore*& store) {
  store = nullptr;
  uint32_t status = F().Enter("OpenMyStore", std::string("OpenMyStore(") + (cspName ? cspName : "") + ")");
  if (status != 0) return status;
  if (cspName != nullptr && F().providers.count(cspName) == 0) return kFakeCryptStatusNoProvider;
  store = Open<CertStore>(Kind::kStore);
  return 0;
}

uint32_t CloseMyStore(CertStore* store) {
  if (store == nullptr) return 0;
  if (!Usable(store, Kind::kStore, "CloseMyStore")) return 0;
  uint32_t status = F().Enter("CloseMyStore", "CloseMyStore");
  std::vector<StoreCertificate*> held;
  for (auto& [handle, kind] : F().liveHandles) {
    auto* certificate = static_cast<StoreCertificate*>(const_cast<void*>(handle));
    if (kind == Kind::kCertificate && certificate->store == store) held.push_back(certificate);
  }
  for (StoreCertificate* certificate : held) Free(certificate);
  Free(store);
  return status;
}

StoreCertificate* NextKeyProviderCertificate(CertStore* store, StoreCertificate* previous) {
  if (!Usable(store, Kind::kStore, "NextKeyProviderCertificate")) return nullptr;
  size_t index = 0;
  if (previous != nullptr) {
    if (!Usable(previous, Kind::kCertificate, "NextKeyProviderCertificate")) return nullptr;
    EXPECT_EQ(previous->store, store) << "the walk continued in another store";
    index = previous->index + 1;
    Free(previous);
  }
  for (; index < F().certificates.size(); ++index)
    if (F().certificates[index].hasKeyProvider) return Open<StoreCertificate>(Kind::kCertificate, store, index);
  return nullptr;
}

void ReleaseCertificate(StoreCertificate* certificate) {
  if (certificate != nullptr && Usable(certificate, Kind::kCertificate, "ReleaseCertificate")) Free(certificate);
}

bool ReadKeyProviderInfo(const StoreCertificate* certificate, KeyProviderInfo& info) {
  info = KeyProviderInfo();
  const FakeCertificate* fake = Readable(certificate, "KeyProviderInfo");
  if (fake == nullptr) return false;
  info.hasProviderName = fake->hasProviderName;
  if (fake->hasProviderName) info.providerName = fake->providerName;
  info.containerName = fake->containerName;
  info.keySpec = fake->keySpec;
  return true;
}

bool ReadKeyUsageByte(const StoreCertificate* certificate, uint8_t& firstByte) {
  const FakeCertificate* fake = Readable(certificate, "KeyUsage");
  if (fake == nullptr || !fake->keyUsageByte) return false;
  firstByte = *fake->keyUsageByte;
  return true;
}

namespace {

bool ReadText(const StoreCertificate* certificate, const char* property, std::string FakeCertificate::*field,
              std::string& text) {
  text.clear();
  const FakeCertificate* fake = Readable(certificate, property);
  if (fake == nullptr) return false;
  text = fake->*field;
  return true;
}

bool ReadBytes(const StoreCertificate* certificate, const char* property,
               std::vector<uint8_t> FakeCertificate::*field, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const FakeCertificate* fake = Readable(certificate, property);
  if (fake == nullptr) return false;
  bytes = fake->*field;
  return true;
}

bool ReadTime(const StoreCertificate* certificate, const char* property, CalendarTime FakeCertificate::*field,
              CalendarTime& time) {
  const FakeCertificate* fake = Readable(certificate, property);
  if (fake == nullptr) return false;
  time = fake->*field;
  return true;
}

}  // namespace

bool ReadSubjectText(const StoreCertificate* certificate, std::string& text) {
  return ReadText(certificate, "Subject", &FakeCertificate::subject, text);
}

bool ReadSubjectDisplayName(const StoreCertificate* certificate, std::string& text) {
  return ReadText(certificate, "DisplayName", &FakeCertificate::displayName, text);
}

bool ReadIssuerName(const StoreCertificate* certificate, std::string& text) {
  return ReadText(certificate, "Issuer", &FakeCertificate::issuer, text);
}

bool ReadEncoded(const StoreCertificate* certificate, std::vector<uint8_t>& der) {
  return ReadBytes(certificate, "Encoded", &FakeCertificate::der, der);
}

uint32_t ReadVersion(const StoreCertificate* certificate) {
  if (!Usable(certificate, Kind::kCertificate, "ReadVersion")) return 0;
  return F().certificates.at(certificate->index).version;
}

bool ReadSerialNumber(const StoreCertificate* certificate, std::vector<uint8_t>& serial) {
  return ReadBytes(certificate, "Serial", &FakeCertificate::serial, serial);
}

bool ReadNotBefore(const StoreCertificate* certificate, CalendarTime& time) {
  return ReadTime(certificate, "NotBefore", &FakeCertificate::notBefore, time);
}

bool ReadNotAfter(const StoreCertificate* certificate, CalendarTime& time) {
  return ReadTime(certificate, "NotAfter", &FakeCertificate::notAfter, time);
}

bool ReadPublicKey(const StoreCertificate* certificate, std::vector<uint8_t>& publicKey) {
  return ReadBytes(certificate, "PublicKey", &FakeCertificate::publicKey, publicKey);
}

uint32_t OpenCspContainer(const char* cspName, const char* containerName, CspContainer*& container) {
  container = nullptr;
  std::string name = containerName != nullptr ? containerName : "";
  uint32_t status = F().Enter("OpenCspContainer", "OpenCspContainer(" + name + ")");
  if (status != 0) return status;
  if (cspName == nullptr || F().providers.count(cspName) == 0) return kFakeCryptStatusNoProvider;
  if (containerName == nullptr || F().containers.count(name) == 0) return kFakeCryptStatusNoContainer;
  container = Open<CspContainer>(Kind::kContainer, name);
  return 0;
}

uint32_t HashSha1(CspContainer* container, const uint8_t* data, size_t length, CspHash*& hash) {
  hash = nullptr;
  if (!Usable(container, Kind::kContainer, "HashSha1")) return kFakeCryptStatusNoContainer;
  uint32_t status = F().Enter("HashSha1", "HashSha1");
  if (status != 0) return status;
  std::string bytes(reinterpret_cast<const char*>(data), length);
  F().hashedData.push_back(bytes);
  hash = Open<CspHash>(Kind::kHash, container->name, bytes);
  return 0;
}

uint32_t SignHash(CspHash* hash, uint32_t keySpec, std::vector<uint8_t>& signature) {
  signature.clear();
  if (!Usable(hash, Kind::kHash, "SignHash")) return kFakeCryptStatusNoKey;
  uint32_t status = F().Enter("SignHash", "SignHash(" + std::to_string(keySpec) + ")");
  if (status != 0) return status;
  auto it = F().containers.find(hash->container);
  if (it == F().containers.end()) return kFakeCryptStatusNoContainer;
  bool hasKey = (keySpec == kExchangeKey && it->second.exchangeKey) ||
                (keySpec == kSignatureKey && it->second.signatureKey);
  if (!hasKey) return kFakeCryptStatusNoKey;
  signature = FakeSystemStore::SignatureOf(hash->container, keySpec, hash->data);
  return 0;
}

uint32_t DestroyHash(CspHash* hash) {
  if (hash == nullptr) return 0;
  if (!Usable(hash, Kind::kHash, "DestroyHash")) return 0;
  uint32_t status = F().Enter("DestroyHash", "DestroyHash");
  Free(hash);
  return status;
}

uint32_t ReleaseCspContainer(CspContainer* container) {
  if (container == nullptr) return 0;
  if (!Usable(container, Kind::kContainer, "ReleaseCspContainer")) return 0;
  uint32_t status = F().Enter("ReleaseCspContainer", "ReleaseCspContainer");
  Free(container);
  return status;
}

}  // namespace platform
