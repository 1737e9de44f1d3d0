// The certificate store seam over the real "MY" store and a real CSP (the
// system's RSA provider): the walk by key-provider property, the fields of a
// certificate, and signing with a container's keys. The test's certificates
// and containers carry a name of this run; the containers are removed again,
// the certificates as far as Wine lets them go (it keeps deleted ones of the
// system store).
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/system_store.h"

namespace {

const char* const kProvider = MS_ENHANCED_PROV_A;
// The empty u"" literal joins the narrow macro literal after it, which makes the whole name a
// char16_t string, the form the provider name is compared with below.
const char16_t* const kProviderWide = u"" MS_ENHANCED_PROV_A;

// The subject identifies a certificate in the shared user store: the walks, the lookup and the
// cleanup all match on this text. The container names the persisted key set behind the
// certificate, and withKeyProvider decides whether the key-provider property stays on the stored
// copy.
struct TestCertificate {
  std::string subject;  // as the seam writes it
  std::string container;
  uint32_t keySpec;
  bool withKeyProvider;
};

// Wine reuses process ids between runs: the run is told by the clock too.
std::string Unique(const char* what) {
  // Computed once on the first call, so names made later in the run carry the same suffix, such as
  // "tarvel-seam-plain 312-845210" for process 312 at tick 845210.
  static const std::string run = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
  return std::string(what) + " " + run;
}

// The INTEGER after the optional version of the TBSCertificate, read from
// the DER bytes directly: the serial as the certificate writes it.
std::vector<uint8_t> SerialFromDer(const std::vector<uint8_t>& der) {
  // The lambda moves this shared position past a tag and its length and returns the content
  // length. The position then stands on the first content byte, so a container is entered by
  // reading its header and skipped by adding the returned length.
  size_t at = 0;
  auto header = [&](uint8_t tag) -> size_t {
    // A wrong tag or too few bytes gives SIZE_MAX and leaves the position where it was.
    if (at + 2 > der.size() || der[at] != tag) return SIZE_MAX;
    size_t length = der[at + 1];
    at += 2;
    // Long form: the low seven bits count the length bytes that follow, most significant first. 82
    // 01 0A means two bytes and a length of 0x010A, that is 266.
    if (length & 0x80) {
      size_t bytes = length & 0x7F;
      length = 0;
      for (size_t i = 0; i < bytes && at < der.size(); ++i) length = (length << 8) | der[at++];
    }
    return length;
  };
  // The lengths of the two outer sequences are not needed, since both are entered and not skipped.
  header(0x30);  // Certificate
  header(0x30);  // TBSCertificate
  // The right side runs first, so the header is already behind when the content length is added:
  // for A0 03 02 01 02 the position moves by 2 and then by 3, onto the serial's tag.
  if (at < der.size() && der[at] == 0xA0) at += header(0xA0);  // [0] version
  size_t length = header(0x02);
  if (length == SIZE_MAX || at + length > der.size()) return {};
  return std::vector<uint8_t>(der.begin() + at, der.begin() + at + length);
}

class CertStoreWin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The order matters: tests take index 0 as the exchange certificate and index 1 as the
    // signature one. The third has no key-provider property and must not turn up in the walk.
    certificates_ = {{"CN=" + Unique("Tarvel Seam Exchange"), Unique("tarvel-seam-exchange"), AT_KEYEXCHANGE, true},
                     {"CN=" + Unique("Tarvel Seam Signature"), Unique("tarvel-seam-signature"), AT_SIGNATURE, true},
                     {"CN=" + Unique("Tarvel Seam Plain"), Unique("tarvel-seam-plain"), AT_SIGNATURE, false}};
    HCERTSTORE store = CertOpenSystemStoreA(0, "MY");
    ASSERT_NE(store, nullptr);
    for (const TestCertificate& certificate : certificates_) AddCertificate(store, certificate);
    CertCloseStore(store, 0);
  }

  static void TearDownTestSuite() { RemoveTestCertificates(); }

  static void RemoveTestCertificates() {
    HCERTSTORE store = CertOpenSystemStoreA(0, "MY");
    // Matches are collected first and deleted after the enumeration, so that the store does not
    // change under the walk. They are duplicated because each enumeration call frees the context
    // passed to it; the deletion then frees the duplicate.
    std::vector<PCCERT_CONTEXT> mine;
    PCCERT_CONTEXT context = nullptr;
    while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
      char subject[512] = {};
      // The subject has a single CN part, so the reversed order of parts leaves it equal to the
      // text the certificate was made from.
      CertNameToStrA(X509_ASN_ENCODING, &context->pCertInfo->Subject, CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG,
                     subject, sizeof(subject));
      for (const TestCertificate& certificate : certificates_)
        if (certificate.subject == subject) mine.push_back(CertDuplicateCertificateContext(context));
    }
    for (PCCERT_CONTEXT certificate : mine) CertDeleteCertificateFromStore(certificate);
    CertCloseStore(store, 0);
    for (const TestCertificate& certificate : certificates_) {
      HCRYPTPROV provider = 0;
      // With CRYPT_DELETEKEYSET the container is deleted and no usable handle comes back, so there
      // is nothing to release.
      CryptAcquireContextA(&provider, certificate.container.c_str(), kProvider, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
    }
  }

  // A self-signed certificate over a new key of its own container, valid
  // from 5 March 2024 08:07:30 UTC.
  static void AddCertificate(HCERTSTORE store, const TestCertificate& certificate) {
    HCRYPTPROV provider = 0;
    // CRYPT_NEWKEYSET fails when the container already exists, which is why its name has to be
    // unique to the run.
    ASSERT_TRUE(CryptAcquireContextA(&provider, certificate.container.c_str(), kProvider, PROV_RSA_FULL,
                                     CRYPT_NEWKEYSET));
    HCRYPTKEY key = 0;
    // The upper 16 bits of the flags give the key length in bits. 1024 bits make the 128-byte
    // signatures that the signing test expects.
    ASSERT_TRUE(CryptGenKey(provider, certificate.keySpec, (1024u << 16), &key));
    // Only the handle goes; the key pair stays in the container for signing the certificate and
    // for the tests.
    CryptDestroyKey(key);

    // Widening char by char is enough because the names are plain ASCII. Both strings must outlive
    // info, which only points into them and is used until the property is set at the end.
    std::wstring container(certificate.container.begin(), certificate.container.end());
    std::wstring providerName(kProviderWide, kProviderWide + std::char_traits<char16_t>::length(kProviderWide));
    CRYPT_KEY_PROV_INFO info = {};
    info.pwszContainerName = container.data();
    info.pwszProvName = providerName.data();
    info.dwProvType = PROV_RSA_FULL;
    info.dwKeySpec = certificate.keySpec;

    BYTE name[256];
    // Goes in as the buffer's size and comes back as the length of the encoded name, which the
    // blob below relies on.
    DWORD nameSize = sizeof(name);
    ASSERT_TRUE(CertStrToNameA(X509_ASN_ENCODING, certificate.subject.c_str(), CERT_X500_NAME_STR, nullptr, name,
                               &nameSize, nullptr));
    CERT_NAME_BLOB subject = {nameSize, name};
    // The third field of SYSTEMTIME is the day of the week and the fourth the day: 2 is Tuesday
    // and 5 the fifth of March. In the end date, 0 is Sunday.
    SYSTEMTIME start = {2024, 3, 2, 5, 8, 7, 30, 0};
    SYSTEMTIME end = {2034, 3, 0, 5, 8, 7, 30, 0};
    // A key usage of its own (data encipherment for the exchange key, digital
    // signature for the other) also makes it an X.509 v3 certificate.
    BYTE usageBits = certificate.keySpec == AT_KEYEXCHANGE ? CERT_DATA_ENCIPHERMENT_KEY_USAGE
                                                           : CERT_DIGITAL_SIGNATURE_KEY_USAGE;
    // One byte of bits with none unused.
    CRYPT_BIT_BLOB usage = {1, &usageBits, 0};
    BYTE usageEncoded[16];
    DWORD usageSize = sizeof(usageEncoded);
    ASSERT_TRUE(CryptEncodeObject(X509_ASN_ENCODING, X509_KEY_USAGE, &usage, usageEncoded, &usageSize));
    CERT_EXTENSION extension = {const_cast<char*>(szOID_KEY_USAGE), TRUE, {usageSize, usageEncoded}};
    CERT_EXTENSIONS extensions = {1, &extension};
    PCCERT_CONTEXT created =
        CertCreateSelfSignCertificate(provider, &subject, 0, &info, nullptr, &start, &end, &extensions);
    ASSERT_NE(created, nullptr) << GetLastError();
    CryptReleaseContext(provider, 0);

    PCCERT_CONTEXT added = nullptr;
    // The store makes its own copy, returned in added. The property has to be set on that copy,
    // because created is not part of the store.
    ASSERT_TRUE(CertAddCertificateContextToStore(store, created, CERT_STORE_ADD_ALWAYS, &added));
    CertFreeCertificateContext(created);
    // Without it, the property is removed (creating the certificate may have set one).
    ASSERT_TRUE(CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0,
                                                  certificate.withKeyProvider ? &info : nullptr));
    CertFreeCertificateContext(added);
  }

  // The seam's walk, keeping the test's own certificates by subject.
  std::vector<std::string> WalkSubjects(const char* cspName) {
    // The user's store may hold other certificates as well, so only subjects of this run are kept
    // and the result does not depend on them.
    std::vector<std::string> found;
    platform::CertStore* store = nullptr;
    EXPECT_EQ(platform::OpenMyStore(cspName, store), 0u);
    // A function that returns a value cannot use ASSERT, so the failed open is recorded above and
    // the walk is skipped here.
    if (store == nullptr) return found;
    platform::StoreCertificate* certificate = nullptr;
    while ((certificate = platform::NextKeyProviderCertificate(store, certificate)) != nullptr) {
      std::string subject;
      EXPECT_TRUE(platform::ReadSubjectText(certificate, subject));
      for (const TestCertificate& mine : certificates_)
        if (mine.subject == subject) found.push_back(subject);
    }
    EXPECT_EQ(platform::CloseMyStore(store), 0u);
    return found;
  }

  // Runs check on the test's certificate of that subject.
  template <typename Check>
  void WithCertificate(const TestCertificate& wanted, Check check) {
    platform::CertStore* store = nullptr;
    ASSERT_EQ(platform::OpenMyStore(kProvider, store), 0u);
    platform::StoreCertificate* certificate = nullptr;
    bool seen = false;
    // seen is tested first: once the match has been released, it must not be passed on to the next
    // step of the walk.
    while (!seen && (certificate = platform::NextKeyProviderCertificate(store, certificate)) != nullptr) {
      std::string subject;
      platform::ReadSubjectText(certificate, subject);
      if (subject == wanted.subject) {
        seen = true;
        // An ASSERT that fails inside check leaves only the lambda, so the release and the closing
        // of the store still happen.
        check(certificate);
        // The walk stops early with this certificate still in hand, so it is released here. A walk
        // that runs to its null end, as in WalkSubjects, makes no such call.
        platform::ReleaseCertificate(certificate);
      }
    }
    EXPECT_TRUE(seen) << wanted.subject;
    EXPECT_EQ(platform::CloseMyStore(store), 0u);
  }

  static std::vector<TestCertificate> certificates_;
};

// Filled once by SetUpTestSuite and shared by the tests, which only read it.
std::vector<TestCertificate> CertStoreWin::certificates_;

TEST_F(CertStoreWin, WalkGivesTheCertificatesWithAKeyProviderOnly) {
  std::vector<std::string> found = WalkSubjects(kProvider);
  // Both sides are sorted because the store's order is not part of what is tested.
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected = {certificates_[0].subject, certificates_[1].subject};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  // The chooser opens the store without a provider and sees the same.
  std::vector<std::string> withoutProvider = WalkSubjects(nullptr);
  std::sort(withoutProvider.begin(), withoutProvider.end());
  EXPECT_EQ(withoutProvider, expected);
}

TEST_F(CertStoreWin, StoreOnAnUnknownCspDoesNotOpen) {
  platform::CertStore* store = nullptr;
  // A failed open must give an error code and also leave the store pointer null.
  EXPECT_NE(platform::OpenMyStore("Tarvel No Such Provider", store), 0u);
  EXPECT_EQ(store, nullptr);
}

TEST_F(CertStoreWin, FieldsOfACertificate) {
  const TestCertificate& wanted = certificates_[0];
  WithCertificate(wanted, [&](platform::StoreCertificate* certificate) {
    platform::KeyProviderInfo info;
    ASSERT_TRUE(platform::ReadKeyProviderInfo(certificate, info));
    EXPECT_TRUE(info.hasProviderName);
    EXPECT_EQ(info.providerName, kProviderWide);
    EXPECT_EQ(info.containerName, wanted.container);
    EXPECT_EQ(info.keySpec, platform::kExchangeKey);

    std::string text;
    // Drops the leading "CN=", since the display name is the bare value.
    const std::string commonName = wanted.subject.substr(3);
    EXPECT_TRUE(platform::ReadSubjectDisplayName(certificate, text));
    EXPECT_EQ(text, commonName);
    EXPECT_TRUE(platform::ReadIssuerName(certificate, text));  // self-signed: the issuer is the subject
    EXPECT_EQ(text, commonName);

    // X.509 counts versions from zero, so 2 means v3.
    EXPECT_EQ(platform::ReadVersion(certificate), 2u);
    uint8_t usage = 0;
    ASSERT_TRUE(platform::ReadKeyUsageByte(certificate, usage));
    EXPECT_EQ(usage, CERT_DATA_ENCIPHERMENT_KEY_USAGE);
    std::vector<uint8_t> der;
    ASSERT_TRUE(platform::ReadEncoded(certificate, der));
    std::vector<uint8_t> serial;
    ASSERT_TRUE(platform::ReadSerialNumber(certificate, serial));
    EXPECT_FALSE(serial.empty());
    // Compares the seam's serial with one parsed separately from the encoded bytes, so byte order
    // and any leading zero byte have to agree too.
    EXPECT_EQ(serial, SerialFromDer(der));

    platform::CalendarTime from;
    ASSERT_TRUE(platform::ReadNotBefore(certificate, from));
    EXPECT_EQ((std::vector<int>{from.year, from.month, from.day, from.hour, from.minute, from.second}),
              (std::vector<int>{2024, 3, 5, 8, 7, 30}));
    platform::CalendarTime until;
    ASSERT_TRUE(platform::ReadNotAfter(certificate, until));
    EXPECT_EQ(until.year, 2034);

    std::vector<uint8_t> publicKey;
    ASSERT_TRUE(platform::ReadPublicKey(certificate, publicKey));
    // Ample for a 1024-bit key: an 8-byte header, 12 bytes of RSAPUBKEY and a 128-byte modulus
    // make 148 bytes.
    BYTE blob[512];
    DWORD blobSize = sizeof(blob);
    // Decoding works only on the bare RSAPublicKey structure, not on the SubjectPublicKeyInfo
    // around it.
    EXPECT_TRUE(CryptDecodeObject(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, publicKey.data(),
                                  static_cast<DWORD>(publicKey.size()), 0, blob, &blobSize))
        << "not an RSAPublicKey";
  });
}

// The signature, in CryptoAPI's order, verifies against the certificate's
// public key.
bool Verifies(const TestCertificate& signer, const std::string& data, std::vector<uint8_t> signature) {
  HCERTSTORE store = CertOpenSystemStoreA(0, "MY");
  PCCERT_CONTEXT context = nullptr;
  // Stays false when no certificate in the store has the signer's subject.
  bool verified = false;
  while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
    char subject[512] = {};
    CertNameToStrA(X509_ASN_ENCODING, &context->pCertInfo->Subject, CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG,
                   subject, sizeof(subject));
    if (signer.subject != subject) continue;
    HCRYPTPROV provider = 0;
    // A verify context needs no container: only the public key from the certificate is used, so
    // the check does not touch the signer's private key.
    CryptAcquireContextA(&provider, nullptr, kProvider, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
    HCRYPTKEY key = 0;
    HCRYPTHASH hash = 0;
    // The chain stops at the first call that fails. Handles not reached stay 0, which the checks
    // before the destroy calls rely on.
    verified = CryptImportPublicKeyInfo(provider, X509_ASN_ENCODING, &context->pCertInfo->SubjectPublicKeyInfo, &key) &&
               CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash) &&
               CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0) &&
               CryptVerifySignatureA(hash, signature.data(), static_cast<DWORD>(signature.size()), key, nullptr, 0);
    if (hash) CryptDestroyHash(hash);
    if (key) CryptDestroyKey(key);
    CryptReleaseContext(provider, 0);
    // Leaving the loop early means the enumeration will not free this context, so it is freed
    // here.
    CertFreeCertificateContext(context);
    break;
  }
  CertCloseStore(store, 0);
  return verified;
}

TEST_F(CertStoreWin, SignsWithTheKeyTheContainerHolds) {
  const std::string data = "Tarvel signing data";
  for (const TestCertificate& signer : {certificates_[0], certificates_[1]}) {
    platform::CspContainer* container = nullptr;
    ASSERT_EQ(platform::OpenCspContainer(kProvider, signer.container.c_str(), container), 0u);
    platform::CspHash* hash = nullptr;
    ASSERT_EQ(platform::HashSha1(container, reinterpret_cast<const uint8_t*>(data.data()), data.size(), hash), 0u);
    // AddCertificate generates one key pair per container, so asking for the other kind must fail
    // and leave the signature empty. The same hash is then signed with the right key, which shows
    // that a refused attempt does not spoil it.
    uint32_t otherKey = signer.keySpec == AT_KEYEXCHANGE ? platform::kSignatureKey : platform::kExchangeKey;
    std::vector<uint8_t> signature;
    EXPECT_NE(platform::SignHash(hash, otherKey, signature), 0u) << "the container has no such key";
    EXPECT_TRUE(signature.empty());
    ASSERT_EQ(platform::SignHash(hash, signer.keySpec, signature), 0u);
    EXPECT_EQ(signature.size(), 128u);
    EXPECT_TRUE(Verifies(signer, data, signature)) << signer.subject;
    // The hash was made on the container, so it goes first.
    EXPECT_EQ(platform::DestroyHash(hash), 0u);
    EXPECT_EQ(platform::ReleaseCspContainer(container), 0u);
  }
}

TEST_F(CertStoreWin, ContainerThatDoesNotExistDoesNotOpen) {
  platform::CspContainer* container = nullptr;
  EXPECT_NE(platform::OpenCspContainer(kProvider, "tarvel-seam-no-such-container", container), 0u);
  EXPECT_EQ(container, nullptr);
}

}  // namespace
