#include "store/update_gate.h"

#include <utility>

namespace velmora::store {

using wait_result = platform::named_mutex::wait_result;

update_gate::update_gate(platform::named_mutex mutex) noexcept : named_(std::move(mutex)) {}

void update_gate::end_construction(bool keep) {
  std::lock_guard<std::mutex> guard(state_);
  if (!named_.valid()) return;
  named_.release();  // no effect when the mutex existed before
  named_in_use_ = keep;
  if (!keep) named_.close();
}

void update_gate::enter() {
  const std::thread::id me = std::this_thread::get_id();
  bool wait_for_named = false;
  {
    std::lock_guard<std::mutex> guard(state_);
    settle_handed_over(me);
    wait_for_named = named_in_use_;
    if (wait_for_named) ++handle_users_;  // keeps the handle open for this wait
  }
  if (wait_for_named) {
    // Not under state_: the wait lasts as long as the owner's bracket.
    const wait_result waited = named_.wait();
    std::lock_guard<std::mutex> guard(state_);
    if (waited == wait_result::failed) {
      // Nothing owned: the caller goes on without the bracket being closed
      // to others, as it always has after a failed wait.
      --handle_users_;
      close_when_unused();
      return;
    }
    if (named_in_use_) {
      if (named_owner_ == me) {
        ++named_count_;
      } else {
        named_owner_ = me;
        named_count_ = 1;
      }
      return;
    }
    // The store left the system location while this thread waited: the
    // mutex goes back to the other processes, and the stand-in decides.
    release_named(1);
    settle_handed_over(me);
  }
  stand_in_.lock();
}

void update_gate::leave() {
  const std::thread::id me = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> guard(state_);
    settle_handed_over(me);
    if (named_in_use_ && named_owner_ == me) {
      release_named(1);
      if (--named_count_ == 0) named_owner_ = std::thread::id();
      return;
    }
  }
  stand_in_.unlock();
}

void update_gate::stop_using_named_mutex() {
  const std::thread::id me = std::this_thread::get_id();
  std::lock_guard<std::mutex> guard(state_);
  if (!named_in_use_) return;
  named_in_use_ = false;
  if (named_owner_ != std::thread::id()) {
    // Nobody can own or wait for the stand-in yet: only a thread that saw
    // the named mutex out of use takes it, and that starts now.
    stand_in_.hand_to(named_owner_, named_count_);
    named_owed_ = named_count_;
    named_count_ = 0;
    // Only the owner thread can give the mutex back; a caller inside its
    // own bracket (as a save is) is that thread.
    settle_handed_over(me);
  }
  close_when_unused();
}

bool update_gate::uses_named_mutex() const {
  std::lock_guard<std::mutex> guard(state_);
  return named_in_use_;
}

void update_gate::settle_handed_over(std::thread::id me) {
  if (named_in_use_ || named_owner_ != me || named_owner_ == std::thread::id()) return;
  release_named(named_owed_);
  named_owed_ = 0;
  named_owner_ = std::thread::id();
}

void update_gate::release_named(std::uint32_t counts) {
  for (; counts > 0; --counts) {
    named_.release();
    --handle_users_;
  }
  close_when_unused();
}

void update_gate::close_when_unused() {
  if (!named_in_use_ && handle_users_ == 0) named_.close();
}

}  // namespace velmora::store
