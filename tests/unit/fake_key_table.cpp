#include "fake_key_table.h"

#include <algorithm>
#include <cstring>

#include "token/records.h"
#include "token/token_api.h"

namespace {

constexpr int32_t kFakePinTries = 6;
constexpr const char* kLibraryFileName = "WUA41307.dll";

FakeKeyTable& T() { return FakeKeyTable::Get(); }

// Runs body(reader) for a call on a session, after tracing it and applying
// scripted failures.
template <typename Body>
ZSTATUS OnSession(const char* entry, ZHANDLE handle, Body&& body) {
  FakeReader* reader = T().ReaderOfHandle(handle);
  ZSTATUS status = T().Enter(entry, reader != nullptr ? reader->name : "?");
  if (status != 0) return status;
  if (reader == nullptr) return kFakeStatusBadHandle;
  return body(*reader);
}

std::string ListBytes(const std::vector<std::string>& names) {
  std::string bytes;
  for (const std::string& name : names) {
    bytes += name;
    bytes += '\0';
  }
  if (!T().omitListTerminator) bytes += '\0';
  return bytes;
}

std::string TextBytes(const std::string& text) { return text + '\0'; }

// Bounded read of a NUL-terminated field of a record.
std::string Field(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

ZSTATUS CheckPin(const std::string& pin, int32_t& triesLeft, const char* given, int32_t* retries) {
  if (given == nullptr || retries == nullptr) return kFakeStatusBadArgument;
  if (triesLeft <= 0) {
    *retries = 0;
    return kFakeStatusPinLocked;
  }
  if (pin == given) {
    triesLeft = kFakePinTries;
    return 0;
  }
  --triesLeft;
  *retries = triesLeft;
  return triesLeft == 0 ? kFakeStatusPinLocked : kFakeStatusWrongPin;
}

// --- the entry points ---

ZSTATUS ZSErase() { return T().Enter("ZSErase", ""); }

ZSTATUS ZSListReaders(char* list, uint32_t* length, uint32_t* count) {
  ZSTATUS status = T().Enter("ZSListReaders", "");
  if (status != 0) return status;
  std::vector<std::string> names;
  for (const FakeReader& reader : T().readers) names.push_back(reader.name);
  status = T().Answer("ZSListReaders", ListBytes(names), list, length);
  if (status == 0 && count != nullptr)
    *count = T().reportedReaderCount.value_or(static_cast<uint32_t>(names.size()));
  return status;
}

ZSTATUS ZSGetDevState(const char* readerName, uint32_t* state) {
  ZSTATUS status = T().Enter("ZSGetDevState", readerName != nullptr ? readerName : "?");
  if (status != 0) return status;
  if (readerName == nullptr || state == nullptr) return kFakeStatusBadArgument;
  FakeReader* reader = T().FindReader(readerName);
  if (reader == nullptr) return kFakeStatusNoDevice;
  *state = reader->state;
  return 0;
}

ZSTATUS ZSConnectDev(const char* readerName, ZHANDLE* handle) {
  ZSTATUS status = T().Enter("ZSConnectDev", readerName != nullptr ? readerName : "?");
  if (status != 0) return status;
  if (readerName == nullptr || handle == nullptr) return kFakeStatusBadArgument;
  FakeReader* reader = T().FindReader(readerName);
  if (reader == nullptr || reader->state != kReaderStatePresent) return kFakeStatusNoDevice;
  *handle = T().OpenSession(reader);
  return 0;
}

ZSTATUS ZSDisconnectDev(ZHANDLE handle) {
  return OnSession("ZSDisconnectDev", handle, [&](FakeReader&) -> ZSTATUS {
    return T().CloseSession(handle) ? 0 : kFakeStatusBadHandle;
  });
}

ZSTATUS ZSBeginTransaction(ZHANDLE handle) {
  return OnSession("ZSBeginTransaction", handle, [](FakeReader&) -> ZSTATUS { return 0; });
}

ZSTATUS ZSEndTransaction(ZHANDLE handle) {
  return OnSession("ZSEndTransaction", handle, [](FakeReader&) -> ZSTATUS { return 0; });
}

ZSTATUS ZSFormat(ZHANDLE handle, const uint8_t record[40]) {
  return OnSession("ZSFormat", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (record == nullptr) return kFakeStatusBadArgument;
    reader.key.formatCount++;
    reader.key.lastFormatRecordZero = std::all_of(record, record + kFormatRecordSize, [](uint8_t b) { return b == 0; });
    reader.key.containers.clear();
    return 0;
  });
}

ZSTATUS ZSReadLabel(ZHANDLE handle, char* buffer, uint32_t* length) {
  return OnSession("ZSReadLabel", handle, [&](FakeReader& reader) {
    return T().Answer("ZSReadLabel", TextBytes(reader.key.label), buffer, length);
  });
}

ZSTATUS ZSGetSerial(ZHANDLE handle, uint8_t serial[8]) {
  return OnSession("ZSGetSerial", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (serial == nullptr) return kFakeStatusBadArgument;
    std::memcpy(serial, reader.key.serial.data(), kSerialBytes);
    return 0;
  });
}

ZSTATUS ZSGetTotalSize(ZHANDLE handle, uint32_t* value) {
  return OnSession("ZSGetTotalSize", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (value == nullptr) return kFakeStatusBadArgument;
    *value = reader.key.totalSize;
    return 0;
  });
}

ZSTATUS ZSGetFreeSize(ZHANDLE handle, uint32_t* value) {
  return OnSession("ZSGetFreeSize", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (value == nullptr) return kFakeStatusBadArgument;
    *value = reader.key.freeSize;
    return 0;
  });
}

ZSTATUS ZSReadPCODE(ZHANDLE handle, uint32_t* value) {
  return OnSession("ZSReadPCODE", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (value == nullptr) return kFakeStatusBadArgument;
    *value = reader.key.pcode;
    return 0;
  });
}

ZSTATUS ZSWriteDSN(ZHANDLE handle, const char* text, uint32_t length) {
  return OnSession("ZSWriteDSN", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (text == nullptr && length > 0) return kFakeStatusBadArgument;
    reader.key.dsn.assign(text != nullptr ? text : "", length);
    return 0;
  });
}

ZSTATUS ZSReadDSN(ZHANDLE handle, char* buffer, uint32_t* length) {
  return OnSession("ZSReadDSN", handle, [&](FakeReader& reader) {
    return T().Answer("ZSReadDSN", TextBytes(reader.key.dsn), buffer, length);
  });
}

ZSTATUS ZSListContainers(ZHANDLE handle, char* list, uint32_t* length, uint32_t* count) {
  return OnSession("ZSListContainers", handle, [&](FakeReader& reader) {
    ZSTATUS status = T().Answer("ZSListContainers", ListBytes(reader.key.containers), list, length);
    if (status == 0 && count != nullptr) *count = static_cast<uint32_t>(reader.key.containers.size());
    return status;
  });
}

ZSTATUS ZSGetContainerNum(ZHANDLE handle, uint32_t* value) {
  return OnSession("ZSGetContainerNum", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (value == nullptr) return kFakeStatusBadArgument;
    *value = static_cast<uint32_t>(reader.key.containers.size());
    return 0;
  });
}

ZSTATUS ZSGetContainerName(ZHANDLE handle, uint32_t index, char* name, uint32_t* length, uint32_t* unused) {
  return OnSession("ZSGetContainerName", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (index >= reader.key.containers.size()) return kFakeStatusNotFound;
    if (unused != nullptr) *unused = 0;
    return T().Answer("ZSGetContainerName", TextBytes(reader.key.containers[index]), name, length);
  });
}

ZSTATUS ZSCreateContainer(ZHANDLE handle, const char* container) {
  return OnSession("ZSCreateContainer", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (container == nullptr) return kFakeStatusBadArgument;
    auto& list = reader.key.containers;
    if (std::find(list.begin(), list.end(), container) != list.end()) return kFakeStatusBadArgument;
    list.push_back(container);
    return 0;
  });
}

ZSTATUS ZSDelContainer(ZHANDLE handle, const char* container) {
  return OnSession("ZSDelContainer", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (container == nullptr) return kFakeStatusBadArgument;
    auto& list = reader.key.containers;
    auto it = std::find(list.begin(), list.end(), container);
    if (it == list.end()) return kFakeStatusNotFound;
    list.erase(it);
    return 0;
  });
}

ZSTATUS ZSVerifyUserPin(ZHANDLE handle, const char* pin, int32_t* retries) {
  return OnSession("ZSVerifyUserPin", handle, [&](FakeReader& reader) {
    return CheckPin(reader.key.userPin, reader.key.userTriesLeft, pin, retries);
  });
}

ZSTATUS ZSVerifySOPin(ZHANDLE handle, const char* pin, int32_t* retries) {
  return OnSession("ZSVerifySOPin", handle, [&](FakeReader& reader) {
    return CheckPin(reader.key.soPin, reader.key.soTriesLeft, pin, retries);
  });
}

ZSTATUS ZSChangeUserPin(ZHANDLE handle, const char* oldPin, const char* newPin, int32_t* retries) {
  return OnSession("ZSChangeUserPin", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (newPin == nullptr) return kFakeStatusBadArgument;
    ZSTATUS status = CheckPin(reader.key.userPin, reader.key.userTriesLeft, oldPin, retries);
    if (status == 0) reader.key.userPin = newPin;
    return status;
  });
}

ZSTATUS ZSChangeSOPin(ZHANDLE handle, const char* oldPin, const char* newPin, int32_t* retries) {
  return OnSession("ZSChangeSOPin", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (newPin == nullptr) return kFakeStatusBadArgument;
    ZSTATUS status = CheckPin(reader.key.soPin, reader.key.soTriesLeft, oldPin, retries);
    if (status == 0) reader.key.soPin = newPin;
    return status;
  });
}

ZSTATUS ZSReWriteUserPin(ZHANDLE handle, const char* soPin, const char* newUserPin, int32_t* retries) {
  return OnSession("ZSReWriteUserPin", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (newUserPin == nullptr) return kFakeStatusBadArgument;
    ZSTATUS status = CheckPin(reader.key.soPin, reader.key.soTriesLeft, soPin, retries);
    if (status == 0) {
      reader.key.userPin = newUserPin;
      reader.key.userTriesLeft = kFakePinTries;
    }
    return status;
  });
}

ZSTATUS ZSWriteCachedPin(CachedPinRecord* record, uint32_t size) {
  std::string reader = record != nullptr ? Field(record->readerName, sizeof(record->readerName)) : "?";
  ZSTATUS status = T().Enter("ZSWriteCachedPin", reader);
  if (status != 0) return status;
  if (record == nullptr || size != sizeof(CachedPinRecord)) return kFakeStatusBadArgument;
  T().cachedPins[{reader, Field(record->serialText, sizeof(record->serialText))}] =
      Field(record->pin, sizeof(record->pin));
  T().cachedPinWrites++;
  return 0;
}

ZSTATUS ZSReadCachedPin(CachedPinRecord* record, uint32_t size) {
  std::string reader = record != nullptr ? Field(record->readerName, sizeof(record->readerName)) : "?";
  ZSTATUS status = T().Enter("ZSReadCachedPin", reader);
  if (status != 0) return status;
  if (record == nullptr || size != sizeof(CachedPinRecord)) return kFakeStatusBadArgument;
  auto it = T().cachedPins.find({reader, Field(record->serialText, sizeof(record->serialText))});
  if (it == T().cachedPins.end()) return kFakeStatusNotFound;
  size_t length = std::min(it->second.size(), sizeof(record->pin) - 1);
  std::memcpy(record->pin, it->second.data(), length);
  record->pin[length] = '\0';
  return 0;
}

ZSTATUS ZSClearAllPin() {
  ZSTATUS status = T().Enter("ZSClearAllPin", "");
  if (status != 0) return status;
  T().cachedPins.clear();
  T().clearAllPinCalls++;
  return 0;
}

template <typename F>
void* Export(F function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace

FakeKeyTable& FakeKeyTable::Get() {
  static FakeKeyTable instance;
  return instance;
}

void FakeKeyTable::Reset() {
  for (auto& entry : cachedPins) std::fill(entry.second.begin(), entry.second.end(), '\0');
  *this = FakeKeyTable();
}

void FakeKeyTable::Install() {
  const std::string& ownPath = FakePlatform::Get().ownModulePath;
  size_t slash = ownPath.rfind('\\');
  std::string dir = slash == std::string::npos ? "" : ownPath.substr(0, slash);
  InstallAt(dir + "\\" + kLibraryFileName);
}

void FakeKeyTable::InstallAt(const std::string& path) {
  library_.exports = {
      {"ZSErase", Export(ZSErase)},
      {"ZSFormat", Export(ZSFormat)},
      {"ZSReadLabel", Export(ZSReadLabel)},
      {"ZSGetSerial", Export(ZSGetSerial)},
      {"ZSGetTotalSize", Export(ZSGetTotalSize)},
      {"ZSGetFreeSize", Export(ZSGetFreeSize)},
      {"ZSListReaders", Export(ZSListReaders)},
      {"ZSGetDevState", Export(ZSGetDevState)},
      {"ZSConnectDev", Export(ZSConnectDev)},
      {"ZSDisconnectDev", Export(ZSDisconnectDev)},
      {"ZSBeginTransaction", Export(ZSBeginTransaction)},
      {"ZSEndTransaction", Export(ZSEndTransaction)},
      {"ZSWriteDSN", Export(ZSWriteDSN)},
      {"ZSReadDSN", Export(ZSReadDSN)},
      {"ZSReadPCODE", Export(ZSReadPCODE)},
      {"ZSListContainers", Export(ZSListContainers)},
      {"ZSGetContainerNum", Export(ZSGetContainerNum)},
      {"ZSGetContainerName", Export(ZSGetContainerName)},
      {"ZSCreateContainer", Export(ZSCreateContainer)},
      {"ZSDelContainer", Export(ZSDelContainer)},
      {"ZSVerifyUserPin", Export(ZSVerifyUserPin)},
      {"ZSVerifySOPin", Export(ZSVerifySOPin)},
      {"ZSChangeUserPin", Export(ZSChangeUserPin)},
      {"ZSChangeSOPin", Export(ZSChangeSOPin)},
      {"ZSReWriteUserPin", Export(ZSReWriteUserPin)},
      {"ZSWriteCachedPin", Export(ZSWriteCachedPin)},
      {"ZSReadCachedPin", Export(ZSReadCachedPin)},
      {"ZSClearAllPin", Export(ZSClearAllPin)},
  };
  FakePlatform::Get().libraries[path] = &library_;
}

void FakeKeyTable::RemoveExport(const std::string& name) { library_.exports.erase(name); }

FakeReader& FakeKeyTable::AddReader(const std::string& name, uint32_t state) {
  FakeReader reader;
  reader.name = name;
  reader.state = state;
  readers.push_back(reader);
  return readers.back();
}

FakeReader* FakeKeyTable::FindReader(const std::string& name) {
  for (FakeReader& reader : readers)
    if (reader.name == name) return &reader;
  return nullptr;
}

void FakeKeyTable::Fail(const std::string& entry, ZSTATUS status, const std::string& reader, int count) {
  failures_.push_back({entry, reader, status, count});
}

std::vector<std::string> FakeKeyTable::Trace() const {
  std::vector<std::string> lines;
  for (const FakeCall& call : calls) lines.push_back(call.reader.empty() ? call.name : call.name + "(" + call.reader + ")");
  return lines;
}

std::vector<std::string> FakeKeyTable::TraceOf(const std::string& entry) const {
  std::vector<std::string> lines;
  for (const FakeCall& call : calls)
    if (call.name == entry) lines.push_back(call.reader.empty() ? call.name : call.name + "(" + call.reader + ")");
  return lines;
}

ZSTATUS FakeKeyTable::Enter(const char* entry, const std::string& reader) {
  calls.push_back({entry, reader});
  for (Failure& failure : failures_) {
    if (failure.remaining == 0 || failure.entry != entry) continue;
    if (!failure.reader.empty() && failure.reader != reader) continue;
    if (failure.remaining > 0) failure.remaining--;
    return failure.status;
  }
  return 0;
}

FakeReader* FakeKeyTable::ReaderOfHandle(ZHANDLE handle) {
  auto it = sessions_.find(reinterpret_cast<uintptr_t>(handle));
  return it == sessions_.end() ? nullptr : FindReader(it->second);
}

ZHANDLE FakeKeyTable::OpenSession(FakeReader* reader) {
  uintptr_t handle = nextHandle_++;
  sessions_[handle] = reader->name;
  return reinterpret_cast<ZHANDLE>(handle);
}

bool FakeKeyTable::CloseSession(ZHANDLE handle) { return sessions_.erase(reinterpret_cast<uintptr_t>(handle)) == 1; }

ZSTATUS FakeKeyTable::Answer(const char* entry, std::string bytes, void* buffer, uint32_t* length) {
  if (length == nullptr) return kFakeStatusBadArgument;
  auto reported = reportedLength_.find(entry);
  if (reported != reportedLength_.end()) bytes.resize(reported->second, '\0');
  uint32_t needed = static_cast<uint32_t>(bytes.size());
  if (buffer == nullptr) {
    *length = needed;
    auto probe = probeStatus_.find(entry);
    return probe == probeStatus_.end() ? 0 : probe->second;
  }
  if (*length < needed) {
    *length = needed;
    return kFakeStatusBufferTooSmall;
  }
  std::memcpy(buffer, bytes.data(), needed);
  *length = needed;
  return 0;
}

void KeyTableTest::SetUp() {
  ResetTokenApiForTest();
  machine.Reset();
  keys.Reset();
  keys.Install();
}

void KeyTableTest::TearDown() { ResetTokenApiForTest(); }
