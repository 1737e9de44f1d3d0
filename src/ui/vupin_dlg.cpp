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
// While the probe box runs: closes it once the focus thread has ended without closing it.
constexpr UINT_PTR kProbeTimer = 1001;
constexpr UINT kProbeTimerPeriodMs = 50;
constexpr wchar_t kProbeProcProperty[] = L"TarvelProbeBoxProc";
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
// corner. Gives up when the box does not appear in time, or when the dialog
// sets `stop` (the box came and went without it).
DWORD WINAPI FocusThread(LPVOID stop) {
  ULONGLONG deadline = GetTickCount64() + kProbeSearchLimitMs;
  HWND probe = nullptr;
  while ((probe = FindProbeBox()) == nullptr) {
    if (GetTickCount64() >= deadline || WaitForSingleObject(static_cast<HANDLE>(stop), 0) == WAIT_OBJECT_0) return 0;
    Sleep(0);
  }
  SendMessageW(probe, WM_CLOSE, 16, 16);
  ClickAtScreenFraction(1.0, 1.0);
  return 0;
}

// The probe box is a tool of the focus sequence, never a window to answer:
// shown, it would be the first dialog a user or an answering program finds,
// take the answer meant for the PIN dialog and vanish under it. It stays
// hidden: every showing of it is taken out as it is asked for.
LRESULT CALLBACK KeepHidden(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto original = reinterpret_cast<WNDPROC>(GetPropW(window, kProbeProcProperty));
  if (message == WM_WINDOWPOSCHANGING) reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
  if (message == WM_NCDESTROY) {
    RemovePropW(window, kProbeProcProperty);
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  }
  return original != nullptr ? CallWindowProcW(original, window, message, wParam, lParam)
                             : DefWindowProcW(window, message, wParam, lParam);
}

bool IsDialogClass(LPCWSTR className) {
  if (IS_INTRESOURCE(className)) return LOWORD(reinterpret_cast<ULONG_PTR>(className)) == 32770;
  return lstrcmpW(className, L"#32770") == 0;
}

// Installed on the dialog's thread only while the probe box is made: the one
// top-level dialog made then is the probe box.
LRESULT CALLBACK HideProbeBox(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
    HWND probe = reinterpret_cast<HWND>(wParam);
    if ((create->style & WS_CHILD) == 0 && IsDialogClass(create->lpszClass)) {
      LONG_PTR original = GetWindowLongPtrW(probe, GWLP_WNDPROC);
      if (SetPropW(probe, kProbeProcProperty, reinterpret_cast<HANDLE>(original)))
        SetWindowLongPtrW(probe, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KeepHidden));
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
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
// clicks, makes the host give way; the timer then raises the dialog. All of
// it runs before the dialog is first shown, and the probe box is never shown:
// the first window the user sees is the PIN dialog, built and answering.
void VUPINDlg::RunFocusSequence() {
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = stop != nullptr ? CreateThread(nullptr, 0, &FocusThread, stop, 0, nullptr) : nullptr;
  if (thread != nullptr) {
    focusThread_ = thread;
    HHOOK hook = SetWindowsHookExW(WH_CBT, &HideProbeBox, nullptr, GetCurrentThreadId());
    SetTimer(window(), kProbeTimer, kProbeTimerPeriodMs, nullptr);
    MessageBoxW(window(), L"", kProbeBoxTitle, MB_OK);
    KillTimer(window(), kProbeTimer);
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    SetEvent(stop);
    WaitForSingleObject(thread, kFocusThreadWaitMs);
    focusThread_ = nullptr;
    CloseHandle(thread);
  }
  if (stop != nullptr) CloseHandle(stop);
  CenterWindow();
  SetTimer(window(), kFocusTimer, kFocusTimerPeriodMs, nullptr);
}

void VUPINDlg::OnTimer(UINT_PTR timerId) {
  if (timerId == kProbeTimer) {
    // No one can answer a hidden box: when the focus thread has ended without
    // closing it, the dialog closes it itself.
    if (focusThread_ != nullptr && WaitForSingleObject(focusThread_, 0) == WAIT_OBJECT_0) {
      if (HWND probe = FindProbeBox()) PostMessageW(probe, WM_COMMAND, IDOK, 0);
    }
    return;
  }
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
