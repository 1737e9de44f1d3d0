// Placeholder NPAPI exports until the plug-in lands.
#include <cstdint>

extern "C" int16_t __stdcall NP_GetEntryPoints(void*) { return 3; }
extern "C" int16_t __stdcall NP_Initialize(void*) { return 0; }
extern "C" int16_t __stdcall NP_Shutdown() { return 0; }
