// Closes every dialog (message box, PIN dialog, certificate chooser) that the
// process which started it shows, as Escape would, until that process ends;
// for the soak script (tests/script/soak.js), whose hostile calls may bring
// up any of them. After each dialog it writes the count so far into the file
// named by its argument. Usage: tarvel-dialog-closer COUNT-FILE
#include <windows.h>

#include <cstdio>

#include "parent_process.h"

namespace {

struct Search {
  DWORD process;
  int closed;
};

BOOL CALLBACK CloseDialog(HWND window, LPARAM param) {
  Search* search = reinterpret_cast<Search*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (process == search->process && IsWindowVisible(window) && lstrcmpW(className, L"#32770") == 0) {
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    search->closed++;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  DWORD parentId = ParentProcessId();
  HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, parentId);
  if (parent == nullptr) return 1;
  int total = 0;
  while (WaitForSingleObject(parent, 30) == WAIT_TIMEOUT) {
    Search search = {parentId, 0};
    EnumWindows(CloseDialog, reinterpret_cast<LPARAM>(&search));
    if (search.closed == 0) continue;
    total += search.closed;
    if (FILE* out = std::fopen(argv[1], "w")) {
      std::fprintf(out, "%d\n", total);
      std::fclose(out);
    }
    Sleep(100);  // the dialog goes before it is looked for again
  }
  CloseHandle(parent);
  return 0;
}
