// The PIN entry dialog: one password box; OK leaves the typed text in
// SharedPinText. Inside the browser's plug-in host it brings itself to the
// front with the focus in the box.
#pragma once

#include "com/dialog_base.h"

class VUPINDlg : public platform::DialogBase {
 public:
  VUPINDlg();

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnTimer(UINT_PTR timerId) override;

 private:
  void RunFocusSequence();
};

// Shows a VUPINDlg modally; true when it was closed with OK.
bool ShowVUPINDlg();
