// The current user's "MY" certificate store and signing through the key's
// CSP. The product implements it over CryptoAPI (system_store_win.cpp); the
// native unit tests link a fake (tests/unit/fake_cert_store.cpp).
//
// The CSP name itself is string resource 180 of the own module
// (platform::LoadOwnString); nothing else of the CSP is needed beyond what is
// here. Statuses are 0 for success or the Windows error code of the failing
// call (never 0 on failure). Narrow texts are in the ANSI code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Opaque handles. Each implementation defines them.
struct CertStore;         // an open "MY" store, with the CSP context it was opened on
struct StoreCertificate;  // one certificate of an open store, held until released
struct CspContainer;      // a CSP context on one key container
struct CspHash;           // a SHA-1 hash of data, made in a CspContainer

// Key specifications of a container's two key pairs.
constexpr uint32_t kExchangeKey = 1;   // AT_KEYEXCHANGE
constexpr uint32_t kSignatureKey = 2;  // AT_SIGNATURE

// The most signature bytes SignHash gives.
constexpr size_t kMaxSignatureSize = 1024;

// What a certificate's key-provider property (property 2) says.
struct KeyProviderInfo {
  bool hasProviderName = false;
  std::u16string providerName;  // as stored, UTF-16: CSP names compare exactly in this form
  std::string containerName;    // converted to the ANSI code page; "" when the property names none
  uint32_t keySpec = 0;
};

// A time of a certificate, in UTC.
struct CalendarTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
};

// --- The store ---

// Opens the current user's "MY" store. With a CSP name, first acquires a
// verify-only context of that CSP (PROV_RSA_FULL) and opens the store on it:
// when the CSP cannot be acquired the store is not opened. With null, opens
// the store without a provider. On failure store is null.
uint32_t OpenMyStore(const char* cspName, CertStore*& store);

// Closes the store and releases its CSP context; the status of the first
// failing step. The close is forced: certificates not yet released are freed
// with the store and must not be used or released afterwards.
uint32_t CloseMyStore(CertStore* store);

// Walks the certificates that carry a key-provider property, in the store's
// order. previous null starts the walk; previous is released by the call
// (also at the end of the walk, which gives null). A certificate kept when
// the walk stops early is released with ReleaseCertificate.
StoreCertificate* NextKeyProviderCertificate(CertStore* store, StoreCertificate* previous);
void ReleaseCertificate(StoreCertificate* certificate);

// --- One certificate. False when the property cannot be read. ---

bool ReadKeyProviderInfo(const StoreCertificate* certificate, KeyProviderInfo& info);

// The first byte of the intended key usage bits; false when the certificate
// states no key usage.
bool ReadKeyUsageByte(const StoreCertificate* certificate, uint8_t& firstByte);

// The subject as X.500 text, most significant part last
// (CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG), e.g.
// "CN=Zhang San, OU=Unit, O=Org, C=CN"; "" for an empty name.
bool ReadSubjectText(const StoreCertificate* certificate, std::string& text);

// The subject's simple display name (its CN, else OU, O or e-mail); "" when
// it has none.
bool ReadSubjectDisplayName(const StoreCertificate* certificate, std::string& text);

// The issuer's name as the certificate chooser shows it; "" when it has none.
bool ReadIssuerName(const StoreCertificate* certificate, std::string& text);

// The certificate's DER bytes.
bool ReadEncoded(const StoreCertificate* certificate, std::vector<uint8_t>& der);

// The version field: 0, 1 or 2 for X.509 v1, v2 or v3.
uint32_t ReadVersion(const StoreCertificate* certificate);

// The serial number's bytes, most significant first, as in the certificate.
bool ReadSerialNumber(const StoreCertificate* certificate, std::vector<uint8_t>& serial);

bool ReadNotBefore(const StoreCertificate* certificate, CalendarTime& time);
bool ReadNotAfter(const StoreCertificate* certificate, CalendarTime& time);

// The contents of the subject public key bit string (for an RSA key, the
// DER RSAPublicKey).
bool ReadPublicKey(const StoreCertificate* certificate, std::vector<uint8_t>& publicKey);

// --- Signing through the CSP ---
// OpenCspContainer, HashSha1, SignHash (as often as needed), DestroyHash,
// ReleaseCspContainer.

// A full (not verify-only) context of the CSP on the named container.
uint32_t OpenCspContainer(const char* cspName, const char* containerName, CspContainer*& container);

// A SHA-1 hash over data. On failure hash is null and nothing is left open.
uint32_t HashSha1(CspContainer* container, const uint8_t* data, size_t length, CspHash*& hash);

// Signs the hash with the container's key of keySpec, at most
// kMaxSignatureSize bytes. The signature comes as CryptoAPI gives it, least
// significant byte first: the caller reverses it (ReverseBytes) into the
// usual RSA order.
uint32_t SignHash(CspHash* hash, uint32_t keySpec, std::vector<uint8_t>& signature);

uint32_t DestroyHash(CspHash* hash);
uint32_t ReleaseCspContainer(CspContainer* container);

}  // namespace platform
