// The bare native-messaging host of the browser-road benchmark: it answers
// each message with the same bytes, started by the same launcher as
// tarvel-host.exe, so that the road's own cost shows beside it. Built twice:
// echo-host.exe as it is, and com-echo-host.exe (ECHO_HOST_STARTS_COM), which
// first does what any host of an apartment-threaded COM object must (ole32,
// oleaut32, CoInitializeEx for a single-threaded apartment, which under Wine
// makes the apartment's window and so loads the display driver): the floor of
// tarvel-host.exe's start.
#include <fcntl.h>
#include <io.h>
#ifdef ECHO_HOST_STARTS_COM
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#endif

#include <cstdint>
#include <cstdio>
#include <vector>

int main() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#ifdef ECHO_HOST_STARTS_COM
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  SysFreeString(nullptr);  // oleaut32 too, as the host's VARIANTs need it
#endif
  std::vector<char> body;
  for (;;) {
    unsigned char header[4];
    if (std::fread(header, 1, sizeof(header), stdin) != sizeof(header)) return 0;
    uint32_t length = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<uint32_t>(header[3]) << 24);
    if (length > (1u << 20)) return 1;
    body.resize(length);
    if (length != 0 && std::fread(body.data(), 1, length, stdin) != length) return 0;
    std::fwrite(header, 1, sizeof(header), stdout);
    std::fwrite(body.data(), 1, length, stdout);
    if (std::fflush(stdout) != 0) return 1;
  }
}
