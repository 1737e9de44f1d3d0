// tarvel-sim key insert and key remove: a key in a reader, with its PINs.
// key insert prints what it made (never a PIN value).
#include "tool/commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "store/key_rules.h"
#include "store/pin_hash.h"
#include "store/text.h"
#include "token/zs_api.h"

namespace sim {

namespace {

// Defaults of a newly inserted key.
constexpr char kDefaultLabel[] = "Tarvel Key";
constexpr uint32_t kDefaultProductCode = 41307;
constexpr uint32_t kDefaultTotalSize = 65536;
constexpr uint32_t kDefaultFreeSize = 61440;
// The SO PIN must match the InitKeySoPin setting written by install-prefix.sh.
constexpr char kDefaultUserPin[] = "12345678";
constexpr char kDefaultSoPin[] = "12345678";
constexpr uint64_t kDefaultSerialBase = 0x5456000000000000ull;  // + the insertion number

// A PIN option as the library will see it (ANSI code page). The message
// names the option, never its value.
bool PinOption(const CommandLine& line, const wchar_t* option, const char* fallback, std::string* pin,
               std::string* error) {
  const std::wstring* text = line.Value(option);
  if (text == nullptr) {
    *pin = fallback;
    return true;
  }
  std::optional<std::string> ansi = AnsiFromWide(*text);
  if (!ansi || ansi->empty() || ansi->size() > kMaxNewPinBytes) {
    if (ansi) Wipe(*ansi);
    *error = Utf8FromWide(option) + " needs 1 to 64 characters of the ANSI code page";
    return false;
  }
  *pin = std::move(*ansi);
  return true;
}

bool RetryOption(const CommandLine& line, const wchar_t* option, int32_t* retries, std::string* error) {
  uint32_t value = static_cast<uint32_t>(*retries);
  if (!Unsigned32(line, option, &value, error)) return false;
  if (value < 1 || value > 255) {
    *error = Utf8FromWide(option) + " needs a number 1..255";
    return false;
  }
  *retries = static_cast<int32_t>(value);
  return true;
}

// "key 5456000000000001 in "Reader 0" (state 32): label ..., then the PINs.
void PrintInsertedKey(const std::wstring& reader, uint32_t state, const Key& key, bool userPinGiven,
                      bool soPinGiven) {
  char driveId[16];
  std::snprintf(driveId, sizeof(driveId), "0x%X", key.driveId);
  std::string text = "key " + HexUpper(key.serial.data(), key.serial.size()) + " in " + Quoted(reader) + " (state " +
                     std::to_string(state) + "): label \"" + key.label + "\", product code " +
                     std::to_string(key.productCode) + ", " + std::to_string(key.freeSize) + " of " +
                     std::to_string(key.totalSize) + " bytes free, drive id " + driveId + "\n";
  text += std::string("user PIN ") + (userPinGiven ? "as given" : "the default") + " (" +
          std::to_string(key.userPin.retryLimit) + " tries), SO PIN " + (soPinGiven ? "as given" : "the default") +
          " (" + std::to_string(key.soPin.retryLimit) + " tries); SKF application \"qzlo\" with its default PINs\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int CommandKeyInsert(Store& store, CommandLine& line) {
  std::optional<std::string> readerName = NarrowName(line.positional[0], kMaxReaderName);
  if (!readerName) return Fail(kExitUsage, "a reader name is 1 to 63 bytes of ANSI text");

  Key key;
  key.label = kDefaultLabel;
  key.productCode = kDefaultProductCode;
  key.totalSize = kDefaultTotalSize;
  key.freeSize = kDefaultFreeSize;
  uint32_t state = kReaderStatePresent;
  std::string error;
  if (!Unsigned32(line, L"--pcode", &key.productCode, &error) ||
      !Unsigned32(line, L"--total", &key.totalSize, &error) || !Unsigned32(line, L"--free", &key.freeSize, &error) ||
      !Unsigned32(line, L"--state", &state, &error) ||
      !RetryOption(line, L"--user-retries", &key.userPin.retryLimit, &error) ||
      !RetryOption(line, L"--so-retries", &key.soPin.retryLimit, &error) ||
      !Unsigned32(line, L"--drive-id", &key.driveId, &error))
    return Fail(kExitUsage, error);
  if (!line.Value(L"--free") && key.freeSize > key.totalSize) key.freeSize = key.totalSize;
  if (key.freeSize > key.totalSize) return Fail(kExitUsage, "--free is larger than --total");
  if (const std::wstring* label = line.Value(L"--label")) {
    std::optional<std::string> ansi = AnsiFromWide(*label);
    if (!ansi || ansi->size() > kMaxReaderName) return Fail(kExitUsage, "a label is up to 63 bytes of ANSI text");
    key.label = Utf8FromWide(*label);
  }
  std::optional<std::string> serial;
  if (const std::wstring* text = line.Value(L"--serial")) {
    serial = BytesFromHex(Utf8FromWide(*text));
    if (!serial || serial->size() != key.serial.size()) return Fail(kExitUsage, "--serial needs 16 hex digits");
  }

  std::string userPin, soPin;
  bool pinsRead = PinOption(line, L"--user-pin", kDefaultUserPin, &userPin, &error) &&
                  PinOption(line, L"--so-pin", kDefaultSoPin, &soPin, &error);
  bool pinsSet = pinsRead && SetPin(&key.userPin, userPin) && SetPin(&key.soPin, soPin) &&
                 AddDefaultSkfApplication(&key);
  Wipe(userPin);
  Wipe(soPin);
  for (const wchar_t* option : {L"--user-pin", L"--so-pin"})
    if (auto found = line.values.find(option); found != line.values.end()) Wipe(found->second);
  if (!pinsRead) return Fail(kExitUsage, error);
  if (!pinsSet) return Fail(kExitFailed, "the system's random source or hash failed");

  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access);
  StoreDocument& doc = access.doc();
  Reader* reader = doc.FindReader(*readerName);
  if (reader == nullptr) {
    doc.readers.push_back({*readerName, kEmptyReaderState, std::nullopt});
    reader = &doc.readers.back();
  }
  if (reader->key) return Fail(kExitFailed, "reader " + Quoted(line.positional[0]) + " holds a key already");
  key.insertId = doc.nextInsertId++;
  if (serial) {
    std::copy(serial->begin(), serial->end(), key.serial.begin());
  } else {
    uint64_t number = kDefaultSerialBase + key.insertId;
    for (int i = 7; i >= 0; --i, number >>= 8) key.serial[static_cast<size_t>(i)] = static_cast<uint8_t>(number);
  }
  reader->key = std::move(key);
  reader->state = state;
  int saved = SaveChanges(access);
  if (saved == kExitOk)
    PrintInsertedKey(line.positional[0], state, *reader->key, line.Value(L"--user-pin") != nullptr,
                     line.Value(L"--so-pin") != nullptr);
  return saved;
}

int CommandKeyRemove(Store& store, const CommandLine& line) {
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access);
  Reader* reader = access.doc().FindReader(Utf8FromWide(line.positional[0]));
  if (reader == nullptr || !reader->key)
    return Fail(kExitFailed, "reader " + Quoted(line.positional[0]) + " holds no key");
  reader->key.reset();
  reader->state = kEmptyReaderState;
  return SaveChanges(access);
}

}  // namespace sim
