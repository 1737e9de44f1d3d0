// The DLL's COM module, CTarvelModule: the module lock count (live objects,
// client references to the class factory, LockServer), the one class of the
// object map with its cached class factory, and registration.
#pragma once

#include <windows.h>

class CTarvelModule {
 public:
  // Changed atomically: the class factory and DllCanUnloadNow may be used
  // from any thread.
  static void Lock() noexcept;
  static void Unlock() noexcept;
  static LONG LockCount() noexcept;

  // The class factory of ZTarvel, created on the first request inside the
  // module's lock and kept; CLASS_E_CLASSNOTAVAILABLE for any other class.
  static HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) noexcept;

  // The AppID script, the class script and the type library (registration.cpp).
  static HRESULT RegisterServer() noexcept;
  static HRESULT UnregisterServer() noexcept;
};
