// The simulated key's CSP through advapi32, as the certificate-store
// operations use it: registration by DllRegisterServer, a verify-only context
// with the "MY" store on it, contexts on a container of a simulated key,
// SHA-1 hashes, signatures with each key spec checked by CNG against the
// fixture certificates, the user PIN taken from the vendor library's cache or
// asked in the CSP's own dialog (answered by dialog-answer.exe),
// and the refusals: unknown container, key removed, bad algorithm, null
// arguments, what the CSP does not do. PINs never show in the output.
#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/text.h"
#include "support/background_process.h"
#include "support/simulator.h"
#include "token/records.h"

namespace {

constexpr wchar_t kCsp[] = L"Morvane Cryptographic Service Provider 41307";
constexpr char kCspA[] = "Morvane Cryptographic Service Provider 41307";
constexpr wchar_t kUserPinW[] = L"Csp-pin-2718";
constexpr char kUserPin[] = "Csp-pin-2718";
constexpr char kWrongPin[] = "Csp-pin-0000";
constexpr wchar_t kSerialW[] = L"0A0B0C0D0E0F1011";
constexpr char kSerial[] = "0A0B0C0D0E0F1011";
constexpr wchar_t kP12Password[] = L"fixture-p12";
constexpr int kTries = 6;
// SHA-1 of "abc".
const std::string kAbcSha1("\xA9\x99\x3E\x36\x47\x06\x81\x6A\xBA\x3E\x25\x71\x78\x50\xC2\x6C\x9C\xD0\xD8\x9D", 20);

std::wstring FixturePath(const char* name) { return sim::WideFromUtf8(std::string(TARVEL_FIXTURE_DIR) + "/" + name); }
std::string Fixture(const char* name) { return simtest::ReadWholeFile(FixturePath(name)); }

simtest::SimLibrary& Library() {
  static simtest::SimLibrary library;
  return library;
}

// Acquires through advapi32 by the CSP's name; the status, 0 on success.
DWORD Acquire(HCRYPTPROV* provider, const wchar_t* container, DWORD flags = 0) {
  *provider = 0;
  if (CryptAcquireContextW(provider, container, kCsp, PROV_RSA_FULL, flags)) return 0;
  *provider = 0;
  return GetLastError();
}

// The PIN in the vendor library's cache for the key in Reader 0, as the product caches it.
void CachePin(const char* pin) {
  CachedPinRecord record{};
  std::strcpy(record.readerName, "Reader 0");
  std::strcpy(record.serialText, kSerial);
  std::strcpy(record.pin, pin);
  ASSERT_EQ(Library().api.ZSWriteCachedPin(&record, sizeof(record)), 0u);
  SecureZeroMemory(&record, sizeof(record));
}

int UserTriesLeft() {
  nlohmann::json doc = nlohmann::json::parse(simtest::RunSim({L"list"}).out);
  return doc["readers"][0]["key"]["userPinRetries"].get<int>();
}

// A SHA-1 hash of `data` in `provider`, or 0.
HCRYPTHASH HashOf(HCRYPTPROV provider, const std::string& data) {
  HCRYPTHASH hash = 0;
  if (!CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash)) return 0;
  if (!CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0)) {
    CryptDestroyHash(hash);
    return 0;
  }
  return hash;
}

struct Signed {
  DWORD status = 0;
  std::string signature;  // as CryptoAPI gives it, least significant byte first
};

Signed SignWith(HCRYPTHASH hash, DWORD spec, DWORD flags = 0) {
  Signed out;
  DWORD size = 0;
  if (!CryptSignHashW(hash, spec, nullptr, flags, nullptr, &size)) {
    out.status = GetLastError();
    return out;
  }
  out.signature.assign(size, '\0');
  if (!CryptSignHashW(hash, spec, nullptr, flags, reinterpret_cast<BYTE*>(out.signature.data()), &size)) {
    out.status = GetLastError();
    out.signature.clear();
    return out;
  }
  out.signature.resize(size);
  return out;
}

std::string Reversed(const std::string& bytes) { return std::string(bytes.rbegin(), bytes.rend()); }

// The certificate's RSA key in CNG, from crypt32's decoding of its public key.
BCRYPT_KEY_HANDLE CngKeyOfCertificate(const std::string& der) {
  PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                     static_cast<DWORD>(der.size()));
  if (cert == nullptr) return nullptr;
  const CRYPT_BIT_BLOB& bits = cert->pCertInfo->SubjectPublicKeyInfo.PublicKey;
  std::vector<BYTE> capi(2048);
  DWORD size = static_cast<DWORD>(capi.size());
  BOOL decoded = CryptDecodeObjectEx(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, bits.pbData, bits.cbData, 0, nullptr,
                                     capi.data(), &size);
  CertFreeCertificateContext(cert);
  if (!decoded) return nullptr;
  const auto* rsa = reinterpret_cast<const RSAPUBKEY*>(capi.data() + sizeof(BLOBHEADER));
  std::string modulus =
      Reversed(std::string(reinterpret_cast<const char*>(rsa + 1), rsa->bitlen / 8));  // big-endian
  std::string exponent;
  for (DWORD e = rsa->pubexp; e != 0; e >>= 8) exponent.insert(exponent.begin(), char(e & 0xFF));
  BCRYPT_RSAKEY_BLOB header{BCRYPT_RSAPUBLIC_MAGIC, rsa->bitlen, static_cast<ULONG>(exponent.size()),
                            static_cast<ULONG>(modulus.size()), 0, 0};
  std::string blob(reinterpret_cast<const char*>(&header), sizeof(header));
  blob += exponent + modulus;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_RSA_ALGORITHM, nullptr, 0) < 0) return nullptr;
  if (BCryptImportKeyPair(algorithm, nullptr, BCRYPT_RSAPUBLIC_BLOB, &key, reinterpret_cast<PUCHAR>(blob.data()),
                          static_cast<ULONG>(blob.size()), 0) < 0)
    key = nullptr;
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return key;
}

// Whether the CryptoAPI-order signature verifies as PKCS#1 v1.5 SHA-1 of
// `digest` with the certificate's key.
bool VerifiesWithCertificate(const std::string& der, const std::string& digest, const std::string& signature) {
  BCRYPT_KEY_HANDLE key = CngKeyOfCertificate(der);
  if (key == nullptr) return false;
  BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA1_ALGORITHM};
  std::string bigEndian = Reversed(signature);
  NTSTATUS status = BCryptVerifySignature(key, &padding, reinterpret_cast<PUCHAR>(const_cast<char*>(digest.data())),
                                          static_cast<ULONG>(digest.size()),
                                          reinterpret_cast<PUCHAR>(bigEndian.data()),
                                          static_cast<ULONG>(bigEndian.size()), BCRYPT_PAD_PKCS1);
  BCryptDestroyKey(key);
  return status >= 0;
}

std::wstring ImagePathInRegistry() {
  std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\") + kCsp;
  wchar_t path[MAX_PATH] = {};
  DWORD size = sizeof(path);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Image Path", RRF_RT_REG_SZ, nullptr, path, &size) !=
      ERROR_SUCCESS)
    return L"";
  return path;
}

DWORD TypeInRegistry() {
  std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\") + kCsp;
  DWORD type = 0, size = sizeof(type);
  RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Type", RRF_RT_REG_DWORD, nullptr, &type, &size);
  return type;
}

// Registers the CSP of the bin folder once for the whole program.
class CspEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    HMODULE csp = LoadLibraryW((simtest::BinDirectory() + L"\\WUCSP41307.dll").c_str());
    ASSERT_NE(csp, nullptr);
    auto reg = reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(csp, "DllRegisterServer")));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    FreeLibrary(csp);
  }
};
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CspEnvironment);

class SimCspTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Library().loaded());
    ASSERT_EQ(Library().api.ZSClearAllPin(), 0u);
    ASSERT_TRUE(simtest::Sim({L"reset"}));
    ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0", L"--serial", kSerialW, L"--user-pin", kUserPinW}));
    AddPair(L"Reader 0", L"c1", L"ascii.p12", L"1");
    AddPair(L"Reader 0", L"c1", L"chinese.p12", L"2");
  }
  void TearDown() override {
    if (provider != 0) CryptReleaseContext(provider, 0);
  }

  static void AddPair(const wchar_t* reader, const wchar_t* container, const wchar_t* p12, const wchar_t* spec) {
    std::wstring path = sim::WideFromUtf8(std::string(TARVEL_FIXTURE_DIR) + "/") + p12;
    ASSERT_TRUE(simtest::Sim({L"container", L"add", reader, container, L"--p12", path, L"--password", kP12Password,
                              L"--spec", spec}));
  }

  HCRYPTPROV provider = 0;
};

TEST_F(SimCspTest, RegistersItsOwnPathAndTypeOne) {
  EXPECT_EQ(ImagePathInRegistry(), simtest::BinDirectory() + L"\\WUCSP41307.dll");
  EXPECT_EQ(TypeInRegistry(), 1u);
}

TEST_F(SimCspTest, VerifyContextWithoutContainerHashesAndOpensTheMyStore) {
  ASSERT_EQ(Acquire(&provider, nullptr, CRYPT_VERIFYCONTEXT), 0u);
  char name[128] = {};
  DWORD size = sizeof(name);
  ASSERT_TRUE(CryptGetProvParam(provider, PP_NAME, reinterpret_cast<BYTE*>(name), &size, 0));
  EXPECT_STREQ(name, kCspA);
  EXPECT_EQ(size, sizeof(kCspA));
  DWORD type = 0;
  size = sizeof(type);
  ASSERT_TRUE(CryptGetProvParam(provider, PP_PROVTYPE, reinterpret_cast<BYTE*>(&type), &size, 0));
  EXPECT_EQ(type, 1u);

  HCRYPTHASH hash = HashOf(provider, "abc");
  ASSERT_NE(hash, 0u);
  DWORD value = 0;
  size = sizeof(value);
  ASSERT_TRUE(CryptGetHashParam(hash, HP_ALGID, reinterpret_cast<BYTE*>(&value), &size, 0));
  EXPECT_EQ(value, static_cast<DWORD>(CALG_SHA1));
  ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&value), &size, 0));
  EXPECT_EQ(value, 20u);
  std::string digest(20, '\0');
  size = 0;
  ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, nullptr, &size, 0));
  EXPECT_EQ(size, 20u);
  ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, reinterpret_cast<BYTE*>(digest.data()), &size, 0));
  EXPECT_EQ(digest, kAbcSha1);
  EXPECT_FALSE(CryptHashData(hash, reinterpret_cast<const BYTE*>("x"), 1, 0)) << "a finished hash takes no data";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_HASH_STATE));
  // No key behind a verify-only context.
  EXPECT_EQ(SignWith(hash, AT_KEYEXCHANGE).status, static_cast<DWORD>(NTE_BAD_KEYSET));
  HCRYPTKEY key = 0;
  EXPECT_FALSE(CryptGetUserKey(provider, AT_KEYEXCHANGE, &key));
  EXPECT_TRUE(CryptDestroyHash(hash));

  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, provider,
                                   CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_NO_CRYPT_RELEASE_FLAG, "MY");
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG));
}

// Both key specs of the container sign "abc"; CNG verifies each signature
// with the certificate of that spec, and not with the other one.
TEST_F(SimCspTest, SignsWithEachKeySpecAndTheCertificatesKeysVerify) {
  CachePin(kUserPin);
  ASSERT_EQ(Acquire(&provider, L"c1"), 0u);
  char container[64] = {};
  DWORD size = sizeof(container);
  ASSERT_TRUE(CryptGetProvParam(provider, PP_CONTAINER, reinterpret_cast<BYTE*>(container), &size, 0));
  EXPECT_STREQ(container, "c1");

  const std::string ascii = Fixture("ascii.der"), chinese = Fixture("chinese.der");
  ASSERT_FALSE(ascii.empty());
  ASSERT_FALSE(chinese.empty());
  struct Case {
    DWORD spec;
    const std::string& mine;
    const std::string& other;
  };
  for (const Case& c : {Case{AT_KEYEXCHANGE, ascii, chinese}, Case{AT_SIGNATURE, chinese, ascii}}) {
    SCOPED_TRACE(c.spec);
    HCRYPTHASH hash = HashOf(provider, "abc");
    ASSERT_NE(hash, 0u);
    Signed made = SignWith(hash, c.spec);
    ASSERT_EQ(made.status, 0u);
    EXPECT_EQ(made.signature.size(), 128u);
    EXPECT_TRUE(VerifiesWithCertificate(c.mine, kAbcSha1, made.signature));
    EXPECT_FALSE(VerifiesWithCertificate(c.other, kAbcSha1, made.signature));

    // The CSP's own key handle: the same public key, and the signature verifies.
    HCRYPTKEY key = 0;
    ASSERT_TRUE(CryptGetUserKey(provider, c.spec, &key));
    DWORD bits = 0;
    size = sizeof(bits);
    EXPECT_TRUE(CryptGetKeyParam(key, KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &size, 0));
    EXPECT_EQ(bits, 1024u);
    EXPECT_TRUE(CryptVerifySignatureW(hash, reinterpret_cast<const BYTE*>(made.signature.data()),
                                      static_cast<DWORD>(made.signature.size()), key, nullptr, 0));
    std::string tampered = made.signature;
    tampered[5] ^= 1;
    EXPECT_FALSE(CryptVerifySignatureW(hash, reinterpret_cast<const BYTE*>(tampered.data()),
                                       static_cast<DWORD>(tampered.size()), key, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_SIGNATURE));
    EXPECT_TRUE(CryptDestroyKey(key));
    EXPECT_TRUE(CryptDestroyHash(hash));
  }
}

// The link a registered certificate carries (provider name, container as on
// the key, key spec) leads crypt32 to the CSP and the container's key.
TEST_F(SimCspTest, ACertificatesKeyProviderPropertyLeadsToTheContainersKey) {
  CachePin(kUserPin);
  const std::string der = Fixture("chinese.der");
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  ASSERT_NE(store, nullptr);
  PCCERT_CONTEXT cert = nullptr;
  ASSERT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                               static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, &cert));
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = const_cast<wchar_t*>(L"c1");
  info.pwszProvName = const_cast<wchar_t*>(kCsp);
  info.dwProvType = PROV_RSA_FULL;
  info.dwKeySpec = AT_SIGNATURE;
  ASSERT_TRUE(CertSetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE linked = 0;
  DWORD spec = 0;
  BOOL mustFree = FALSE;
  ASSERT_TRUE(CryptAcquireCertificatePrivateKey(cert, 0, nullptr, &linked, &spec, &mustFree));
  EXPECT_EQ(spec, static_cast<DWORD>(AT_SIGNATURE));
  HCRYPTHASH hash = HashOf(linked, "abc");
  Signed made = SignWith(hash, spec);
  ASSERT_EQ(made.status, 0u);
  EXPECT_TRUE(VerifiesWithCertificate(der, kAbcSha1, made.signature));
  CryptDestroyHash(hash);
  if (mustFree) CryptReleaseContext(linked, 0);
  CertFreeCertificateContext(cert);
  CertCloseStore(store, 0);
}

TEST_F(SimCspTest, SignatureSizeIsAskedFirstAndASmallBufferGetsNothing) {
  CachePin(kUserPin);
  ASSERT_EQ(Acquire(&provider, L"c1"), 0u);
  HCRYPTHASH hash = HashOf(provider, "abc");
  ASSERT_NE(hash, 0u);
  DWORD size = 0;
  ASSERT_TRUE(CryptSignHashW(hash, AT_KEYEXCHANGE, nullptr, 0, nullptr, &size));
  EXPECT_EQ(size, 128u);
  std::string small(127, '\x5A');
  size = 127;
  EXPECT_FALSE(CryptSignHashW(hash, AT_KEYEXCHANGE, nullptr, 0, reinterpret_cast<BYTE*>(small.data()), &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 128u);
  EXPECT_EQ(small, std::string(127, '\x5A'));
  // The hash takes data until it is signed: signing the size finishes nothing.
  EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("d"), 1, 0));
  Signed made = SignWith(hash, AT_KEYEXCHANGE);
  ASSERT_EQ(made.status, 0u);
  EXPECT_TRUE(VerifiesWithCertificate(Fixture("ascii.der"),
                                      std::string("\x81\xFE\x8B\xFE\x87\x57\x6C\x3E\xCB\x22\x42\x6F\x8E\x57\x84"
                                                  "\x73\x82\x91\x7A\xCF", 20),  // SHA-1 of "abcd"
                                      made.signature));
  CryptDestroyHash(hash);
}

TEST_F(SimCspTest, TheUserPinComesFromTheVendorLibrarysCacheAndCountsTries) {
  // A silent context cannot ask: with nothing cached it fails.
  ASSERT_EQ(Acquire(&provider, L"c1", CRYPT_SILENT), 0u) << "a context needs no PIN";
  HCRYPTHASH hash = HashOf(provider, "abc");
  ASSERT_NE(hash, 0u);
  EXPECT_EQ(SignWith(hash, AT_KEYEXCHANGE).status, static_cast<DWORD>(NTE_SILENT_CONTEXT));
  EXPECT_EQ(UserTriesLeft(), kTries) << "no PIN presented, no try spent";

  CachePin(kWrongPin);
  EXPECT_EQ(SignWith(hash, AT_KEYEXCHANGE).status, static_cast<DWORD>(SCARD_W_WRONG_CHV));
  EXPECT_EQ(UserTriesLeft(), kTries - 1);

  CachePin(kUserPin);
  Signed made = SignWith(hash, AT_KEYEXCHANGE);
  ASSERT_EQ(made.status, 0u);
  EXPECT_TRUE(VerifiesWithCertificate(Fixture("ascii.der"), kAbcSha1, made.signature));
  EXPECT_EQ(UserTriesLeft(), kTries) << "the right PIN gives the tries back";

  // The context stays verified; a new context asks the cache again.
  ASSERT_EQ(Library().api.ZSClearAllPin(), 0u);
  HCRYPTHASH again = HashOf(provider, "abc");
  EXPECT_EQ(SignWith(again, AT_SIGNATURE).status, 0u);
  CryptDestroyHash(again);
  HCRYPTPROV second = 0;
  ASSERT_EQ(Acquire(&second, L"c1", CRYPT_SILENT), 0u);
  HCRYPTHASH other = HashOf(second, "abc");
  EXPECT_EQ(SignWith(other, AT_SIGNATURE).status, static_cast<DWORD>(NTE_SILENT_CONTEXT));
  CryptDestroyHash(other);
  CryptReleaseContext(second, 0);
  CryptDestroyHash(hash);

  std::string log = simtest::CallLogText();
  EXPECT_EQ(log.find(kUserPin), std::string::npos);
  EXPECT_EQ(log.find(kWrongPin), std::string::npos);
}

// The CSP's PIN dialog, answered from another process as a user would.
constexpr char kTypedPin[] = "tvK27182845";  // the key's PIN in these cases; typed by dialog-answer.exe
constexpr wchar_t kTypedPinW[] = L"tvK27182845";
constexpr wchar_t kDialogCaption[] = L"\"Simulated key: user PIN\"";

bool HaveDisplay() { return GetEnvironmentVariableA("DISPLAY", nullptr, 0) > 0; }

// --settle 0: the dialog is read and answered the moment it is visible, so it
// must be whole and answer by then.
std::wstring AnswerCommand(const std::wstring& actions, const wchar_t* wait = L"15000") {
  return L"\"" + simtest::BinDirectory() + L"\\dialog-answer.exe\" " + actions + L" --caption " + kDialogCaption +
         L" --settle 0 --wait " + wait;
}

struct DialogCase {
  const char* name;
  const wchar_t* actions;
  const char* typed;  // what the answerer types, or null
  DWORD status;
  int triesAfter;
};

class SimCspDialog : public SimCspTest, public ::testing::WithParamInterface<DialogCase> {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "needs a display";
    SimCspTest::SetUp();
    // A key whose PIN is the one the answerer types in the accepting case.
    ASSERT_TRUE(simtest::Sim({L"key", L"remove", L"Reader 0"}));
    ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0", L"--serial", kSerialW, L"--user-pin", kTypedPinW,
                              L"--label", L"Dialog Key"}));
    AddPair(L"Reader 0", L"c1", L"ascii.p12", L"1");
  }
};

TEST_P(SimCspDialog, NoCachedPinAsksInTheCspsOwnDialog) {
  const DialogCase& c = GetParam();
  ASSERT_EQ(Acquire(&provider, L"c1"), 0u);
  HCRYPTHASH hash = HashOf(provider, "abc");
  ASSERT_NE(hash, 0u);
  BackgroundProcess answerer(AnswerCommand(c.actions), c.typed);
  ASSERT_TRUE(answerer.started());
  Signed made = SignWith(hash, AT_KEYEXCHANGE);
  ProcessResult answered = answerer.Finish();
  EXPECT_EQ(answered.exitCode, 0u) << answered.output;
  EXPECT_THAT(answered.output, ::testing::HasSubstr("caption \"Simulated key: user PIN\""));
  EXPECT_THAT(answered.output,
              ::testing::HasSubstr("Static \"User PIN of \\u0022Dialog Key\\u0022 in Reader 0 (6 tries left):\""));
  EXPECT_THAT(answered.output, ::testing::HasSubstr("focus 1002"));
  EXPECT_EQ(made.status, c.status);
  EXPECT_EQ(UserTriesLeft(), c.triesAfter);
  if (c.status == 0) {
    EXPECT_TRUE(VerifiesWithCertificate(Fixture("ascii.der"), kAbcSha1, made.signature));
    // The typed PIN is cached as a verified one is: a new context signs without asking.
    HCRYPTPROV second = 0;
    ASSERT_EQ(Acquire(&second, L"c1", CRYPT_SILENT), 0u);
    HCRYPTHASH other = HashOf(second, "abc");
    EXPECT_EQ(SignWith(other, AT_KEYEXCHANGE).status, 0u);
    CryptDestroyHash(other);
    CryptReleaseContext(second, 0);
  } else {
    // The same signing asks no more: the refusal stands, no other try is spent.
    BackgroundProcess none(AnswerCommand(L"cancel", L"1500"));
    EXPECT_EQ(SignWith(hash, AT_KEYEXCHANGE).status, c.status);
    EXPECT_THAT(none.Finish().output, ::testing::HasSubstr("not found"));
    EXPECT_EQ(UserTriesLeft(), c.triesAfter);
  }
  CryptDestroyHash(hash);
  std::string written = simtest::CallLogText() + answered.output;
  EXPECT_EQ(written.find(kTypedPin), std::string::npos);
  EXPECT_EQ(written.find(kWrongPin), std::string::npos);
}

const DialogCase kDialogCases[] = {
    {"RightPin", L"type", kTypedPin, 0, kTries},
    {"WrongPin", L"type", kWrongPin, static_cast<DWORD>(SCARD_W_WRONG_CHV), kTries - 1},
    {"Cancel", L"cancel", nullptr, static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER), kTries},
    {"Escape", L"escape", nullptr, static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER), kTries},
    {"CloseBox", L"close", nullptr, static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER), kTries},
};
INSTANTIATE_TEST_SUITE_P(Answers, SimCspDialog, ::testing::ValuesIn(kDialogCases),
                         [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

TEST_F(SimCspTest, ALockedPinIsRefusedEvenWhenRight) {
  ASSERT_EQ(Acquire(&provider, L"c1"), 0u);
  HCRYPTHASH hash = HashOf(provider, "abc");
  CachePin(kWrongPin);
  for (int i = 1; i < kTries; ++i) EXPECT_EQ(SignWith(hash, AT_SIGNATURE).status, static_cast<DWORD>(SCARD_W_WRONG_CHV));
  EXPECT_EQ(SignWith(hash, AT_SIGNATURE).status, static_cast<DWORD>(SCARD_W_CHV_BLOCKED));
  CachePin(kUserPin);
  EXPECT_EQ(SignWith(hash, AT_SIGNATURE).status, static_cast<DWORD>(SCARD_W_CHV_BLOCKED));
  EXPECT_EQ(UserTriesLeft(), 0);
  CryptDestroyHash(hash);
}

TEST_F(SimCspTest, UnknownContainersAndKeysNotPresentAreRefused) {
  struct Case {
    const wchar_t* container;
    DWORD flags;
    DWORD status;
  };
  const std::wstring overlong(64, L'c');
  const Case cases[] = {
      {L"c2", 0, static_cast<DWORD>(NTE_BAD_KEYSET)},
      {L"C1", 0, static_cast<DWORD>(NTE_BAD_KEYSET)},  // names compare exactly
      {L"", 0, static_cast<DWORD>(NTE_BAD_KEYSET)},
      {overlong.c_str(), 0, static_cast<DWORD>(NTE_BAD_KEYSET)},
      {L"c1", CRYPT_NEWKEYSET, static_cast<DWORD>(NTE_BAD_FLAGS)},
      {L"c1", CRYPT_DELETEKEYSET, static_cast<DWORD>(NTE_BAD_FLAGS)},
      {L"c1", CRYPT_VERIFYCONTEXT, static_cast<DWORD>(NTE_BAD_FLAGS)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::Utf8FromWide(c.container) + " flags " + std::to_string(c.flags));
    HCRYPTPROV refused = 0;
    EXPECT_EQ(Acquire(&refused, c.container, c.flags), c.status);
  }
  // A key whose reader is not in state 32, a removed key.
  ASSERT_TRUE(simtest::Sim({L"state", L"Reader 0", L"16"}));
  EXPECT_EQ(Acquire(&provider, L"c1"), static_cast<DWORD>(NTE_BAD_KEYSET));
  ASSERT_TRUE(simtest::Sim({L"state", L"Reader 0", L"32"}));
  ASSERT_TRUE(simtest::Sim({L"key", L"remove", L"Reader 0"}));
  EXPECT_EQ(Acquire(&provider, L"c1"), static_cast<DWORD>(NTE_BAD_KEYSET));
}

TEST_F(SimCspTest, AKeyRemovedUnderAnOpenContextRefusesItsKeys) {
  CachePin(kUserPin);
  ASSERT_EQ(Acquire(&provider, L"c1"), 0u);
  HCRYPTHASH hash = HashOf(provider, "abc");
  ASSERT_TRUE(simtest::Sim({L"key", L"remove", L"Reader 0"}));
  EXPECT_EQ(SignWith(hash, AT_KEYEXCHANGE).status, static_cast<DWORD>(SCARD_W_REMOVED_CARD));
  HCRYPTKEY key = 0;
  EXPECT_FALSE(CryptGetUserKey(provider, AT_KEYEXCHANGE, &key));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(SCARD_W_REMOVED_CARD));
  // The same key inserted again is another insertion: the context stays refused.
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0", L"--serial", kSerialW, L"--user-pin", kUserPinW}));
  AddPair(L"Reader 0", L"c1", L"ascii.p12", L"1");
  EXPECT_EQ(SignWith(hash, AT_KEYEXCHANGE).status, static_cast<DWORD>(SCARD_W_REMOVED_CARD));
  CryptDestroyHash(hash);
}

TEST_F(SimCspTest, TheFirstPresentKeyHoldingTheContainerIsTheContextsKey) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 1", L"--serial", L"1112131415161718", L"--user-pin", kUserPinW}));
  AddPair(L"Reader 1", L"c1", L"chinese.p12", L"1");
  ASSERT_TRUE(simtest::Sim({L"container", L"add", L"Reader 0", L"bare", L"--cert",
                            FixturePath("ascii.der"), L"--spec", L"1"}));
  CachePin(kUserPin);
  ASSERT_EQ(Acquire(&provider, L"c1"), 0u);
  HCRYPTHASH hash = HashOf(provider, "abc");
  Signed made = SignWith(hash, AT_KEYEXCHANGE);
  ASSERT_EQ(made.status, 0u);
  EXPECT_TRUE(VerifiesWithCertificate(Fixture("ascii.der"), kAbcSha1, made.signature)) << "Reader 0's key";
  CryptDestroyHash(hash);
  CryptReleaseContext(provider, 0);
  provider = 0;

  // A container with a certificate and no private key has no key to give.
  HCRYPTPROV bare = 0;
  ASSERT_EQ(Acquire(&bare, L"bare"), 0u);
  HCRYPTKEY key = 0;
  EXPECT_FALSE(CryptGetUserKey(bare, AT_KEYEXCHANGE, &key));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_NO_KEY));
  HCRYPTHASH bareHash = HashOf(bare, "abc");
  EXPECT_EQ(SignWith(bareHash, AT_KEYEXCHANGE).status, static_cast<DWORD>(NTE_NO_KEY));
  CryptDestroyHash(bareHash);
  CryptReleaseContext(bare, 0);

  // Reader 0's key gone: the container is found on Reader 1's key.
  ASSERT_TRUE(simtest::Sim({L"key", L"remove", L"Reader 0"}));
  ASSERT_EQ(Acquire(&provider, L"c1"), 0u);
  hash = HashOf(provider, "abc");
  ASSERT_EQ(Library().api.ZSClearAllPin(), 0u);
  CachedPinRecord record{};
  std::strcpy(record.readerName, "Reader 1");
  std::strcpy(record.serialText, "1112131415161718");
  std::strcpy(record.pin, kUserPin);
  ASSERT_EQ(Library().api.ZSWriteCachedPin(&record, sizeof(record)), 0u);
  SecureZeroMemory(&record, sizeof(record));
  made = SignWith(hash, AT_KEYEXCHANGE);
  ASSERT_EQ(made.status, 0u);
  EXPECT_TRUE(VerifiesWithCertificate(Fixture("chinese.der"), kAbcSha1, made.signature)) << "Reader 1's key";
  CryptDestroyHash(hash);
}

TEST_F(SimCspTest, AChineseContainerNameInTheAnsiCodePage) {
  if (GetACP() != 936) GTEST_SKIP() << "needs code page 936";
  const std::wstring name = L"\u5BB9\u5668";  // two Chinese characters
  AddPair(L"Reader 0", name.c_str(), L"ascii.p12", L"2");
  CachePin(kUserPin);
  std::string ansi = *sim::AnsiFromUtf8(sim::Utf8FromWide(name));
  ASSERT_TRUE(CryptAcquireContextA(&provider, ansi.c_str(), kCspA, PROV_RSA_FULL, 0));
  HCRYPTHASH hash = HashOf(provider, "abc");
  Signed made = SignWith(hash, AT_SIGNATURE);
  ASSERT_EQ(made.status, 0u);
  EXPECT_TRUE(VerifiesWithCertificate(Fixture("ascii.der"), kAbcSha1, made.signature));
  CryptDestroyHash(hash);
}

TEST_F(SimCspTest, BadAlgorithmsFlagsAndWhatTheCspDoesNotDoAreRefused) {
  CachePin(kUserPin);
  ASSERT_EQ(Acquire(&provider, L"c1"), 0u);
  HCRYPTHASH hash = 0;
  for (ALG_ID algorithm : {ALG_ID(CALG_MD5), ALG_ID(CALG_SHA_256), ALG_ID(CALG_RC4), ALG_ID(0)}) {
    SCOPED_TRACE(algorithm);
    EXPECT_FALSE(CryptCreateHash(provider, algorithm, 0, 0, &hash));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_ALGID));
  }
  hash = HashOf(provider, "abc");
  ASSERT_NE(hash, 0u);
  EXPECT_EQ(SignWith(hash, 3).status, static_cast<DWORD>(NTE_BAD_ALGID));
  EXPECT_EQ(SignWith(hash, 0).status, static_cast<DWORD>(NTE_BAD_ALGID));
  EXPECT_EQ(SignWith(hash, AT_KEYEXCHANGE, 0x100).status, static_cast<DWORD>(NTE_BAD_FLAGS));
  BYTE data[64] = {};
  DWORD size = sizeof(data);
  EXPECT_FALSE(CryptGetHashParam(hash, 0x77, data, &size, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_TYPE));
  size = sizeof(data);
  EXPECT_FALSE(CryptGetProvParam(provider, 0x77, data, &size, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_TYPE));

  HCRYPTKEY key = 0;
  EXPECT_FALSE(CryptGenKey(provider, CALG_RSA_KEYX, 0, &key));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_ALGID));
  EXPECT_FALSE(CryptDeriveKey(provider, CALG_RC4, hash, 0, &key));
  EXPECT_FALSE(CryptSetProvParam(provider, PP_KEYSET_SEC_DESCR, data, 0));
  EXPECT_FALSE(CryptImportKey(provider, data, sizeof(data), 0, 0, &key));
  ASSERT_TRUE(CryptGetUserKey(provider, AT_KEYEXCHANGE, &key));
  DWORD length = 3;
  EXPECT_FALSE(CryptEncrypt(key, 0, TRUE, 0, data, &length, sizeof(data)));
  EXPECT_FALSE(CryptDecrypt(key, 0, TRUE, 0, data, &length));
  EXPECT_FALSE(CryptHashSessionKey(hash, key, 0));
  EXPECT_FALSE(CryptSetKeyParam(key, KP_PERMISSIONS, data, 0));
  size = sizeof(data);
  EXPECT_FALSE(CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, data, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_TYPE));
  EXPECT_TRUE(CryptDestroyKey(key));
  EXPECT_TRUE(CryptGenRandom(provider, sizeof(data), data));
  CryptDestroyHash(hash);
}

// Null pointers where the caller must give one: refused, never a crash.
TEST_F(SimCspTest, NullArgumentsAreRefused) {
  EXPECT_FALSE(CryptAcquireContextW(nullptr, L"c1", kCsp, PROV_RSA_FULL, 0));
  CachePin(kUserPin);
  ASSERT_EQ(Acquire(&provider, L"c1"), 0u);
  EXPECT_FALSE(CryptCreateHash(provider, CALG_SHA1, 0, 0, nullptr));
  HCRYPTHASH hash = HashOf(provider, "abc");
  ASSERT_NE(hash, 0u);
  EXPECT_FALSE(CryptHashData(hash, nullptr, 5, 0));
  EXPECT_FALSE(CryptSignHashW(hash, AT_KEYEXCHANGE, nullptr, 0, nullptr, nullptr));
  EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, nullptr, nullptr, 0));
  EXPECT_FALSE(CryptGetProvParam(provider, PP_NAME, nullptr, nullptr, 0));
  EXPECT_FALSE(CryptGetUserKey(provider, AT_KEYEXCHANGE, nullptr));
  EXPECT_FALSE(CryptSetHashParam(hash, HP_HASHVAL, nullptr, 0));
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGetUserKey(provider, AT_SIGNATURE, &key));
  EXPECT_FALSE(CryptVerifySignatureW(hash, nullptr, 128, key, nullptr, 0));
  EXPECT_FALSE(CryptExportKey(key, 0, PUBLICKEYBLOB, 0, nullptr, nullptr));
  CryptDestroyKey(key);
  // Still usable after all of that.
  EXPECT_EQ(SignWith(hash, AT_KEYEXCHANGE).status, 0u);
  CryptDestroyHash(hash);
}

TEST_F(SimCspTest, AHashValueSetByTheCallerIsSigned) {
  CachePin(kUserPin);
  ASSERT_EQ(Acquire(&provider, L"c1"), 0u);
  HCRYPTHASH hash = 0;
  ASSERT_TRUE(CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash));
  ASSERT_TRUE(CryptSetHashParam(hash, HP_HASHVAL, reinterpret_cast<const BYTE*>(kAbcSha1.data()), 0));
  Signed made = SignWith(hash, AT_SIGNATURE);
  ASSERT_EQ(made.status, 0u);
  EXPECT_TRUE(VerifiesWithCertificate(Fixture("chinese.der"), kAbcSha1, made.signature));
  // Without the hash's OID the signature covers the bare value.
  Signed bare = SignWith(hash, AT_SIGNATURE, CRYPT_NOHASHOID);
  ASSERT_EQ(bare.status, 0u);
  EXPECT_NE(bare.signature, made.signature);
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGetUserKey(provider, AT_SIGNATURE, &key));
  EXPECT_TRUE(CryptVerifySignatureW(hash, reinterpret_cast<const BYTE*>(bare.signature.data()),
                                    static_cast<DWORD>(bare.signature.size()), key, nullptr, CRYPT_NOHASHOID));
  EXPECT_FALSE(CryptVerifySignatureW(hash, reinterpret_cast<const BYTE*>(bare.signature.data()),
                                     static_cast<DWORD>(bare.signature.size()), key, nullptr, 0));
  CryptDestroyKey(key);
  CryptDestroyHash(hash);
}

}  // namespace
