// What serialises the update brackets of the store manager's users: the
// store's named mutex while the store lies in the system location, which
// serialises the threads of every process, and an in-process stand-in for it
// (a mutex of this process alone, with the same semantics) where the store has
// no named mutex, so that bracketed callers on several threads of this
// process are serialised in every location. Both belong to the thread that
// entered and count its entries; a leave on a thread that holds nothing does
// nothing.
//
// A thread that ends inside its bracket abandons it, in either location: the
// next thread to enter gets it (the system says so, whatever thread ids it
// hands out again later), and the store's check at the reload that follows
// guards the data as it does after an abandoned named mutex.
//
// The gate's bookkeeping has a small lock of its own, never held while a
// thread waits for the named mutex or the stand-in: the bracket itself can
// last as long as its owner likes. The thread ids it keeps only say whom the
// counts belong to; whether a thread owns a mutex is the mutex's answer.
#ifndef VELMORA_STORE_UPDATE_GATE_H
#define VELMORA_STORE_UPDATE_GATE_H

#include <cstdint>

#include "platform/platform.h"
#include "platform/rw_lock.h"

namespace velmora::store {

class update_gate {
 public:
  // Takes over `mutex`, which may be invalid (the stand-in serialises from
  // the start then).
  explicit update_gate(platform::named_mutex mutex) noexcept;
  update_gate(const update_gate&) = delete;
  update_gate& operator=(const update_gate&) = delete;
  // Closes the mutexes' handles; releases nothing, as closing a handle does
  // not.
  ~update_gate() = default;

  // For the store manager's construction, which created the mutex owned by
  // the calling thread and chose the location while owning it: gives that
  // ownership back, and then keeps using the mutex (the store stays in the
  // system location) or gives it up for good (it goes to the executable's
  // directory, where the stand-in serialises). No other thread may use the
  // gate yet.
  enum class named_mutex_use { keep, give_up };
  void end_construction(named_mutex_use use);

  // Waits until the calling thread owns the bracket: the named mutex while
  // it is in use, the stand-in otherwise. A thread that owns it already adds
  // one count. A failed wait lets the caller in without anything owned; an
  // abandoned mutex is owned, as the wait says.
  void enter();

  // Gives up one count of the calling thread's ownership, on the thread that
  // entered; nothing when the calling thread owns nothing.
  void leave();

  // The store leaves the system location for good: from now on the stand-in
  // serialises. The owner's counts of the named mutex become counts of the
  // stand-in, so its bracket stays closed to others: at once when the caller
  // is the owner (inside its bracket, as a save is), and otherwise at the
  // owner's next enter or leave, when it also gives the named mutex back to
  // the other processes; until then a thread of this process that enters
  // waits for the named mutex, which the owner still holds (or which its end
  // abandons). Threads of this process that wait for the named mutex are not
  // disturbed: the handle stays open until the last of them has got the mutex
  // and given it back (and then waits for the stand-in), so no handle is
  // closed under a waiter or an owner.
  void stop_using_named_mutex();

  // Whether enter() waits for the named mutex.
  bool uses_named_mutex() const;

 private:
  // All of these run under state_.
  void settle_handed_over(std::uint64_t me);
  bool release_named();
  void forget_owner();
  void close_when_unused();

  mutable platform::rw_lock state_;
  platform::named_mutex named_;
  bool named_in_use_ = false;
  // Waits for the named mutex under way plus counts of it owned through the
  // gate: the handle is closed only when none is left.
  std::uint32_t handle_users_ = 0;
  // The thread that owns the named mutex through the gate (0: none), and its
  // counts. Only the owner changes them while it owns the mutex, so they are
  // right for as long as it owns it; a record that outlived its thread is
  // found out by the mutex's own answer and forgotten.
  std::uint64_t named_owner_ = 0;
  std::uint32_t named_count_ = 0;
  // Counts of the named mutex that the owner still holds after another
  // thread moved the store; they become counts of the stand-in at the
  // owner's next enter or leave.
  std::uint32_t named_owed_ = 0;
  platform::named_mutex stand_in_;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_UPDATE_GATE_H
