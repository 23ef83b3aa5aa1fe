// The reader-writer lock, POSIX backend: std::shared_mutex (a pthread
// reader-writer lock, which glibc keeps in the object itself).
#include "platform/rw_lock.h"

namespace velmora::platform {

// std::shared_mutex reports only a lock that would deadlock its own holder
// (by an exception), which this lock's contract rules out.
void rw_lock::lock() noexcept { mutex_.lock(); }
bool rw_lock::try_lock() noexcept { return mutex_.try_lock(); }
void rw_lock::unlock() noexcept { mutex_.unlock(); }

void rw_lock::lock_shared() noexcept { mutex_.lock_shared(); }
bool rw_lock::try_lock_shared() noexcept { return mutex_.try_lock_shared(); }
void rw_lock::unlock_shared() noexcept { mutex_.unlock_shared(); }

}  // namespace velmora::platform
