// Binding of the vendor library from the real simulated DLL. The same program
// is built three times: beside the full library (bin), beside the library
// that lacks ZSErase (bin/partial) and where no library is (bin/nolib), so
// the search order and the partial binding are seen as a page would see them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/simulator.h"
#include "token/key_session.h"
#include "token/token_api.h"

namespace {

enum class Placement { kFullLibrary, kPartialLibrary, kNoLibrary };

#if defined(TARVEL_BINDING_PARTIAL)
constexpr Placement kPlacement = Placement::kPartialLibrary;
#elif defined(TARVEL_BINDING_NOLIB)
constexpr Placement kPlacement = Placement::kNoLibrary;
#else
constexpr Placement kPlacement = Placement::kFullLibrary;
#endif

void** Slots(CTokenApi* api) { return reinterpret_cast<void**>(api); }

int FilledSlots(CTokenApi* api) {
  int filled = 0;
  for (int i = 0; i < kTokenEntryPointCount; ++i) filled += Slots(api)[i] != nullptr;
  return filled;
}

std::string ProgramDir() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  *std::strrchr(path, '\\') = '\0';
  return path;
}

TEST(TokenBinding, ModuleDirIsTheProgramsOwnFolder) {
  char dir[260];
  GetModuleDir(dir, sizeof(dir));
  EXPECT_STREQ(dir, ProgramDir().c_str());
}

TEST(TokenBinding, BindsAsThePlacementAllows) {
  CTokenApi* api = GetTokenApi();
  switch (kPlacement) {
    case Placement::kFullLibrary: {
      EXPECT_EQ(FilledSlots(api), kTokenEntryPointCount);
      HMODULE beside = GetModuleHandleA((ProgramDir() + "\\WUA41307.dll").c_str());
      EXPECT_EQ(api->module, beside);
      // Bound: a further request hands out the same table without binding again.
      EXPECT_EQ(GetTokenApi(), api);
      EXPECT_EQ(api->module, beside);
      break;
    }
    case Placement::kPartialLibrary:
      EXPECT_EQ(api->ZSErase, nullptr);
      EXPECT_NE(api->ZSFormat, nullptr);
      EXPECT_NE(api->ZSListReaders, nullptr);
      EXPECT_EQ(FilledSlots(api), kTokenEntryPointCount - 1);
      EXPECT_NE(api->module, nullptr);
      break;
    case Placement::kNoLibrary:
      EXPECT_EQ(FilledSlots(api), 0);
      EXPECT_EQ(api->module, nullptr);
      break;
  }
}

TEST(TokenBinding, LookupWorksOnWhatWasBound) {
  ASSERT_TRUE(simtest::Sim({L"reset"}));
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader A"}));
  char reader[kReaderNameSize] = {};
  ZSTATUS status = GetReaderName(0, reader);
  if (kPlacement == Placement::kNoLibrary) {
    // Nothing to call: the lookup reports the missing library, and every
    // request searches again.
    EXPECT_EQ(status, kStatusLibraryUnavailable);
    EXPECT_EQ(FilledSlots(GetTokenApi()), 0);
  } else {
    // A library without ZSErase still serves the operations that do not need it.
    EXPECT_EQ(status, 0u);
    EXPECT_STREQ(reader, "Reader A");
  }
}

}  // namespace
