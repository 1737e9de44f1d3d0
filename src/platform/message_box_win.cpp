#include "platform/message_box.h"

#include <windows.h>

namespace platform {

void ShowMessage(const char16_t* text, const char16_t* caption) {
  MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text), reinterpret_cast<const wchar_t*>(caption), MB_OK);
}

}  // namespace platform
