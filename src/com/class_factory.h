// The class factory of one COM class, created once and kept by the module.
// It may be used from any thread, so its count is atomic. The module's own
// reference does not hold the module lock; every reference a client holds
// beyond it does, so a client that keeps the factory keeps the DLL loaded.
//
//   Object  provides static HRESULT Create(IUnknown* outer, REFIID, void**).
//   Module  provides static Lock() and Unlock() of the module lock count.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>

namespace com {

template <class Object, class Module>
class CachedClassFactory final : public IClassFactory {
 public:
  // The new factory carries the module's reference.
  CachedClassFactory() = default;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    ULONG count = ++refs_;
    if (count == 2) Module::Lock();  // the first client reference
    return count;
  }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG count = --refs_;
    if (count == 1) Module::Unlock();  // back to the module's reference only
    if (count == 0) delete this;
    return count;
  }

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    return Object::Create(outer, iid, out);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock)
      Module::Lock();
    else
      Module::Unlock();
    return S_OK;
  }

 private:
  ~CachedClassFactory() = default;
  std::atomic<ULONG> refs_{1};
};

}  // namespace com
