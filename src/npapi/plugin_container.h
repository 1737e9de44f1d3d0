// Whether the plug-in runs inside the browser's out-of-process plug-in host
// ("plugin-container"); the PIN dialog must then bring itself to the front.
#pragma once

#include <cstdint>

// True when the host process's executable is named plugin-container (any
// case, any directory, any extension), and when its path cannot be obtained.
bool IsPluginContainerHost();

namespace npapi {

// The name test on one executable path.
bool IsPluginContainerPath(const char* path);

// Path of the host process's executable into buffer (capacity bytes, cut to
// fit as the system cuts it); false when it cannot be obtained. Windows:
// plugin_container_win.cpp.
bool QueryHostExecutablePath(char* buffer, uint32_t capacity);

}  // namespace npapi
