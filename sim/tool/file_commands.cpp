// tarvel-sim file list, show and remove: the files of a key's own file
// system. Removing a file gives its room back to the key's free size, as the
// library's delete does, whatever its rights.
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

}  // namespace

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
