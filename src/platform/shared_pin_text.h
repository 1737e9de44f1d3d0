// The process-wide text in which the PIN entry dialog leaves the typed PIN.
// Emptying it wipes the memory that held the PIN.
#pragma once

#include <string>

class SharedPinText {
 public:
  static void Set(const char* pin);
  static const std::string& Get();
  static void Clear();
};
