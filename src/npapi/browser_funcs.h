// The browser's function table as handed to NP_Initialize, and the browser
// functions the plug-in calls through it. The table is kept by reference; a
// slot the browser's table does not reach, or leaves empty, is never called.
#pragma once

#include "npapi/npapi_types.h"

namespace npapi {

void SetBrowserFuncs(NPNetscapeFuncs* funcs);

// Each returns the neutral answer (null, false, an error) when its slot is
// missing.
NPIdentifier GetStringIdentifier(const NPUTF8* name);
NPError GetValue(NPP instance, NPNVariable variable, void* value);
NPObject* CreateObject(NPP instance, NPClass* objectClass);
NPObject* RetainObject(NPObject* object);
void ReleaseObject(NPObject* object);
void* MemAlloc(uint32_t size);
bool HasProperty(NPP instance, NPObject* object, NPIdentifier name);
bool GetProperty(NPP instance, NPObject* object, NPIdentifier name, NPVariant* result);
bool SetProperty(NPP instance, NPObject* object, NPIdentifier name, const NPVariant* value);

}  // namespace npapi
