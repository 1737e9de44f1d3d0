// Placeholder COM exports until the COM server lands.
#include <windows.h>

extern "C" HRESULT __stdcall DllCanUnloadNow() { return S_OK; }
// COM expects a null out pointer on failure, so it is cleared before any class is refused.
extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID, REFIID, void** object) {
  if (object) *object = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}
extern "C" HRESULT __stdcall DllInstall(BOOL, LPCWSTR) { return E_FAIL; }
// Success with nothing written, so regsvr32 does not report an error.
extern "C" HRESULT __stdcall DllRegisterServer() { return S_OK; }
extern "C" HRESULT __stdcall DllUnregisterServer() { return S_OK; }
