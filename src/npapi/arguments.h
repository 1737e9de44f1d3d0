// Reading the browser's NPVariant arguments into integers and texts, in the
// forms the method table names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "npapi/npapi_types.h"
#include "npapi/plugin_texts.h"

namespace npapi {

enum class ArgForm : uint8_t {
  kIndex,        // a key index
  kNumber,       // a number; a string is read as decimal text
  kBoundedText,  // Text(N): a string of at most N - 1 bytes
  kText,         // a string of any length
  kSpecText,     // a key specification: decimal text (a number is taken as it is)
};

struct ArgSpec {
  ArgForm form;
  uint16_t field;             // Text(N): N, the bytes of the field with its NUL
  const char* notStringText;  // texts: the result when the argument is not a string
};

constexpr ArgSpec Index() { return {ArgForm::kIndex, 0, nullptr}; }
constexpr ArgSpec Number() { return {ArgForm::kNumber, 0, nullptr}; }
constexpr ArgSpec SpecText() { return {ArgForm::kSpecText, 0, nullptr}; }
constexpr ArgSpec Text(uint16_t field, const char* notString = kTextEnterString) {
  return {ArgForm::kBoundedText, field, notString};
}
constexpr ArgSpec AnyText(const char* notString = kTextEnterString) { return {ArgForm::kText, 0, notString}; }

constexpr size_t kMaxArguments = 5;

// A method's argument forms, first to last.
struct ArgList {
  ArgSpec items[kMaxArguments] = {};
  uint8_t size = 0;
  constexpr ArgList() = default;
  constexpr ArgList(std::initializer_list<ArgSpec> specs) {
    for (const ArgSpec& spec : specs) items[size++] = spec;
  }
};

// A key index the page did not pass names no key: the lookup refuses it as
// outside 0..7.
constexpr int32_t kMissingIndex = -1;

// The converted arguments of one call. Texts are wiped when the call ends,
// since some of them are PINs.
class Arguments {
 public:
  Arguments() = default;
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  ~Arguments();

  int32_t Integer(size_t i) const { return integers_[i]; }
  const char* Text(size_t i) const { return texts_[i].c_str(); }

  void SetInteger(size_t i, int32_t value) { integers_[i] = value; }
  void SetText(size_t i, const char* bytes, size_t length) { texts_[i].assign(bytes, length); }

 private:
  int32_t integers_[kMaxArguments] = {};
  std::string texts_[kMaxArguments];
};

enum class ReadStatus {
  kRead,
  kNotString,  // a text argument is missing or not a string
  kRefused,    // a text does not fit its field, or holds a NUL before its end
};

// Reads args[0..argCount) in the forms of `forms`, first to last, stopping
// at the first argument that cannot be read; `failed` then names its form.
// Nothing at or beyond argCount is read.
ReadStatus ReadArguments(const ArgList& forms, const NPVariant* args, uint32_t argCount, Arguments& out,
                         const ArgSpec*& failed);

// Decimal reading of length bytes: leading white space, an optional sign,
// digits up to the first other character; 0 without digits. Values beyond
// 32 bits stop at the nearest limit.
int32_t ReadDecimal(const char* text, size_t length);

// The integer a non-missing Index or Number argument yields.
int32_t IntegerOf(const NPVariant& value);

}  // namespace npapi
