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

// FindKeyOfSelectedCert is in ops/cert_store.cpp, beside the store walk it uses.

}  // namespace ops
