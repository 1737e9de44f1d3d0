// The COM server's exports.
#include <windows.h>

#include "activex/tarvel_module.h"

// COM may unload the DLL after S_OK, so while the lock count is above zero S_FALSE has to keep its
// code in memory.
STDAPI DllCanUnloadNow() { return CTarvelModule::LockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return CTarvelModule::GetClassObject(clsid, iid, out);
}

// There is no per-user registration.
STDAPI DllInstall(BOOL, LPCWSTR) { return E_FAIL; }

STDAPI DllRegisterServer() { return CTarvelModule::RegisterServer(); }

STDAPI DllUnregisterServer() { return CTarvelModule::UnregisterServer(); }
