// TarvelBench.Hollow: the yardstick of the ActiveX soak. The product's own
// interface, IZTarvel from the product's type library (embedded here as
// TYPELIB 1), dispatched by the product's own IDispatch (src/com) through
// Wine's ITypeInfo::Invoke, with nothing behind it: every method answers
// S_OK with the zero value of its [retval] (an empty text, 0). A script
// calling it as it calls Tarvel.ZTarvel pays the engine, the dispatch and
// the argument conversions, and none of the operations; what its process
// keeps over a soak is the floor the product's growth is measured against.
#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <atomic>
#include <cstdarg>
#include <new>
#include <utility>

#include <initguid.h>

#include "com/dispatch.h"
#include "com/type_info.h"
#include "inproc_server.h"
#include "tarvel_idl.h"

namespace {

constexpr wchar_t kProgId[] = L"TarvelBench.Hollow";
constexpr wchar_t kClassId[] = L"{5B0D6A52-2C71-4E8B-9F3A-6C1E2D7B8A51}";
// {5B0D6A52-2C71-4E8B-9F3A-6C1E2D7B8A51}
const CLSID kHollowClassId = {0x5b0d6a52, 0x2c71, 0x4e8b, {0x9f, 0x3a, 0x6c, 0x1e, 0x2d, 0x7b, 0x8a, 0x51}};

constexpr int kDispatchSlots = 7;    // IUnknown and IDispatch
constexpr int kMostMethods = 160;    // vtable slots after them that can be stubbed
constexpr int kSlots = kDispatchSlots + kMostMethods;

HMODULE g_module = nullptr;

// What each method's stub writes: the position of its [retval] parameter
// (1 for the first after the object, 0 for none) and the retval's type.
struct RetvalSlot {
  int position;
  VARTYPE type;
};
RetvalSlot g_retvals[kSlots] = {};
const void* g_vtable[kSlots] = {};
INIT_ONCE g_vtableOnce = INIT_ONCE_STATIC_INIT;

struct Hollow {
  const void* const* vtable;
  std::atomic<ULONG> refs;
};

// A method of the interface: every parameter is an integer or a pointer, so
// on x64 its arguments sit where a variadic callee reads them.
template <int Slot>
HRESULT STDMETHODCALLTYPE Stub(Hollow* self, ...) {
  const RetvalSlot& retval = g_retvals[Slot];
  if (retval.position == 0) return S_OK;
  va_list arguments;
  va_start(arguments, self);
  void* out = nullptr;
  for (int i = 0; i < retval.position; ++i) out = va_arg(arguments, void*);
  va_end(arguments);
  if (out == nullptr) return E_POINTER;
  if (retval.type == VT_BSTR) *static_cast<BSTR*>(out) = SysAllocStringLen(nullptr, 0);
  else if (retval.type == VT_I4) *static_cast<LONG*>(out) = 0;
  return S_OK;
}

template <int... Slots>
void FillStubs(std::integer_sequence<int, Slots...>) {
  ((g_vtable[kDispatchSlots + Slots] = reinterpret_cast<const void*>(&Stub<kDispatchSlots + Slots>)), ...);
}

HRESULT STDMETHODCALLTYPE QueryInterface(Hollow* self, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch) && !IsEqualIID(iid, IID_IZTarvel))
    return E_NOINTERFACE;
  ++self->refs;
  *out = self;
  return S_OK;
}
ULONG STDMETHODCALLTYPE AddRef(Hollow* self) { return ++self->refs; }
ULONG STDMETHODCALLTYPE Release(Hollow* self) {
  ULONG left = --self->refs;
  if (left == 0) {
    delete self;
    --bench::g_serverReferences;
  }
  return left;
}
HRESULT STDMETHODCALLTYPE GetTypeInfoCount(Hollow*, UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE GetTypeInfo(Hollow*, UINT index, LCID, ITypeInfo** info) {
  return com::GetOwnTypeInfo(IID_IZTarvel, index, info);
}
HRESULT STDMETHODCALLTYPE GetIDsOfNames(Hollow*, REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return com::GetOwnIDsOfNames(IID_IZTarvel, riid, names, count, ids);
}
HRESULT STDMETHODCALLTYPE Invoke(Hollow* self, DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  return com::InvokeOwn(IID_IZTarvel, reinterpret_cast<IDispatch*>(self), id, riid, flags, params, result, exception,
                        argError);
}

// The vtable: IDispatch's seven, then a stub per slot, and for each of the
// interface's functions where its [retval] is, from the type information.
HRESULT RecordRetvals() {
  const com::InterfaceInfo* view = nullptr;
  HRESULT hr = com::GetOwnInterfaceInfo(IID_IZTarvel, &view);
  if (FAILED(hr)) return hr;
  ITypeInfo* info = view->TypeInfo();
  TYPEATTR* attributes = nullptr;
  hr = info->GetTypeAttr(&attributes);
  if (FAILED(hr)) return hr;
  const UINT functions = attributes->cFuncs;
  const bool fits = attributes->cbSizeVft / sizeof(void*) <= kSlots;
  info->ReleaseTypeAttr(attributes);
  if (!fits) return E_FAIL;
  for (UINT f = 0; f < functions; ++f) {
    FUNCDESC* function = nullptr;
    if (FAILED(info->GetFuncDesc(f, &function))) continue;
    int slot = function->oVft / static_cast<int>(sizeof(void*));
    for (SHORT p = 0; p < function->cParams && slot >= kDispatchSlots && slot < kSlots; ++p) {
      const ELEMDESC& parameter = function->lprgelemdescParam[p];
      if ((parameter.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) == 0 || parameter.tdesc.vt != VT_PTR) continue;
      g_retvals[slot] = {p + 1, parameter.tdesc.lptdesc->vt};
    }
    info->ReleaseFuncDesc(function);
  }
  return S_OK;
}

BOOL CALLBACK BuildVtable(PINIT_ONCE, PVOID, PVOID* status) {
  const void* dispatch[kDispatchSlots] = {
      reinterpret_cast<const void*>(&QueryInterface),   reinterpret_cast<const void*>(&AddRef),
      reinterpret_cast<const void*>(&Release),          reinterpret_cast<const void*>(&GetTypeInfoCount),
      reinterpret_cast<const void*>(&GetTypeInfo),      reinterpret_cast<const void*>(&GetIDsOfNames),
      reinterpret_cast<const void*>(&Invoke)};
  for (int i = 0; i < kDispatchSlots; ++i) g_vtable[i] = dispatch[i];
  FillStubs(std::make_integer_sequence<int, kMostMethods>());
  *status = reinterpret_cast<PVOID>(static_cast<INT_PTR>(RecordRetvals()));
  return TRUE;
}

HRESULT CreateHollow(REFIID iid, void** out) {
  PVOID built = nullptr;
  if (!InitOnceExecuteOnce(&g_vtableOnce, BuildVtable, nullptr, &built)) return E_FAIL;
  HRESULT hr = static_cast<HRESULT>(reinterpret_cast<INT_PTR>(built));
  if (FAILED(hr)) return hr;
  Hollow* object = new (std::nothrow) Hollow{g_vtable, {1}};
  if (object == nullptr) return E_OUTOFMEMORY;
  ++bench::g_serverReferences;
  hr = QueryInterface(object, iid, out);
  Release(object);
  return hr;
}

bench::StaticFactory<CreateHollow> g_factory;

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  if (reason == DLL_PROCESS_DETACH) com::ReleaseOwnTypeLibrary();
  return TRUE;
}

STDAPI DllCanUnloadNow() { return bench::g_serverReferences.load() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!IsEqualCLSID(clsid, kHollowClassId)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

STDAPI DllRegisterServer() { return bench::RegisterInprocServer(g_module, kProgId, kClassId); }

STDAPI DllUnregisterServer() { return bench::UnregisterInprocServer(kProgId, kClassId); }
