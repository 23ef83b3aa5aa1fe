// The reader-writer lock, Windows backend: an SRWLOCK kept in the object's
// one pointer.
#include <windows.h>

#include "platform/rw_lock.h"

namespace velmora::platform {

namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*), "an SRWLOCK is one pointer");

// The object's pointer is the SRWLOCK itself: an all-zero pointer is the
// lock's initial state, so nothing is made before the first use.
SRWLOCK* slim(void** storage) noexcept { return reinterpret_cast<SRWLOCK*>(storage); }

}  // namespace

void rw_lock::lock() noexcept { ::AcquireSRWLockExclusive(slim(&slim_)); }
bool rw_lock::try_lock() noexcept { return ::TryAcquireSRWLockExclusive(slim(&slim_)) != FALSE; }
void rw_lock::unlock() noexcept { ::ReleaseSRWLockExclusive(slim(&slim_)); }

void rw_lock::lock_shared() noexcept { ::AcquireSRWLockShared(slim(&slim_)); }
bool rw_lock::try_lock_shared() noexcept {
  return ::TryAcquireSRWLockShared(slim(&slim_)) != FALSE;
}
void rw_lock::unlock_shared() noexcept { ::ReleaseSRWLockShared(slim(&slim_)); }

}  // namespace velmora::platform
