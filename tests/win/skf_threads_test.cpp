// Two script threads of one process calling the SKF methods at once, each on
// its own object in its own apartment: their library sessions never overlap.
// The simulated SKF library logs its load and unload beside its calls, so the
// call log shows each operation as one unbroken span.
#include <windows.h>
#include <oleauto.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <initguid.h>
#include "tarvel_idl.h"
#include "support/simulator.h"

namespace {

using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

constexpr wchar_t kSerial[] = L"5456A1B2C3D40001";
constexpr int kRoundsPerThread = 12;

class Bstr {
 public:
  explicit Bstr(const std::wstring& text) : value_(SysAllocString(text.c_str())) {}
  Bstr() = default;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(value_); }
  BSTR* out() { return &value_; }
  std::wstring text() const { return value_ != nullptr ? std::wstring(value_, SysStringLen(value_)) : L""; }

 private:
  BSTR value_ = nullptr;
};

void SetSetting(const char* name, const char* value) {
  RegSetKeyValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tarvel", name, REG_SZ, value, static_cast<DWORD>(strlen(value) + 1));
}

// One script thread: its own apartment and object, writes and reads of its
// own file. Counts the results that were not what they should be.
void ScriptThread(DllGetClassObjectFn getClassObject, HANDLE start, const std::wstring& file, int* wrong) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IClassFactory* factory = nullptr;
  IZTarvel* object = nullptr;
  if (getClassObject(CLSID_ZTarvel, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK ||
      factory->CreateInstance(nullptr, IID_IZTarvel, reinterpret_cast<void**>(&object)) != S_OK) {
    *wrong = kRoundsPerThread;
  } else {
    WaitForSingleObject(start, 10000);
    for (int round = 0; round < kRoundsPerThread; ++round) {
      std::wstring data = file + L"-" + std::to_wstring(round);
      Bstr serial(kSerial), name(file), content(data), read;
      LONG result = -1;
      if (object->WriteBuffer(serial.out(), name.out(), content.out(), &result) != S_OK || result != 0) ++*wrong;
      if (object->ReadBuffer(serial.out(), name.out(), read.out()) != S_OK || read.text() != data) ++*wrong;
    }
  }
  if (object != nullptr) object->Release();
  if (factory != nullptr) factory->Release();
  CoUninitialize();
}

TEST(SkfThreadsTest, TwoApartmentsNeverInterleaveTheirLibrarySessions) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_TRUE(CopyFileW((simtest::BinDirectory() + L"\\SKFAPI58214.dll").c_str(),
                        (std::wstring(system) + L"\\SKFAPI58214.dll").c_str(), FALSE));
  SetSetting("SkfAdminPin", "123456");
  SetSetting("SkfUserPin", "111111");
  ASSERT_TRUE(simtest::Sim({L"reset"}));
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0", L"--serial", kSerial}));
  ASSERT_TRUE(simtest::Sim({L"log", L"--clear"}));

  HMODULE module = LoadLibraryW((simtest::BinDirectory() + L"\\Tarvel.dll").c_str());
  ASSERT_NE(module, nullptr);
  auto getClassObject =
      reinterpret_cast<DllGetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  ASSERT_NE(getClassObject, nullptr);
  HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  int wrongA = 0, wrongB = 0;
  std::thread a(ScriptThread, getClassObject, start, L"first", &wrongA);
  std::thread b(ScriptThread, getClassObject, start, L"second", &wrongB);
  SetEvent(start);
  a.join();
  b.join();
  CloseHandle(start);
  EXPECT_EQ(wrongA, 0);
  EXPECT_EQ(wrongB, 0);

  // Every SKF call lies between a load and its unload, and a load comes only
  // after the previous operation unloaded.
  int operations = 0;
  bool loaded = false;
  std::vector<std::string> lines = simtest::CallLogLines();
  for (const std::string& line : lines) {
    if (line == "SKFAPI58214.dll loaded") {
      EXPECT_FALSE(loaded) << "a second load inside an operation";
      loaded = true;
      ++operations;
    } else if (line == "SKFAPI58214.dll unloaded") {
      EXPECT_TRUE(loaded) << "an unload outside an operation";
      loaded = false;
    } else if (line.rfind("SKF_", 0) == 0) {
      EXPECT_TRUE(loaded) << line << " outside an operation";
      EXPECT_EQ(line.find("-> 0x00000000"), line.size() - 13) << line;
    }
  }
  EXPECT_FALSE(loaded);
  EXPECT_EQ(operations, 4 * kRoundsPerThread);
  FreeLibrary(module);
}

}  // namespace
