#include "csp/csp_pin_dialog.h"

#include <string>

#include "csp/csp_pin_dialog_ids.h"
#include "store/key_rules.h"
#include "store/text.h"

namespace simcsp {

const wchar_t kPinDialogCaption[] = L"Simulated key: user PIN";

namespace {

// A PIN longer than any the key takes is not read whole, so it cannot match.
constexpr int kBoxLimit = static_cast<int>(sim::kMaxNewPinBytes) + 1;

struct DialogState {
  const PinPrompt* prompt;
  TypedPin* pin;
};

HMODULE OwnModule() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnModule), &self);
  return self;
}

// Takes the box's text, then overwrites what the box holds.
void TakeBoxText(HWND box, TypedPin& pin) {
  char buffer[kBoxLimit * 2 + 1] = {};  // the ANSI form of kBoxLimit characters, two bytes each at most
  int length = GetWindowTextA(box, buffer, static_cast<int>(sizeof(buffer)));
  pin.text.assign(buffer, length > 0 ? static_cast<size_t>(length) : 0);
  SecureZeroMemory(buffer, sizeof(buffer));
  std::wstring filler(static_cast<size_t>(GetWindowTextLengthW(box)), L'*');
  SetWindowTextW(box, filler.c_str());
  SetWindowTextW(box, L"");
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      const auto* state = reinterpret_cast<const DialogState*>(lParam);
      SetDlgItemTextW(dialog, IDC_CSP_PIN_PROMPT, PinPromptText(*state->prompt).c_str());
      SendDlgItemMessageW(dialog, IDC_CSP_PIN_BOX, EM_LIMITTEXT, kBoxLimit, 0);
      SetForegroundWindow(dialog);
      SetFocus(GetDlgItem(dialog, IDC_CSP_PIN_BOX));
      return FALSE;  // the focus was set here
    }
    case WM_COMMAND: {
      // Escape and the close box arrive as IDCANCEL, Enter as IDOK.
      const WORD id = LOWORD(wParam);
      auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
      if (id == IDOK && state != nullptr) {
        TakeBoxText(GetDlgItem(dialog, IDC_CSP_PIN_BOX), *state->pin);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

TypedPin::~TypedPin() { sim::Wipe(text); }

std::wstring PinPromptText(const PinPrompt& prompt) {
  std::wstring text = L"User PIN of \"" + prompt.keyLabel + L"\" in " + prompt.reader + L" (" +
                      std::to_wstring(prompt.triesLeft) + (prompt.triesLeft == 1 ? L" try left):" : L" tries left):");
  return text;
}

DWORD AskUserPin(const PinPrompt& prompt, TypedPin& pin) {
  DialogState state{&prompt, &pin};
  HWND owner = GetActiveWindow();
  INT_PTR answer = DialogBoxParamW(OwnModule(), MAKEINTRESOURCEW(IDD_CSP_PIN), owner, &DialogProc,
                                   reinterpret_cast<LPARAM>(&state));
  if (answer == IDOK) return ERROR_SUCCESS;
  sim::Wipe(pin.text);
  if (answer == IDCANCEL) return static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER);
  return static_cast<DWORD>(SCARD_W_CARD_NOT_AUTHENTICATED);  // no dialog: no PIN to be had
}

}  // namespace simcsp
