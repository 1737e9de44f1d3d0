// The certificate store and CSP signing over CryptoAPI.
#include "platform/system_store.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <memory>

#include "codec/text_convert.h"

namespace platform {

struct CertStore {
  HCERTSTORE store = nullptr;
  HCRYPTPROV provider = 0;
};

struct CspContainer {
  HCRYPTPROV provider = 0;
};

struct CspHash {
  HCRYPTHASH hash = 0;
};

namespace {

constexpr DWORD kCertEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr DWORD kSubjectTextType = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
// Properties and names are sized from CryptoAPI's answer; nothing real comes
// near this.
constexpr DWORD kMaxAnswerSize = 64 * 1024;

// Some failing calls leave the last error at 0; a failure must never read as
// success.
uint32_t FailureStatus() {
  DWORD error = GetLastError();
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

PCCERT_CONTEXT Context(const StoreCertificate* certificate) {
  return reinterpret_cast<PCCERT_CONTEXT>(certificate);
}

StoreCertificate* Handle(PCCERT_CONTEXT context) {
  return reinterpret_cast<StoreCertificate*>(const_cast<CERT_CONTEXT*>(context));
}

const char16_t* AsChar16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

bool WideToAnsiText(const wchar_t* text, std::string& out) {
  out.clear();
  if (text == nullptr) return true;
  return codec::WideToAnsi(AsChar16(text), wcslen(text), out);
}

// A name from a sizing call pair: fill(nullptr, 0) gives the size in bytes
// with the NUL, fill(buffer, size) writes it.
template <typename Fill>
bool NameText(Fill fill, std::string& text) {
  text.clear();
  DWORD size = fill(nullptr, 0);
  if (size == 0 || size > kMaxAnswerSize) return false;
  std::string buffer(size, '\0');
  DWORD written = fill(buffer.data(), size);
  if (written == 0 || written > size) return false;
  text.assign(buffer.c_str());
  return true;
}

DWORD GetName(PCCERT_CONTEXT context, DWORD type, DWORD flags, char* buffer, DWORD size) {
  return CertGetNameStringA(context, type, flags, nullptr, buffer, size);
}

bool ToCalendarTime(const FILETIME& fileTime, CalendarTime& time) {
  SYSTEMTIME system = {};
  if (!FileTimeToSystemTime(&fileTime, &system)) return false;
  time.year = system.wYear;
  time.month = system.wMonth;
  time.day = system.wDay;
  time.hour = system.wHour;
  time.minute = system.wMinute;
  time.second = system.wSecond;
  return true;
}

}  // namespace

uint32_t OpenMyStore(const char* cspName, CertStore*& store) {
  store = nullptr;
  auto opened = std::make_unique<CertStore>();
  if (cspName != nullptr &&
      !CryptAcquireContextA(&opened->provider, nullptr, cspName, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
    return FailureStatus();
  // The system store "MY" as CertOpenSystemStoreA opens it, but the CSP
  // context stays ours: without the flag, closing the store may already
  // release it, and the release that follows would fail.
  opened->store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, opened->provider,
                                CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_NO_CRYPT_RELEASE_FLAG, "MY");
  if (opened->store == nullptr) {
    uint32_t status = FailureStatus();
    if (opened->provider != 0) CryptReleaseContext(opened->provider, 0);
    return status;
  }
  store = opened.release();
  return 0;
}

uint32_t CloseMyStore(CertStore* store) {
  if (store == nullptr) return 0;
  std::unique_ptr<CertStore> owned(store);
  uint32_t status = 0;
  if (!CertCloseStore(owned->store, CERT_CLOSE_STORE_FORCE_FLAG)) status = FailureStatus();
  if (owned->provider != 0 && !CryptReleaseContext(owned->provider, 0) && status == 0) status = FailureStatus();
  return status;
}

// Wine 8 has no CERT_FIND_PROPERTY search: every certificate is enumerated
// and the property tested, which visits the same ones in the same order.
StoreCertificate* NextKeyProviderCertificate(CertStore* store, StoreCertificate* previous) {
  PCCERT_CONTEXT current = Context(previous);
  while ((current = CertEnumCertificatesInStore(store->store, current)) != nullptr) {
    DWORD size = 0;
    if (CertGetCertificateContextProperty(current, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) return Handle(current);
  }
  return nullptr;
}

void ReleaseCertificate(StoreCertificate* certificate) {
  if (certificate != nullptr) CertFreeCertificateContext(Context(certificate));
}

bool ReadKeyProviderInfo(const StoreCertificate* certificate, KeyProviderInfo& info) {
  info = KeyProviderInfo();
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(Context(certificate), CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) ||
      size < sizeof(CRYPT_KEY_PROV_INFO) || size > kMaxAnswerSize)
    return false;
  // The property holds pointers into itself: keep it pointer-aligned.
  std::vector<uint64_t> buffer((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  if (!CertGetCertificateContextProperty(Context(certificate), CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size))
    return false;
  const auto* property = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  if (property->pwszProvName != nullptr) {
    info.hasProviderName = true;
    info.providerName = AsChar16(property->pwszProvName);
  }
  info.keySpec = property->dwKeySpec;
  return WideToAnsiText(property->pwszContainerName, info.containerName);
}

bool ReadKeyUsageByte(const StoreCertificate* certificate, uint8_t& firstByte) {
  BYTE usage[2] = {};
  if (!CertGetIntendedKeyUsage(kCertEncoding, Context(certificate)->pCertInfo, usage, sizeof(usage))) return false;
  firstByte = usage[0];
  return true;
}

bool ReadSubjectText(const StoreCertificate* certificate, std::string& text) {
  CERT_NAME_BLOB* subject = &Context(certificate)->pCertInfo->Subject;
  return NameText(
      [subject](char* buffer, DWORD size) {
        return CertNameToStrA(X509_ASN_ENCODING, subject, kSubjectTextType, buffer, size);
      },
      text);
}

bool ReadSubjectDisplayName(const StoreCertificate* certificate, std::string& text) {
  PCCERT_CONTEXT context = Context(certificate);
  return NameText(
      [context](char* buffer, DWORD size) { return GetName(context, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, buffer, size); },
      text);
}

// The name-attribute form without an attribute, as the chooser asks for it.
// Wine 8 answers that with the empty text; the issuer's display name then
// stands in.
bool ReadIssuerName(const StoreCertificate* certificate, std::string& text) {
  PCCERT_CONTEXT context = Context(certificate);
  auto issuerName = [context](DWORD type) {
    return [context, type](char* buffer, DWORD size) {
      return GetName(context, type, CERT_NAME_ISSUER_FLAG, buffer, size);
    };
  };
  if (NameText(issuerName(CERT_NAME_ATTR_TYPE), text) && !text.empty()) return true;
  return NameText(issuerName(CERT_NAME_SIMPLE_DISPLAY_TYPE), text);
}

bool ReadEncoded(const StoreCertificate* certificate, std::vector<uint8_t>& der) {
  PCCERT_CONTEXT context = Context(certificate);
  der.assign(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded);
  return true;
}

uint32_t ReadVersion(const StoreCertificate* certificate) { return Context(certificate)->pCertInfo->dwVersion; }

// CryptoAPI keeps the serial number least significant byte first.
bool ReadSerialNumber(const StoreCertificate* certificate, std::vector<uint8_t>& serial) {
  const CRYPT_INTEGER_BLOB& blob = Context(certificate)->pCertInfo->SerialNumber;
  serial.assign(blob.pbData, blob.pbData + blob.cbData);
  std::reverse(serial.begin(), serial.end());
  return true;
}

bool ReadNotBefore(const StoreCertificate* certificate, CalendarTime& time) {
  return ToCalendarTime(Context(certificate)->pCertInfo->NotBefore, time);
}

bool ReadNotAfter(const StoreCertificate* certificate, CalendarTime& time) {
  return ToCalendarTime(Context(certificate)->pCertInfo->NotAfter, time);
}

bool ReadPublicKey(const StoreCertificate* certificate, std::vector<uint8_t>& publicKey) {
  const CRYPT_BIT_BLOB& key = Context(certificate)->pCertInfo->SubjectPublicKeyInfo.PublicKey;
  publicKey.assign(key.pbData, key.pbData + key.cbData);
  return true;
}

uint32_t OpenCspContainer(const char* cspName, const char* containerName, CspContainer*& container) {
  container = nullptr;
  auto opened = std::make_unique<CspContainer>();
  if (!CryptAcquireContextA(&opened->provider, containerName, cspName, PROV_RSA_FULL, 0)) return FailureStatus();
  container = opened.release();
  return 0;
}

uint32_t HashSha1(CspContainer* container, const uint8_t* data, size_t length, CspHash*& hash) {
  hash = nullptr;
  if (length > MAXDWORD) return ERROR_INVALID_PARAMETER;
  auto made = std::make_unique<CspHash>();
  if (!CryptCreateHash(container->provider, CALG_SHA1, 0, 0, &made->hash)) return FailureStatus();
  if (!CryptHashData(made->hash, data, static_cast<DWORD>(length), 0)) {
    uint32_t status = FailureStatus();
    CryptDestroyHash(made->hash);
    return status;
  }
  hash = made.release();
  return 0;
}

uint32_t SignHash(CspHash* hash, uint32_t keySpec, std::vector<uint8_t>& signature) {
  signature.assign(kMaxSignatureSize, 0);
  DWORD size = kMaxSignatureSize;
  if (!CryptSignHashA(hash->hash, keySpec, nullptr, 0, signature.data(), &size)) {
    uint32_t status = FailureStatus();
    signature.clear();
    return status;
  }
  signature.resize(size);
  return 0;
}

uint32_t DestroyHash(CspHash* hash) {
  if (hash == nullptr) return 0;
  std::unique_ptr<CspHash> owned(hash);
  return CryptDestroyHash(owned->hash) ? 0 : FailureStatus();
}

uint32_t ReleaseCspContainer(CspContainer* container) {
  if (container == nullptr) return 0;
  std::unique_ptr<CspContainer> owned(container);
  return CryptReleaseContext(owned->provider, 0) ? 0 : FailureStatus();
}

}  // namespace platform
