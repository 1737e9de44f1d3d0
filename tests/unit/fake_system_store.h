// A fake "MY" store and key CSP for the native unit tests
// (platform/system_store.h): certificates in store order, the CSP's key
// containers, a record of the calls, scripted failures.
//
// Use:
//   FakeSystemStore& store = FakeSystemStore::Get();
//   store.Reset();                                    // in SetUp
//   FakeCertificate& cert = store.Add();              // a certificate of the CSP, with defaults below
//   cert.subject = "CN=Li Si, C=CN";
//   store.AddContainer("Container 0");                // both key pairs; .exchangeKey = false drops one
//   store.Fail("SignHash", 0x0C000042);               // the next SignHash fails
//   ... run an operation ...
//   EXPECT_THAT(store.Trace(), ElementsAre("OpenMyStore(Morvane ...)", "CloseMyStore"));
//   EXPECT_TRUE(store.AllClosed());
//
// - The walk gives the certificates with hasKeyProvider, in the order of
//   `certificates`; the others are passed over as by the real walk.
// - unreadable names the properties whose read fails: "KeyProviderInfo",
//   "KeyUsage" (also reached by leaving keyUsageByte empty), "Subject",
//   "DisplayName", "Issuer", "Encoded", "Serial", "NotBefore", "NotAfter",
//   "PublicKey".
// - OpenMyStore with a CSP name fails unless the name is in `providers`;
//   with null it always opens. OpenCspContainer needs the provider and the
//   container; SignHash needs that container's key of the asked key spec.
// - The signature of a hash is SignatureOf(container, keySpec, data): a
//   test can predict it, and it tells which key signed what.
// - Fail(entry, status, count): the next `count` calls of entry
//   (OpenMyStore, CloseMyStore, OpenCspContainer, HashSha1, SignHash,
//   DestroyHash, ReleaseCspContainer) return status; count -1 for ever. A
//   failing close, destroy or release still frees its handle.
// - Handles are checked: a released certificate, a closed store, a handle
//   used twice for a release, or one of another kind is reported as a test
//   failure instead of being used. Closing a store frees the certificates
//   still held from it (as the forced close does).
// - Trace() lists the status-returning calls in order: "OpenMyStore(<csp>)"
//   ("OpenMyStore()" for null), "CloseMyStore", "OpenCspContainer(<container>)",
//   "HashSha1", "SignHash(<keySpec>)", "DestroyHash", "ReleaseCspContainer".
//   hashedData keeps the data of every HashSha1 call.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/system_store.h"

constexpr const char* kFakeCspName = "Morvane Cryptographic Service Provider 41307";
constexpr const char16_t* kFakeCspNameWide = u"Morvane Cryptographic Service Provider 41307";

// Failure codes of the fake (never Windows' own).
constexpr uint32_t kFakeCryptStatusNoProvider = 0x0C000001u;
constexpr uint32_t kFakeCryptStatusNoContainer = 0x0C000002u;
constexpr uint32_t kFakeCryptStatusNoKey = 0x0C000003u;

struct FakeCertificate {
  bool hasKeyProvider = true;  // property 2
  bool hasProviderName = true;
  std::u16string providerName = kFakeCspNameWide;
  std::string containerName = "Container 0";
  uint32_t keySpec = platform::kSignatureKey;
  std::optional<uint8_t> keyUsageByte;  // empty: the certificate states no key usage
  std::string subject = "CN=Zhang San, OU=Unit, O=Org, C=CN";
  std::string displayName = "Zhang San";
  std::string issuer = "Tarvel Test CA";
  std::vector<uint8_t> der = {0x30, 0x03, 0x02, 0x01, 0x00};
  uint32_t version = 2;
  std::vector<uint8_t> serial = {0x01, 0x2A};  // most significant first
  platform::CalendarTime notBefore = {2024, 3, 5, 8, 7, 30};
  platform::CalendarTime notAfter = {2026, 3, 5, 8, 7, 30};
  std::vector<uint8_t> publicKey = {0x30, 0x0A, 0x02, 0x03, 0x01, 0x00, 0x01, 0x02, 0x03, 0x01, 0x00, 0x01};
  std::set<std::string> unreadable;
};

struct FakeContainer {
  bool exchangeKey = true;
  bool signatureKey = true;
};

class FakeSystemStore {
 public:
  enum class HandleKind { kStore, kCertificate, kContainer, kHash };

  static FakeSystemStore& Get();
  void Reset();

  // Appends a certificate at the end of the store's order. The reference
  // stays valid when more are added.
  FakeCertificate& Add();
  FakeContainer& AddContainer(const std::string& name) { return containers[name]; }

  void Fail(const std::string& entry, uint32_t status, int count = 1);

  static std::vector<uint8_t> SignatureOf(const std::string& container, uint32_t keySpec, const std::string& data);

  const std::vector<std::string>& Trace() const { return trace; }
  int OpenStores() const { return Live(HandleKind::kStore); }
  int HeldCertificates() const { return Live(HandleKind::kCertificate); }
  int OpenContainers() const { return Live(HandleKind::kContainer); }
  int OpenHashes() const { return Live(HandleKind::kHash); }
  bool AllClosed() const { return liveHandles.empty(); }

  std::deque<FakeCertificate> certificates;  // the store's order
  std::set<std::string> providers = {kFakeCspName};
  std::map<std::string, FakeContainer> containers;
  std::vector<std::string> trace;
  std::vector<std::string> hashedData;

  // --- used by the seam functions in fake_system_store.cpp ---
  // Traces the call; the scripted failure status for it, or 0.
  uint32_t Enter(const std::string& entry, const std::string& traced);
  std::map<const void*, HandleKind> liveHandles;

 private:
  struct Failure {
    std::string entry;
    uint32_t status;
    int remaining;
  };
  int Live(HandleKind kind) const;
  std::vector<Failure> failures_;
};
