// A modal dialog built from a template of the own module: the dialog
// procedure routes messages to virtual handlers, OK and Cancel end it.
#pragma once

#include <windows.h>

namespace platform {

class DialogBase {
 public:
  explicit DialogBase(WORD templateId) : templateId_(templateId) {}
  DialogBase(const DialogBase&) = delete;
  DialogBase& operator=(const DialogBase&) = delete;
  virtual ~DialogBase() = default;

  // Runs the dialog on the calling thread until a handler ends it. IDOK or
  // IDCANCEL (Enter and Escape and the close box arrive as those commands);
  // -1 when the dialog cannot be created.
  INT_PTR DoModal(HWND owner = nullptr);

 protected:
  // WM_INITDIALOG. TRUE lets the dialog manager put the focus on the first
  // tab stop; FALSE keeps the focus the handler set.
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // WM_TIMER; the dialog's default handling follows in every case.
  virtual void OnTimer(UINT_PTR) {}
  // WM_NOTIFY from a control. True when handled, with the notification's
  // result in result; false leaves it to the dialog's default handling.
  virtual bool OnNotify(const NMHDR&, LRESULT&) { return false; }

  HWND window() const { return window_; }
  HWND Item(int id) const { return GetDlgItem(window_, id); }
  void EndDialog(INT_PTR result) { ::EndDialog(window_, result); }
  // Centres the dialog over its owner, or over the work area of its monitor
  // when it has none.
  void CenterWindow();

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  WORD templateId_;
  HWND window_ = nullptr;
};

}  // namespace platform
