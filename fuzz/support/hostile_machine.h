// A machine for the fuzzers: the fake platform and the fake vendor library,
// set up from the fuzzer's input bytes as a hostile library would answer:
// readers in any state, keys holding odd texts, lengths from 0 to 2^32 - 1,
// unterminated lists, fills that fail or grow after the size probe, records
// filled to their last byte without a terminator, statuses outside the known
// set. The plug-in is loaded into the fake browser for each input.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "fake_browser.h"
#include "fake_key_table.h"

namespace fuzzing {

// A status the library may answer: the known ones and any other.
uint32_t HostileStatus(FuzzedDataProvider& in);
// A length a library may report: around the system's buffers, or huge.
uint32_t HostileLength(FuzzedDataProvider& in);
// A text of any bytes (NULs and invalid UTF-8 included), at most max bytes.
std::string HostileText(FuzzedDataProvider& in, size_t max);

// Resets the platform, the binding and the fake library and sets up readers,
// keys and the library's hostile answers from the input.
void SetUpHostileMachine(FuzzedDataProvider& in);

// After SetUpHostileMachine, for the operations of the certificate store,
// the key's clock and the workstation: the store's certificates with any
// provider, key specification, usage, serial, times and public key, reads
// and calls of the store and the CSP that fail, the CSP's containers, the
// own module's CSP name and driver version texts, the settings (the key
// drive's identification, the built-in PINs), more drives, and a chooser
// that cancels or hands back a row's subject or any text.
void SetUpHostileStore(FuzzedDataProvider& in);

// Stops the run (a finding) when the condition is false.
void Require(bool condition, const char* what);

// Requires that no library session, SKF handle, store, certificate, CSP
// context, hash or drive is left open.
void RequireNothingOpen();

// One page with the plug-in loaded; checks the browser's accounting at the end.
class PluginPage {
 public:
  PluginPage();
  ~PluginPage();
  NPObject* object() const { return object_; }
  NPObject* window() { return browser_.WindowOf(page_->npp()); }
  // A call as the browser makes it; checks that the answer is one the
  // browser can take, that no memory of the browser is left, and that no
  // session of the library stays open.
  Returned Call(const std::string& name, const Args& args);

 private:
  FakeBrowser& browser_;
  PluginInstance* page_ = nullptr;
  NPObject* object_ = nullptr;
};

// Argument variants of any type: numbers at the limits, strings of any bytes
// and of huge lengths, objects.
void AddHostileArgument(FuzzedDataProvider& in, Args& args, PluginPage& page);

}  // namespace fuzzing
