// IObjectWithSite: keeps the site that the host gives the object. Nothing of
// the object uses the site; it is only kept and handed back.
#pragma once

#include <windows.h>
#include <ocidl.h>

namespace com {

class ObjectWithSite : public IObjectWithSite {
 public:
  STDMETHODIMP SetSite(IUnknown* site) override {
    if (site != nullptr) site->AddRef();
    if (site_ != nullptr) site_->Release();
    site_ = site;
    return S_OK;
  }

  STDMETHODIMP GetSite(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (site_ == nullptr) return E_FAIL;
    return site_->QueryInterface(iid, out);
  }

 protected:
  virtual ~ObjectWithSite() {
    if (site_ != nullptr) site_->Release();
  }

 private:
  IUnknown* site_ = nullptr;
};

}  // namespace com
