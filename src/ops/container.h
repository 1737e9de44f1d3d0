// A key's containers and the certificates in them: counting, naming and
// listing containers, creating and deleting them, reading a certificate or
// its length, importing a key pair with its certificate from PKCS#12 data.
// The changes are made only after the user-PIN gate (ops/pin.h).
#pragma once

#include <cstdint>

#include "ops/outcome.h"

namespace ops {

NumberOutcome GetContainerCount(int32_t keyIndex);
TextOutcome GetContainerName(int32_t keyIndex, int32_t containerIndex);
// The names in the library's order, each followed by "|".
TextOutcome ListContainers(int32_t keyIndex);

// Texts may be null (a missing text).
NumberOutcome CreateContainer(int32_t keyIndex, const char* container);
NumberOutcome DeleteContainer(int32_t keyIndex, const char* container);

// The certificate of one key pair as Base64 text; the empty text when it is
// longer than its 4096-byte text buffer holds.
TextOutcome ReadCert(FrontEnd frontEnd, int32_t keyIndex, const char* container, int32_t keyUsage);
NumberOutcome CertLength(int32_t keyIndex, const char* container, int32_t keyUsage);

// PKCS#12 data from a file (at most 4096 bytes) or as Base64 text.
NumberOutcome ImportCertFile(int32_t keyIndex, const char* container, int32_t keySpec, const char* password,
                             const char* path);
NumberOutcome ImportCertData(FrontEnd frontEnd, int32_t keyIndex, const char* container, int32_t keySpec,
                             const char* password, const char* base64);

}  // namespace ops
