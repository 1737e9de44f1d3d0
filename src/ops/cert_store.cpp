// The key's certificates in the "MY" store, by subject text.
#include "ops/cert_store.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/hex.h"
#include "codec/text_convert.h"
#include "ops/device_info.h"
#include "ops/selected_subject.h"
#include "platform/cert_chooser.h"
#include "platform/system_store.h"
#include "platform/own_module.h"
#include "token/key_session.h"
#include "token/library_call.h"

namespace ops {
namespace {

constexpr uint32_t kCspNameId = 180;
constexpr uint32_t kCspNameSize = 260;
constexpr uint32_t kSubjectSize = kMaxSubjectText + 1;  // 1024
constexpr uint32_t kPropertySize = 128;
constexpr uint32_t kPublicKeySize = 1024;
constexpr uint32_t kKeyContainerNameSize = 64;      // the key search's container name
constexpr uint32_t kSignContainerNameSize = 1024;   // Sign's container name
constexpr uint32_t kSignTextSize = 1024;            // Sign's data and subject buffers
constexpr uint32_t kSignatureTextSize = 1024;
constexpr uint32_t kKeyCertSize = 2048;             // a certificate read from the key
constexpr uint32_t kKeyCertTextSize = 3072;
constexpr uint32_t kCertFileSize = 3096;
constexpr uint32_t kHardIdSize = 20;
constexpr uint8_t kDataEnciphermentBit = 0x10;

// Windows error codes of the signing steps that fail before CryptoAPI is asked.
constexpr uint32_t kErrorNoContainer = 0x80090016u;  // NTE_BAD_KEYSET
constexpr uint32_t kErrorBufferTooSmall = 122u;      // ERROR_INSUFFICIENT_BUFFER
constexpr uint32_t kMissingArgument = 1;

// The CSP name, string resource 180 of the own module; "" when missing.
std::string CspName() {
  char name[kCspNameSize] = {};
  uint32_t length = platform::LoadOwnString(kCspNameId, name, sizeof(name));
  return std::string(name, length < sizeof(name) ? length : 0);
}

// Copies text with its NUL into buffer when it fits; false (buffer
// untouched) when it does not.
bool WriteText(const std::string& text, char* buffer, uint32_t capacity) {
  if (buffer == nullptr || text.size() >= capacity) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// One CSP certificate of the walk.
struct CspCertificate {
  platform::StoreCertificate* handle = nullptr;
  platform::KeyProviderInfo provider;
};

enum class Walk { kNext, kStop };

// Walks the store's certificates with a key-provider property that names
// the CSP, in the store's order: visit(certificate) says whether to go on.
// The store is opened on the CSP (cspName) or without a provider (null).
// False when the store cannot be opened.
template <typename Visit>
bool WalkCspCertificates(const char* openOnCsp, const std::u16string& cspName, Visit&& visit) {
  platform::CertStore* store = nullptr;
  if (platform::OpenMyStore(openOnCsp, store) != 0 || store == nullptr) return false;
  platform::StoreCertificate* current = nullptr;
  while ((current = platform::NextKeyProviderCertificate(store, current)) != nullptr) {
    CspCertificate certificate;
    certificate.handle = current;
    if (!platform::ReadKeyProviderInfo(current, certificate.provider) || !certificate.provider.hasProviderName ||
        certificate.provider.providerName != cspName)
      continue;
    if (visit(static_cast<const CspCertificate&>(certificate)) == Walk::kStop) {
      platform::ReleaseCertificate(current);
      break;
    }
  }
  platform::CloseMyStore(store);
  return true;
}

// The key usage test: a subject text is built for the key specifications 1
// and 2, and for a key usage with the data-encipherment bit.
bool PassesKeyUsageTest(const CspCertificate& certificate) {
  uint32_t spec = certificate.provider.keySpec;
  if (spec == platform::kExchangeKey || spec == platform::kSignatureKey) return true;
  uint8_t usage = 0;
  return platform::ReadKeyUsageByte(certificate.handle, usage) && (usage & kDataEnciphermentBit) != 0;
}

enum class Subject { kText, kNotBuilt, kEmpty };

// The subject text of a CSP certificate. A certificate that fails the key
// usage test, whose name cannot be read, or whose text would not fit the
// 1024-byte subject buffer has none: it matches nothing.
Subject SubjectTextOf(const CspCertificate& certificate, std::string& text) {
  text.clear();
  if (!PassesKeyUsageTest(certificate)) return Subject::kNotBuilt;
  if (!platform::ReadSubjectText(certificate.handle, text)) return Subject::kNotBuilt;
  if (text.empty()) return Subject::kEmpty;
  if (text.size() > kMaxSubjectText) {
    text.clear();
    return Subject::kNotBuilt;
  }
  return Subject::kText;
}

std::string TimeText(const platform::CalendarTime& time, bool withClock) {
  char text[kPropertySize] = {};
  if (withClock)
    std::snprintf(text, sizeof(text), "%4d-%02d-%02d %02d:%02d", time.year, time.month, time.day, time.hour,
                  time.minute);
  else
    std::snprintf(text, sizeof(text), "%4d-%02d-%02d", time.year, time.month, time.day);
  return text;
}

const char* VersionText(uint32_t version) {
  switch (version) {
    case 0: return "CERT_V1";
    case 1: return "CERT_V2";
    case 2: return "CERT_V3";
    default: return "OTHER_CERT";
  }
}

// Writes the property of the query for the certificate found.
void WriteProperty(const CspCertificate& certificate, StoreQuery query, char* buffer, uint32_t capacity) {
  const platform::StoreCertificate* handle = certificate.handle;
  switch (query) {
    case StoreQuery::kSerial: {
      std::vector<uint8_t> serial;
      if (!platform::ReadSerialNumber(handle, serial) || 2 * serial.size() >= capacity) return;
      std::vector<char> text(2 * serial.size() + 1, '\0');
      HexEncode(serial.data(), static_cast<uint32_t>(serial.size()), text.data());
      WriteText(text.data(), buffer, capacity);
      return;
    }
    case StoreQuery::kVersion:
      WriteText(VersionText(platform::ReadVersion(handle)), buffer, capacity);
      return;
    case StoreQuery::kStart:
    case StoreQuery::kEnd: {
      platform::CalendarTime time;
      bool read = query == StoreQuery::kStart ? platform::ReadNotBefore(handle, time)
                                              : platform::ReadNotAfter(handle, time);
      if (read) WriteText(TimeText(time, true), buffer, capacity);
      return;
    }
    case StoreQuery::kPublicKey: {
      std::vector<uint8_t> key;
      if (!platform::ReadPublicKey(handle, key) || key.size() > UINT32_MAX) return;
      // The encoder writes nothing when the text would not fit.
      uint32_t room = capacity;
      CBase64().Encode(key.data(), static_cast<uint32_t>(key.size()), buffer, &room);
      return;
    }
    case StoreQuery::kContainer:
      WriteText(certificate.provider.containerName, buffer, capacity);
      return;
    case StoreQuery::kCount:
    case StoreQuery::kFirstSubject:
      return;
  }
}

// The container name of the certificate of that subject text, "" when none
// is found or it does not fit `size` bytes.
std::string ContainerOf(const char* subject, uint32_t size) {
  std::vector<char> name(size, '\0');
  FindStoreCert(subject, StoreQuery::kContainer, name.data(), size, nullptr);
  return std::string(name.data(), strnlen(name.data(), size));
}

// The name of the container at index on an open key, "" when it cannot be
// read into 64 bytes.
std::string ContainerNameAt(ZHANDLE handle, uint32_t index) {
  char name[kKeyContainerNameSize];
  ZSTATUS status = ReadSizeThenFill(
      [&](char* out, uint32_t* length) {
        uint32_t unused = 0;
        return CallEntry(&CTokenApi::ZSGetContainerName, handle, index, out, length, &unused);
      },
      name, sizeof(name), ProbeStatus::kIgnored);
  if (status != 0) return std::string();
  return std::string(name, strnlen(name, sizeof(name)));
}

bool KeyHoldsContainer(ZHANDLE handle, const std::string& container) {
  uint32_t count = 0;
  if (CallEntry(&CTokenApi::ZSGetContainerNum, handle, &count) != 0) return false;
  for (uint32_t index = 0; index < count; ++index) {
    std::string name = ContainerNameAt(handle, index);
    if (!name.empty() && name == container) return true;
  }
  return false;
}

// The key search of getHardId, getCertFile and ZWReadSection: the present
// key (in the reader list's order) that holds the container of the selected
// certificate; atKey(session, container) runs on it while it is connected
// and gives the search's status.
template <typename AtKey>
ZSTATUS WithKeyOfSelectedCert(const char* subjectArgument, AtKey&& atKey) {
  if (subjectArgument == nullptr || subjectArgument[0] == '\0') return kStatusBadKeyIndex;
  const std::string container = ContainerOf(SelectedSubject().c_str(), kKeyContainerNameSize);

  char list[kReaderListSize];
  ZSTATUS status = ReadReaderList(list, sizeof(list), nullptr, ProbeStatus::kChecked);
  if (status != 0) return status;
  bool found = false;
  ZSTATUS result = kStatusNoKeyAtIndex;
  status = ForEachPresentKey(list, sizeof(list), [&](const char* reader) {
    KeySession key;
    if (key.OpenReader(reader) != 0) return true;  // a key that cannot be opened is passed over
    if (!KeyHoldsContainer(key.handle(), container)) return true;
    found = true;
    result = atKey(key, container);
    return false;
  });
  if (status != 0) return status;
  return found ? result : kStatusNoKeyAtIndex;
}

// A certificate of the key: the size, then the bytes into a 2048-byte buffer.
ZSTATUS ReadKeyCertificate(ZHANDLE handle, const std::string& container, std::vector<uint8_t>& der) {
  der.clear();
  uint32_t spec = platform::kSignatureKey;
  uint32_t length = 0;
  if (CallEntry(&CTokenApi::ZSReadCert, handle, container.c_str(), spec, nullptr, &length) != 0) {
    spec = platform::kExchangeKey;
    length = 0;
    CallEntry(&CTokenApi::ZSReadCert, handle, container.c_str(), spec, nullptr, &length);
  }
  if (length > kKeyCertSize) return kStatusInvalidArgument;  // a certificate past the buffer is refused
  uint8_t buffer[kKeyCertSize] = {};
  ZSTATUS status = CallEntry(&CTokenApi::ZSReadCert, handle, container.c_str(), spec, buffer, &length);
  if (status != 0) return status;
  if (length > kKeyCertSize) return kStatusInvalidArgument;
  der.assign(buffer, buffer + length);
  return 0;
}

// A text argument that the steps copy into a 1024-byte buffer.
bool Overlong(const char* text) { return text != nullptr && strnlen(text, kSignTextSize) >= kSignTextSize; }

// A property method: pbDN's certificate, one property into a cleared buffer.
TextOutcome PropertyOf(const char* subject, StoreQuery query, uint32_t size) {
  if (subject == nullptr) return TextOutcome::None();
  if (Overlong(subject)) return TextOutcome::Status(kStatusInvalidArgument);
  std::vector<char> buffer(size, '\0');
  FindStoreCert(subject, query, buffer.data(), size, nullptr);
  return TextOutcome::Text(std::string(buffer.data(), strnlen(buffer.data(), size)));
}

}  // namespace

void FindStoreCert(const char* subject, StoreQuery query, char* buffer, uint32_t capacity, uint32_t* count) {
  const std::string cspName = CspName();
  std::u16string cspWide;
  if (cspName.empty() || !codec::AnsiToWide(cspName.c_str(), cspWide)) return;  // nothing can match
  const bool compares = query != StoreQuery::kCount && query != StoreQuery::kFirstSubject;
  if (compares && subject == nullptr) return;

  uint32_t counted = 0;
  WalkCspCertificates(cspName.c_str(), cspWide, [&](const CspCertificate& certificate) {
    if (query == StoreQuery::kCount) {
      ++counted;
      return Walk::kNext;
    }
    std::string text;
    switch (SubjectTextOf(certificate, text)) {
      case Subject::kEmpty: return Walk::kStop;  // an empty name ends every lookup
      case Subject::kNotBuilt: return Walk::kNext;
      case Subject::kText: break;
    }
    if (query == StoreQuery::kFirstSubject) {
      WriteText(text, buffer, capacity);
      return Walk::kStop;
    }
    if (text != subject) return Walk::kNext;
    WriteProperty(certificate, query, buffer, capacity);  // the first match wins
    return Walk::kStop;
  });
  if (query == StoreQuery::kCount && count != nullptr) *count = counted;
}

bool CollectChooserRows(std::vector<ChooserRow>& rows) {
  rows.clear();
  const std::string cspName = CspName();
  std::u16string cspWide;
  if (cspName.empty() || !codec::AnsiToWide(cspName.c_str(), cspWide)) return true;  // no row can match
  // The chooser opens the store without a provider.
  return WalkCspCertificates(nullptr, cspWide, [&](const CspCertificate& certificate) {
    // Only a signature or an exchange key has a type to show; such a key also
    // passes the key usage test, so its subject text is always built.
    ChooserRow row;
    row.keySpec = certificate.provider.keySpec;
    if (row.keySpec != platform::kExchangeKey && row.keySpec != platform::kSignatureKey) return Walk::kNext;
    if (!platform::ReadSubjectText(certificate.handle, row.subject) || row.subject.empty()) return Walk::kStop;
    if (row.subject.size() >= kChooserRowTextBytes) return Walk::kNext;
    if (!platform::ReadIssuerName(certificate.handle, row.issuer)) row.issuer.clear();
    if (!platform::ReadSubjectDisplayName(certificate.handle, row.holder) || row.holder.empty()) return Walk::kStop;
    platform::CalendarTime start, end;
    if (platform::ReadNotBefore(certificate.handle, start)) row.startDate = TimeText(start, false);
    if (platform::ReadNotAfter(certificate.handle, end)) row.endDate = TimeText(end, false);
    rows.push_back(std::move(row));
    return Walk::kNext;
  });
}

uint32_t CspSignText(const char* subject, const char* data, char* result) {
  if (subject == nullptr || data == nullptr || result == nullptr) return kMissingArgument;
  const std::string cspName = CspName();
  const std::string container = ContainerOf(subject, kSignContainerNameSize);
  // No certificate of that subject: the CSP's default container is never
  // used in its place.
  if (container.empty()) return kErrorNoContainer;

  platform::CspContainer* context = nullptr;
  uint32_t status = platform::OpenCspContainer(cspName.c_str(), container.c_str(), context);
  if (status != 0) return status;
  platform::CspHash* hash = nullptr;
  status = platform::HashSha1(context, reinterpret_cast<const uint8_t*>(data), std::strlen(data), hash);
  if (status != 0) {
    platform::ReleaseCspContainer(context);
    return status;
  }
  std::vector<uint8_t> signature;
  status = platform::SignHash(hash, platform::kExchangeKey, signature);
  if (status != 0) status = platform::SignHash(hash, platform::kSignatureKey, signature);
  if (status == 0) {
    ReverseBytes(signature.data(), static_cast<uint32_t>(signature.size()));
    uint32_t room = kSignatureTextSize;
    if (!CBase64().Encode(signature.data(), static_cast<uint32_t>(signature.size()), result, &room))
      status = kErrorBufferTooSmall;
  }
  uint32_t destroyed = platform::DestroyHash(hash);
  uint32_t released = platform::ReleaseCspContainer(context);
  if (status != 0) return status;
  if (destroyed != 0) return destroyed;
  return released;
}

ZSTATUS FindKeyOfSelectedCert(const char* subjectArgument, std::string& readerName) {
  readerName.clear();
  return WithKeyOfSelectedCert(subjectArgument, [&](KeySession& key, const std::string&) -> ZSTATUS {
    readerName = key.readerName();
    return 0;
  });
}

ZSTATUS ReadSelectedCertFromKey(const char* subjectArgument, char* result) {
  return WithKeyOfSelectedCert(subjectArgument, [&](KeySession& key, const std::string& container) -> ZSTATUS {
    std::vector<uint8_t> der;
    ZSTATUS status = ReadKeyCertificate(key.handle(), container, der);
    key.Close();
    if (status != 0) return status;
    char text[kKeyCertTextSize] = {};
    uint32_t room = sizeof(text);
    if (!CBase64().Encode(der.data(), static_cast<uint32_t>(der.size()), text, &room)) return kStatusInvalidArgument;
    std::memcpy(result, text, std::strlen(text) + 1);  // at most 2732 characters: within 3096 bytes
    return 0;
  });
}

TextOutcome GetCertInfo() {
  SetSelectedSubject("");
  NumberOutcome keys = GetDeviceCount();
  if (!keys.ok || keys.value < 1) return TextOutcome::None();
  uint32_t count = 0;
  FindStoreCert(nullptr, StoreQuery::kCount, nullptr, 0, &count);
  if (count < 2) {
    char subject[kSubjectSize] = {};
    FindStoreCert(nullptr, StoreQuery::kFirstSubject, subject, sizeof(subject), nullptr);
    SetSelectedSubject(subject);
    return TextOutcome::Text(SelectedSubject());
  }
  platform::ChooserList list;
  list.storeOpened = CollectChooserRows(list.rows);
  std::string chosen;
  if (!platform::ShowCertChooser(list, chosen) || chosen.empty() || chosen.size() > kMaxSubjectText)
    return TextOutcome::None();
  SetSelectedSubject(chosen);
  return TextOutcome::Text(SelectedSubject());
}

TextOutcome GetStoreCertVersion(const char* subject) {
  return PropertyOf(subject, StoreQuery::kVersion, kPropertySize);
}
TextOutcome GetStoreCertSerialNumber(const char* subject) {
  return PropertyOf(subject, StoreQuery::kSerial, kPropertySize);
}
TextOutcome GetStoreCertStartTime(const char* subject) {
  return PropertyOf(subject, StoreQuery::kStart, kPropertySize);
}
TextOutcome GetStoreCertEndTime(const char* subject) { return PropertyOf(subject, StoreQuery::kEnd, kPropertySize); }
TextOutcome GetStoreCertPublicKey(const char* subject) {
  return PropertyOf(subject, StoreQuery::kPublicKey, kPublicKeySize);
}
TextOutcome GetContainerNameByDN(const char* subject) {
  return PropertyOf(subject, StoreQuery::kContainer, kPropertySize);
}

TextOutcome SignBySubject(const char* subject, const char* data) {
  if (data == nullptr) return TextOutcome::None();
  if (Overlong(data) || Overlong(subject)) return TextOutcome::Status(kStatusInvalidArgument);
  char signature[kSignatureTextSize] = {};
  if (CspSignText(subject != nullptr ? subject : "", data, signature) != 0) return TextOutcome::None();
  return TextOutcome::Text(std::string(signature, strnlen(signature, sizeof(signature))));
}

TextOutcome GetHardId(const char* subject) {
  if (SelectedSubject().empty() || subject == nullptr) return TextOutcome::None();
  std::string reader;
  if (FindKeyOfSelectedCert(subject, reader) != 0 || reader.empty()) return TextOutcome::None();
  char hardId[kHardIdSize] = {};
  KeySession key;
  if (key.OpenReader(reader.c_str()) == 0) {
    SerialText serial;
    if (ReadSerialText(key.handle(), serial) == 0) std::memcpy(hardId, serial, sizeof(serial));
  }
  return TextOutcome::Text(std::string(hardId, strnlen(hardId, sizeof(hardId))));
}

TextOutcome GetCertFile(const char* subject) {
  char text[kCertFileSize] = {};
  ReadSelectedCertFromKey(subject != nullptr ? subject : "", text);
  return TextOutcome::Text(std::string(text, strnlen(text, sizeof(text))));
}

}  // namespace ops
