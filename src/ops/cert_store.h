// The key's certificates as the current user's "MY" store lists them, found
// by subject text: the certificates whose key-provider property names the
// key's CSP (string resource 180). Picking one (getCertInfo, with the
// certificate chooser when several qualify), reading its properties,
// signing through the CSP with its container's key, and finding the key
// that holds the picked certificate's container (ops/selected_subject.h).
// The store and the CSP are reached through platform/system_store.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ops/outcome.h"
#include "platform/cert_chooser.h"
#include "token/zs_api.h"

namespace ops {

// What FindStoreCert writes for the certificate it finds.
enum class StoreQuery {
  kCount,         // the number of CSP certificates (into *count; no subject compared)
  kFirstSubject,  // the subject text of the first one (no subject compared)
  kSerial,        // the serial number as hex text, most significant byte first
  kVersion,       // "CERT_V1", "CERT_V2", "CERT_V3" or "OTHER_CERT"
  kStart,         // notBefore in UTC, "YYYY-MM-DD hh:mm"
  kEnd,           // notAfter, the same form
  kPublicKey,     // Base64 of the subject public key (for RSA the DER RSAPublicKey)
  kContainer,     // the container name of the key-provider property
};

// Looks up the first CSP certificate, in the store's order, whose subject
// text equals `subject` byte for byte, and writes one property of it as a
// NUL-terminated text into buffer (capacity bytes, cleared by the caller).
// Finding nothing, or a text that does not fit, leaves the buffer as it was.
// The lookup ends, with nothing found, at a CSP certificate whose subject
// text is empty. count (kCount only) may be null otherwise.
void FindStoreCert(const char* subject, StoreQuery query, char* buffer, uint32_t capacity, uint32_t* count);

// The signature of the data text's bytes with the key of the container of
// the certificate of that subject text (exchange key, else signature key)
// as Base64 into result (1024 bytes). 0; 1 for a missing text or buffer;
// else the Windows error code of the failing step.
uint32_t CspSignText(const char* subject, const char* data, char* result);

// The certificate stored in the selected certificate's container on the key
// that holds it (key specification 2, else 1), as Base64 into result (3096
// bytes). Statuses as FindKeyOfSelectedCert, plus the failing status of the
// read.
ZSTATUS ReadSelectedCertFromKey(const char* subjectArgument, char* result);

// The certificate chooser's rows (GetCertInfo hands them to the chooser): one
// for each CSP certificate of a signature or an exchange key (key
// specification 2 or 1; others are passed over), in the store's order. The
// list ends at a certificate whose subject text or holder text cannot be read
// or is empty; a certificate whose subject text would not fit a row (more
// than kChooserRowTextBytes - 1 bytes) gets no row, as a cut text would name
// no certificate. The issuer is only shown: one the platform cannot name
// leaves it empty. The issuer is the platform's issuer name (its common name
// or simple display name where the platform has no name-attribute text).
// The texts are as the platform gives them, in the ANSI code page.
using platform::ChooserRow;
using platform::kChooserRowTextBytes;
// False when the store cannot be opened (no rows).
bool CollectChooserRows(std::vector<ChooserRow>& rows);

// --- The script methods ---

TextOutcome GetCertInfo();
// pbDN may be null (a missing text): no result. A subject text over 1023
// bytes is refused with kStatusInvalidArgument.
TextOutcome GetStoreCertVersion(const char* subject);
TextOutcome GetStoreCertSerialNumber(const char* subject);
TextOutcome GetStoreCertStartTime(const char* subject);
TextOutcome GetStoreCertEndTime(const char* subject);
TextOutcome GetStoreCertPublicKey(const char* subject);
TextOutcome GetContainerNameByDN(const char* subject);
// Texts of more than 1023 bytes are refused with kStatusInvalidArgument.
TextOutcome SignBySubject(const char* subject, const char* data);
TextOutcome GetHardId(const char* subject);
TextOutcome GetCertFile(const char* subject);

}  // namespace ops
