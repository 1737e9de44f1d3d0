#include "crypto/cert_crypto.h"

#include <windows.h>

#include <dpapi.h>
#include <wincrypt.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "store/text.h"

namespace sim {

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr uint8_t kSequenceTag = 0x30;
constexpr size_t kTextLimit = kCertInfoTextSize - 1;

struct DerHeader {
  size_t headerSize = 0;
  size_t contentSize = 0;
};

// The tag and definite length at the start of `data`, when the whole
// element fits in `data`.
std::optional<DerHeader> ReadDerHeader(std::string_view data, uint8_t tag) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  if (data.size() < 2 || bytes[0] != tag) return std::nullopt;
  DerHeader header{2, bytes[1]};
  if (bytes[1] & 0x80) {
    size_t count = bytes[1] & 0x7F;
    if (count == 0 || count > 4 || data.size() < 2 + count) return std::nullopt;  // no indefinite form
    header.contentSize = 0;
    for (size_t i = 0; i < count; ++i) header.contentSize = (header.contentSize << 8) | bytes[2 + i];
    header.headerSize += count;
  }
  if (header.contentSize > data.size() - header.headerSize) return std::nullopt;
  return header;
}

// PFX ::= SEQUENCE { version INTEGER (3), ... }: tells PKCS#12 from other
// data before crypt32 is asked, so a wrong password is not mistaken for it.
bool LooksLikePkcs12(std::string_view data) {
  std::optional<DerHeader> outer = ReadDerHeader(data, kSequenceTag);
  if (!outer) return false;
  std::string_view contents = data.substr(outer->headerSize, outer->contentSize);
  return contents.size() >= 3 && contents.compare(0, 3, "\x02\x01\x03", 3) == 0;
}

struct KeyProvider {
  std::wstring container;
  std::wstring provider;
  DWORD type = 0;
  DWORD flags = 0;  // only CRYPT_MACHINE_KEYSET is kept
};

std::optional<KeyProvider> KeyProviderOf(PCCERT_CONTEXT cert) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) || size == 0)
    return std::nullopt;
  std::vector<uint8_t> buffer(size);
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size)) return std::nullopt;
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  KeyProvider provider;
  if (info->pwszContainerName != nullptr) provider.container = info->pwszContainerName;
  if (info->pwszProvName != nullptr) provider.provider = info->pwszProvName;
  provider.type = info->dwProvType;
  provider.flags = info->dwFlags & CRYPT_MACHINE_KEYSET;
  return provider;
}

const wchar_t* OrNull(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

void DeleteKeyContainer(const KeyProvider& provider) {
  HCRYPTPROV unused = 0;
  CryptAcquireContextW(&unused, OrNull(provider.container), OrNull(provider.provider), provider.type,
                       provider.flags | CRYPT_DELETEKEYSET);
}

// Exports the key pair of `provider` as a PRIVATEKEYBLOB and wraps it; the
// clear blob never leaves this function. The import's key-provider property
// may say any key spec: the key is the container's exchange key, or else its
// signature key.
CryptoResult ExportProtectedKey(const KeyProvider& provider, std::string* wrapped) {
  HCRYPTPROV context = 0;
  if (!CryptAcquireContextW(&context, OrNull(provider.container), OrNull(provider.provider), provider.type,
                            provider.flags))
    return CryptoResult::kNoKey;
  HCRYPTKEY key = 0;
  CryptoResult result = CryptoResult::kNoKey;
  if (CryptGetUserKey(context, AT_KEYEXCHANGE, &key) || CryptGetUserKey(context, AT_SIGNATURE, &key)) {
    result = CryptoResult::kSystemError;
    DWORD size = 0;
    if (CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, nullptr, &size) && size > 0) {
      std::string clear(size, '\0');
      if (CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, reinterpret_cast<BYTE*>(clear.data()), &size)) {
        clear.resize(size);
        if (ProtectKey(clear, wrapped)) result = CryptoResult::kOk;
      }
      Wipe(clear);
    }
    CryptDestroyKey(key);
  }
  CryptReleaseContext(context, 0);
  return result;
}

// One field's text in the ANSI code page, whole characters only, at most
// kTextLimit bytes, NUL-terminated. Characters without an ANSI form become
// the code page's default character.
void CopyAnsiField(const std::wstring& text, char* field) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    int units = IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1]) ? 2 : 1;
    char bytes[8];
    int count = WideCharToMultiByte(CP_ACP, 0, text.data() + i, units, bytes, sizeof(bytes), nullptr, nullptr);
    if (count <= 0) {
      bytes[0] = '?';
      count = 1;
    }
    if (out.size() + static_cast<size_t>(count) > kTextLimit) break;
    out.append(bytes, static_cast<size_t>(count));
    i += static_cast<size_t>(units);
  }
  std::memcpy(field, out.data(), out.size());
  field[out.size()] = '\0';
}

// The wide text crypt32 writes, asked for its size first (a buffer too small
// gives the empty text).
template <typename Writer>
std::wstring AskedText(Writer write) {
  DWORD size = write(nullptr, 0);
  if (size <= 1) return std::wstring();
  std::wstring text(size, L'\0');
  DWORD written = write(text.data(), size);
  text.resize(written > 0 ? written - 1 : 0);
  return std::wstring(text.c_str());  // up to the first NUL
}

std::wstring SubjectAttribute(PCCERT_CONTEXT cert, const char* oid) {
  return AskedText([&](wchar_t* buffer, DWORD size) {
    return CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(oid), buffer, size);
  });
}

// "CN", "S", "E", ... as crypt32 names the attribute; "OID.n.n" otherwise.
std::wstring AttributeName(const char* oid) {
  PCCRYPT_OID_INFO known =
      CryptFindOIDInfo(CRYPT_OID_INFO_OID_KEY, const_cast<char*>(oid), CRYPT_RDN_ATTR_OID_GROUP_ID);
  if (known != nullptr && known->pwszName != nullptr) return known->pwszName;
  std::wstring name = L"OID.";
  for (const char* c = oid; *c != '\0'; ++c) name.push_back(static_cast<wchar_t>(*c));
  return name;
}

// The issuer's X.500 name, built attribute by attribute: CertNameToStr
// quotes some Chinese values even when told not to.
std::wstring IssuerText(PCCERT_CONTEXT cert) {
  const CERT_NAME_BLOB& issuer = cert->pCertInfo->Issuer;
  CERT_NAME_INFO* name = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(kEncoding, X509_NAME, issuer.pbData, issuer.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &name,
                           &size))
    return std::wstring();
  std::wstring text;
  for (DWORD r = name->cRDN; r-- > 0;) {  // most specific first
    const CERT_RDN& rdn = name->rgRDN[r];
    for (DWORD a = 0; a < rdn.cRDNAttr; ++a) {
      CERT_RDN_ATTR& attribute = rdn.rgRDNAttr[a];
      if (!text.empty()) text += a == 0 ? L", " : L" + ";
      text += AttributeName(attribute.pszObjId) + L"=" + AskedText([&](wchar_t* buffer, DWORD length) {
                return CertRDNValueToStrW(attribute.dwValueType, &attribute.Value, buffer, length);
              });
    }
  }
  LocalFree(name);
  return text;
}

std::wstring TimeText(const FILETIME& time) {
  SYSTEMTIME utc{};
  if (!FileTimeToSystemTime(&time, &utc)) return std::wstring();
  wchar_t text[32];
  std::swprintf(text, 32, L"%04u-%02u-%02u %02u:%02u:%02u", utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute,
                utc.wSecond);
  return text;
}

}  // namespace

ClearKey::~ClearKey() { Wipe(blob); }

bool ProtectKey(std::string_view clear, std::string* wrapped) {
  DATA_BLOB in{static_cast<DWORD>(clear.size()), reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"Tarvel simulated key pair", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return false;
  wrapped->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return true;
}

bool UnprotectKey(std::string_view wrapped, std::string* clear) {
  DATA_BLOB in{static_cast<DWORD>(wrapped.size()), reinterpret_cast<BYTE*>(const_cast<char*>(wrapped.data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
  clear->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return true;
}

size_t DerSequenceSize(std::string_view data) {
  std::optional<DerHeader> header = ReadDerHeader(data, kSequenceTag);
  return header ? header->headerSize + header->contentSize : 0;
}

namespace {

// Wine's crypt32 imports a PKCS#12 key into one default key container of the
// user, the same for every import: two imports at once (two tarvel-sim
// commands, a test beside another) would take each other's key, or delete it
// before it is exported. Every import of the simulator's holds this lock
// across processes, from the import to the container's deletion.
class Pkcs12ImportLock {
 public:
  Pkcs12ImportLock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\TarvelSimPkcs12Import")) {
    if (mutex_ != nullptr) held_ = WaitForSingleObject(mutex_, INFINITE) != WAIT_FAILED;
  }
  ~Pkcs12ImportLock() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  Pkcs12ImportLock(const Pkcs12ImportLock&) = delete;
  Pkcs12ImportLock& operator=(const Pkcs12ImportLock&) = delete;

 private:
  HANDLE mutex_;
  bool held_ = false;
};

}  // namespace

CryptoResult ImportPkcs12(std::string_view data, const wchar_t* password, ImportedKeyPair* out) {
  if (!LooksLikePkcs12(data)) return CryptoResult::kMalformed;
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(data.size()), reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
  if (!PFXIsPFXBlob(&blob)) return CryptoResult::kMalformed;
  Pkcs12ImportLock importing;
  SetLastError(ERROR_SUCCESS);
  HCERTSTORE store = PFXImportCertStore(&blob, password, CRYPT_EXPORTABLE | CRYPT_USER_KEYSET);
  if (store == nullptr) {
    // Windows says ERROR_INVALID_PASSWORD; Wine leaves no error at all.
    DWORD error = GetLastError();
    bool wrongPassword = error == 0 || error == ERROR_INVALID_PASSWORD ||
                         error == static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_INVALID_PASSWORD));
    return wrongPassword ? CryptoResult::kWrongPassword : CryptoResult::kMalformed;
  }
  CryptoResult result = CryptoResult::kNoKey;
  ImportedKeyPair pair;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    std::optional<KeyProvider> provider = KeyProviderOf(cert);
    if (!provider) continue;
    if (result == CryptoResult::kNoKey) {
      result = ExportProtectedKey(*provider, &pair.protectedKey);
      if (result == CryptoResult::kOk)
        pair.certificate.assign(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
    }
    DeleteKeyContainer(*provider);
  }
  CertCloseStore(store, 0);
  if (result == CryptoResult::kOk) *out = std::move(pair);
  return result;
}

CryptoResult ReadCertInfo(std::string_view der, CertInfo* info) {
  size_t size = DerSequenceSize(der);
  if (size == 0) return CryptoResult::kMalformed;
  PCCERT_CONTEXT cert =
      CertCreateCertificateContext(kEncoding, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(size));
  if (cert == nullptr) return CryptoResult::kMalformed;

  CertInfo filled{};
  filled.version = static_cast<uint8_t>(cert->pCertInfo->dwVersion + 1);  // CERT_V1 is 0
  const struct {
    const char* oid;
    char* field;
  } attributes[] = {
      {szOID_COUNTRY_NAME, filled.country},
      {szOID_ORGANIZATIONAL_UNIT_NAME, filled.organisationalUnit},
      {szOID_ORGANIZATION_NAME, filled.organisation},
      {szOID_COMMON_NAME, filled.commonName},
      {szOID_LOCALITY_NAME, filled.locality},
      {szOID_STATE_OR_PROVINCE_NAME, filled.state},
      {szOID_RSA_emailAddr, filled.email},
  };
  for (const auto& attribute : attributes) CopyAnsiField(SubjectAttribute(cert, attribute.oid), attribute.field);
  CopyAnsiField(TimeText(cert->pCertInfo->NotBefore), filled.validFrom);
  CopyAnsiField(TimeText(cert->pCertInfo->NotAfter), filled.validTo);
  CopyAnsiField(IssuerText(cert), filled.issuer);
  CertFreeCertificateContext(cert);
  *info = filled;
  return CryptoResult::kOk;
}

}  // namespace sim
