// Certificate fields: ZSGetCertInfo parses a DER certificate with crypt32
// into the CertInfo record (field forms in cert_crypto.h). It needs no
// session and no key.
#include <string_view>

#include "crypto/cert_crypto.h"
#include "zs/library_state.h"
#include "zs/zs_exports.h"

using namespace sim;

extern "C" ZSTATUS ZSGetCertInfo(const uint8_t* der, uint32_t length, CertInfo* info) {
  return RunCall("ZSGetCertInfo", "", "", [&](Call&) {
    if (info == nullptr || der == nullptr) return kStatusBadArgument;
    std::string_view bytes(reinterpret_cast<const char*>(der), length);
    return ReadCertInfo(bytes, info) == CryptoResult::kOk ? kStatusOk : kStatusBadData;
  });
}
