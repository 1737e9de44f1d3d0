// The fake library's RSA: key pairs made by ZSGenRSAEx, reversible stand-ins
// for the cipher texts and signatures, the public key in a fake DER form and
// the library's key object, digests of the fake kind.
#include <cstring>
#include <string>

#include "fake_key_table.h"

namespace {

FakeKeyTable& T() { return FakeKeyTable::Get(); }

constexpr uint32_t kFakeHashAlgorithm = 0x8004;  // the one digest the fake knows: 20 bytes

// The fake's one public key: a 128-byte modulus and the exponent 65537.
std::string Modulus() {
  std::string modulus(128, '\0');
  // The bytes run from 0x80 to 0xFF with no repeats, so a modulus that a caller reverses or shifts
  // does not match.
  for (size_t i = 0; i < modulus.size(); ++i) modulus[i] = static_cast<char>(0x80 + i);
  return modulus;
}
// The length 3 is passed because the middle byte is zero; built from the literal alone, the string
// would end after its first byte.
const std::string kExponent("\x01\x00\x01", 3);

// The key object as callers read it: numbers at byte offsets 24 and 32.
struct FakeBigNumber {
  std::string bytes;
};
struct FakeKeyObject {
  int32_t pad = 0;
  int32_t version = 0;
  void* method = nullptr;
  void* engine = nullptr;
  FakeBigNumber* modulus = nullptr;
  FakeBigNumber* exponent = nullptr;
};
// Two 4-byte integers and two 8-byte pointers put modulus at 4 + 4 + 8 + 8 = 24 and exponent at
// 32. The sum needs 8-byte pointers, so a 32-bit build stops here.
static_assert(offsetof(FakeKeyObject, modulus) == 24 && offsetof(FakeKeyObject, exponent) == 32, "library layout");
// Objects in one source file are initialised in order of definition, so kExponent is ready before
// gExponent copies it. Moving gExponent above kExponent would copy a string that is not yet
// constructed.
FakeBigNumber gModulus{Modulus()};
FakeBigNumber gExponent{kExponent};
FakeKeyObject gKeyObject{0, 0, nullptr, nullptr, &gModulus, &gExponent};

// A pair is known by reader, container and spec together, so the same container name under another
// spec is a different pair. The null test comes first because the container becomes part of the
// lookup key.
bool HasPair(FakeReader& reader, const char* container, uint32_t spec) {
  return container != nullptr && T().rsaPairs.count({reader.name, container, spec}) != 0;
}

// "prefix(" data ")" and back.
std::string Wrap(const char* prefix, const uint8_t* data, uint32_t length) {
  return std::string(prefix) + "(" + std::string(reinterpret_cast<const char*>(data), length) + ")";
}
// At least one character beyond the head is required, for the closing bracket. In "enc(abc)" the
// head takes 4 of the 8 characters and the bracket 1, which leaves "abc"; "enc()" is accepted and
// gives an empty string. On failure inner is left as it was.
bool Unwrap(const char* prefix, const uint8_t* data, uint32_t length, std::string& inner) {
  const std::string text(reinterpret_cast<const char*>(data), length), head = std::string(prefix) + "(";
  if (text.size() < head.size() + 1 || text.compare(0, head.size(), head) != 0 || text.back() != ')') return false;
  inner = text.substr(head.size(), text.size() - head.size() - 1);
  return true;
}

// A null out with a length is a size query. The value the caller left in *length is noted before
// T().Answer receives the pointer, so a test can see what was preset.
ZSTATUS Answer(const char* entry, const std::string& bytes, uint8_t* out, uint32_t* length) {
  if (length != nullptr && out == nullptr) T().rsaPresetLengths.push_back(*length);
  return T().Answer(entry, bytes, out, length);
}

// Only the existence of the pair is recorded; the key material is the same for every pair, from
// Modulus() and kExponent.
ZSTATUS ZSGenRSAEx(ZHANDLE handle, const char* container, uint32_t spec, uint32_t bits) {
  return T().OnSession("ZSGenRSAEx", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (container == nullptr || bits != 1024) return kFakeStatusBadArgument;
    T().rsaPairs.insert({reader.name, container, spec});
    return 0;
  });
}

// The export is 2 + 128 + 3 = 133 bytes, exactly the form that ZS_d2i_RSAPublicKey compares with.
ZSTATUS ZSExportRSAPubKey(ZHANDLE handle, const char* container, uint32_t spec, uint8_t* out, uint32_t* length) {
  return T().OnSession("ZSExportRSAPubKey", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (!HasPair(reader, container, spec)) return kFakeStatusNotFound;
    return Answer("ZSExportRSAPubKey", "PK" + Modulus() + kExponent, out, length);
  });
}

// The four operations of a pair: `prefix` wraps on the way in, `reverse` unwraps.
ZSTATUS KeyOperation(const char* entry, ZHANDLE handle, const char* container, uint32_t spec, uint32_t zero,
                     const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLength, const char* wrap,
                     const char* unwrap) {
  return T().OnSession(entry, handle, [&](FakeReader& reader) -> ZSTATUS {
    if (!HasPair(reader, container, spec) || zero != 0) return kFakeStatusNotFound;
    if (in == nullptr) return kFakeStatusBadArgument;
    std::string result;
    if (wrap != nullptr)
      result = Wrap(wrap, in, inLength);
    else if (!Unwrap(unwrap, in, inLength, result))
      return kFakeStatusBadArgument;
    return Answer(entry, result, out, outLength);
  });
}

ZSTATUS ZSRSAEncrypt(ZHANDLE h, const char* c, uint32_t s, uint32_t z, const uint8_t* in, uint32_t n, uint8_t* out,
                     uint32_t* len) {
  return KeyOperation("ZSRSAEncrypt", h, c, s, z, in, n, out, len, "enc", nullptr);
}
ZSTATUS ZSRSADecrypt(ZHANDLE h, const char* c, uint32_t s, uint32_t z, const uint8_t* in, uint32_t n, uint8_t* out,
                     uint32_t* len) {
  return KeyOperation("ZSRSADecrypt", h, c, s, z, in, n, out, len, nullptr, "enc");
}
ZSTATUS ZSRSASign(ZHANDLE h, const char* c, uint32_t s, uint32_t z, const uint8_t* in, uint32_t n, uint8_t* out,
                  uint32_t* len) {
  return KeyOperation("ZSRSASign", h, c, s, z, in, n, out, len, "sig", nullptr);
}
ZSTATUS ZSRSAVerify(ZHANDLE h, const char* c, uint32_t s, uint32_t z, const uint8_t* in, uint32_t n, uint8_t* out,
                    uint32_t* len) {
  return KeyOperation("ZSRSAVerify", h, c, s, z, in, n, out, len, nullptr, "sig");
}

// The block must hold the fake key as the callers lay it out.
bool BlockHoldsTheKey(const RsaPublicKeyBlock& block) {
  if (block.bits != 1024) return false;
  // The modulus is right-aligned in its field: 128 zero bytes, then the 128 key bytes.
  if (std::memcmp(block.modulus + 128, Modulus().data(), 128) != 0) return false;
  // 65537 is 0x00010001, so these are its four big-endian bytes; they sit at the start of the
  // field and the rest must be zero.
  const uint8_t exponent[] = {0x00, 0x01, 0x00, 0x01};
  for (size_t i = 0; i < 128; ++i)
    if (block.modulus[i] != 0) return false;
  for (size_t i = 4; i < sizeof(block.exponent); ++i)
    if (block.exponent[i] != 0) return false;
  return std::memcmp(block.exponent, exponent, sizeof(exponent)) == 0;
}

ZSTATUS SoftOperation(const char* entry, const RsaPublicKeyBlock* block, uint32_t zero, const uint8_t* in,
                      uint32_t inLength, uint8_t* out, uint32_t* outLength, bool encrypt) {
  ZSTATUS scripted = T().Enter(entry, "");
  if (scripted != 0) return scripted;
  if (block == nullptr || zero != 0 || in == nullptr) return kFakeStatusBadArgument;
  T().softBlocks.push_back(*block);
  if (!BlockHoldsTheKey(*block)) return kFakeStatusBadArgument;
  std::string result;
  if (encrypt)
    result = Wrap("enc", in, inLength);
  else if (!Unwrap("sig", in, inLength, result))
    return kFakeStatusBadArgument;
  return Answer(entry, result, out, outLength);
}

ZSTATUS ZSRSAEncryptSoft(const RsaPublicKeyBlock* b, uint32_t z, const uint8_t* in, uint32_t n, uint8_t* out,
                         uint32_t* len) {
  return SoftOperation("ZSRSAEncryptSoft", b, z, in, n, out, len, true);
}
ZSTATUS ZSRSAVerifySoft(const RsaPublicKeyBlock* b, uint32_t z, const uint8_t* in, uint32_t n, uint8_t* out,
                        uint32_t* len) {
  return SoftOperation("ZSRSAVerifySoft", b, z, in, n, out, len, false);
}

// On success the cursor moves past the 133 bytes read, as d2i functions do; on a mismatch it
// stays. The result is the one static key object, so a caller must not free it.
void* ZS_d2i_RSAPublicKey(void** key, const uint8_t** cursor, int32_t length) {
  T().Enter("ZS_d2i_RSAPublicKey", "");
  const std::string expected = "PK" + Modulus() + kExponent;
  if (cursor == nullptr || *cursor == nullptr || length != static_cast<int32_t>(expected.size()) ||
      std::memcmp(*cursor, expected.data(), expected.size()) != 0)
    return nullptr;
  *cursor += length;
  if (key != nullptr) *key = &gKeyObject;
  return &gKeyObject;
}

// Writes the bytes without a terminator and returns their count, 128 for the modulus and 3 for the
// exponent; out must have room for them.
int32_t ZS_BN_bn2bin(const void* number, uint8_t* out) {
  const auto* big = static_cast<const FakeBigNumber*>(number);
  std::memcpy(out, big->bytes.data(), big->bytes.size());
  return static_cast<int32_t>(big->bytes.size());
}

// A 20-byte "digest": the data's bytes summed into each position.
ZSTATUS ZSHashData(uint32_t algorithm, const uint8_t* data, uint32_t length, uint8_t* out, uint32_t* outLength) {
  ZSTATUS scripted = T().Enter("ZSHashData", "");
  if (scripted != 0) return scripted;
  if (algorithm != kFakeHashAlgorithm || data == nullptr || outLength == nullptr) return kFakeStatusBadArgument;
  std::string digest(20, '\0');
  for (uint32_t i = 0; i < length; ++i) digest[i % 20] = static_cast<char>(digest[i % 20] + data[i] + i);
  return Answer("ZSHashData", digest, out, outLength);
}

}  // namespace

// The entry points sit in the unnamed namespace, so other files reach them only through the
// pointers stored here.
void AddFakeRsaExports(FakeExports& exports) {
  exports["ZSGenRSAEx"] = FakeExport(ZSGenRSAEx);
  exports["ZSExportRSAPubKey"] = FakeExport(ZSExportRSAPubKey);
  exports["ZSRSAEncrypt"] = FakeExport(ZSRSAEncrypt);
  exports["ZSRSADecrypt"] = FakeExport(ZSRSADecrypt);
  exports["ZSRSASign"] = FakeExport(ZSRSASign);
  exports["ZSRSAVerify"] = FakeExport(ZSRSAVerify);
  exports["ZSRSAEncryptSoft"] = FakeExport(ZSRSAEncryptSoft);
  exports["ZSRSAVerifySoft"] = FakeExport(ZSRSAVerifySoft);
  exports["ZS_d2i_RSAPublicKey"] = FakeExport(ZS_d2i_RSAPublicKey);
  exports["ZS_BN_bn2bin"] = FakeExport(ZS_BN_bn2bin);
  exports["ZSHashData"] = FakeExport(ZSHashData);
}
