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
// A store that lies in the system location without its named mutex (its
// creation or opening failed, for a reason that may pass) keeps asking for
// it: each bracket that a thread begins through the stand-in owning nothing
// yet creates or opens it again, while it owns the stand-in, until it has a
// handle. Once the gate has one, it uses it as if it had it from the start
// at the first moment when no other thread of this process is inside or
// waiting for the stand-in: when such a first-time owner finds nobody
// waiting (it gives the stand-in back then, and waits for the named mutex),
// or when the last count of the stand-in is given back and nobody waits. So
// no thread of this process is ever inside through the stand-in while
// another is through the named mutex, and counts of the stand-in stay counts
// of the stand-in; while this process's threads keep the stand-in busy
// without a pause, its brackets go on through the stand-in alone.
//
// The gate's bookkeeping has a small lock of its own, never held while a
// thread waits for the named mutex or the stand-in, nor while it creates or
// opens the named mutex: the bracket itself can last as long as its owner
// likes. The thread ids it keeps only say whom the counts belong to; whether
// a thread owns a mutex is the mutex's answer.
#ifndef VELMORA_STORE_UPDATE_GATE_H
#define VELMORA_STORE_UPDATE_GATE_H

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/rw_lock.h"

namespace velmora::store {

class update_gate {
 public:
  // Takes over `mutex`, which may be invalid (the stand-in serialises from
  // the start then). `name`, when given, is the named mutex's, created or
  // opened again while the gate keeps the named mutex in use but has none;
  // it must outlive the gate.
  explicit update_gate(platform::named_mutex mutex, const char* name = nullptr) noexcept;
  update_gate(const update_gate&) = delete;
  update_gate& operator=(const update_gate&) = delete;
  // Closes the mutexes' handles; releases nothing, as closing a handle does
  // not.
  ~update_gate() = default;

  // For the store manager's construction, which created the mutex owned by
  // the calling thread and chose the location while owning it: gives that
  // ownership back, and then keeps using the mutex (the store stays in the
  // system location) or gives it up for good (it goes to the executable's
  // directory, where the stand-in serialises). Keeping a mutex that the
  // construction could not have keeps asking for it at each bracket's
  // beginning (above), when the gate has its name. No other thread may use
  // the gate yet.
  enum class named_mutex_use { keep, give_up };
  void end_construction(named_mutex_use use);

  // Waits until the calling thread owns the bracket: the named mutex while
  // it is in use, the stand-in otherwise. A thread that owns it already adds
  // one count. A failed wait lets the caller in without anything owned; an
  // abandoned mutex is owned, as the wait says. While the named mutex is
  // wanted and missing, a thread that gets the stand-in owning nothing
  // creates or opens it first, and waits for it instead when it comes into
  // use then (above); when it does not, the bracket goes on through the
  // stand-in.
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
  // closed under a waiter or an owner. A gate that still asked for the
  // named mutex stops asking.
  void stop_using_named_mutex();

  // Whether enter() waits for the named mutex.
  bool uses_named_mutex() const;
  // The same, and in `why_session_only` why the named mutex in use
  // serialises only the processes of this session ("" when it serialises
  // them all, or is not in use).
  bool uses_named_mutex(std::string& why_session_only) const;

 private:
  // After the stand-in's wait that gave `waited`: counts it, and when the
  // caller owns it once, the named mutex is wanted and no other thread waits
  // for the stand-in, brings the named mutex in (creating or opening it when
  // the gate has no handle yet) and gives the stand-in back. True then, with
  // the caller's wait for the named mutex counted in handle_users_.
  bool named_after_stand_in(platform::named_mutex::wait_result waited);
  // Creates or opens the named mutex, not under state_, for a caller that
  // owns the stand-in once; as above.
  bool ask_for_named();
  // Waits for the named mutex, counted in handle_users_ already; false when
  // the store left the system location, so that the stand-in decides.
  bool take_named(std::uint64_t me);

  // All of these run under state_.
  bool bring_named_in();
  void use_named();
  void count_stand_in(platform::named_mutex::wait_result got);
  void give_stand_in_back();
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
  // The named mutex's name (null: none to ask for), and whether the gate
  // asks for it at each bracket's beginning: the store lies in the system
  // location without it.
  const char* const name_;
  bool named_wanted_ = false;
  platform::named_mutex stand_in_;
  // The counts that the stand-in's owner holds (one owner at a time; after
  // an abandonment the counts of the ended owner are gone), so that a
  // thread knows whether it got it owning nothing else.
  std::uint32_t stand_in_count_ = 0;
  // Threads that wait for the stand-in, or got it and have not counted it
  // yet: while any does, the named mutex does not come into use.
  std::uint32_t stand_in_waiters_ = 0;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_UPDATE_GATE_H
