// Our declarations of the Netscape plug-in interface, function tables of
// version 0.27, in the 64-bit Windows layout. Only what the plug-in and our
// own test browser use is declared; the tables keep every slot so that the
// offsets are the ones a browser expects.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// Applies to the three exports, not to the function pointers in the tables. It matters in 32-bit
// builds; 64-bit Windows has a single convention and the compiler ignores the keyword.
#define NP_EXPORT_CALL __stdcall
#else
#define NP_EXPORT_CALL
#endif

// Scalars.
using NPBool = unsigned char;
using NPError = int16_t;
using NPReason = int16_t;
using NPMIMEType = char*;
using NPUTF8 = char;
using NPIdentifier = void*;

// Error codes.
constexpr NPError NPERR_NO_ERROR = 0;
constexpr NPError NPERR_GENERIC_ERROR = 1;
// For a null NPP. A handle that is valid but has no instance gets NPERR_GENERIC_ERROR from the
// entries that need one.
constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
constexpr NPError NPERR_INVALID_FUNCTABLE_ERROR = 3;
constexpr NPError NPERR_MODULE_LOAD_FAILED_ERROR = 4;
constexpr NPError NPERR_OUT_OF_MEMORY_ERROR = 5;
constexpr NPError NPERR_INVALID_PARAM = 9;

// Versions: the version field is (major << 8) | minor.
constexpr uint16_t NP_VERSION_MAJOR = 0;
// With major 0 the version field comes to (0 << 8) | 27 = 27.
constexpr uint16_t NP_VERSION_MINOR = 27;

// NP_EMBED and NP_FULL are values of a mode: the one passed to newp and the one in NPPrint.
constexpr uint16_t NP_EMBED = 1;
constexpr uint16_t NP_FULL = 2;
// A stream type, written through the streamType argument of newstream. It shares the number 1 with
// NP_EMBED but is not a mode.
constexpr uint16_t NP_NORMAL = 1;

// Values the plug-in answers (NPP_GetValue) and the browser answers
// (NPN_GetValue). Only the ones this system names are listed.
enum NPPVariable {
  // The variable decides what the void* beside it points to; for NPPVpluginScriptableNPObject it
  // is an NPObject**.
  NPPVpluginNameString = 1,
  NPPVpluginDescriptionString = 2,
  NPPVpluginWindowBool = 3,
  NPPVpluginScriptableNPObject = 15,
};

// Numbered separately from NPPVariable: 15 is the window object here but the plug-in's scriptable
// object there, so the two enums must not be mixed.
enum NPNVariable {
  NPNVnetscapeWindow = 3,
  NPNVWindowNPObject = 15,
  NPNVPluginElementNPObject = 16,
};

enum NPWindowType {
  NPWindowTypeWindow = 1,
  NPWindowTypeDrawable = 2,
};

// The instance record; pdata belongs to the plug-in, ndata to the browser.
struct NPP_t {
  // Set when the instance is made and nulled when it is destroyed; the entry points read null as
  // no instance.
  void* pdata;
  void* ndata;
};
using NPP = NPP_t*;

struct NPSavedData {
  int32_t len;
  void* buf;
};

// The order is top, left, bottom, right, so a positional initializer in x, y order would swap the
// axes.
struct NPRect {
  uint16_t top;
  uint16_t left;
  uint16_t bottom;
  uint16_t right;
};

// On 64 bits the handle and four 32-bit fields put clipRect at 8 + 16 = 24 and type at 32; the 4
// bytes of type are padded up to a size of 40.
struct NPWindow {
  void* window;  // HWND when windowed
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  NPRect clipRect;
  NPWindowType type;
};

struct NPStream {
  void* pdata;
  void* ndata;
  const char* url;
  // The two 32-bit fields share one 8-byte unit, which keeps notifyData at 32 and headers at 40.
  uint32_t end;
  uint32_t lastmodified;
  void* notifyData;
  const char* headers;
};

// A singly linked list: next leads to the following range and null ends it.
struct NPByteRange {
  int32_t offset;
  uint32_t length;
  NPByteRange* next;
};

// The 2-byte event is followed by padding to the next pointer boundary, so wParam sits at 8 and
// the record takes 24 bytes on 64 bits.
struct NPEvent {
  uint16_t event;
  uintptr_t wParam;
  uintptr_t lParam;
};

struct NPFullPrint {
  NPBool pluginPrinted;
  NPBool printOne;
  void* platformPrint;
};

struct NPEmbedPrint {
  NPWindow window;
  void* platformPrint;
};

// The mode tells which union member is valid: NP_FULL means fullPrint, NP_EMBED means embedPrint.
// On 64 bits the union starts at 8 and its larger member takes 40 + 8 = 48 bytes, giving 56.
struct NPPrint {
  uint16_t mode;
  union {
    NPFullPrint fullPrint;
    NPEmbedPrint embedPrint;
  } print;
};

// Scripting objects.
struct NPClass;

// The common head of scripting objects. An implementation may place its own fields after it when
// its class's allocate function makes a larger block. The count is changed through retainobject
// and releaseobject, not by hand.
struct NPObject {
  NPClass* _class;
  uint32_t referenceCount;
};

// Readers must go by UTF8Length; strlen could run past the end of the characters.
struct NPString {
  const NPUTF8* UTF8Characters;
  uint32_t UTF8Length;  // bytes, no terminating NUL counted or promised
};

enum NPVariantType {
  NPVariantType_Void = 0,
  NPVariantType_Null = 1,
  NPVariantType_Bool = 2,
  NPVariantType_Int32 = 3,
  NPVariantType_Double = 4,
  NPVariantType_String = 5,
  NPVariantType_Object = 6,
};

// A tagged value: read only the union member that type names, and none for Void or Null. The union
// needs 8-byte alignment and holds a 16-byte NPString, so on 64 bits value starts at 8 and the
// whole takes 24. String and object results hold memory or a reference until releasevariantvalue
// is called.
struct NPVariant {
  NPVariantType type;
  union {
    bool boolValue;
    int32_t intValue;
    double doubleValue;
    NPString stringValue;
    NPObject* objectValue;
  } value;
};

using NPAllocateFunctionPtr = NPObject* (*)(NPP npp, NPClass* aClass);
using NPDeallocateFunctionPtr = void (*)(NPObject* obj);
using NPInvalidateFunctionPtr = void (*)(NPObject* obj);
using NPHasMethodFunctionPtr = bool (*)(NPObject* obj, NPIdentifier name);
using NPInvokeFunctionPtr = bool (*)(NPObject* obj, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                                     NPVariant* result);
using NPInvokeDefaultFunctionPtr = bool (*)(NPObject* obj, const NPVariant* args, uint32_t argCount,
                                            NPVariant* result);
using NPHasPropertyFunctionPtr = bool (*)(NPObject* obj, NPIdentifier name);
using NPGetPropertyFunctionPtr = bool (*)(NPObject* obj, NPIdentifier name, NPVariant* result);
using NPSetPropertyFunctionPtr = bool (*)(NPObject* obj, NPIdentifier name, const NPVariant* value);
using NPRemovePropertyFunctionPtr = bool (*)(NPObject* obj, NPIdentifier name);
using NPEnumerationFunctionPtr = bool (*)(NPObject* obj, NPIdentifier** value, uint32_t* count);
using NPConstructFunctionPtr = bool (*)(NPObject* obj, const NPVariant* args, uint32_t argCount,
                                        NPVariant* result);

// Version 3 tells the browser that the class record reaches as far as construct; with a lower
// number the last slots would not be consulted.
constexpr uint32_t NP_CLASS_STRUCT_VERSION = 3;

// One table shared by the objects of a class. On 64 bits structVersion is padded to 8 bytes and
// twelve pointers follow, so construct lies at 8 + 11 * 8 = 96 and the size is 104.
struct NPClass {
  uint32_t structVersion;
  NPAllocateFunctionPtr allocate;
  NPDeallocateFunctionPtr deallocate;
  NPInvalidateFunctionPtr invalidate;
  NPHasMethodFunctionPtr hasMethod;
  NPInvokeFunctionPtr invoke;
  NPInvokeDefaultFunctionPtr invokeDefault;
  NPHasPropertyFunctionPtr hasProperty;
  NPGetPropertyFunctionPtr getProperty;
  NPSetPropertyFunctionPtr setProperty;
  NPRemovePropertyFunctionPtr removeProperty;
  NPEnumerationFunctionPtr enumerate;
  NPConstructFunctionPtr construct;
};

// The plug-in's function table, filled by NP_GetEntryPoints.
using NPP_NewProcPtr = NPError (*)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char** argn,
                                   char** argv, NPSavedData* saved);
using NPP_DestroyProcPtr = NPError (*)(NPP instance, NPSavedData** save);
using NPP_SetWindowProcPtr = NPError (*)(NPP instance, NPWindow* window);
using NPP_NewStreamProcPtr = NPError (*)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                                         uint16_t* stype);
using NPP_DestroyStreamProcPtr = NPError (*)(NPP instance, NPStream* stream, NPReason reason);
using NPP_StreamAsFileProcPtr = void (*)(NPP instance, NPStream* stream, const char* fname);
using NPP_WriteReadyProcPtr = int32_t (*)(NPP instance, NPStream* stream);
using NPP_WriteProcPtr = int32_t (*)(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
using NPP_PrintProcPtr = void (*)(NPP instance, NPPrint* platformPrint);
using NPP_HandleEventProcPtr = int16_t (*)(NPP instance, void* event);
using NPP_URLNotifyProcPtr = void (*)(NPP instance, const char* url, NPReason reason, void* notifyData);
using NPP_GetValueProcPtr = NPError (*)(NPP instance, NPPVariable variable, void* value);
using NPP_SetValueProcPtr = NPError (*)(NPP instance, NPNVariable variable, void* value);
using NPP_GotFocusPtr = NPBool (*)(NPP instance, int focusDirection);
using NPP_LostFocusPtr = void (*)(NPP instance);
using NPP_URLRedirectNotifyPtr = void (*)(NPP instance, const char* url, int32_t status, void* notifyData);
using NPP_ClearSiteDataPtr = NPError (*)(const char* site, uint64_t flags, uint64_t maxAge);
using NPP_GetSitesWithDataPtr = char** (*)();
using NPP_DidCompositePtr = void (*)(NPP instance);

// Slots are found by offset, so they may not be reordered or removed. On 64 bits the two 16-bit
// fields are padded to 8 bytes and slot n, counted from 0, lies at 8 + n * 8: getvalue is slot 12,
// at 104.
struct NPPluginFuncs {
  uint16_t size;
  uint16_t version;
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  NPP_NewStreamProcPtr newstream;
  NPP_DestroyStreamProcPtr destroystream;
  NPP_StreamAsFileProcPtr asfile;
  NPP_WriteReadyProcPtr writeready;
  NPP_WriteProcPtr write;
  NPP_PrintProcPtr print;
  NPP_HandleEventProcPtr event;
  NPP_URLNotifyProcPtr urlnotify;
  // Held as a plain pointer to keep getvalue and setvalue in their places.
  void* javaClass;
  NPP_GetValueProcPtr getvalue;
  NPP_SetValueProcPtr setvalue;
  // NP_GetEntryPoints leaves this slot and those after it alone.
  NPP_GotFocusPtr gotfocus;
  NPP_LostFocusPtr lostfocus;
  NPP_URLRedirectNotifyPtr urlredirectnotify;
  NPP_ClearSiteDataPtr clearsitedata;
  NPP_GetSitesWithDataPtr getsiteswithdata;
  // Lies past the 160 bytes of the first 0.27 table, so a browser's table may end before it; check
  // size before touching it.
  NPP_DidCompositePtr didComposite;
};

// The browser's function table, handed to NP_Initialize. Slots the system
// never calls are kept as untyped pointers: only their place matters.
using NPN_GetValueProcPtr = NPError (*)(NPP instance, NPNVariable variable, void* value);
using NPN_MemAllocProcPtr = void* (*)(uint32_t size);
using NPN_MemFreeProcPtr = void (*)(void* ptr);
using NPN_GetStringIdentifierProcPtr = NPIdentifier (*)(const NPUTF8* name);
using NPN_UTF8FromIdentifierProcPtr = NPUTF8* (*)(NPIdentifier identifier);
using NPN_IdentifierIsStringProcPtr = bool (*)(NPIdentifier identifier);
using NPN_CreateObjectProcPtr = NPObject* (*)(NPP npp, NPClass* aClass);
using NPN_RetainObjectProcPtr = NPObject* (*)(NPObject* obj);
using NPN_ReleaseObjectProcPtr = void (*)(NPObject* obj);
using NPN_InvokeProcPtr = bool (*)(NPP npp, NPObject* obj, NPIdentifier methodName, const NPVariant* args,
                                   uint32_t argCount, NPVariant* result);
using NPN_GetPropertyProcPtr = bool (*)(NPP npp, NPObject* obj, NPIdentifier propertyName, NPVariant* result);
using NPN_SetPropertyProcPtr = bool (*)(NPP npp, NPObject* obj, NPIdentifier propertyName, const NPVariant* value);
using NPN_HasPropertyProcPtr = bool (*)(NPP npp, NPObject* obj, NPIdentifier propertyName);
using NPN_ReleaseVariantValueProcPtr = void (*)(NPVariant* variant);

struct NPNetscapeFuncs {
  // The length in bytes of the table the browser really supplied. It may be smaller than this
  // struct, and a slot beyond it must not be read.
  uint16_t size;
  uint16_t version;
  void* geturl;
  void* posturl;
  void* requestread;
  void* newstream;
  void* write;
  void* destroystream;
  void* status;
  void* uagent;
  // Memory that passes to the other side, such as the characters of a returned string, has to come
  // from memalloc, because the receiver frees it with memfree and not with the C++ heap.
  NPN_MemAllocProcPtr memalloc;
  NPN_MemFreeProcPtr memfree;
  void* memflush;
  void* reloadplugins;
  void* getJavaEnv;
  void* getJavaPeer;
  void* geturlnotify;
  void* posturlnotify;
  NPN_GetValueProcPtr getvalue;
  void* setvalue;
  void* invalidaterect;
  void* invalidateregion;
  void* forceredraw;
  NPN_GetStringIdentifierProcPtr getstringidentifier;
  void* getstringidentifiers;
  void* getintidentifier;
  NPN_IdentifierIsStringProcPtr identifierisstring;
  // The returned text belongs to the caller, who gives it back with memfree.
  NPN_UTF8FromIdentifierProcPtr utf8fromidentifier;
  void* intfromidentifier;
  NPN_CreateObjectProcPtr createobject;
  // Adds a reference that must be matched by one releaseobject call; the object may be gone after
  // the last release.
  NPN_RetainObjectProcPtr retainobject;
  NPN_ReleaseObjectProcPtr releaseobject;
  NPN_InvokeProcPtr invoke;
  void* invokeDefault;
  void* evaluate;
  NPN_GetPropertyProcPtr getproperty;
  NPN_SetPropertyProcPtr setproperty;
  void* removeproperty;
  NPN_HasPropertyProcPtr hasproperty;
  void* hasmethod;
  // Frees what a variant holds, such as its string memory or object reference, but not the
  // NPVariant itself, which may live on the stack.
  NPN_ReleaseVariantValueProcPtr releasevariantvalue;
  void* setexception;
  void* pushpopupsenabledstate;
  void* poppopupsenabledstate;
  void* enumerate;
  void* pluginthreadasynccall;
  void* construct;
  void* getvalueforurl;
  void* setvalueforurl;
  void* getauthenticationinfo;
  void* scheduletimer;
  void* unscheduletimer;
  void* popupcontextmenu;
  void* convertpoint;
  void* handleevent;
  void* unfocusinstance;
  void* urlredirectresponse;
  // From here on the slots lie outside the first 0.27 table, at offset 448 and above on 64 bits.
  void* initasyncsurface;
  void* finalizeasyncsurface;
  void* setcurrentasyncsurface;
};

// The three exports.
extern "C" {
// C linkage keeps the names free of C++ mangling, so the browser can look them up by name in the
// loaded module.
NPError NP_EXPORT_CALL NP_GetEntryPoints(NPPluginFuncs* pluginFuncs);
NPError NP_EXPORT_CALL NP_Initialize(NPNetscapeFuncs* browserFuncs);
NPError NP_EXPORT_CALL NP_Shutdown();
}

#if defined(_WIN64) || (defined(__x86_64__) && defined(__LP64__))
// The layouts a 64-bit browser expects (pointers of 8 bytes; no field is a long).
static_assert(sizeof(NPVariant) == 24 && offsetof(NPVariant, value) == 8);
static_assert(sizeof(NPString) == 16);
static_assert(sizeof(NPObject) == 16);
static_assert(sizeof(NPClass) == 104 && offsetof(NPClass, construct) == 96);
static_assert(sizeof(NPP_t) == 16);
// A changed field type or order stops the build here, rather than making the browser and the
// plug-in read different fields at run time.
static_assert(sizeof(NPWindow) == 40 && offsetof(NPWindow, clipRect) == 24 && offsetof(NPWindow, type) == 32);
static_assert(sizeof(NPRect) == 8);
static_assert(sizeof(NPSavedData) == 16);
static_assert(sizeof(NPStream) == 48 && offsetof(NPStream, headers) == 40);
static_assert(sizeof(NPByteRange) == 16);
static_assert(sizeof(NPEvent) == 24);
static_assert(sizeof(NPPrint) == 56);
// Checks the slots on both sides of javaClass, where a lost placeholder would shift the typed
// entries by 8 bytes.
static_assert(offsetof(NPPluginFuncs, newp) == 8 && offsetof(NPPluginFuncs, javaClass) == 96 &&
              offsetof(NPPluginFuncs, getvalue) == 104 && offsetof(NPPluginFuncs, setvalue) == 112);
static_assert(offsetof(NPPluginFuncs, didComposite) == 160 && sizeof(NPPluginFuncs) == 168);
// Spot checks spread along the table: a slot added or dropped between two of them moves the later
// offsets by 8 and fails the build.
static_assert(offsetof(NPNetscapeFuncs, memalloc) == 72 && offsetof(NPNetscapeFuncs, getvalue) == 136 &&
              offsetof(NPNetscapeFuncs, getstringidentifier) == 176 &&
              offsetof(NPNetscapeFuncs, createobject) == 224 && offsetof(NPNetscapeFuncs, getproperty) == 272 &&
              offsetof(NPNetscapeFuncs, hasproperty) == 296 &&
              offsetof(NPNetscapeFuncs, releasevariantvalue) == 312 &&
              offsetof(NPNetscapeFuncs, urlredirectresponse) == 440);
static_assert(sizeof(NPNetscapeFuncs) == 472);
#endif

// Sizes of the first 0.27 tables, without the slots appended later under the
// same version.
constexpr uint16_t kPluginFuncsSize027 = offsetof(NPPluginFuncs, didComposite);           // 160
// Taken as the offset of the first appended slot, so the value follows the pointer size: 8 + 55 *
// 8 = 448 with 8-byte pointers, 4 + 55 * 4 = 224 with 4-byte ones.
constexpr uint16_t kNetscapeFuncsSize027 = offsetof(NPNetscapeFuncs, initasyncsurface);   // 448
