// The scriptable object page script calls: one per plug-in instance, made by
// the browser through ScriptObjectClass, alive until the browser's last
// reference goes (possibly after its instance).
#pragma once

#include "npapi/npapi_types.h"

// The operations behind the NPClass hooks, in slot order, with the answers
// of an object that offers nothing.
class nsScriptObjectBase : public NPObject {
 public:
  explicit nsScriptObjectBase(NPP instance) : NPObject{}, hostInstance_(instance) {}
  nsScriptObjectBase(const nsScriptObjectBase&) = delete;
  nsScriptObjectBase& operator=(const nsScriptObjectBase&) = delete;
  virtual ~nsScriptObjectBase() = default;

  virtual void Invalidate() {}
  virtual bool HasMethod(NPIdentifier) { return false; }
  virtual bool Invoke(NPIdentifier, const NPVariant*, uint32_t, NPVariant*) { return false; }
  virtual bool InvokeDefault(const NPVariant*, uint32_t, NPVariant*) { return false; }
  virtual bool HasProperty(NPIdentifier) { return false; }
  virtual bool GetProperty(NPIdentifier, NPVariant*) { return false; }
  virtual bool SetProperty(NPIdentifier, const NPVariant*) { return false; }
  virtual bool RemoveProperty(NPIdentifier) { return false; }
  virtual bool Enumerate(NPIdentifier**, uint32_t*) { return false; }
  virtual bool Construct(const NPVariant*, uint32_t, NPVariant*) { return false; }

 protected:
  NPP hostInstance_;
};

class CScriptObject final : public nsScriptObjectBase {
 public:
  // hostWindow: the page window's object of the instance, or null; the
  // object keeps a reference of its own while it lives.
  CScriptObject(NPP instance, NPObject* hostWindow);
  ~CScriptObject() override;

  bool HasMethod(NPIdentifier name) override;
  bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result) override;
  bool InvokeDefault(const NPVariant* args, uint32_t argCount, NPVariant* result) override;
  // The object has no properties of its own: they are the page window's.
  bool HasProperty(NPIdentifier name) override;
  bool GetProperty(NPIdentifier name, NPVariant* result) override;
  bool SetProperty(NPIdentifier name, const NPVariant* value) override;

 private:
  NPObject* hostWindow_;
};

// The class record of the scriptable object (structure version 3, every hook).
extern NPClass ScriptObjectClass;
