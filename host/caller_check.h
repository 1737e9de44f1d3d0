// Which browser extension may use the host. The browsers start a native
// host only for the extensions its manifest lists; the host checks the
// caller the browser names again, so that a manifest edited by another
// program does not open the key to another extension.
#pragma once

#include <string>
#include <vector>

namespace host {

// The Tarvel extension: its Chromium origin (the ID follows from the public
// key in extension/manifest.json) and its Firefox ID.
extern const char kChromiumExtensionOrigin[];
extern const char kFirefoxExtensionId[];

// Chromium and Edge start the host with the caller's origin as the first
// argument; Firefox with the manifest path and then the extension's ID.
bool IsAllowedCaller(const std::vector<std::string>& argumentsAfterProgram);

}  // namespace host
