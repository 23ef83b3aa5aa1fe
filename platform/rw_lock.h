// A reader-writer lock for data inside the process: many threads share it or
// one holds it alone. It has std::shared_mutex's member names, so
// std::unique_lock, std::shared_lock and std::lock_guard take it; held alone
// it serves as a plain mutex.
//
// Win32: a slim reader-writer lock (SRWLOCK). It is one pointer, needs no
// kernel object and nothing to free, so making and ending locks costs the
// process nothing however often it happens. (std::shared_mutex over MinGW's
// pthreads makes two semaphores and a heap block on first use that its
// destructor never frees.) POSIX: std::shared_mutex.
//
// Neither mode is recursive: a thread that holds the lock, shared or alone,
// must not ask for it again.
#ifndef VELMORA_PLATFORM_RW_LOCK_H
#define VELMORA_PLATFORM_RW_LOCK_H

#ifndef _WIN32
#include <shared_mutex>
#endif

namespace velmora::platform {

class rw_lock {
 public:
  rw_lock() noexcept = default;
  rw_lock(const rw_lock&) = delete;
  rw_lock& operator=(const rw_lock&) = delete;
  // A lock must be free when it ends.
  ~rw_lock() = default;

  // lock() waits until the calling thread holds the lock alone, try_lock()
  // takes it so only when nobody holds it (false otherwise), unlock() gives
  // it up; the _shared forms do the same for a share beside other readers.
#ifdef _WIN32
  void lock() noexcept;
  bool try_lock() noexcept;
  void unlock() noexcept;

  void lock_shared() noexcept;
  bool try_lock_shared() noexcept;
  void unlock_shared() noexcept;

 private:
  void* slim_ = nullptr;  // the SRWLOCK, all zero while free (SRWLOCK_INIT)
#else
  // Inline: std::shared_mutex is the standard library's, no OS header.
  // It reports only a lock that would deadlock its own holder (by an
  // exception), which this lock's contract rules out.
  void lock() noexcept { mutex_.lock(); }
  bool try_lock() noexcept { return mutex_.try_lock(); }
  void unlock() noexcept { mutex_.unlock(); }

  void lock_shared() noexcept { mutex_.lock_shared(); }
  bool try_lock_shared() noexcept { return mutex_.try_lock_shared(); }
  void unlock_shared() noexcept { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
#endif
};

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_RW_LOCK_H
