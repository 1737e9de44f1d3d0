// The platform seam over Win32.
#include "platform/platform.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/own_module.h"

namespace platform {
namespace {

constexpr const char* kSettingsKey = "SOFTWARE\\Tarvel";

}  // namespace

void* LoadLibraryFromPath(const char* path) {
  // The path must be absolute: with this flag the search behaviour for a relative one is
  // undefined.
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* GetExport(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void FreeLibraryModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

bool GetOwnModulePath(char* buffer, uint32_t capacity) {
  if (capacity == 0) return false;
  DWORD length = GetModuleFileNameA(OwnModuleHandle(), buffer, capacity);
  // A path that does not fit is cut and its length returned as capacity, so 260 for a buffer of
  // 260 means truncated; the partial path is erased rather than handed back.
  if (length == 0 || length >= capacity) {
    buffer[0] = '\0';
    return false;
  }
  return true;
}

uint32_t GetSystemDirectoryPath(char* buffer, uint32_t capacity) {
  UINT length = GetSystemDirectoryA(buffer, capacity);
  // On success the length excludes the terminator, but for a short buffer it is the size needed
  // including it. C:\Windows\System32 has 19 characters: capacity 20 returns 19, while capacity 19
  // gets 20 from the system and so returns 0.
  return length < capacity ? length : 0;
}

uint32_t LastError() { return GetLastError(); }

uint32_t LoadOwnString(uint32_t id, char* buffer, uint32_t capacity) {
  if (capacity == 0) return 0;
  buffer[0] = '\0';
  int length = LoadStringA(OwnModuleHandle(), id, buffer, static_cast<int>(capacity));
  return length > 0 ? static_cast<uint32_t>(length) : 0;
}

// Directories count as existing too, since only the lookup of the attributes is tested.
bool FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool LocalMachineKeyOpens(const char* subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool ReadSettingText(const char* name, std::string& value) {
  DWORD size = 0;
  // The first call only measures the value; one of another type than REG_SZ fails here and counts
  // as missing.
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kSettingsKey, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS)
    return false;
  std::vector<char> buffer(size + 1, '\0');
  // If the value has grown since it was measured, this call fails and the setting is reported as
  // missing.
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kSettingsKey, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) !=
      ERROR_SUCCESS) {
    WipeMemory(buffer.data(), buffer.size());
    return false;
  }
  // Assigning from a C string stops at the first null, which keeps the terminator and the spare
  // byte out of value.
  value.assign(buffer.data());
  // The vector frees its memory without clearing it, so the text is wiped first on both exits; the
  // copy in value is the caller's to wipe.
  WipeMemory(buffer.data(), buffer.size());
  return true;
}

bool ReadSettingNumber(const char* name, uint32_t& value) {
  DWORD data = 0;
  // The size goes in as the room available and must be set before the call.
  DWORD size = sizeof(data);
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kSettingsKey, name, RRF_RT_REG_DWORD, nullptr, &data, &size) !=
      ERROR_SUCCESS)
    return false;
  value = data;
  return true;
}

void ShowMessage(const char16_t* text, const char16_t* caption) {
  // wchar_t is a 16-bit UTF-16 unit on Windows, so char16_t text can be passed on without
  // conversion.
  MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text), reinterpret_cast<const wchar_t*>(caption), MB_OK);
}

void WipeMemory(void* data, size_t length) { SecureZeroMemory(data, length); }

}  // namespace platform
