// The operations fed by a hostile vendor library: every method of the
// plug-in's table (whatever rows it has) called with arguments of the forms
// its row demands, while the library answers with oversized or negative
// lengths, unterminated or overlong lists, records filled without
// terminators, statuses outside the known set, and fills that fail or grow
// after the size probe. Nothing may be read or written past a buffer.
#include <string>
#include <vector>

#include "hostile_machine.h"
#include "npapi/method_table.h"

namespace {

const char* const kTexts[] = {"11111111", "88888888", "c1", "Container 2", "1", "2", "0", "MTIzNA==", "ABCDEF",
                              "cert:CN=x;V=2"};

void AddArgument(FuzzedDataProvider& in, const npapi::ArgSpec& spec, Args& args) {
  switch (spec.form) {
    case npapi::ArgForm::kIndex: args.Int(in.ConsumeIntegralInRange(-1, 8)); break;
    case npapi::ArgForm::kNumber: args.Int(in.ConsumeIntegralInRange(-1, 4)); break;
    case npapi::ArgForm::kSpecText: args.Str(std::to_string(in.ConsumeIntegralInRange(0, 3))); break;
    case npapi::ArgForm::kBoundedText: {
      std::string text = in.ConsumeBool() ? in.PickValueInArray(kTexts) : fuzzing::HostileText(in, spec.field - 1);
      if (text.size() >= spec.field) text.resize(spec.field - 1);
      args.Str(text);
      break;
    }
    case npapi::ArgForm::kText:
      args.Str(in.ConsumeBool() ? std::string(in.PickValueInArray(kTexts)) : fuzzing::HostileText(in, 3000));
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<const npapi::MethodRow*> rows = [] {
    std::vector<const npapi::MethodRow*> found;
    for (size_t i = 0; i < npapi::kMethodCount; ++i)
      if (const npapi::MethodRow* row = npapi::FindMethodRow(static_cast<npapi::MethodId>(i))) found.push_back(row);
    return found;
  }();
  if (rows.empty()) return 0;
  FuzzedDataProvider in(data, size);
  fuzzing::SetUpHostileMachine(in);
  fuzzing::PluginPage page;
  const int calls = in.ConsumeIntegralInRange(1, 8);
  for (int i = 0; i < calls && in.remaining_bytes() > 0; ++i) {
    const npapi::MethodRow& row = *rows[in.ConsumeIntegralInRange<size_t>(0, rows.size() - 1)];
    Args args;
    for (uint8_t a = 0; a < row.args.size; ++a) AddArgument(in, row.args.items[a], args);
    page.Call(npapi::kMethodNames[static_cast<size_t>(row.id)], args);
  }
  return 0;
}
