/*
 * Matches the arguments against two fixed identities by exact, case-sensitive comparison; an empty
 * list is refused without being indexed.
 */
#include "host/caller_check.h"

namespace host {

const char kChromiumExtensionOrigin[] = "chrome-extension://jdppejgichlpccbfhgdakfldfeefnfdp/";
const char kFirefoxExtensionId[] = "extension@tarvel";

bool IsAllowedCaller(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == kChromiumExtensionOrigin) return true;
  return args.size() >= 2 && args[1] == kFirefoxExtensionId;
}

}  // namespace host
