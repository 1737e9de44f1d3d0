// The type information of an interface described in the own module's type
// library (resource TYPELIB 1), loaded once per process and kept.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace com {

// A new reference to the type information of iid, or the failure of loading
// the library or finding the interface in it.
HRESULT GetOwnTypeInfo(REFIID iid, ITypeInfo** info);

// Drops the kept library (when the module goes).
void ReleaseOwnTypeLibrary();

}  // namespace com
