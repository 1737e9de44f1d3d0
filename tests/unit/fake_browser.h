// The browser side of the plug-in interface, for tests: a full browser
// function table that keeps string identifiers, allocates and frees memory
// with a count of live blocks, counts object references, and gives every
// instance a page window object of its own with a property map. Portable:
// the native unit tests link the plug-in directly, the Windows host
// (tests/npapi-host) loads the DLL and hands its exports to Load().
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "npapi/npapi_types.h"

using NP_GetEntryPointsFn = NPError(NP_EXPORT_CALL*)(NPPluginFuncs*);
using NP_InitializeFn = NPError(NP_EXPORT_CALL*)(NPNetscapeFuncs*);

// A value handed back by a script call, decoded; its variant has already
// been released through the browser's own functions.
struct Returned {
  bool ok = false;
  NPVariantType type = NPVariantType_Void;
  std::string text;   // String
  int32_t integer = 0;  // Int32
  bool operator==(const Returned&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Returned& value);

// Outcomes a test compares against.
Returned TextResult(const std::string& text);
Returned IntegerResult(int32_t value);
Returned NoResult();      // success, nothing set
Returned FailedCall();    // failure, nothing set

// Argument variants. Strings own their bytes in an exact-size allocation
// without a terminating NUL, so a read past the stated length is caught.
class Args {
 public:
  Args& Str(const std::string& bytes);
  Args& Int(int32_t value);
  Args& Dbl(double value);
  Args& Bool(bool value);
  Args& Null();
  Args& Void();
  Args& Obj(NPObject* object);
  const NPVariant* data() const { return variants_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(variants_.size()); }

 private:
  std::vector<NPVariant> variants_;
  std::vector<std::shared_ptr<char[]>> strings_;  // shared: copies of the list point to the same bytes
};

class FakeBrowser {
 public:
  // The browser functions are plain functions of the process: one browser.
  static FakeBrowser& Get();

  // Forgets everything: identifiers stay valid (as in a browser), counters start again.
  void Reset();

  // The handshake of a Windows browser: a zeroed plug-in table whose size is
  // set, NP_GetEntryPoints, then NP_Initialize with the full browser table.
  NPError Load(NP_GetEntryPointsFn getEntryPoints, NP_InitializeFn initialize);

  NPNetscapeFuncs funcs = {};  // the table the plug-in received
  NPPluginFuncs plugin = {};   // the table the plug-in filled

  // Identifiers.
  NPIdentifier Id(const std::string& name);
  std::string NameOf(NPIdentifier id) const;
  int identifierRequests = 0;

  // Memory from memalloc not yet given back; frees of unknown blocks.
  size_t LiveBlocks() const { return blocks_.size(); }
  int badFrees = 0;

  // Objects made by createobject (and the page windows) not yet deallocated;
  // releases of objects that are not alive.
  size_t LiveObjects() const { return objects_.size(); }
  bool IsAlive(NPObject* object) const { return objects_.count(object) != 0; }
  int badReleases = 0;

  // Page windows: getvalue(NPNVWindowNPObject) hands the instance's window
  // out retained. windowAvailable false makes the request fail.
  bool windowAvailable = true;
  NPObject* WindowOf(NPP instance);
  // The page's own reference to its window, given up when the page closes.
  void ClosePage(NPP instance);
  // Properties of a page window, by name.
  void SetWindowProperty(NPP instance, const std::string& name, int32_t value);
  bool WindowProperty(NPP instance, const std::string& name, int32_t& value);

  // A script call as the browser makes it: the result starts void, and is
  // released after it has been read.
  Returned Invoke(NPObject* object, const std::string& method, const Args& args);
  Returned Invoke(NPObject* object, NPIdentifier method, const NPVariant* args, uint32_t count);
  Returned InvokeDefault(NPObject* object, const Args& args);
  // Property access on an object through its class, as the browser does.
  bool HasProperty(NPObject* object, const std::string& name);
  bool GetIntProperty(NPObject* object, const std::string& name, int32_t& value);
  bool SetIntProperty(NPObject* object, const std::string& name, int32_t value);

  // --- used by the browser functions in fake_browser.cpp ---
  void* Alloc(uint32_t size);
  void Free(void* block);
  NPObject* Create(NPP instance, NPClass* objectClass);
  NPObject* Retain(NPObject* object);
  void Release(NPObject* object);
  void ReleaseVariant(NPVariant* variant);

 private:
  std::map<std::string, std::unique_ptr<std::string>> identifiers_;  // the identifier is the string's address
  std::set<void*> blocks_;
  std::set<NPObject*> objects_;
  std::map<NPP, NPObject*> windows_;
};

// One embedding of the plug-in in a page, driven through the plug-in's table.
class PluginInstance {
 public:
  explicit PluginInstance(FakeBrowser& browser, bool create = true);
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;
  // Destroys the instance if it is alive, gives back the references it took
  // and closes its page.
  ~PluginInstance();

  NPError New();
  NPError Destroy();
  NPError SetWindow(void* nativeWindow);
  // NPP_GetValue(15): the object, whose reference this instance keeps and
  // gives back at its end.
  NPObject* Scriptable();
  Returned Call(const std::string& method, const Args& args = Args());

  NPP npp() { return &record_; }

 private:
  FakeBrowser& browser_;
  NPP_t record_ = {};
  bool alive_ = false;
  std::vector<NPObject*> held_;
};
