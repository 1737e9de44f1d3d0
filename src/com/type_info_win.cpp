// The type library of the own module and the interfaces' dispatch views,
// built on first use.
#include "com/type_info.h"

#include <atomic>
#include <mutex>
#include <new>

#include "platform/own_module.h"

namespace com {
namespace {

// The views built so far, newest first. Entries are only added (under the
// lock) until ReleaseOwnTypeLibrary, so readers walk the list without it.
struct KeptInterface {
  IID iid;
  InterfaceInfo* info;
  KeptInterface* next;
};

std::mutex g_libraryLock;
ITypeLib* g_library = nullptr;
std::atomic<KeptInterface*> g_kept{nullptr};

const InterfaceInfo* FindKept(REFIID iid) {
  for (KeptInterface* kept = g_kept.load(std::memory_order_acquire); kept != nullptr; kept = kept->next)
    if (IsEqualIID(kept->iid, iid)) return kept->info;
  return nullptr;
}

HRESULT LoadOwnTypeLibrary(ITypeLib** library) {
  wchar_t path[MAX_PATH];
  if (!platform::OwnModulePathW(path)) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  // Loaded from the file itself, so dispatch works whether or not the
  // library is registered.
  return LoadTypeLibEx(path, REGKIND_NONE, library);
}

HRESULT AddName(ITypeInfo* info, MEMBERID id, NameTable* names) {
  BSTR name = nullptr;
  HRESULT hr = info->GetDocumentation(id, &name, nullptr, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  // A name that is no identifier is left to the type information.
  if (name != nullptr) names->Add(name, id);
  SysFreeString(name);
  return S_OK;
}

// The names in the order ITypeInfo::GetIDsOfNames meets them: the functions,
// the variables, then the interface this one derives from.
HRESULT AddNames(ITypeInfo* info, NameTable* names) {
  TYPEATTR* attributes = nullptr;
  HRESULT hr = info->GetTypeAttr(&attributes);
  if (FAILED(hr)) return hr;
  const WORD functions = attributes->cFuncs, variables = attributes->cVars, bases = attributes->cImplTypes;
  info->ReleaseTypeAttr(attributes);
  for (WORD i = 0; i < functions && SUCCEEDED(hr); ++i) {
    FUNCDESC* function = nullptr;
    hr = info->GetFuncDesc(i, &function);
    if (FAILED(hr)) break;
    MEMBERID id = function->memid;
    info->ReleaseFuncDesc(function);
    hr = AddName(info, id, names);
  }
  for (WORD i = 0; i < variables && SUCCEEDED(hr); ++i) {
    VARDESC* variable = nullptr;
    hr = info->GetVarDesc(i, &variable);
    if (FAILED(hr)) break;
    MEMBERID id = variable->memid;
    info->ReleaseVarDesc(variable);
    hr = AddName(info, id, names);
  }
  if (FAILED(hr) || bases == 0) return hr;
  HREFTYPE baseRef = 0;
  ITypeInfo* base = nullptr;
  hr = info->GetRefTypeOfImplType(0, &baseRef);
  if (SUCCEEDED(hr)) hr = info->GetRefTypeInfo(baseRef, &base);
  if (FAILED(hr)) return hr;
  hr = AddNames(base, names);
  base->Release();
  return hr;
}

// Builds the view of iid and keeps it. Called under the lock.
HRESULT BuildView(REFIID iid, const InterfaceInfo** view) {
  if (g_library == nullptr) {
    HRESULT hr = LoadOwnTypeLibrary(&g_library);
    if (FAILED(hr)) {
      g_library = nullptr;
      return hr;
    }
  }
  ITypeInfo* info = nullptr;
  HRESULT hr = g_library->GetTypeInfoOfGuid(iid, &info);
  if (FAILED(hr)) return hr;
  try {
    NameTable names;
    hr = AddNames(info, &names);
    if (SUCCEEDED(hr)) {
      InterfaceInfo* built = new InterfaceInfo(info, std::move(names));  // takes the reference
      info = nullptr;
      KeptInterface* kept = new (std::nothrow) KeptInterface{iid, built, g_kept.load(std::memory_order_relaxed)};
      if (kept == nullptr) {
        delete built;
        return E_OUTOFMEMORY;
      }
      g_kept.store(kept, std::memory_order_release);
      *view = built;
    }
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (info != nullptr) info->Release();
  return hr;
}

}  // namespace

HRESULT InterfaceInfo::GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const {
  if (count == 1 && names != nullptr && names[0] != nullptr && ids != nullptr) {
    std::int32_t id = DISPID_UNKNOWN;
    switch (names_.Find(names[0], &id)) {
      case NameTable::Match::kFound:
        ids[0] = id;
        return S_OK;
      case NameTable::Match::kUnknown:
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
      case NameTable::Match::kNotAnIdentifier:
        break;
    }
  }
  return typeInfo_->GetIDsOfNames(names, count, ids);
}

HRESULT GetOwnInterfaceInfo(REFIID iid, const InterfaceInfo** info) {
  *info = FindKept(iid);
  if (*info != nullptr) return S_OK;
  std::lock_guard<std::mutex> guard(g_libraryLock);
  *info = FindKept(iid);  // another thread may have built it meanwhile
  if (*info != nullptr) return S_OK;
  return BuildView(iid, info);
}

void ReleaseOwnTypeLibrary() {
  std::lock_guard<std::mutex> guard(g_libraryLock);
  KeptInterface* kept = g_kept.exchange(nullptr, std::memory_order_acq_rel);
  while (kept != nullptr) {
    KeptInterface* next = kept->next;
    delete kept->info;
    delete kept;
    kept = next;
  }
  if (g_library != nullptr) g_library->Release();
  g_library = nullptr;
}

}  // namespace com
