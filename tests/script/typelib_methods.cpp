// Lists the methods of the ActiveX object's interface as its type library
// describes them, for the soak script (tests/script/soak.js): one line per
// method, "name kinds", kinds one letter per [in] parameter (s text, n
// number, v anything else). Usage: tarvel-typelib-methods DLL OUTPUT
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

namespace {

char KindOf(VARTYPE type) {
  switch (type) {
    case VT_BSTR: return 's';
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8:
    case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_BOOL: return 'n';
    default: return 'v';
  }
}

// The default interface of the library's first coclass.
ITypeInfo* DefaultInterface(ITypeLib* library) {
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    TYPEKIND kind;
    if (FAILED(library->GetTypeInfoType(i, &kind)) || kind != TKIND_COCLASS) continue;
    ITypeInfo* coclass = nullptr;
    if (FAILED(library->GetTypeInfo(i, &coclass))) continue;
    HREFTYPE reference = 0;
    ITypeInfo* face = nullptr;
    if (SUCCEEDED(coclass->GetRefTypeOfImplType(0, &reference))) coclass->GetRefTypeInfo(reference, &face);
    coclass->Release();
    if (face != nullptr) return face;
  }
  return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  ITypeLib* library = nullptr;
  if (FAILED(LoadTypeLibEx(argv[1], REGKIND_NONE, &library))) return 1;
  ITypeInfo* face = DefaultInterface(library);
  library->Release();
  if (face == nullptr) return 1;
  TYPEATTR* attributes = nullptr;
  if (FAILED(face->GetTypeAttr(&attributes))) return 1;
  FILE* out = _wfopen(argv[2], L"w");
  if (out == nullptr) return 1;
  int listed = 0;
  for (UINT f = 0; f < attributes->cFuncs; ++f) {
    FUNCDESC* function = nullptr;
    if (FAILED(face->GetFuncDesc(f, &function))) continue;
    BSTR name = nullptr;
    UINT names = 0;
    // Methods of the interface itself only (not IUnknown's and IDispatch's).
    if (function->invkind == INVOKE_FUNC && !(function->wFuncFlags & FUNCFLAG_FRESTRICTED) &&
        SUCCEEDED(face->GetNames(function->memid, &name, 1, &names)) && names == 1) {
      std::string kinds;
      for (SHORT p = 0; p < function->cParams; ++p) {
        const ELEMDESC& parameter = function->lprgelemdescParam[p];
        if (parameter.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) continue;
        kinds += KindOf(parameter.tdesc.vt);
      }
      std::fprintf(out, "%ls %s\n", name, kinds.empty() ? "-" : kinds.c_str());
      ++listed;
    }
    SysFreeString(name);
    face->ReleaseFuncDesc(function);
  }
  face->ReleaseTypeAttr(attributes);
  face->Release();
  std::fclose(out);
  return listed > 0 ? 0 : 1;
}
