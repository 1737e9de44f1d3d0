// The plug-in's dispatch under any call: method names of the table and any
// other bytes, any argument count, variants of every type, strings with NULs,
// invalid UTF-8 and huge lengths, against a hostile fake key table. Every
// answer must be one the browser can take, with nothing of the browser's
// memory left and no session of the library open.
#include "hostile_machine.h"
#include "npapi/method_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  fuzzing::SetUpHostileMachine(in);
  fuzzing::PluginPage page;
  const int calls = in.ConsumeIntegralInRange(1, 12);
  for (int i = 0; i < calls && in.remaining_bytes() > 0; ++i) {
    std::string name;
    if (in.ConsumeIntegralInRange(0, 7) != 0)
      name = npapi::kMethodNames[in.ConsumeIntegralInRange<size_t>(0, npapi::kMethodCount - 1)];
    else
      name = fuzzing::HostileText(in, 64);
    Args args;
    const int count = in.ConsumeIntegralInRange(0, 8);
    for (int a = 0; a < count; ++a) fuzzing::AddHostileArgument(in, args, page);
    page.Call(name, args);
  }
  return 0;
}
