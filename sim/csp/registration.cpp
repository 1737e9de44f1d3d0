// Self-registration (regsvr32): the provider's key under
// HKLM\SOFTWARE\Microsoft\Cryptography\Defaults\Provider, named after the
// CSP, with the full path of this DLL ("Image Path") and the provider type
// ("Type" = PROV_RSA_FULL). Windows 8 and later, and Wine, check no signature.
#include <windows.h>

#include <wincrypt.h>

#include <string>

#include "csp/provider.h"

namespace {

const std::wstring& ProviderKey() {
  static const std::wstring key =
      std::wstring(L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\") + simcsp::kProviderNameW;
  return key;
}

bool OwnPath(std::wstring* path) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&OwnPath), &self))
    return false;
  wchar_t buffer[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(self, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  path->assign(buffer, length);
  return true;
}

}  // namespace

extern "C" HRESULT WINAPI DllRegisterServer() {
  std::wstring path;
  if (!OwnPath(&path)) return HRESULT_FROM_WIN32(GetLastError());
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, ProviderKey().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                &key, nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  const DWORD type = PROV_RSA_FULL;
  status = RegSetValueExW(key, L"Image Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                          static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
  if (status == ERROR_SUCCESS)
    status = RegSetValueExW(key, L"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), sizeof(type));
  RegCloseKey(key);
  return HRESULT_FROM_WIN32(status);
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
  LONG status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, ProviderKey().c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}
