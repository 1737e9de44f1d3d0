// The C++ runtime's thread-local storage, as the simulated libraries have it
// (thread_locals.cpp takes the place of libgcc's): what a thread or the
// library leaves goes back.
#pragma once

namespace sim {

// The calling thread ends (DLL_THREAD_DETACH): its variables go.
void ThreadLocalsThreadEnded();
// The library is unloaded: every thread's variables and the slot go.
void ReleaseThreadLocals();

}  // namespace sim
