// Files on the key: creating, reading, writing, sizing and deleting them
// under the access rights each file carries; the user identifier kept in a
// file of its own; the DSN text written from a page and read back from the
// key of the certificate chosen last.
#pragma once

#include <cstdint>
#include <string>

#include "ops/outcome.h"

namespace ops {

// The user identifier file.
constexpr uint32_t kUserIdFileId = 2467;
constexpr uint32_t kUserIdFileSize = 100;  // the identifier and its NUL

// Buffers of the methods.
constexpr uint32_t kFileReadBufferSize = 3072;
constexpr uint32_t kFileWriteBufferSize = 10240;
constexpr uint32_t kSectionBufferSize = 1024;

// Texts may be null (a missing text); the library never receives null.

// Key index 0; the file is guarded by the user PIN for every operation and
// is 2 * size bytes long. A failed lookup or connection is a success whose
// value is its status.
NumberOutcome CreateKeyFile(int32_t fileId, int32_t size);
// Key index 0; the user PIN is verified whatever the file's rights.
NumberOutcome DeleteKeyFile(int32_t fileId, const char* pin);

// right 1: the SO PIN guards the file, 2: the user PIN, anything else: none.
NumberOutcome CreateFileAt(int32_t keyIndex, int32_t fileId, int32_t right, int32_t size);
// At most 3071 bytes from the offset, as text up to the first zero byte.
TextOutcome ReadFileAt(FrontEnd frontEnd, int32_t keyIndex, int32_t fileId, const char* pin, int32_t offset,
                       int32_t size);
// The content's bytes at the offset; the ActiveX object takes at most 10239.
NumberOutcome WriteFileAt(FrontEnd frontEnd, int32_t keyIndex, int32_t fileId, const char* pin, int32_t offset,
                          const char* content);
NumberOutcome DeleteFileAt(int32_t keyIndex, int32_t fileId, const char* pin);
NumberOutcome GetFileSizeAt(int32_t keyIndex, int32_t fileId);

// The DSN text of key index 0 from the first `length` characters of text:
// WriteSection's outcome is only its success flag; WriteSectionDQ's value is
// 1 when written, 0 with no key, -1 on the other failures.
NumberOutcome WriteSection(const char* text, int32_t length);
NumberOutcome WriteSectionDQ(const char* text, int32_t length);
// The DSN text of the key holding the certificate chosen last; no text on
// every failure.
TextOutcome ReadSection();

// The user identifier (at most 99 bytes) behind the user PIN: SetUserId's
// value is 0 when written, 1 on every failure; GetUserId gives no text on
// every failure.
NumberOutcome SetUserId(const char* pin, const char* userId);
TextOutcome GetUserId(const char* pin);

// For tests: replaces the lookup of the key holding the chosen certificate
// (FindKeyOfSelectedCert); null puts it back.
using SelectedKeyFinder = ZSTATUS (*)(const char* subject, std::string& readerName);
void SetSelectedKeyFinderForTest(SelectedKeyFinder finder);

}  // namespace ops
