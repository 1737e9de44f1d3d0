// Answers a dialog of another process the way a user would, and reports what
// the dialog showed. Used by the tests of the PIN entry dialog.
//
//   dialog-answer ACTION [--caption TEXT] [--wait MS] [--settle MS]
//
// ACTION: type    types the text of the environment variable
//                 DIALOG_ANSWER_TEXT with keyboard input, then presses Enter
//         empty   presses Enter without typing
//         ok      clicks the OK button
//         cancel  clicks the Cancel button
//         escape  presses Escape
//         close   uses the close box (the window menu's Close)
//         look    only reports
// The dialog is found by its caption (default: the PIN entry dialog's; "*":
// any caption, for the soak that closes whatever dialog shows) among
// the top-level dialog windows; --wait bounds the search (default 20000 ms),
// --settle is the pause before the dialog is read and answered (default 300).
//
// Standard output, ASCII with other characters written \uXXXX:
//   caption "..."
//   control <id> <class> "<text>"    each control in order; an edit control
//   control <id> Edit length=<n>     shows only its length, never its text
//   focus <id>|none, foreground yes|no, cursor <x>,<y>
//   closed yes|no                     whether the dialog went away afterwards
//   exit <status>                     always the last line
// Exit status 0 when the dialog was found and answered (and, for an answer
// that ends it, went away), 1 otherwise (2 for a wrong command line).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kPinDialogCaption[] = L"\u7ba1\u7406\u5458PIN\u7801\u6821\u9a8c";

std::string Escaped(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != L'"' && c != L'\\') {
      out += static_cast<char>(c);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof(buffer), "\\u%04x", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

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

HWND FindDialog(const std::wstring& caption, DWORD waitMs) {
  ULONGLONG deadline = GetTickCount64() + waitMs;
  for (;;) {
    HWND dialog = FindWindowW(L"#32770", caption == L"*" ? nullptr : caption.c_str());
    if (dialog != nullptr && IsWindowVisible(dialog)) return dialog;
    if (GetTickCount64() >= deadline) return nullptr;
    Sleep(20);
  }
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
      std::printf("control %d %s \"%s\"\n", id, Escaped(className).c_str(), Escaped(TextOf(child)).c_str());
    }
  }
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
  std::fprintf(stderr, "usage: dialog-answer type|empty|ok|cancel|escape|close|look [--caption TEXT] [--wait MS] [--settle MS]\n");
  return 2;
}

}  // namespace

int Answer(int argc, wchar_t** argv) {
  if (argc < 2) return Usage();
  std::wstring action = argv[1];
  std::wstring caption = kPinDialogCaption;
  DWORD waitMs = 20000;
  DWORD settleMs = 300;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::wstring option = argv[i];
    if (option == L"--caption") caption = argv[i + 1];
    else if (option == L"--wait") waitMs = static_cast<DWORD>(_wtoi(argv[i + 1]));
    else if (option == L"--settle") settleMs = static_cast<DWORD>(_wtoi(argv[i + 1]));
    else return Usage();
  }

  HWND dialog = FindDialog(caption, waitMs);
  if (dialog == nullptr) {
    std::printf("not found\n");
    return 1;
  }
  Sleep(settleMs);
  Report(dialog);

  bool ends = true;
  if (action == L"type") {
    std::wstring text = AnswerText();
    TypeText(text);
    SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    SendKey(VK_RETURN);
  } else if (action == L"empty") {
    SendKey(VK_RETURN);
  } else if (action == L"ok") {
    ClickButton(dialog, IDOK);
  } else if (action == L"cancel") {
    ClickButton(dialog, IDCANCEL);
  } else if (action == L"escape") {
    SendKey(VK_ESCAPE);
  } else if (action == L"close") {
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (action == L"look") {
    ends = false;
  } else {
    return Usage();
  }
  if (!ends) return 0;
  bool gone = WaitGone(dialog, 5000);
  std::printf("closed %s\n", gone ? "yes" : "no");
  return gone ? 0 : 1;
}

int wmain(int argc, wchar_t** argv) {
  int status = Answer(argc, argv);
  std::printf("exit %d\n", status);
  return status;
}
