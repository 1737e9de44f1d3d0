// The type library of the own module, loaded on first use.
#include "platform/com_type_info.h"

#include <mutex>

#include "platform/own_module.h"

namespace com {
namespace {

std::mutex g_libraryLock;
ITypeLib* g_library = nullptr;

HRESULT LoadOwnTypeLibrary(ITypeLib** library) {
  wchar_t path[MAX_PATH];
  if (!platform::OwnModulePathW(path)) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  // Loaded from the file itself, so dispatch works whether or not the
  // library is registered.
  return LoadTypeLibEx(path, REGKIND_NONE, library);
}

}  // namespace

HRESULT GetOwnTypeInfo(REFIID iid, ITypeInfo** info) {
  *info = nullptr;
  std::lock_guard<std::mutex> guard(g_libraryLock);
  if (g_library == nullptr) {
    HRESULT hr = LoadOwnTypeLibrary(&g_library);
    if (FAILED(hr)) {
      g_library = nullptr;
      return hr;
    }
  }
  return g_library->GetTypeInfoOfGuid(iid, info);
}

void ReleaseOwnTypeLibrary() {
  std::lock_guard<std::mutex> guard(g_libraryLock);
  if (g_library != nullptr) g_library->Release();
  g_library = nullptr;
}

}  // namespace com
