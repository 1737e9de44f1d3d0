// The key's own file system: files by 16-bit identifier, each of a fixed
// size taken from the key's free size while it exists, with three access
// rights (delete, read, write) that name the PIN a session must have verified
// first (1 the SO PIN, 2 the user PIN, any other value none). Creating a
// file needs no PIN; offsets and lengths are checked against the file's size,
// so nothing is written or read past it.
#include <cstring>
#include <string>

#include "store/key_rules.h"
#include "zs/library_state.h"
#include "zs/zs_exports.h"

using namespace sim;

namespace {

// The access operations, as the rights' positions: ZSGetFileRight's selector - 1.
constexpr uint32_t kDelete = 0;
constexpr uint32_t kRead = 1;
constexpr uint32_t kWrite = 2;
constexpr uint32_t kOperationCount = 3;

std::string IdDetails(uint32_t id) { return std::to_string(id); }

std::string RangeDetails(uint32_t id, uint32_t offset, uint64_t length) {
  return std::to_string(id) + ", " + std::to_string(offset) + ", " + std::to_string(length);
}

// Whether the session has verified the PIN that `right` names.
bool RightSatisfied(const Session& session, uint32_t right) {
  if (right == kFileRightSoPin) return session.soVerified;
  if (right == kFileRightUserPin) return session.userVerified;
  return true;
}

// The file `id` of the call's key, checked for the right of `operation`.
ZSTATUS OpenFile(KeyCall& call, uint32_t id, uint32_t operation, KeyFile** file) {
  *file = call.key->FindFile(id);
  if (*file == nullptr) return kStatusNotFound;
  if (!RightSatisfied(call.session, (*file)->rights[operation])) return kStatusRightsNotSatisfied;
  return kStatusOk;
}

// Whether [offset, offset + length) lies inside the file.
bool InsideFile(const KeyFile& file, uint32_t offset, uint32_t length) {
  return uint64_t{offset} + length <= file.size;
}

}  // namespace

extern "C" ZSTATUS ZSCreateFile(ZHANDLE handle, const KeyFileAttributes* record) {
  const std::string details = record != nullptr ? IdDetails(record->fileId) : std::string("?");
  return RunKeyCall("ZSCreateFile", handle, details, KeyNeed::kPresentToChange, [&](KeyCall& call) {
    if (record == nullptr || record->reserved1 != 0 || record->reserved2 != 0) return kStatusBadArgument;
    if (record->fileId > kMaxFileId || record->size == 0) return kStatusOutOfRange;
    if (call.key->FindFile(record->fileId) != nullptr) return kStatusAlreadyExists;
    if (record->size > call.key->freeSize) return kStatusKeyFull;
    KeyFile file;
    file.id = record->fileId;
    file.size = record->size;
    file.rights = {record->right1, record->right2, record->right3};
    file.bytes.assign(record->size, '\0');
    call.key->files.push_back(std::move(file));
    call.key->freeSize -= record->size;
    call.changed = true;
    return kStatusOk;
  });
}

extern "C" ZSTATUS ZSWriteFile(ZHANDLE handle, uint32_t id, uint32_t offset, const uint8_t* data, uint32_t length) {
  return RunKeyCall("ZSWriteFile", handle, RangeDetails(id, offset, length), KeyNeed::kPresentToChange,
                    [&](KeyCall& call) {
                      if (data == nullptr) return kStatusBadArgument;
                      KeyFile* file = nullptr;
                      ZSTATUS status = OpenFile(call, id, kWrite, &file);
                      if (status != kStatusOk) return status;
                      if (!InsideFile(*file, offset, length)) return kStatusOutOfRange;
                      if (length == 0) return kStatusOk;
                      file->bytes.replace(offset, length, reinterpret_cast<const char*>(data), length);
                      call.changed = true;
                      return kStatusOk;
                    });
}

// With a null buffer only the length is settled (the bytes that would be
// given); otherwise *length bytes from the offset are copied.
extern "C" ZSTATUS ZSReadFile(ZHANDLE handle, uint32_t id, uint32_t offset, uint8_t* buffer, uint32_t* length) {
  const uint64_t wanted = length != nullptr ? *length : 0;
  return RunKeyCall("ZSReadFile", handle, RangeDetails(id, offset, wanted), KeyNeed::kPresent, [&](KeyCall& call) {
    if (length == nullptr) return kStatusBadArgument;
    KeyFile* file = nullptr;
    ZSTATUS status = OpenFile(call, id, kRead, &file);
    if (status != kStatusOk) return status;
    if (!InsideFile(*file, offset, *length)) return kStatusOutOfRange;
    if (buffer != nullptr && *length > 0) std::memcpy(buffer, file->bytes.data() + offset, *length);
    return kStatusOk;
  });
}

// The file's size goes back to the key's free size.
extern "C" ZSTATUS ZSDeleteFile(ZHANDLE handle, uint32_t id) {
  return RunKeyCall("ZSDeleteFile", handle, IdDetails(id), KeyNeed::kPresentToChange, [&](KeyCall& call) {
    KeyFile* file = nullptr;
    ZSTATUS status = OpenFile(call, id, kDelete, &file);
    if (status != kStatusOk) return status;
    call.key->freeSize += file->size;
    call.key->files.erase(call.key->files.begin() + (file - call.key->files.data()));
    call.changed = true;
    return kStatusOk;
  });
}

extern "C" ZSTATUS ZSGetFileSize(ZHANDLE handle, uint32_t id, uint32_t* size) {
  return RunKeyCall("ZSGetFileSize", handle, IdDetails(id), KeyNeed::kPresent, [&](KeyCall& call) {
    if (size == nullptr) return kStatusBadArgument;
    const KeyFile* file = call.key->FindFile(id);
    if (file == nullptr) return kStatusNotFound;
    *size = file->size;
    return kStatusOk;
  });
}

// selector: 1 delete, 2 read, 3 write.
extern "C" ZSTATUS ZSGetFileRight(ZHANDLE handle, uint32_t id, uint32_t selector, uint32_t* value) {
  const std::string details = IdDetails(id) + ", " + std::to_string(selector);
  return RunKeyCall("ZSGetFileRight", handle, details, KeyNeed::kPresent, [&](KeyCall& call) {
    if (value == nullptr || selector == 0 || selector > kOperationCount) return kStatusBadArgument;
    const KeyFile* file = call.key->FindFile(id);
    if (file == nullptr) return kStatusNotFound;
    *value = file->rights[selector - 1];
    return kStatusOk;
  });
}

extern "C" ZSTATUS ZSHasFileExist(ZHANDLE handle, uint32_t id, uint32_t* exists) {
  return RunKeyCall("ZSHasFileExist", handle, IdDetails(id), KeyNeed::kPresent, [&](KeyCall& call) {
    if (exists == nullptr) return kStatusBadArgument;
    *exists = call.key->FindFile(id) != nullptr ? 1 : 0;
    return kStatusOk;
  });
}
