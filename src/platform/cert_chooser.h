// Who shows the certificate chooser. The product DLL installs its dialog
// (ui/); a program without it answers every choice as cancelled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr size_t kChooserRowTextBytes = 256;  // each text of a row, NUL included

// One row of the chooser: a certificate of the key's CSP.
struct ChooserRow {
  uint32_t keySpec = 0;  // 2 signature, 1 exchange
  std::string holder;    // the subject's simple display name
  std::string issuer;
  std::string startDate;  // "YYYY-MM-DD" in UTC; "" when it cannot be read
  std::string endDate;
  std::string subject;  // the subject text FindStoreCert compares
};

// What the chooser shows: the rows, in the store's order; a store that could
// not be opened shows an empty list (with OK enabled).
struct ChooserList {
  bool storeOpened = false;
  std::vector<ChooserRow> rows;
};

// Shows the chooser modally over the list; true when it was closed with OK,
// the chosen row's subject text in subject.
using CertChooserRunner = bool (*)(const ChooserList& list, std::string& subject);

void SetCertChooserRunner(CertChooserRunner runner);

bool ShowCertChooser(const ChooserList& list, std::string& subject);

}  // namespace platform
