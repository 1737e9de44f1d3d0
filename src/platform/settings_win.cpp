// The system's settings in HKLM\SOFTWARE\Tarvel over Win32.
#include "platform/settings.h"

#include <windows.h>

#include <vector>

#include "platform/wipe_memory.h"

namespace platform {
namespace {

constexpr const char* kSettingsKey = "SOFTWARE\\Tarvel";

}  // namespace

bool ReadSettingText(const char* name, std::string& value) {
  DWORD size = 0;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kSettingsKey, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS)
    return false;
  std::vector<char> buffer(size + 1, '\0');
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kSettingsKey, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) !=
      ERROR_SUCCESS) {
    WipeMemory(buffer.data(), buffer.size());
    return false;
  }
  value.assign(buffer.data());
  WipeMemory(buffer.data(), buffer.size());
  return true;
}

bool ReadSettingNumber(const char* name, uint32_t& value) {
  DWORD data = 0;
  DWORD size = sizeof(data);
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kSettingsKey, name, RRF_RT_REG_DWORD, nullptr, &data, &size) !=
      ERROR_SUCCESS)
    return false;
  value = data;
  return true;
}

bool LocalMachineKeyOpens(const char* subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace platform
