// The COM server as a host meets it: Tarvel.dll loaded from the build's bin
// folder, its exports called directly, the object driven through its vtable
// where a script cannot reach (null texts, IObjectSafety, aggregation), and
// the registry contents of registration and unregistration.
#include <windows.h>
#include <objsafe.h>
#include <ocidl.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <initguid.h>

#include "tarvel_idl.h"

namespace {

using DllCanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using DllInstallFn = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);
using DllRegisterFn = HRESULT(STDAPICALLTYPE*)();

// The registry paths are relative to HKEY_CLASSES_ROOT. The identifiers are written out here
// instead of being formatted from the IDL constants, so a changed identifier makes the
// registration tests fail.
constexpr wchar_t kClassKey[] = L"CLSID\\{C9AE6131-B124-43DD-89A4-CF9C91E0BAF4}";
constexpr wchar_t kTypeLibKey[] = L"TypeLib\\{0B748EED-A7E4-45F9-979E-398CE60C3E70}";
constexpr wchar_t kInterfaceKey[] = L"Interface\\{AF1F1F5C-2478-4CC3-B958-249151EB0E8F}";
constexpr wchar_t kAppId[] = L"{2553CA3A-3F2C-4758-A09A-233D6D7E8989}";

// An export the module does not have comes back as a null pointer; nothing is reported here.
template <class Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A null module means the running test program, so the result does not depend on the current
// directory. The last backslash is cut off too: C:\out\bin\tests.exe gives C:\out\bin, and callers
// add their own separator.
std::wstring BinDirectory() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, length);
  return dir.substr(0, dir.find_last_of(L'\\'));
}

// The DLL and its exports, loaded once for the whole program.
class Server {
 public:
  // The local static loads the DLL on first use. It is not freed here, so the function pointers
  // stay good from test to test, and so does any state the DLL keeps between them.
  static Server& Get() {
    static Server server;
    return server;
  }
  HMODULE module = nullptr;
  std::wstring path;
  DllCanUnloadNowFn canUnloadNow = nullptr;
  DllGetClassObjectFn getClassObject = nullptr;
  DllInstallFn install = nullptr;
  DllRegisterFn registerServer = nullptr;
  DllRegisterFn unregisterServer = nullptr;

 private:
  Server() {
    path = BinDirectory() + L"\\Tarvel.dll";
    module = LoadLibraryW(path.c_str());
    // After a failed load the export pointers stay null. The fixture's SetUp checks module before
    // it calls through any of them.
    if (module == nullptr) return;
    canUnloadNow = Export<DllCanUnloadNowFn>(module, "DllCanUnloadNow");
    getClassObject = Export<DllGetClassObjectFn>(module, "DllGetClassObject");
    install = Export<DllInstallFn>(module, "DllInstall");
    registerServer = Export<DllRegisterFn>(module, "DllRegisterServer");
    unregisterServer = Export<DllRegisterFn>(module, "DllUnregisterServer");
  }
};

class ComServerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(server_.module, nullptr) << "Tarvel.dll not found beside the test";
    // Every test starts from a server without references, which gives later S_OK and S_FALSE
    // answers their meaning. A test that leaks an object is therefore noticed at the start of the
    // next one.
    ASSERT_EQ(server_.canUnloadNow(), S_OK) << "an earlier test left a live object or lock";
  }

  // The caller owns the returned reference and has to release it; while it is held, the server
  // reports that it cannot be unloaded.
  IClassFactory* Factory() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(server_.getClassObject(CLSID_ZTarvel, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    return factory;
  }

  // Creates an object that is not aggregated and asks for the interface in the same call. The
  // factory is released before returning, so afterwards only the object itself keeps the server in
  // use. Callers check the result for null.
  template <class I>
  I* Create(REFIID iid) {
    IClassFactory* factory = Factory();
    I* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object)), S_OK);
    factory->Release();
    return object;
  }

  Server& server_ = Server::Get();
};

// A minimal outer object for aggregation and a site that counts references.
class CountingUnknown : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    // Only IUnknown is answered. The output has already been cleared, so a refusal leaves null
    // behind.
    if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  // Starts at 1 for the test that owns the object on its stack. Release never deletes, so a count
  // back at 1 shows that the server returned every reference it took.
  ULONG refs = 1;
};

TEST_F(ComServerTest, UnknownClassIsNotAvailable) {
  const CLSID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  // A non-null start value makes it visible that the server clears the output when it refuses.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(server_.getClassObject(other, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
}

// Comparing the pointers is valid while both references are held, since a factory made afresh
// could not share the address of a living one.
TEST_F(ComServerTest, ClassFactoryIsCreatedOnceAndKept) {
  IClassFactory* first = Factory();
  IClassFactory* second = Factory();
  EXPECT_EQ(first, second);
  first->Release();
  second->Release();
}

// Three things keep the server loaded, each tried on its own: a reference to an object through any
// of its interfaces, a reference to the class factory, and a lock.
TEST_F(ComServerTest, CanUnloadOnlyWithoutLiveObjectsAndLocks) {
  IZTarvel* object = Create<IZTarvel>(IID_IZTarvel);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(server_.canUnloadNow(), S_FALSE);
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  object->Release();
  EXPECT_EQ(server_.canUnloadNow(), S_FALSE) << "a second reference still holds the object";
  dispatch->Release();
  EXPECT_EQ(server_.canUnloadNow(), S_OK);

  IClassFactory* factory = Factory();
  EXPECT_EQ(server_.canUnloadNow(), S_FALSE) << "a client holds the class factory";
  // The lock outlives the factory pointer it was taken through. It counts for the server, so a
  // factory fetched later can undo it.
  factory->LockServer(TRUE);
  factory->Release();
  EXPECT_EQ(server_.canUnloadNow(), S_FALSE) << "the server is locked";
  factory = Factory();
  factory->LockServer(FALSE);
  factory->Release();
  EXPECT_EQ(server_.canUnloadNow(), S_OK);
}

TEST_F(ComServerTest, InterfaceMap) {
  IZTarvel* object = Create<IZTarvel>(IID_IZTarvel);
  ASSERT_NE(object, nullptr);
  IUnknown* identity = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  // COM's identity rule: whichever interface is asked, IUnknown must come back as the same
  // pointer. A part with an identity of its own would break clients that compare objects this way.
  for (const IID* iid : {&IID_IDispatch, &IID_IObjectWithSite, &IID_IObjectSafety}) {
    IUnknown* part = nullptr;
    ASSERT_EQ(object->QueryInterface(*iid, reinterpret_cast<void**>(&part)), S_OK);
    IUnknown* partIdentity = nullptr;
    part->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&partIdentity));
    EXPECT_EQ(partIdentity, identity);
    partIdentity->Release();
    part->Release();
  }
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(IID_IPersist, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  identity->Release();
  object->Release();
}

TEST_F(ComServerTest, AggregatedObjectDelegatesToTheOuterUnknown) {
  IClassFactory* factory = Factory();
  CountingUnknown outer;
  IDispatch* refused = nullptr;
  // With an outer object, only IUnknown may be requested at creation, because the outer needs the
  // inner object's own unknown to control its lifetime.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IDispatch, reinterpret_cast<void**>(&refused)), CLASS_E_NOAGGREGATION);
  IUnknown* inner = nullptr;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  factory->Release();

  IDispatch* dispatch = nullptr;
  // The interface comes from the inner unknown, but its reference is counted on the outer object:
  // 1 becomes 2. Asking it for IUnknown makes 3 and returns the outer pointer, and the two
  // releases bring the count back to 1.
  ASSERT_EQ(inner->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  EXPECT_EQ(outer.refs, 2u) << "the interface's reference belongs to the outer object";
  IUnknown* viaDispatch = nullptr;
  dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaDispatch));
  EXPECT_EQ(viaDispatch, static_cast<IUnknown*>(&outer));
  viaDispatch->Release();
  dispatch->Release();
  EXPECT_EQ(outer.refs, 1u);
  EXPECT_EQ(server_.canUnloadNow(), S_FALSE);
  // The inner unknown keeps a count of its own, so this release ends the object while the outer's
  // count is untouched.
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(server_.canUnloadNow(), S_OK);
}

TEST_F(ComServerTest, ObjectSafety) {
  IObjectSafety* safety = Create<IObjectSafety>(IID_IObjectSafety);
  ASSERT_NE(safety, nullptr);
  const DWORD both = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  DWORD supported = 0, enabled = 0;
  // Reading the options does not check the interface, so even IPersist gets S_OK and both flags.
  // Setting them does check it and gives E_NOINTERFACE further down.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IPersist, &supported, &enabled), S_OK)
      << "an interface the object does not implement";
  EXPECT_EQ(supported, both);
  EXPECT_EQ(enabled, both);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(enabled, both);

  // The supported flags are 1 and 2, together 3. The mask 4 lies outside them and is refused.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 4, 4), E_FAIL);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IPersist, both, both), E_NOINTERFACE);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, both, both), S_OK);
  // Mask 1 with value 0 asks for a supported option to be switched off, and that is accepted as
  // well.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IZTarvel, INTERFACESAFE_FOR_UNTRUSTED_CALLER, 0), S_OK);
  safety->Release();
}

// Follows the reference counts of two sites. The first goes from 1 to 2 when set, to 3 when
// fetched, back to 2, and to 1 when the second site replaces it; the second drops back to 1 when
// the object dies.
TEST_F(ComServerTest, SiteIsKeptAndReleased) {
  IObjectWithSite* withSite = Create<IObjectWithSite>(IID_IObjectWithSite);
  ASSERT_NE(withSite, nullptr);
  void* out = reinterpret_cast<void*>(1);
  // Before any site is set, the request fails and still clears the output.
  EXPECT_EQ(withSite->GetSite(IID_IUnknown, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);

  CountingUnknown site, next;
  EXPECT_EQ(withSite->SetSite(&site), S_OK);
  EXPECT_EQ(site.refs, 2u);
  ASSERT_EQ(withSite->GetSite(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, &site);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(withSite->SetSite(&next), S_OK);
  EXPECT_EQ(site.refs, 1u) << "the previous site is released";
  withSite->Release();
  EXPECT_EQ(next.refs, 1u) << "the last release drops the site";
}

// Null texts are what a host may pass for an empty string; no method may
// fail in the conversion step, and each answers by its own rule.
TEST_F(ComServerTest, NullTextsAndMissingResults) {
  IZTarvel* object = Create<IZTarvel>(IID_IZTarvel);
  ASSERT_NE(object, nullptr);
  // The value 12345 is put back before several of the calls so that a method which leaves its
  // result unwritten cannot pass on an earlier answer.
  LONG number = 12345;
  EXPECT_EQ(object->ZCOMChangeUserPin(0, nullptr, nullptr, &number), S_FALSE);
  EXPECT_EQ(number, 0) << "no result";
  number = 12345;
  EXPECT_EQ(object->CheckUserPin(nullptr, &number), S_FALSE);
  EXPECT_EQ(number, 87);
  number = 12345;
  EXPECT_EQ(object->ChangeUserPin(nullptr, nullptr, &number), S_FALSE);
  EXPECT_EQ(number, 87);
  EXPECT_EQ(object->ZCOMWriteKeySerial(8, nullptr, &number), S_FALSE);
  // The result is a signed LONG and this value has its top bit set, so it is compared as unsigned.
  EXPECT_EQ(static_cast<ULONG>(number), 0x80100070u);
  EXPECT_EQ(object->ZCOMCheckUserPin(8, nullptr, &number), S_FALSE);
  EXPECT_EQ(object->ZCOMFormatKey(8, nullptr, &number), S_FALSE);
  EXPECT_EQ(object->WriteKeyFile(1, nullptr, nullptr, &number), S_OK);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(object->DelOldCert(nullptr, &number), S_OK);
  EXPECT_EQ(number, 0);

  BSTR text = SysAllocString(L"stale");
  // The method replaces the pointer and does not free the string that was in it. The test keeps
  // the old pointer here and frees both strings itself.
  BSTR before = text;
  EXPECT_EQ(object->ZCOMGetKeyLabel(8, &text), S_FALSE);
  ASSERT_NE(text, nullptr);
  // This is the code 0x80100070 from above as unsigned decimal text: 2147483648 + 1048576 + 112 =
  // 2148532336.
  EXPECT_STREQ(text, L"2148532336");
  SysFreeString(text);
  SysFreeString(before);

  // A missing result pointer is the one null that is refused outright, before there is anything to
  // answer.
  EXPECT_EQ(object->GetDeviceCount(nullptr), E_POINTER);
  EXPECT_EQ(object->ZCOMGetKeyLabel(0, nullptr), E_POINTER);
  object->Release();
}

// Both directions are refused, with and without a command line. The lookups then show that the
// "user" request left no class keys for the current user.
TEST_F(ComServerTest, DllInstallRefusesAndWritesNothing) {
  EXPECT_EQ(server_.install(TRUE, L"user"), E_FAIL);
  EXPECT_EQ(server_.install(FALSE, nullptr), E_FAIL);
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\Tarvel.ZTarvel", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID\\{C9AE6131-B124-43DD-89A4-CF9C91E0BAF4}", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
}

// The registry as HKCR shows it.
bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A null name reads the default value of the key. Only REG_SZ is accepted; a missing key, a
// missing value or another type gives "<missing>", which cannot be mistaken for an empty string.
std::wstring Value(const std::wstring& path, const wchar_t* name = nullptr) {
  wchar_t data[1024] = {};
  // One character is held back from the zeroed buffer, so the text stays terminated at any length
  // that fits.
  DWORD size = sizeof(data) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
    return L"<missing>";
  return data;
}

std::vector<std::wstring> Subkeys(const std::wstring& path) {
  std::vector<std::wstring> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    // Set again on every round, because the call overwrites it with the length of the name it
    // found. Key names have at most 255 characters, so 256 leaves room for the terminator.
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(name);
  }
  RegCloseKey(key);
  return names;
}

// These tests change the machine-wide registration that other programs may use, so the fixture
// notes its state beforehand and registers the server again afterwards if it was there.
class RegistrationTest : public ComServerTest {
 protected:
  void SetUp() override {
    ComServerTest::SetUp();
    // Read before the test body runs, since the body adds and removes this very key.
    wasRegistered_ = KeyExists(kClassKey);
  }
  void TearDown() override {
    // Leave the prefix as the test found it.
    if (wasRegistered_) server_.registerServer();
  }
  bool wasRegistered_ = false;
};

TEST_F(RegistrationTest, RegisterWritesTheClassAppIdAndTypeLibrary) {
  ASSERT_EQ(server_.registerServer(), S_OK);
  const std::wstring clsidText = L"{C9AE6131-B124-43DD-89A4-CF9C91E0BAF4}";
  const std::wstring cls = kClassKey;
  EXPECT_EQ(Value(L"Tarvel.ZTarvel.1"), L"ZTarvel Class");
  EXPECT_EQ(Value(L"Tarvel.ZTarvel.1\\CLSID"), clsidText);
  EXPECT_EQ(Value(L"Tarvel.ZTarvel"), L"ZTarvel Class");
  EXPECT_EQ(Value(L"Tarvel.ZTarvel\\CLSID"), clsidText);
  EXPECT_EQ(Value(L"Tarvel.ZTarvel\\CurVer"), L"Tarvel.ZTarvel.1");
  EXPECT_EQ(Value(cls), L"ZTarvel Class");
  EXPECT_EQ(Value(cls + L"\\ProgID"), L"Tarvel.ZTarvel.1");
  EXPECT_EQ(Value(cls + L"\\VersionIndependentProgID"), L"Tarvel.ZTarvel");
  EXPECT_TRUE(KeyExists(cls + L"\\Programmable"));
  // Windows paths ignore case, and the loader may report the path in another case than the test
  // built it.
  EXPECT_EQ(lstrcmpiW(Value(cls + L"\\InprocServer32").c_str(), server_.path.c_str()), 0)
      << "module path " << testing::PrintToString(Value(cls + L"\\InprocServer32"));
  EXPECT_EQ(Value(cls + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  EXPECT_EQ(Value(cls + L"\\TypeLib"), L"{0B748EED-A7E4-45F9-979E-398CE60C3E70}");
  // The exact count catches keys nobody expects, which the single lookups above would miss.
  EXPECT_EQ(Subkeys(cls).size(), 5u) << "ProgID, VersionIndependentProgID, Programmable, InprocServer32, TypeLib";
  EXPECT_FALSE(KeyExists(cls + L"\\Implemented Categories")) << "safety is reported by IObjectSafety only";

  EXPECT_EQ(Value(std::wstring(L"AppID\\") + kAppId), L"Tarvel");
  EXPECT_EQ(Value(L"AppID\\Tarvel.DLL", L"AppID"), kAppId);

  ITypeLib* library = nullptr;
  // Loading by identifier goes through the registry, so this proves that the registered library
  // can be found and opened, not merely that some values exist. 1, 0 is the version and 0x409 is
  // US English.
  ASSERT_EQ(LoadRegTypeLib(LIBID_TarvelLib, 1, 0, 0x409, &library), S_OK);
  BSTR help = nullptr;
  // Index -1 asks for the documentation of the library itself and not of one of its types.
  library->GetDocumentation(-1, nullptr, &help, nullptr, nullptr);
  EXPECT_STREQ(help, L"Tarvel 1.0 Type Library");
  SysFreeString(help);
  library->Release();
}

TEST_F(RegistrationTest, UnregisterLeavesNoKeyOfTheSystem) {
  ASSERT_EQ(server_.registerServer(), S_OK);
  // Keys that others add below ours must not keep ours alive.
  HKEY extra = nullptr;
  // A registry key with subkeys is not removed by a plain delete, so these extra keys make sure
  // that unregistration clears whole subtrees.
  for (const wchar_t* path : {L"CLSID\\{C9AE6131-B124-43DD-89A4-CF9C91E0BAF4}\\Implemented Categories\\{X}",
                              L"Tarvel.ZTarvel\\Extra", L"AppID\\Tarvel.DLL\\Extra"}) {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, &extra, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(extra);
  }

  ASSERT_EQ(server_.unregisterServer(), S_OK);
  for (const std::wstring& path : {std::wstring(L"Tarvel.ZTarvel.1"), std::wstring(L"Tarvel.ZTarvel"),
                                   std::wstring(kClassKey), std::wstring(kTypeLibKey), std::wstring(kInterfaceKey),
                                   std::wstring(L"AppID\\") + kAppId, std::wstring(L"AppID\\Tarvel.DLL")})
    EXPECT_FALSE(KeyExists(path)) << testing::PrintToString(path);
  // The parent keys are shared by every class on the system and must outlast the removal of ours.
  EXPECT_TRUE(KeyExists(L"CLSID"));
  EXPECT_TRUE(KeyExists(L"AppID"));
}

// The registry scripts quote the module path; a ' in it must survive.
TEST_F(RegistrationTest, ModulePathWithAQuote) {
  const std::wstring dir = BinDirectory() + L"\\o'brien";
  const std::wstring copy = dir + L"\\Tarvel.dll";
  CreateDirectoryW(dir.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(server_.path.c_str(), copy.c_str(), FALSE));
  // A different path makes Windows load a second module with data of its own, and its registration
  // must write its own path. The ASSERT below confirms that it is not the first module again.
  HMODULE module = LoadLibraryW(copy.c_str());
  ASSERT_NE(module, nullptr);
  ASSERT_NE(module, server_.module);
  EXPECT_EQ(Export<DllRegisterFn>(module, "DllRegisterServer")(), S_OK);
  EXPECT_EQ(lstrcmpiW(Value(std::wstring(kClassKey) + L"\\InprocServer32").c_str(), copy.c_str()), 0)
      << testing::PrintToString(Value(std::wstring(kClassKey) + L"\\InprocServer32"));
  EXPECT_EQ(Export<DllRegisterFn>(module, "DllUnregisterServer")(), S_OK);
  EXPECT_FALSE(KeyExists(kClassKey));
  // The file can be deleted only once the module is unloaded, and the directory only once it is
  // empty.
  FreeLibrary(module);
  DeleteFileW(copy.c_str());
  RemoveDirectoryW(dir.c_str());
}

// The type library as widl built it: the published slot order, dispatch
// identifiers and parameter forms of the interface.
TEST_F(ComServerTest, TypeLibraryHasThePublishedInterface) {
  IDispatch* dispatch = Create<IDispatch>(IID_IDispatch);
  ASSERT_NE(dispatch, nullptr);
  UINT count = 0;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* dispInfo = nullptr;
  ASSERT_EQ(dispatch->GetTypeInfo(0, 0, &dispInfo), S_OK);
  HREFTYPE vtableRef = 0;
  ITypeInfo* info = nullptr;
  // For a dual interface the object hands out the dispatch form; index -1 leads from there to the
  // vtable form, whose functions carry slot offsets.
  ASSERT_EQ(dispInfo->GetRefTypeOfImplType(-1, &vtableRef), S_OK) << "a dual interface";
  ASSERT_EQ(dispInfo->GetRefTypeInfo(vtableRef, &info), S_OK);
  TYPEATTR* attributes = nullptr;
  info->GetTypeAttr(&attributes);
  // The loops below run to 90, so a different number of functions has to stop the test here.
  ASSERT_EQ(attributes->cFuncs, 90);
  EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
  EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FNONEXTENSIBLE);
  info->ReleaseTypeAttr(attributes);

  MEMBERID expected = 1;
  // Identifiers follow the slots from 1, with one gap at 0x22 = 34: slot 32 has 33, slot 33 has 35
  // and the last slot, 89, has 91 = 0x5b.
  for (UINT i = 0; i < 90; ++i, ++expected) {
    if (expected == 0x22) ++expected;  // never used
    FUNCDESC* function = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &function), S_OK);
    EXPECT_EQ(function->memid, expected) << "slot " << i;
    // Seven inherited methods come first, three of IUnknown and four of IDispatch, so slot 0
    // starts at 7 pointers: byte 28 in a 32-bit build, 56 in a 64-bit one.
    EXPECT_EQ(function->oVft, static_cast<SHORT>((7 + i) * sizeof(void*))) << "slot " << i;
    info->ReleaseFuncDesc(function);
  }

  // [in] BSTR* of the SKF methods (every text of WriteBuffer marked [in], so that
  // type-library dispatch passes it); parameters written without a direction.
  DISPID id = 0;
  // Gives type and direction flags of each parameter of the named method. The name is turned into
  // an identifier by the object, then the function with that identifier is looked up. A name that
  // is not found fails the EXPECT, so it cannot pass for a method without parameters.
  auto params = [&](const wchar_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << testing::PrintToString(name);
    std::vector<std::pair<VARTYPE, USHORT>> forms;
    for (UINT i = 0; i < 90; ++i) {
      FUNCDESC* function = nullptr;
      info->GetFuncDesc(i, &function);
      if (function->memid == id) {
        for (SHORT p = 0; p < function->cParams; ++p) {
          const ELEMDESC& element = function->lprgelemdescParam[p];
          // Pointers are folded into one value: a BSTR* is described as VT_PTR to VT_BSTR and
          // becomes VT_BSTR | VT_BYREF.
          VARTYPE type = element.tdesc.vt == VT_PTR ? (element.tdesc.lptdesc->vt | VT_BYREF) : element.tdesc.vt;
          forms.emplace_back(type, element.paramdesc.wParamFlags);
        }
      }
      info->ReleaseFuncDesc(function);
    }
    return forms;
  };
  using Forms = std::vector<std::pair<VARTYPE, USHORT>>;
  const USHORT in = PARAMFLAG_FIN, none = 0, retval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
  EXPECT_EQ(
      params(L"WriteBuffer"),
      (Forms{
          {VT_BSTR | VT_BYREF, in}, {VT_BSTR | VT_BYREF, in}, {VT_BSTR | VT_BYREF, in}, {VT_I4 | VT_BYREF, retval}}));
  EXPECT_EQ(params(L"destoryKey"), (Forms{{VT_BSTR | VT_BYREF, in}, {VT_I4 | VT_BYREF, retval}}));
  EXPECT_EQ(params(L"ZCOMCertLen"), (Forms{{VT_I4, none}, {VT_BSTR, none}, {VT_I4, none}, {VT_I4 | VT_BYREF, retval}}));
  // An empty list: this method does not even return a value.
  EXPECT_EQ(params(L"test"), Forms{});
  info->Release();
  dispInfo->Release();
  dispatch->Release();
}

// What GetIDsOfNames gives: its status and the identifiers it wrote.
struct Answer {
  HRESULT hr;
  std::vector<DISPID> ids;
  // Compares the status and every identifier, so answers that fail alike but fill in different
  // identifiers still count as different.
  bool operator==(const Answer&) const = default;
};

// GoogleTest finds this by argument type and uses it in failure messages; the status is shown in
// hex, the identifiers in decimal.
void PrintTo(const Answer& answer, std::ostream* out) {
  *out << std::hex << "0x" << static_cast<ULONG>(answer.hr) << std::dec << " " << testing::PrintToString(answer.ids);
}

// The names a page may ask for, answered by the object as the type
// information answers them: every member name of the interface and of the
// interfaces it derives from, in any case; names that are no member; a
// member followed by its parameter names.
class DispatchNamesTest : public ComServerTest {
 protected:
  void SetUp() override {
    ComServerTest::SetUp();
    dispatch_ = Create<IDispatch>(IID_IDispatch);
    ASSERT_NE(dispatch_, nullptr);
    // The reference: the interface's type information loaded on its own.
    ITypeLib* library = nullptr;
    // REGKIND_NONE reads the library straight from the DLL without registering it, so these tests
    // do not depend on the registry.
    ASSERT_EQ(LoadTypeLibEx(server_.path.c_str(), REGKIND_NONE, &library), S_OK);
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IZTarvel, &reference_), S_OK);
    library->Release();
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped half way, so either pointer may still be null.
    if (reference_ != nullptr) reference_->Release();
    if (dispatch_ != nullptr) dispatch_->Release();
  }

  // Both sides are asked through this one function, so they start from the same conditions. The
  // pointers borrow the strings of names, which outlive the call.
  static Answer Ask(const std::vector<std::wstring>& names, const auto& getIds) {
    std::vector<LPOLESTR> pointers;
    for (const std::wstring& name : names) pointers.push_back(const_cast<LPOLESTR>(name.c_str()));
    // The marker 12345 in each place shows which identifiers the callee left unwritten; a place
    // that only one side writes makes the two answers unequal.
    Answer answer{E_FAIL, std::vector<DISPID>(names.size(), 12345)};
    answer.hr = getIds(pointers.data(), static_cast<UINT>(names.size()), answer.ids.data());
    return answer;
  }
  Answer ByObject(const std::vector<std::wstring>& names) {
    return Ask(names, [&](LPOLESTR* n, UINT count, DISPID* ids) {
      return dispatch_->GetIDsOfNames(IID_NULL, n, count, 0x409, ids);
    });
  }
  Answer ByTypeInfo(const std::vector<std::wstring>& names) {
    return Ask(names, [&](LPOLESTR* n, UINT count, DISPID* ids) { return reference_->GetIDsOfNames(n, count, ids); });
  }

  // Every member name and parameter name, the inherited interfaces included.
  static void CollectNames(ITypeInfo* info, std::vector<std::wstring>* members, std::vector<std::wstring>* params) {
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    // Copied out before the release, because the attributes belong to the type information and are
    // gone after it.
    const WORD functions = attributes->cFuncs, bases = attributes->cImplTypes;
    info->ReleaseTypeAttr(attributes);
    for (WORD i = 0; i < functions; ++i) {
      FUNCDESC* function = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &function), S_OK);
      // GetNames puts the member first and its parameters after it, so 16 places hold a member
      // with up to 15 parameters. Each returned string is the caller's to free.
      BSTR names[16] = {};
      UINT count = 0;
      info->GetNames(function->memid, names, 16, &count);
      for (UINT n = 0; n < count; ++n) {
        (n == 0 ? members : params)->push_back(names[n]);
        SysFreeString(names[n]);
      }
      info->ReleaseFuncDesc(function);
    }
    // A type without a base ends the recursion; otherwise the base at index 0 is collected into
    // the same two lists.
    if (bases == 0) return;
    HREFTYPE ref = 0;
    ITypeInfo* base = nullptr;
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
    ASSERT_EQ(info->GetRefTypeInfo(ref, &base), S_OK);
    CollectNames(base, members, params);
    base->Release();
  }

  // Form 0 leaves the name as it is, 1 makes it upper case and 2 alternates, beginning with a
  // capital: "test" becomes "TeSt".
  static std::wstring Cased(std::wstring name, int form) {
    for (size_t i = 0; i < name.size(); ++i) {
      bool upper = form == 1 || (form == 2 && i % 2 == 0);
      if (form != 0) name[i] = upper ? std::towupper(name[i]) : std::towlower(name[i]);
    }
    return name;
  }

  IDispatch* dispatch_ = nullptr;
  ITypeInfo* reference_ = nullptr;
};

TEST_F(DispatchNamesTest, EveryNameInAnyCaseAsTheTypeInformation) {
  std::vector<std::wstring> members, params;
  CollectNames(reference_, &members, &params);
  // Guards against an empty collection, with which the loops below would pass without asking
  // anything.
  ASSERT_GE(members.size(), 90u);
  EXPECT_NE(std::find(members.begin(), members.end(), L"Invoke"), members.end()) << "IDispatch's members";
  for (const std::vector<std::wstring>* names : {&members, &params}) {
    for (const std::wstring& name : *names) {
      for (int form = 0; form < 4; ++form) {
        // Four questions per name; for "test" they are test, TEST, TeSt and testx. The last is
        // normally no member, so refusals are compared as well. Parameter names are asked on their
        // own too, where they stand in the place of a member.
        const std::wstring asked = form == 3 ? Cased(name, 0) + L"x" : Cased(name, form);
        EXPECT_EQ(ByObject({asked}), ByTypeInfo({asked})) << testing::PrintToString(asked);
      }
    }
  }
}

TEST_F(DispatchNamesTest, NamedCases) {
  struct Case {
    std::vector<std::wstring> names;
    Answer expected;
  };
  const HRESULT unknown = DISP_E_UNKNOWNNAME;
  // The first identifier is the member's, the others are parameter positions from 0: lKeyIndex and
  // SZCONTAINNAME of ZCOMCertLen give 0 and 1. An unknown parameter spoils only its own place and
  // the status, so 0x41 and 2 remain beside DISPID_UNKNOWN. When the member is unknown, no
  // parameter can be resolved either.
  const Case cases[] = {
      {{L"GetDeviceCount"}, {S_OK, {1}}},
      {{L"TEST"}, {S_OK, {8}}},
      {{L"getuserid"}, {S_OK, {0x5b}}},
      {{L"GetUserId"}, {S_OK, {0x5b}}},
      {{L"nCount"}, {unknown, {DISPID_UNKNOWN}}},   // a parameter, not a member
      {{L"test "}, {unknown, {DISPID_UNKNOWN}}},
      {{L"te_st"}, {unknown, {DISPID_UNKNOWN}}},
      {{L"t\u0435st"}, {unknown, {DISPID_UNKNOWN}}},  // a Cyrillic e
      {{L""}, {unknown, {DISPID_UNKNOWN}}},
      {{L"ZCOMCertLen", L"lKeyIndex", L"SZCONTAINNAME"}, {S_OK, {0x41, 0, 1}}},
      {{L"zcomcertlen", L"lKeyUsage", L"nosuch"}, {unknown, {0x41, 2, DISPID_UNKNOWN}}},
      {{L"nosuch", L"lKeyIndex"}, {unknown, {DISPID_UNKNOWN, DISPID_UNKNOWN}}},
      {{L"GetDeviceCount", L"nCount"}, {S_OK, {1, 0}}},
      {{L"test", L"test"}, {unknown, {8, DISPID_UNKNOWN}}},
  };
  for (const Case& c : cases) {
    const std::string what = testing::PrintToString(c.names);
    Answer byObject = ByObject(c.names);
    // Checked against the type information and against fixed values, so a mistake that both
    // sources share would still show.
    EXPECT_EQ(byObject, ByTypeInfo(c.names)) << what;
    EXPECT_EQ(byObject.hr, c.expected.hr) << what;
    EXPECT_EQ(byObject.ids, c.expected.ids) << what;
  }
}

TEST_F(DispatchNamesTest, RefusesAnotherInterfaceAndSeesOnlyItsOwnNames) {
  LPOLESTR name = const_cast<LPOLESTR>(L"test");
  DISPID id = 0;
  // The first argument is reserved and has to be IID_NULL, so even the object's own interface is
  // refused.
  EXPECT_EQ(dispatch_->GetIDsOfNames(IID_IZTarvel, &name, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(dispatch_->GetTypeInfo(0, 0, &info), S_OK);
  EXPECT_EQ(info->GetIDsOfNames(&name, 1, &id), S_OK);
  EXPECT_EQ(id, 8);
  info->Release();
}

// A second copy of the DLL, loaded afresh: several threads ask for names at
// once while its views are built, then the copy is unloaded with its views.
TEST_F(ComServerTest, NamesFromSeveralThreadsAtFirstUseThenUnload) {
  const std::wstring dir = BinDirectory() + L"\\names-copy";
  const std::wstring copy = dir + L"\\Tarvel.dll";
  CreateDirectoryW(dir.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(server_.path.c_str(), copy.c_str(), FALSE));
  // The copy's path gives it a module and static data of its own, so its first name lookup happens
  // in this test, whatever ran before.
  HMODULE module = LoadLibraryW(copy.c_str());
  ASSERT_NE(module, nullptr);
  auto getClassObject = Export<DllGetClassObjectFn>(module, "DllGetClassObject");
  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(CLSID_ZTarvel, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);

  constexpr int kThreads = 4;
  // Manual reset and not signalled: one SetEvent lets all threads go, including one that reaches
  // the wait late. An auto-reset event would let a single thread through.
  HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<IDispatch*> objects(kThreads, nullptr);
  std::vector<Answer> answers(kThreads);
  // The objects are made here, before any thread starts, so that the threads compete in the name
  // lookup alone.
  for (IDispatch*& object : objects)
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)), S_OK);
  factory->Release();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // to its own element of answers, and the vectors are not resized, so no lock is needed.
    threads.emplace_back([&, t] {
      WaitForSingleObject(start, INFINITE);
      LPOLESTR name = const_cast<LPOLESTR>(L"getUserID");
      answers[t].ids.assign(1, 0);
      answers[t].hr = objects[t]->GetIDsOfNames(IID_NULL, &name, 1, 0, answers[t].ids.data());
    });
  }
  SetEvent(start);
  // Joining comes before the event is closed and the answers are read; a thread still running
  // could be using either.
  for (std::thread& thread : threads) thread.join();
  CloseHandle(start);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(answers[t], (Answer{S_OK, {0x5b}})) << "thread " << t;
    objects[t]->Release();
  }
  // With the factory and all objects released, the copy must report itself free; it would be wrong
  // to unload it under a live reference.
  EXPECT_EQ(Export<DllCanUnloadNowFn>(module, "DllCanUnloadNow")(), S_OK);
  EXPECT_TRUE(FreeLibrary(module));
  // FreeLibrary succeeds even when it merely lowers a count, so the lookup by path shows whether
  // the copy is really gone. Only then can its file be deleted.
  EXPECT_EQ(GetModuleHandleW(copy.c_str()), nullptr) << "the copy stays loaded";
  DeleteFileW(copy.c_str());
  RemoveDirectoryW(dir.c_str());
}

}  // namespace
