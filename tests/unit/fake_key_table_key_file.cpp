// The fake library's key files: create, write, read (with the null-buffer
// length probe), delete, size, rights and existence. Offsets and lengths are
// checked against the file's size; the rights are reported, not enforced.
#include "fake_key_table.h"

#include <cstring>
#include <string>

namespace {

FakeKeyTable& T() { return FakeKeyTable::Get(); }

FakeFile* FileOf(FakeReader& reader, uint32_t id) {
  auto found = reader.key.files.find(id);
  return found == reader.key.files.end() ? nullptr : &found->second;
}

// The most one file of the fake key holds, whatever free size a test (or a
// fuzzer) gives the key: a real key's storage is far smaller.
constexpr uint32_t kMaxFakeFileSize = 1u << 20;

bool Inside(const FakeFile& file, uint32_t offset, uint32_t length) { return uint64_t{offset} + length <= file.size; }

ZSTATUS ZSCreateFile(ZHANDLE handle, const KeyFileAttributes* record) {
  return T().OnSession("ZSCreateFile", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (record == nullptr) return kFakeStatusBadArgument;
    T().createdFiles.push_back(*record);
    if (FileOf(reader, record->fileId) != nullptr) return kFakeStatusBadArgument;
    if (record->size > reader.key.freeSize || record->size > kMaxFakeFileSize) return kFakeStatusBufferTooSmall;
    FakeFile file;
    file.size = record->size;
    file.rights = {record->right1, record->right2, record->right3};
    file.bytes.assign(record->size, '\0');
    reader.key.files[record->fileId] = file;
    reader.key.freeSize -= record->size;
    return 0;
  });
}

ZSTATUS ZSWriteFile(ZHANDLE handle, uint32_t id, uint32_t offset, const uint8_t* data, uint32_t length) {
  return T().OnSession("ZSWriteFile", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (data == nullptr) return kFakeStatusBadArgument;
    const std::string bytes(reinterpret_cast<const char*>(data), length);
    T().fileWrites.emplace_back(id, offset, bytes);
    FakeFile* file = FileOf(reader, id);
    if (file == nullptr) return kFakeStatusNotFound;
    if (!Inside(*file, offset, length)) return kFakeStatusBadArgument;
    file->bytes.replace(offset, length, bytes);
    return 0;
  });
}

ZSTATUS ZSReadFile(ZHANDLE handle, uint32_t id, uint32_t offset, uint8_t* buffer, uint32_t* length) {
  return T().OnSession("ZSReadFile", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (length == nullptr) return kFakeStatusBadArgument;
    T().fileReadLengths.push_back(*length);
    FakeFile* file = FileOf(reader, id);
    if (file == nullptr) return kFakeStatusNotFound;
    if (buffer == nullptr && T().readProbeLength) {
      *length = *T().readProbeLength;
      return 0;
    }
    if (!Inside(*file, offset, *length)) return kFakeStatusBadArgument;
    if (buffer != nullptr) std::memcpy(buffer, file->bytes.data() + offset, *length);
    return 0;
  });
}

ZSTATUS ZSDeleteFile(ZHANDLE handle, uint32_t id) {
  return T().OnSession("ZSDeleteFile", handle, [&](FakeReader& reader) -> ZSTATUS {
    FakeFile* file = FileOf(reader, id);
    if (file == nullptr) return kFakeStatusNotFound;
    reader.key.freeSize += file->size;
    reader.key.files.erase(id);
    return 0;
  });
}

ZSTATUS ZSGetFileSize(ZHANDLE handle, uint32_t id, uint32_t* size) {
  return T().OnSession("ZSGetFileSize", handle, [&](FakeReader& reader) -> ZSTATUS {
    FakeFile* file = FileOf(reader, id);
    if (size == nullptr) return kFakeStatusBadArgument;
    if (file == nullptr) return kFakeStatusNotFound;
    *size = file->size;
    return 0;
  });
}

ZSTATUS ZSGetFileRight(ZHANDLE handle, uint32_t id, uint32_t selector, uint32_t* value) {
  return T().OnSession("ZSGetFileRight", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (value == nullptr || selector < 1 || selector > 3) return kFakeStatusBadArgument;
    FakeFile* file = FileOf(reader, id);
    if (file == nullptr) return kFakeStatusNotFound;
    *value = file->rights[selector - 1];
    return 0;
  });
}

ZSTATUS ZSHasFileExist(ZHANDLE handle, uint32_t id, uint32_t* exists) {
  return T().OnSession("ZSHasFileExist", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (exists == nullptr) return kFakeStatusBadArgument;
    *exists = FileOf(reader, id) != nullptr ? 1 : 0;
    return 0;
  });
}

}  // namespace

void AddFakeFileExports(FakeExports& exports) {
  exports["ZSCreateFile"] = FakeExport(ZSCreateFile);
  exports["ZSWriteFile"] = FakeExport(ZSWriteFile);
  exports["ZSReadFile"] = FakeExport(ZSReadFile);
  exports["ZSDeleteFile"] = FakeExport(ZSDeleteFile);
  exports["ZSGetFileSize"] = FakeExport(ZSGetFileSize);
  exports["ZSGetFileRight"] = FakeExport(ZSGetFileRight);
  exports["ZSHasFileExist"] = FakeExport(ZSHasFileExist);
}
