// The fake library's core: readers, sessions, the trace, scripted failures, answers of variable length,
// and the library's registration; the entry points are in fake_key_table_<family>.cpp.
#include "fake_key_table.h"

#include <algorithm>
#include <cstring>

#include "token/token_api.h"

namespace {

constexpr const char* kLibraryFileName = "WUA41307.dll";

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
  library_.exports.clear();
  AddFakeDeviceExports(library_.exports);
  AddFakePinExports(library_.exports);
  AddFakeContainerExports(library_.exports);
  AddFakeRsaExports(library_.exports);
  AddFakeFileExports(library_.exports);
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

ZSTATUS FakeKeyTable::AnswerText(const char* entry, const std::string& text, void* buffer, uint32_t* length) {
  return Answer(entry, text + '\0', buffer, length);
}

ZSTATUS FakeKeyTable::AnswerList(const char* entry, const std::vector<std::string>& names, void* buffer,
                                 uint32_t* length) {
  std::string bytes;
  for (const std::string& name : names) {
    bytes += name;
    bytes += '\0';
  }
  if (!omitListTerminator) bytes += '\0';
  return Answer(entry, bytes, buffer, length);
}

void KeyTableTest::SetUp() {
  ResetTokenApiForTest();
  machine.Reset();
  keys.Reset();
  keys.Install();
}

void KeyTableTest::TearDown() { ResetTokenApiForTest(); }
