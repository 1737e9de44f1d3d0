// The certificate chooser: the key's certificates of the user's "MY" store,
// one row each with its type, holder, issuer, validity and (hidden) subject
// text; OK or a double click on a row hands back that row's subject text.
#pragma once

#include <string>

#include "com/dialog_base.h"
#include "platform/cert_chooser.h"

class CERTCHOOSEDLG : public platform::DialogBase {
 public:
  explicit CERTCHOOSEDLG(const platform::ChooserList& list);

  // The chosen row's subject text once DoModal has returned IDOK.
  const std::string& chosenSubject() const { return chosenSubject_; }

 protected:
  BOOL OnInitDialog() override;
  // The OK button (and Enter): the row of the list's selection mark.
  void OnOK() override;
  bool OnNotify(const NMHDR& header, LRESULT& result) override;

 private:
  HWND List() const;
  void InsertColumns();
  // Fills the list from the rows; false when the store could not be opened.
  bool FillList();
  void ChooseRow(int row);

  const platform::ChooserList& list_;
  std::string chosenSubject_;
  int rows_ = 0;
};

// The ANSI text as a row shows it: whole when it fits a row's buffer
// (platform::kChooserRowTextBytes), else
// cut after the last whole character that fits (never inside a character).
std::wstring FitRowText(const std::string& text);

// Shows the chooser modally over the list. True when it was closed with OK (or a double
// click on a row); the chosen subject text is then in subject.
bool ShowCertChooserDialog(const platform::ChooserList& list, std::string& subject);
