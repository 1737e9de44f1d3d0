#include "store/store.h"

#include <cwctype>
#include <string>

namespace sim {

namespace {

constexpr DWORD kLockWaitMs = 30000;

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
    case StoreResult::kCorrupt: return "the store file is not a store document (tarvel-sim reset makes a new one)";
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

Reader* StoreDocument::FindReader(const std::string& name) {
  for (Reader& reader : readers)
    if (reader.name == name) return &reader;
  return nullptr;
}

bool Store::FileStamp::operator==(const FileStamp& other) const {
  return exists == other.exists && volume == other.volume && indexHigh == other.indexHigh &&
         indexLow == other.indexLow && written.dwLowDateTime == other.written.dwLowDateTime &&
         written.dwHighDateTime == other.written.dwHighDateTime && sizeHigh == other.sizeHigh &&
         sizeLow == other.sizeLow;
}

Store::Store(std::wstring directory) : directory_(FullPath(directory)) {}

Store::~Store() {
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

std::wstring Store::MutexName(const std::string& purpose) const { return LockName(directory_, purpose); }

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

void Store::Invalidate() { known_.reset(); }

bool Store::EnsureDirectory() {
  // Creates each missing folder of the path in turn; parts that cannot be
  // made (a drive, a share) are fine as long as the last one exists.
  for (size_t pos = directory_.find(L'\\', 3); pos != std::wstring::npos; pos = directory_.find(L'\\', pos + 1))
    CreateDirectoryW(directory_.substr(0, pos).c_str(), nullptr);
  CreateDirectoryW(directory_.c_str(), nullptr);
  DWORD attributes = GetFileAttributesW(directory_.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

StoreResult Store::OpenDocument(HANDLE* file, FileStamp* stamp) {
  *file = INVALID_HANDLE_VALUE;
  *stamp = FileStamp{};
  HANDLE handle = CreateFileW(DocumentPath().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? StoreResult::kOk
                                                                            : StoreResult::kIoError;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    CloseHandle(handle);
    return StoreResult::kIoError;
  }
  stamp->exists = true;
  stamp->volume = info.dwVolumeSerialNumber;
  stamp->indexHigh = info.nFileIndexHigh;
  stamp->indexLow = info.nFileIndexLow;
  stamp->written = info.ftLastWriteTime;
  stamp->sizeHigh = info.nFileSizeHigh;
  stamp->sizeLow = info.nFileSizeLow;
  *file = handle;
  return StoreResult::kOk;
}

StoreResult Store::Refresh() {
  HANDLE file;
  FileStamp stamp;
  StoreResult opened = OpenDocument(&file, &stamp);
  if (opened != StoreResult::kOk) return opened;
  if (known_ && *known_ == stamp) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return StoreResult::kOk;
  }
  if (file == INVALID_HANDLE_VALUE) {  // no file yet: an empty store
    doc_ = StoreDocument{};
    known_ = stamp;
    return StoreResult::kOk;
  }
  if (stamp.sizeHigh != 0 || stamp.sizeLow > 256u * 1024 * 1024) {
    CloseHandle(file);
    return StoreResult::kCorrupt;
  }
  std::string text(stamp.sizeLow, '\0');
  DWORD total = 0;
  while (total < stamp.sizeLow) {
    DWORD got = 0;
    if (!ReadFile(file, text.data() + total, stamp.sizeLow - total, &got, nullptr) || got == 0) break;
    total += got;
  }
  CloseHandle(file);
  if (total != stamp.sizeLow) return StoreResult::kIoError;
  StoreDocument parsed;
  if (!ParseStore(text, &parsed)) return StoreResult::kCorrupt;
  doc_ = std::move(parsed);
  known_ = stamp;
  return StoreResult::kOk;
}

StoreResult Store::Save() {
  known_.reset();
  if (!EnsureDirectory()) return StoreResult::kIoError;
  std::string text = SerializeStore(doc_);
  wchar_t suffix[48];
  swprintf(suffix, ARRAYSIZE(suffix), L".%lu.%lu.tmp", GetCurrentProcessId(), GetCurrentThreadId());
  std::wstring temporary = DocumentPath() + suffix;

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
  // Remember the file just written, so the next Refresh need not read it.
  HANDLE check;
  FileStamp stamp;
  if (OpenDocument(&check, &stamp) == StoreResult::kOk && check != INVALID_HANDLE_VALUE) {
    CloseHandle(check);
    known_ = stamp;
  }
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
