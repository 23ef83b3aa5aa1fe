#include "store/update_gate.h"

#include <mutex>
#include <utility>

namespace velmora::store {

using wait_result = platform::named_mutex::wait_result;
using state_guard = std::lock_guard<platform::rw_lock>;

update_gate::update_gate(platform::named_mutex mutex, const char* name) noexcept
    : named_(std::move(mutex)), name_(name), stand_in_(platform::named_mutex::create_local()) {}

void update_gate::end_construction(named_mutex_use use) {
  const state_guard guard(state_);
  if (!named_.valid()) {
    named_wanted_ = use == named_mutex_use::keep && name_ != nullptr;
    return;
  }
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
    else ++stand_in_waiters_;
  }
  // An abandoned stand-in is owned as well.
  if (!wait_for_named && !named_after_stand_in(stand_in_.wait())) return;
  if (take_named(me)) return;
  const wait_result waited = stand_in_.wait();
  const state_guard guard(state_);
  count_stand_in(waited);
}

bool update_gate::named_after_stand_in(wait_result waited) {
  {
    const state_guard guard(state_);
    --stand_in_waiters_;
    if (waited == wait_result::failed) return false;  // in, owning nothing, as ever
    count_stand_in(waited);
    // A thread that owned the stand-in already stays inside on it.
    if (stand_in_count_ != 1 || !named_wanted_) return false;
    if (named_.valid()) return bring_named_in();
  }
  return ask_for_named();
}

bool update_gate::ask_for_named() {
  // Not asking for ownership at creation: on Windows the global name may
  // exist when the bare one does not, and then a creator owns the bare name
  // alone; the wait that follows takes both, in their order, or neither.
  // Not under state_: the system's calls may wait for other processes.
  platform::named_mutex mutex = platform::named_mutex::create_or_open(name_, false);
  if (!mutex.valid()) return false;  // the stand-in's bracket; the next one asks again
  const state_guard guard(state_);
  // The store may have left the system location meanwhile: the new handle
  // closes unused.
  if (!named_wanted_) return false;
  named_ = std::move(mutex);
  return bring_named_in();
}

bool update_gate::bring_named_in() {
  // Threads that wait for the stand-in would get it beside the named
  // mutex's owner: the handle waits for the moment when none does.
  if (stand_in_waiters_ != 0) return false;
  give_stand_in_back();
  use_named();
  ++handle_users_;  // for the caller's wait
  return true;
}

void update_gate::use_named() {
  named_in_use_ = true;
  named_wanted_ = false;
}

bool update_gate::take_named(std::uint64_t me) {
  // Not under state_: the wait lasts as long as the owner's bracket.
  const wait_result waited = named_.wait();
  const state_guard guard(state_);
  if (waited == wait_result::failed) {
    // Nothing owned: the caller goes on without the bracket being closed
    // to others, as it always has after a failed wait.
    --handle_users_;
    close_when_unused();
    return true;
  }
  // Whoever the gate recorded as the owner no longer owns the mutex
  // unless it is this thread taking it again; after an abandonment it is
  // not even that (its thread ended, and this one may have its id).
  if (named_owner_ != 0 && (named_owner_ != me || waited == wait_result::abandoned)) forget_owner();
  if (named_in_use_) {
    named_owner_ = me;
    ++named_count_;
    return true;
  }
  // The store left the system location (while this thread waited, or
  // before, with the owner's counts still owed): the mutex goes back to
  // the other processes, and the stand-in decides.
  named_.release();
  --handle_users_;
  close_when_unused();
  return false;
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
    give_stand_in_back();
    // Nobody owns the stand-in nor waits for it: the named mutex had
    // meanwhile is in use from the next bracket on.
    if (named_wanted_ && named_.valid() && stand_in_count_ == 0 && stand_in_waiters_ == 0)
      use_named();
  }
}

void update_gate::stop_using_named_mutex() {
  const std::uint64_t me = platform::current_thread_id();
  const state_guard guard(state_);
  named_wanted_ = false;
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

bool update_gate::uses_named_mutex(std::string& why_session_only) const {
  const state_guard guard(state_);
  why_session_only = named_in_use_ ? named_.why_session_only() : std::string();
  return named_in_use_;
}

void update_gate::count_stand_in(wait_result got) {
  if (got == wait_result::failed) return;
  // The counts of an owner that ended went with it.
  if (got == wait_result::abandoned) stand_in_count_ = 0;
  ++stand_in_count_;
}

void update_gate::give_stand_in_back() {
  // A thread that does not own it gives back nothing.
  if (stand_in_.release()) --stand_in_count_;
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
  for (std::uint32_t count = 0; count < named_owed_; ++count) count_stand_in(stand_in_.try_wait());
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
