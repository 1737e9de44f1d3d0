// Status codes of the simulated vendor library. The system passes every
// non-zero status on unchanged, so these only need to be distinct from its
// own codes (token/zs_api.h) and from each other.
#pragma once

#include "token/zs_api.h"

namespace sim {

constexpr ZSTATUS kStatusOk = 0;
constexpr ZSTATUS kStatusNotSupported = 0xA0010001u;    // the simulator does not implement this entry point
constexpr ZSTATUS kStatusBadArgument = 0xA0010002u;     // null pointer, wrong record size, malformed text
constexpr ZSTATUS kStatusBufferTooSmall = 0xA0010003u;  // the length variable then holds the length needed
constexpr ZSTATUS kStatusNoDevice = 0xA0010004u;        // unknown reader, or no usable key in it
constexpr ZSTATUS kStatusBadHandle = 0xA0010005u;       // not a session of this process, or closed
constexpr ZSTATUS kStatusKeyRemoved = 0xA0010006u;      // the session's key has left its reader
constexpr ZSTATUS kStatusWrongPin = 0xA0010007u;        // the retry value holds the tries left
constexpr ZSTATUS kStatusPinLocked = 0xA0010008u;       // no tries left
constexpr ZSTATUS kStatusNotLoggedIn = 0xA0010009u;     // the operation needs a verified PIN on the session
constexpr ZSTATUS kStatusNotFound = 0xA001000Au;        // container, certificate, cached PIN, container index
constexpr ZSTATUS kStatusAlreadyExists = 0xA001000Bu;
constexpr ZSTATUS kStatusStoreUnavailable = 0xA001000Cu;  // the store cannot be locked, read or written
constexpr ZSTATUS kStatusBusy = 0xA001000Du;              // another program holds the key's transaction
constexpr ZSTATUS kStatusKeyFull = 0xA001000Eu;           // no room for another container or text
constexpr ZSTATUS kStatusBadState = 0xA001000Fu;          // transaction calls out of order
constexpr ZSTATUS kStatusWrongPassword = 0xA0010010u;     // the PKCS#12 password does not open the data
constexpr ZSTATUS kStatusBadData = 0xA0010011u;           // malformed certificate or PKCS#12, or PKCS#12 without a key
constexpr ZSTATUS kStatusDataTooLong = 0xA0010012u;       // more data than the RSA key takes
constexpr ZSTATUS kStatusBadPadding = 0xA0010013u;        // a cipher text or signature the key does not open
constexpr ZSTATUS kStatusOutOfRange = 0xA0010014u;        // a file offset, length, size or identifier outside its file
constexpr ZSTATUS kStatusRightsNotSatisfied = 0xA0010015u;  // the file's right asks for a PIN not verified on the session
constexpr ZSTATUS kStatusStoreDamaged = 0xA0010016u;      // the store file is not a store document: tarvel-sim reset

}  // namespace sim
