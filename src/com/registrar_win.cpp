// The system registrar is reached through atl.dll's class object directly,
// so registration works whether or not the caller has initialised COM and
// whatever the state of the registrar's own registration.
#include "com/registrar.h"

#include <unknwn.h>

namespace com {

// The registrar's interface. Not in an anonymous namespace: with internal
// linkage and no implementation in sight, the compiler may treat calls
// through it as unreachable.
struct IRegistrar : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddReplacement(LPCOLESTR key, LPCOLESTR item) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearReplacements() = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceRegisterSz(LPCOLESTR fileName, LPCOLESTR id, LPCOLESTR type) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceUnregisterSz(LPCOLESTR fileName, LPCOLESTR id, LPCOLESTR type) = 0;
  virtual HRESULT STDMETHODCALLTYPE FileRegister(LPCOLESTR fileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE FileUnregister(LPCOLESTR fileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE StringRegister(LPCOLESTR data) = 0;
  virtual HRESULT STDMETHODCALLTYPE StringUnregister(LPCOLESTR data) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceRegister(LPCOLESTR fileName, UINT id, LPCOLESTR type) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceUnregister(LPCOLESTR fileName, UINT id, LPCOLESTR type) = 0;
};

namespace {

// The registrar's published identifiers.
constexpr CLSID kClsidRegistrar = {0x44EC053A, 0x400F, 0x11D0, {0x9D, 0xCD, 0x00, 0xA0, 0xC9, 0x03, 0x91, 0xD3}};
constexpr IID kIidRegistrar = {0x44EC053B, 0x400F, 0x11D0, {0x9D, 0xCD, 0x00, 0xA0, 0xC9, 0x03, 0x91, 0xD3}};

using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

HMODULE LoadSystemAtl() {
  wchar_t path[MAX_PATH];
  UINT length = GetSystemDirectoryW(path, MAX_PATH);
  constexpr wchar_t kName[] = L"\\atl.dll";
  if (length == 0 || length + sizeof(kName) / sizeof(wchar_t) > MAX_PATH) return nullptr;
  lstrcpyW(path + length, kName);
  return LoadLibraryW(path);
}

HRESULT CreateRegistrar(HMODULE atl, IRegistrar** registrar) {
  auto getClassObject =
      reinterpret_cast<DllGetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(atl, "DllGetClassObject")));
  if (getClassObject == nullptr) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(kClsidRegistrar, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, kIidRegistrar, reinterpret_cast<void**>(registrar));
  factory->Release();
  return hr;
}

}  // namespace

HRESULT RunRegistryScript(const wchar_t* modulePath, UINT resourceId, RegistrarAction action,
                          const RegistrarReplacement* replacements, size_t replacementCount) {
  HMODULE atl = LoadSystemAtl();
  if (atl == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  IRegistrar* registrar = nullptr;
  HRESULT hr = CreateRegistrar(atl, &registrar);
  for (size_t i = 0; SUCCEEDED(hr) && i < replacementCount; ++i)
    hr = registrar->AddReplacement(replacements[i].key, replacements[i].value);
  if (SUCCEEDED(hr)) {
    hr = action == RegistrarAction::kRegister ? registrar->ResourceRegister(modulePath, resourceId, L"REGISTRY")
                                              : registrar->ResourceUnregister(modulePath, resourceId, L"REGISTRY");
  }
  if (registrar != nullptr) registrar->Release();
  FreeLibrary(atl);
  return hr;
}

}  // namespace com
