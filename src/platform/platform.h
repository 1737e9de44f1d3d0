// The narrow seam through which the portable core reaches the operating
// system. The product implements it over Win32 (platform_win.cpp); the native
// unit tests link a fake of their own (tests/unit/fake_platform.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Libraries. LoadLibraryFromPath uses the altered search path, so a library's
// own dependencies are looked for beside it. Returns null on failure.
void* LoadLibraryFromPath(const char* path);
void* GetExport(void* module, const char* name);
void FreeLibraryModule(void* module);

// Full path of the module that holds this code (not the host process), into
// buffer of capacity bytes. Returns false when it cannot be obtained.
bool GetOwnModulePath(char* buffer, uint32_t capacity);

// The system directory. Returns its length, or 0 on failure.
uint32_t GetSystemDirectoryPath(char* buffer, uint32_t capacity);

// The calling thread's last system error number.
uint32_t LastError();

// A string resource of the own module as narrow text. Returns its length, 0
// when the resource is missing.
uint32_t LoadOwnString(uint32_t id, char* buffer, uint32_t capacity);

bool FileExists(const char* path);

// Whether HKLM\<subkey> can be opened for reading.
bool LocalMachineKeyOpens(const char* subkey);

// Settings of the system, HKLM\SOFTWARE\Tarvel. False when the value is missing.
bool ReadSettingText(const char* name, std::string& value);
bool ReadSettingNumber(const char* name, uint32_t& value);

// A modal message box with an OK button and no owner window.
void ShowMessage(const char16_t* text, const char16_t* caption);

// Shows the PIN entry dialog modally. True when it was closed with OK; the
// typed PIN is then in SharedPinText (platform/shared_pin_text.h).
bool ShowPinDialog();

// Wipes memory that held a secret; the compiler may not drop it.
void WipeMemory(void* data, size_t length);

}  // namespace platform
