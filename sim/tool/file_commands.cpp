// tarvel-sim file add, list, show and remove: the files of a key's own file
// system. Adding takes the file's size from the key's free size and removing
// gives it back, as the library's create and delete do; removing ignores the
// file's rights.
#include "tool/commands.h"

#include <cstdio>
#include <optional>
#include <string>

#include "store/key_rules.h"
#include "store/text.h"

namespace sim {

namespace {

Key* KeyOfReader(StoreDocument& doc, const std::wstring& reader) {
  Reader* found = doc.FindReader(Utf8FromWide(reader));
  return found != nullptr && found->key ? &*found->key : nullptr;
}

std::optional<uint32_t> ParseFileId(const std::wstring& text) {
  std::optional<int64_t> value = ParseNumber(text);
  if (!value || *value < 0 || *value > kMaxFileId) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// The key of the reader and the file named by the second operand, or the exit status.
std::optional<int> FindFile(StoreAccess& access, const CommandLine& line, Key** key, KeyFile** file) {
  std::optional<uint32_t> id = ParseFileId(line.positional[1]);
  if (!id) return Fail(kExitUsage, "a file identifier is a number 0..65535");
  *key = KeyOfReader(access.doc(), line.positional[0]);
  if (*key == nullptr) return Fail(kExitFailed, "reader " + Quoted(line.positional[0]) + " holds no key");
  *file = (*key)->FindFile(*id);
  if (*file == nullptr) return Fail(kExitFailed, "no file " + Quoted(line.positional[1]));
  return std::nullopt;
}

// A right option: 1 (SO PIN), 2 (user PIN), anything else no PIN; 0 unless given.
bool RightOption(const CommandLine& line, const wchar_t* option, uint32_t* right, std::string* error) {
  *right = 0;
  return Unsigned32(line, option, right, error);
}

}  // namespace

// A file of --size zero bytes (or --from's bytes, then zeros), rights
// --delete, --read, --write.
int CommandFileAdd(Store& store, const CommandLine& line) {
  std::optional<uint32_t> id = ParseFileId(line.positional[1]);
  if (!id) return Fail(kExitUsage, "a file identifier is a number 0..65535");
  KeyFile file;
  file.id = *id;
  std::string error;
  if (!line.Value(L"--size")) return Fail(kExitUsage, "file add needs --size N");
  if (!Unsigned32(line, L"--size", &file.size, &error)) return Fail(kExitUsage, error);
  if (file.size == 0) return Fail(kExitUsage, "--size needs at least 1 byte");
  if (!RightOption(line, L"--delete", &file.rights[0], &error) || !RightOption(line, L"--read", &file.rights[1], &error) ||
      !RightOption(line, L"--write", &file.rights[2], &error))
    return Fail(kExitUsage, error);
  if (const std::wstring* from = line.Value(L"--from")) {
    std::optional<std::string> bytes = ReadInputFile(*from, file.size);
    if (!bytes)
      return Fail(kExitFailed, Quoted(*from) + " cannot be read (or is empty, or larger than --size)");
    file.bytes = std::move(*bytes);
  }
  file.bytes.resize(file.size, '\0');

  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access);
  Key* key = KeyOfReader(access.doc(), line.positional[0]);
  if (key == nullptr) return Fail(kExitFailed, "reader " + Quoted(line.positional[0]) + " holds no key");
  if (key->FindFile(file.id) != nullptr) return Fail(kExitFailed, "file " + Quoted(line.positional[1]) + " exists already");
  if (file.size > key->freeSize)
    return Fail(kExitFailed, "the key has " + std::to_string(key->freeSize) + " bytes free, not " +
                                 std::to_string(file.size));
  key->freeSize -= file.size;
  key->files.push_back(std::move(file));
  return SaveChanges(access);
}

// One line per file: "2467  100 bytes  rights 0,0,0" (delete, read, write).
int CommandFileList(Store& store, const CommandLine& line) {
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
  Key* key = KeyOfReader(access.doc(), line.positional[0]);
  if (key == nullptr) return Fail(kExitFailed, "reader " + Quoted(line.positional[0]) + " holds no key");
  std::string text;
  for (const KeyFile& file : key->files)
    text += std::to_string(file.id) + "  " + std::to_string(file.size) + " bytes  rights " +
            std::to_string(file.rights[0]) + "," + std::to_string(file.rights[1]) + "," +
            std::to_string(file.rights[2]) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kExitOk;
}

// The file's bytes as uppercase hex, one line.
int CommandFileShow(Store& store, const CommandLine& line) {
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
  Key* key = nullptr;
  KeyFile* file = nullptr;
  if (std::optional<int> failed = FindFile(access, line, &key, &file)) return *failed;
  std::string text = HexUpper(file->bytes) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kExitOk;
}

int CommandFileRemove(Store& store, const CommandLine& line) {
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
  Key* key = nullptr;
  KeyFile* file = nullptr;
  if (std::optional<int> failed = FindFile(access, line, &key, &file)) return *failed;
  key->freeSize += file->size;
  key->files.erase(key->files.begin() + (file - key->files.data()));
  return SaveChanges(access);
}

}  // namespace sim
