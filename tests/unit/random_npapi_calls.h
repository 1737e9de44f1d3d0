// Random script calls of the plug-in for the random-invoke tests (native, on
// the fake key table) and the soak in the test host (the real DLL under Wine):
// method names of the plug-in's list and others, argument counts near the
// ones demanded and beyond, variants of every type with values at the limits,
// texts with NULs and bytes that are not UTF-8.
#pragma once

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fake_browser.h"
#include "npapi/method_names.h"

class RandomCalls {
 public:
  RandomCalls(uint64_t seed, NPObject* object, NPObject* window) : rng_(seed), object_(object), window_(window) {
    for (size_t i = 0; i < npapi::kMethodCount; ++i) names_.push_back(npapi::kMethodNames[i]);
    for (const char* other : {"ZCOMFormatKey", "tarvel", "", "getkeysn", "ZCOMGetKeyLabel ", "func"})
      names_.push_back(other);
  }

  std::string Name() { return names_[Below(names_.size())]; }

  uint32_t Count() {
    // Mostly counts near the ones the methods demand, now and then more.
    return Below(10) < 8 ? static_cast<uint32_t>(Below(5)) : static_cast<uint32_t>(Below(9));
  }

  void Fill(Args& args, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      switch (Below(8)) {
        case 0: args.Void(); break;
        case 1: args.Null(); break;
        case 2: args.Bool(Below(2) == 1); break;
        case 3: args.Int(Integer()); break;
        case 4: args.Dbl(Double()); break;
        case 5: args.Obj(Below(3) == 0 ? nullptr : Below(2) ? object_ : window_); break;
        default: args.Str(Text()); break;
      }
    }
  }

 private:
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  int32_t Integer() {
    switch (Below(6)) {
      case 0: return std::numeric_limits<int32_t>::min();
      case 1: return std::numeric_limits<int32_t>::max();
      case 2: return static_cast<int32_t>(rng_());
      default: return static_cast<int32_t>(Below(11)) - 1;  // -1..9: around the valid key indexes
    }
  }

  double Double() {
    const double special[] = {std::nan(""), INFINITY, -INFINITY, 1e300, -1e300, -0.0, 0.5, 1.0, 2147483648.0};
    if (Below(2)) return special[Below(std::size(special))];
    return static_cast<double>(Integer()) + (Below(2) ? 0.25 : 0.0);
  }

  std::string Text() {
    static const char* const known[] = {"11111111", "88888888", "12345678", "22223333", "0", "1", " 12abc", "ABC"};
    if (Below(4) == 0) return known[Below(std::size(known))];
    size_t length;
    switch (Below(6)) {
      case 0: length = 31 + Below(3); break;   // around the PIN fields
      case 1: length = 62 + Below(4); break;   // around the DSN field
      case 2: length = Below(400); break;
      default: length = Below(9); break;
    }
    static const char alphabet[] = "0123456789 -+abcXYZ\t";
    std::string text(length, '\0');
    for (char& c : text) {
      size_t pick = Below(24);
      c = pick < sizeof(alphabet) - 1 ? alphabet[pick] : pick == 22 ? '\0' : static_cast<char>(0x80 + Below(128));
    }
    return text;
  }

  std::mt19937_64 rng_;
  NPObject* object_;
  NPObject* window_;
  std::vector<std::string> names_;
};

// What the plug-in may answer a random call: nothing on failure; on success
// nothing, a text, or (GetDeviceCount only) a number.
inline bool IsWellFormedAnswer(const Returned& answer, const std::string& name) {
  return answer.ok ? (answer.type == NPVariantType_Void || answer.type == NPVariantType_String ||
                      (answer.type == NPVariantType_Int32 && name == "GetDeviceCount"))
                   : answer.type == NPVariantType_Void;
}
