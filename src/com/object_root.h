// The object root of the DLL's COM objects: single-thread reference counting,
// interface lookup through the class's own map, aggregation, and the module
// lock that every live object holds.
//
//   T       the class; it answers `void* InterfaceFor(REFIID)` (no AddRef,
//           null when it does not implement the interface; IUnknown is
//           answered by the first interface of its map).
//   Module  provides static Lock() and Unlock() of the module lock count.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <new>

namespace com {

template <class T, class Module>
class ComObject final : public T {
 public:
  // Creates an object and asks it for iid. With an outer unknown the object
  // is an aggregated inner object, which can only be asked for IUnknown.
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    ComObject* object = new (std::nothrow) ComObject(outer);
    if (object == nullptr) return E_OUTOFMEMORY;
    IUnknown* inner = &object->inner_;
    inner->AddRef();
    HRESULT hr = inner->QueryInterface(iid, out);
    inner->Release();
    return hr;
  }

  // The IUnknown of every interface of T: delegates to the outer object when
  // aggregated.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    return outer_ != nullptr ? outer_->QueryInterface(iid, out) : inner_.QueryInterface(iid, out);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return outer_ != nullptr ? outer_->AddRef() : inner_.AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return outer_ != nullptr ? outer_->Release() : inner_.Release(); }

 private:
  // The controlling (non-delegating) unknown: owns the object's lifetime.
  class InnerUnknown final : public IUnknown {
   public:
    explicit InnerUnknown(ComObject* owner) : owner_(owner) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      if (IsEqualIID(iid, IID_IUnknown) && owner_->outer_ != nullptr) {
        *out = static_cast<IUnknown*>(this);
      } else {
        *out = owner_->InterfaceFor(iid);
        if (*out == nullptr) return E_NOINTERFACE;
      }
      static_cast<IUnknown*>(*out)->AddRef();
      return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++owner_->refs_; }
    STDMETHODIMP_(ULONG) Release() override {
      ULONG left = --owner_->refs_;
      if (left == 0) delete owner_;
      return left;
    }

   private:
    ComObject* owner_;
  };

  explicit ComObject(IUnknown* outer) : outer_(outer), inner_(this) { Module::Lock(); }
  ~ComObject() override { Module::Unlock(); }

  ULONG refs_ = 0;   // apartment-threaded: one caller at a time
  IUnknown* outer_;  // not counted: the outer object owns us
  InnerUnknown inner_;
};

}  // namespace com
