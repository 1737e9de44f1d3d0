// Where the SKF library is loaded from. Loading it, its exports and
// unloading it are the platform seam's LoadLibraryFromPath, GetExport and
// FreeLibraryModule (library_loader.h); this adds only what those do not give.
//
// The SKF operations must not overlap (one may unload the library while
// another uses it); a std::mutex beside the SKF binding, held from loading
// to unloading, keeps them apart: nothing of the platform is needed for it.
#pragma once

namespace platform {

// True when the process runs under WOW64 (a 32-bit process on 64-bit
// Windows); false when that cannot be told. kernel32's WOW64 functions are
// looked up at run time, as old systems lack them. A 64-bit process always
// gets false. The fake answers FakePlatform::wow64Host.
bool IsWow64Host();

// The library's file, a fixed path (the system directory is not asked for):
// System32, or SysWOW64 for a process under WOW64.
constexpr const char* kSkfLibraryPath = "C:\\Windows\\System32\\SKFAPI58214.dll";
constexpr const char* kSkfLibraryPathWow64 = "C:\\Windows\\SysWOW64\\SKFAPI58214.dll";

inline const char* SkfLibraryPath() { return IsWow64Host() ? kSkfLibraryPathWow64 : kSkfLibraryPath; }

}  // namespace platform
