// The share of MinGW's runtime that the Windows module owns, and the one-time
// initialisation that the runtime's own parts use inside the module.
//
// Two things that a load of the module makes stay behind after FreeLibrary:
//  - libstdc++'s emergency exception pool (about 19 kB in 32 bits, 73 kB in
//    64), allocated by a static constructor and never freed. The runtime
//    frees it on request (__gnu_cxx::__freeres, the call that leak checkers
//    make at exit), which release_module_runtime does.
//  - winpthreads' state for the loading thread: its pthread_once records the
//    calling thread's pthread state (an event, a duplicated thread handle, a
//    heap block, and on first use a TLS index for all of them), which the
//    process keeps after the unload. libgcc calls pthread_once at every load
//    of a 32-bit module (the registration of its exception tables), so each
//    load cost two handles and a TLS index, and a host that reloaded the
//    module about 1085 times was ended by winpthreads when TlsAlloc ran out.
//    The module is linked with -Wl,--wrap=pthread_once, so the runtime's
//    calls inside the module come here instead: a one-time initialisation
//    that keeps no per-thread state.
//
// What remains per load of the 32-bit module is the 20-byte heap part of
// libgcc's own frame-table mutex, which it never destroys.
//
// The module's own code keeps clear of two more: a function-local static
// with a dynamic initialiser (its first use locks the runtime's guard mutex,
// a recursive one that winpthreads allocates then and nothing frees: a heap
// block per load), and a thread_local with a destructor (libstdc++ holds the
// module loaded until the thread that used it ends, so FreeLibrary never
// unloads it).
#include <windows.h>

#include "platform/module_runtime.h"
#include "platform/platform.h"

namespace __gnu_cxx {
// libstdc++'s own declaration (in no public header): frees the emergency pool.
void __freeres() noexcept;
}  // namespace __gnu_cxx

namespace {

// The states of a pthread_once_t (a long in winpthreads).
constexpr LONG not_run = 0;  // PTHREAD_ONCE_INIT
constexpr LONG done = 1;
constexpr LONG running = 2;

}  // namespace

// pthread_once as POSIX specifies it, over interlocked operations: the first
// caller runs `init`, every other waits until it returned. An `init` that
// throws leaves the state as it was, so a later call runs it again.
extern "C" int __wrap_pthread_once(LONG volatile* once, void (*init)(void)) {
  for (;;) {
    const LONG state = ::InterlockedCompareExchange(once, running, not_run);
    if (state == done) return 0;
    if (state == not_run) break;  // this call runs it
    ::SwitchToThread();           // another call runs it now
  }
  try {
    init();
  } catch (...) {
    ::InterlockedExchange(once, not_run);
    throw;
  }
  ::InterlockedExchange(once, done);
  return 0;
}

namespace velmora::platform {

void release_module_runtime() noexcept {
  release_unwinder_reserve();
  __gnu_cxx::__freeres();
}

}  // namespace velmora::platform
