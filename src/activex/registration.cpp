// Self-registration: the AppID script (REGISTRY 101), the class script
// (REGISTRY 103), both run by the system registrar, and the type library
// (TYPELIB 1). Unregistration also removes whatever the registrar leaves
// behind (it keeps keys that gained subkeys of someone else), so no key of
// the DLL survives it.
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "activex/tarvel_module.h"
#include "com/registrar.h"
#include "platform/own_module.h"
#include "resource_ids.h"
#include "tarvel_idl.h"

namespace {

constexpr wchar_t kAppIdText[] = L"{2553CA3A-3F2C-4758-A09A-233D6D7E8989}";

// Every key the scripts and the type library create, under HKCR.
constexpr const wchar_t* kClassKeys[] = {
    L"Tarvel.ZTarvel.1",
    L"Tarvel.ZTarvel",
    L"CLSID\\{C9AE6131-B124-43DD-89A4-CF9C91E0BAF4}",
};
constexpr const wchar_t* kTypeLibraryKeys[] = {
    L"TypeLib\\{0B748EED-A7E4-45F9-979E-398CE60C3E70}",
    L"Interface\\{AF1F1F5C-2478-4CC3-B958-249151EB0E8F}",
};
constexpr const wchar_t* kAppIdKeys[] = {
    L"AppID\\{2553CA3A-3F2C-4758-A09A-233D6D7E8989}",
    L"AppID\\Tarvel.DLL",
};

// The scripts quote their strings with ' and write a ' inside one as ''.
std::wstring QuotedForScript(const wchar_t* text) {
  std::wstring quoted;
  for (; *text != L'\0'; ++text) {
    quoted += *text;
    if (*text == L'\'') quoted += L'\'';
  }
  return quoted;
}

HRESULT RunScript(const wchar_t* modulePath, UINT resourceId, com::RegistrarAction action) {
  const std::wstring module = QuotedForScript(modulePath);
  const com::RegistrarReplacement replacements[] = {{L"MODULE", module.c_str()}, {L"APPID", kAppIdText}};
  return com::RunRegistryScript(modulePath, resourceId, action, replacements, 2);
}

template <size_t N>
void RemoveKeys(const wchar_t* const (&keys)[N]) {
  for (const wchar_t* key : keys) RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
}

HRESULT RegisterTypeLibrary(const wchar_t* modulePath) {
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibEx(modulePath, REGKIND_REGISTER, &library);
  if (SUCCEEDED(hr)) library->Release();
  return hr;
}

HRESULT UnregisterTypeLibrary(const wchar_t* modulePath) {
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibEx(modulePath, REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  TLIBATTR* attributes = nullptr;
  hr = library->GetLibAttr(&attributes);
  if (SUCCEEDED(hr)) {
    hr = UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum, attributes->lcid,
                           attributes->syskind);
    library->ReleaseTLibAttr(attributes);
  }
  library->Release();
  return hr;
}

}  // namespace

HRESULT CTarvelModule::RegisterServer() noexcept {
  wchar_t modulePath[MAX_PATH];
  if (!platform::OwnModulePathW(modulePath)) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  HRESULT hr = RunScript(modulePath, IDR_APPID_SCRIPT, com::RegistrarAction::kRegister);
  if (FAILED(hr)) return hr;
  hr = RunScript(modulePath, IDR_CLASS_SCRIPT, com::RegistrarAction::kRegister);
  if (FAILED(hr)) return hr;
  return RegisterTypeLibrary(modulePath);
}

HRESULT CTarvelModule::UnregisterServer() noexcept {
  wchar_t modulePath[MAX_PATH];
  if (!platform::OwnModulePathW(modulePath)) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  HRESULT hr = RunScript(modulePath, IDR_CLASS_SCRIPT, com::RegistrarAction::kUnregister);
  RemoveKeys(kClassKeys);
  if (FAILED(hr)) return hr;
  hr = UnregisterTypeLibrary(modulePath);
  RemoveKeys(kTypeLibraryKeys);
  if (FAILED(hr)) return hr;
  hr = RunScript(modulePath, IDR_APPID_SCRIPT, com::RegistrarAction::kUnregister);
  RemoveKeys(kAppIdKeys);
  return hr;
}
