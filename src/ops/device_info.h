// Counting and identifying the keys; presence and installation checks;
// writing the DSN text; resetting keys.
#pragma once

#include <cstdint>

#include "ops/outcome.h"

namespace ops {

NumberOutcome GetDeviceCount();
// The serial texts of the present keys joined by ";". The plug-in form
// reports listing failures as status texts (see the method's rules).
TextOutcome GetKeySN(FrontEnd frontEnd);
NumberOutcome Tarvel();
NumberOutcome CheckKeyWorkStatus();
NumberOutcome InitKey();
NumberOutcome InitKeyEx(int32_t flag);
TextOutcome GetKeyLabel(int32_t keyIndex);
NumberOutcome GetPCode(int32_t keyIndex);
NumberOutcome GetTotalSize(int32_t keyIndex);
NumberOutcome GetFreeSize(int32_t keyIndex);
TextOutcome GetKeySerial(int32_t keyIndex);
// userPin and keySerial may be null (a missing text).
NumberOutcome FormatKey(int32_t keyIndex, const char* userPin);
NumberOutcome WriteKeySerial(int32_t keyIndex, const char* keySerial);
TextOutcome GetFirstKeySN(const char* cspName);
NumberOutcome CertGrant(const char* cspName, const char* userPin);

}  // namespace ops
