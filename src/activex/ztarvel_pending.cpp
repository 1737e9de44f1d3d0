// Methods of operation families that are not built yet: each answers
// E_NOTIMPL with no result. A family's adapter file replaces its block here.
#include "activex/ztarvel.h"

namespace {

template <class T>
HRESULT NotImplemented(T* result) {
  if (result != nullptr) *result = T{};
  return E_NOTIMPL;
}

}  // namespace



