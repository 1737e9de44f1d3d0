// The plug-in's exports, its function table and its instance, in the loaded
// DLL: the answers a browser gets.
#include <windows.h>

#include <gmock/gmock.h>

#include "npapi/plugin.h"
#include "plugin_host.h"

namespace {

using EntryPointsTest = PluginHostTest;

// The instance behind an NPP, reached through its virtual slots the way the
// DLL lays them out.
nsPluginInstanceBase* InstanceOf(PluginInstance& page) {
  // The cast is unchecked, so use it only while the page is alive: a successful Destroy leaves
  // pdata null.
  return static_cast<nsPluginInstanceBase*>(page.npp()->pdata);
}

}  // namespace

TEST_F(EntryPointsTest, GetEntryPointsWritesVersionAndKeepsSize) {
  auto getEntryPoints = PluginExportAs<NP_GetEntryPointsFn>("NP_GetEntryPoints");
  ASSERT_NE(getEntryPoints, nullptr);
  EXPECT_EQ(getEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  // The table starts zeroed, so the setvalue pointer found below must come from the call. The size
  // is filled in beforehand and must come back unchanged.
  NPPluginFuncs table = {};
  table.size = kPluginFuncsSize027;
  ASSERT_EQ(getEntryPoints(&table), NPERR_NO_ERROR);
  EXPECT_EQ(table.version, 27);
  EXPECT_EQ(table.size, kPluginFuncsSize027);
  EXPECT_EQ(table.javaClass, nullptr);
  EXPECT_EQ(table.newp, browser.plugin.newp);
  EXPECT_NE(table.setvalue, nullptr);
}

TEST_F(EntryPointsTest, TableAnswersWithoutAnInstance) {
  NPPluginFuncs& p = browser.plugin;
  NPWindow window = {};
  NPStream stream = {};
  char data[5] = {};
  NPObject* object = nullptr;
  // An NPP whose pdata is null, as opposed to a null NPP. The table tells them apart: setwindow
  // and getvalue answer a null NPP with the invalid instance error and this one with the generic
  // error, while destroy accepts it.
  NPP_t empty = {};
  EXPECT_EQ(p.newp(nullptr, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(p.destroy(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(p.destroy(&empty, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(p.setwindow(nullptr, &window), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(p.setwindow(&empty, &window), NPERR_GENERIC_ERROR);
  EXPECT_EQ(p.getvalue(nullptr, NPPVpluginScriptableNPObject, &object), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(p.getvalue(&empty, NPPVpluginScriptableNPObject, &object), NPERR_GENERIC_ERROR);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(p.writeready(nullptr, &stream), 0x0FFFFFFF);
  // The return value is the length passed in, so the stream counts as consumed even with no
  // instance behind it.
  EXPECT_EQ(p.write(&empty, &stream, 0, 5, data), 5);
  EXPECT_EQ(p.event(nullptr, nullptr), 0);
}

TEST_F(EntryPointsTest, InstanceAnswersStreamsAndValues) {
  NPPluginFuncs& p = browser.plugin;
  NPStream stream = {};
  char data[300] = {};
  EXPECT_EQ(p.writeready(page->npp(), &stream), 0x0FFFFFFF);
  EXPECT_EQ(p.write(page->npp(), &stream, 0, 300, data), 300);
  // The comparison below is between pointers: getvalue reports success for the name but must leave
  // the caller's variable alone.
  const char* untouched = "unchanged";
  const char* name = untouched;
  EXPECT_EQ(p.getvalue(page->npp(), NPPVpluginNameString, &name), NPERR_NO_ERROR);
  EXPECT_EQ(name, untouched);
}

TEST_F(EntryPointsTest, FirstNativeWindowInitializesTheInstance) {
  // A null window is accepted without initializing the instance. The desktop window then serves as
  // a real handle that needs no creating or destroying.
  EXPECT_EQ(page->SetWindow(nullptr), NPERR_NO_ERROR);
  EXPECT_FALSE(InstanceOf(*page)->IsInitialized());
  EXPECT_EQ(page->SetWindow(GetDesktopWindow()), NPERR_NO_ERROR);
  EXPECT_TRUE(InstanceOf(*page)->IsInitialized());
}

TEST_F(EntryPointsTest, ScriptableObjectIsRetainedForEveryRequest) {
  NPObject* first = page->Scriptable();
  ASSERT_NE(first, nullptr);
  // The count is read after the first request, so the second must return the same object with
  // exactly one reference more.
  uint32_t count = first->referenceCount;
  EXPECT_EQ(page->Scriptable(), first);
  EXPECT_EQ(first->referenceCount, count + 1);
  EXPECT_EQ(first->_class->structVersion, 3u);
}

TEST_F(EntryPointsTest, DestroyGivesBackWhatTheInstanceHeld) {
  NPObject* object = page->Scriptable();
  EXPECT_EQ(page->Destroy(), NPERR_NO_ERROR);
  EXPECT_EQ(page->npp()->pdata, nullptr);
  // The browser's reference keeps the object; its calls are still served.
  ASSERT_TRUE(browser.IsAlive(object));
  // One request was made, so one reference is left once the instance has dropped its own. A higher
  // count here would mean that Destroy leaked one.
  EXPECT_EQ(object->referenceCount, 1u);
  EXPECT_EQ(browser.Invoke(object, "CheckKeyWorkStatus", Args()), TextResult("0"));
}
