// Conversions between the BSTRs of the COM boundary and the narrow text (ANSI
// code page) used everywhere inside. Windows only.
#pragma once

#include <windows.h>
#include <oleauto.h>

// A new BSTR with the characters of text (null counts as the empty text).
// The empty text gives an empty BSTR, never null; null only when memory runs out.
BSTR AnsiToBstr(const char* text);

// A new narrow text of exactly the bytes needed, NUL included; release it with
// FreeAnsiText. A null BSTR gives null; so does running out of memory.
char* BstrToAnsi(BSTR bstr);

// Wipes the text (it may have held a PIN) and frees it. Null is ignored.
void FreeAnsiText(char* text);

// Whether the BSTR holds a NUL before its end: as narrow text it would be
// read cut at that NUL.
bool HoldsInnerNul(BSTR bstr);

// Owns the result of BstrToAnsi and wipes it when it goes.
class AnsiText {
 public:
  explicit AnsiText(BSTR bstr)
      : refused_(HoldsInnerNul(bstr)),
        text_(refused_ ? nullptr : BstrToAnsi(bstr)),
        outOfMemory_(!refused_ && bstr != nullptr && text_ == nullptr) {}
  AnsiText(const AnsiText&) = delete;
  AnsiText& operator=(const AnsiText&) = delete;
  ~AnsiText() { FreeAnsiText(text_); }

  // Null when the BSTR was null (a missing text) or could not be converted.
  const char* get() const { return text_; }
  // The text, with a missing one read as the empty text.
  const char* orEmpty() const { return text_ != nullptr ? text_ : ""; }
  bool missing() const { return text_ == nullptr; }
  bool outOfMemory() const { return outOfMemory_; }
  // The BSTR held a NUL before its end: no text was made.
  bool refused() const { return refused_; }

 private:
  bool refused_;
  char* text_;
  bool outOfMemory_;
};
