// tarvel-host.exe: the native-messaging host of the Tarvel browser extension.
// The browser starts it for the extension and speaks to it over standard
// input and output (docs/protocol.md); it answers one request at a time, in
// order, by calling the Tarvel.ZTarvel object in its own process. The
// extension starts one host per site: the first request binds the process to
// its origin, so no PIN cache or other state of the object is shared between
// sites. It ends when the browser closes the pipe.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/caller_check.h"
#include "host/messages.h"
#include "host/tarvel_object_win.h"
#include "host/utf8_win.h"

namespace {

// The overwrite has to come before clear(), which only resets the length; a plain memset on a
// buffer about to be freed may be optimised away.
void Wipe(std::string& text) {
  if (!text.empty()) SecureZeroMemory(text.data(), text.size());
  text.clear();
}

void WipeRequest(host::Request& request) {
  for (host::Value& arg : request.args)
    if (auto* text = std::get_if<std::string>(&arg)) Wipe(*text);
}

// A short read, at end of input or on an error, gives false; size 0 succeeds without touching
// stdin.
bool ReadExactly(void* buffer, size_t size) {
  return size == 0 || std::fread(buffer, 1, size, stdin) == size;
}

// Reads and drops a message that is too long to take.
bool SkipBytes(uint32_t size) {
  char chunk[4096];
  // The bytes must be consumed, or the next header would be read from the middle of this message.
  // 1,050,000 bytes go as 256 full chunks and one of 1,424.
  while (size > 0) {
    size_t part = size < sizeof(chunk) ? size : sizeof(chunk);
    if (!ReadExactly(chunk, part)) return false;
    size -= static_cast<uint32_t>(part);
  }
  return true;
}

bool WriteMessage(const std::string& message) {
  std::string frame;
  host::AppendFrame(message, frame);
  bool written = std::fwrite(frame.data(), 1, frame.size(), stdout) == frame.size();
  // stdout is buffered, so without the flush the browser could wait for an answer still held here.
  return std::fflush(stdout) == 0 && written;
}

// The arguments the browser gave, from the CRT's own split of the command
// line (shell32's would load a dozen DLLs into every host's start).
std::vector<std::string> ArgumentsAfterProgram(int argc, wchar_t** argv) {
  std::vector<std::string> result;
  for (int i = 1; i < argc; ++i) result.push_back(host::Narrow(argv[i], wcslen(argv[i])));
  return result;
}

std::string Answer(host::TarvelObject& object, HRESULT created, std::string& boundOrigin, std::string& body) {
  host::Request request;
  std::string error;
  int32_t errorHr = 0;
  bool parsed = host::ParseRequest(body, request, error, errorHr);
  Wipe(body);
  if (!parsed) {
    WipeRequest(request);
    return host::ReplyWithError(request.idJson, errorHr, error);
  }
  if (!host::AdmitOrigin(boundOrigin, request.origin)) {
    WipeRequest(request);
    return host::ReplyWithError(request.idJson, host::kHrAccessDenied, "this host serves another site");
  }
  if (request.hello) return host::ReplyToHello(request.idJson);
  if (FAILED(created)) {
    WipeRequest(request);
    return host::ReplyWithError(request.idJson, created, host::ErrorTextFor(created));
  }
  host::Value result;
  HRESULT hr = object.Call(request.method, request.args, result, error);
  WipeRequest(request);
  if (FAILED(hr)) return host::ReplyWithError(request.idJson, hr, error);
  return host::ReplyWithResult(request.idJson, hr, result);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  if (!host::IsAllowedCaller(ArgumentsAfterProgram(argc, argv))) {
    std::fputs("tarvel-host: refused: not started for the Tarvel extension\n", stderr);
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int exitCode = 0;
  {
    host::TarvelObject object;
    HRESULT created = object.Create();
    std::string boundOrigin;
    for (;;) {
      unsigned char header[4];
      if (!ReadExactly(header, sizeof(header))) break;
      uint32_t length = host::FrameLength(header);
      if (length > host::kMaxRequestBytes) {
        // Answered before the bytes arrive, so the caller never waits on
        // them; then skipped, to stay in step with the next message.
        if (!WriteMessage(host::ReplyWithError("null", host::kHrTooLarge, "message too large"))) {
          exitCode = 1;
          break;
        }
        if (!SkipBytes(length)) break;
        continue;
      }
      std::string body(length, '\0');
      if (!ReadExactly(body.data(), length)) {
        Wipe(body);
        break;
      }
      if (!WriteMessage(Answer(object, created, boundOrigin, body))) {
        exitCode = 1;
        break;
      }
    }
  }
  CoUninitialize();
  return exitCode;
}
