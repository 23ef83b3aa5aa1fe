// A lock that belongs to the thread that took it, as the store's named mutex
// does: the owner may take it again (each take counted), only the owner gives
// it back, and a release by any other thread changes nothing. It stands in
// for the named mutex inside the process where the store has none.
//
// Unlike the named mutex, it is not given up when its owner thread ends: a
// thread must close what it opened before it ends.
#ifndef VELMORA_STORE_THREAD_OWNED_LOCK_H
#define VELMORA_STORE_THREAD_OWNED_LOCK_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace velmora::store {

class thread_owned_lock {
 public:
  thread_owned_lock() = default;
  thread_owned_lock(const thread_owned_lock&) = delete;
  thread_owned_lock& operator=(const thread_owned_lock&) = delete;

  // Waits until the lock is free or the calling thread owns it, then adds one
  // count of the calling thread's ownership.
  void lock();

  // Gives up one count. False, and nothing changes, when the calling thread
  // does not own the lock.
  bool unlock();

  // Makes `owner` the owner with `count` counts, as if it had taken the lock
  // that often. Only for a lock that nobody owns or waits for yet: the
  // caller knows that no thread could have taken it so far.
  void hand_to(std::thread::id owner, std::uint32_t count);

 private:
  std::mutex state_;
  std::condition_variable released_;
  std::thread::id owner_;  // no thread's id while free
  std::uint32_t count_ = 0;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_THREAD_OWNED_LOCK_H
