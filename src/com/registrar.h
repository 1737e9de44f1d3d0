// Runs the registry scripts (REGISTRY resources, .rgs syntax) of a module
// through the registrar that the system ships in atl.dll.
#pragma once

#include <windows.h>

#include <cstddef>

namespace com {

// One "%KEY%" replacement of a script.
struct RegistrarReplacement {
  const wchar_t* key;
  const wchar_t* value;
};

enum class RegistrarAction { kRegister, kUnregister };

// Runs resource `resourceId` of type "REGISTRY" of the module at modulePath.
HRESULT RunRegistryScript(const wchar_t* modulePath, UINT resourceId, RegistrarAction action,
                          const RegistrarReplacement* replacements, size_t replacementCount);

}  // namespace com
