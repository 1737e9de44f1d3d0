// The interfaces described in the own module's type library (resource
// TYPELIB 1): the library is loaded once per process, and each interface's
// dispatch view is built once on first use and kept until the module goes.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "com/name_table.h"

namespace com {

// What IDispatch needs of one interface: its type information and a table
// of the names its GetIDsOfNames answers.
class InterfaceInfo {
 public:
  InterfaceInfo(ITypeInfo* typeInfo, NameTable names) : typeInfo_(typeInfo), names_(std::move(names)) {}
  ~InterfaceInfo() { typeInfo_->Release(); }
  InterfaceInfo(const InterfaceInfo&) = delete;
  InterfaceInfo& operator=(const InterfaceInfo&) = delete;

  // Borrowed: valid until ReleaseOwnTypeLibrary.
  ITypeInfo* TypeInfo() const { return typeInfo_; }

  // As ITypeInfo::GetIDsOfNames answers: one identifier from the table,
  // anything else (several names: a member and its parameters) from the
  // type information itself.
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const;

 private:
  ITypeInfo* typeInfo_;  // owned reference
  NameTable names_;
};

// The dispatch view of iid, or the failure of loading the library, finding
// the interface in it or building the table. Safe from any thread; after the
// first call for an interface, no lock is taken.
HRESULT GetOwnInterfaceInfo(REFIID iid, const InterfaceInfo** info);

// Drops the kept views and the library (when the module goes).
void ReleaseOwnTypeLibrary();

}  // namespace com
