// Key material of the fixtures and of the store, for the simulator's tests
// and benchmarks: never printed, only compared.
#pragma once

#include <windows.h>

#include <dpapi.h>
#include <wincrypt.h>

#include <string>
#include <vector>

namespace simtest {

// The private key of a PKCS#12 fixture as CryptoAPI exports it (a PRIVATEKEYBLOB); the key
// container the import made is deleted again.
inline std::string FixtureKeyBlob(const std::string& p12, const wchar_t* password) {
  CRYPT_DATA_BLOB data{static_cast<DWORD>(p12.size()), reinterpret_cast<BYTE*>(const_cast<char*>(p12.data()))};
  HCERTSTORE store = PFXImportCertStore(&data, password, CRYPT_EXPORTABLE | CRYPT_USER_KEYSET);
  std::string blob;
  PCCERT_CONTEXT cert = nullptr;
  while (store != nullptr && (cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) continue;
    std::vector<BYTE> buffer(size);
    CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size);
    const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
    HCRYPTPROV prov = 0;
    HCRYPTKEY key = 0;
    if (CryptAcquireContextW(&prov, info->pwszContainerName, info->pwszProvName, info->dwProvType, 0)) {
      if (CryptGetUserKey(prov, AT_KEYEXCHANGE, &key)) {
        DWORD length = 0;
        CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, nullptr, &length);
        blob.resize(length);
        CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, reinterpret_cast<BYTE*>(blob.data()), &length);
        CryptDestroyKey(key);
      }
      CryptReleaseContext(prov, 0);
      CryptAcquireContextW(&prov, info->pwszContainerName, info->pwszProvName, info->dwProvType, CRYPT_DELETEKEYSET);
    }
  }
  if (store != nullptr) CertCloseStore(store, 0);
  return blob;
}

// What DPAPI wrapped for this user, or "" when it cannot be unwrapped.
inline std::string Unprotect(const std::string& wrapped) {
  DATA_BLOB in{static_cast<DWORD>(wrapped.size()), reinterpret_cast<BYTE*>(const_cast<char*>(wrapped.data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return "";
  std::string clear(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return clear;
}

}  // namespace simtest
