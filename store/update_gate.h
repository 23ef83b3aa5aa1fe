// What serialises the update brackets of the store manager's users: the
// store's named mutex while the store lies in the system location, which
// serialises the threads of every process, and an in-process stand-in for it
// (thread_owned_lock) where the store has no named mutex, so that bracketed
// callers on several threads of this process are serialised in every
// location. Both belong to the thread that entered and count its entries; a
// leave on a thread that holds nothing does nothing.
//
// The gate's bookkeeping has a small lock of its own, never held while a
// thread waits for the named mutex or the stand-in: the bracket itself can
// last as long as its owner likes.
#ifndef VELMORA_STORE_UPDATE_GATE_H
#define VELMORA_STORE_UPDATE_GATE_H

#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "store/thread_owned_lock.h"

namespace velmora::store {

class update_gate {
 public:
  // Takes over `mutex`, which may be invalid (the stand-in serialises from
  // the start then).
  explicit update_gate(platform::named_mutex mutex) noexcept;
  update_gate(const update_gate&) = delete;
  update_gate& operator=(const update_gate&) = delete;
  // Closes the mutex's handle; releases nothing, as closing a handle does not.
  ~update_gate() = default;

  // For the store manager's construction, which created the mutex owned by
  // the calling thread and chose the location while owning it: gives that
  // ownership back, and with `keep` false gives up the mutex for good. No
  // other thread may use the gate yet.
  void end_construction(bool keep);

  // Waits until the calling thread owns the bracket: the named mutex while
  // it is in use, the stand-in otherwise. A thread that owns it already adds
  // one count. A failed wait for the named mutex lets the caller in without
  // anything owned (an abandoned one is owned, as the wait says).
  void enter();

  // Gives up one count of the calling thread's ownership, on the thread that
  // entered; nothing when the calling thread owns nothing.
  void leave();

  // The store leaves the system location for good: from now on the stand-in
  // serialises. The owner's counts of the named mutex become counts of the
  // stand-in, so its bracket stays closed to others; the named mutex goes
  // back to other processes at once when the caller is its owner (inside its
  // bracket, as a save is), else at the owner's next enter or leave. Threads
  // of this process that wait for the named mutex are not disturbed: the
  // handle stays open until the last of them has got the mutex and given it
  // back (and then waits for the stand-in), so no handle is closed under a
  // waiter or an owner.
  void stop_using_named_mutex();

  // Whether enter() waits for the named mutex.
  bool uses_named_mutex() const;

 private:
  // All three run under state_.
  void settle_handed_over(std::thread::id me);
  void release_named(std::uint32_t counts);
  void close_when_unused();

  mutable std::mutex state_;
  platform::named_mutex named_;
  bool named_in_use_ = false;
  // Waits for the named mutex under way plus counts of it owned through the
  // gate: the handle is closed only when none is left.
  std::uint32_t handle_users_ = 0;
  // The thread that owns the named mutex through the gate, and its counts.
  // Only the owner changes them while it owns the mutex, so they are right
  // for as long as it owns it.
  std::thread::id named_owner_;
  std::uint32_t named_count_ = 0;
  // Counts of the named mutex that the owner still holds after another
  // thread moved the store; it gives them back at its next enter or leave.
  std::uint32_t named_owed_ = 0;
  thread_owned_lock stand_in_;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_UPDATE_GATE_H
