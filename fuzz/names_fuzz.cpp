// The name tests on texts from outside: the COM member-name table (names
// added and looked up in any case, any characters, any count, against a plain
// model: identifiers only, ASCII case ignored, the first identifier of a name
// kept), and the test of the host process's executable path (any bytes, any
// separators, dots and lengths) against the rule it states.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "fake_platform.h"
#include "com/name_table.h"
#include "platform/host_process.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

const wchar_t* const kMembers[] = {L"Sign", L"sign", L"SIGN", L"GetDeviceCount", L"ZCOMGetKeyLabel", L"_x", L"a1"};

std::wstring HostileName(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.PickValueInArray(kMembers);
  std::wstring name;
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 12); n > 0; --n) {
    static const wchar_t kChars[] = {L'a', L'Z', L'_', L'0', L'9', L'-', L' ', L'\u00e9', L'\u4e2d', L'[', L'@'};
    const wchar_t c = in.ConsumeBool() ? in.PickValueInArray(kChars) : static_cast<wchar_t>(in.ConsumeIntegralInRange(1, 0xFFFF));
    name += c;
  }
  return name;
}

// The model: the folded name when it is an identifier, else "".
std::wstring ModelKey(const std::wstring& name) {
  std::wstring folded;
  for (wchar_t c : name) {
    const bool identifier = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
    if (!identifier) return std::wstring();
    folded += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
  }
  return folded;
}

void NameTableAgainstModel(FuzzedDataProvider& in) {
  com::NameTable table;
  std::map<std::wstring, int32_t> model;
  const int steps = in.ConsumeIntegralInRange(0, 200);
  for (int i = 0; i < steps && in.remaining_bytes() > 0; ++i) {
    const std::wstring name = HostileName(in);
    const std::wstring key = ModelKey(name);
    if (in.ConsumeBool()) {
      const int32_t id = in.ConsumeIntegral<int32_t>();
      Require(table.Add(name.c_str(), id) == !key.empty(), "an added name taken or refused wrongly");
      if (!key.empty()) model.emplace(key, id);
      Require(table.size() == model.size(), "table size");
      continue;
    }
    int32_t id = 0;
    const com::NameTable::Match match = table.Find(name.c_str(), &id);
    if (key.empty()) {
      Require(match == com::NameTable::Match::kNotAnIdentifier, "a non-identifier answered");
    } else if (model.count(key) != 0) {
      Require(match == com::NameTable::Match::kFound && id == model[key], "a name found wrongly");
    } else {
      Require(match == com::NameTable::Match::kUnknown, "an unknown name found");
    }
  }
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void HostPath(FuzzedDataProvider& in) {
  static const char* const kPieces[] = {"C:\\", "\\", "/", ":", ".", ".exe", "plugin-container", "PLUGIN-Container",
                                        "tarvel-host", "Tarvel-Host", "firefox", "x"};
  std::string path;
  for (int n = in.ConsumeIntegralInRange(0, 8); n > 0; --n)
    path += in.ConsumeBool() ? std::string(in.PickValueInArray(kPieces)) : in.ConsumeRandomLengthString(300);
  path = path.c_str();  // the test reads up to the first NUL
  const bool host = platform::IsHelperProcessPath(path.c_str());
  // The rule: the base name after the last separator, without its last extension, in any case.
  std::string name = path.substr(path.find_last_of("\\/:") == std::string::npos ? 0 : path.find_last_of("\\/:") + 1);
  if (name.find_last_of('.') != std::string::npos) name.resize(name.find_last_of('.'));
  const std::string folded = Lower(name);
  Require(host == (folded == "plugin-container" || folded == "tarvel-host"), "host process path test");
  // The same test on the process's own path; one the system cannot give counts as a host.
  FakePlatform::Get().hostExecutablePath = path;
  if (path.size() < 260) Require(platform::IsHelperProcessHost() == (path.empty() || host), "host process test");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool())
    NameTableAgainstModel(in);
  else
    HostPath(in);
  return 0;
}
