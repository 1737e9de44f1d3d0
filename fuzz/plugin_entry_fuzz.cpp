// The plug-in's table and its scriptable object's class as a browser could
// drive them in any order: pages made and destroyed, windows set (none, no
// native window, a real one), streams, printing, events, URL notices, every
// value asked for or set, handles that are null or carry no instance, and on
// the object every hook of its class (methods, properties of the page window,
// enumeration, construction, the default call) with names of the table and
// any others, also while the browser gives no page window. Afterwards no
// object, browser memory or library session may be left.
#include <memory>
#include <string>
#include <vector>

#include "hostile_machine.h"
#include "npapi/method_names.h"

namespace {

constexpr int kPages = 3;
constexpr NPReason kDone = 0;  // NPRES_DONE

FakeBrowser& Browser() { return FakeBrowser::Get(); }

struct Page {
  std::unique_ptr<PluginInstance> instance;
  NPObject* object = nullptr;  // held by the instance
};

NPIdentifier HostileName(FuzzedDataProvider& in) {
  static const char* const kOthers[] = {"length", "location", "x", "", "toString", "valueOf"};
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return Browser().Id(in.PickValueInArray(kOthers));
    case 1: return Browser().Id(fuzzing::HostileText(in, 40));
    default: return Browser().Id(npapi::kMethodNames[in.ConsumeIntegralInRange<size_t>(0, npapi::kMethodCount - 1)]);
  }
}

void ReleaseResult(NPVariant& result) {
  Browser().ReleaseVariant(&result);
  result = {};
  result.type = NPVariantType_Void;
}

// One hook of the object's class.
void UseObject(FuzzedDataProvider& in, NPObject* object) {
  NPClass* objectClass = object->_class;
  NPVariant result = {};
  result.type = NPVariantType_Void;
  Args args;
  const int count = in.ConsumeIntegralInRange(0, 3);
  for (int a = 0; a < count; ++a) args.Int(in.ConsumeIntegral<int32_t>());
  switch (in.ConsumeIntegralInRange(0, 8)) {
    case 0: objectClass->hasMethod(object, HostileName(in)); break;
    case 1: objectClass->hasProperty(object, HostileName(in)); break;
    case 2:
      if (objectClass->getProperty(object, HostileName(in), &result)) ReleaseResult(result);
      break;
    case 3: {
      NPVariant value = {};
      value.type = NPVariantType_Int32;
      value.value.intValue = in.ConsumeIntegral<int32_t>();
      objectClass->setProperty(object, HostileName(in), &value);
      break;
    }
    case 4: objectClass->removeProperty(object, HostileName(in)); break;
    case 5: {
      NPIdentifier* names = nullptr;
      uint32_t named = 0;
      if (objectClass->enumerate(object, &names, &named) && names != nullptr) Browser().Free(names);
      break;
    }
    case 6:
      if (objectClass->construct(object, args.data(), args.size(), &result)) ReleaseResult(result);
      break;
    case 7:
      if (objectClass->invokeDefault(object, args.data(), args.size(), &result)) ReleaseResult(result);
      break;
    default: {
      Browser().Invoke(object, HostileName(in), args.size() ? args.data() : nullptr, args.size());
      break;
    }
  }
}

// One entry of the plug-in's table on a page, a null handle or a handle
// that carries no instance.
void UseTable(FuzzedDataProvider& in, NPP instance) {
  const NPPluginFuncs& table = Browser().plugin;
  NPWindow window = {};
  window.window = in.ConsumeBool() ? &window : nullptr;
  NPStream stream = {};
  uint16_t streamType = 0;
  char buffer[16] = {};
  static char mimeType[] = "application/NPTarvel58214";
  switch (in.ConsumeIntegralInRange(0, 11)) {
    case 0: table.setwindow(instance, in.ConsumeBool() ? &window : nullptr); break;
    case 1: table.newstream(instance, mimeType, &stream, in.ConsumeBool(), &streamType); break;
    case 2: table.destroystream(instance, &stream, kDone); break;
    case 3: table.asfile(instance, &stream, "C:\\x"); break;
    case 4: table.writeready(instance, &stream); break;
    case 5: table.write(instance, &stream, 0, sizeof(buffer), buffer); break;
    case 6: table.print(instance, nullptr); break;
    case 7: table.event(instance, nullptr); break;
    case 8: table.urlnotify(instance, "https://example.test/", kDone, nullptr); break;
    case 9: {
      // Every variable but the scriptable object writes nothing.
      static const NPPVariable kAsked[] = {NPPVpluginNameString, NPPVpluginDescriptionString, NPPVpluginWindowBool};
      const NPPVariable variable = in.PickValueInArray(kAsked);
      void* value[4] = {};
      table.getvalue(instance, variable, value);
      break;
    }
    case 10: {
      void* value[4] = {};
      static const NPNVariable kSet[] = {NPNVnetscapeWindow, NPNVWindowNPObject, NPNVPluginElementNPObject};
      table.setvalue(instance, in.PickValueInArray(kSet), value);
      break;
    }
    default: {
      NPObject* object = nullptr;
      if (table.getvalue(instance, NPPVpluginScriptableNPObject, &object) == NPERR_NO_ERROR && object != nullptr)
        Browser().Release(object);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  fuzzing::SetUpHostileMachine(in);
  FakeBrowser& browser = Browser();
  browser.Reset();
  fuzzing::Require(browser.Load(NP_GetEntryPoints, NP_Initialize) == NPERR_NO_ERROR, "plug-in load");
  {
    Page pages[kPages];
    NPP_t bare = {};  // a handle the browser never gave an instance
    const int steps = in.ConsumeIntegralInRange(1, 24);
    for (int i = 0; i < steps && in.remaining_bytes() > 0; ++i) {
      Page& page = pages[in.ConsumeIntegralInRange(0, kPages - 1)];
      switch (in.ConsumeIntegralInRange(0, 6)) {
        case 0:
          browser.windowAvailable = in.ConsumeIntegralInRange(0, 3) != 0;
          page.object = nullptr;
          page.instance = std::make_unique<PluginInstance>(browser);
          break;
        case 1:
          if (page.instance) page.instance->Destroy();
          break;
        case 2:
          page.object = nullptr;
          page.instance.reset();
          break;
        case 3:
          if (page.instance) page.object = page.instance->Scriptable();
          break;
        case 4:
          if (page.object != nullptr) UseObject(in, page.object);
          break;
        case 5:
          if (page.instance) UseTable(in, page.instance->npp());
          break;
        default: UseTable(in, in.ConsumeBool() ? nullptr : &bare); break;
      }
      fuzzing::Require(browser.badFrees == 0, "free of memory the browser did not give");
      fuzzing::Require(browser.badReleases == 0, "release of a dead object");
      fuzzing::Require(FakeKeyTable::Get().OpenSessions() == 0, "session left open");
    }
  }
  browser.windowAvailable = true;
  fuzzing::Require(browser.LiveObjects() == 0, "objects left alive");
  fuzzing::Require(browser.LiveBlocks() == 0, "browser memory left");
  fuzzing::RequireNothingOpen();
  return 0;
}
