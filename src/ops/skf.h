// The SKF key operations: the serial text of a present key, a named buffer
// written to and read from the key's SKF application, and the wipe that
// gives the key back with a fresh application. The three that take a serial
// text act only when a present key has it, and then on that key's SKF device
// and its first application, through the SKF library (token/skf_api.h).
// Outcomes carry the status itself: 0 on success, else the failing status.
#pragma once

#include "ops/outcome.h"

namespace ops {

// The serial text of the last present key in reader order
// ("0000000000000000" with none), or the failing vendor-library status.
TextOutcome EnumKey();

// Texts may be null (a missing text): refused with kStatusInvalidArgument.
// An unknown serial: 0 and nothing done.
NumberOutcome WriteBuffer(const char* serialText, const char* fileName, const char* data);
// The file's content (the empty text when there is no such file), or a
// status: 1 for an unknown serial.
TextOutcome ReadBuffer(const char* serialText, const char* fileName);
// Verifies the configured administrator PIN (setting SkfAdminPin), erases the
// key and re-creates the application "qzlo" with the configured PINs
// (SkfAdminPin, SkfUserPin). A missing setting fails as a wrong PIN does,
// before any library call. An unknown serial: 0 and nothing done.
NumberOutcome DestroyKey(const char* serialText);

}  // namespace ops
