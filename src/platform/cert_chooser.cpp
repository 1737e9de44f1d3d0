#include "platform/cert_chooser.h"

namespace platform {

namespace {

CertChooserRunner installedRunner = nullptr;

}  // namespace

void SetCertChooserRunner(CertChooserRunner runner) { installedRunner = runner; }

bool ShowCertChooser(const ChooserList& list, std::string& subject) {
  subject.clear();
  return installedRunner != nullptr && installedRunner(list, subject);
}

}  // namespace platform
