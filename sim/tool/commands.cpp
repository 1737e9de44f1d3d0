#include "tool/commands.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <optional>

#include <nlohmann/json.hpp>

#include "store/call_log.h"
#include "store/entry_names.h"
#include "store/faults.h"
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
constexpr uint32_t kEmptyReaderState = 0;

std::optional<int64_t> ParseNumber(const std::wstring& text) {
  if (text.empty()) return std::nullopt;
  const wchar_t* begin = text.c_str();
  wchar_t* end = nullptr;
  errno = 0;
  long long value;
  if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X'))
    value = static_cast<long long>(std::wcstoull(begin + 2, &end, 16));
  else
    value = std::wcstoll(begin, &end, 10);
  if (errno != 0 || end == begin || *end != L'\0') return std::nullopt;
  return value;
}

// A 32-bit unsigned option value; false (with a message) when malformed.
bool Unsigned32(const CommandLine& line, const wchar_t* option, uint32_t* out, std::string* error) {
  const std::wstring* text = line.Value(option);
  if (text == nullptr) return true;
  std::optional<int64_t> value = ParseNumber(*text);
  if (!value || *value < 0 || *value > 0xFFFFFFFFll) {
    *error = Utf8FromWide(option) + " needs a number 0..4294967295";
    return false;
  }
  *out = static_cast<uint32_t>(*value);
  return true;
}

bool ParseState(const std::wstring& text, uint32_t* state) {
  std::optional<int64_t> value = ParseNumber(text);
  if (!value || *value < 0 || *value > 0xFFFFFFFFll) return false;
  *state = static_cast<uint32_t>(*value);
  return true;
}

// A name of narrow text of at most `limit` bytes in the ANSI code page.
std::optional<std::string> NarrowName(const std::wstring& name, size_t limit) {
  if (name.empty()) return std::nullopt;
  std::optional<std::string> ansi = AnsiFromWide(name);
  if (!ansi || ansi->size() > limit || ansi->find('\0') != std::string::npos) return std::nullopt;
  return Utf8FromWide(name);
}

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

int StoreFailure(StoreResult result) { return Fail(kExitFailed, StoreResultText(result)); }

int Save(StoreAccess& access) {
  StoreResult saved = access.Save();
  return saved == StoreResult::kOk ? kExitOk : StoreFailure(saved);
}

std::string Quoted(const std::wstring& text) { return "\"" + Utf8FromWide(text) + "\""; }

}  // namespace

const std::wstring* CommandLine::Value(const wchar_t* option) const {
  auto found = values.find(option);
  return found == values.end() ? nullptr : &found->second;
}

int Fail(int exitStatus, const std::string& message) {
  std::fprintf(stderr, "tarvel-sim: %s\n", message.c_str());
  return exitStatus;
}

int CommandReset(Store& store, const CommandLine&) {
  StoreAccess access(store);
  if (access.result() == StoreResult::kLockTimeout) return StoreFailure(access.result());
  access.doc() = StoreDocument{};  // also replaces a store file that could not be read
  int status = Save(access);
  if (status == kExitOk && !ClearCallLog(store)) return Fail(kExitFailed, "the call log cannot be emptied");
  return status;
}

int CommandReaderAdd(Store& store, const CommandLine& line) {
  std::optional<std::string> name = NarrowName(line.positional[0], kMaxReaderName);
  if (!name) return Fail(kExitUsage, "a reader name is 1 to 63 bytes of ANSI text");
  uint32_t state = kEmptyReaderState;
  if (const std::wstring* text = line.Value(L"--state"); text != nullptr && !ParseState(*text, &state))
    return Fail(kExitUsage, "--state needs a number");
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
  if (access.doc().FindReader(*name) != nullptr)
    return Fail(kExitFailed, "reader " + Quoted(line.positional[0]) + " exists already");
  access.doc().readers.push_back({*name, state, std::nullopt});
  return Save(access);
}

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
      !RetryOption(line, L"--so-retries", &key.soPin.retryLimit, &error))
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
  bool pinsSet = pinsRead && SetPin(&key.userPin, userPin) && SetPin(&key.soPin, soPin);
  Wipe(userPin);
  Wipe(soPin);
  for (const wchar_t* option : {L"--user-pin", L"--so-pin"})
    if (auto found = line.values.find(option); found != line.values.end()) Wipe(found->second);
  if (!pinsRead) return Fail(kExitUsage, error);
  if (!pinsSet) return Fail(kExitFailed, "the system's random source or hash failed");

  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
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
  return Save(access);
}

int CommandKeyRemove(Store& store, const CommandLine& line) {
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
  Reader* reader = access.doc().FindReader(Utf8FromWide(line.positional[0]));
  if (reader == nullptr || !reader->key)
    return Fail(kExitFailed, "reader " + Quoted(line.positional[0]) + " holds no key");
  reader->key.reset();
  reader->state = kEmptyReaderState;
  return Save(access);
}

int CommandState(Store& store, const CommandLine& line) {
  uint32_t state = 0;
  if (!ParseState(line.positional[1], &state)) return Fail(kExitUsage, "the state is a number");
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
  Reader* reader = access.doc().FindReader(Utf8FromWide(line.positional[0]));
  if (reader == nullptr) return Fail(kExitFailed, "no reader " + Quoted(line.positional[0]));
  reader->state = state;
  return Save(access);
}

int CommandList(Store& store, const CommandLine&) {
  using nlohmann::json;
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
  json readers = json::array();
  for (const Reader& reader : access.doc().readers) {
    json r = {{"name", reader.name}, {"state", reader.state}, {"key", nullptr}};
    if (reader.key) {
      const Key& key = *reader.key;
      json containers = json::array();
      for (const Container& container : key.containers) containers.push_back({{"name", container.name}});
      std::optional<std::string> dsn = Utf8FromAnsi(key.dsn);
      r["key"] = {{"serial", HexUpper(key.serial.data(), key.serial.size())},
                  {"label", key.label},
                  {"productCode", key.productCode},
                  {"totalSize", key.totalSize},
                  {"freeSize", key.freeSize},
                  {"dsn", dsn ? *dsn : std::string()},
                  {"dsnHex", HexUpper(key.dsn)},
                  {"userPinRetries", key.userPin.retriesLeft},
                  {"userPinRetryLimit", key.userPin.retryLimit},
                  {"soPinRetries", key.soPin.retriesLeft},
                  {"soPinRetryLimit", key.soPin.retryLimit},
                  {"containers", containers}};
    }
    readers.push_back(r);
  }
  json faults = json::array();
  for (const Fault& fault : access.doc().faults) {
    char status[16];
    std::snprintf(status, sizeof(status), "0x%08X", static_cast<unsigned>(fault.status));
    faults.push_back({{"entry", fault.entry},
                      {"status", status},
                      {"reader", fault.reader.empty() ? json(nullptr) : json(fault.reader)},
                      {"remaining", fault.remaining}});
  }
  std::string text = json{{"readers", readers}, {"faults", faults}}.dump(2) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kExitOk;
}

int CommandFail(Store& store, const CommandLine& line) {
  if (line.Has(L"--clear")) {
    if (!line.positional.empty() || !line.values.empty()) return Fail(kExitUsage, "fail --clear takes nothing else");
    StoreAccess access(store);
    if (!access.ok()) return StoreFailure(access.result());
    access.doc().faults.clear();
    return Save(access);
  }
  if (line.positional.size() != 2) return Fail(kExitUsage, "usage: fail ENTRY STATUS [--reader R] [--count N]");
  Fault fault;
  fault.entry = Utf8FromWide(line.positional[0]);
  if (!IsEntryName(fault.entry)) return Fail(kExitUsage, "no entry point " + Quoted(line.positional[0]));
  std::optional<int64_t> status = ParseNumber(line.positional[1]);
  if (!status || *status < INT32_MIN || *status > 0xFFFFFFFFll)
    return Fail(kExitUsage, "the status is a 32-bit number (decimal, negative decimal or 0x hex)");
  fault.status = static_cast<uint32_t>(*status);
  if (const std::wstring* reader = line.Value(L"--reader")) fault.reader = Utf8FromWide(*reader);
  if (const std::wstring* count = line.Value(L"--count")) {
    std::optional<int64_t> value = ParseNumber(*count);
    if (!value || (*value < 1 && *value != kFaultForever) || *value > INT32_MAX)
      return Fail(kExitUsage, "--count needs a number of at least 1, or -1 for every call");
    fault.remaining = static_cast<int32_t>(*value);
  }
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
  access.doc().faults.push_back(fault);
  return Save(access);
}

int CommandLog(Store& store, const CommandLine& line) {
  if (!store.Lock()) return StoreFailure(StoreResult::kLockTimeout);
  int status = kExitOk;
  if (line.Has(L"--clear")) {
    if (!ClearCallLog(store)) status = Fail(kExitFailed, "the call log cannot be emptied");
  } else {
    std::string text;
    if (ReadCallLog(store, &text))
      std::fwrite(text.data(), 1, text.size(), stdout);
    else
      status = Fail(kExitFailed, "the call log cannot be read");
  }
  store.Unlock();
  return status;
}

int CommandContainerAdd(Store& store, const CommandLine& line) {
  std::optional<std::string> name = NarrowName(line.positional[1], kMaxContainerName);
  if (!name) return Fail(kExitUsage, "a container name is 1 to 63 bytes of ANSI text");
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
  Reader* reader = access.doc().FindReader(Utf8FromWide(line.positional[0]));
  if (reader == nullptr || !reader->key)
    return Fail(kExitFailed, "reader " + Quoted(line.positional[0]) + " holds no key");
  Key& key = *reader->key;
  if (key.FindContainer(*name) != nullptr)
    return Fail(kExitFailed, "container " + Quoted(line.positional[1]) + " exists already");
  if (key.containers.size() >= kMaxContainers) return Fail(kExitFailed, "the key holds 16 containers already");
  key.containers.push_back({*name});
  return Save(access);
}

}  // namespace sim
