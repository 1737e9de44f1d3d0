// The plug-in's entry points, instance and scriptable object, driven through
// the tables as a browser drives them, against the fake browser.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_browser.h"
#include "fake_key_table.h"
#include "npapi/method_names.h"
#include "npapi/method_table.h"
#include "npapi/plugin.h"
#include "platform/host_process.h"
#include "npapi/script_object.h"

namespace {


// Each test loads the plug-in through its exported entry points, so browser.plugin is the table
// the plug-in itself filled in. Tests then call through that table directly, or through a
// PluginInstance page that stands for one instance, and TearDown checks what is left behind. The
// fake key table (keys) and the fake platform (machine) come from KeyTableTest.
class NpapiTest : public KeyTableTest {
 protected:
  void SetUp() override {
    KeyTableTest::SetUp();
    // The browser object is shared by all tests, so it is reset before loading; exact counts such
    // as 48 identifier requests and the zeros in TearDown depend on starting clean.
    browser.Reset();
    ASSERT_EQ(browser.Load(NP_GetEntryPoints, NP_Initialize), NPERR_NO_ERROR);
  }
  // Pages are locals of the test body, so their destructors have run by now, also when an ASSERT
  // returned early.
  void TearDown() override {
    // Every instance of the test is gone: nothing may be left behind.
    EXPECT_EQ(browser.LiveBlocks(), 0u);
    EXPECT_EQ(browser.LiveObjects(), 0u);
    EXPECT_EQ(browser.badFrees, 0);
    EXPECT_EQ(browser.badReleases, 0);
    KeyTableTest::TearDown();
  }
  // pdata is a void pointer, so it is first cast to nsPluginInstanceBase and only then down to
  // CPlugin; a direct cast would skip any adjustment between base and derived address. Call it
  // only while the instance lives, since Destroy leaves pdata null.
  CPlugin* PluginOf(PluginInstance& page) { return static_cast<CPlugin*>(static_cast<nsPluginInstanceBase*>(page.npp()->pdata)); }
  FakeBrowser& browser = FakeBrowser::Get();
};

}  // namespace


// --- exports ---

TEST_F(NpapiTest, EntryPointsFillTheTableAndLeaveItsSize) {
  EXPECT_EQ(NP_GetEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);

  // The table starts zeroed, so a slot found non-null below was written by the call.
  NPPluginFuncs table = {};
  table.size = 123;  // whatever the browser's struct is
  ASSERT_EQ(NP_GetEntryPoints(&table), NPERR_NO_ERROR);
  EXPECT_EQ(table.version, 27);
  EXPECT_EQ(table.size, 123);
  EXPECT_EQ(table.javaClass, nullptr);
  // The slots have different signatures; casting them to void* lets one loop check all thirteen.
  for (void* slot : {reinterpret_cast<void*>(table.newp), reinterpret_cast<void*>(table.destroy),
                     reinterpret_cast<void*>(table.setwindow), reinterpret_cast<void*>(table.newstream),
                     reinterpret_cast<void*>(table.destroystream), reinterpret_cast<void*>(table.asfile),
                     reinterpret_cast<void*>(table.writeready), reinterpret_cast<void*>(table.write),
                     reinterpret_cast<void*>(table.print), reinterpret_cast<void*>(table.event),
                     reinterpret_cast<void*>(table.urlnotify), reinterpret_cast<void*>(table.getvalue),
                     reinterpret_cast<void*>(table.setvalue)})
    EXPECT_NE(slot, nullptr);
  EXPECT_EQ(table.gotfocus, nullptr);
  EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
}

// --- the plug-in table without an instance ---

TEST_F(NpapiTest, NullHandleAndEmptyHandleAnswers) {
  NPPluginFuncs& p = browser.plugin;
  NPWindow window = {};
  NPStream stream = {};
  uint16_t streamType = NP_NORMAL;
  char buffer[8] = {};
  NPObject* value = nullptr;
  // Zeroed, so pdata is null: a valid handle whose instance was never made or is already gone.
  NPP_t empty = {};  // no instance behind it

  EXPECT_EQ(p.newp(nullptr, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  // The cast is needed for the braced list to have one element type, since a bare nullptr and an
  // NPP_t* would not deduce to the same one.
  for (NPP handle : {static_cast<NPP>(nullptr), &empty}) {
    bool isNull = handle == nullptr;
    SCOPED_TRACE(isNull ? "null handle" : "no instance");
    NPError noInstance = isNull ? NPERR_INVALID_INSTANCE_ERROR : NPERR_GENERIC_ERROR;
    // Destroy is the exception among the calls that return an error code: with a handle but no
    // instance there is nothing to destroy, and that is a success.
    EXPECT_EQ(p.destroy(handle, nullptr), isNull ? NPERR_INVALID_INSTANCE_ERROR : NPERR_NO_ERROR);
    EXPECT_EQ(p.setwindow(handle, &window), noInstance);
    EXPECT_EQ(p.newstream(handle, nullptr, &stream, 0, &streamType), noInstance);
    EXPECT_EQ(p.destroystream(handle, &stream, 0), noInstance);
    // These two calls return byte counts, not error codes. Even without an instance the plug-in
    // offers room and claims the full length, here 7 of 7, so the browser sees the data as
    // consumed.
    EXPECT_EQ(p.writeready(handle, &stream), 0x0FFFFFFF);
    EXPECT_EQ(p.write(handle, &stream, 0, 7, buffer), 7);
    EXPECT_EQ(p.event(handle, nullptr), 0);
    EXPECT_EQ(p.getvalue(handle, NPPVpluginScriptableNPObject, &value), noInstance);
    EXPECT_EQ(p.setvalue(handle, NPNVWindowNPObject, nullptr), noInstance);
    // These three return nothing; the check is that they come back for both kinds of handle.
    p.asfile(handle, &stream, "file");
    p.print(handle, nullptr);
    p.urlnotify(handle, "url", 0, nullptr);
  }
  EXPECT_EQ(value, nullptr);
}

// --- an instance ---

TEST_F(NpapiTest, NewInstanceObtainsIdentifiersAndItsWindow) {
  PluginInstance page(browser);
  // An ASSERT, because PluginOf below dereferences what pdata points to.
  ASSERT_NE(page.npp()->pdata, nullptr);
  EXPECT_EQ(browser.identifierRequests, 48);
  // Identifiers are stored at the same index as their names, so entry i of one table must belong
  // to entry i of the other.
  for (size_t i = 0; i < npapi::kMethodCount; ++i) EXPECT_EQ(npapi::MethodIds[i], browser.Id(npapi::kMethodNames[i]));
  EXPECT_EQ(PluginOf(page)->HostWindowObject(), browser.WindowOf(page.npp()));
  EXPECT_FALSE(PluginOf(page)->IsInitialized());

  // The counter is a running total: 48 for the first page and 48 more for this one.
  PluginInstance second(browser);
  EXPECT_EQ(browser.identifierRequests, 96);  // every instance asks again
}

// Initialization goes one way. A null NPWindow pointer is an error and a null native window is
// accepted without effect; the first real one initializes the plug-in, and a later null does not
// undo that.
TEST_F(NpapiTest, SetWindowInitializesOnTheFirstNativeWindow) {
  PluginInstance page(browser);
  EXPECT_EQ(browser.plugin.setwindow(page.npp(), nullptr), NPERR_GENERIC_ERROR);
  EXPECT_EQ(page.SetWindow(nullptr), NPERR_NO_ERROR);
  EXPECT_FALSE(PluginOf(page)->IsInitialized());
  // Only the address is used, as a non-null native window.
  int nativeWindow = 0;
  EXPECT_EQ(page.SetWindow(&nativeWindow), NPERR_NO_ERROR);
  EXPECT_TRUE(PluginOf(page)->IsInitialized());
  EXPECT_EQ(page.SetWindow(&nativeWindow), NPERR_NO_ERROR);
  EXPECT_EQ(page.SetWindow(nullptr), NPERR_NO_ERROR);
  EXPECT_TRUE(PluginOf(page)->IsInitialized());
}

TEST_F(NpapiTest, StreamsEventsAndValuesAreAnsweredAndIgnored) {
  PluginInstance page(browser);
  NPPluginFuncs& p = browser.plugin;
  NPStream stream = {};
  // Set to 3 beforehand so that a stream type written by newstream would show; the plug-in leaves
  // the browser's choice alone.
  uint16_t streamType = 3;
  char buffer[16] = {};
  EXPECT_EQ(p.newstream(page.npp(), nullptr, &stream, 0, &streamType), NPERR_NO_ERROR);
  EXPECT_EQ(streamType, 3);
  EXPECT_EQ(p.writeready(page.npp(), &stream), 0x0FFFFFFF);
  EXPECT_EQ(p.write(page.npp(), &stream, 0, 16, buffer), 16);
  // The answer is the length argument whatever the offset: length 0 at offset 5 gives 0, as length
  // 16 at offset 0 gave 16.
  EXPECT_EQ(p.write(page.npp(), &stream, 5, 0, buffer), 0);
  EXPECT_EQ(p.destroystream(page.npp(), &stream, 0), NPERR_NO_ERROR);
  NPEvent event = {};
  EXPECT_EQ(p.event(page.npp(), &event), 0);
  EXPECT_EQ(p.setvalue(page.npp(), NPNVWindowNPObject, nullptr), NPERR_NO_ERROR);

  // EXPECT_EQ on two const char* values compares addresses, so this shows that getvalue reported
  // success without writing to name.
  const char* untouched = "unchanged";
  const char* name = untouched;
  EXPECT_EQ(p.getvalue(page.npp(), NPPVpluginNameString, &name), NPERR_NO_ERROR);
  EXPECT_EQ(name, untouched);
}

// Each request hands out the same object with one more reference, which belongs to the caller: 2
// after the first request, 3 after the second.
TEST_F(NpapiTest, ScriptableObjectIsOneObjectRetainedPerRequest) {
  PluginInstance page(browser);
  NPObject* first = page.Scriptable();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->_class, &ScriptObjectClass);
  EXPECT_EQ(ScriptObjectClass.structVersion, 3u);
  EXPECT_EQ(first->referenceCount, 2u);  // the instance's and the caller's
  NPObject* second = page.Scriptable();
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->referenceCount, 3u);
}

TEST_F(NpapiTest, ScriptableObjectOutlivesItsInstance) {
  PluginInstance page(browser);
  NPObject* object = page.Scriptable();
  // Destroying the instance drops its own reference, so the count goes from 2 to 1 and the
  // caller's reference keeps the object alive.
  ASSERT_EQ(page.Destroy(), NPERR_NO_ERROR);
  EXPECT_EQ(page.npp()->pdata, nullptr);
  ASSERT_TRUE(browser.IsAlive(object));
  EXPECT_EQ(object->referenceCount, 1u);
  // Still served: a method that needs no key, and the window's properties.
  browser.SetWindowProperty(page.npp(), "answer", 42);
  int32_t value = 0;
  EXPECT_TRUE(browser.GetIntProperty(object, "answer", value));
  EXPECT_EQ(value, 42);
  // This name is not offered, so the call fails just as it does while the instance lives; what
  // matters is that the object still answers.
  EXPECT_EQ(browser.Invoke(object, "ZCOMFormatKey", Args()), FailedCall());
}

TEST_F(NpapiTest, WithoutAWindowObjectPropertiesAreAbsent) {
  // Cleared before the page is created, because the instance obtains its window object at
  // creation.
  browser.windowAvailable = false;
  PluginInstance page(browser);
  NPObject* object = page.Scriptable();
  int32_t value = 0;
  EXPECT_FALSE(browser.HasProperty(object, "location"));
  EXPECT_FALSE(browser.GetIntProperty(object, "location", value));
  EXPECT_FALSE(browser.SetIntProperty(object, "location", 1));
}

// --- the scriptable object's hooks ---

TEST_F(NpapiTest, PropertiesAreThoseOfTheInstancesOwnPage) {
  // Two pages are needed: with one, a window pointer shared by all instances would pass unnoticed.
  PluginInstance pageA(browser);
  PluginInstance pageB(browser);
  NPObject* a = pageA.Scriptable();
  NPObject* b = pageB.Scriptable();
  browser.SetWindowProperty(pageA.npp(), "x", 1);
  browser.SetWindowProperty(pageB.npp(), "x", 2);

  int32_t value = 0;
  EXPECT_TRUE(browser.HasProperty(a, "x"));
  EXPECT_FALSE(browser.HasProperty(a, "y"));
  ASSERT_TRUE(browser.GetIntProperty(a, "x", value));
  EXPECT_EQ(value, 1);  // page A's window, although page B came later
  ASSERT_TRUE(browser.GetIntProperty(b, "x", value));
  EXPECT_EQ(value, 2);
  EXPECT_FALSE(browser.GetIntProperty(a, "y", value));

  // Writing goes through the object to its own window: y appears on page A with 7 and stays absent
  // on page B.
  EXPECT_TRUE(browser.SetIntProperty(a, "y", 7));
  ASSERT_TRUE(browser.WindowProperty(pageA.npp(), "y", value));
  EXPECT_EQ(value, 7);
  EXPECT_FALSE(browser.WindowProperty(pageB.npp(), "y", value));
}

// The hooks are called straight through the object's class table, because the answer of each hook
// is what is being tested.
TEST_F(NpapiTest, HooksWithoutAnOperationOfTheirOwn) {
  PluginInstance page(browser);
  NPObject* object = page.Scriptable();
  NPClass* c = object->_class;
  // Every name that Invoke runs is a method, and no other.
  for (size_t i = 0; i < npapi::kMethodCount; ++i) {
    // Being listed in kMethodNames is not enough: a listed name that OffersMethod denies must be
    // answered with false.
    bool offered = npapi::OffersMethod(static_cast<npapi::MethodId>(i));
    EXPECT_EQ(c->hasMethod(object, browser.Id(npapi::kMethodNames[i])), offered) << npapi::kMethodNames[i];
  }
  EXPECT_FALSE(c->hasMethod(object, browser.Id("zcomGetKeyLabel")));  // names are case-sensitive
  EXPECT_FALSE(c->hasMethod(object, browser.Id("tarvel")));

  // A default call succeeds without a result, whereas removing, enumerating and constructing
  // report failure.
  EXPECT_EQ(browser.InvokeDefault(object, Args().Int(1).Str("x")), NoResult());
  EXPECT_FALSE(c->removeProperty(object, browser.Id("x")));
  NPIdentifier* names = nullptr;
  uint32_t count = 0;
  EXPECT_FALSE(c->enumerate(object, &names, &count));
  NPVariant result = {};
  EXPECT_FALSE(c->construct(object, nullptr, 0, &result));
  c->invalidate(object);
  EXPECT_EQ(page.Call("CheckKeyWorkStatus"), TextResult("0"));  // served after invalidation too
}

// Arguments are neither counted nor checked: each of the two calls shows one message, and neither
// reaches the key table.
TEST_F(NpapiTest, FuncShowsItsMessageWhateverItIsGiven) {
  PluginInstance page(browser);
  EXPECT_EQ(page.Call("Func"), NoResult());
  EXPECT_EQ(page.Call("Func", Args().Int(1).Str("two").Null()), NoResult());
  EXPECT_THAT(machine.messages, ::testing::ElementsAre(u"func", u"func"));
  EXPECT_THAT(keys.Trace(), ::testing::IsEmpty());
}

// The list includes the empty name and toString, which scripts expect on ordinary objects. The
// empty trace shows that the refusal comes before any key is touched.
TEST_F(NpapiTest, NamesNotOfferedFailWithoutAResult) {
  PluginInstance page(browser);
  for (const char* name : {"ZCOMFormatKey", "tarvel", "initKey", "VerifyUserPin", "getkeysn", "", "toString"})
    EXPECT_EQ(page.Call(name, Args().Int(0)), FailedCall()) << name;
  EXPECT_THAT(keys.Trace(), ::testing::IsEmpty());
}

// --- the out-of-process host test ---

TEST(PluginContainer, NameOfTheHostExecutable) {
  struct Case {
    const char* path;
    bool expected;
  };
  for (const Case& c : {Case{"C:\\Program Files\\Mozilla Firefox\\plugin-container.exe", true},
                        Case{"D:\\x\\Plugin-Container.exe", true}, Case{"PLUGIN-CONTAINER.EXE", true},
                        Case{"C:\\a.b\\plugin-container", true}, Case{"C:/unix/style/plugin-container.exe", true},
                        Case{"C:\\Program Files\\Tarvel\\tarvel-host.exe", true},
                        Case{"C:\\Program Files\\Browser\\browser.exe", false},
                        Case{"C:\\plugin-container\\browser.exe", false},
                        Case{"C:\\x\\plugin-container2.exe", false}, Case{"C:\\x\\plugin-container.exe.bak", false},
                        Case{"", false}})
    EXPECT_EQ(platform::IsHelperProcessPath(c.path), c.expected) << c.path;
}

TEST(PluginContainer, HostProcessIsAskedAndAnUnknownPathCounts) {
  FakePlatform& machine = FakePlatform::Get();
  machine.hostExecutablePath = "C:\\Program Files\\Browser\\browser.exe";
  EXPECT_FALSE(platform::IsHelperProcessHost());
  machine.hostExecutablePath = "C:\\Program Files\\Mozilla Firefox\\Plugin-Container.exe";
  EXPECT_TRUE(platform::IsHelperProcessHost());
  machine.hostExecutablePath = "";
  EXPECT_TRUE(platform::IsHelperProcessHost());
  machine.hostExecutablePath = "C:\\Program Files\\Browser\\browser.exe";
}
