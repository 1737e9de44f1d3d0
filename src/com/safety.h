// IObjectSafety: the object declares itself safe for scripting and for
// initialisation from any page, for every interface identifier it is asked
// about. The options a host sets are recorded and never consulted.
//
//   T  the class; it answers `void* InterfaceFor(REFIID)` (null when it does
//      not implement the interface).
#pragma once

#include <windows.h>
#include <objsafe.h>

namespace com {

template <class T>
class ObjectSafety : public IObjectSafety {
 public:
  static constexpr DWORD kSupported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

  STDMETHODIMP GetInterfaceSafetyOptions(REFIID, DWORD* supported, DWORD* enabled) override {
    if (supported == nullptr || enabled == nullptr) return E_POINTER;
    *supported = kSupported;
    *enabled = kSupported;
    return S_OK;
  }

  STDMETHODIMP SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override {
    if (static_cast<T*>(this)->InterfaceFor(iid) == nullptr) return E_NOINTERFACE;
    if ((mask & ~kSupported) != 0) return E_FAIL;
    options_ = (options_ & ~mask) | (mask & enabled);
    return S_OK;
  }

 protected:
  virtual ~ObjectSafety() = default;

 private:
  DWORD options_ = 0;
};

}  // namespace com
