// Invoke of the scriptable object: the test method Func, then the method
// table. True is success (with the result set, or none); false is failure.
#pragma once

#include "npapi/npapi_types.h"

namespace npapi {

bool InvokeMethod(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result);

}  // namespace npapi
