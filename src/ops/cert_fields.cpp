// Certificate fields: Base64 text to DER, DER to the library's CertInfo
// record, one field of the record to text.
#include "ops/cert_fields.h"

#include <cstring>
#include <string>

#include "codec/base64.h"
#include "token/library_call.h"

namespace ops {
namespace {

constexpr uint32_t kCertBufferSize = 4096;

using TextField = char (CertInfo::*)[kCertInfoTextSize];

// Decodes the text into the 4096-byte certificate buffer and has the library
// parse it. A certificate that does not fit is handed over as the buffer's
// first 4096 bytes: the parser then decides.
ZSTATUS ParseCertText(const char* certText, CertInfo& info) {
  if (certText == nullptr) certText = "";
  const size_t textLength = strnlen(certText, UINT32_MAX);
  uint8_t der[kCertBufferSize] = {};
  uint32_t length = sizeof(der);
  CBase64().Decode(certText, static_cast<uint32_t>(textLength), der, &length);
  std::memset(&info, 0, sizeof(info));
  return CallEntry(&CTokenApi::ZSGetCertInfo, der, length, &info);
}

TextOutcome ReadTextField(const char* certText, TextField field) {
  CertInfo info;
  ZSTATUS status = ParseCertText(certText, info);
  if (status != 0) return TextOutcome::Status(status);
  const char* text = info.*field;
  return TextOutcome::Text(std::string(text, strnlen(text, kCertInfoTextSize)));
}

}  // namespace

TextOutcome GetCertCN(const char* certText) { return ReadTextField(certText, &CertInfo::commonName); }
TextOutcome GetCertValidFrom(const char* certText) { return ReadTextField(certText, &CertInfo::validFrom); }
TextOutcome GetCertValidTo(const char* certText) { return ReadTextField(certText, &CertInfo::validTo); }
TextOutcome GetCertIssuer(const char* certText) { return ReadTextField(certText, &CertInfo::issuer); }
TextOutcome GetCertEmail(const char* certText) { return ReadTextField(certText, &CertInfo::email); }
TextOutcome GetCertOU(const char* certText) { return ReadTextField(certText, &CertInfo::organisationalUnit); }
TextOutcome GetCertO(const char* certText) { return ReadTextField(certText, &CertInfo::organisation); }
TextOutcome GetCertL(const char* certText) { return ReadTextField(certText, &CertInfo::locality); }
TextOutcome GetCertS(const char* certText) { return ReadTextField(certText, &CertInfo::state); }
TextOutcome GetCertC(const char* certText) { return ReadTextField(certText, &CertInfo::country); }

TextOutcome GetCertVersion(const char* certText) {
  CertInfo info;
  ZSTATUS status = ParseCertText(certText, info);
  if (status != 0) return TextOutcome::Status(status);
  return TextOutcome::Text(std::to_string(info.version));
}

}  // namespace ops
