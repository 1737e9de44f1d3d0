// The interfaces described in the own module's type library (resource
// TYPELIB 1): the library is loaded once per process, and each interface's
// dispatch view is built once on first use and kept until the module goes.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <map>
#include <vector>

#include "com/name_table.h"

namespace com {

// What IDispatch needs of one interface: its type information and a table
// of the names its GetIDsOfNames answers.
class InterfaceInfo {
 public:
  // How many arguments a script may pass to a function: its parameters
  // without the [retval] one, fewer by its optional ones at least.
  struct ArgumentCounts {
    UINT least;
    UINT most;
    std::vector<UINT> textReferences;  // the [in] BSTR* parameters, by position
  };
  using CountTable = std::map<MEMBERID, ArgumentCounts>;

  InterfaceInfo(ITypeInfo* typeInfo, NameTable names, CountTable counts)
      : typeInfo_(typeInfo), names_(std::move(names)), counts_(std::move(counts)) {}
  ~InterfaceInfo() { typeInfo_->Release(); }
  InterfaceInfo(const InterfaceInfo&) = delete;
  InterfaceInfo& operator=(const InterfaceInfo&) = delete;

  // Borrowed: valid until ReleaseOwnTypeLibrary.
  ITypeInfo* TypeInfo() const { return typeInfo_; }

  // As ITypeInfo::GetIDsOfNames answers: one identifier from the table,
  // anything else (several names: a member and its parameters) from the
  // type information itself.
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const;

  // DISP_E_BADPARAMCOUNT for a call of one of the interface's functions with
  // a count of arguments it does not take, S_OK otherwise. Answered here,
  // before ITypeInfo::Invoke: Wine's keeps the BSTR it made for a by-reference
  // parameter when it refuses the count, up to 2 MB a call for a long text.
  HRESULT CheckArgumentCount(DISPID id, const DISPPARAMS* params) const;

  // ITypeInfo::Invoke, with the arguments of [in] BSTR* parameters made
  // BSTRs here first and freed after the call: Wine's keeps the BSTR it made
  // for such a parameter when a later argument fails to convert.
  HRESULT Invoke(IDispatch* object, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) const;

 private:
  ITypeInfo* typeInfo_;  // owned reference
  NameTable names_;
  CountTable counts_;
};

// The dispatch view of iid, or the failure of loading the library, finding
// the interface in it or building the table. Safe from any thread; after the
// first call for an interface, no lock is taken.
HRESULT GetOwnInterfaceInfo(REFIID iid, const InterfaceInfo** info);

// Drops the kept views and the library (when the module goes).
void ReleaseOwnTypeLibrary();

}  // namespace com
