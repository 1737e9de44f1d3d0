#include "platform/host_process.h"

#include <string_view>

namespace {

constexpr uint32_t kHostPathSize = 260;
constexpr size_t kPathPartSize = 256;  // a name part that does not fit is no name

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

namespace platform {

bool IsHelperProcessPath(const char* path) {
  std::string_view full(path);
  // The base name is what follows the last directory separator (or drive
  // colon), without the extension that starts at its last dot.
  size_t start = full.find_last_of("\\/:");
  std::string_view name = start == std::string_view::npos ? full : full.substr(start + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  if (name.size() >= kPathPartSize) return false;
  return EqualsIgnoringCase(name, "plugin-container") || EqualsIgnoringCase(name, "tarvel-host");
}

bool IsHelperProcessHost() {
  char path[kHostPathSize + 1] = {};
  if (!QueryHostExecutablePath(path, kHostPathSize)) return true;
  return IsHelperProcessPath(path);
}

}  // namespace platform
