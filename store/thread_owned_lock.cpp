#include "store/thread_owned_lock.h"

namespace velmora::store {

void thread_owned_lock::lock() {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(state_);
  released_.wait(guard, [&] { return count_ == 0 || owner_ == me; });
  owner_ = me;
  ++count_;
}

bool thread_owned_lock::unlock() {
  {
    std::lock_guard<std::mutex> guard(state_);
    if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--count_ != 0) return true;
    owner_ = std::thread::id();
  }
  released_.notify_one();
  return true;
}

void thread_owned_lock::hand_to(std::thread::id owner, std::uint32_t count) {
  std::lock_guard<std::mutex> guard(state_);
  owner_ = count != 0 ? owner : std::thread::id();
  count_ = count;
}

}  // namespace velmora::store
