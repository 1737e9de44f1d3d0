// The simulator's certificate work, done by crypt32 as a real key's
// middleware would: importing PKCS#12 data, wrapping private keys for the
// store with DPAPI, and reading a certificate's fields into CertInfo.
// Shared by the vendor library and tarvel-sim.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "token/records.h"

namespace sim {

enum class CryptoResult {
  kOk,
  kMalformed,      // not DER of the expected kind, or crypt32 cannot read it
  kWrongPassword,  // PKCS#12 that the password does not open
  kNoKey,          // PKCS#12 without a certificate that has its private key
  kSystemError,    // crypt32 or DPAPI failed on data they had accepted
};

// The certificate of a PKCS#12 file that has the private key, and that key
// (a CryptoAPI PRIVATEKEYBLOB) wrapped by DPAPI for the current user.
struct ImportedKeyPair {
  std::string certificate;   // DER
  std::string protectedKey;  // DPAPI blob
};

// Imports `data` with `password` (null: none). The key container the import
// makes in the default CSP is deleted before returning, whatever the result;
// the import and its deletion share that container with every other import
// of the user, so callers hold the store's lock around this.
CryptoResult ImportPkcs12(std::string_view data, const wchar_t* password, ImportedKeyPair* out);

// A clear PRIVATEKEYBLOB wrapped by DPAPI for the current user, the form the
// store keeps, and back. False when DPAPI refuses; callers wipe the clear key.
bool ProtectKey(std::string_view clear, std::string* wrapped);
bool UnprotectKey(std::string_view wrapped, std::string* clear);

// A clear PRIVATEKEYBLOB for the length of one operation, wiped when it goes.
struct ClearKey {
  ClearKey() = default;
  ClearKey(const ClearKey&) = delete;
  ClearKey& operator=(const ClearKey&) = delete;
  ~ClearKey();
  std::string blob;
};

// The size of the DER SEQUENCE at the start of `data` (its header and
// contents), or 0 when `data` does not start with a complete one.
size_t DerSequenceSize(std::string_view data);

// Fills `info` from the certificate at the start of `der` (bytes after it
// are ignored). Texts are in the ANSI code page, cut at a character
// boundary to fit 259 bytes and a NUL:
//   version        1, 2 or 3, the version number as X.509 counts it
//   C ... E        the subject's first attribute of each kind, "" when absent
//   STime, ETime   the validity in UTC, "YYYY-MM-DD hh:mm:ss"
//   Issuer         the issuer's X.500 name, most specific first, unquoted, in
//                  crypt32's attribute names: "E=a@b.cn, CN=Zhang San, S=Beijing, C=CN"
// `info` is left unchanged unless the result is kOk.
CryptoResult ReadCertInfo(std::string_view der, CertInfo* info);

}  // namespace sim
