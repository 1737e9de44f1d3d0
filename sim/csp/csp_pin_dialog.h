// The CSP's own PIN dialog: asked for the user PIN when a signature needs it
// and the process has none cached, as a key's CSP asks. Caption "Simulated
// key: user PIN" (kPinDialogCaption), a text naming the key and its tries
// left, one password box, OK and Cancel. Cancel, Escape and the close box end
// it from the moment it shows; it shows only once built. The typed PIN goes
// to the caller only, wiped from the box and from every buffer it passed.
#pragma once

#include <windows.h>

#include <string>

namespace simcsp {

extern const wchar_t kPinDialogCaption[];

// What the dialog shows of the key.
struct PinPrompt {
  std::wstring keyLabel;
  std::wstring reader;
  int triesLeft = 0;
};

// The typed PIN (in the ANSI code page, as the key takes PINs), wiped when it goes.
class TypedPin {
 public:
  TypedPin() = default;
  TypedPin(const TypedPin&) = delete;
  TypedPin& operator=(const TypedPin&) = delete;
  ~TypedPin();
  std::string text;
};

// The text above the box: "User PIN of "LABEL" in READER (N tries left):".
std::wstring PinPromptText(const PinPrompt& prompt);

// Shows the dialog on the calling thread. ERROR_SUCCESS with the PIN in pin;
// SCARD_W_CANCELLED_BY_USER when it was cancelled; SCARD_W_CARD_NOT_AUTHENTICATED
// when no dialog could be shown (no desktop).
DWORD AskUserPin(const PinPrompt& prompt, TypedPin& pin);

}  // namespace simcsp
