// The type library of the own module and the interfaces' dispatch views,
// built on first use.
#include "com/type_info.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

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

// The argument counts of the interface's own functions.
HRESULT AddArgumentCounts(ITypeInfo* info, InterfaceInfo::CountTable* counts) {
  TYPEATTR* attributes = nullptr;
  HRESULT hr = info->GetTypeAttr(&attributes);
  if (FAILED(hr)) return hr;
  const WORD functions = attributes->cFuncs;
  info->ReleaseTypeAttr(attributes);
  for (WORD i = 0; i < functions; ++i) {
    FUNCDESC* function = nullptr;
    hr = info->GetFuncDesc(i, &function);
    if (FAILED(hr)) return hr;
    if (function->cParamsOpt >= 0) {  // a variable count (vararg) is left to the type information
      InterfaceInfo::ArgumentCounts entry{0, 0, {}};
      for (SHORT p = 0; p < function->cParams; ++p) {
        const ELEMDESC& param = function->lprgelemdescParam[p];
        USHORT paramFlags = param.paramdesc.wParamFlags;
        if (paramFlags & (PARAMFLAG_FRETVAL | PARAMFLAG_FLCID)) continue;
        if (param.tdesc.vt == VT_PTR && param.tdesc.lptdesc != nullptr && param.tdesc.lptdesc->vt == VT_BSTR &&
            !(paramFlags & PARAMFLAG_FOUT))
          entry.textReferences.push_back(entry.most);
        ++entry.most;
        if (!(paramFlags & PARAMFLAG_FOPT)) ++entry.least;  // [optional] and [defaultvalue] ones may be left out
      }
      (*counts)[function->memid] = std::move(entry);
    }
    info->ReleaseFuncDesc(function);
  }
  return S_OK;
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
    InterfaceInfo::CountTable counts;
    hr = AddNames(info, &names);
    if (SUCCEEDED(hr)) hr = AddArgumentCounts(info, &counts);
    if (SUCCEEDED(hr)) {
      InterfaceInfo* built = new InterfaceInfo(info, std::move(names), std::move(counts));  // takes the reference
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

HRESULT InterfaceInfo::CheckArgumentCount(DISPID id, const DISPPARAMS* params) const {
  if (params == nullptr) return S_OK;  // left to the type information
  auto found = counts_.find(id);
  if (found == counts_.end()) return S_OK;
  UINT given = params->cArgs;
  return given < found->second.least || given > found->second.most ? DISP_E_BADPARAMCOUNT : S_OK;
}

HRESULT InterfaceInfo::Invoke(IDispatch* object, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* exception, UINT* argError) const {
  auto found = counts_.find(id);
  if (params == nullptr || params->cNamedArgs != 0 || found == counts_.end() ||
      found->second.textReferences.empty())
    return typeInfo_->Invoke(object, id, flags, params, result, exception, argError);
  const UINT count = params->cArgs;
  std::vector<VARIANTARG> arguments;
  std::vector<VARIANT> texts;
  try {
    arguments.assign(params->rgvarg, params->rgvarg + count);
    texts.resize(found->second.textReferences.size());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (VARIANT& text : texts) VariantInit(&text);
  HRESULT hr = S_OK;
  for (size_t i = 0; i < texts.size() && SUCCEEDED(hr); ++i) {
    UINT position = found->second.textReferences[i];
    if (position >= count) break;  // left out: the type information answers
    UINT slot = count - 1 - position;  // arguments come last first
    VARIANTARG& given = arguments[slot];
    if (given.vt == (VT_BYREF | VT_BSTR)) continue;  // already what the parameter takes
    hr = VariantChangeType(&texts[i], &given, 0, VT_BSTR);
    if (FAILED(hr)) {
      if (argError != nullptr) *argError = slot;
      hr = DISP_E_TYPEMISMATCH;
      break;
    }
    given.vt = VT_BYREF | VT_BSTR;
    given.pbstrVal = &texts[i].bstrVal;
  }
  if (SUCCEEDED(hr)) {
    DISPPARAMS converted = *params;
    converted.rgvarg = arguments.data();
    hr = typeInfo_->Invoke(object, id, flags, &converted, result, exception, argError);
  }
  for (VARIANT& text : texts) VariantClear(&text);
  return hr;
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
