// Memory kept for the 32-bit unwinder (see ready_unwinder in platform.h).
//
// An exception that passes through a 32-bit MinGW module for the first time
// needs memory of its own: libgcc sorts the module's frame tables (once), and
// the runtime's emulated thread-local storage gives each thread its exception
// state, aborting the process when that allocation fails. The tables are
// sorted in advance, by a walk of one frame. The thread state is not: made in
// advance it would stay behind after the module's unload (one TLS index each
// time, until a host that reloads the module runs out of them), so a reserve
// is kept instead: when an allocation fails, the handler gives the reserve
// back and throws at once, and the runtime finds the memory it needs there.
// 64-bit Windows unwinds through the system's own tables.
#include <unwind.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/platform.h"

namespace velmora::platform {

#if defined(__i386__) && !defined(__SEH__) && !defined(__USING_SJLJ_EXCEPTIONS__)
namespace {

constexpr std::size_t reserve_bytes = 64 * 1024;
std::atomic<void*> reserve{nullptr};

// Stops the walk at its first frame: reaching it was the point.
_Unwind_Reason_Code first_frame_only(struct _Unwind_Context*, void*) { return _URC_NORMAL_STOP; }

[[noreturn]] void give_reserve_and_throw() {
  std::free(reserve.exchange(nullptr));
  throw std::bad_alloc();
}

}  // namespace

void ready_unwinder() noexcept {
  const std::new_handler current = std::get_new_handler();
  // A handler of the program's own is left alone.
  if (current != nullptr && current != &give_reserve_and_throw) return;
  if (reserve.load() == nullptr) {
    // A walk of one frame sorts the module's frame tables now, as the first
    // exception would, and sets nothing up for the thread.
    _Unwind_Backtrace(&first_frame_only, nullptr);
    void* block = std::malloc(reserve_bytes);
    void* none = nullptr;
    if (block != nullptr && !reserve.compare_exchange_strong(none, block)) std::free(block);
  }
  if (current == nullptr) std::set_new_handler(&give_reserve_and_throw);
}

void release_unwinder_reserve() noexcept {
  if (std::get_new_handler() == &give_reserve_and_throw) std::set_new_handler(nullptr);
  std::free(reserve.exchange(nullptr));
}
#else
void ready_unwinder() noexcept {}
void release_unwinder_reserve() noexcept {}
#endif

}  // namespace velmora::platform
