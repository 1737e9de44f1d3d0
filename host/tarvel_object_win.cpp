/*
 * Drives an automation object by method name, converting the host's values to VARIANTs and back.
 * Create has to succeed first: it reads the type information once and fills methods_, the table in
 * which Call looks names up. Call then converts the arguments, invokes the method, converts the
 * answer, and wipes and frees the argument texts. The destructor releases the object, so COM must
 * still be initialised at that point.
 */
#include "host/tarvel_object_win.h"

#include <cwctype>

#include "host/utf8_win.h"

namespace host {

namespace {

// Dispids of the object's own methods; IUnknown and IDispatch members of a
// dual interface carry dispids from 0x60000000 on.
constexpr DISPID kFirstReservedDispid = 0x60000000;

// Create and Call both fold names through this, so "GetDeviceCount" and "getdevicecount" meet at
// one key.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Fills variant from value; strings become BSTRs that the caller clears.
HRESULT ToVariant(const Value& value, VARIANT& variant) {
  VariantInit(&variant);
  if (std::holds_alternative<Null>(value)) {
    variant.vt = VT_NULL;
  } else if (const bool* b = std::get_if<bool>(&value)) {
    variant.vt = VT_BOOL;
    // VARIANT_TRUE is -1, so the bool cannot be copied as it is.
    variant.boolVal = *b ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (const int32_t* n = std::get_if<int32_t>(&value)) {
    variant.vt = VT_I4;
    variant.lVal = *n;
  } else if (const double* d = std::get_if<double>(&value)) {
    variant.vt = VT_R8;
    variant.dblVal = *d;
  } else {
    std::wstring wide = Widen(std::get<std::string>(value));
    // The explicit length keeps NULs inside the text. If the allocation fails, vt is still
    // VT_EMPTY, so the caller can clear the variant either way.
    BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (text == nullptr) return E_OUTOFMEMORY;
    variant.vt = VT_BSTR;
    variant.bstrVal = text;
  }
  return S_OK;
}

Value FromVariant(VARIANT& variant) {
  switch (variant.vt) {
    case VT_EMPTY:
    case VT_NULL: return Null{};
    case VT_BOOL: return variant.boolVal != VARIANT_FALSE;
    case VT_I4: return static_cast<int32_t>(variant.lVal);
    case VT_INT: return static_cast<int32_t>(variant.intVal);
    case VT_I2: return static_cast<int32_t>(variant.iVal);
    case VT_UI1: return static_cast<int32_t>(variant.bVal);
    // 4294967295 does not fit an int32_t but is exact in a double.
    case VT_UI4: return static_cast<double>(variant.ulVal);
    case VT_R8: return variant.dblVal;
    case VT_BSTR: return Narrow(variant.bstrVal, SysStringLen(variant.bstrVal));
    // Other types come back as text, so a VT_UI2 of 7 gives "7"; what cannot be converted gives
    // Null.
    default: {
      VARIANT text;
      VariantInit(&text);
      if (FAILED(VariantChangeType(&text, &variant, 0, VT_BSTR))) return Null{};
      Value converted = Narrow(text.bstrVal, SysStringLen(text.bstrVal));
      VariantClear(&text);
      return converted;
    }
  }
}

}  // namespace

TarvelObject::~TarvelObject() {
  if (object_ != nullptr) object_->Release();
}

HRESULT TarvelObject::Create() {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(L"Tarvel.ZTarvel", &clsid);
  if (FAILED(hr)) return hr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object_));
  if (FAILED(hr)) return hr;
  // object_ stays set when a later step fails; the destructor releases it.
  ITypeInfo* info = nullptr;
  hr = object_->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info);
  if (FAILED(hr)) return hr;
  TYPEATTR* attributes = nullptr;
  hr = info->GetTypeAttr(&attributes);
  if (SUCCEEDED(hr)) {
    for (UINT i = 0; i < attributes->cFuncs; ++i) {
      FUNCDESC* function = nullptr;
      if (FAILED(info->GetFuncDesc(i, &function))) continue;
      // The range drops the default member, dispid 0, the negative standard dispids and the
      // inherited interface methods.
      bool reachable = (function->wFuncFlags & FUNCFLAG_FRESTRICTED) == 0 && function->memid > 0 &&
                       function->memid < kFirstReservedDispid;
      BSTR name = nullptr;
      if (reachable && SUCCEEDED(info->GetDocumentation(function->memid, &name, nullptr, nullptr, nullptr))) {
        methods_[Lower(std::wstring(name, SysStringLen(name)))] = function->memid;
        SysFreeString(name);
      }
      info->ReleaseFuncDesc(function);
    }
    info->ReleaseTypeAttr(attributes);
  }
  info->Release();
  // An object without a reachable method counts as a failure.
  return methods_.empty() ? E_FAIL : hr;
}

HRESULT TarvelObject::Call(const std::string& method, const std::vector<Value>& args, Value& result,
                           std::string& error) {
  if (object_ == nullptr) {
    error = std::string(ErrorTextFor(kHrObjectMissing));
    return kHrObjectMissing;
  }
  auto found = methods_.find(Lower(Widen(method)));
  if (found == methods_.end()) {
    error = std::string(ErrorTextFor(kHrUnknownMethod));
    return kHrUnknownMethod;
  }
  // Arguments go in reverse order, as IDispatch::Invoke takes them.
  std::vector<VARIANT> variants(args.size());
  HRESULT hr = S_OK;
  size_t filled = 0;
  // Arguments a, b, c become c, b, a. filled also counts a conversion that failed, whose variant
  // is still empty, so the clean-up loop can clear it like the others.
  for (; filled < args.size() && SUCCEEDED(hr); ++filled) hr = ToVariant(args[args.size() - 1 - filled], variants[filled]);
  if (SUCCEEDED(hr)) {
    DISPPARAMS params = {variants.empty() ? nullptr : variants.data(), nullptr, static_cast<UINT>(variants.size()), 0};
    VARIANT answer;
    VariantInit(&answer);
    EXCEPINFO exception = {};
    UINT badArgument = 0;
    hr = object_->Invoke(found->second, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &answer, &exception,
                         &badArgument);
    if (hr == DISP_E_EXCEPTION) {
      // The object may leave the details to this callback, so it has to run before scode is read.
      // A zero scode keeps DISP_E_EXCEPTION.
      if (exception.pfnDeferredFillIn != nullptr) exception.pfnDeferredFillIn(&exception);
      if (exception.scode != 0) hr = exception.scode;
    }
    // The caller of Invoke owns these strings; SysFreeString ignores those left null.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    if (SUCCEEDED(hr)) result = FromVariant(answer);
    else error = std::string(ErrorTextFor(hr));
    VariantClear(&answer);
  } else {
    error = "out of memory";
  }
  // Arguments may be PINs: wiped before they are freed.
  for (size_t i = 0; i < filled; ++i) {
    // The wipe needs the length in bytes: 4 UTF-16 units take 8.
    if (variants[i].vt == VT_BSTR && variants[i].bstrVal != nullptr)
      SecureZeroMemory(variants[i].bstrVal, SysStringByteLen(variants[i].bstrVal));
    VariantClear(&variants[i]);
  }
  return hr;
}

}  // namespace host
