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

template <class Dual, const IID* iid>
class TypeInfoDispatch : public Dual {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }

  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    const InterfaceInfo* view = nullptr;
    HRESULT hr = GetOwnInterfaceInfo(*iid, &view);
    if (FAILED(hr)) return hr;
    *info = view->TypeInfo();
    (*info)->AddRef();
    return S_OK;
  }

  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    const InterfaceInfo* view = nullptr;
    HRESULT hr = GetOwnInterfaceInfo(*iid, &view);
    if (FAILED(hr)) return hr;
    return view->GetIDsOfNames(names, count, ids);
  }

  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argError) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    const InterfaceInfo* view = nullptr;
    HRESULT hr = GetOwnInterfaceInfo(*iid, &view);
    if (FAILED(hr)) return hr;
    return view->TypeInfo()->Invoke(static_cast<Dual*>(this), id, flags, params, result, exception, argError);
  }
};

}  // namespace com
