#include "store/store.h"

#include <cwctype>
#include <string>

namespace sim {

namespace {

constexpr DWORD kLockWaitMs = 30000;
constexpr LONGLONG kMaxDocumentBytes = 256ll * 1024 * 1024;

std::wstring EnvironmentValue(const wchar_t* name) {
  wchar_t buffer[1024];
  DWORD length = GetEnvironmentVariableW(name, buffer, ARRAYSIZE(buffer));
  if (length == 0 || length >= ARRAYSIZE(buffer)) return {};
  return std::wstring(buffer, length);
}

std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH * 2];
  DWORD length = GetFullPathNameW(path.c_str(), ARRAYSIZE(buffer), buffer, nullptr);
  if (length == 0 || length >= ARRAYSIZE(buffer)) return path;
  std::wstring full(buffer, length);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return full;
}

// Mutex names may not hold backslashes: name a lock after a hash of the
// store's folder (and what it guards), so every process using the same
// folder meets the same lock.
std::wstring LockName(const std::wstring& directory, const std::string& purpose) {
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](uint64_t value) { hash = (hash ^ value) * 1099511628211ull; };
  for (wchar_t c : directory) mix(static_cast<uint64_t>(std::towlower(c == L'/' ? L'\\' : c)));
  mix(0);
  for (char c : purpose) mix(static_cast<unsigned char>(c));
  wchar_t name[64];
  swprintf(name, ARRAYSIZE(name), L"Local\\TarvelSim-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace

const char* StoreResultText(StoreResult result) {
  switch (result) {
    case StoreResult::kOk: return "ok";
    case StoreResult::kLockTimeout: return "the store is locked by another program";
    case StoreResult::kIoError: return "the store cannot be read or written";
    case StoreResult::kCorrupt:
      return "the store file is damaged, not a store document (tarvel-sim reset keeps it aside and makes a new one)";
  }
  return "unknown";
}

std::wstring DefaultStoreDirectory() {
  std::wstring home = EnvironmentValue(L"TARVEL_SIM_HOME");
  if (!home.empty()) return FullPath(home);
  std::wstring local = EnvironmentValue(L"LOCALAPPDATA");
  if (local.empty()) local = EnvironmentValue(L"USERPROFILE") + L"\\Local Settings\\Application Data";
  return FullPath(local + L"\\TarvelSim");
}

Container* Key::FindContainer(const std::string& name) {
  for (Container& container : containers)
    if (container.name == name) return &container;
  return nullptr;
}

KeyFile* Key::FindFile(uint32_t id) {
  for (KeyFile& file : files)
    if (file.id == id) return &file;
  return nullptr;
}

Reader* StoreDocument::FindReader(const std::string& name) {
  for (Reader& reader : readers)
    if (reader.name == name) return &reader;
  return nullptr;
}

Store::Store(std::wstring directory) : directory_(FullPath(directory)) { MapCounters(); }

Store::~Store() {
  if (counters_ != nullptr) UnmapViewOfFile(const_cast<SharedCounters*>(counters_));
  if (mapping_ != nullptr) CloseHandle(mapping_);
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

std::wstring Store::MutexName(const std::string& purpose) const { return LockName(directory_, purpose); }

// The shared memory lives as long as one process of the store has it open;
// a new one starts at zero, and a process that knows a count holds it open.
bool Store::MapCounters() {
  mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedCounters),
                                MutexName("counters").c_str());
  if (mapping_ == nullptr) return false;
  counters_ = static_cast<SharedCounters*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedCounters)));
  return counters_ != nullptr;
}

bool Store::Lock() {
  if (mutex_ == nullptr) {
    mutex_ = CreateMutexW(nullptr, FALSE, MutexName("store").c_str());
    if (mutex_ == nullptr) return false;
  }
  // WAIT_ABANDONED: a process died holding the lock. Its write either
  // completed (rename) or left only a temporary file: the document is whole.
  DWORD wait = WaitForSingleObject(mutex_, kLockWaitMs);
  return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

void Store::Unlock() {
  if (mutex_ != nullptr) ReleaseMutex(mutex_);
}

bool Store::Current() const {
  return counters_ != nullptr && known_ && InterlockedCompareExchange64(&counters_->saves, 0, 0) == *known_;
}

void Store::Invalidate() { known_.reset(); }

uint64_t Store::CallLogGeneration() const {
  if (counters_ == nullptr) return 0;
  return static_cast<uint64_t>(InterlockedCompareExchange64(&counters_->callLogMoves, 0, 0));
}

void Store::CallLogMoved() {
  if (counters_ != nullptr) InterlockedIncrement64(&counters_->callLogMoves);
}

bool Store::EnsureDirectory() {
  // Creates each missing folder of the path in turn; parts that cannot be
  // made (a drive, a share) are fine as long as the last one exists.
  for (size_t pos = directory_.find(L'\\', 3); pos != std::wstring::npos; pos = directory_.find(L'\\', pos + 1))
    CreateDirectoryW(directory_.substr(0, pos).c_str(), nullptr);
  CreateDirectoryW(directory_.c_str(), nullptr);
  DWORD attributes = GetFileAttributesW(directory_.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

StoreResult Store::ReadDocument() {
  HANDLE file = CreateFileW(DocumentPath().c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return StoreResult::kIoError;
    doc_ = StoreDocument{};  // no file yet: an empty store
    damaged_ = false;
    return StoreResult::kOk;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    return StoreResult::kIoError;
  }
  if (size.QuadPart > kMaxDocumentBytes) {
    CloseHandle(file);
    return Damaged("document: larger than " + std::to_string(kMaxDocumentBytes >> 20) + " MB");
  }
  DWORD expected = static_cast<DWORD>(size.QuadPart);
  std::string text(expected, '\0');
  DWORD total = 0;
  while (total < expected) {
    DWORD got = 0;
    if (!ReadFile(file, text.data() + total, expected - total, &got, nullptr) || got == 0) break;
    total += got;
  }
  CloseHandle(file);
  if (total != expected) return StoreResult::kIoError;
  StoreDocument parsed;
  std::string problem;
  if (!ParseStore(text, &parsed, &problem)) return Damaged(problem);
  doc_ = std::move(parsed);
  damaged_ = false;
  problem_.clear();
  return StoreResult::kOk;
}

StoreResult Store::Damaged(const std::string& problem) {
  damaged_ = true;
  problem_ = problem;
  return StoreResult::kCorrupt;
}

// A damaged file is never written over: it is renamed to
// store.json.damaged-<UTC time>, a name no other file of the folder has.
bool Store::KeepDamagedAside() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t suffix[64];
    swprintf(suffix, ARRAYSIZE(suffix), L".damaged-%04u%02u%02u-%02u%02u%02u%ls", now.wYear, now.wMonth, now.wDay,
             now.wHour, now.wMinute, now.wSecond, attempt == 0 ? L"" : (L"-" + std::to_wstring(attempt)).c_str());
    std::wstring aside = DocumentPath() + suffix;
    if (MoveFileExW(DocumentPath().c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
      keptAside_ = aside;
      damaged_ = false;
      return true;
    }
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {  // gone meanwhile: nothing to keep
      damaged_ = false;
      return true;
    }
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

// Under the lock no other process writes: a temporary file of the store's
// is what a writer killed mid-save left behind.
void Store::RemoveStaleTemporaryFiles() {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((DocumentPath() + L".*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      DeleteFileW((directory_ + L"\\" + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

StoreResult Store::Refresh() {
  // Under the lock no save can happen, so the count read now is the one of
  // the file read next.
  std::optional<LONG64> saves;
  if (counters_ != nullptr) saves = InterlockedCompareExchange64(&counters_->saves, 0, 0);
  if (saves && known_ == saves) return StoreResult::kOk;
  known_.reset();
  StoreResult read = ReadDocument();
  if (read == StoreResult::kOk) known_ = saves;
  return read;
}

StoreResult Store::Save() {
  known_.reset();
  if (!EnsureDirectory()) return StoreResult::kIoError;
  if (damaged_ && !KeepDamagedAside()) return StoreResult::kIoError;
  RemoveStaleTemporaryFiles();
  std::string text = SerializeStore(doc_);
  wchar_t suffix[48];
  swprintf(suffix, ARRAYSIZE(suffix), L".%lu.%lu.tmp", GetCurrentProcessId(), GetCurrentThreadId());
  std::wstring temporary = DocumentPath() + suffix;
  // Counted before the file is replaced: a writer killed right after the
  // replace has still told every process to re-read.
  std::optional<LONG64> saves;
  if (counters_ != nullptr) saves = InterlockedIncrement64(&counters_->saves);

  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return StoreResult::kIoError;
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size() && FlushFileBuffers(file);
  CloseHandle(file);
  if (!ok || !MoveFileExW(temporary.c_str(), DocumentPath().c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return StoreResult::kIoError;
  }
  known_ = saves;  // doc_ is what was just written
  return StoreResult::kOk;
}

StoreAccess::StoreAccess(Store& store) : store_(store) {
  locked_ = store_.Lock();
  if (!locked_) {
    result_ = StoreResult::kLockTimeout;
    return;
  }
  result_ = store_.Refresh();
}

StoreAccess::~StoreAccess() {
  if (locked_) store_.Unlock();
}

StoreResult StoreAccess::Save() {
  if (!locked_) return StoreResult::kLockTimeout;
  StoreResult saved = store_.Save();
  if (saved == StoreResult::kOk) result_ = StoreResult::kOk;
  return saved;
}

}  // namespace sim
