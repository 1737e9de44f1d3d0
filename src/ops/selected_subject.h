// The subject text of the certificate chosen last (getCertInfo or the
// certificate chooser), shared by every object of the process, and the key
// that holds that certificate's container.
#pragma once

#include <cstddef>
#include <string>

#include "token/zs_api.h"

namespace ops {

// The longest subject text kept: its buffer holds 1024 bytes with the NUL.
constexpr size_t kMaxSubjectText = 1023;

std::string SelectedSubject();
// A text longer than kMaxSubjectText is refused and leaves it empty.
void SetSelectedSubject(const std::string& subject);

// The reader name of the present key that holds the container of the
// selected certificate: 0x80100070 for an empty (or null) subject argument,
// 0xE0020009 when no present key holds it, else the failing status of the
// reader list or a reader's state.
ZSTATUS FindKeyOfSelectedCert(const char* subjectArgument, std::string& readerName);

}  // namespace ops
