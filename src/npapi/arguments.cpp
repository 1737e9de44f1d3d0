#include "npapi/arguments.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "codec/text_convert.h"
#include "platform/wipe_memory.h"

namespace npapi {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A string variant's text: up to its stated length or its first NUL byte.
size_t TextLength(const NPString& text) {
  if (text.UTF8Characters == nullptr) return 0;
  // NPString text need not end in a NUL, so the search is bounded by the stated length.
  const void* nul = std::memchr(text.UTF8Characters, '\0', text.UTF8Length);
  return nul ? static_cast<const char*>(nul) - text.UTF8Characters : text.UTF8Length;
}

// Casting a double outside the int32_t range is undefined behaviour, so NaN becomes 0 and values
// beyond the range stop at its limits.
int32_t Clamp(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace

Arguments::~Arguments() {
  for (std::string& text : texts_) platform::WipeMemory(text.data(), text.size());
}

int32_t ReadDecimal(const char* text, size_t length) {
  size_t i = 0;
  while (i < length && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  // The limit is 2^31, one above the largest int32_t, so that "-2147483648" survives the negation.
  // A positive "2147483648" also reaches it and is then lowered to 2147483647. Capping after each
  // digit keeps the int64_t from overflowing, however many digits follow.
  constexpr int64_t kLimit = int64_t{1} << 31;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

int32_t IntegerOf(const NPVariant& value) {
  switch (value.type) {
    case NPVariantType_Int32:
      return value.value.intValue;
    case NPVariantType_Double:
      return Clamp(value.value.doubleValue);
    case NPVariantType_Bool:
      return value.value.boolValue ? 1 : 0;
    case NPVariantType_String:
      return value.value.stringValue.UTF8Characters == nullptr
                 ? 0
                 : ReadDecimal(value.value.stringValue.UTF8Characters, TextLength(value.value.stringValue));
    default:
      return 0;
  }
}

ReadStatus ReadArguments(const ArgList& forms, const NPVariant* args, uint32_t argCount, Arguments& out,
                         const ArgSpec*& failed) {
  for (size_t i = 0; i < forms.size; ++i) {
    const ArgSpec& spec = forms.items[i];
    const NPVariant* arg = i < argCount ? &args[i] : nullptr;
    switch (spec.form) {
      case ArgForm::kIndex:
        out.SetInteger(i, arg ? IntegerOf(*arg) : kMissingIndex);
        break;
      case ArgForm::kNumber:
      case ArgForm::kSpecText:
        out.SetInteger(i, arg ? IntegerOf(*arg) : 0);
        break;
      case ArgForm::kBoundedText:
      case ArgForm::kText: {
        if (arg == nullptr || arg->type != NPVariantType_String) {
          failed = &spec;
          return ReadStatus::kNotString;
        }
        // The key and the library speak the machine's ANSI code page, as the
        // ActiveX object does: a text written here reads back the same
        // through either front-end. The field bounds the narrow text.
        // A NUL inside the string would cut the C string the library reads:
        // the text is refused, never cut.
        const NPString& text = arg->value.stringValue;
        std::string narrow;
        const size_t length = text.UTF8Characters != nullptr ? text.UTF8Length : 0;
        bool converted = TextLength(text) == length &&
                         (length == 0 || codec::Utf8ToAnsi(text.UTF8Characters, length, narrow));
        if (!converted || (spec.form == ArgForm::kBoundedText && narrow.size() + 1 > spec.field)) {
          platform::WipeMemory(narrow.data(), narrow.size());
          failed = &spec;
          return ReadStatus::kRefused;
        }
        out.SetText(i, narrow.data(), narrow.size());
        platform::WipeMemory(narrow.data(), narrow.size());
        break;
      }
    }
  }
  return ReadStatus::kRead;
}

}  // namespace npapi
