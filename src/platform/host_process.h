// The process that hosts the system: whether it is one of the browser's
// helper processes, the out-of-process plug-in host ("plugin-container") or
// the extension's native-messaging host ("tarvel-host"), in which the
// dialogs must bring themselves to the front.
#pragma once

#include <cstdint>

namespace platform {

// True when the host process's executable is named plugin-container or
// tarvel-host (any case, any directory, any extension), and when its path
// cannot be obtained.
bool IsHelperProcessHost();

// The name test on one executable path.
bool IsHelperProcessPath(const char* path);

// Path of the host process's executable into buffer (capacity bytes, cut to
// fit as the system cuts it); false when it cannot be obtained. Windows:
// host_process_win.cpp; the native tests' fake answers FakePlatform's path.
bool QueryHostExecutablePath(char* buffer, uint32_t capacity);

}  // namespace platform
