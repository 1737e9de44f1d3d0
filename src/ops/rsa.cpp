// RSA and digests through the vendor library.
#include "ops/rsa.h"

#include <cstring>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/hex.h"
#include "ops/pin.h"
#include "token/key_session.h"
#include "token/library_call.h"

namespace ops {
namespace {

constexpr uint32_t kRsaBits = 1024;
constexpr uint32_t kBase64TextSize = 2048;  // output texts: at most 2047 characters
constexpr uint32_t kCipherInputSize = 2048;  // decoded cipher texts and signatures on the key
constexpr uint32_t kSoftSignatureSize = 4096;
constexpr uint32_t kPluginEncryptKeySize = 1024;
constexpr uint32_t kPluginVerifyKeySize = 2048;
constexpr uint32_t kDigestSize = 64;
constexpr uint32_t kModulusOffset = 128;      // in the block's modulus field: 1024 bits end at its end
constexpr size_t kKeyModulusMember = 24;      // of the library's key object
constexpr size_t kKeyExponentMember = 32;

using Bytes = std::vector<uint8_t>;

// Base64 text in the 2048-byte output buffer; longer output gives the empty text.
std::string Base64Text(const Bytes& bytes) {
  char text[kBase64TextSize] = {};
  uint32_t capacity = sizeof(text);
  CBase64().Encode(bytes.data(), static_cast<uint32_t>(bytes.size()), text, &capacity);
  return std::string(text, strnlen(text, sizeof(text)));
}

// Output bytes as narrow text, up to the first zero byte.
std::string PlainText(const Bytes& bytes) {
  if (bytes.empty()) return std::string();
  const char* text = reinterpret_cast<const char*>(bytes.data());
  return std::string(text, strnlen(text, bytes.size()));
}

// Base64 text decoded into a buffer of `size` bytes; false when it does not fit.
bool DecodeInto(const char* text, uint32_t size, Bytes& out) {
  out.assign(size, 0);
  uint32_t length = size;
  const size_t textLength = std::strlen(text);
  if (textLength > UINT32_MAX || !CBase64().Decode(text, static_cast<uint32_t>(textLength), out.data(), &length))
    return false;
  out.resize(length);
  return true;
}

Bytes TextBytes(const char* text) { return Bytes(text, text + std::strlen(text)); }

// One private or public operation with a pair of the key, after the gate.
ZSTATUS RunOnKey(PFN_ZSRSAKeyOp CTokenApi::*entry, int32_t keyIndex, const char* container, int32_t keySpec,
                 const Bytes& input, Bytes& output) {
  return WithKeyAt(keyIndex, [&](KeySession& key) {
    ZSTATUS status = UserPinGate(key.handle(), key.readerName());
    if (status != 0) return status;
    return ReadLibrarySized(
        [&](uint8_t* out, uint32_t* length) {
          return CallEntry(entry, key.handle(), container, static_cast<uint32_t>(keySpec), 0u, InputBytes(input),
                           static_cast<uint32_t>(input.size()), out, length);
        },
        output, ProbeStatus::kIgnored);
  });
}

enum class Form { kBase64, kPlain };

TextOutcome KeyOperation(PFN_ZSRSAKeyOp CTokenApi::*entry, int32_t keyIndex, const char* container, int32_t keySpec,
                         const char* data, bool dataIsBase64) {
  if (container == nullptr || data == nullptr) return TextOutcome::None();
  Bytes input;
  if (!dataIsBase64)
    input = TextBytes(data);
  else if (!DecodeInto(data, kCipherInputSize, input))
    return TextOutcome::Status(kStatusInvalidArgument);  // past its buffer: refused, not cut
  // What comes out of a private-key operation on plain data is binary, and the reverse.
  const Form form = dataIsBase64 ? Form::kPlain : Form::kBase64;
  Bytes output;
  ZSTATUS status = RunOnKey(entry, keyIndex, container, keySpec, input, output);
  if (status != 0) return TextOutcome::Status(status);
  return TextOutcome::Text(form == Form::kBase64 ? Base64Text(output) : PlainText(output));
}

// The public key as a block of the library: decoded from its DER form by the
// library's own decoder, modulus and exponent written as the block lays them
// out. Only keys whose numbers fit their fields are taken.
ZSTATUS BuildPublicKeyBlock(const Bytes& der, RsaPublicKeyBlock& block) {
  CTokenApi* api = GetTokenApi();
  if (api->ZS_d2i_RSAPublicKey == nullptr || api->ZS_BN_bn2bin == nullptr) return kStatusLibraryUnavailable;
  const uint8_t* cursor = der.data();
  void* key = api->ZS_d2i_RSAPublicKey(nullptr, &cursor, static_cast<int32_t>(der.size()));
  if (key == nullptr) return kStatusInvalidArgument;
  void* modulus = nullptr;
  void* exponent = nullptr;
  std::memcpy(&modulus, static_cast<const uint8_t*>(key) + kKeyModulusMember, sizeof(modulus));
  std::memcpy(&exponent, static_cast<const uint8_t*>(key) + kKeyExponentMember, sizeof(exponent));
  if (modulus == nullptr || exponent == nullptr) return kStatusInvalidArgument;

  // A number is no longer than the DER it came from: room for that, then the field's bound.
  Bytes number(der.size() + kRsaBlockFieldSize, 0);
  std::memset(&block, 0, sizeof(block));
  block.bits = kRsaBits;
  int32_t length = api->ZS_BN_bn2bin(modulus, number.data());
  if (length < 0 || static_cast<uint32_t>(length) > kRsaBlockFieldSize - kModulusOffset) return kStatusInvalidArgument;
  std::memcpy(block.modulus + kModulusOffset, number.data(), static_cast<size_t>(length));
  length = api->ZS_BN_bn2bin(exponent, number.data());
  if (length < 0 || static_cast<uint32_t>(length) + 1 > kRsaBlockFieldSize) return kStatusInvalidArgument;
  std::memcpy(block.exponent, number.data(), static_cast<size_t>(length));
  ReverseBytes(block.exponent, static_cast<uint32_t>(length) + 1);
  return 0;
}

TextOutcome SoftOperation(FrontEnd frontEnd, PFN_ZSRSASoftOp CTokenApi::*entry, const Bytes& input,
                          const char* keyText, uint32_t pluginKeySize, Form form) {
  const uint32_t keySize =
      frontEnd == FrontEnd::kPlugin ? pluginKeySize : static_cast<uint32_t>(std::strlen(keyText)) + 1;
  Bytes der;
  if (!DecodeInto(keyText, keySize, der)) return TextOutcome::Status(kStatusInvalidArgument);
  RsaPublicKeyBlock block;
  ZSTATUS status = BuildPublicKeyBlock(der, block);
  if (status != 0) return TextOutcome::Status(status);
  Bytes output;
  status = ReadLibrarySized(
      [&](uint8_t* out, uint32_t* length) {
        RsaPublicKeyBlock copy = block;  // the library gets a fresh block each call
        return CallEntry(entry, &copy, 0u, InputBytes(input), static_cast<uint32_t>(input.size()), out, length);
      },
      output, ProbeStatus::kIgnored);
  if (status != 0) return TextOutcome::Status(status);
  return TextOutcome::Text(form == Form::kBase64 ? Base64Text(output) : PlainText(output));
}

}  // namespace

NumberOutcome GenerateRsaKey(int32_t keyIndex, const char* container, int32_t keySpec) {
  // The library never gets a missing name.
  if (container == nullptr) return NumberOutcome::FailureStatus(kStatusInvalidArgument);
  return NumberOutcome::FromStatus(WithKeyAt(keyIndex, [&](KeySession& key) {
    ZSTATUS status = UserPinGate(key.handle(), key.readerName());
    if (status != 0) return status;
    return CallEntry(&CTokenApi::ZSGenRSAEx, key.handle(), container, static_cast<uint32_t>(keySpec), kRsaBits);
  }));
}

TextOutcome ExportRsaPublicKey(int32_t keyIndex, const char* container, int32_t keySpec) {
  if (container == nullptr) return TextOutcome::None();
  Bytes der;
  ZSTATUS status = WithKeyAt(keyIndex, [&](KeySession& key) {
    return ReadLibrarySized(
        [&](uint8_t* out, uint32_t* length) {
          return CallEntry(&CTokenApi::ZSExportRSAPubKey, key.handle(), container, static_cast<uint32_t>(keySpec),
                           out, length);
        },
        der, ProbeStatus::kIgnored, 1);
  });
  return TextOutcome::FromStatus(status, Base64Text(der));
}

TextOutcome RsaEncrypt(int32_t keyIndex, const char* container, int32_t keySpec, const char* plainText) {
  return KeyOperation(&CTokenApi::ZSRSAEncrypt, keyIndex, container, keySpec, plainText, false);
}

TextOutcome RsaDecrypt(int32_t keyIndex, const char* container, int32_t keySpec, const char* cipherText) {
  return KeyOperation(&CTokenApi::ZSRSADecrypt, keyIndex, container, keySpec, cipherText, true);
}

TextOutcome RsaSign(int32_t keyIndex, const char* container, int32_t keySpec, const char* plainText) {
  return KeyOperation(&CTokenApi::ZSRSASign, keyIndex, container, keySpec, plainText, false);
}

TextOutcome RsaVerify(int32_t keyIndex, const char* container, int32_t keySpec, const char* signature) {
  return KeyOperation(&CTokenApi::ZSRSAVerify, keyIndex, container, keySpec, signature, true);
}

TextOutcome RsaEncryptSoft(FrontEnd frontEnd, const char* plainText, const char* publicKey) {
  if (plainText == nullptr || publicKey == nullptr) return TextOutcome::None();
  return SoftOperation(frontEnd, &CTokenApi::ZSRSAEncryptSoft, TextBytes(plainText), publicKey,
                       kPluginEncryptKeySize, Form::kBase64);
}

TextOutcome RsaVerifySoft(FrontEnd frontEnd, const char* signature, const char* publicKey) {
  if (signature == nullptr || publicKey == nullptr) return TextOutcome::None();
  Bytes input;
  if (!DecodeInto(signature, kSoftSignatureSize, input)) return TextOutcome::Status(kStatusInvalidArgument);
  return SoftOperation(frontEnd, &CTokenApi::ZSRSAVerifySoft, input, publicKey, kPluginVerifyKeySize, Form::kPlain);
}

TextOutcome HashText(const char* text, int32_t algorithm) {
  if (text == nullptr) return TextOutcome::None();
  const Bytes data = TextBytes(text);
  uint8_t digest[kDigestSize];
  uint32_t length = 0;
  ZSTATUS status = ReadSizeThenFill(
      [&](uint8_t* out, uint32_t* outLength) {
        return CallEntry(&CTokenApi::ZSHashData, static_cast<uint32_t>(algorithm), InputBytes(data),
                         static_cast<uint32_t>(data.size()), out, outLength);
      },
      digest, sizeof(digest), ProbeStatus::kIgnored, &length);
  if (status != 0) return TextOutcome::Status(status);
  char hex[2 * kDigestSize + 1] = {};
  HexEncode(digest, length, hex);
  return TextOutcome::Text(hex);
}

}  // namespace ops
