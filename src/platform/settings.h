// The system's settings in the registry (HKLM\SOFTWARE\Tarvel) and the
// registry keys it checks for. Windows: settings_win.cpp; the native unit
// tests' fake answers FakePlatform's settings.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A setting's value. False when the value is missing.
bool ReadSettingText(const char* name, std::string& value);
bool ReadSettingNumber(const char* name, uint32_t& value);

// Whether HKLM\<subkey> can be opened for reading.
bool LocalMachineKeyOpens(const char* subkey);

}  // namespace platform
