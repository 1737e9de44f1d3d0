/*
 * Stands in for a browser so that a plug-in can be loaded, scripted and checked for leaks inside a
 * test. The free functions put into the function table forward to the one FakeBrowser, whose sets
 * of live blocks and live objects decide whether a free or release is valid. Script calls go the
 * other way: arguments are built as variants, passed to the object's class callbacks, and the
 * result is copied out and released. Load has to succeed before a PluginInstance is created,
 * because the instance works through the table that Load has the plug-in fill.
 */
#include "fake_browser.h"

#include <cstdlib>
#include <cstring>
#include <ostream>

namespace {

FakeBrowser& B() { return FakeBrowser::Get(); }

// --- the browser functions the plug-in receives ---

void* MemAlloc(uint32_t size) { return B().Alloc(size); }
void MemFree(void* block) { B().Free(block); }

NPIdentifier GetStringIdentifier(const NPUTF8* name) {
  // Counted here and not in Id, so lookups made by the test helpers don't show up in the number. A
  // null name is counted too.
  B().identifierRequests++;
  return name ? B().Id(name) : nullptr;
}

// Id makes identifiers from strings only, so there is no integer kind to tell apart.
bool IdentifierIsString(NPIdentifier) { return true; }

NPUTF8* UTF8FromIdentifier(NPIdentifier id) {
  std::string name = B().NameOf(id);
  // The copy comes from Alloc, so it counts as a live block until it is given back through
  // memfree. The extra byte holds the NUL: "abc" takes 4 bytes, and an unknown identifier gives an
  // empty string in 1 byte.
  auto* copy = static_cast<char*>(B().Alloc(static_cast<uint32_t>(name.size() + 1)));
  if (copy) std::memcpy(copy, name.c_str(), name.size() + 1);
  return copy;
}

NPError GetValue(NPP instance, NPNVariable variable, void* value) {
  if (variable != NPNVWindowNPObject || !B().windowAvailable) return NPERR_GENERIC_ERROR;
  // The page holds the first reference and Retain adds one for the caller, so a new window leaves
  // here with a count of 2. The caller has to release its own.
  NPObject* window = B().WindowOf(instance);
  *static_cast<NPObject**>(value) = B().Retain(window);
  return NPERR_NO_ERROR;
}

NPObject* CreateObject(NPP instance, NPClass* objectClass) { return B().Create(instance, objectClass); }
NPObject* RetainObject(NPObject* object) { return B().Retain(object); }
void ReleaseObject(NPObject* object) { B().Release(object); }
void ReleaseVariantValue(NPVariant* variant) { B().ReleaseVariant(variant); }

bool HasProperty(NPP, NPObject* object, NPIdentifier name) {
  return object && object->_class->hasProperty && object->_class->hasProperty(object, name);
}
bool GetProperty(NPP, NPObject* object, NPIdentifier name, NPVariant* result) {
  // Set before the callback runs, so a null object or a class without a getter still leaves a
  // readable void result.
  result->type = NPVariantType_Void;
  return object && object->_class->getProperty && object->_class->getProperty(object, name, result);
}
bool SetProperty(NPP, NPObject* object, NPIdentifier name, const NPVariant* value) {
  return object && object->_class->setProperty && object->_class->setProperty(object, name, value);
}

// --- the page window: an object of the browser with integer properties ---

struct FakeWindow : NPObject {
  std::map<NPIdentifier, int32_t> properties;
};

NPObject* WindowAllocate(NPP, NPClass*) { return new FakeWindow(); }
void WindowDeallocate(NPObject* object) { delete static_cast<FakeWindow*>(object); }
bool WindowHasProperty(NPObject* object, NPIdentifier name) {
  return static_cast<FakeWindow*>(object)->properties.count(name) != 0;
}
bool WindowGetProperty(NPObject* object, NPIdentifier name, NPVariant* result) {
  auto& properties = static_cast<FakeWindow*>(object)->properties;
  auto it = properties.find(name);
  if (it == properties.end()) return false;
  result->type = NPVariantType_Int32;
  result->value.intValue = it->second;
  return true;
}
bool WindowSetProperty(NPObject* object, NPIdentifier name, const NPVariant* value) {
  // Only Int32 is accepted; a double is refused even if its value is whole, and the stored
  // property stays as it was.
  if (value->type != NPVariantType_Int32) return false;
  static_cast<FakeWindow*>(object)->properties[name] = value->value.intValue;
  return true;
}

// The four nulls after the deallocator are invalidate, hasMethod, invoke and invokeDefault. A
// window therefore has properties but no methods, and must not be passed to FakeBrowser::Invoke,
// which calls through the pointer unchecked.
NPClass windowClass = {NP_CLASS_STRUCT_VERSION, WindowAllocate, WindowDeallocate, nullptr, nullptr, nullptr,
                       nullptr, WindowHasProperty, WindowGetProperty, WindowSetProperty, nullptr, nullptr,
                       nullptr};

void FillTable(NPNetscapeFuncs& funcs) {
  // Clearing first leaves every entry not assigned below null.
  funcs = {};
  funcs.size = sizeof(NPNetscapeFuncs);
  // Major version in the high byte, minor in the low one: 1 and 2 would give 0x0102, or 258.
  funcs.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  funcs.memalloc = MemAlloc;
  funcs.memfree = MemFree;
  funcs.getvalue = GetValue;
  funcs.getstringidentifier = GetStringIdentifier;
  funcs.identifierisstring = IdentifierIsString;
  funcs.utf8fromidentifier = UTF8FromIdentifier;
  funcs.createobject = CreateObject;
  funcs.retainobject = RetainObject;
  funcs.releaseobject = ReleaseObject;
  funcs.getproperty = GetProperty;
  funcs.setproperty = SetProperty;
  funcs.hasproperty = HasProperty;
  funcs.releasevariantvalue = ReleaseVariantValue;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Returned& value) {
  out << (value.ok ? "ok " : "failed ");
  switch (value.type) {
    case NPVariantType_String:
      return out << "text \"" << value.text << "\"";
    case NPVariantType_Int32:
      return out << "integer " << value.integer;
    case NPVariantType_Void:
      return out << "no result";
    default:
      return out << "variant type " << static_cast<int>(value.type);
  }
}

Returned TextResult(const std::string& text) { return {true, NPVariantType_String, text, 0}; }
Returned IntegerResult(int32_t value) { return {true, NPVariantType_Int32, "", value}; }
Returned NoResult() { return {true, NPVariantType_Void, "", 0}; }
Returned FailedCall() { return {false, NPVariantType_Void, "", 0}; }

// --- arguments ---

Args& Args::Str(const std::string& bytes) {
  // An empty string still gets one byte, so its pointer is not null while its length stays 0. The
  // variant points into this buffer, which keeps its address when either vector grows.
  std::shared_ptr<char[]> copy(new char[bytes.size() ? bytes.size() : 1]);
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  NPVariant v = {};
  v.type = NPVariantType_String;
  v.value.stringValue.UTF8Characters = copy.get();
  v.value.stringValue.UTF8Length = static_cast<uint32_t>(bytes.size());
  strings_.push_back(std::move(copy));
  variants_.push_back(v);
  return *this;
}

Args& Args::Int(int32_t value) {
  NPVariant v = {};
  v.type = NPVariantType_Int32;
  v.value.intValue = value;
  variants_.push_back(v);
  return *this;
}

Args& Args::Dbl(double value) {
  NPVariant v = {};
  v.type = NPVariantType_Double;
  v.value.doubleValue = value;
  variants_.push_back(v);
  return *this;
}

Args& Args::Bool(bool value) {
  NPVariant v = {};
  v.type = NPVariantType_Bool;
  v.value.boolValue = value;
  variants_.push_back(v);
  return *this;
}

Args& Args::Null() {
  NPVariant v = {};
  v.type = NPVariantType_Null;
  variants_.push_back(v);
  return *this;
}

Args& Args::Void() {
  variants_.push_back(NPVariant{});
  return *this;
}

Args& Args::Obj(NPObject* object) {
  NPVariant v = {};
  v.type = NPVariantType_Object;
  v.value.objectValue = object;
  variants_.push_back(v);
  return *this;
}

// --- the browser ---

FakeBrowser& FakeBrowser::Get() {
  static FakeBrowser browser;
  return browser;
}

// Blocks, objects and windows that are still live stay tracked, so a leak from before the call
// still shows in LiveBlocks and LiveObjects. Refilling the table undoes entries a test has
// replaced.
void FakeBrowser::Reset() {
  identifierRequests = 0;
  badFrees = 0;
  badReleases = 0;
  windowAvailable = true;
  FillTable(funcs);
}

NPError FakeBrowser::Load(NP_GetEntryPointsFn getEntryPoints, NP_InitializeFn initialize) {
  FillTable(funcs);
  plugin = {};
  plugin.size = sizeof(NPPluginFuncs);
  NPError error = getEntryPoints(&plugin);
  // A failure here is returned as it is, and initialize is not called.
  if (error != NPERR_NO_ERROR) return error;
  return initialize(&funcs);
}

NPIdentifier FakeBrowser::Id(const std::string& name) {
  // The map finds the same slot for a repeated name, so equal names give the same pointer and
  // identifiers can be compared by address. The string is held through a pointer and doesn't move
  // when the map grows.
  auto& slot = identifiers_[name];
  if (!slot) slot = std::make_unique<std::string>(name);
  return slot.get();
}

std::string FakeBrowser::NameOf(NPIdentifier id) const {
  // Searches by address and never dereferences id, so an unknown pointer is harmless and yields an
  // empty name.
  for (const auto& [name, stored] : identifiers_)
    if (stored.get() == id) return name;
  return "";
}

void* FakeBrowser::Alloc(uint32_t size) {
  void* block = std::malloc(size ? size : 1);
  if (block) blocks_.insert(block);
  return block;
}

void FakeBrowser::Free(void* block) {
  if (block == nullptr) return;
  // Erasing doubles as the check: a second free of the same block finds nothing, is counted, and
  // never reaches std::free, so the test can go on and report it.
  if (blocks_.erase(block) == 0) {
    badFrees++;
    return;
  }
  std::free(block);
}

NPObject* FakeBrowser::Create(NPP instance, NPClass* objectClass) {
  if (objectClass == nullptr) return nullptr;
  NPObject* object = objectClass->allocate ? objectClass->allocate(instance, objectClass)
                                           : static_cast<NPObject*>(std::calloc(1, sizeof(NPObject)));
  if (object == nullptr) return nullptr;
  // Set here for both ways of allocating, so an allocate callback need not fill in the class or
  // the count. The initial reference belongs to the caller.
  object->_class = objectClass;
  object->referenceCount = 1;
  objects_.insert(object);
  return object;
}

NPObject* FakeBrowser::Retain(NPObject* object) {
  if (object == nullptr) return nullptr;
  if (!IsAlive(object)) {
    // Retaining a dead object shares the counter with bad releases; the object's memory is not
    // touched.
    badReleases++;
    return object;
  }
  object->referenceCount++;
  return object;
}

void FakeBrowser::Release(NPObject* object) {
  if (object == nullptr) return;
  if (!IsAlive(object)) {
    badReleases++;
    return;
  }
  // With a count of 2 this drops to 1 and returns; from 1 it reaches 0 and the object is taken
  // down.
  if (--object->referenceCount > 0) return;
  // Both records go before the memory does, so a callback that comes back during deallocation
  // already sees the object as dead, and WindowOf can't return a stale window.
  objects_.erase(object);
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->second == object) {
      windows_.erase(it);
      break;
    }
  }
  if (object->_class->deallocate)
    object->_class->deallocate(object);
  else
    std::free(object);
}

void FakeBrowser::ReleaseVariant(NPVariant* variant) {
  if (variant->type == NPVariantType_String) Free(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
  if (variant->type == NPVariantType_Object) Release(variant->value.objectValue);
  *variant = NPVariant{};
}

// The window is made on first use with a count of 1, which is the page's reference. The pointer
// returned is not retained for the caller.
NPObject* FakeBrowser::WindowOf(NPP instance) {
  auto it = windows_.find(instance);
  if (it != windows_.end()) return it->second;
  NPObject* window = Create(instance, &windowClass);
  windows_[instance] = window;
  return window;
}

void FakeBrowser::ClosePage(NPP instance) {
  // Looks the window up directly, since WindowOf would create one just to close it. If the plug-in
  // still holds a reference, the window survives this and keeps counting in LiveObjects.
  auto it = windows_.find(instance);
  if (it != windows_.end()) Release(it->second);
}

void FakeBrowser::SetWindowProperty(NPP instance, const std::string& name, int32_t value) {
  static_cast<FakeWindow*>(WindowOf(instance))->properties[Id(name)] = value;
}

bool FakeBrowser::WindowProperty(NPP instance, const std::string& name, int32_t& value) {
  auto& properties = static_cast<FakeWindow*>(WindowOf(instance))->properties;
  auto it = properties.find(Id(name));
  if (it == properties.end()) return false;
  value = it->second;
  return true;
}

Returned FakeBrowser::Invoke(NPObject* object, const std::string& method, const Args& args) {
  return Invoke(object, Id(method), args.data(), args.size());
}

namespace {

// Copies the value out before releasing the variant, because the release frees the string's bytes.
// Text is taken by length and needs no NUL. For other types only the type is kept, so two
// different doubles decode as equal.
Returned Decode(bool ok, NPVariant& result) {
  Returned decoded;
  decoded.ok = ok;
  decoded.type = result.type;
  if (result.type == NPVariantType_String)
    decoded.text.assign(result.value.stringValue.UTF8Characters, result.value.stringValue.UTF8Length);
  if (result.type == NPVariantType_Int32) decoded.integer = result.value.intValue;
  B().ReleaseVariant(&result);
  return decoded;
}

}  // namespace

Returned FakeBrowser::Invoke(NPObject* object, NPIdentifier method, const NPVariant* args, uint32_t count) {
  NPVariant result = {};
  bool ok = object->_class->invoke(object, method, args, count, &result);
  return Decode(ok, result);
}

Returned FakeBrowser::InvokeDefault(NPObject* object, const Args& args) {
  NPVariant result = {};
  bool ok = object->_class->invokeDefault(object, args.data(), args.size(), &result);
  return Decode(ok, result);
}

bool FakeBrowser::HasProperty(NPObject* object, const std::string& name) {
  return object->_class->hasProperty(object, Id(name));
}

bool FakeBrowser::GetIntProperty(NPObject* object, const std::string& name, int32_t& value) {
  NPVariant result = {};
  if (!object->_class->getProperty(object, Id(name), &result)) return false;
  bool isInt = result.type == NPVariantType_Int32;
  if (isInt) value = result.value.intValue;
  // Released whatever its type, so a string or object result doesn't leak; value is written only
  // for an Int32.
  ReleaseVariant(&result);
  return isInt;
}

bool FakeBrowser::SetIntProperty(NPObject* object, const std::string& name, int32_t value) {
  NPVariant v = {};
  v.type = NPVariantType_Int32;
  v.value.intValue = value;
  return object->_class->setProperty(object, Id(name), &v);
}

// --- an instance ---

PluginInstance::PluginInstance(FakeBrowser& browser, bool create) : browser_(browser) {
  if (create) New();
}

// The plug-in is destroyed first, while its page window and the held objects still exist. The page
// closes last, and its window is found by the address of record_.
PluginInstance::~PluginInstance() {
  if (alive_) Destroy();
  for (NPObject* object : held_) browser_.Release(object);
  browser_.ClosePage(&record_);
}

NPError PluginInstance::New() {
  static char mimeType[] = "application/NPTarvel58214";
  NPError error = browser_.plugin.newp(mimeType, &record_, NP_EMBED, 0, nullptr, nullptr, nullptr);
  alive_ = error == NPERR_NO_ERROR;
  return error;
}

NPError PluginInstance::Destroy() {
  // Cleared whatever the plug-in answers, so the destructor doesn't destroy the instance a second
  // time.
  alive_ = false;
  return browser_.plugin.destroy(&record_, nullptr);
}

NPError PluginInstance::SetWindow(void* nativeWindow) {
  // Lives only for this call, so the plug-in must copy what it wants to keep.
  NPWindow window = {};
  window.window = nativeWindow;
  window.width = 1;
  window.height = 1;
  window.type = NPWindowTypeWindow;
  return browser_.plugin.setwindow(&record_, &window);
}

NPObject* PluginInstance::Scriptable() {
  NPObject* object = nullptr;
  if (browser_.plugin.getvalue(&record_, NPPVpluginScriptableNPObject, &object) != NPERR_NO_ERROR) return nullptr;
  // Each successful call adds an entry, even for the same object: three calls mean three releases
  // in the destructor. This relies on getvalue handing out a new reference each time.
  if (object) held_.push_back(object);
  return object;
}

Returned PluginInstance::Call(const std::string& method, const Args& args) {
  // Asks for the object anew on every call, so each one adds a held reference that lasts until the
  // instance ends. No object gives the same outcome as a failed call.
  NPObject* object = Scriptable();
  if (object == nullptr) return FailedCall();
  return browser_.Invoke(object, method, args);
}
