// A seeded random run of script calls against the plug-in on the fake key
// table: random method names, argument counts and variant types. Under ASan
// and UBSan it must find no crash, no stray read and no leak; every call must
// answer in a form the browser can take. TARVEL_NPAPI_RANDOM_CALLS sets the
// number of calls (default 200000), TARVEL_NPAPI_RANDOM_SEED the seed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fake_browser.h"
#include "fake_key_table.h"
#include "npapi/method_names.h"
#include "random_npapi_calls.h"

namespace {

uint64_t FromEnvironment(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

class NpapiRandomInvoke : public KeyTableTest {
 protected:
  void SetUp() override {
    KeyTableTest::SetUp();
    browser.Reset();
    ASSERT_EQ(browser.Load(NP_GetEntryPoints, NP_Initialize), NPERR_NO_ERROR);
    keys.AddReader("Reader 0");
    keys.AddReader("Reader 1");
    keys.AddReader("Reader unknown key", kReaderStateUnrecognised);
    keys.AddReader("Reader empty", 0);
  }
  // Keys that random PINs have locked or changed come back as they were.
  void RestoreKeys() {
    for (FakeReader& reader : keys.readers) {
      reader.key.userPin = "11111111";
      reader.key.soPin = "88888888";
      reader.key.userTriesLeft = 6;
      reader.key.soTriesLeft = 6;
      reader.key.dsn.clear();
    }
    keys.ClearTrace();
    machine.messages.clear();
  }
  FakeBrowser& browser = FakeBrowser::Get();
};

}  // namespace

TEST_F(NpapiRandomInvoke, NoCrashLeakOrStrayRead) {
  const uint64_t calls = FromEnvironment("TARVEL_NPAPI_RANDOM_CALLS", 200000);
  const uint64_t seed = FromEnvironment("TARVEL_NPAPI_RANDOM_SEED", 20110302);
  // The run must reach past the argument checks, not only into them.
  int refusedCounts = 0, notStrings = 0, pinsAccepted = 0, counts = 0, failures = 0;
  {
    PluginInstance page(browser);
    NPObject* object = page.Scriptable();
    ASSERT_NE(object, nullptr);
    RandomCalls random(seed, object, browser.WindowOf(page.npp()));

    for (uint64_t i = 0; i < calls; ++i) {
      std::string name = random.Name();
      Args args;
      random.Fill(args, random.Count());
      // A browser may pass no array at all for a call without arguments.
      const NPVariant* array = args.size() ? args.data() : nullptr;
      Returned answer = browser.Invoke(object, browser.Id(name), array, args.size());

      ASSERT_TRUE(IsWellFormedAnswer(answer, name)) << "call " << i << " of " << name << ": " << answer;
      refusedCounts += answer.text == "参数错误";
      notStrings += answer.text == "请输入字符串";
      pinsAccepted += answer.text == "-1";
      counts += answer.type == NPVariantType_Int32;
      failures += !answer.ok;
      ASSERT_EQ(browser.LiveBlocks(), 0u) << "call " << i << " of " << name;
      ASSERT_EQ(keys.OpenSessions(), 0) << "call " << i << " of " << name;
      if (i % 1000 == 999) RestoreKeys();
    }
  }
  if (calls >= 100000) {
    EXPECT_GT(refusedCounts, 0);
    EXPECT_GT(notStrings, 0);
    EXPECT_GT(pinsAccepted, 0);
    EXPECT_GT(counts, 0);
    EXPECT_GT(failures, 0);
  }
  EXPECT_EQ(browser.LiveObjects(), 0u);
  EXPECT_EQ(browser.badFrees, 0);
  EXPECT_EQ(browser.badReleases, 0);
}
