// SKF key operations.
#include "ops/skf.h"

#include <cstring>
#include <string>

#include "codec/hex.h"
#include "platform/settings.h"
#include "platform/wipe_memory.h"
#include "token/key_session.h"
#include "token/library_call.h"
#include "token/skf_api.h"

namespace ops {
namespace {

constexpr uint32_t kEnumReaderListSize = 1024;  // EnumKey's reader list
constexpr uint32_t kEnumLabelSize = 64;     // the label EnumKey reads and does not use
constexpr uint32_t kBufferFileSize = 4096;
constexpr uint32_t kReadLength = 1024;      // ReadBuffer reads at most the first 1024 bytes
// Only ReadBuffer answers an absent serial with this status; WriteBuffer and DestroyKey report the
// same case as a success with value 0.
constexpr SKFSTATUS kReadSerialNotPresent = 1;
constexpr const char* kApplicationName = "qzlo";
constexpr uint32_t kPinRetryCount = 6;

// A PIN setting, wiped when it goes.
class PinSetting {
 public:
  // A setting that reads as an empty text counts as absent, so DestroyKey never goes on with an
  // empty PIN.
  explicit PinSetting(const char* name) { present_ = platform::ReadSettingText(name, value_) && !value_.empty(); }
  PinSetting(const PinSetting&) = delete;
  PinSetting& operator=(const PinSetting&) = delete;
  // The body of a destructor runs before the members are destroyed, so the text is overwritten
  // while the string still owns its memory.
  ~PinSetting() { platform::WipeMemory(value_.data(), value_.size()); }
  bool present() const { return present_; }
  const char* text() const { return value_.c_str(); }

 private:
  std::string value_;
  bool present_ = false;
};

// Whether the application lists a file of exactly that name; a list that
// cannot be read lists none.
bool FileListed(SKFHANDLE application, const char* fileName) {
  char files[kSkfFileListSize] = {};
  uint32_t size = sizeof(files);
  if (GetSkfApi()->SKF_EnumFiles(application, files, &size) != 0) return false;
  bool listed = false;
  // The reported size is capped at the buffer, so a larger value from the library cannot take the
  // walk past the end of files.
  ForEachSkfName(files, size < sizeof(files) ? size : sizeof(files), [&](const char* name) {
    // The walk is told to stop at the first match; going on would let the next name overwrite the
    // result.
    listed = std::strcmp(name, fileName) == 0;
    return !listed;
  });
  return listed;
}

// Writes from offset 0 and passes the length without the terminating NUL: "abc" goes out as 3
// bytes.
SKFSTATUS WriteFileStart(SKFHANDLE application, const char* fileName, const char* data) {
  return GetSkfApi()->SKF_WriteFile(application, fileName, 0, reinterpret_cast<const uint8_t*>(data),
                                    static_cast<uint32_t>(std::strlen(data)));
}

}  // namespace

// Walks the listed readers and returns a serial as hex digits. The walk continues after a key was
// read, so with several present keys the text is the serial of the last one. The first present key
// that fails to open or read ends the walk with its status.
TextOutcome EnumKey() {
  char list[kEnumReaderListSize] = {};
  uint32_t length = sizeof(list);
  uint32_t count = 0;
  uint8_t serial[kSerialBytes] = {};
  ZSTATUS status = CallEntry(&CTokenApi::ZSListReaders, list, &length, &count);
  ForEachListedName(list, sizeof(list), [&](const char* reader) {
    uint32_t state = 0;
    status = CallEntry(&CTokenApi::ZSGetDevState, reader, &state);
    // The state value alone decides here: a reader in another state is passed over, but the status
    // of its state call remains in place until a later call replaces it.
    if (state != kReaderStatePresent) return true;
    // Declared inside the callback, so each reader gets its own session, which ends before the
    // next reader is tried.
    KeySession key;
    status = key.OpenReader(reader);
    if (status != 0) return false;
    status = CallEntry(&CTokenApi::ZSGetSerial, key.handle(), serial);
    if (status != 0) return false;
    char label[kEnumLabelSize] = {};
    uint32_t labelLength = sizeof(label);
    // The label text is dropped, but the status of this call still counts: a key whose label
    // cannot be read fails the whole method.
    status = CallEntry(&CTokenApi::ZSReadLabel, key.handle(), label, &labelLength);
    return status == 0;
  });
  // This is the status of the last call made, which is the list call itself when there was no name
  // to walk.
  if (status != 0) return TextOutcome::Status(status);
  SerialText text = {};
  HexEncode(serial, kSerialBytes, text);
  return TextOutcome::Text(text);
}

NumberOutcome WriteBuffer(const char* serialText, const char* fileName, const char* data) {
  if (serialText == nullptr || fileName == nullptr || data == nullptr)
    return NumberOutcome::FailureStatus(kStatusInvalidArgument);
  SkfOperation op;
  SkfKeyMatch match;
  if (IsKeySerialPresent(serialText, &match) == 0) return NumberOutcome::Success(0);
  ZSTATUS status = op.Load();
  if (status != 0) return NumberOutcome::FailureStatus(status);
  // Without an open application there is nothing to create the file in.
  status = OpenSkfApplication(match, &op.device, &op.application);
  if (status != 0) return NumberOutcome::FailureStatus(status);
  // An unreadable file list also leads to the create call, whose own status then decides whether
  // the write is reached.
  if (!FileListed(op.application, fileName)) {
    // The size is fixed at creation and does not depend on the length of data; a file already
    // listed is written as it stands.
    status = GetSkfApi()->SKF_CreateFile(op.application, fileName, kBufferFileSize, kSkfAnyoneRight, kSkfAnyoneRight);
    if (status != 0) return NumberOutcome::FailureStatus(status);
  }
  return NumberOutcome::FromStatus(WriteFileStart(op.application, fileName, data));
}

TextOutcome ReadBuffer(const char* serialText, const char* fileName) {
  if (serialText == nullptr || fileName == nullptr) return TextOutcome::Status(kStatusInvalidArgument);
  SkfOperation op;
  SkfKeyMatch match;
  if (IsKeySerialPresent(serialText, &match) == 0) return TextOutcome::Status(kReadSerialNotPresent);
  ZSTATUS status = op.Load();
  if (status != 0) return TextOutcome::Status(status);
  // A file that cannot be opened gives an empty text rather than a status, so callers cannot tell
  // it from an empty file.
  if (OpenSkfFile(fileName, match, &op.device, &op.application) == 0) return TextOutcome::Text("");
  uint8_t buffer[kReadLength] = {};
  // The output length tells the library the buffer's real size.
  uint32_t outLength = sizeof(buffer);
  status = GetSkfApi()->SKF_ReadFile(op.application, fileName, 0, kReadLength, buffer, &outLength);
  if (status != 0) return TextOutcome::Status(status);
  size_t limit = outLength < sizeof(buffer) ? outLength : sizeof(buffer);
  const char* text = reinterpret_cast<const char*>(buffer);
  // The text ends at the first zero byte or at the limit. With 1024 bytes returned that start with
  // "abc" and a zero byte, the result is "abc"; 1024 bytes without a zero byte give all 1024
  // characters, with no terminator needed.
  return TextOutcome::Text(std::string(text, strnlen(text, limit)));
}

NumberOutcome DestroyKey(const char* serialText) {
  PinSetting adminPin("SkfAdminPin");
  PinSetting userPin("SkfUserPin");
  // No PIN configured: refused as a wrong PIN would be, before the key is touched.
  if (!adminPin.present() || !userPin.present()) return NumberOutcome::FailureStatus(kSarPinIncorrect);
  if (serialText == nullptr) return NumberOutcome::FailureStatus(kStatusInvalidArgument);
  SkfOperation op;
  SkfKeyMatch match;
  if (IsKeySerialPresent(serialText, &match) == 0) return NumberOutcome::Success(0);
  // Every entry point is there before the first change, or nothing is called.
  ZSTATUS status = op.Load();
  if (status != 0) return NumberOutcome::FailureStatus(status);
  status = OpenSkfApplication(match, &op.device, &op.application);
  if (status != 0) return NumberOutcome::FailureStatus(status);
  CSkfApi* api = GetSkfApi();
  uint32_t retries = 0;
  // The administrator PIN has to be accepted before anything is erased; a rejection returns here
  // with the key's content untouched. The retry value is received but not passed on to the caller.
  status = api->SKF_VerifyPIN(op.application, kSkfAdminPinType, adminPin.text(), &retries);
  if (status != 0) return NumberOutcome::FailureStatus(status);
  status = api->SKF_Erase(op.device);
  if (status != 0) return NumberOutcome::FailureStatus(status);
  // The structure takes pointers into adminPin and userPin, so both objects must live until
  // SKF_Format returns. If that call fails, the erase before it has already been done, and the
  // caller gets only the format status.
  SkfFormatParams params{kApplicationName, adminPin.text(), kPinRetryCount, userPin.text(), kPinRetryCount};
  return NumberOutcome::FromStatus(api->SKF_Format(op.device, &params));
}

}  // namespace ops
