// tarvel-sim skf show, skf app add|remove and skf file show: the SKF
// applications of a key (the key is its own SKF device), their PINs and
// files. PIN values are never shown.
#include "tool/commands.h"

#include <cstdio>
#include <optional>
#include <string>

#include "store/key_rules.h"
#include "store/pin_hash.h"
#include "store/text.h"

namespace sim {

namespace {

constexpr char kDefaultApplication[] = "qzlo";
// Must match the SkfAdminPin and SkfUserPin settings written by install-prefix.sh.
constexpr char kDefaultAdminPin[] = "123456";
constexpr char kDefaultUserPin[] = "111111";
constexpr int32_t kDefaultRetries = 6;

Key* KeyOfReader(StoreDocument& doc, const std::wstring& reader) {
  Reader* found = doc.FindReader(Utf8FromWide(reader));
  return found != nullptr && found->key ? &*found->key : nullptr;
}

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
  return text;
}

bool MakeApplication(const std::string& name, const std::string& adminPin, const std::string& userPin,
                     int32_t retries, SkfApplication* application) {
  application->name = name;
  if (!SetPin(&application->adminPin, adminPin) || !SetPin(&application->userPin, userPin)) return false;
  application->adminPin.retriesLeft = application->adminPin.retryLimit = retries;
  application->userPin.retriesLeft = application->userPin.retryLimit = retries;
  return true;
}

bool PinValue(const CommandLine& line, const wchar_t* option, const char* fallback, std::string* pin) {
  const std::wstring* text = line.Value(option);
  if (text == nullptr) {
    *pin = fallback;
    return true;
  }
  std::optional<std::string> ansi = AnsiFromWide(*text);
  if (!ansi || ansi->empty() || ansi->size() > kMaxSkfPin) {
    if (ansi) Wipe(*ansi);
    return false;
  }
  *pin = std::move(*ansi);
  return true;
}

int AppAdd(Store& store, CommandLine& line) {
  std::optional<std::string> name = NarrowName(line.positional[2], kMaxSkfName);
  if (!name) return Fail(kExitUsage, "an SKF application name is 1 to 31 bytes of ANSI text");
  uint32_t retries = kDefaultRetries;
  std::string error;
  if (!Unsigned32(line, L"--retries", &retries, &error)) return Fail(kExitUsage, error);
  if (retries < 1 || retries > 15) return Fail(kExitUsage, "--retries needs a number 1..15");
  std::string adminPin, userPin;
  bool read = PinValue(line, L"--admin-pin", kDefaultAdminPin, &adminPin) &&
              PinValue(line, L"--user-pin", kDefaultUserPin, &userPin);
  SkfApplication application;
  bool made = read && MakeApplication(*name, adminPin, userPin, static_cast<int32_t>(retries), &application);
  Wipe(adminPin);
  Wipe(userPin);
  for (const wchar_t* option : {L"--admin-pin", L"--user-pin"})
    if (auto found = line.values.find(option); found != line.values.end()) Wipe(found->second);
  if (!read) return Fail(kExitUsage, "a PIN needs 1 to 64 characters of the ANSI code page");
  if (!made) return Fail(kExitFailed, "the system's random source or hash failed");

  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
  Key* key = KeyOfReader(access.doc(), line.positional[1]);
  if (key == nullptr) return Fail(kExitFailed, "reader " + Quoted(line.positional[1]) + " holds no key");
  if (key->FindSkfApplication(*name) != nullptr)
    return Fail(kExitFailed, "application " + Quoted(line.positional[2]) + " exists already");
  if (key->skfApplications.size() >= kMaxSkfApplications) return Fail(kExitFailed, "the key holds 8 applications");
  key->skfApplications.push_back(std::move(application));
  return SaveChanges(access);
}

int AppRemove(Store& store, const CommandLine& line) {
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
  Key* key = KeyOfReader(access.doc(), line.positional[1]);
  if (key == nullptr) return Fail(kExitFailed, "reader " + Quoted(line.positional[1]) + " holds no key");
  std::string name = Utf8FromWide(line.positional[2]);
  for (auto it = key->skfApplications.begin(); it != key->skfApplications.end(); ++it) {
    if (it->name != name) continue;
    key->skfApplications.erase(it);
    return SaveChanges(access);
  }
  return Fail(kExitFailed, "no application " + Quoted(line.positional[2]));
}

}  // namespace

bool AddDefaultSkfApplication(Key* key) {
  SkfApplication application;
  if (!MakeApplication(kDefaultApplication, kDefaultAdminPin, kDefaultUserPin, kDefaultRetries, &application))
    return false;
  key->skfApplications.push_back(std::move(application));
  return true;
}

// One line per application ("qzlo  admin 6/6  user 6/6"), then one per file
// ("  buf  4096 bytes  read 0xFF  write 0xFF").
int CommandSkfShow(Store& store, const CommandLine& line) {
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
  Key* key = KeyOfReader(access.doc(), line.positional[0]);
  if (key == nullptr) return Fail(kExitFailed, "reader " + Quoted(line.positional[0]) + " holds no key");
  std::string text;
  for (const SkfApplication& application : key->skfApplications) {
    text += application.name + "  admin " + std::to_string(application.adminPin.retriesLeft) + "/" +
            std::to_string(application.adminPin.retryLimit) + "  user " +
            std::to_string(application.userPin.retriesLeft) + "/" + std::to_string(application.userPin.retryLimit) +
            "\n";
    for (const SkfFile& file : application.files)
      text += "  " + file.name + "  " + std::to_string(file.data.size()) + " bytes  read " + Hex32(file.readRights) +
              "  write " + Hex32(file.writeRights) + "\n";
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kExitOk;
}

int CommandSkfApp(Store& store, CommandLine& line) {
  if (line.positional[0] == L"add") return AppAdd(store, line);
  if (line.positional[0] == L"remove") return AppRemove(store, line);
  return Fail(kExitUsage, "skf app add|remove READER NAME");
}

// "size N", "read 0xRR", "write 0xWW", "data HEX" (the content up to its last
// non-zero byte).
int CommandSkfFileShow(Store& store, const CommandLine& line) {
  if (line.positional[0] != L"show") return Fail(kExitUsage, "skf file show READER APP NAME");
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
  Key* key = KeyOfReader(access.doc(), line.positional[1]);
  if (key == nullptr) return Fail(kExitFailed, "reader " + Quoted(line.positional[1]) + " holds no key");
  SkfApplication* application = key->FindSkfApplication(Utf8FromWide(line.positional[2]));
  if (application == nullptr) return Fail(kExitFailed, "no application " + Quoted(line.positional[2]));
  SkfFile* file = application->FindFile(Utf8FromWide(line.positional[3]));
  if (file == nullptr) return Fail(kExitFailed, "no file " + Quoted(line.positional[3]));
  size_t used = file->data.find_last_not_of('\0');
  used = used == std::string::npos ? 0 : used + 1;
  std::string text = "size " + std::to_string(file->data.size()) + "\nread " + Hex32(file->readRights) + "\nwrite " +
                     Hex32(file->writeRights) + "\ndata " + HexUpper(std::string_view(file->data).substr(0, used)) +
                     "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kExitOk;
}

}  // namespace sim
