#include "npapi/plugin.h"

#include <new>

#include "npapi/browser_funcs.h"
#include "npapi/method_names.h"
#include "npapi/script_object.h"

CPlugin::CPlugin(NPP instance) : hostInstance_(instance) {
  npapi::ObtainMethodIds();
  // The browser hands the window object out retained; this instance keeps
  // that reference and gives it back when it is destroyed.
  NPObject* window = nullptr;
  if (npapi::GetValue(instance, NPNVWindowNPObject, &window) == NPERR_NO_ERROR) hostWindowObject_ = window;
}

CPlugin::~CPlugin() {
  if (scriptableObject_ != nullptr) npapi::ReleaseObject(scriptableObject_);
  if (hostWindowObject_ != nullptr) npapi::ReleaseObject(hostWindowObject_);
}

bool CPlugin::Init(NPWindow*) {
  initialized_ = true;
  return true;
}

void CPlugin::Shut() { initialized_ = false; }

bool CPlugin::IsInitialized() { return initialized_; }

NPObject* CPlugin::GetScriptableObject() {
  if (scriptableObject_ == nullptr) scriptableObject_ = npapi::CreateObject(hostInstance_, &ScriptObjectClass);
  if (scriptableObject_ != nullptr) npapi::RetainObject(scriptableObject_);
  return scriptableObject_;
}

nsPluginInstanceBase* CreatePluginInstance(NPP instance) { return new (std::nothrow) CPlugin(instance); }

void DestroyPluginInstance(nsPluginInstanceBase* plugin) {
  // CPlugin is the only kind of instance there is.
  delete static_cast<CPlugin*>(plugin);
}
