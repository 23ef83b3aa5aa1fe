#include "store/update_gate.h"

#include <mutex>
#include <utility>

namespace velmora::store {

using wait_result = platform::named_mutex::wait_result;
using state_guard = std::lock_guard<platform::rw_lock>;

update_gate::update_gate(platform::named_mutex mutex) noexcept
    : named_(std::move(mutex)), stand_in_(platform::named_mutex::create_local()) {}

void update_gate::end_construction(named_mutex_use use) {
  const state_guard guard(state_);
  if (!named_.valid()) return;
  named_.release();  // no effect when the mutex existed before
  named_in_use_ = use == named_mutex_use::keep;
  if (!named_in_use_) named_.close();
}

void update_gate::enter() {
  const std::uint64_t me = platform::current_thread_id();
  bool wait_for_named = false;
  {
    const state_guard guard(state_);
    settle_handed_over(me);
    // After a move by another thread the owner's bracket is still closed
    // through the named mutex alone, until the owner settles.
    wait_for_named = named_in_use_ || named_owed_ != 0;
    if (wait_for_named) ++handle_users_;  // keeps the handle open for this wait
  }
  if (wait_for_named) {
    // Not under state_: the wait lasts as long as the owner's bracket.
    const wait_result waited = named_.wait();
    const state_guard guard(state_);
    if (waited == wait_result::failed) {
      // Nothing owned: the caller goes on without the bracket being closed
      // to others, as it always has after a failed wait.
      --handle_users_;
      close_when_unused();
      return;
    }
    // Whoever the gate recorded as the owner no longer owns the mutex
    // unless it is this thread taking it again; after an abandonment it is
    // not even that (its thread ended, and this one may have its id).
    if (named_owner_ != 0 && (named_owner_ != me || waited == wait_result::abandoned))
      forget_owner();
    if (named_in_use_) {
      named_owner_ = me;
      ++named_count_;
      return;
    }
    // The store left the system location (while this thread waited, or
    // before, with the owner's counts still owed): the mutex goes back to
    // the other processes, and the stand-in decides.
    named_.release();
    --handle_users_;
    close_when_unused();
  }
  stand_in_.wait();  // an abandoned stand-in is owned as well
}

void update_gate::leave() {
  const std::uint64_t me = platform::current_thread_id();
  {
    const state_guard guard(state_);
    settle_handed_over(me);
    if (named_in_use_ && named_owner_ == me) {
      if (release_named()) {
        if (--named_count_ == 0) named_owner_ = 0;
        return;
      }
      // The record belonged to an ended thread whose id this one has.
      forget_owner();
    }
  }
  stand_in_.release();
}

void update_gate::stop_using_named_mutex() {
  const std::uint64_t me = platform::current_thread_id();
  const state_guard guard(state_);
  if (!named_in_use_) return;
  named_in_use_ = false;
  if (named_owner_ != 0) {
    named_owed_ = named_count_;
    named_count_ = 0;
    // Only the owner thread can give the mutex back; a caller inside its
    // own bracket (as a save is) is that thread.
    settle_handed_over(me);
  }
  close_when_unused();
}

bool update_gate::uses_named_mutex() const {
  const state_guard guard(state_);
  return named_in_use_;
}

void update_gate::settle_handed_over(std::uint64_t me) {
  if (named_owed_ == 0 || named_owner_ != me) return;
  // The first release shows whether this thread really is the owner, or an
  // ended owner's id come back.
  if (!release_named()) {
    forget_owner();
    return;
  }
  // Nobody of this process can hold or get the stand-in meanwhile: since the
  // move, every thread that enters waits for the named mutex first, and this
  // thread held it until just now; whoever gets it next still needs state_.
  // So it is free, and taking it never waits (nor waits under state_).
  for (std::uint32_t count = 0; count < named_owed_; ++count) stand_in_.try_wait();
  for (std::uint32_t count = 1; count < named_owed_; ++count) release_named();
  named_owed_ = 0;
  named_owner_ = 0;
  close_when_unused();
}

bool update_gate::release_named() {
  if (!named_.release()) return false;
  --handle_users_;
  return true;
}

void update_gate::forget_owner() {
  // The counts that the record held keep the handle open no longer; the
  // system gave the mutex up when their thread ended.
  handle_users_ -= named_count_ + named_owed_;
  named_count_ = 0;
  named_owed_ = 0;
  named_owner_ = 0;
  close_when_unused();
}

void update_gate::close_when_unused() {
  if (!named_in_use_ && handle_users_ == 0) named_.close();
}

}  // namespace velmora::store
