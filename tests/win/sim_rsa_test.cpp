// The simulated key's RSA and digests: generated pairs exported, encrypted
// and signed on the key and in software from the exported key; the modular
// exponentiation against CNG; an imported key against its certificate; known
// digests; refused inputs; the generated private key only wrapped in the
// store. Key bytes are compared, never printed.
#include <windows.h>

#include <bcrypt.h>
#include <dpapi.h>
#include <wincrypt.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/text.h"
#include "support/key_material.h"
#include "support/simulator.h"
#include "token/records.h"
#include "crypto/rsa_crypto.h"
#include "zs/status.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Compares the library's RSA and hash calls with independent implementations: CNG, crypt32 and the
// simulator's own ModExp. Keys leave the simulated key as DER, Decoded() turns them into modulus
// and exponent, and BlockOf() packs those into the block that the software calls take. TwoCalls()
// carries the output protocol of length first and data second for almost every operation. The
// fixture holds two sessions on one reader, of which only one has verified the PIN, so each test
// can show what needs a login.
constexpr char kUserPin[] = "U-pin-4711";
constexpr wchar_t kUserPinW[] = L"U-pin-4711";
constexpr char kPlain[] = "secret-plain-7";
const std::string kAbc = "abc";

simtest::SimLibrary& Library() {
  static simtest::SimLibrary library;
  return library;
}

// The directory comes from the build as narrow text and is converted as UTF-8, so a path with
// other than ASCII characters still works.
std::wstring FixturePath(const char* name) { return sim::WideFromUtf8(std::string(TARVEL_FIXTURE_DIR) + "/" + name); }

// The pointer is valid only while the string lives and is not changed.
const uint8_t* Data(const std::string& bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }
uint32_t Size(const std::string& bytes) { return static_cast<uint32_t>(bytes.size()); }

std::string HexLower(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The loop variable is unsigned so that bytes from 0x80 up do not become negative indexes. 0xAB
  // gives index 10, then 11, so "ab".
  for (unsigned char c : bytes) hex += {kDigits[c >> 4], kDigits[c & 15]};
  return hex;
}

// A two-call output: the probe's length, then a buffer one byte longer.
template <typename Call>
std::pair<ZSTATUS, std::string> TwoCalls(Call call) {
  uint32_t length = 0;
  ZSTATUS status = call(nullptr, &length);
  // A failed probe ends it here: its status is returned and the second call is not made.
  if (status != 0) return {status, ""};
  // The spare byte is not announced: the call is told the probe's length only. The probe may
  // report more than the real size, so the length written by the second call decides what is kept,
  // and a failure yields an empty string.
  std::string out(length + 1, '\0');
  status = call(reinterpret_cast<uint8_t*>(out.data()), &length);
  out.resize(status == 0 ? length : 0);
  return {status, out};
}

// 00 01 FF.. 00 data in k bytes.
std::string Type1(const std::string& data, size_t k) {
  // The FF bytes fill what is left: "abc" in 128 bytes gets 128 - 3 - 3 = 122 of them. The data
  // must not exceed k - 3 bytes, or the unsigned subtraction wraps. The first string needs its
  // explicit length because it starts with a zero byte.
  return std::string("\x00\x01", 2) + std::string(k - 3 - data.size(), '\xFF') + std::string(1, '\0') + data;
}

struct CngKeyParts {
  std::string e, n, d;  // big-endian
};

// A BCRYPT_RSAFULLPRIVATE_BLOB's public exponent, modulus and private exponent.
CngKeyParts PartsOfCngBlob(const std::string& blob) {
  BCRYPT_RSAKEY_BLOB header;
  // Copied out, because the string's bytes need not be aligned for the structure.
  std::memcpy(&header, blob.data(), sizeof(header));
  size_t at = sizeof(header);
  CngKeyParts parts;
  parts.e = blob.substr(at, header.cbPublicExp);
  parts.n = blob.substr(at += header.cbPublicExp, header.cbModulus);
  // Skips the modulus and the five prime-sized numbers before the private exponent: two primes,
  // two exponents and the coefficient. With 1024 bits that is 128 + 5 * 64 = 448 bytes.
  at += header.cbModulus + 3 * header.cbPrime1 + 2 * header.cbPrime2;
  parts.d = blob.substr(at, header.cbModulus);
  return parts;
}

// The RSA key of a certificate as crypt32 reads it (PUBLICKEYBLOB, little-endian).
sim::RsaPublicKey Crypt32KeyOf(const std::string& der) {
  PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, Data(der), Size(der));
  sim::RsaPublicKey key;
  // Failure gives an empty key, not an error, so callers check the modulus size before they use
  // it.
  if (cert == nullptr) return key;
  // Points into the certificate context, which therefore is freed only after decoding.
  const CRYPT_BIT_BLOB& bits = cert->pCertInfo->SubjectPublicKeyInfo.PublicKey;
  std::vector<BYTE> blob(2048);
  DWORD size = static_cast<DWORD>(blob.size());
  if (CryptDecodeObjectEx(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, bits.pbData, bits.cbData, 0, nullptr, blob.data(),
                          &size)) {
    const auto* rsa = reinterpret_cast<const RSAPUBKEY*>(blob.data() + sizeof(BLOBHEADER));
    const char* modulus = reinterpret_cast<const char*>(rsa + 1);
    // The blob stores the modulus with its lowest byte first; reverse iterators turn it round to
    // the big-endian form used everywhere else here.
    key.modulus.assign(std::reverse_iterator<const char*>(modulus + rsa->bitlen / 8),
                       std::reverse_iterator<const char*>(modulus));
    // Takes the lowest byte first and puts each one in front, so 0x010001 becomes 01, then 00 01,
    // then 01 00 01, with no leading zeros.
    for (uint32_t e = rsa->pubexp; e != 0; e >>= 8) key.exponent.insert(key.exponent.begin(), char(e & 0xFF));
  }
  CertFreeCertificateContext(cert);
  return key;
}

class SimRsaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Library().loaded());
    ASSERT_TRUE(simtest::Sim({L"reset"}));
    ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0", L"--user-pin", kUserPinW}));
    ASSERT_EQ(api.ZSConnectDev("Reader 0", &handle), 0u);
    // A second session on the same reader that never verifies. Login belongs to the session, so
    // this one stays refused for private key operations although the other is logged in.
    ASSERT_EQ(api.ZSConnectDev("Reader 0", &unverified), 0u);
    int32_t retries = 0;
    ASSERT_EQ(api.ZSVerifyUserPin(handle, kUserPin, &retries), 0u);
  }
  void TearDown() override {
    api.ZSDisconnectDev(handle);
    api.ZSDisconnectDev(unverified);
  }

  std::pair<ZSTATUS, std::string> OnKey(PFN_ZSRSAKeyOp op, const char* container, uint32_t spec,
                                        const std::string& input, ZHANDLE session = nullptr) {
    // Null stands for the verified session, so a null handle cannot be tested through this helper.
    ZHANDLE on = session != nullptr ? session : handle;
    return TwoCalls([&](uint8_t* out, uint32_t* length) {
      return op(on, container, spec, 0, Data(input), Size(input), out, length);
    });
  }

  std::pair<ZSTATUS, std::string> Soft(PFN_ZSRSASoftOp op, const RsaPublicKeyBlock& block, const std::string& input) {
    return TwoCalls([&](uint8_t* out, uint32_t* length) {
      RsaPublicKeyBlock copy = block;  // a fresh copy for each call, as the callers do
      return op(&copy, 0, Data(input), Size(input), out, length);
    });
  }

  std::pair<ZSTATUS, std::string> Export(const char* container, uint32_t spec) {
    return TwoCalls([&](uint8_t* out, uint32_t* length) {
      if (out == nullptr) *length = 1;  // the callers' preset
      return api.ZSExportRSAPubKey(handle, container, spec, out, length);
    });
  }

  // The public key through the library's key object, as the callers read it.
  sim::RsaPublicKey Decoded(const std::string& der) {
    // Decoding moves the cursor past what it read. The check below that it ended at the last byte
    // shows that the exported DER has nothing after the key.
    const uint8_t* cursor = Data(der);
    void* object = api.ZS_d2i_RSAPublicKey(nullptr, &cursor, static_cast<int32_t>(der.size()));
    sim::RsaPublicKey key;
    if (object == nullptr) return key;
    EXPECT_EQ(cursor, Data(der) + der.size());
    // Offsets into the library's key object, which holds pointers to its numbers: the modulus at
    // 24 and the exponent at 32. The layout is part of what callers rely on, so a change in the
    // library must show up here.
    for (auto [offset, number] : {std::pair{24, &key.modulus}, std::pair{32, &key.exponent}}) {
      void* bn = *reinterpret_cast<void**>(static_cast<char*>(object) + offset);
      // The first call, without a buffer, returns the byte count that sizes the string; the second
      // fills it and must return the same count.
      number->assign(static_cast<size_t>(api.ZS_BN_bn2bin(bn, nullptr)), '\0');
      EXPECT_EQ(api.ZS_BN_bn2bin(bn, reinterpret_cast<uint8_t*>(number->data())), int32_t(number->size()));
    }
    return key;
  }

  // The block as the callers build it: modulus at 132, exponent at 260 with
  // its first (length + 1) bytes reversed.
  static RsaPublicKeyBlock BlockOf(const sim::RsaPublicKey& key, uint32_t bits) {
    RsaPublicKeyBlock block{};
    block.bits = bits;
    // The modulus goes into the upper part of the field, from index 128. The copy is capped at 128
    // bytes, so a 2048-bit key is packed incompletely; that is enough for the test that expects
    // such a block to be refused.
    std::memcpy(block.modulus + 128, key.modulus.data(), std::min<size_t>(key.modulus.size(), 128));
    std::memcpy(block.exponent, key.exponent.data(), key.exponent.size());
    // One byte more than the exponent is reversed, which brings a zero to the front: 01 00 01 00
    // becomes 00 01 00 01.
    std::reverse(block.exponent, block.exponent + key.exponent.size() + 1);
    return block;
  }

  CTokenApi& api = Library().api;
  ZHANDLE handle = nullptr;
  ZHANDLE unverified = nullptr;
};

TEST_F(SimRsaTest, GeneratedPairsWorkOnTheKeyAndInSoftware) {
  const struct {
    const char* container;
    uint32_t spec, bits;
  } cases[] = {{"gen1", 1, 1024}, {"gen2", 2, 1024}, {"gen2048", 2, 2048}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.container);
    ASSERT_EQ(api.ZSGenRSAEx(handle, c.container, c.spec, c.bits), 0u) << "a missing container is made";
    auto [exported, der] = Export(c.container, c.spec);
    ASSERT_EQ(exported, 0u);
    sim::RsaPublicKey key = Decoded(der);
    const size_t k = c.bits / 8;
    ASSERT_EQ(key.modulus.size(), k);
    EXPECT_EQ(key.exponent, std::string("\x01\x00\x01", 3));

    auto [encrypted, cipher] = OnKey(api.ZSRSAEncrypt, c.container, c.spec, kPlain);
    EXPECT_EQ(encrypted, 0u);
    EXPECT_EQ(cipher.size(), k);
    EXPECT_EQ(OnKey(api.ZSRSADecrypt, c.container, c.spec, cipher).second, kPlain);
    auto [signedStatus, signature] = OnKey(api.ZSRSASign, c.container, c.spec, kAbc);
    EXPECT_EQ(signedStatus, 0u);
    EXPECT_EQ(OnKey(api.ZSRSAVerify, c.container, c.spec, signature).second, kAbc);
    std::string longest(k - 11, 'x');
    EXPECT_EQ(OnKey(api.ZSRSAVerify, c.container, c.spec, OnKey(api.ZSRSASign, c.container, c.spec, longest).second)
                  .second,
              longest);

    RsaPublicKeyBlock block = BlockOf(key, c.bits);
    if (c.bits != 1024) {
      EXPECT_EQ(Soft(api.ZSRSAEncryptSoft, block, kPlain).first, sim::kStatusBadArgument);
      continue;
    }
    EXPECT_EQ(block.exponent[0], 0);
    EXPECT_EQ(block.exponent[1], 1);
    EXPECT_EQ(block.exponent[3], 1);
    auto [softStatus, softCipher] = Soft(api.ZSRSAEncryptSoft, block, kPlain);
    EXPECT_EQ(softStatus, 0u);
    EXPECT_EQ(OnKey(api.ZSRSADecrypt, c.container, c.spec, softCipher).second, kPlain);
    EXPECT_EQ(Soft(api.ZSRSAVerifySoft, block, signature).second, kAbc);
  }
  // A new pair replaces the old one.
  std::string before = Export("gen1", 1).second;
  ASSERT_EQ(api.ZSGenRSAEx(handle, "gen1", 1, 1024), 0u);
  EXPECT_NE(Export("gen1", 1).second, before);
  // The session's key follows the pair: after the new pair, the session (which signed with the old one) signs with
  // the new one.
  auto [resigned, newSignature] = OnKey(api.ZSRSASign, "gen1", 1, kAbc);
  EXPECT_EQ(resigned, 0u);
  EXPECT_EQ(OnKey(api.ZSRSAVerify, "gen1", 1, newSignature).second, kAbc);
  // A wrong PIN ends the session's verification, and the keys it had unwrapped sign no more.
  int32_t retries = 0;
  EXPECT_EQ(api.ZSVerifyUserPin(handle, "wrong-pin", &retries), sim::kStatusWrongPin);
  EXPECT_EQ(OnKey(api.ZSRSASign, "gen2", 2, kAbc).first, sim::kStatusNotLoggedIn);
  EXPECT_EQ(OnKey(api.ZSRSADecrypt, "gen2", 2, std::string(128, '\x01')).first, sim::kStatusNotLoggedIn);
  EXPECT_THAT(simtest::CallLogLines(), Contains("ZSGenRSAEx(Reader 0, gen1, 1, 1024) -> 0x00000000"));
  EXPECT_THAT(simtest::CallLogLines(), Contains("ZSRSASign(Reader 0, gen2, 2, 3) -> 0x00000000"));
  EXPECT_THAT(simtest::CallLogLines(), Contains("ZSRSAEncryptSoft(1024, 14) -> 0x00000000"));
  EXPECT_THAT(simtest::CallLogText(), Not(HasSubstr(kPlain)));
}

TEST_F(SimRsaTest, ExponentiationAgreesWithCng) {
  BCRYPT_ALG_HANDLE rsa = nullptr;
  ASSERT_GE(BCryptOpenAlgorithmProvider(&rsa, BCRYPT_RSA_ALGORITHM, nullptr, 0), 0);
  for (ULONG bits : {1024u, 2048u}) {
    SCOPED_TRACE(bits);
    // A pair CNG generated, as a PRIVATEKEYBLOB (the store's form) and back in CNG.
    std::string capi, blob;
    ASSERT_EQ(sim::GenerateKeyBlob(bits, 1, &capi), sim::RsaResult::kOk);
    ASSERT_EQ(sim::CngBlobOf(capi, &blob), sim::RsaResult::kOk);
    BCRYPT_KEY_HANDLE key = nullptr;
    ASSERT_GE(BCryptImportKeyPair(rsa, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, &key, reinterpret_cast<PUCHAR>(blob.data()),
                                  ULONG(blob.size()), 0),
              0);
    ULONG size = 0;
    CngKeyParts parts = PartsOfCngBlob(blob);
    const size_t k = parts.n.size();
    ASSERT_EQ(k, bits / 8);

    // CNG's type 2 encryption, opened by the private exponent: 00 02 nonzero.. 00 data.
    std::string cipher(k, '\0');
    ASSERT_GE(BCryptEncrypt(key, reinterpret_cast<PUCHAR>(const_cast<char*>(kPlain)), ULONG(strlen(kPlain)), nullptr,
                            nullptr, 0, reinterpret_cast<PUCHAR>(cipher.data()), ULONG(k), &size, BCRYPT_PAD_PKCS1),
              0);
    std::optional<std::string> opened = sim::ModExp(cipher, parts.d, parts.n);
    ASSERT_TRUE(opened.has_value());
    size_t separator = opened->find('\0', 2);
    EXPECT_EQ(opened->substr(0, 2), std::string("\x00\x02", 2));
    EXPECT_EQ(separator, k - strlen(kPlain) - 1) << "the padding bytes are not zero";
    EXPECT_EQ(opened->substr(k - strlen(kPlain)), kPlain);

    // A PKCS#1 v1.5 SHA-256 signature is deterministic: the same bytes both ways, and each verifies.
    std::string digest;
    ASSERT_EQ(sim::Digest(CALG_SHA_256, kAbc, &digest), sim::RsaResult::kOk);
    static const char kDigestInfo[] = "\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20";
    std::string encoded = Type1(std::string(kDigestInfo, 19) + digest, k);
    std::optional<std::string> ours = sim::ModExp(encoded, parts.d, parts.n);
    ASSERT_TRUE(ours.has_value());
    BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
    std::string theirs(k, '\0');
    ASSERT_GE(BCryptSignHash(key, &padding, reinterpret_cast<PUCHAR>(digest.data()), ULONG(digest.size()),
                             reinterpret_cast<PUCHAR>(theirs.data()), ULONG(k), &size, BCRYPT_PAD_PKCS1),
              0);
    EXPECT_TRUE(*ours == theirs);
    EXPECT_GE(BCryptVerifySignature(key, &padding, reinterpret_cast<PUCHAR>(digest.data()), ULONG(digest.size()),
                                    reinterpret_cast<PUCHAR>(ours->data()), ULONG(k), BCRYPT_PAD_PKCS1),
              0);
    EXPECT_TRUE(sim::ModExp(theirs, parts.e, parts.n) == encoded);
    EXPECT_FALSE(sim::ModExp(parts.n, parts.e, parts.n).has_value()) << "input not below the modulus";

    // Decryption and the signature with recovery through the CRT give CNG's plain text and the plain exponent's
    // signature, and the public key opens it.
    std::string plain, signature, recovered;
    EXPECT_EQ(sim::DecryptPkcs1(capi, cipher, &plain), sim::RsaResult::kOk);
    EXPECT_EQ(plain, kPlain);
    ASSERT_EQ(sim::SignWithRecovery(capi, kAbc, &signature), sim::RsaResult::kOk);
    EXPECT_TRUE(sim::ModExp(Type1(kAbc, k), parts.d, parts.n) == signature);
    EXPECT_EQ(sim::VerifyWithRecovery({parts.n, parts.e}, signature, &recovered), sim::RsaResult::kOk);
    EXPECT_EQ(recovered, kAbc);
    BCryptDestroyKey(key);
  }
  BCryptCloseAlgorithmProvider(rsa, 0);
}

// A PRIVATEKEYBLOB holds each number twice over (d and its CRT parts): a
// blob with one of them damaged still signs right through the other, and one
// with both damaged is refused rather than giving a wrong signature.
TEST_F(SimRsaTest, DamagedKeyNumbersNeverGiveAWrongSignature) {
  std::string blob;
  ASSERT_EQ(sim::GenerateKeyBlob(1024, 2, &blob), sim::RsaResult::kOk);
  constexpr size_t kHeader = 20, k = 128, h = 64;
  const size_t dp = kHeader + k + 2 * h, d = kHeader + k + 5 * h;
  std::string good;
  ASSERT_EQ(sim::SignWithRecovery(blob, kAbc, &good), sim::RsaResult::kOk);
  std::string cipher;
  sim::RsaPublicKey key;
  ASSERT_EQ(sim::PublicKeyOfBlob(blob, &key), sim::RsaResult::kOk);
  ASSERT_EQ(sim::EncryptPkcs1(key, kPlain, &cipher), sim::RsaResult::kOk);
  const struct {
    const char* what;
    std::vector<size_t> flipped;
    sim::RsaResult result;
  } cases[] = {{"d", {d + 7}, sim::RsaResult::kOk},
               {"dp", {dp + 7}, sim::RsaResult::kOk},
               {"q inverse", {kHeader + k + 4 * h + 7}, sim::RsaResult::kOk},
               {"d and dp", {d + 7, dp + 7}, sim::RsaResult::kBadKey}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = blob;
    for (size_t at : c.flipped) damaged[at] ^= 0x10;
    std::string signature, plain;
    EXPECT_EQ(sim::SignWithRecovery(damaged, kAbc, &signature), c.result);
    EXPECT_EQ(sim::DecryptPkcs1(damaged, cipher, &plain), c.result);
    if (c.result != sim::RsaResult::kOk) continue;
    EXPECT_TRUE(signature == good);
    EXPECT_EQ(plain, kPlain);
  }
}

TEST_F(SimRsaTest, ImportedKeyWorksWithItsCertificatesKey) {
  std::string p12 = simtest::ReadWholeFile(FixturePath("ascii.p12"));
  std::string der = simtest::ReadWholeFile(FixturePath("ascii.der"));
  // The container does not exist yet; the import makes it.
  ASSERT_EQ(api.ZSImportP12Cert(handle, "p12", 2, Data(p12), Size(p12), "fixture-p12"), 0u);
  // Read by crypt32 straight from the certificate file, so the comparison does not depend on the
  // library's own parsing.
  sim::RsaPublicKey certKey = Crypt32KeyOf(der);
  ASSERT_EQ(certKey.modulus.size(), 128u);

  auto [signedStatus, signature] = OnKey(api.ZSRSASign, "p12", 2, kAbc);
  ASSERT_EQ(signedStatus, 0u);
  // Opening the signature with nothing but exponentiation shows the padded block itself, so the
  // format is checked and not just that the library accepts its own output.
  EXPECT_TRUE(sim::ModExp(signature, certKey.exponent, certKey.modulus) == Type1(kAbc, 128));
  sim::RsaPublicKey exported = Decoded(Export("p12", 2).second);
  EXPECT_TRUE(exported.modulus == certKey.modulus && exported.exponent == certKey.exponent);

  // CNG encrypts with the certificate's key; the key decrypts.
  std::string cipher;
  ASSERT_EQ(sim::EncryptPkcs1(certKey, kPlain, &cipher), sim::RsaResult::kOk);
  EXPECT_EQ(OnKey(api.ZSRSADecrypt, "p12", 2, cipher).second, kPlain);

  // A certificate without its key still exports and verifies, and signs nothing.
  ASSERT_TRUE(simtest::Sim({L"container", L"add", L"Reader 0", L"bare", L"--cert", FixturePath("ascii.der"), L"--spec",
                            L"1"}));
  // Both containers carry the same certificate, so their exported keys must be identical whether
  // or not a private key is there.
  EXPECT_TRUE(Export("bare", 1).second == Export("p12", 2).second);
  EXPECT_EQ(OnKey(api.ZSRSAVerify, "bare", 1, signature).second, kAbc);
  EXPECT_EQ(OnKey(api.ZSRSASign, "bare", 1, kAbc).first, sim::kStatusNotFound);
}

TEST_F(SimRsaTest, DigestsAreTheKnownValues) {
  const std::string million(1 << 20, 'a'), empty;
  const struct {
    uint32_t algorithm;
    const std::string* data;
    const char* hex;
  } cases[] = {
      {0x8003, &empty, "d41d8cd98f00b204e9800998ecf8427e"},
      {0x8003, &kAbc, "900150983cd24fb0d6963f7d28e17f72"},
      {0x8003, &million, "7202826a7791073fe2787f0c94603278"},
      {0x8004, &empty, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {0x8004, &kAbc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {0x8004, &million, "454027d64e3b855735552d42230eea1cbd645fa0"},
      {0x800C, &empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {0x800C, &kAbc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {0x800C, &million, "9bc1b2a288b26af7257a36277ae3816a7d4f16e89c1e7e77d0a5c48bad62b360"},
      {0x800D, &kAbc, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {0x800E, &kAbc,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a"
       "9ac94fa54ca49f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.algorithm) + " " + std::to_string(c.data->size()));
    auto [status, digest] = TwoCalls([&](uint8_t* out, uint32_t* length) {
      return api.ZSHashData(c.algorithm, Data(*c.data), Size(*c.data), out, length);
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(HexLower(digest), c.hex);
  }
  EXPECT_THAT(simtest::CallLogLines(), Contains("ZSHashData(0x8004, 3) -> 0x00000000"));
}

TEST_F(SimRsaTest, RefusedInputsGiveStatuses) {
  ASSERT_EQ(api.ZSGenRSAEx(handle, "c", 1, 1024), 0u);
  std::string signature = OnKey(api.ZSRSASign, "c", 1, kAbc).second;
  std::string tampered = signature;
  tampered[64] ^= 1;
  const std::string zeros(128, '\0'), ones(128, '\xFF');
  const struct {
    const char* what;
    PFN_ZSRSAKeyOp op;
    ZHANDLE session;
    const char* container;
    uint32_t spec;
    std::string input;
    ZSTATUS status;
  } cases[] = {
      {"no container", api.ZSRSAEncrypt, handle, "none", 1, kAbc, sim::kStatusNotFound},
      {"no pair of that spec", api.ZSRSAVerify, handle, "c", 2, signature, sim::kStatusNotFound},
      {"null container", api.ZSRSAEncrypt, handle, nullptr, 1, kAbc, sim::kStatusBadArgument},
      {"decrypt without PIN", api.ZSRSADecrypt, unverified, "c", 1, zeros, sim::kStatusNotLoggedIn},
      {"sign without PIN", api.ZSRSASign, unverified, "c", 1, kAbc, sim::kStatusNotLoggedIn},
      {"encrypt without PIN", api.ZSRSAEncrypt, unverified, "c", 1, kAbc, 0},
      {"verify without PIN", api.ZSRSAVerify, unverified, "c", 1, signature, 0},
      {"encrypt k - 10", api.ZSRSAEncrypt, handle, "c", 1, std::string(118, 'x'), sim::kStatusDataTooLong},
      {"sign k - 10", api.ZSRSASign, handle, "c", 1, std::string(118, 'x'), sim::kStatusDataTooLong},
      {"decrypt k + 1", api.ZSRSADecrypt, handle, "c", 1, std::string(129, 'x'), sim::kStatusDataTooLong},
      {"decrypt no padding", api.ZSRSADecrypt, handle, "c", 1, zeros, sim::kStatusBadPadding},
      {"verify no padding", api.ZSRSAVerify, handle, "c", 1, zeros, sim::kStatusBadPadding},
      {"verify above modulus", api.ZSRSAVerify, handle, "c", 1, ones, sim::kStatusBadPadding},
      {"verify tampered", api.ZSRSAVerify, handle, "c", 1, tampered, sim::kStatusBadPadding},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OnKey(c.op, c.container, c.spec, c.input, c.session).first, c.status);
  }
  uint8_t out[256];
  uint32_t length = sizeof(out);
  EXPECT_EQ(api.ZSRSAEncrypt(handle, "c", 1, 1, Data(kAbc), 3, out, &length), sim::kStatusBadArgument) << "not 0";
  length = 10;
  EXPECT_EQ(api.ZSExportRSAPubKey(handle, "c", 1, out, &length), sim::kStatusBufferTooSmall);
  EXPECT_EQ(length, 140u) << "SEQUENCE { 129-byte INTEGER, 3-byte INTEGER }";
  EXPECT_EQ(api.ZSExportRSAPubKey(handle, "c", 2, nullptr, &length), sim::kStatusNotFound);

  const struct {
    const char* what;
    ZHANDLE session;
    uint32_t spec, bits;
    ZSTATUS status;
  } generations[] = {{"without PIN", unverified, 1, 1024, sim::kStatusNotLoggedIn},
                     {"512 bits", handle, 1, 512, sim::kStatusBadArgument},
                     {"key spec 3", handle, 3, 1024, sim::kStatusBadArgument}};
  for (const auto& g : generations) {
    SCOPED_TRACE(g.what);
    EXPECT_EQ(api.ZSGenRSAEx(g.session, "g", g.spec, g.bits), g.status);
  }

  RsaPublicKeyBlock good = BlockOf(Decoded(Export("c", 1).second), 1024);
  RsaPublicKeyBlock bits = good, shortModulus = good, exponent = good;
  bits.bits = 2048;
  shortModulus.modulus[128] = 0;
  exponent.exponent[0] = 1;
  for (const RsaPublicKeyBlock* block : {&bits, &shortModulus, &exponent}) {
    EXPECT_EQ(Soft(api.ZSRSAEncryptSoft, *block, kAbc).first, sim::kStatusBadArgument);
    EXPECT_EQ(Soft(api.ZSRSAVerifySoft, *block, signature).first, sim::kStatusBadArgument);
  }
  EXPECT_EQ(api.ZSRSAEncryptSoft(nullptr, 0, Data(kAbc), 3, nullptr, &length), sim::kStatusBadArgument);
  EXPECT_EQ(Soft(api.ZSRSAEncryptSoft, good, std::string(118, 'x')).first, sim::kStatusDataTooLong);
  EXPECT_EQ(Soft(api.ZSRSAVerifySoft, good, tampered).first, sim::kStatusBadPadding);
  EXPECT_EQ(api.ZSHashData(0x8005, Data(kAbc), 3, nullptr, &length), sim::kStatusBadArgument);
  // Input buffers are never "or null": a null input is refused whatever its length.
  for (uint32_t inputLength : {0u, 3u}) {
    SCOPED_TRACE("null input of " + std::to_string(inputLength) + " bytes");
    length = sizeof(out);
    EXPECT_EQ(api.ZSHashData(0x8004, nullptr, inputLength, out, &length), sim::kStatusBadArgument);
    for (PFN_ZSRSAKeyOp op : {api.ZSRSAEncrypt, api.ZSRSADecrypt, api.ZSRSASign, api.ZSRSAVerify}) {
      length = sizeof(out);
      EXPECT_EQ(op(handle, "c", 1, 0, nullptr, inputLength, out, &length), sim::kStatusBadArgument);
    }
    for (PFN_ZSRSASoftOp op : {api.ZSRSAEncryptSoft, api.ZSRSAVerifySoft}) {
      RsaPublicKeyBlock copy = good;
      length = sizeof(out);
      EXPECT_EQ(op(&copy, 0, nullptr, inputLength, out, &length), sim::kStatusBadArgument);
    }
  }
}

TEST_F(SimRsaTest, KeyObjectsDecodeAsOpensslDoes) {
  ASSERT_EQ(api.ZSGenRSAEx(handle, "c", 1, 1024), 0u);
  std::string der = Export("c", 1).second;
  const struct {
    const char* what;
    std::string bytes;
  } bad[] = {
      {"empty sequence", std::string("\x30\x00", 2)},
      {"cut short", der.substr(0, der.size() - 1)},
      {"not a sequence", std::string("\x31") + der.substr(1)},
      {"negative exponent", std::string("\x30\x06\x02\x01\x03\x02\x01\x80", 8)},
      {"non-minimal integer", std::string("\x30\x07\x02\x02\x00\x03\x02\x01\x03", 9)},
      {"a third integer", std::string("\x30\x09\x02\x01\x03\x02\x01\x03\x02\x01\x03", 11)},
      {"long form length of 5", std::string("\x30\x81\x05\x02\x01\x03\x02\x01\x03", 9)},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    const uint8_t* cursor = Data(b.bytes);
    void* key = nullptr;
    EXPECT_EQ(api.ZS_d2i_RSAPublicKey(&key, &cursor, static_cast<int32_t>(b.bytes.size())), nullptr);
    // On failure nothing may move: the cursor stays at the start and the caller's object pointer
    // stays null.
    EXPECT_EQ(cursor, Data(b.bytes));
    EXPECT_EQ(key, nullptr);
  }
  // Trailing bytes are left for the caller; a given object is refilled in place.
  std::string two = der + std::string("\x30\x06\x02\x01\x05\x02\x01\x03", 8);
  const uint8_t* cursor = Data(two);
  void* key = nullptr;
  void* first = api.ZS_d2i_RSAPublicKey(&key, &cursor, static_cast<int32_t>(two.size()));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(key, first);
  EXPECT_EQ(cursor, Data(two) + der.size());
  // Continues from where the first call left the cursor. As key is no longer null, the same object
  // must come back with new contents.
  EXPECT_EQ(api.ZS_d2i_RSAPublicKey(&key, &cursor, 8), first);
  // Read again after the refill; the modulus is now the single byte 5.
  void* modulus = *reinterpret_cast<void**>(static_cast<char*>(first) + 24);
  uint8_t out[256] = {};
  EXPECT_EQ(api.ZS_BN_bn2bin(modulus, out), 1);
  EXPECT_EQ(out[0], 5);
  // Passes the address of a plain buffer. The library has to tell its own numbers from other
  // pointers and answer 0.
  EXPECT_EQ(api.ZS_BN_bn2bin(&out, out), 0) << "not a number of the library";
}

TEST_F(SimRsaTest, GeneratedPrivateKeyIsOnlyWrappedInTheStore) {
  ASSERT_EQ(api.ZSGenRSAEx(handle, "w", 2, 1024), 0u);
  std::string store = simtest::StoreFileText();
  nlohmann::json doc = nlohmann::json::parse(store);
  const nlohmann::json& pair = doc["readers"][0]["key"]["containers"][0]["keyPairs"][0];
  EXPECT_EQ(pair["certificateHex"], "");
  std::optional<std::string> wrapped = sim::BytesFromHex(pair["protectedKeyHex"].get<std::string>());
  ASSERT_TRUE(wrapped.has_value());
  std::string blob = simtest::Unprotect(*wrapped);
  // The sum is a header of 8, a key description of 12, the modulus and private exponent of 128
  // each, and five prime-sized numbers of 64: 596 bytes.
  ASSERT_EQ(blob.size(), 8u + 12 + 128 * 2 + 64 * 5) << "a 1024-bit PRIVATEKEYBLOB";
  EXPECT_EQ(blob[0], PRIVATEKEYBLOB);
  sim::RsaPublicKey fromBlob;
  ASSERT_EQ(sim::PublicKeyOfBlob(blob, &fromBlob), sim::RsaResult::kOk);
  // Shows that the unwrapped blob belongs to the exported pair; searching for the parts of some
  // other key would prove nothing.
  EXPECT_TRUE(sim::EncodeRsaPublicKey(fromBlob) == Export("w", 2).second);
  // The two primes and the private exponent. The primes follow the 20 header bytes and the
  // 128-byte modulus; the exponent starts after 128 + 5 * 64 = 448 bytes and runs to the end.
  std::vector<std::string> secrets = {blob.substr(20 + 128, 64), blob.substr(20 + 192, 64), blob.substr(20 + 448)};
  // Adds each secret in reversed byte order too, giving six in all. The loop runs over a copy
  // because appending to the vector being walked would invalidate its iterators.
  for (std::string secret : std::vector<std::string>(secrets)) secrets.emplace_back(secret.rbegin(), secret.rend());
  for (const std::string& secret : secrets) {
    // Each form is looked for raw and as hex in both cases. The comparison is on positions, so a
    // failure prints a number and not the secret.
    EXPECT_EQ(store.find(secret), std::string::npos);
    EXPECT_EQ(store.find(HexLower(secret)), std::string::npos);
    EXPECT_EQ(store.find(sim::HexUpper(secret)), std::string::npos);
  }
}

}  // namespace
