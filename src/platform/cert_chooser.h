// Who shows the certificate chooser. The product DLL installs its dialog
// (ui/); a program without it answers every choice as cancelled.
#pragma once

#include <string>

namespace platform {

// Shows the chooser modally over the key's certificates of the "MY" store;
// true when it was closed with OK, the chosen row's subject text in subject.
using CertChooserRunner = bool (*)(std::string& subject);

void SetCertChooserRunner(CertChooserRunner runner);

bool ShowCertChooser(std::string& subject);

}  // namespace platform
