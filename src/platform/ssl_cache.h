// The workstation's SSL state, and the wait before clearing it. The product
// implements it over SChannel and WinINet (ssl_cache_win.cpp); the native
// unit tests link a fake that records instead of sleeping
// (tests/unit/fake_ssl_cache.cpp).
#pragma once

#include <cstdint>

namespace platform {

// Empties the process's SSL session cache (SChannel's SslEmptyCacheW, all
// targets) and then bumps WinINet's cache header value 14, loading each
// library for the call and unloading it after. A library or export that is
// missing is skipped; nothing is reported.
void ClearSslState();

// Blocks the calling thread. The caller bounds the wait.
void SleepMilliseconds(uint32_t milliseconds);

}  // namespace platform
