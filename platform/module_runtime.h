// The share of the language runtime that a loaded module owns.
//
// The Windows module carries its own copy of the C++ runtime (MinGW's
// libstdc++, libgcc and winpthreads, linked in statically), and that copy sets
// things up at each load that FreeLibrary does not take back: without care, a
// host that loads and unloads the module over and over grows by a heap block
// and a thread's pthread state at every load, and winpthreads' thread-local
// slot would run the process out of TLS indexes after about a thousand loads.
// The Linux module uses the system's shared runtime, which stays.
#ifndef VELMORA_PLATFORM_MODULE_RUNTIME_H
#define VELMORA_PLATFORM_MODULE_RUNTIME_H

namespace velmora::platform {

// Gives back what the module's own runtime made for this load. Called by the
// module's entry point as the last thing of an unload (FreeLibrary), when no
// exception can be thrown in the module any more; not at process exit, when
// the process takes everything back itself. POSIX: nothing to give back.
void release_module_runtime() noexcept;

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_MODULE_RUNTIME_H
