// The plug-in's exports and the plug-in side of the function table. Every
// entry answers a null handle and a handle without an instance itself, so an
// instance is only ever reached through a live NPP.
#include "npapi/browser_funcs.h"
#include "npapi/npapi_types.h"
#include "npapi/plugin.h"

namespace {

// Reads back the pointer New stored in pdata. Both sides use nsPluginInstanceBase*, so the round
// trip through void* restores the same address; storing another pointer type there would break the
// cast. It dereferences instance, so callers test the handle for null first, then test the result,
// which is null once Destroy has run.
nsPluginInstanceBase* PluginOf(NPP instance) { return static_cast<nsPluginInstanceBase*>(instance->pdata); }

NPError New(NPMIMEType, NPP instance, uint16_t, int16_t, char**, char**, NPSavedData*) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  // The constructor behind this call already asks the browser for the page's window object, at a
  // time when pdata doesn't yet point to the new instance.
  nsPluginInstanceBase* plugin = CreatePluginInstance(instance);
  if (plugin == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
  instance->pdata = plugin;
  return NPERR_NO_ERROR;
}

NPError Destroy(NPP instance, NPSavedData**) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  nsPluginInstanceBase* plugin = PluginOf(instance);
  // A handle whose pdata is null has nothing to free, so a second Destroy on the same handle
  // succeeds without deleting twice.
  if (plugin == nullptr) return NPERR_NO_ERROR;
  plugin->Shut();
  DestroyPluginInstance(plugin);
  // Clearing the slot makes later calls on this handle take their no-instance path instead of
  // reaching freed memory.
  instance->pdata = nullptr;
  return NPERR_NO_ERROR;
}

NPError SetWindow(NPP instance, NPWindow* window) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  if (window == nullptr) return NPERR_GENERIC_ERROR;
  nsPluginInstanceBase* plugin = PluginOf(instance);
  if (plugin == nullptr) return NPERR_GENERIC_ERROR;
  // The first window with a real handle goes to Init, the rest to SetWindow. For handles null, H,
  // H in turn, the calls are SetWindow, Init, SetWindow. Shut resets the initialized state, so the
  // choice depends on the instance and not on a count kept here.
  if (!plugin->IsInitialized() && window->window != nullptr)
    return plugin->Init(window) ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
  return plugin->SetWindow(window);
}

NPError NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* streamType) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  nsPluginInstanceBase* plugin = PluginOf(instance);
  if (plugin == nullptr) return NPERR_GENERIC_ERROR;
  return plugin->NewStream(type, stream, seekable, streamType);
}

NPError DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  nsPluginInstanceBase* plugin = PluginOf(instance);
  if (plugin == nullptr) return NPERR_GENERIC_ERROR;
  return plugin->DestroyStream(stream, reason);
}

void StreamAsFile(NPP instance, NPStream* stream, const char* fileName) {
  if (instance == nullptr || PluginOf(instance) == nullptr) return;
  PluginOf(instance)->StreamAsFile(stream, fileName);
}

int32_t WriteReady(NPP instance, NPStream* stream) {
  // Room for 268,435,455 bytes, the same answer the base class gives, so a stream isn't held up
  // for lack of an instance.
  if (instance == nullptr || PluginOf(instance) == nullptr) return 0x0FFFFFFF;
  return PluginOf(instance)->WriteReady(stream);
}

int32_t Write(NPP instance, NPStream* stream, int32_t offset, int32_t length, void* buffer) {
  // Returning the full length reports the buffer as consumed; the data is dropped.
  if (instance == nullptr || PluginOf(instance) == nullptr) return length;
  return PluginOf(instance)->Write(stream, offset, length, buffer);
}

void Print(NPP instance, NPPrint* print) {
  if (instance == nullptr || PluginOf(instance) == nullptr) return;
  PluginOf(instance)->Print(print);
}

int16_t HandleEvent(NPP instance, void* event) {
  if (instance == nullptr || PluginOf(instance) == nullptr) return 0;
  // The instance answers with uint16_t but the table slot is int16_t, hence the cast. The 0 above
  // means the event was not handled.
  return static_cast<int16_t>(PluginOf(instance)->HandleEvent(event));
}

void URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData) {
  if (instance == nullptr || PluginOf(instance) == nullptr) return;
  PluginOf(instance)->URLNotify(url, reason, notifyData);
}

NPError GetValue(NPP instance, NPPVariable variable, void* value) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  nsPluginInstanceBase* plugin = PluginOf(instance);
  if (plugin == nullptr) return NPERR_GENERIC_ERROR;
  // Handled here because the object comes from its own virtual method, not from GetValue. The
  // value pointer is then an NPObject**, and GetScriptableObject has added a reference that the
  // caller must release.
  if (variable == NPPVpluginScriptableNPObject) {
    *static_cast<NPObject**>(value) = plugin->GetScriptableObject();
    return NPERR_NO_ERROR;
  }
  return plugin->GetValue(variable, value);
}

NPError SetValue(NPP instance, NPNVariable variable, void* value) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  nsPluginInstanceBase* plugin = PluginOf(instance);
  if (plugin == nullptr) return NPERR_GENERIC_ERROR;
  return plugin->SetValue(variable, value);
}

}  // namespace

extern "C" {

NPError NP_EXPORT_CALL NP_GetEntryPoints(NPPluginFuncs* funcs) {
  if (funcs == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  // The size field is the browser's and is left as it is; every slot
  // written lies within the first 0.27 table, which every 0.27 browser has.
  funcs->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  // These functions have internal linkage, so the browser reaches them only through the pointers
  // stored here. javaClass and the slots after setvalue are not written and keep what the caller
  // put there.
  funcs->newp = New;
  funcs->destroy = Destroy;
  funcs->setwindow = SetWindow;
  funcs->newstream = NewStream;
  funcs->destroystream = DestroyStream;
  funcs->asfile = StreamAsFile;
  funcs->writeready = WriteReady;
  funcs->write = Write;
  funcs->print = Print;
  funcs->event = HandleEvent;
  funcs->urlnotify = URLNotify;
  funcs->getvalue = GetValue;
  funcs->setvalue = SetValue;
  return NPERR_NO_ERROR;
}

// Has to come before the first New, since constructing an instance already calls the browser
// through this table.
NPError NP_EXPORT_CALL NP_Initialize(NPNetscapeFuncs* browserFuncs) {
  npapi::SetBrowserFuncs(browserFuncs);
  return NPERR_NO_ERROR;
}

// Instances are freed one by one in Destroy, so nothing is released here.
NPError NP_EXPORT_CALL NP_Shutdown() { return NPERR_NO_ERROR; }

}  // extern "C"
