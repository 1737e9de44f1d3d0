// Answers a dialog of another process the way a user would, and reports what
// the dialog showed. Used by the tests of the PIN entry dialog and of the
// certificate chooser.
//
//   dialog-answer ACTION... [--caption TEXT] [--wait MS] [--settle MS] [--step MS]
//
// ACTION: type        types the text of the environment variable
//                     DIALOG_ANSWER_TEXT with keyboard input, then presses Enter
//         empty       presses Enter without typing (also: enter)
//         ok          clicks the OK button
//         cancel      clicks the Cancel button
//         escape      presses Escape
//         close       uses the close box (the window menu's Close)
//         look        only reports
//         row N       clicks row N (from 0) of the dialog's list view
//         row-text T  clicks the first row with a cell whose text is T
//         double N, double-text T   double-clicks such a row
//         message     answers the message box the dialog shows (its OK)
// Several actions run one after another, --step apart (default 300 ms); T
// may write characters as \uXXXX. Clicks are real mouse input at the row.
// The dialog is found by its caption (default: the PIN entry dialog's; the
// simulated key's CSP asks in "Simulated key: user PIN"; "*":
// any caption, for the soak that closes whatever dialog shows) among
// the top-level dialog windows; --wait bounds the search (default 20000 ms),
// --settle is the pause before the dialog is read and answered (default 300).
//
// Standard output, ASCII with other characters written \uXXXX:
//   caption "..."
//   control <id> <class> "<text>"    each control in order (" disabled"
//                                    after a disabled one); an edit control
//   control <id> Edit length=<n>     shows only its length, never its text
//   list <id> exstyle 0x<hex> rows <n> columns <n>    for a list view, then
//   column <i> width <w> "<header>"  each column, and
//   row <i> "<cell 0>" ... "<cell n-1>"   each row, all columns, hidden ones too
//   focus <id>|none, foreground yes|no, cursor <x>,<y>
//   clicked <row> selected <row>|none mark <row>   after row/double
//   message caption "..." text "..."  the message box answered
//   message none                      no message box came in --wait
//   dialog open yes|no                after a message box was answered
//   closed yes|no                     whether the dialog went away afterwards
//   exit <status>                     always the last line
// Exit status 0 when the dialog was found and answered (and, for a last
// answer that ends it, went away), 1 otherwise (2 for a wrong command line).
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "escaped_text.h"

namespace {

constexpr wchar_t kPinDialogCaption[] = L"\u7ba1\u7406\u5458PIN\u7801\u6821\u9a8c";

std::wstring TextOf(HWND window) {
  wchar_t buffer[512] = {};
  GetWindowTextW(window, buffer, 512);
  return buffer;
}

std::wstring ClassOf(HWND window) {
  wchar_t buffer[64] = {};
  GetClassNameW(window, buffer, 64);
  return buffer;
}

// The first visible top-level dialog with that caption ("*": any), looked
// for every 5 ms: a window is answered about as soon as it can be seen.
HWND FindDialog(const std::wstring& caption, DWORD waitMs) {
  ULONGLONG deadline = GetTickCount64() + waitMs;
  for (;;) {
    HWND dialog = nullptr;
    while ((dialog = FindWindowExW(nullptr, dialog, L"#32770", caption == L"*" ? nullptr : caption.c_str())) != nullptr)
      if (IsWindowVisible(dialog)) return dialog;
    if (GetTickCount64() >= deadline) return nullptr;
    Sleep(5);
  }
}

// Memory in the process that owns a window: list view messages that carry a
// record point into their own process.
class RemoteBuffer {
 public:
  RemoteBuffer(HWND window, size_t size) : size_(size) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
    if (process_ != nullptr)
      address_ = static_cast<BYTE*>(VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  }
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;
  ~RemoteBuffer() {
    if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    if (process_ != nullptr) CloseHandle(process_);
  }
  bool ok() const { return address_ != nullptr; }
  BYTE* at(size_t offset) const { return address_ + offset; }
  bool Write(size_t offset, const void* data, size_t length) {
    SIZE_T done = 0;
    return offset + length <= size_ && WriteProcessMemory(process_, address_ + offset, data, length, &done) &&
           done == length;
  }
  bool Read(size_t offset, void* data, size_t length) {
    SIZE_T done = 0;
    return offset + length <= size_ && ReadProcessMemory(process_, address_ + offset, data, length, &done) &&
           done == length;
  }

 private:
  size_t size_;
  HANDLE process_ = nullptr;
  BYTE* address_ = nullptr;
};

constexpr int kCellTextChars = 1024;

int RowCount(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

int ColumnCount(HWND list) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  return header == nullptr ? 0 : static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
}

std::wstring CellText(HWND list, int row, int column) {
  RemoteBuffer remote(list, sizeof(LVITEMW) + kCellTextChars * sizeof(wchar_t));
  if (!remote.ok()) return L"";
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = reinterpret_cast<wchar_t*>(remote.at(sizeof(LVITEMW)));
  item.cchTextMax = kCellTextChars;
  wchar_t text[kCellTextChars] = {};
  remote.Write(0, &item, sizeof(item));
  remote.Write(sizeof(LVITEMW), text, sizeof(wchar_t));
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote.at(0)));
  remote.Read(sizeof(LVITEMW), text, sizeof(text));
  text[kCellTextChars - 1] = L'\0';
  return text;
}

std::wstring HeaderText(HWND list, int column) {
  RemoteBuffer remote(list, sizeof(LVCOLUMNW) + kCellTextChars * sizeof(wchar_t));
  if (!remote.ok()) return L"";
  LVCOLUMNW record = {};
  record.mask = LVCF_TEXT;
  record.pszText = reinterpret_cast<wchar_t*>(remote.at(sizeof(LVCOLUMNW)));
  record.cchTextMax = kCellTextChars;
  wchar_t text[kCellTextChars] = {};
  remote.Write(0, &record, sizeof(record));
  remote.Write(sizeof(LVCOLUMNW), text, sizeof(wchar_t));
  SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(remote.at(0)));
  remote.Read(sizeof(LVCOLUMNW), text, sizeof(text));
  text[kCellTextChars - 1] = L'\0';
  return text;
}

void ReportList(HWND list) {
  int rows = RowCount(list), columns = ColumnCount(list);
  DWORD extended = static_cast<DWORD>(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
  std::printf("list %d exstyle 0x%lx rows %d columns %d\n", GetDlgCtrlID(list), static_cast<unsigned long>(extended),
              rows, columns);
  for (int c = 0; c < columns; ++c) {
    int width = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
    std::printf("column %d width %d \"%s\"\n", c, width, Escaped(HeaderText(list, c)).c_str());
  }
  for (int r = 0; r < rows; ++r) {
    std::printf("row %d", r);
    for (int c = 0; c < columns; ++c) std::printf(" \"%s\"", Escaped(CellText(list, r, c)).c_str());
    std::printf("\n");
  }
}

HWND FindList(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    if (lstrcmpiW(ClassOf(child).c_str(), WC_LISTVIEWW) == 0) return child;
  return nullptr;
}

// The first row with a cell of that text; -1 for none.
int RowWithText(HWND list, const std::wstring& text) {
  int rows = RowCount(list), columns = ColumnCount(list);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      if (CellText(list, r, c) == text) return r;
  return -1;
}

// A point inside the first cell of a row, in screen coordinates.
bool RowPoint(HWND list, int row, POINT& point) {
  RemoteBuffer remote(list, sizeof(RECT));
  if (!remote.ok()) return false;
  RECT bounds = {};
  bounds.left = LVIR_LABEL;
  remote.Write(0, &bounds, sizeof(bounds));
  if (!SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote.at(0))))
    return false;
  remote.Read(0, &bounds, sizeof(bounds));
  point.x = bounds.left + (bounds.right - bounds.left) / 2;
  point.y = bounds.top + (bounds.bottom - bounds.top) / 2;
  return ClientToScreen(list, &point) != FALSE;
}

void LeftClicks(POINT point, int clicks) {
  SetCursorPos(point.x, point.y);
  Sleep(30);
  std::vector<INPUT> input;
  for (int i = 0; i < clicks; ++i) {
    INPUT down = {}, up = {};
    down.type = up.type = INPUT_MOUSE;
    down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    input.push_back(down);
    input.push_back(up);
  }
  SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
}

// Clicks (or double-clicks) a row and reports what the list then holds.
bool ClickRow(HWND dialog, int row, int clicks, DWORD stepMs) {
  HWND list = FindList(dialog);
  POINT point = {};
  if (list == nullptr || row < 0 || row >= RowCount(list) || !RowPoint(list, row, point)) {
    std::printf("no row %d\n", row);
    return false;
  }
  LeftClicks(point, clicks);
  Sleep(stepMs);
  if (!IsWindow(list)) {
    std::printf("clicked %d\n", row);
    return true;
  }
  int selected = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  int mark = static_cast<int>(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0));
  if (selected < 0)
    std::printf("clicked %d selected none mark %d\n", row, mark);
  else
    std::printf("clicked %d selected %d mark %d\n", row, selected, mark);
  return true;
}

// A message box owned by the dialog: its caption and text, then its OK.
bool AnswerMessage(HWND dialog, DWORD waitMs) {
  ULONGLONG deadline = GetTickCount64() + waitMs;
  HWND box = nullptr;
  while (box == nullptr) {
    for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, L"#32770", nullptr)) != nullptr;)
      if (GetWindow(w, GW_OWNER) == dialog && IsWindowVisible(w)) box = w;
    if (box != nullptr) break;
    if (GetTickCount64() >= deadline) {
      std::printf("message none\n");
      return false;
    }
    Sleep(20);
  }
  Sleep(100);
  std::printf("message caption \"%s\" text \"%s\"\n", Escaped(TextOf(box)).c_str(),
              Escaped(TextOf(GetDlgItem(box, 0xFFFF))).c_str());
  HWND button = GetDlgItem(box, IDOK);
  if (button == nullptr) button = GetDlgItem(box, IDCANCEL);
  if (button != nullptr) PostMessageW(button, BM_CLICK, 0, 0);
  ULONGLONG goneBy = GetTickCount64() + 5000;
  while (IsWindow(box) && GetTickCount64() < goneBy) Sleep(20);
  std::printf("dialog open %s\n", IsWindow(dialog) && IsWindowVisible(dialog) ? "yes" : "no");
  return !IsWindow(box);
}

// \uXXXX in a command line argument stands for that character.
std::wstring Unescaped(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\\' && i + 5 < text.size() && text[i + 1] == L'u') {
      out += static_cast<wchar_t>(wcstoul(text.substr(i + 2, 4).c_str(), nullptr, 16));
      i += 5;
    } else {
      out += text[i];
    }
  }
  return out;
}

void Report(HWND dialog) {
  std::printf("caption \"%s\"\n", Escaped(TextOf(dialog)).c_str());
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(child);
    std::wstring className = ClassOf(child);
    if (lstrcmpiW(className.c_str(), L"Edit") == 0) {
      LRESULT length = SendMessageW(child, WM_GETTEXTLENGTH, 0, 0);
      std::printf("control %d Edit length=%d\n", id, static_cast<int>(length));
    } else {
      std::printf("control %d %s \"%s\"%s\n", id, Escaped(className).c_str(), Escaped(TextOf(child)).c_str(),
                  IsWindowEnabled(child) ? "" : " disabled");
    }
  }
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    if (lstrcmpiW(ClassOf(child).c_str(), WC_LISTVIEWW) == 0) ReportList(child);
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
  if (GetGUIThreadInfo(thread, &info) && info.hwndFocus != nullptr && IsChild(dialog, info.hwndFocus))
    std::printf("focus %d\n", GetDlgCtrlID(info.hwndFocus));
  else
    std::printf("focus none\n");
  std::printf("foreground %s\n", GetForegroundWindow() == dialog ? "yes" : "no");
  POINT cursor = {};
  GetCursorPos(&cursor);
  std::printf("cursor %ld,%ld\n", cursor.x, cursor.y);
  std::fflush(stdout);
}

void SendKey(WORD virtualKey) {
  INPUT keys[2] = {};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = virtualKey;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, keys, sizeof(INPUT));
  Sleep(30);
}

void TypeText(const std::wstring& text) {
  for (wchar_t c : text) {
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wScan = keys[1].ki.wScan = c;
    keys[0].ki.dwFlags = KEYEVENTF_UNICODE;
    keys[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
    Sleep(10);
  }
}

// The text to type, from the environment (never from the command line, never printed).
std::wstring AnswerText() {
  DWORD size = GetEnvironmentVariableW(L"DIALOG_ANSWER_TEXT", nullptr, 0);
  if (size == 0) return L"";
  std::vector<wchar_t> buffer(size, L'\0');
  GetEnvironmentVariableW(L"DIALOG_ANSWER_TEXT", buffer.data(), size);
  std::wstring text(buffer.data());
  SecureZeroMemory(buffer.data(), buffer.size() * sizeof(wchar_t));
  return text;
}

bool ClickButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (button == nullptr) return false;
  PostMessageW(button, BM_CLICK, 0, 0);
  return true;
}

bool WaitGone(HWND dialog, DWORD waitMs) {
  ULONGLONG deadline = GetTickCount64() + waitMs;
  while (IsWindow(dialog) && IsWindowVisible(dialog)) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(20);
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: dialog-answer ACTION... [--caption TEXT] [--wait MS] [--settle MS] [--step MS]\n"
               "  ACTION: type|empty|enter|ok|cancel|escape|close|look|message|row N|row-text T|double N|"
               "double-text T\n");
  return 2;
}

struct Step {
  std::wstring action;
  std::wstring value;  // the row or text of a row action
};

bool TakesValue(const std::wstring& action) {
  return action == L"row" || action == L"row-text" || action == L"double" || action == L"double-text";
}

// Whether a step, when it is the last, should make the dialog go away.
bool Ends(const Step& step) {
  return step.action != L"look" && step.action != L"message" && step.action != L"row" && step.action != L"row-text";
}

// Runs one step; false when it could not be done.
bool RunStep(HWND dialog, const Step& step, DWORD waitMs, DWORD stepMs) {
  const std::wstring& action = step.action;
  if (action == L"type") {
    std::wstring text = AnswerText();
    TypeText(text);
    SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    SendKey(VK_RETURN);
  } else if (action == L"empty" || action == L"enter") {
    SendKey(VK_RETURN);
  } else if (action == L"ok") {
    return ClickButton(dialog, IDOK);
  } else if (action == L"cancel") {
    return ClickButton(dialog, IDCANCEL);
  } else if (action == L"escape") {
    SendKey(VK_ESCAPE);
  } else if (action == L"close") {
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (action == L"message") {
    return AnswerMessage(dialog, waitMs);
  } else if (action == L"row" || action == L"double") {
    return ClickRow(dialog, _wtoi(step.value.c_str()), action == L"row" ? 1 : 2, stepMs);
  } else if (action == L"row-text" || action == L"double-text") {
    HWND list = FindList(dialog);
    int row = list == nullptr ? -1 : RowWithText(list, Unescaped(step.value));
    return ClickRow(dialog, row, action == L"row-text" ? 1 : 2, stepMs);
  }
  return true;  // look
}

}  // namespace

int Answer(int argc, wchar_t** argv) {
  std::wstring caption = kPinDialogCaption;
  DWORD waitMs = 20000;
  DWORD settleMs = 300;
  DWORD stepMs = 300;
  std::vector<Step> steps;
  static const wchar_t* const kActions[] = {L"type",  L"empty", L"enter",   L"ok",       L"cancel",
                                            L"escape", L"close", L"look",   L"message", L"row",
                                            L"row-text", L"double", L"double-text"};
  for (int i = 1; i < argc; ++i) {
    std::wstring word = argv[i];
    if (word.rfind(L"--", 0) == 0) {
      if (i + 1 >= argc) return Usage();
      std::wstring value = argv[++i];
      if (word == L"--caption") caption = value;
      else if (word == L"--wait") waitMs = static_cast<DWORD>(_wtoi(value.c_str()));
      else if (word == L"--settle") settleMs = static_cast<DWORD>(_wtoi(value.c_str()));
      else if (word == L"--step") stepMs = static_cast<DWORD>(_wtoi(value.c_str()));
      else return Usage();
      continue;
    }
    bool known = false;
    for (const wchar_t* action : kActions) known = known || word == action;
    if (!known) return Usage();
    Step step{word, L""};
    if (TakesValue(word)) {
      if (i + 1 >= argc) return Usage();
      step.value = argv[++i];
    }
    steps.push_back(step);
  }
  if (steps.empty()) return Usage();

  HWND dialog = FindDialog(caption, waitMs);
  if (dialog == nullptr) {
    std::printf("not found\n");
    return 1;
  }
  Sleep(settleMs);
  Report(dialog);

  for (size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) Sleep(stepMs);
    if (!RunStep(dialog, steps[i], waitMs, stepMs)) {
      std::fflush(stdout);
      return 1;
    }
    std::fflush(stdout);
  }
  if (!Ends(steps.back())) return 0;
  bool gone = WaitGone(dialog, 5000);
  std::printf("closed %s\n", gone ? "yes" : "no");
  return gone ? 0 : 1;
}

int wmain(int argc, wchar_t** argv) {
  int status = Answer(argc, argv);
  std::printf("exit %d\n", status);
  return status;
}
