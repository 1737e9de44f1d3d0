// One plug-in instance per embedding of the MIME type. It draws nothing and
// reads no streams; it hands the browser one scriptable object.
#pragma once

#include "npapi/npapi_types.h"

// The instance's operations, in the slot order browsers' glue of this kind
// keeps. Instances are destroyed through DestroyPluginInstance only.
class nsPluginInstanceBase {
 public:
  virtual bool Init(NPWindow* window) = 0;
  virtual void Shut() = 0;
  virtual bool IsInitialized() = 0;
  virtual NPObject* GetScriptableObject() = 0;
  virtual NPError SetWindow(NPWindow*) { return NPERR_NO_ERROR; }
  virtual NPError NewStream(NPMIMEType, NPStream*, NPBool, uint16_t*) { return NPERR_NO_ERROR; }
  virtual NPError DestroyStream(NPStream*, NPReason) { return NPERR_NO_ERROR; }
  virtual void StreamAsFile(NPStream*, const char*) {}
  virtual int32_t WriteReady(NPStream*) { return 0x0FFFFFFF; }
  virtual int32_t Write(NPStream*, int32_t, int32_t len, void*) { return len; }
  virtual void Print(NPPrint*) {}
  virtual uint16_t HandleEvent(void*) { return 0; }
  virtual void URLNotify(const char*, NPReason, void*) {}
  virtual NPError GetValue(NPPVariable, void*) { return NPERR_NO_ERROR; }
  virtual NPError SetValue(NPNVariable, void*) { return NPERR_NO_ERROR; }

 protected:
  ~nsPluginInstanceBase() = default;
};

class CPlugin final : public nsPluginInstanceBase {
 public:
  explicit CPlugin(NPP instance);
  CPlugin(const CPlugin&) = delete;
  CPlugin& operator=(const CPlugin&) = delete;
  ~CPlugin();

  bool Init(NPWindow* window) override;
  void Shut() override;
  bool IsInitialized() override;
  // The instance's one scriptable object, made on the first request; each
  // call hands the caller one more reference. Null when it cannot be made.
  NPObject* GetScriptableObject() override;

  // The page window's scripting object, held by this instance (may be null).
  NPObject* HostWindowObject() const { return hostWindowObject_; }

 private:
  NPObject* scriptableObject_ = nullptr;
  NPP hostInstance_;
  bool initialized_ = false;
  NPObject* hostWindowObject_ = nullptr;
};

// Null when the instance cannot be made.
nsPluginInstanceBase* CreatePluginInstance(NPP instance);
// Releases the scriptable object and frees the instance; null is ignored.
void DestroyPluginInstance(nsPluginInstanceBase* plugin);
