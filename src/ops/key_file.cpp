// Key files, the user identifier file and the DSN text.
#include "ops/key_file.h"

#include <cstring>
#include <string>
#include <utility>

#include "codec/text_convert.h"
#include "ops/selected_subject.h"
#include "token/key_session.h"
#include "token/library_call.h"

namespace ops {
namespace {

// Operation selectors of ZSGetFileRight.
constexpr uint32_t kOperationDelete = 1;
constexpr uint32_t kOperationRead = 2;
constexpr uint32_t kOperationWrite = 3;

// Results of the fixed-value methods.
constexpr int32_t kUserIdWritten = 0;
constexpr int32_t kUserIdFailed = 1;
// WriteSectionDQ's values count upwards from failure: 0 here means that no key was found, not
// success as in kUserIdWritten, so a caller tests for 1.
constexpr int32_t kSectionWritten = 1;
constexpr int32_t kSectionNoKey = 0;
constexpr int32_t kSectionFailed = -1;

// Null stands for FindKeyOfSelectedCert. ReadSection looks at this pointer on each call, so a
// replacement takes effect from the next read. Nothing guards it against a change from another
// thread.
SelectedKeyFinder g_selectedKeyFinder = nullptr;

// Used for arguments that fail a check before a session is opened, so a refused call has no effect
// on the key.
NumberOutcome Refused() { return NumberOutcome::FailureStatus(kStatusInvalidArgument); }

// The right the file gives the operation, then the PIN that right asks for:
// the status of the first failing step. A right that asks for a PIN the
// caller did not give is refused without presenting anything to the key.
ZSTATUS CheckFileRight(ZHANDLE handle, uint32_t fileId, uint32_t operation, const char* pin) {
  uint32_t right = kFileRightFree;
  ZSTATUS status = CallEntry(&CTokenApi::ZSGetFileRight, handle, fileId, operation, &right);
  if (status != 0) return status;
  // Any right other than the two PIN rights lets the operation go on, and a PIN the caller passed
  // is then ignored.
  if (right != kFileRightSoPin && right != kFileRightUserPin) return 0;
  if (pin == nullptr) return kStatusInvalidArgument;
  // The library hands back a retry count here, but callers get only the status.
  int32_t retries = 0;
  if (right == kFileRightSoPin) return CallEntry(&CTokenApi::ZSVerifySOPin, handle, pin, &retries);
  return CallEntry(&CTokenApi::ZSVerifyUserPin, handle, pin, &retries);
}

ZSTATUS VerifyUserPin(ZHANDLE handle, const char* pin) {
  int32_t retries = 0;
  return CallEntry(&CTokenApi::ZSVerifyUserPin, handle, pin, &retries);
}

// The file rights of ZCOMCreateFile's right argument.
uint32_t RightOf(int32_t right) {
  if (right == static_cast<int32_t>(kFileRightSoPin)) return kFileRightSoPin;
  if (right == static_cast<int32_t>(kFileRightUserPin)) return kFileRightUserPin;
  return kFileRightFree;
}

ZSTATUS CreateFile(ZHANDLE handle, uint32_t fileId, uint32_t right, uint32_t size) {
  // One right fills all three right fields, so a file made here asks for the same PIN whichever
  // operation CheckFileRight is called for.
  const KeyFileAttributes record = {fileId, right, right, right, size, 0, 0};
  return CallEntry(&CTokenApi::ZSCreateFile, handle, &record);
}

// The DSN bytes of the first `length` characters of text (the page counts
// characters, the key stores bytes): false when length is more than the
// text's characters or the text cannot be converted.
bool SectionBytes(const char* text, uint32_t length, std::string& bytes) {
  std::u16string wide;
  // The size test needs the finished conversion, so it comes second. It keeps WideToAnsi from
  // reading past the end of wide: 3 characters with length 5 give false. A negative length arrives
  // as a huge unsigned number, -1 as 4294967295, and fails here too.
  if (!codec::AnsiToWide(text, wide) || length > wide.size()) return false;
  return codec::WideToAnsi(wide.data(), length, bytes);
}

// The key index 0 session of the DSN methods: the lookup's and the
// connection's failures told apart.
enum class FirstKey { kOpen, kNoKey, kNotConnected };

// The session belongs to the caller because its handle is used after this returns. It may be used
// only when the result is kOpen.
FirstKey OpenFirstKey(KeySession& session) {
  char reader[kReaderNameSize] = {};
  // An empty name counts as no key even when the lookup reports status 0.
  if (GetReaderName(0, reader) != 0 || reader[0] == '\0') return FirstKey::kNoKey;
  return session.OpenReader(reader) == 0 ? FirstKey::kOpen : FirstKey::kNotConnected;
}

}  // namespace

void SetSelectedKeyFinderForTest(SelectedKeyFinder finder) { g_selectedKeyFinder = finder; }

NumberOutcome CreateKeyFile(int32_t fileId, int32_t size) {
  if (size < 0) return Refused();
  KeySession session;
  ZSTATUS status = session.OpenIndex(0);
  if (status != 0) return NumberOutcome::CompletedWithStatus(status);
  return NumberOutcome::FromStatus(CreateFile(session.handle(), static_cast<uint32_t>(fileId), kFileRightUserPin,
                                              2 * static_cast<uint32_t>(size)));
}

NumberOutcome DeleteKeyFile(int32_t fileId, const char* pin) {
  if (pin == nullptr) return Refused();
  KeySession session;
  ZSTATUS status = session.OpenIndex(0);
  if (status != 0) return NumberOutcome::CompletedWithStatus(status);
  status = VerifyUserPin(session.handle(), pin);
  if (status == 0) status = CallEntry(&CTokenApi::ZSDeleteFile, session.handle(), static_cast<uint32_t>(fileId));
  return NumberOutcome::FromStatus(status);
}

NumberOutcome CreateFileAt(int32_t keyIndex, int32_t fileId, int32_t right, int32_t size) {
  if (size < 0) return Refused();
  return NumberOutcome::FromStatus(WithKeyAt(keyIndex, [&](KeySession& key) {
    return CreateFile(key.handle(), static_cast<uint32_t>(fileId), RightOf(right), static_cast<uint32_t>(size));
  }));
}

TextOutcome ReadFileAt(FrontEnd frontEnd, int32_t keyIndex, int32_t fileId, const char* pin, int32_t offset,
                       int32_t size) {
  // The text read and its NUL must fit the read buffer.
  if (offset < 0 || size < 0 || static_cast<uint32_t>(size) >= kFileReadBufferSize)
    return TextOutcome::Status(kStatusInvalidArgument);
  const auto wanted = static_cast<uint32_t>(size);
  // Zero-filled so that a read shorter than the requested size still ends in a zero byte, which is
  // where the text is cut below.
  char buffer[kFileReadBufferSize] = {};
  ZSTATUS status = WithKeyAt(keyIndex, [&](KeySession& key) {
    const auto id = static_cast<uint32_t>(fileId);
    ZSTATUS checked = CheckFileRight(key.handle(), id, kOperationRead, pin);
    if (checked != 0) return checked;
    uint32_t length = wanted;
    // A first call without a buffer asks for the length. Its status is not looked at: length
    // starts as the requested size, so if the call leaves it alone the real read asks for that
    // much, and the status of that read decides the outcome.
    CallEntry(&CTokenApi::ZSReadFile, key.handle(), id, static_cast<uint32_t>(offset),
              static_cast<uint8_t*>(nullptr), &length);
    // With 100 bytes wanted, a reported length of 5000 becomes 100, while 40 stays 40. This also
    // keeps the read inside buffer, since wanted is below its size.
    if (length > wanted) length = wanted;  // never more than the page asked for
    return CallEntry(&CTokenApi::ZSReadFile, key.handle(), id, static_cast<uint32_t>(offset),
                     reinterpret_cast<uint8_t*>(buffer), &length);
  });
  if (status != 0) return TextOutcome::Status(status);
  if (frontEnd == FrontEnd::kPlugin) {
    // The plug-in hands back a copy of the requested size.
    std::string copy(buffer, wanted);
    // Cuts the zero bytes that the fixed-size copy carries: "abc" read with size 10 is a copy of
    // 10 bytes and ends as 3. The other branch arrives at the same text directly.
    copy.resize(strnlen(copy.c_str(), copy.size()));
    return TextOutcome::Text(std::move(copy));
  }
  return TextOutcome::Text(std::string(buffer, strnlen(buffer, wanted)));
}

NumberOutcome WriteFileAt(FrontEnd frontEnd, int32_t keyIndex, int32_t fileId, const char* pin, int32_t offset,
                          const char* content) {
  // A missing content is written as an empty one: the right is still checked and the library is
  // called with length 0, on a valid pointer.
  if (content == nullptr) content = "";
  // The closing NUL is not counted and so not written, unlike in SetUserId: "abc" sends 3 bytes.
  const size_t length = std::strlen(content);
  // The ActiveX object converts the content into its 10240-byte buffer.
  if (offset < 0 || length > UINT32_MAX || (frontEnd == FrontEnd::kActiveX && length >= kFileWriteBufferSize))
    return Refused();
  return NumberOutcome::FromStatus(WithKeyAt(keyIndex, [&](KeySession& key) {
    const auto id = static_cast<uint32_t>(fileId);
    // The right is checked in the same session as the write, so a PIN it asks for is presented on
    // the handle that then writes.
    ZSTATUS status = CheckFileRight(key.handle(), id, kOperationWrite, pin);
    if (status != 0) return status;
    return CallEntry(&CTokenApi::ZSWriteFile, key.handle(), id, static_cast<uint32_t>(offset),
                     reinterpret_cast<const uint8_t*>(content), static_cast<uint32_t>(length));
  }));
}

NumberOutcome DeleteFileAt(int32_t keyIndex, int32_t fileId, const char* pin) {
  return NumberOutcome::FromStatus(WithKeyAt(keyIndex, [&](KeySession& key) {
    const auto id = static_cast<uint32_t>(fileId);
    ZSTATUS status = CheckFileRight(key.handle(), id, kOperationDelete, pin);
    if (status != 0) return status;
    return CallEntry(&CTokenApi::ZSDeleteFile, key.handle(), id);
  }));
}

NumberOutcome GetFileSizeAt(int32_t keyIndex, int32_t fileId) {
  uint32_t size = 0;
  ZSTATUS status = WithKeyAt(keyIndex, [&](KeySession& key) {
    return CallEntry(&CTokenApi::ZSGetFileSize, key.handle(), static_cast<uint32_t>(fileId), &size);
  });
  // The size reaches the caller only with status 0; otherwise the value is the failing status.
  return NumberOutcome::FromStatus(status, static_cast<int32_t>(size));
}

NumberOutcome WriteSection(const char* text, int32_t length) {
  if (text == nullptr || text[0] == '\0' || length == 0) return NumberOutcome::Failure(0);
  // As many characters as both the length and the text have.
  std::u16string wide;
  if (!codec::AnsiToWide(text, wide)) return Refused();
  // A length beyond the text is cut down here, where WriteSectionDQ fails: "abcd" with length 9
  // gives 4 characters, with length 2 gives 2. A negative length becomes a huge unsigned number
  // and so takes the whole text.
  const uint32_t characters = static_cast<uint32_t>(length) < wide.size() ? static_cast<uint32_t>(length)
                                                                            : static_cast<uint32_t>(wide.size());
  std::string bytes;
  // A text that would fill the whole read buffer could not be read back.
  if (!codec::WideToAnsi(wide.data(), characters, bytes) || bytes.size() >= kSectionBufferSize) return Refused();
  KeySession session;
  if (OpenFirstKey(session) != FirstKey::kOpen) return NumberOutcome::Failure(0);
  ZSTATUS status = CallEntry(&CTokenApi::ZSWriteDSN, session.handle(), bytes.data(),
                             static_cast<uint32_t>(bytes.size()));
  return status == 0 ? NumberOutcome::Success(0) : NumberOutcome::FailureStatus(status);
}

NumberOutcome WriteSectionDQ(const char* text, int32_t length) {
  std::string bytes;
  if (text == nullptr || text[0] == '\0' || length == 0 || !SectionBytes(text, static_cast<uint32_t>(length), bytes))
    return NumberOutcome::Failure(kSectionFailed);
  if (bytes.size() >= kSectionBufferSize) return Refused();
  KeySession session;
  // The two failures are kept apart because the page receives 0 for a missing key and -1 for a
  // failed connection.
  switch (OpenFirstKey(session)) {
    case FirstKey::kOpen:
      break;
    case FirstKey::kNoKey:
      return NumberOutcome::Failure(kSectionNoKey);
    case FirstKey::kNotConnected:
      return NumberOutcome::Failure(kSectionFailed);
  }
  ZSTATUS status = CallEntry(&CTokenApi::ZSWriteDSN, session.handle(), bytes.data(),
                             static_cast<uint32_t>(bytes.size()));
  return status == 0 ? NumberOutcome::Success(kSectionWritten) : NumberOutcome::Failure(kSectionFailed);
}

TextOutcome ReadSection() {
  const std::string subject = SelectedSubject();
  if (subject.empty()) return TextOutcome::None();
  std::string reader;
  SelectedKeyFinder find = g_selectedKeyFinder != nullptr ? g_selectedKeyFinder : FindKeyOfSelectedCert;
  // The name must leave room for its NUL within kReaderNameSize, the size of the reader name
  // buffer in OpenFirstKey.
  if (find(subject.c_str(), reader) != 0 || reader.empty() || reader.size() >= kReaderNameSize)
    return TextOutcome::None();
  KeySession session;
  if (session.OpenReader(reader.c_str()) != 0) return TextOutcome::None();
  char buffer[kSectionBufferSize] = {};
  uint32_t length = sizeof(buffer);
  if (CallEntry(&CTokenApi::ZSReadDSN, session.handle(), buffer, &length) != 0) return TextOutcome::None();
  // The length handed back is not used; the text ends at the first zero byte. Both writers refuse
  // 1024 bytes or more, so a text they wrote leaves at least one zero in the buffer.
  return TextOutcome::Text(std::string(buffer, strnlen(buffer, sizeof(buffer))));
}

NumberOutcome SetUserId(const char* pin, const char* userId) {
  if (pin == nullptr || userId == nullptr) return NumberOutcome::Failure(kUserIdFailed);
  // The identifier and its NUL must fit the file (and getUserID's buffer).
  const size_t length = std::strlen(userId);
  if (length >= kUserIdFileSize) return Refused();
  KeySession session;
  // The order matters: the PIN is presented only on a handle that was opened.
  if (session.OpenIndex(0) != 0 || VerifyUserPin(session.handle(), pin) != 0)
    return NumberOutcome::Failure(kUserIdFailed);
  uint32_t exists = 0;
  CallEntry(&CTokenApi::ZSHasFileExist, session.handle(), kUserIdFileId, &exists);
  // A failed query leaves exists at 0, so creation is tried and its status decides. The file gets
  // its full 100 bytes at once, so a longer identifier written later still fits.
  if (exists == 0 && CreateFile(session.handle(), kUserIdFileId, kFileRightFree, kUserIdFileSize) != 0)
    return NumberOutcome::Failure(kUserIdFailed);
  // The NUL is written too, so a shorter identifier replaces a longer one: "abc" over "abcdef"
  // leaves "ef" behind the new NUL, where GetUserId does not look.
  ZSTATUS status = CallEntry(&CTokenApi::ZSWriteFile, session.handle(), kUserIdFileId, 0u,
                             reinterpret_cast<const uint8_t*>(userId), static_cast<uint32_t>(length + 1));
  return status == 0 ? NumberOutcome::Success(kUserIdWritten) : NumberOutcome::Failure(kUserIdFailed);
}

TextOutcome GetUserId(const char* pin) {
  if (pin == nullptr) return TextOutcome::None();
  KeySession session;
  if (session.OpenIndex(0) != 0 || VerifyUserPin(session.handle(), pin) != 0) return TextOutcome::None();
  uint32_t exists = 0;
  if (CallEntry(&CTokenApi::ZSHasFileExist, session.handle(), kUserIdFileId, &exists) != 0 || exists == 0)
    return TextOutcome::None();
  char buffer[kUserIdFileSize] = {};
  uint32_t length = sizeof(buffer);
  if (CallEntry(&CTokenApi::ZSReadFile, session.handle(), kUserIdFileId, 0u, reinterpret_cast<uint8_t*>(buffer),
                &length) != 0)
    return TextOutcome::None();
  const size_t textLength = strnlen(buffer, sizeof(buffer));
  // An empty identifier, which SetUserId accepts, reads back as no text.
  if (textLength == 0) return TextOutcome::None();
  return TextOutcome::Text(std::string(buffer, textLength));
}

}  // namespace ops
