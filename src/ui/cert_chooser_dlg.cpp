#include "ui/cert_chooser_dlg.h"

#include <windows.h>
#include <commctrl.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/cert_chooser.h"
#include "platform/system_store.h"
#include "resource_ids.h"
#include "ui/dialog_ids.h"

namespace {

constexpr size_t kMaxRowTextBytes = platform::kChooserRowTextBytes - 1;

// Column 5 holds the subject text; its width 0 hides it.
constexpr int kSubjectColumn = 5;

struct Column {
  const wchar_t* header;
  int width;
};

const Column kColumns[] = {
    {L"\u8bc1\u4e66\u7c7b\u578b", 80},            // certificate type
    {L"\u8bc1\u4e66\u6301\u6709\u4eba", 200},     // holder
    {L"\u9881\u53d1\u673a\u6784", 100},           // issuer
    {L"\u8d77\u59cb\u65f6\u95f4", 80},            // valid from
    {L"\u7ed3\u675f\u65f6\u95f4", 80},            // valid to
    {L"DN\u503c", 0},                             // subject text
};

constexpr wchar_t kSignatureType[] = L"\u7b7e\u540d\u8bc1\u4e66";   // key specification 2
constexpr wchar_t kExchangeType[] = L"\u52a0\u5bc6\u8bc1\u4e66";    // key specification 1
constexpr wchar_t kNothingChosenText[] = L"\u60a8\u672a\u9009\u4e2d\u4efb\u4f55\u8bc1\u4e66";
constexpr wchar_t kNothingChosenCaption[] = L"\u63d0\u793a";

std::wstring AnsiToWideText(const std::string& text) {
  if (text.empty()) return L"";
  int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return L"";
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// Bytes of the ANSI code page for count UTF-16 units.
int AnsiBytes(const wchar_t* units, int count) {
  return WideCharToMultiByte(CP_ACP, 0, units, count, nullptr, 0, nullptr, nullptr);
}

const wchar_t* TypeText(uint32_t keySpec) {
  return keySpec == platform::kSignatureKey ? kSignatureType : kExchangeType;
}

void SetCellText(HWND list, int row, int column, const std::wstring& text) {
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The row's place in the list, -1 when it could not be inserted.
int InsertRow(HWND list, int position, const platform::ChooserRow& row) {
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  item.iItem = position;
  item.pszText = const_cast<wchar_t*>(TypeText(row.keySpec));
  int inserted = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (inserted < 0) return -1;
  SetCellText(list, inserted, 1, FitRowText(row.holder));
  SetCellText(list, inserted, 2, FitRowText(row.issuer));
  SetCellText(list, inserted, 3, AnsiToWideText(row.startDate));
  SetCellText(list, inserted, 4, AnsiToWideText(row.endDate));
  SetCellText(list, inserted, kSubjectColumn, AnsiToWideText(row.subject));
  return inserted;
}

// The subject text of a row in the ANSI code page; "" for no row.
std::string SubjectOfRow(HWND list, int row) {
  if (row < 0) return "";
  wchar_t text[platform::kChooserRowTextBytes] = {};
  LVITEMW item = {};
  item.iSubItem = kSubjectColumn;
  item.pszText = text;
  item.cchTextMax = static_cast<int>(platform::kChooserRowTextBytes);
  int length = static_cast<int>(SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                                             reinterpret_cast<LPARAM>(&item)));
  if (length <= 0) return "";
  char subject[platform::kChooserRowTextBytes] = {};
  int bytes = WideCharToMultiByte(CP_ACP, 0, text, length, subject, static_cast<int>(sizeof(subject) - 1), nullptr,
                                  nullptr);
  if (bytes <= 0) return "";
  return std::string(subject, static_cast<size_t>(bytes));
}

bool RunCertChooser(const platform::ChooserList& list, std::string& subject) {
  return ShowCertChooserDialog(list, subject);
}

// The product's certificate chooser is this dialog.
[[maybe_unused]] const bool kInstalled = (platform::SetCertChooserRunner(&RunCertChooser), true);

}  // namespace

std::wstring FitRowText(const std::string& text) {
  std::wstring wide = AnsiToWideText(text);
  if (text.size() <= kMaxRowTextBytes) return wide;
  size_t kept = 0;
  int bytes = 0;
  while (kept < wide.size()) {
    // A surrogate pair is one character.
    size_t units = (IS_HIGH_SURROGATE(wide[kept]) && kept + 1 < wide.size()) ? 2 : 1;
    int more = AnsiBytes(wide.data() + kept, static_cast<int>(units));
    if (more <= 0 || static_cast<size_t>(bytes + more) > kMaxRowTextBytes) break;
    bytes += more;
    kept += units;
  }
  wide.resize(kept);
  return wide;
}

CERTCHOOSEDLG::CERTCHOOSEDLG(const platform::ChooserList& list) : DialogBase(IDD_CERT_CHOOSER), list_(list) {}

HWND CERTCHOOSEDLG::List() const { return Item(IDC_CERT_LIST); }

BOOL CERTCHOOSEDLG::OnInitDialog() {
  DialogBase::OnInitDialog();
  HWND list = List();
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  InsertColumns();
  // A store that cannot be opened leaves the list empty and OK enabled.
  if (!FillList()) return TRUE;
  if (rows_ > 0) {
    SetFocus(list);
    // The focus was set here; TRUE would move it to the first tab stop (OK).
    return FALSE;
  }
  EnableWindow(Item(IDOK), FALSE);
  return TRUE;
}

void CERTCHOOSEDLG::InsertColumns() {
  HWND list = List();
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.pszText = const_cast<wchar_t*>(kColumns[i].header);
    column.iSubItem = i;
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
  }
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
    SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i), MAKELPARAM(kColumns[i].width, 0));
}

// The rows it was given, in the store's order.
bool CERTCHOOSEDLG::FillList() {
  if (!list_.storeOpened) return false;
  HWND list = List();
  for (const platform::ChooserRow& row : list_.rows)
    if (InsertRow(list, rows_, row) >= 0) ++rows_;
  return true;
}

void CERTCHOOSEDLG::OnOK() {
  // A disabled OK (an empty list) cannot be pressed, not even by a message.
  if (!IsWindowEnabled(Item(IDOK))) return;
  ChooseRow(static_cast<int>(SendMessageW(List(), LVM_GETSELECTIONMARK, 0, 0)));
}

void CERTCHOOSEDLG::ChooseRow(int row) {
  std::string subject = SubjectOfRow(List(), row);
  if (subject.empty()) {
    MessageBoxW(window(), kNothingChosenText, kNothingChosenCaption, MB_OK);
    return;
  }
  chosenSubject_ = subject;
  DialogBase::OnOK();
}

bool CERTCHOOSEDLG::OnNotify(const NMHDR& header, LRESULT& result) {
  if (header.idFrom != IDC_CERT_LIST) return false;
  result = 0;
  if (header.code == LVN_ITEMCHANGED) return true;
  // A double click on a row chooses that row, as OK would.
  if (header.code == NM_DBLCLK) {
    int row = reinterpret_cast<const NMITEMACTIVATE*>(&header)->iItem;
    if (row >= 0) ChooseRow(row);
    return true;
  }
  return false;
}

bool ShowCertChooserDialog(const platform::ChooserList& list, std::string& subject) {
  subject.clear();
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  CERTCHOOSEDLG dialog(list);
  if (dialog.DoModal() != IDOK) return false;
  subject = dialog.chosenSubject();
  return true;
}
