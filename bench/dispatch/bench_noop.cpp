// TarvelBench.Noop: the yardstick of the dispatch benchmark. One apartment
// object whose IDispatch is the plain type-library kind: the interface's type
// information is loaded once and names and calls go straight to it.
#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <new>

#include <initguid.h>

#include "bench_noop_idl.h"
#include "inproc_server.h"

namespace {

// Serves one COM class from a DLL that also carries the type library describing the class's
// interface. DllGetClassObject hands out the static factory, whose CreateInstance ends in
// CreateNoop. That function loads the shared type information before it makes an object, so the
// dispatch methods can use g_info without testing it. Objects and server locks add to one counter,
// which DllCanUnloadNow reads.
constexpr wchar_t kProgId[] = L"TarvelBench.Noop";
constexpr wchar_t kClassId[] = L"{5B0D6A52-2C71-4E8B-9F3A-6C1E2D7B8A43}";

HMODULE g_module = nullptr;
ITypeInfo* g_info = nullptr;  // loaded with the first object, kept until unload

// Reads the type library out of this DLL's own file; REGKIND_NONE keeps the load from registering
// it. If the library cannot be loaded, g_info stays null and the next creation tries again.
HRESULT LoadTypeInfo() {
  if (g_info != nullptr) return S_OK;
  wchar_t path[MAX_PATH];
  if (GetModuleFileNameW(g_module, path, MAX_PATH) == 0) return E_FAIL;
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibEx(path, REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  hr = library->GetTypeInfoOfGuid(IID_IBenchNoop, &g_info);
  library->Release();
  return hr;
}

class Noop final : public IBenchNoop {
 public:
  Noop() { ++bench::g_serverReferences; }
  ~Noop() { --bench::g_serverReferences; }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch) && !IsEqualIID(iid, IID_IBenchNoop))
      return E_NOINTERFACE;
    *out = static_cast<IBenchNoop*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is copied first because refs_ is gone once the object has deleted itself.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 1;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (index != 0) return DISP_E_BADINDEX;
    // The caller gets a reference of its own to release, apart from the one g_info holds.
    g_info->AddRef();
    *info = g_info;
    return S_OK;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return g_info->GetIDsOfNames(names, count, ids);
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                      UINT* argError) override {
    // The type information converts the arguments and calls through the vtable, so the pointer
    // must be to the very interface it describes.
    return g_info->Invoke(static_cast<IBenchNoop*>(this), id, flags, params, result, exception, argError);
  }

  STDMETHODIMP noop() override { return S_OK; }
  STDMETHODIMP echo(LONG value, LONG* result) override {
    *result = value;
    return S_OK;
  }
  // The length comes from the BSTR's own prefix, so embedded NULs count and a null text gives 0.
  STDMETHODIMP length(BSTR text, LONG* result) override {
    *result = static_cast<LONG>(SysStringLen(text));
    return S_OK;
  }
  STDMETHODIMP last() override { return S_OK; }

 private:
  ULONG refs_ = 0;
};

HRESULT CreateNoop(REFIID iid, void** out) {
  HRESULT hr = LoadTypeInfo();
  if (FAILED(hr)) return hr;
  Noop* object = new (std::nothrow) Noop();
  if (object == nullptr) return E_OUTOFMEMORY;
  // This reference keeps the object alive through the query. On success the count goes 1, 2, then
  // 1, the caller's; on a refused interface the Release takes it from 1 to 0 and deletes the
  // object.
  object->AddRef();
  hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

bench::StaticFactory<CreateNoop> g_factory;

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // Kept because a null module would give the path of the process's executable instead of this
  // DLL's.
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  if (reason == DLL_PROCESS_DETACH && g_info != nullptr) g_info->Release();
  return TRUE;
}

STDAPI DllCanUnloadNow() { return bench::g_serverReferences.load() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!IsEqualCLSID(clsid, CLSID_BenchNoop)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

STDAPI DllRegisterServer() { return bench::RegisterInprocServer(g_module, kProgId, kClassId); }

STDAPI DllUnregisterServer() { return bench::UnregisterInprocServer(kProgId, kClassId); }
