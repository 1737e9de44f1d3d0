/*
 * Keeps one process-wide runner pointer; ShowCertChooser empties the subject, then returns false
 * unless an installed runner returns true.
 */
#include "platform/cert_chooser.h"

namespace platform {

namespace {

CertChooserRunner installedRunner = nullptr;

}  // namespace

void SetCertChooserRunner(CertChooserRunner runner) { installedRunner = runner; }

bool ShowCertChooser(std::string& subject) {
  subject.clear();
  return installedRunner != nullptr && installedRunner(subject);
}

}  // namespace platform
