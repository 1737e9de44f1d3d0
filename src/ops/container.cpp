// Containers and on-key certificates.
#include "ops/container.h"

#include <cstring>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "ops/pin.h"
#include "platform/file_read.h"
#include "platform/wipe_memory.h"
#include "token/key_session.h"
#include "token/library_call.h"

namespace ops {
namespace {

constexpr uint32_t kContainerNameSize = 260;
constexpr uint32_t kCertTextSize = 4096;    // holds the Base64 of at most 3069 bytes
constexpr uint32_t kP12FileSize = 4096;
constexpr uint32_t kP12DataSize = 3096;     // the decoded Base64 and, in the ActiveX form, its text

// A change to the key: the user PIN is proven first, then `change` runs on
// the same session.
template <typename Change>
NumberOutcome ChangeKeyAt(int32_t keyIndex, Change&& change) {
  return NumberOutcome::FromStatus(WithKeyAt(keyIndex, [&](KeySession& key) {
    ZSTATUS status = UserPinGate(key.handle(), key.readerName());
    return status != 0 ? status : change(key.handle());
  }));
}

NumberOutcome ImportP12(int32_t keyIndex, const char* container, int32_t keySpec, const char* password,
                        const uint8_t* p12, uint32_t length) {
  return ChangeKeyAt(keyIndex, [&](ZHANDLE handle) {
    return CallEntry(&CTokenApi::ZSImportP12Cert, handle, container, static_cast<uint32_t>(keySpec), p12, length,
                     password);
  });
}

// The certificate's length as the library reports it without a buffer.
ZSTATUS ProbeCert(ZHANDLE handle, const char* container, int32_t keyUsage, uint32_t* length) {
  *length = 0;
  return CallEntry(&CTokenApi::ZSReadCert, handle, container, static_cast<uint32_t>(keyUsage), nullptr, length);
}

// Base64 of the certificate in a 4096-byte text buffer; the encoder's
// refusal of a longer certificate leaves the empty text.
std::string CertText(const std::vector<uint8_t>& der) {
  char text[kCertTextSize] = {};
  uint32_t capacity = sizeof(text);
  CBase64().Encode(der.data(), static_cast<uint32_t>(der.size()), text, &capacity);
  return std::string(text, strnlen(text, sizeof(text)));
}

}  // namespace

NumberOutcome GetContainerCount(int32_t keyIndex) {
  uint32_t count = 0;
  ZSTATUS status = WithKeyAt(keyIndex, [&](KeySession& key) {
    return CallEntry(&CTokenApi::ZSGetContainerNum, key.handle(), &count);
  });
  return NumberOutcome::FromStatus(status, static_cast<int32_t>(count));
}

TextOutcome GetContainerName(int32_t keyIndex, int32_t containerIndex) {
  char name[kContainerNameSize];
  ZSTATUS status = WithKeyAt(keyIndex, [&](KeySession& key) {
    return ReadSizeThenFill(
        [&](char* out, uint32_t* length) {
          uint32_t unused = 0;
          return CallEntry(&CTokenApi::ZSGetContainerName, key.handle(), static_cast<uint32_t>(containerIndex), out,
                           length, &unused);
        },
        name, sizeof(name), ProbeStatus::kIgnored);
  });
  if (status != 0) return TextOutcome::Status(status);
  return TextOutcome::Text(std::string(name, strnlen(name, sizeof(name))));
}

TextOutcome ListContainers(int32_t keyIndex) {
  std::vector<uint8_t> list;
  ZSTATUS status = WithKeyAt(keyIndex, [&](KeySession& key) {
    return ReadLibrarySized(
        [&](uint8_t* out, uint32_t* length) {
          uint32_t count = 0;
          return CallEntry(&CTokenApi::ZSListContainers, key.handle(), reinterpret_cast<char*>(out), length, &count);
        },
        list, ProbeStatus::kIgnored);
  });
  if (status != 0) return TextOutcome::Status(status);

  std::string text;
  ForEachListedName(reinterpret_cast<const char*>(list.data()), static_cast<uint32_t>(list.size()),
                    [&](const char* name) {
                      text.append(name).push_back('|');
                      return true;
                    });
  return TextOutcome::Text(text);
}

NumberOutcome CreateContainer(int32_t keyIndex, const char* container) {
  return ChangeKeyAt(keyIndex,
                     [&](ZHANDLE handle) { return CallEntry(&CTokenApi::ZSCreateContainer, handle, container); });
}

NumberOutcome DeleteContainer(int32_t keyIndex, const char* container) {
  if (container == nullptr) return NumberOutcome::Failure(0);
  return ChangeKeyAt(keyIndex,
                     [&](ZHANDLE handle) { return CallEntry(&CTokenApi::ZSDelContainer, handle, container); });
}

TextOutcome ReadCert(FrontEnd frontEnd, int32_t keyIndex, const char* container, int32_t keyUsage) {
  // The plug-in ends on a failing length probe; the ActiveX object lets the fill decide.
  const ProbeStatus probe = frontEnd == FrontEnd::kPlugin ? ProbeStatus::kChecked : ProbeStatus::kIgnored;
  std::vector<uint8_t> der;
  ZSTATUS status = WithKeyAt(keyIndex, [&](KeySession& key) {
    return ReadLibrarySized(
        [&](uint8_t* out, uint32_t* length) {
          return CallEntry(&CTokenApi::ZSReadCert, key.handle(), container, static_cast<uint32_t>(keyUsage), out,
                           length);
        },
        der, probe);
  });
  if (status != 0) return TextOutcome::Status(status);
  return TextOutcome::Text(CertText(der));
}

NumberOutcome CertLength(int32_t keyIndex, const char* container, int32_t keyUsage) {
  uint32_t length = 0;
  ZSTATUS status =
      WithKeyAt(keyIndex, [&](KeySession& key) { return ProbeCert(key.handle(), container, keyUsage, &length); });
  return NumberOutcome::FromStatus(status, static_cast<int32_t>(length));
}

NumberOutcome ImportCertFile(int32_t keyIndex, const char* container, int32_t keySpec, const char* password,
                             const char* path) {
  // The file is read before any key is looked at.
  if (path == nullptr) return NumberOutcome::FailureStatus(kStatusP12Unreadable);
  uint8_t p12[kP12FileSize] = {};
  uint32_t length = 0;
  switch (platform::ReadWholeFile(path, p12, sizeof(p12), &length)) {
    case platform::FileRead::kRead:
      break;
    case platform::FileRead::kTooLarge:
      return NumberOutcome::FailureStatus(kStatusInvalidArgument);
    case platform::FileRead::kCannotOpen:
    case platform::FileRead::kNoSize:
      return NumberOutcome::FailureStatus(kStatusP12Unreadable);
  }
  NumberOutcome outcome = ImportP12(keyIndex, container, keySpec, password, p12, length);
  platform::WipeMemory(p12, sizeof(p12));
  return outcome;
}

NumberOutcome ImportCertData(FrontEnd frontEnd, int32_t keyIndex, const char* container, int32_t keySpec,
                             const char* password, const char* base64) {
  if (base64 == nullptr) base64 = "";
  const size_t textLength = std::strlen(base64);
  // The ActiveX object takes the text into a 3096-byte buffer: a longer one is refused, not cut.
  if (frontEnd == FrontEnd::kActiveX && textLength >= kP12DataSize)
    return NumberOutcome::FailureStatus(kStatusInvalidArgument);
  uint8_t p12[kP12DataSize] = {};
  uint32_t length = sizeof(p12);
  // Data that would not fit the buffer is refused rather than imported cut short.
  if (textLength > UINT32_MAX || !CBase64().Decode(base64, static_cast<uint32_t>(textLength), p12, &length))
    return NumberOutcome::FailureStatus(kStatusInvalidArgument);
  NumberOutcome outcome = ImportP12(keyIndex, container, keySpec, password, p12, length);
  platform::WipeMemory(p12, sizeof(p12));
  return outcome;
}

}  // namespace ops
