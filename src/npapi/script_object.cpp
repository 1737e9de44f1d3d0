/*
 * Connects the browser's C-style hooks to a C++ object. Each hook in ScriptObjectClass casts the
 * header back to the object and calls the virtual method of the same purpose. Method calls then go
 * to the plug-in's dispatch by name, while property access is forwarded to the page window. That
 * window is fetched once, when the object is allocated, and is held by reference until the object
 * is deleted.
 */
#include "npapi/script_object.h"

#include "npapi/method_table.h"

#include <new>

#include "npapi/browser_funcs.h"
#include "npapi/method_dispatch.h"
#include "npapi/method_names.h"
#include "npapi/plugin.h"

CScriptObject::CScriptObject(NPP instance, NPObject* hostWindow)
    : nsScriptObjectBase(instance), hostWindow_(hostWindow) {
  if (hostWindow_ != nullptr) npapi::RetainObject(hostWindow_);
}

CScriptObject::~CScriptObject() {
  // Pairs with the retain in the constructor, under the same null test, so the window's reference
  // count stays balanced.
  if (hostWindow_ != nullptr) npapi::ReleaseObject(hostWindow_);
}

// Only the methods the plug-in can run are answered: a name whose operation
// is not offered yet is not a method of the object.
bool CScriptObject::HasMethod(NPIdentifier name) {
  npapi::MethodId id;
  // The order matters: id is uninitialised until the lookup succeeds, and && keeps OffersMethod
  // from reading it for an unknown name.
  return npapi::FindMethodId(name, id) && npapi::OffersMethod(id);
}

bool CScriptObject::Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result) {
  return npapi::InvokeMethod(name, args, argCount, result);
}

// Calling the object itself as a function succeeds and leaves result untouched; the base class
// would fail the call.
bool CScriptObject::InvokeDefault(const NPVariant*, uint32_t, NPVariant*) { return true; }

bool CScriptObject::HasProperty(NPIdentifier name) {
  // Without a window the object answers as having no properties.
  return hostWindow_ != nullptr && npapi::HasProperty(hostInstance_, hostWindow_, name);
}

bool CScriptObject::GetProperty(NPIdentifier name, NPVariant* result) {
  return hostWindow_ != nullptr && npapi::GetProperty(hostInstance_, hostWindow_, name, result);
}

bool CScriptObject::SetProperty(NPIdentifier name, const NPVariant* value) {
  return hostWindow_ != nullptr && npapi::SetProperty(hostInstance_, hostWindow_, name, value);
}

namespace {

// The header sits inside the object; the hooks convert back with a cast.
nsScriptObjectBase* ObjectOf(NPObject* header) { return static_cast<nsScriptObjectBase*>(header); }

NPObject* Allocate(NPP instance, NPClass*) {
  NPObject* window = nullptr;
  // With no instance or no plug-in data the object is still made, only with a null window: its
  // methods work, its property hooks answer false. The void pointer is cast to the base class
  // first and then down to CPlugin, since a direct cast would skip any base-pointer adjustment.
  if (instance != nullptr && instance->pdata != nullptr)
    window = static_cast<CPlugin*>(static_cast<nsPluginInstanceBase*>(instance->pdata))->HostWindowObject();
  // An allocation failure gives the browser null instead of an exception crossing its C interface.
  return new (std::nothrow) CScriptObject(instance, window);
}

// The base destructor is virtual, so this also runs ~CScriptObject and releases the window.
void Deallocate(NPObject* header) { delete ObjectOf(header); }
void Invalidate(NPObject* header) { ObjectOf(header)->Invalidate(); }
bool HasMethod(NPObject* header, NPIdentifier name) { return ObjectOf(header)->HasMethod(name); }
bool Invoke(NPObject* header, NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result) {
  return ObjectOf(header)->Invoke(name, args, argCount, result);
}
bool InvokeDefault(NPObject* header, const NPVariant* args, uint32_t argCount, NPVariant* result) {
  return ObjectOf(header)->InvokeDefault(args, argCount, result);
}
bool HasProperty(NPObject* header, NPIdentifier name) { return ObjectOf(header)->HasProperty(name); }
bool GetProperty(NPObject* header, NPIdentifier name, NPVariant* result) {
  return ObjectOf(header)->GetProperty(name, result);
}
bool SetProperty(NPObject* header, NPIdentifier name, const NPVariant* value) {
  return ObjectOf(header)->SetProperty(name, value);
}
// CScriptObject does not override this, nor Enumerate or Construct, so the base class answers
// false.
bool RemoveProperty(NPObject* header, NPIdentifier name) { return ObjectOf(header)->RemoveProperty(name); }
bool Enumerate(NPObject* header, NPIdentifier** names, uint32_t* count) {
  return ObjectOf(header)->Enumerate(names, count);
}
bool Construct(NPObject* header, const NPVariant* args, uint32_t argCount, NPVariant* result) {
  return ObjectOf(header)->Construct(args, argCount, result);
}

}  // namespace

// The initialisers are positional: a hook moved out of NPClass's field order would be called for
// another operation or fail to compile.
NPClass ScriptObjectClass = {
    NP_CLASS_STRUCT_VERSION, Allocate,    Deallocate,  Invalidate,     HasMethod, Invoke,    InvokeDefault,
    HasProperty,             GetProperty, SetProperty, RemoveProperty, Enumerate, Construct,
};
