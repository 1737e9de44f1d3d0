// The records the vendor library takes by address. Their layouts are the
// library's, so each is checked for its exact size. Shared by the product
// and by the simulated library.
#pragma once

#include <cstddef>
#include <cstdint>

// The record in which a PIN goes into and comes out of the library's cache.
struct CachedPinRecord {
  char readerName[64];  // NUL-terminated
  char serialText[20];  // 16 uppercase hex digits, then zero bytes
  char pin[196];        // NUL-terminated, at most 195 characters
};
static_assert(sizeof(CachedPinRecord) == 280, "the library expects 280 bytes");

// Access rights of a key file: which PIN must be presented first.
constexpr uint32_t kFileRightFree = 0;
constexpr uint32_t kFileRightSoPin = 1;
constexpr uint32_t kFileRightUserPin = 2;

// The description of a new key file, given to ZSCreateFile.
struct KeyFileAttributes {
  uint32_t fileId;
  uint32_t right1;  // the three rights are always given the same value
  uint32_t right2;
  uint32_t right3;
  uint32_t size;  // bytes
  uint32_t reserved1;
  uint32_t reserved2;
};
static_assert(sizeof(KeyFileAttributes) == 28, "seven 32-bit fields");
static_assert(offsetof(KeyFileAttributes, size) == 16, "the size follows the three rights");

// The fields of a certificate as ZSGetCertInfo fills them: a version byte and
// NUL-terminated narrow texts of at most 259 bytes, without padding.
constexpr size_t kCertInfoTextSize = 260;
struct CertInfo {
  uint8_t version;
  char country[kCertInfoTextSize];
  char organisationalUnit[kCertInfoTextSize];
  char organisation[kCertInfoTextSize];
  char commonName[kCertInfoTextSize];
  char locality[kCertInfoTextSize];
  char state[kCertInfoTextSize];
  char validFrom[kCertInfoTextSize];
  char validTo[kCertInfoTextSize];
  char issuer[kCertInfoTextSize];
  char email[kCertInfoTextSize];
  char reserved[kCertInfoTextSize];
};
static_assert(sizeof(CertInfo) == 2861, "the library fills 2861 bytes");
static_assert(offsetof(CertInfo, commonName) == 781 && offsetof(CertInfo, email) == 2341, "fixed field offsets");

// The key's clock, in the layout of the Windows SYSTEMTIME record.
struct ClockTime {
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};
static_assert(sizeof(ClockTime) == 16, "eight 16-bit fields");

// A 1024-bit public key handed to the library's software RSA: the modulus
// right-aligned in its field, the exponent at the start of its own.
constexpr uint32_t kRsaBlockFieldSize = 256;
struct RsaPublicKeyBlock {
  uint32_t bits;
  uint8_t modulus[kRsaBlockFieldSize];
  uint8_t exponent[kRsaBlockFieldSize];
};
static_assert(sizeof(RsaPublicKeyBlock) == 516, "the library reads 516 bytes");
static_assert(offsetof(RsaPublicKeyBlock, exponent) == 260, "the exponent field starts at 260");
