// The simulated key's RSA and digests. CNG does key generation, PKCS#1 v1.5
// encryption and the digests; Wine's CNG has no raw RSA operation (BCryptDecrypt
// and BCryptEncrypt refuse BCRYPT_PAD_NONE, BCryptSignHash wants a padding),
// so the private operations (decryption, the signature with recovery: type 1
// padding over the data itself) and the opening of such a signature run on
// rsa_numbers.h: the CRT with the key's own factors. Private keys come as
// CryptoAPI PRIVATEKEYBLOBs, the form the store wraps with DPAPI; callers
// wipe them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

enum class RsaResult {
  kOk,
  kBadKey,       // not a key blob, certificate or DER key of the expected kind
  kTooLong,      // more data than the key takes (k - 11 bytes for PKCS#1 v1.5)
  kBadPadding,   // a cipher text or signature the key does not open
  kUnknownAlgorithm,
  kSystemError,  // CNG failed on input it had accepted
};

// Unsigned numbers as big-endian bytes without leading zeros.
struct RsaPublicKey {
  std::string modulus;
  std::string exponent;
};

// base^exponent mod modulus, big-endian, as many bytes as the modulus; nothing
// when the modulus is even or zero, or base is not below it.
std::optional<std::string> ModExp(std::string_view base, std::string_view exponent, std::string_view modulus);

// A new key pair from CNG as a PRIVATEKEYBLOB (CALG_RSA_KEYX for key spec 1,
// CALG_RSA_SIGN otherwise).
RsaResult GenerateKeyBlob(uint32_t bits, uint32_t spec, std::string* privateKeyBlob);
// The same private key as CNG's BCRYPT_RSAFULLPRIVATE_BLOB.
RsaResult CngBlobOf(std::string_view privateKeyBlob, std::string* cngBlob);

RsaResult PublicKeyOfBlob(std::string_view privateKeyBlob, RsaPublicKey* key);
// The RSA key of a DER certificate's subject.
RsaResult PublicKeyOfCertificate(std::string_view der, RsaPublicKey* key);

// DER RSAPublicKey: SEQUENCE { modulus INTEGER, publicExponent INTEGER }.
std::string EncodeRsaPublicKey(const RsaPublicKey& key);
// Decodes the element at the start of `der` (bytes after it are left);
// `consumed` is its size. Negative, zero or non-minimal integers are refused.
RsaResult DecodeRsaPublicKey(std::string_view der, RsaPublicKey* key, size_t* consumed);

// A private key made ready for its operations (its numbers parsed, the CRT's
// moduli set up), for a caller that uses it more than once; its numbers are
// wiped when the last owner lets it go.
struct RsaPrivateKey;
RsaResult PrepareKey(std::string_view privateKeyBlob, std::shared_ptr<const RsaPrivateKey>* key);

// PKCS#1 v1.5 type 2: encryption through CNG, decryption here.
RsaResult EncryptPkcs1(const RsaPublicKey& key, std::string_view data, std::string* cipher);
RsaResult DecryptPkcs1(std::string_view privateKeyBlob, std::string_view cipher, std::string* data);
RsaResult DecryptPkcs1(const RsaPrivateKey& key, std::string_view cipher, std::string* data);

// The signature with recovery: 00 01 FF.. 00 data, raised to the private
// exponent; verifying raises to the public one and gives the data back.
RsaResult SignWithRecovery(std::string_view privateKeyBlob, std::string_view data, std::string* signature);
RsaResult SignWithRecovery(const RsaPrivateKey& key, std::string_view data, std::string* signature);
RsaResult VerifyWithRecovery(const RsaPublicKey& key, std::string_view signature, std::string* data);

// Digests by CryptoAPI ALG_ID: CALG_MD5 0x8003, CALG_SHA1 0x8004,
// CALG_SHA_256 0x800C, CALG_SHA_384 0x800D, CALG_SHA_512 0x800E.
RsaResult Digest(uint32_t algorithm, std::string_view data, std::string* digest);

}  // namespace sim
