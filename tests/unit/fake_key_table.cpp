// The fake library's core: readers, sessions, the trace, scripted failures, answers of variable length,
// and the library's registration; the entry points are in fake_key_table_<family>.cpp.
#include "fake_key_table.h"

#include <algorithm>
#include <cstring>

#include "token/token_api.h"

namespace {

constexpr const char* kLibraryFileName = "WUA41307.dll";

}  // namespace

// InstallAt hands the address of library_ to FakePlatform, so the instance must keep its place;
// Reset assigns into it for that reason.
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
  // For "C:\app\t.dll" the directory is "C:\app". Without a backslash it is empty, and the path
  // starts with the backslash added below.
  size_t slash = ownPath.rfind('\\');
  std::string dir = slash == std::string::npos ? "" : ownPath.substr(0, slash);
  InstallAt(dir + "\\" + kLibraryFileName);
}

void FakeKeyTable::InstallAt(const std::string& path) {
  // Built afresh each time, so an export taken out with RemoveExport comes back; remove exports
  // after installing. A path registered earlier still points to this same library.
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
    // Used-up entries stay in the list with remaining 0 and are passed over. A negative count is
    // never reduced, so it lasts; an empty reader matches any.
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
  // A counter, not an address: a closed handle's number is not given out again before Reset, so a
  // stale handle finds no session.
  uintptr_t handle = nextHandle_++;
  sessions_[handle] = reader->name;
  return reinterpret_cast<ZHANDLE>(handle);
}

bool FakeKeyTable::CloseSession(ZHANDLE handle) { return sessions_.erase(reinterpret_cast<uintptr_t>(handle)) == 1; }

// Plays a call that is made once with a null buffer to learn the length and again to fetch the
// data. Settings keyed by entry alter one step or both.
ZSTATUS FakeKeyTable::Answer(const char* entry, std::string bytes, void* buffer, uint32_t* length) {
  if (length == nullptr) return kFakeStatusBadArgument;
  // The answer is `bytes` cut or padded with zero bytes to `needed`.
  uint32_t needed = static_cast<uint32_t>(bytes.size());
  auto reported = reportedLength_.find(entry);
  if (reported != reportedLength_.end()) needed = reported->second;
  if (buffer == nullptr) {
    *length = needed;
    auto probe = probeStatus_.find(entry);
    return probe == probeStatus_.end() ? 0 : probe->second;
  }
  auto fill = fillStatus_.find(entry);
  if (fill != fillStatus_.end()) return fill->second;
  auto growth = fillGrowth_.find(entry);
  if (growth != fillGrowth_.end()) {
    // Models an answer that grew after the probe: 10 bytes with growth 5 need 15, the added ones
    // 'G', so a buffer of the probed size is too small. The 64-bit sum stops at UINT32_MAX instead
    // of wrapping. From 1 MiB up, bytes is not enlarged, which avoids a huge allocation.
    uint64_t grown = static_cast<uint64_t>(needed) + growth->second;
    needed = grown > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(grown);
    if (needed < (1u << 20)) bytes.resize(needed, 'G');
  }
  auto overReport = fillOverReport_.find(entry);
  if (overReport != fillOverReport_.end()) {
    // Writing stays within the caller's *length; only the reported number exceeds it. With *length
    // 16, needed 10 and an excess of 4, 10 bytes are written and 20 reported.
    uint32_t fits = *length < needed ? *length : needed;
    uint32_t copied = fits < bytes.size() ? fits : static_cast<uint32_t>(bytes.size());
    std::memcpy(buffer, bytes.data(), copied);
    std::memset(static_cast<char*>(buffer) + copied, 0, fits - copied);
    uint64_t claimed = static_cast<uint64_t>(*length) + overReport->second;
    *length = claimed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(claimed);
    return 0;
  }
  if (*length < needed) {
    *length = needed;
    return kFakeStatusBufferTooSmall;
  }
  // With 5 bytes and a reported length of 8, the last 3 are zero.
  uint32_t copied = needed < bytes.size() ? needed : static_cast<uint32_t>(bytes.size());
  std::memcpy(buffer, bytes.data(), copied);
  std::memset(static_cast<char*>(buffer) + copied, 0, needed - copied);
  *length = needed;
  return 0;
}

std::vector<std::string> FakeKeyTable::ExportNames() const {
  std::vector<std::string> names;
  for (const auto& entry : library_.exports) names.push_back(entry.first);
  return names;
}

ZSTATUS FakeKeyTable::AnswerText(const char* entry, const std::string& text, void* buffer, uint32_t* length) {
  // The terminating zero counts in the length: "abc" needs 4.
  return Answer(entry, text + '\0', buffer, length);
}

ZSTATUS FakeKeyTable::AnswerList(const char* entry, const std::vector<std::string>& names, void* buffer,
                                 uint32_t* length) {
  std::string bytes;
  for (const std::string& name : names) {
    bytes += name;
    bytes += '\0';
  }
  // Names "A" and "BC" give A, 0, B, C, 0, 0: 6 bytes, or 5 without the terminator.
  if (!omitListTerminator) bytes += '\0';
  return Answer(entry, bytes, buffer, length);
}

void KeyTableTest::SetUp() {
  ResetTokenApiForTest();
  machine.Reset();
  // Reset comes before Install because it replaces the whole object, the exports included.
  keys.Reset();
  keys.Install();
}

void KeyTableTest::TearDown() { ResetTokenApiForTest(); }
