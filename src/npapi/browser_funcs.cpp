/*
 * Forwards the plug-in's calls to the browser through one table pointer shared by the whole
 * process. Each wrapper looks up its slot anew through TARVEL_NPN_SLOT, which reads a slot only if
 * its last byte lies within the size the table states. An older browser with a shorter table
 * therefore gets the wrapper's neutral answer instead of a read past the end.
 */
#include "npapi/browser_funcs.h"

namespace npapi {
namespace {

NPNetscapeFuncs* browser = nullptr;

// The slot when the browser's table is long enough to hold it and fills it.
#define TARVEL_NPN_SLOT(field)                                                                  \
  ((browser != nullptr && offsetof(NPNetscapeFuncs, field) + sizeof(browser->field) <= browser->size) \
       ? browser->field                                                                         \
       : nullptr)

}  // namespace

// Only the pointer is stored, so the table must outlive the calls made through it. Before the
// first call here, or after null is passed, the wrappers find no slot.
void SetBrowserFuncs(NPNetscapeFuncs* funcs) { browser = funcs; }

NPIdentifier GetStringIdentifier(const NPUTF8* name) {
  auto slot = TARVEL_NPN_SLOT(getstringidentifier);
  return slot ? slot(name) : nullptr;
}

NPError GetValue(NPP instance, NPNVariable variable, void* value) {
  auto slot = TARVEL_NPN_SLOT(getvalue);
  return slot ? slot(instance, variable, value) : NPERR_GENERIC_ERROR;
}

NPObject* CreateObject(NPP instance, NPClass* objectClass) {
  auto slot = TARVEL_NPN_SLOT(createobject);
  return slot ? slot(instance, objectClass) : nullptr;
}

NPObject* RetainObject(NPObject* object) {
  auto slot = TARVEL_NPN_SLOT(retainobject);
  return slot ? slot(object) : nullptr;
}

void ReleaseObject(NPObject* object) {
  auto slot = TARVEL_NPN_SLOT(releaseobject);
  if (slot) slot(object);
}

// A missing slot looks the same to the caller as exhausted memory: both give null.
void* MemAlloc(uint32_t size) {
  auto slot = TARVEL_NPN_SLOT(memalloc);
  return slot ? slot(size) : nullptr;
}

bool HasProperty(NPP instance, NPObject* object, NPIdentifier name) {
  auto slot = TARVEL_NPN_SLOT(hasproperty);
  return slot ? slot(instance, object, name) : false;
}

bool GetProperty(NPP instance, NPObject* object, NPIdentifier name, NPVariant* result) {
  auto slot = TARVEL_NPN_SLOT(getproperty);
  return slot ? slot(instance, object, name, result) : false;
}

bool SetProperty(NPP instance, NPObject* object, NPIdentifier name, const NPVariant* value) {
  auto slot = TARVEL_NPN_SLOT(setproperty);
  return slot ? slot(instance, object, name, value) : false;
}

}  // namespace npapi
