// One field of a certificate given as Base64 text, parsed by the vendor
// library into its CertInfo record. No key is involved.
#pragma once

#include "ops/outcome.h"

namespace ops {

// certText may be null (a missing text, read as the empty one).
TextOutcome GetCertCN(const char* certText);
TextOutcome GetCertVersion(const char* certText);  // the version byte as decimal text
TextOutcome GetCertValidFrom(const char* certText);
TextOutcome GetCertValidTo(const char* certText);
TextOutcome GetCertIssuer(const char* certText);
TextOutcome GetCertEmail(const char* certText);
TextOutcome GetCertOU(const char* certText);
TextOutcome GetCertO(const char* certText);
TextOutcome GetCertL(const char* certText);
TextOutcome GetCertS(const char* certText);
TextOutcome GetCertC(const char* certText);

}  // namespace ops
