// RSA on the key's containers and in software with a page's public key, and
// digests. Binary data leave and arrive as Base64 text, plain data are the
// bytes of a narrow text, digests leave as hex. The on-key methods but the
// public-key export pass the user-PIN gate (ops/pin.h).
#pragma once

#include <cstdint>

#include "ops/outcome.h"

namespace ops {

// Texts may be null (a missing text): the text methods then give no result.
NumberOutcome GenerateRsaKey(int32_t keyIndex, const char* container, int32_t keySpec);
TextOutcome ExportRsaPublicKey(int32_t keyIndex, const char* container, int32_t keySpec);

TextOutcome RsaEncrypt(int32_t keyIndex, const char* container, int32_t keySpec, const char* plainText);
TextOutcome RsaDecrypt(int32_t keyIndex, const char* container, int32_t keySpec, const char* cipherText);
TextOutcome RsaSign(int32_t keyIndex, const char* container, int32_t keySpec, const char* plainText);
TextOutcome RsaVerify(int32_t keyIndex, const char* container, int32_t keySpec, const char* signature);
// The plug-in decodes the key into a fixed buffer (1024 bytes to encrypt, 2048 to verify).
TextOutcome RsaEncryptSoft(FrontEnd frontEnd, const char* plainText, const char* publicKey);
TextOutcome RsaVerifySoft(FrontEnd frontEnd, const char* signature, const char* publicKey);

TextOutcome HashText(const char* text, int32_t algorithm);

}  // namespace ops
