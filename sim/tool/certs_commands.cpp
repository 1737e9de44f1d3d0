// tarvel-sim certs register and unregister: the certificates of a key's
// containers in the current user's "MY" store, each linked to its private
// key as the key's middleware links it: the key-provider property names the
// simulated key's CSP, the container (its name exactly as on the key) and
// the key specification. unregister takes out exactly what register put in:
// the certificates of that key's containers with that link. --provider
// links them to another CSP instead (tests: certificates the system passes
// over).
#include "tool/commands.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "store/text.h"

namespace sim {

namespace {

constexpr wchar_t kCspName[] = L"Morvane Cryptographic Service Provider 41307";
constexpr DWORD kCspType = PROV_RSA_FULL;
constexpr DWORD kCertEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// One certificate of the key and where its key lives.
struct KeyCertificate {
  std::wstring container;
  uint32_t spec = 0;
  std::string der;
};

// The certificates of the reader's key, read under the store's lock.
int ReadKeyCertificates(Store& store, const std::wstring& reader, std::vector<KeyCertificate>* certificates) {
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
  Reader* found = access.doc().FindReader(Utf8FromWide(reader));
  if (found == nullptr || !found->key) return Fail(kExitFailed, "reader " + Quoted(reader) + " holds no key");
  for (const Container& container : found->key->containers)
    for (const KeyPair& pair : container.keyPairs)
      if (!pair.certificate.empty())
        certificates->push_back({WideFromUtf8(container.name), pair.spec, pair.certificate});
  return kExitOk;
}

HCERTSTORE OpenMyStore() {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"MY");
}

// The registry part of the "MY" store, where its certificates live: Wine
// drops a deletion made through the system store itself.
HCERTSTORE OpenMyRegistryStore() {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"MY");
}

// Whether the certificate's key-provider property names the CSP and
// exactly that container and key specification.
bool LinkedTo(PCCERT_CONTEXT context, const KeyCertificate& certificate, const std::wstring& provider) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) ||
      size < sizeof(CRYPT_KEY_PROV_INFO))
    return false;
  std::vector<uint64_t> buffer((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size)) return false;
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  return info->pwszProvName != nullptr && info->pwszContainerName != nullptr &&
         provider == info->pwszProvName && certificate.container == info->pwszContainerName &&
         info->dwKeySpec == certificate.spec;
}

bool SameEncoding(PCCERT_CONTEXT context, const std::string& der) {
  return context->cbCertEncoded == der.size() &&
         std::equal(der.begin(), der.end(), reinterpret_cast<const char*>(context->pbCertEncoded));
}

// Adds one certificate with its link; a certificate already there is
// replaced, so registering twice leaves one copy.
bool Register(HCERTSTORE store, const KeyCertificate& certificate, std::wstring provider) {
  PCCERT_CONTEXT added = nullptr;
  if (!CertAddEncodedCertificateToStore(store, kCertEncoding, reinterpret_cast<const BYTE*>(certificate.der.data()),
                                        static_cast<DWORD>(certificate.der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                        &added))
    return false;
  std::wstring container = certificate.container;
  CRYPT_KEY_PROV_INFO info = {};
  info.pwszContainerName = container.data();
  info.pwszProvName = provider.data();
  info.dwProvType = kCspType;
  info.dwKeySpec = certificate.spec;
  bool linked = CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info) != FALSE;
  // Wine writes the store back only once no context of it is held.
  CertFreeCertificateContext(added);
  return linked;
}

std::wstring ProviderOf(const CommandLine& line) {
  const std::wstring* provider = line.Value(L"--provider");
  return provider != nullptr ? *provider : kCspName;
}

}  // namespace

int CommandCertsRegister(Store& store, const CommandLine& line) {
  std::vector<KeyCertificate> certificates;
  if (int status = ReadKeyCertificates(store, line.positional[0], &certificates); status != kExitOk) return status;
  HCERTSTORE my = OpenMyStore();
  if (my == nullptr) return Fail(kExitFailed, "the \"MY\" store cannot be opened");
  int registered = 0;
  int status = kExitOk;
  for (const KeyCertificate& certificate : certificates) {
    if (Register(my, certificate, ProviderOf(line))) {
      ++registered;
    } else {
      status = Fail(kExitFailed, "the certificate of key spec " + std::to_string(certificate.spec) +
                                     " in container " + Quoted(certificate.container) + " cannot be registered");
    }
  }
  CertCloseStore(my, 0);
  std::printf("%d certificate%s registered\n", registered, registered == 1 ? "" : "s");
  return status;
}

int CommandCertsUnregister(Store& store, const CommandLine& line) {
  std::vector<KeyCertificate> certificates;
  if (int status = ReadKeyCertificates(store, line.positional[0], &certificates); status != kExitOk) return status;
  HCERTSTORE my = OpenMyRegistryStore();
  if (my == nullptr) return Fail(kExitFailed, "the \"MY\" store cannot be opened");
  // Found first, deleted after the walk: a deletion would end it.
  const std::wstring provider = ProviderOf(line);
  std::vector<PCCERT_CONTEXT> registered;
  PCCERT_CONTEXT context = nullptr;
  while ((context = CertEnumCertificatesInStore(my, context)) != nullptr) {
    for (const KeyCertificate& certificate : certificates) {
      if (SameEncoding(context, certificate.der) && LinkedTo(context, certificate, provider)) {
        registered.push_back(CertDuplicateCertificateContext(context));
        break;
      }
    }
  }
  int removed = 0;
  int status = kExitOk;
  for (PCCERT_CONTEXT certificate : registered) {
    if (CertDeleteCertificateFromStore(certificate)) ++removed;  // frees the context, also on failure
    else status = Fail(kExitFailed, "a certificate could not be taken out of the \"MY\" store");
  }
  CertCloseStore(my, 0);
  std::printf("%d certificate%s unregistered\n", removed, removed == 1 ? "" : "s");
  return status;
}

}  // namespace sim
