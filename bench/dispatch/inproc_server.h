// What the benchmarks' yardstick COM servers share: the count of their live
// objects and locks, a class factory that never goes away, and registration
// as an apartment in-process server under HKEY_CLASSES_ROOT.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <atomic>

namespace bench {

// Live objects and server locks of this DLL, for DllCanUnloadNow.
inline std::atomic<LONG> g_serverReferences{0};

// Makes one object and answers the interface asked for.
using CreateObject = HRESULT (*)(REFIID iid, void** out);

template <CreateObject create>
class StaticFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *out = this;
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // static: never freed
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return create(iid, out);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock) ++g_serverReferences;
    else --g_serverReferences;
    return S_OK;
  }
};

inline LSTATUS SetClassesText(const wchar_t* path, const wchar_t* name, const wchar_t* value) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          static_cast<DWORD>((lstrlenW(value) + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return status;
}

// ProgID -> class ID -> this module, apartment threaded.
inline HRESULT RegisterInprocServer(HMODULE module, const wchar_t* progId, const wchar_t* classId) {
  wchar_t path[MAX_PATH];
  if (GetModuleFileNameW(module, path, MAX_PATH) == 0) return E_FAIL;
  wchar_t progIdClass[128];
  wsprintfW(progIdClass, L"%s\\CLSID", progId);
  wchar_t server[128];
  wsprintfW(server, L"CLSID\\%s\\InprocServer32", classId);
  if (SetClassesText(progIdClass, nullptr, classId) != ERROR_SUCCESS ||
      SetClassesText(server, nullptr, path) != ERROR_SUCCESS ||
      SetClassesText(server, L"ThreadingModel", L"Apartment") != ERROR_SUCCESS)
    return E_FAIL;
  return S_OK;
}

inline HRESULT UnregisterInprocServer(const wchar_t* progId, const wchar_t* classId) {
  wchar_t classKey[64];
  wsprintfW(classKey, L"CLSID\\%s", classId);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, progId);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, classKey);
  return S_OK;
}

}  // namespace bench
