// RSA with the containers' key pairs and with public keys the caller gives,
// and digests. Generating a pair, decrypting and signing need the user PIN
// verified on the session; the public-key operations need none. The private
// key is unwrapped once per session and kept in it, made ready for its
// operations, while the user PIN stays verified (a few pairs at most; a pair
// replaced since is unwrapped afresh); the log names the reader, container,
// key spec and lengths, never data.
//
// Key objects of ZS_d2i_RSAPublicKey belong to the library, as the callers
// never free them: the last kKeyObjects decoded stay valid (a ring, oldest
// freed first); a `*key` naming one of them is refilled in place.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "store/key_rules.h"
#include "store/text.h"
#include "crypto/cert_crypto.h"
#include "zs/library_state.h"
#include "crypto/rsa_crypto.h"
#include "zs/zs_exports.h"

using namespace sim;

namespace {

constexpr uint32_t kSoftBits = 1024;
constexpr size_t kKeyObjects = 16;
constexpr size_t kUnwrappedKeysPerSession = 4;

std::string NameForLog(const char* name) {
  std::optional<std::string> text = TextArgument(name, kMaxContainerName);
  return text ? *text : std::string("?");
}

std::string Details(const char* container, uint32_t spec, uint32_t length) {
  return NameForLog(container) + ", " + std::to_string(spec) + ", " + std::to_string(length);
}

bool KnownSpec(uint32_t spec) { return spec == kKeySpecExchange || spec == kKeySpecSignature; }

std::string_view Bytes(const void* data, uint32_t length) {
  return std::string_view(static_cast<const char*>(data), data != nullptr ? length : 0);
}

ZSTATUS StatusOf(RsaResult result) {
  switch (result) {
    case RsaResult::kOk:
      return kStatusOk;
    case RsaResult::kBadKey:
    case RsaResult::kUnknownAlgorithm:
      return kStatusBadArgument;
    case RsaResult::kTooLong:
      return kStatusDataTooLong;
    case RsaResult::kBadPadding:
      return kStatusBadPadding;
    case RsaResult::kSystemError:
      break;
  }
  return kStatusStoreUnavailable;
}

ZSTATUS Unwrap(const KeyPair& pair, ClearKey* key) {
  if (pair.protectedKey.empty()) return kStatusNotFound;
  return UnprotectKey(pair.protectedKey, &key->blob) ? kStatusOk : kStatusStoreUnavailable;
}

// A certificate's key when there is one: public operations then leave the private key wrapped.
ZSTATUS PublicKeyOf(const KeyPair& pair, RsaPublicKey* key) {
  if (!pair.certificate.empty()) return StatusOf(PublicKeyOfCertificate(pair.certificate, key));
  ClearKey clear;
  ZSTATUS status = Unwrap(pair, &clear);
  return status != kStatusOk ? status : StatusOf(PublicKeyOfBlob(clear.blob, key));
}

// The pair's private key made ready, from the session when it unwrapped the
// same wrapped form before; the oldest of a full session's keys goes.
ZSTATUS UnwrappedKey(Session& session, const KeyPair& pair, std::shared_ptr<const RsaPrivateKey>* key) {
  if (pair.protectedKey.empty()) return kStatusNotFound;
  auto& kept = session.unwrappedKeys;
  for (const auto& [wrapped, prepared] : kept)
    if (wrapped == pair.protectedKey) {
      *key = prepared;
      return kStatusOk;
    }
  ClearKey clear;
  ZSTATUS status = Unwrap(pair, &clear);
  if (status != kStatusOk) return status;
  status = StatusOf(PrepareKey(clear.blob, key));
  if (status != kStatusOk) return status;
  if (kept.size() >= kUnwrappedKeysPerSession) kept.erase(kept.begin());
  kept.emplace_back(pair.protectedKey, *key);
  return kStatusOk;
}

// What one on-key operation does with its pair's key.
using PairOperation = ZSTATUS (*)(Session& session, const KeyPair& pair, std::string_view input, std::string* output);

ZSTATUS Encrypt(Session&, const KeyPair& pair, std::string_view input, std::string* output) {
  RsaPublicKey key;
  ZSTATUS status = PublicKeyOf(pair, &key);
  return status != kStatusOk ? status : StatusOf(EncryptPkcs1(key, input, output));
}

ZSTATUS Verify(Session&, const KeyPair& pair, std::string_view input, std::string* output) {
  RsaPublicKey key;
  ZSTATUS status = PublicKeyOf(pair, &key);
  return status != kStatusOk ? status : StatusOf(VerifyWithRecovery(key, input, output));
}

ZSTATUS Decrypt(Session& session, const KeyPair& pair, std::string_view input, std::string* output) {
  std::shared_ptr<const RsaPrivateKey> key;
  ZSTATUS status = UnwrappedKey(session, pair, &key);
  return status != kStatusOk ? status : StatusOf(DecryptPkcs1(*key, input, output));
}

ZSTATUS Sign(Session& session, const KeyPair& pair, std::string_view input, std::string* output) {
  std::shared_ptr<const RsaPrivateKey> key;
  ZSTATUS status = UnwrappedKey(session, pair, &key);
  return status != kStatusOk ? status : StatusOf(SignWithRecovery(*key, input, output));
}

// The frame of ZSRSAEncrypt, ZSRSADecrypt, ZSRSASign and ZSRSAVerify.
ZSTATUS RunPairOperation(const char* entry, ZHANDLE handle, const char* container, uint32_t spec, uint32_t zero,
                         const uint8_t* input, uint32_t length, uint8_t* output, uint32_t* outputLength,
                         bool needsPin, PairOperation operation) {
  return RunKeyCall(entry, handle, Details(container, spec, length), KeyNeed::kPresent, [&](KeyCall& call) {
    std::optional<std::string> name = TextArgument(container, kMaxContainerName);
    if (!name || zero != 0 || input == nullptr || outputLength == nullptr) return kStatusBadArgument;
    if (needsPin && !call.session.userVerified) return kStatusNotLoggedIn;
    Container* found = call.key->FindContainer(*name);
    KeyPair* pair = found != nullptr ? found->FindKeyPair(spec) : nullptr;
    if (pair == nullptr) return kStatusNotFound;
    std::string result;
    ZSTATUS status = operation(call.session, *pair, Bytes(input, length), &result);
    if (status == kStatusOk) status = WriteVariable(result, reinterpret_cast<char*>(output), outputLength);
    Wipe(result);
    return status;
  });
}

// The public key a caller laid out in a RsaPublicKeyBlock: the modulus right-
// aligned in its field; the exponent field holds a zero byte, then the
// exponent's bytes least significant first, then zeros (the caller wrote the
// exponent big-endian and reversed the field's first length + 1 bytes). So the
// exponent ends at the field's last non-zero byte and reads back reversed.
ZSTATUS ReadBlock(const RsaPublicKeyBlock* block, RsaPublicKey* key) {
  if (block == nullptr || block->bits != kSoftBits) return kStatusBadArgument;
  constexpr size_t k = kSoftBits / 8;
  std::string_view field(reinterpret_cast<const char*>(block->modulus), kRsaBlockFieldSize);
  std::string_view modulus = field.substr(kRsaBlockFieldSize - k);
  if (field.substr(0, kRsaBlockFieldSize - k).find_first_not_of('\0') != std::string_view::npos ||
      !(uint8_t(modulus.front()) & 0x80) || !(uint8_t(modulus.back()) & 1))
    return kStatusBadArgument;  // not an odd 1024-bit number
  std::string_view exponent(reinterpret_cast<const char*>(block->exponent), kRsaBlockFieldSize);
  size_t last = exponent.find_last_not_of('\0');
  if (exponent[0] != '\0' || last == std::string_view::npos) return kStatusBadArgument;
  key->modulus = std::string(modulus);
  key->exponent = std::string(exponent.rend() - 1 - last, exponent.rend() - 1);
  return kStatusOk;
}

using SoftOperation = RsaResult (*)(const RsaPublicKey& key, std::string_view input, std::string* output);

ZSTATUS RunSoftOperation(const char* entry, const RsaPublicKeyBlock* block, uint32_t zero, const uint8_t* input,
                         uint32_t length, uint8_t* output, uint32_t* outputLength, SoftOperation operation) {
  std::string details = (block != nullptr ? std::to_string(block->bits) : std::string("?")) + ", " +
                        std::to_string(length);
  return RunCall(entry, "", details, [&](Call&) {
    RsaPublicKey key;
    if (zero != 0 || input == nullptr || outputLength == nullptr) return kStatusBadArgument;
    ZSTATUS status = ReadBlock(block, &key);
    if (status != kStatusOk) return status;
    std::string result;
    status = StatusOf(operation(key, Bytes(input, length), &result));
    return status != kStatusOk ? status : WriteVariable(result, reinterpret_cast<char*>(output), outputLength);
  });
}

// ---- Key objects as OpenSSL lays out an RSA key: callers read members 4 and 5 ----

struct BigNumber {
  std::string bytes;  // big-endian, no leading zeros
};

struct KeyObject {
  int32_t pad;
  int32_t version;
  const void* method;
  void* engine;
  BigNumber* modulus;
  BigNumber* exponent;
};
static_assert(offsetof(KeyObject, version) == 4 && offsetof(KeyObject, method) == 8 &&
                  offsetof(KeyObject, engine) == 16 && offsetof(KeyObject, modulus) == 24 &&
                  offsetof(KeyObject, exponent) == 32,
              "callers read the modulus at 24 and the exponent at 32");

struct OwnedKey {
  KeyObject object{};
  BigNumber modulus, exponent;
};

// Touched only inside a call's body, so under the library's call lock.
std::array<std::unique_ptr<OwnedKey>, kKeyObjects> g_keys;
size_t g_nextKey = 0;

OwnedKey* LiveKey(const void* object) {
  for (auto& owned : g_keys)
    if (owned && &owned->object == object) return owned.get();
  return nullptr;
}

const BigNumber* LiveNumber(const void* number) {
  for (auto& owned : g_keys)
    if (owned && (number == &owned->modulus || number == &owned->exponent))
      return static_cast<const BigNumber*>(number);
  return nullptr;
}

// `reuse` when it is one of the live objects, else the next slot of the ring.
KeyObject* KeepKey(void* reuse, RsaPublicKey key) {
  OwnedKey* owned = LiveKey(reuse);
  if (owned == nullptr) {
    g_keys[g_nextKey] = std::make_unique<OwnedKey>();
    owned = g_keys[g_nextKey].get();
    g_nextKey = (g_nextKey + 1) % kKeyObjects;
  }
  owned->modulus.bytes = std::move(key.modulus);
  owned->exponent.bytes = std::move(key.exponent);
  owned->object = KeyObject{0, 0, nullptr, nullptr, &owned->modulus, &owned->exponent};
  return &owned->object;
}

}  // namespace

// A new pair for `spec` in the container (made when missing), replacing the
// pair that was there, certificate and all; the private key is wrapped at once.
extern "C" ZSTATUS ZSGenRSAEx(ZHANDLE handle, const char* container, uint32_t spec, uint32_t bits) {
  const std::string details = Details(container, spec, bits);
  return RunKeyCall("ZSGenRSAEx", handle, details, KeyNeed::kPresentToChange, [&](KeyCall& call) {
    std::optional<std::string> name = TextArgument(container, kMaxContainerName);
    if (!name || name->empty() || !KnownSpec(spec) || (bits != 1024 && bits != 2048)) return kStatusBadArgument;
    if (!call.session.userVerified) return kStatusNotLoggedIn;
    Container* target = call.key->FindContainer(*name);
    if (target == nullptr && call.key->containers.size() >= kMaxContainers) return kStatusKeyFull;
    ClearKey clear;
    std::string wrapped;
    RsaResult generated = GenerateKeyBlob(bits, spec, &clear.blob);
    if (generated != RsaResult::kOk) return StatusOf(generated);
    if (!ProtectKey(clear.blob, &wrapped)) return kStatusStoreUnavailable;
    if (target == nullptr) {
      call.key->containers.push_back({*name, {}});
      target = &call.key->containers.back();
    }
    target->PutKeyPair({spec, "", std::move(wrapped)});
    call.changed = true;
    return kStatusOk;
  });
}

// DER RSAPublicKey, the form ZS_d2i_RSAPublicKey reads.
extern "C" ZSTATUS ZSExportRSAPubKey(ZHANDLE handle, const char* container, uint32_t spec, uint8_t* output,
                                     uint32_t* length) {
  std::string details = NameForLog(container) + ", " + std::to_string(spec);
  return RunKeyCall("ZSExportRSAPubKey", handle, details, KeyNeed::kPresent, [&](KeyCall& call) {
    std::optional<std::string> name = TextArgument(container, kMaxContainerName);
    if (!name || length == nullptr) return kStatusBadArgument;
    Container* found = call.key->FindContainer(*name);
    KeyPair* pair = found != nullptr ? found->FindKeyPair(spec) : nullptr;
    if (pair == nullptr) return kStatusNotFound;
    RsaPublicKey key;
    ZSTATUS status = PublicKeyOf(*pair, &key);
    if (status != kStatusOk) return status;
    return WriteVariable(EncodeRsaPublicKey(key), reinterpret_cast<char*>(output), length);
  });
}

extern "C" ZSTATUS ZSRSAEncrypt(ZHANDLE handle, const char* container, uint32_t spec, uint32_t zero,
                                const uint8_t* input, uint32_t length, uint8_t* output, uint32_t* outputLength) {
  return RunPairOperation("ZSRSAEncrypt", handle, container, spec, zero, input, length, output, outputLength, false,
                          Encrypt);
}

extern "C" ZSTATUS ZSRSADecrypt(ZHANDLE handle, const char* container, uint32_t spec, uint32_t zero,
                                const uint8_t* input, uint32_t length, uint8_t* output, uint32_t* outputLength) {
  return RunPairOperation("ZSRSADecrypt", handle, container, spec, zero, input, length, output, outputLength, true,
                          Decrypt);
}

extern "C" ZSTATUS ZSRSASign(ZHANDLE handle, const char* container, uint32_t spec, uint32_t zero, const uint8_t* input,
                             uint32_t length, uint8_t* output, uint32_t* outputLength) {
  return RunPairOperation("ZSRSASign", handle, container, spec, zero, input, length, output, outputLength, true, Sign);
}

extern "C" ZSTATUS ZSRSAVerify(ZHANDLE handle, const char* container, uint32_t spec, uint32_t zero,
                               const uint8_t* input, uint32_t length, uint8_t* output, uint32_t* outputLength) {
  return RunPairOperation("ZSRSAVerify", handle, container, spec, zero, input, length, output, outputLength, false,
                          Verify);
}

extern "C" ZSTATUS ZSRSAEncryptSoft(const RsaPublicKeyBlock* block, uint32_t zero, const uint8_t* input,
                                    uint32_t length, uint8_t* output, uint32_t* outputLength) {
  return RunSoftOperation("ZSRSAEncryptSoft", block, zero, input, length, output, outputLength, EncryptPkcs1);
}

extern "C" ZSTATUS ZSRSAVerifySoft(const RsaPublicKeyBlock* block, uint32_t zero, const uint8_t* input,
                                   uint32_t length, uint8_t* output, uint32_t* outputLength) {
  return RunSoftOperation("ZSRSAVerifySoft", block, zero, input, length, output, outputLength, VerifyWithRecovery);
}

// `algorithm`: a CryptoAPI ALG_ID of rsa_crypto.h's Digest; others are refused.
extern "C" ZSTATUS ZSHashData(uint32_t algorithm, const uint8_t* data, uint32_t length, uint8_t* output,
                              uint32_t* outputLength) {
  char details[32];
  std::snprintf(details, sizeof(details), "0x%04X, %u", algorithm, length);
  return RunCall("ZSHashData", "", details, [&](Call&) {
    if (data == nullptr || outputLength == nullptr) return kStatusBadArgument;
    std::string digest;
    ZSTATUS status = StatusOf(Digest(algorithm, Bytes(data, length), &digest));
    return status != kStatusOk ? status : WriteVariable(digest, reinterpret_cast<char*>(output), outputLength);
  });
}

// As OpenSSL's d2i_RSAPublicKey: the DER at *cursor (at most `length` bytes)
// becomes a key object, *cursor moves past it and *key, when given, names it.
// Null, with nothing changed, for DER that is not an RSAPublicKey.
extern "C" void* ZS_d2i_RSAPublicKey(void** key, const uint8_t** cursor, int32_t length) {
  void* decoded = nullptr;
  RunCall("ZS_d2i_RSAPublicKey", "", std::to_string(length), [&](Call&) {
    if (cursor == nullptr || *cursor == nullptr || length <= 0) return kStatusBadArgument;
    RsaPublicKey parsed;
    size_t consumed = 0;
    if (DecodeRsaPublicKey(Bytes(*cursor, uint32_t(length)), &parsed, &consumed) != RsaResult::kOk)
      return kStatusBadData;
    decoded = KeepKey(key != nullptr ? *key : nullptr, std::move(parsed));
    *cursor += consumed;
    if (key != nullptr) *key = decoded;
    return kStatusOk;
  });
  return decoded;
}

// The number's big-endian bytes without leading zeros, and their count; only
// the numbers of live key objects are known (others give 0), and a null
// output gives the count alone.
extern "C" int32_t ZS_BN_bn2bin(const void* number, uint8_t* output) {
  int32_t count = 0;
  RunCall("ZS_BN_bn2bin", "", "", [&](Call&) {
    const BigNumber* known = LiveNumber(number);
    if (known == nullptr) return kStatusBadArgument;
    count = int32_t(known->bytes.size());
    if (output != nullptr) std::copy(known->bytes.begin(), known->bytes.end(), output);
    return kStatusOk;
  });
  return count;
}
