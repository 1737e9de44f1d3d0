// The bare native-messaging host of the browser-road benchmark: it answers
// each message with the same bytes, started by the same launcher as
// tarvel-host.exe, so that the road's own cost shows beside it.
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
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
