#include "fake_platform.h"

#include <algorithm>
#include <cstring>

#include "platform/file_read.h"
#include "platform/host_process.h"
#include "platform/library_loader.h"
#include "platform/message_box.h"
#include "platform/own_module.h"
#include "platform/pin_dialog.h"
#include "platform/settings.h"
#include "platform/shared_pin_text.h"
#include "platform/wipe_memory.h"

FakePlatform& FakePlatform::Get() {
  static FakePlatform instance;
  return instance;
}

// Assigns over the object in place, so references from Get() stay valid while fields return to
// their defaults. Library pointers are dropped, not deleted.
void FakePlatform::Reset() { *this = FakePlatform(); }

namespace platform {
namespace {

// The terminator must fit too: "abc" needs a capacity of 4. On failure the buffer is not written.
bool CopyOut(const std::string& value, char* buffer, uint32_t capacity) {
  if (capacity == 0 || value.size() + 1 > capacity) return false;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return true;
}

}  // namespace

// Unlike CopyOut, a long path is cut, not refused: capacity 4 leaves 3 characters and the
// terminator.
bool QueryHostExecutablePath(char* buffer, uint32_t capacity) {
  const std::string& path = FakePlatform::Get().hostExecutablePath;
  if (path.empty() || capacity == 0) return false;
  size_t length = std::min<size_t>(path.size(), capacity - 1);
  std::memcpy(buffer, path.data(), length);
  buffer[length] = '\0';
  return true;
}

void* LoadLibraryFromPath(const char* path) {
  FakePlatform& fake = FakePlatform::Get();
  // Noted before the lookup, so failed loads are listed as well.
  fake.loadAttempts.push_back(path);
  auto it = fake.libraries.find(path);
  return it == fake.libraries.end() ? nullptr : it->second;
}

void* GetExport(void* module, const char* name) {
  auto* library = static_cast<FakeLibrary*>(module);
  auto it = library->exports.find(name);
  return it == library->exports.end() ? nullptr : it->second;
}

void FreeLibraryModule(void*) { FakePlatform::Get().freeCount++; }

bool GetOwnModulePath(char* buffer, uint32_t capacity) {
  const std::string& path = FakePlatform::Get().ownModulePath;
  if (path.empty()) return false;
  return CopyOut(path, buffer, capacity);
}

uint32_t GetSystemDirectoryPath(char* buffer, uint32_t capacity) {
  const std::string& dir = FakePlatform::Get().systemDirectory;
  if (dir.empty() || !CopyOut(dir, buffer, capacity)) return 0;
  return static_cast<uint32_t>(dir.size());
}

uint32_t LastError() { return FakePlatform::Get().lastError; }

uint32_t LoadOwnString(uint32_t id, char* buffer, uint32_t capacity) {
  if (capacity == 0) return 0;
  // Emptied before the lookup, so an unknown id leaves a valid empty string.
  buffer[0] = '\0';
  auto& strings = FakePlatform::Get().strings;
  auto it = strings.find(id);
  if (it == strings.end()) return 0;
  // Like LoadString: cut to the capacity, always terminated.
  size_t length = std::min<size_t>(it->second.size(), capacity - 1);
  std::memcpy(buffer, it->second.data(), length);
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

FileRead ReadWholeFile(const char* path, uint8_t* buffer, uint32_t capacity, uint32_t* length) {
  *length = 0;
  const auto& files = FakePlatform::Get().fileContents;
  auto it = files.find(path);
  if (it == files.end()) return FileRead::kCannotOpen;
  // Contents of exactly the capacity still fit, since no terminator is added.
  if (it->second.size() > capacity) return FileRead::kTooLarge;
  std::memcpy(buffer, it->second.data(), it->second.size());
  *length = static_cast<uint32_t>(it->second.size());
  return FileRead::kRead;
}

// Looks in files, not fileContents: a path that only has contents can be read but does not exist
// here.
bool FileExists(const char* path) { return FakePlatform::Get().files.count(path) != 0; }

bool LocalMachineKeyOpens(const char* subkey) { return FakePlatform::Get().localMachineKeys.count(subkey) != 0; }

// When the name is not set, value keeps what the caller put in it.
bool ReadSettingText(const char* name, std::string& value) {
  auto& settings = FakePlatform::Get().settingTexts;
  auto it = settings.find(name);
  if (it == settings.end()) return false;
  value = it->second;
  return true;
}

bool ReadSettingNumber(const char* name, uint32_t& value) {
  auto& settings = FakePlatform::Get().settingNumbers;
  auto it = settings.find(name);
  if (it == settings.end()) return false;
  value = it->second;
  return true;
}

void ShowMessage(const char16_t* text, const char16_t*) { FakePlatform::Get().messages.push_back(text); }

// A cancelled dialog is counted too, but leaves SharedPinText unchanged.
bool ShowPinDialog() {
  FakePlatform& fake = FakePlatform::Get();
  fake.pinDialogsShown++;
  if (!fake.pinDialogConfirms) return false;
  SharedPinText::Set(fake.pinDialogPin.c_str());
  return true;
}

void WipeMemory(void* data, size_t length) {
  // Writing through volatile keeps the compiler from dropping the stores as dead.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (length--) *p++ = 0;
}

}  // namespace platform
