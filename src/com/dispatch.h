// IDispatch of a dual interface, answered from the interface's view in the
// own module's type library (TYPELIB 1), built once and kept: names come from
// its name table (the type information only for what the table leaves to
// it), and calls are dispatched through its ITypeInfo, which converts the
// arguments and calls the interface's vtable.
//
//   Dual  the dual interface (derives from IDispatch)
//   iid   its interface identifier
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "com/type_info.h"

namespace com {

// The three IDispatch answers for interface `iid` of the own type library;
// TypeInfoDispatch is made of them.
inline HRESULT GetOwnTypeInfo(REFIID iid, UINT index, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  const InterfaceInfo* view = nullptr;
  HRESULT hr = GetOwnInterfaceInfo(iid, &view);
  if (FAILED(hr)) return hr;
  *info = view->TypeInfo();
  (*info)->AddRef();
  return S_OK;
}

inline HRESULT GetOwnIDsOfNames(REFIID iid, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const InterfaceInfo* view = nullptr;
  HRESULT hr = GetOwnInterfaceInfo(iid, &view);
  if (FAILED(hr)) return hr;
  return view->GetIDsOfNames(names, count, ids);
}

// `object` is the interface's own pointer: the type information calls its vtable.
inline HRESULT InvokeOwn(REFIID iid, IDispatch* object, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const InterfaceInfo* view = nullptr;
  HRESULT hr = GetOwnInterfaceInfo(iid, &view);
  if (FAILED(hr)) return hr;
  hr = view->CheckArgumentCount(id, params);
  if (FAILED(hr)) return hr;
  return view->Invoke(object, id, flags, params, result, exception, argError);
}

template <class Dual, const IID* iid>
class TypeInfoDispatch : public Dual {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }

  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override { return GetOwnTypeInfo(*iid, index, info); }

  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return GetOwnIDsOfNames(*iid, riid, names, count, ids);
  }

  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argError) override {
    return InvokeOwn(*iid, static_cast<Dual*>(this), id, riid, flags, params, result, exception, argError);
  }
};

}  // namespace com
