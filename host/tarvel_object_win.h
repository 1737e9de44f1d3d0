// The Tarvel.ZTarvel object, created in the host's process, and calls of its
// script methods by name through IDispatch, as a page's script makes them.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <map>
#include <string>
#include <vector>

#include "host/messages.h"

namespace host {

class TarvelObject {
 public:
  TarvelObject() = default;
  TarvelObject(const TarvelObject&) = delete;
  TarvelObject& operator=(const TarvelObject&) = delete;
  ~TarvelObject();

  // Creates the object and learns its script methods from its type
  // information. Fails with the HRESULT of the failing step.
  HRESULT Create();

  // Calls one method. hr is what IDispatch::Invoke gave (for an exception,
  // the exception's status); result is set only when the call succeeded.
  // Names are matched without regard to case, as script engines do; only
  // the object's own script methods are reachable, never IUnknown's or
  // IDispatch's.
  HRESULT Call(const std::string& method, const std::vector<Value>& args, Value& result, std::string& error);

 private:
  IDispatch* object_ = nullptr;
  std::map<std::wstring, DISPID> methods_;  // lower-case name -> dispid
};

}  // namespace host
