// SKF keys. These four methods answer with the operation's status itself as
// their HRESULT (0 on success), and their long result holds the same status;
// the texts come by reference.
#include <cstdio>

#include "activex/result_forms.h"
#include "activex/ztarvel.h"
#include "ops/skf.h"

namespace {

// The BSTR a by-reference argument points to (null when the pointer is).
BSTR Referenced(BSTR* text) { return text != nullptr ? *text : nullptr; }

HRESULT AsResult(ZSTATUS status) { return static_cast<HRESULT>(status); }

// Runs op, stores its status in *result and returns it; no exception gets out.
template <class Op>
HRESULT StatusCall(LONG* result, Op&& op) noexcept {
  if (result == nullptr) return E_POINTER;
  *result = 0;
  ZSTATUS status;
  try {
    status = static_cast<ZSTATUS>(op().value);
  } catch (...) {
    status = activex::StatusOfCaughtException();
  }
  *result = static_cast<LONG>(status);
  return AsResult(status);
}

}  // namespace

STDMETHODIMP CZTarvel::EnumKey(BSTR* m_Serial) {
  if (m_Serial == nullptr) return E_POINTER;
  *m_Serial = nullptr;
  try {
    ops::TextOutcome outcome = ops::EnumKey();
    if (outcome.kind != ops::TextOutcome::Kind::kText) return AsResult(outcome.status);
    *m_Serial = AnsiToBstr(outcome.text.c_str());
    return *m_Serial != nullptr ? S_OK : AsResult(activex::kStatusOutOfMemory);
  } catch (...) {
    return AsResult(activex::kStatusUnexpected);
  }
}

STDMETHODIMP CZTarvel::WriteBuffer(BSTR* m_StrSN, BSTR* m_StrFileName, BSTR* m_StrData, LONG* m_Result) {
  return StatusCall(m_Result, [&] {
    activex::ScriptArg<BSTR> serial(Referenced(m_StrSN)), fileName(Referenced(m_StrFileName)),
        data(Referenced(m_StrData));
    return ops::WriteBuffer(serial.get(), fileName.get(), data.get());
  });
}

STDMETHODIMP CZTarvel::destoryKey(BSTR* m_StrSN, LONG* m_Result) {
  return StatusCall(m_Result, [&] {
    activex::ScriptArg<BSTR> serial(Referenced(m_StrSN));
    return ops::DestroyKey(serial.get());
  });
}

// The content, or the "%d" text of the status (its signed form, as this one
// method of the object writes it).
STDMETHODIMP CZTarvel::ReadBuffer(BSTR* m_StrSN, BSTR* m_StrFileName, BSTR* FileContent) {
  if (FileContent == nullptr) return E_POINTER;
  *FileContent = nullptr;
  ZSTATUS status = 0;
  try {
    activex::ScriptArg<BSTR> serial(Referenced(m_StrSN)), fileName(Referenced(m_StrFileName));
    ops::TextOutcome outcome = ops::ReadBuffer(serial.get(), fileName.get());
    if (outcome.kind == ops::TextOutcome::Kind::kText) {
      *FileContent = AnsiToBstr(outcome.text.c_str());
      return *FileContent != nullptr ? S_OK : AsResult(activex::kStatusOutOfMemory);
    }
    status = outcome.status;
  } catch (...) {
    status = activex::StatusOfCaughtException();
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(status));
  *FileContent = AnsiToBstr(digits);
  return AsResult(status);
}
