/*
 * Keeps the browser's identifiers for the method names and finds a method by comparing them;
 * ObtainMethodIds must run before the first lookup.
 */
#include "npapi/method_names.h"

#include "npapi/browser_funcs.h"

namespace npapi {

NPIdentifier MethodIds[kMethodCount] = {};

void ObtainMethodIds() {
  for (size_t i = 0; i < kMethodCount; ++i) MethodIds[i] = GetStringIdentifier(kMethodNames[i]);
}

bool FindMethodId(NPIdentifier name, MethodId& id) {
  // A null name would otherwise match an entry that is still null.
  if (name == nullptr) return false;
  for (size_t i = 0; i < kMethodCount; ++i) {
    if (MethodIds[i] == name) {
      id = static_cast<MethodId>(i);
      return true;
    }
  }
  return false;
}

}  // namespace npapi
