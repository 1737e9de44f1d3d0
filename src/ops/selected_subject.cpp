#include "ops/selected_subject.h"

namespace ops {

namespace {

std::string& SelectedSubjectText() {
  static std::string text;
  return text;
}

}  // namespace

std::string SelectedSubject() { return SelectedSubjectText(); }

void SetSelectedSubject(const std::string& subject) {
  SelectedSubjectText() = subject.size() <= kMaxSubjectText ? subject : std::string();
}

// Placeholder until the certificate-store family lands: no certificate can
// be selected yet, so no key holds one.
ZSTATUS FindKeyOfSelectedCert(const char* subjectArgument, std::string& readerName) {
  readerName.clear();
  if (subjectArgument == nullptr || subjectArgument[0] == '\0') return 0x80100070;
  return 0xE0020009;
}

}  // namespace ops
