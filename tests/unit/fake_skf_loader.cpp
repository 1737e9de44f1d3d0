// The WOW64 test of the SKF library's location, answered by the fake machine.
#include "fake_platform.h"
#include "platform/skf_loader.h"

namespace platform {

bool IsWow64Host() { return FakePlatform::Get().wow64Host; }

}  // namespace platform
