#include "ui/vupin_dlg.h"

#include <string>
#include <vector>

#include "platform/host_process.h"
#include "platform/pin_dialog.h"
#include "platform/shared_pin_text.h"
#include "platform/wipe_memory.h"
#include "resource_ids.h"
#include "ui/dialog_ids.h"

namespace {

constexpr UINT_PTR kFocusTimer = 1000;
constexpr UINT kFocusTimerPeriodMs = 300;
constexpr wchar_t kProbeBoxTitle[] = L"test";
// How long the focus thread looks for the probe box, and how long the
// dialog waits for the focus thread.
constexpr ULONGLONG kProbeSearchLimitMs = 5000;
constexpr DWORD kFocusThreadWaitMs = 5000;
constexpr int kClickCount = 5;
constexpr DWORD kClickPauseMs = 8;

// Middle-button clicks at the fractions (fx, fy) of the primary screen, one
// pixel higher each time; the cursor goes back where it was.
void ClickAtScreenFraction(double fx, double fy) {
  POINT saved = {};
  GetCursorPos(&saved);
  int x = static_cast<int>(GetSystemMetrics(SM_CXSCREEN) * fx);
  int y = static_cast<int>(GetSystemMetrics(SM_CYSCREEN) * fy);
  for (int i = 0; i < kClickCount; ++i) {
    SetCursorPos(x, y - i);
    mouse_event(MOUSEEVENTF_MIDDLEDOWN, x, y - i, 0, 0);
    mouse_event(MOUSEEVENTF_MIDDLEUP, x, y - i, 0, 0);
    Sleep(kClickPauseMs);
  }
  Sleep(kClickPauseMs);
  SetCursorPos(saved.x, saved.y);
}

// A top-level window of this process titled "test": the probe box.
HWND FindProbeBox() {
  HWND candidate = nullptr;
  while ((candidate = FindWindowExW(nullptr, candidate, nullptr, kProbeBoxTitle)) != nullptr) {
    DWORD process = 0;
    GetWindowThreadProcessId(candidate, &process);
    if (process == GetCurrentProcessId()) return candidate;
  }
  return nullptr;
}

// Closes the probe box as soon as it appears, then clicks the screen's far
// corner. Gives up when the box does not appear in time.
DWORD WINAPI FocusThread(LPVOID) {
  ULONGLONG deadline = GetTickCount64() + kProbeSearchLimitMs;
  HWND probe = nullptr;
  while ((probe = FindProbeBox()) == nullptr) {
    if (GetTickCount64() >= deadline) return 0;
    Sleep(0);
  }
  SendMessageW(probe, WM_CLOSE, 16, 16);
  ClickAtScreenFraction(1.0, 1.0);
  return 0;
}

// Overwrites what an edit control holds before it goes away.
void OverwriteBoxText(HWND box, int length) {
  if (length <= 0) return;
  std::wstring filler(static_cast<size_t>(length), L'*');
  SetWindowTextW(box, filler.c_str());
  SetWindowTextW(box, L"");
}

bool RunPinDialog() { return ShowVUPINDlg(); }

// The product's PIN prompt is this dialog.
[[maybe_unused]] const bool kInstalled = (platform::SetPinDialogRunner(&RunPinDialog), true);

}  // namespace

VUPINDlg::VUPINDlg() : DialogBase(IDD_PIN_ENTRY) {}

BOOL VUPINDlg::OnInitDialog() {
  DialogBase::OnInitDialog();
  SetFocus(Item(IDC_PIN_BOX));
  if (platform::IsHelperProcessHost()) RunFocusSequence();
  // The focus was set here; TRUE would move it to the first tab stop (OK).
  return FALSE;
}

// The plug-in host does not let a plug-in's window come to the front: a
// probe box owned by the dialog, closed at once by a second thread that also
// clicks, makes the host give way; the timer then raises the dialog.
void VUPINDlg::RunFocusSequence() {
  HANDLE thread = CreateThread(nullptr, 0, &FocusThread, nullptr, 0, nullptr);
  if (thread != nullptr) {
    MessageBoxW(window(), L"", kProbeBoxTitle, MB_OK);
    WaitForSingleObject(thread, kFocusThreadWaitMs);
    CloseHandle(thread);
  }
  CenterWindow();
  SetTimer(window(), kFocusTimer, kFocusTimerPeriodMs, nullptr);
}

void VUPINDlg::OnTimer(UINT_PTR timerId) {
  if (timerId != kFocusTimer) return;
  ClickAtScreenFraction(0.5, 0.5);
  KillTimer(window(), kFocusTimer);
  SetForegroundWindow(window());
  SetFocus(Item(IDC_PIN_BOX));
}

void VUPINDlg::OnOK() {
  HWND box = Item(IDC_PIN_BOX);
  int length = GetWindowTextLengthA(box);
  std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  GetWindowTextA(box, text.data(), static_cast<int>(text.size()));
  SharedPinText::Set(text.data());
  platform::WipeMemory(text.data(), text.size());
  OverwriteBoxText(box, GetWindowTextLengthW(box));
  DialogBase::OnOK();
}

bool ShowVUPINDlg() {
  VUPINDlg dialog;
  return dialog.DoModal() == IDOK;
}
