// Named mutex, POSIX backend.
//
// Linux has no kernel object that is named, shared by every user's processes,
// owned by a thread with a count and handed on when its owner dies. It is
// built here from two parts:
//
//  - Between processes: an OFD lock (F_OFD_SETLKW) on one byte of a lock file
//    named after the mutex in the system directory (see lock_file.h). OFD
//    locks belong to the open file description, not to the process as
//    classic POSIX locks do, so closing some other descriptor of the same
//    file never drops them, and the kernel drops them when the process ends,
//    however it ends: a waiter in another process proceeds. A second byte is read-locked by every
//    process holding a handle, which tells a creator from an opener (see create_or_open).
//  - Between the threads of one process: a robust pthread mutex, one per name
//    in a process-wide registry that every handle to that name shares (as
//    handles share one kernel object on Windows). Its owner takes the OFD lock
//    for the whole process. Recursion is counted in a per-thread list of what
//    the thread owns (a pthread key's value), which also tells the owner from
//    other threads.
//
// Abandonment: a thread that ends while owning gives the mutex up from its
// key's destructor and first sets the ownership byte's "abandoned" marker in
// the file. The next owner, in this process or another, finds the
// marker, clears it and gets `abandoned`. A normal release writes nothing, so
// an uncontended wait and release cost one pread beside the two locking calls;
// the marker is the file's byte, read and written with pread and pwrite rather
// than through a shared mapping, which a user truncating the world-writable
// file could make fault in every process. A process that exits ends its
// threads the same way; one that is killed has no chance to set the marker:
// the kernel drops its lock, and the next owner gets `acquired` (the store
// never depends on the report: its saves replace the file in one step). Should
// a thread end without its key's destructor, the robust mutex reports
// EOWNERDEAD to the next thread of this process, which then owns the mutex
// (abandoned) and keeps the OFD lock that the process already holds.
//
// Unloading: nothing here keeps a module that holds this code mapped. There
// is no thread_local with a destructor (the C++ runtime pins the module until
// every thread that touched it has ended), and the registry sits in static
// storage, holding no heap memory once every handle is closed. When the module
// unloads, or the process exits, the thread that does it gives up what it
// still owns as a thread end would (so a process that returns from main while
// owning abandons the mutex) and the key is deleted, after which no thread's
// end calls into this code. A mutex that another thread still owns then is
// left as it is: its process keeps the lock until it exits. Unloading the
// module while a thread is inside an update is the host's error.
//
// A local mutex (create_local) is the same object without the lock file and
// without a name in the registry: the robust pthread mutex and the per-thread
// lists alone, with the "abandoned" marker kept in the object.
//
// Lock files are never deleted: removing one while another process is about
// to open it would give two processes two different mutexes of one name.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/internal/seam.h"
#include "platform/platform.h"
#include "platform/posix/lock_file.h"
#include "platform/system_error.h"

namespace velmora::platform {

namespace {

using posix::lock_byte;
using posix::lock_kind;
using posix::lock_wait;

// What every handle to one name in this process shares: the stand-in for the
// kernel's mutex object.
struct mutex_object {
  posix::scoped_fd file;      // the lock file; its close drops every OFD lock this process held
  posix::marker_byte marker;  // the ownership byte's marker, shared between processes
  pthread_mutex_t threads;    // robust; owned by the owning thread
  bool process_holds_file = false;  // guarded by `threads`
  unsigned references = 0;          // handles plus owning threads; guarded by the registry's lock
  std::string name;
  // A local mutex has no lock file and no entry in the registry; its
  // "abandoned" marker is this flag, guarded by `threads`.
  bool local = false;
  bool left_abandoned = false;
};

// The process's named mutexes by full name: the stand-in for the kernel's
// object namespace. Never destroyed, so a thread that ends during process
// exit can still give up what it owns; built in static storage rather than on
// the heap, so an empty registry leaves nothing behind when the module
// unloads. Lock order: the registry's lock is never taken while a `threads`
// mutex is held.
struct registry {
  std::mutex lock;
  std::map<std::string, mutex_object*> by_name;
};

registry& process_registry() {
  alignas(registry) static unsigned char storage[sizeof(registry)];
  static registry* const instance = new (storage) registry;
  return *instance;
}

void destroy(mutex_object* object) {
  pthread_mutex_destroy(&object->threads);
  delete object;
}

struct object_destroyer {
  void operator()(mutex_object* object) const noexcept { destroy(object); }
};

void add_reference(mutex_object* object) {
  std::lock_guard<std::mutex> guard(process_registry().lock);
  ++object->references;
}

void drop_reference(mutex_object* object) {
  registry& reg = process_registry();
  {
    std::lock_guard<std::mutex> guard(reg.lock);
    if (--object->references != 0) return;
    if (!object->local) reg.by_name.erase(object->name);
  }
  destroy(object);
}

// The mutex between this process's threads, robust so that a thread's end
// without its key's destructor still hands it on.
bool init_thread_mutex(pthread_mutex_t& mutex) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  const int rc = pthread_mutex_init(&mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  return rc == 0;
}

// Makes the process-local part and opens the lock file; null on failure.
mutex_object* make_mutex_object(const std::string& name, std::string* why) {
  posix::scoped_fd file =
      posix::open_lock_file(posix::lock_file_path(internal::seam_mutex_directory(), name), why);
  if (!file.valid()) return nullptr;
  auto object = std::make_unique<mutex_object>();
  object->marker.attach(file.get());
  object->file = std::move(file);
  object->name = name;
  if (!init_thread_mutex(object->threads)) return nullptr;
  return object.release();
}

// Joins the processes that hold the mutex. Gives whether this process created
// it: no other process held a handle. The decision is made under the creation
// byte, so two processes starting together cannot both believe they created.
bool join_processes(mutex_object* object, bool& created) {
  const int fd = object->file.get();
  if (!posix::lock_range(fd, lock_byte::creation, lock_kind::exclusive, lock_wait::block))
    return false;
  created = !posix::others_lock(fd, lock_byte::presence);
  // Presence locks are only ever read locks, so this one is granted at once.
  const bool joined =
      posix::lock_range(fd, lock_byte::presence, lock_kind::shared, lock_wait::try_once);
  // A new mutex is not abandoned, whatever an earlier generation left in the
  // file; nobody else can own it while we hold the creation byte.
  if (joined && created && object->marker.read() != posix::free_marker) {
    object->marker.write(posix::free_marker);
  }
  posix::unlock_range(fd, lock_byte::creation);
  return joined;
}

// Takes the lock between processes for the owning thread, waiting for it
// as `wait` says; false on failure.
bool take_process_lock(mutex_object* object, bool& abandoned, lock_wait wait) {
  if (object->local) {
    if (object->left_abandoned) {
      abandoned = true;
      object->left_abandoned = false;
    }
    return true;
  }
  if (object->process_holds_file) return true;
  if (!posix::lock_range(object->file.get(), lock_byte::ownership, lock_kind::exclusive, wait))
    return false;
  if (object->marker.read() == posix::abandoned_marker) {
    abandoned = true;
    object->marker.write(posix::free_marker);
  }
  object->process_holds_file = true;
  return true;
}

// What one thread owns of one mutex: its count, and the references that the
// ownership holds (one, or two when it took over a dead owner's).
struct owned_entry {
  mutex_object* object;
  std::uint32_t count;
  unsigned references;
};

// Gives the mutex up from its owning thread. An abandoning thread leaves the
// abandoned marker for the next owner to find. The references go after the
// unlock, so the registry's lock is never taken under `threads`.
void give_up(const owned_entry& owned, bool abandoning) {
  mutex_object* object = owned.object;
  if (object->local) object->left_abandoned = abandoning;
  if (object->process_holds_file) {
    if (abandoning) object->marker.write(posix::abandoned_marker);
    posix::unlock_range(object->file.get(), lock_byte::ownership);
    object->process_holds_file = false;
  }
  pthread_mutex_unlock(&object->threads);
  for (unsigned i = 0; i < owned.references; ++i) drop_reference(object);
}

// The mutexes that one thread owns, with their counts: the value of a pthread
// key, made at the first ownership and freed when the thread owns nothing
// again, so a thread that owns nothing leaves nothing for its end to do.
class thread_ownership {
 public:
  owned_entry* find(const mutex_object* object) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [object](const owned_entry& e) { return e.object == object; });
    return it == entries_.end() ? nullptr : &*it;
  }
  void add(const owned_entry& entry) { entries_.push_back(entry); }
  void remove(const mutex_object* object) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [object](const owned_entry& e) { return e.object == object; }),
                   entries_.end());
  }
  bool empty() const noexcept { return entries_.empty(); }
  // Gives up everything, as the end of the owning thread does.
  void abandon_all() {
    for (const owned_entry& owned : entries_) give_up(owned, true);
    entries_.clear();
  }

 private:
  std::vector<owned_entry> entries_;
};

// The key's destructor: the thread ends owning what is still in its list.
void thread_ended(void* value) {
  auto* owned = static_cast<thread_ownership*>(value);
  owned->abandon_all();
  delete owned;
}

// The key whose values are the threads' lists, made once; not valid when the
// system refused it (nothing can be owned then) or after the module's end.
struct ownership_key {
  pthread_key_t key;
  bool valid;
};

ownership_key& the_key() {
  static ownership_key key = [] {
    ownership_key made{};
    made.valid = pthread_key_create(&made.key, &thread_ended) == 0;
    return made;
  }();
  return key;
}

// The calling thread's list, or null when it owns nothing.
thread_ownership* this_thread_ownership() {
  const ownership_key& key = the_key();
  return key.valid ? static_cast<thread_ownership*>(pthread_getspecific(key.key)) : nullptr;
}

// Adds an ownership to the calling thread's list, making the list when this
// is the thread's first. False, with nothing added, when it cannot be kept.
bool record_ownership(const owned_entry& entry) {
  const ownership_key& key = the_key();
  if (!key.valid) return false;
  thread_ownership* owned = this_thread_ownership();
  if (owned == nullptr) {
    owned = new (std::nothrow) thread_ownership;
    if (owned == nullptr) return false;
    if (pthread_setspecific(key.key, owned) != 0) {
      delete owned;
      return false;
    }
  }
  try {
    owned->add(entry);
  } catch (...) {
    return false;
  }
  return true;
}

void forget_ownership(thread_ownership& owned, const mutex_object* object) {
  owned.remove(object);
  if (!owned.empty()) return;
  pthread_setspecific(the_key().key, nullptr);
  delete &owned;
}

// The module unloads or the process exits (the loader calls this in both
// cases, after the C++ destructors of the module or program): the calling
// thread ends its ownerships as its own end would, and no later thread end may
// call into this code, which may be unmapped by then.
__attribute__((destructor)) void end_of_module() {
  ownership_key& key = the_key();
  if (!key.valid) return;
  if (thread_ownership* owned = this_thread_ownership()) {
    pthread_setspecific(key.key, nullptr);
    thread_ended(owned);
  }
  pthread_key_delete(key.key);
  key.valid = false;
}

// First ownership by the calling thread. The ownership holds a reference, so
// the object outlives a close of every handle while it is owned: other
// processes then wait until the owning thread ends, as with a kernel mutex.
// The reference is taken before the wait (the caller's handle keeps the
// object alive until then), so the registry's lock is not taken under
// `threads`.
// With lock_wait::try_once it takes the mutex only when it is free: `failed`
// when another thread or process owns it.
named_mutex::wait_result acquire(mutex_object* object, lock_wait wait) {
  bool abandoned = false;
  owned_entry entry{object, 1, 1};
  add_reference(object);
  const int rc = wait == lock_wait::block ? pthread_mutex_lock(&object->threads)
                                          : pthread_mutex_trylock(&object->threads);
  if (rc == EOWNERDEAD) {
    // The previous owner thread ended without its key's destructor. Its
    // reference and the process's file lock pass to this thread.
    pthread_mutex_consistent(&object->threads);
    abandoned = true;
    entry.references = 2;
  } else if (rc != 0) {
    drop_reference(object);
    return named_mutex::wait_result::failed;
  }
  if (!take_process_lock(object, abandoned, wait) || !record_ownership(entry)) {
    entry.count = 0;
    give_up(entry, false);
    return named_mutex::wait_result::failed;
  }
  return abandoned ? named_mutex::wait_result::abandoned : named_mutex::wait_result::acquired;
}

// The creator's initial ownership, taken under the registry's lock (the
// caller holds it, so the ownership's reference is counted here directly).
// Nobody else can hold or wait for a mutex that nobody else has opened, so
// trying is enough; and a try orders no lock after the registry's. When the
// ownership cannot be had or kept, the creator's handle owns nothing, as
// after a create that did not ask for ownership.
void take_initial_ownership(mutex_object* object) {
  if (pthread_mutex_trylock(&object->threads) != 0) return;
  bool abandoned = false;
  if (take_process_lock(object, abandoned, lock_wait::block) &&
      record_ownership(owned_entry{object, 1, 1})) {
    ++object->references;
    return;
  }
  give_up(owned_entry{object, 0, 0}, false);  // no reference was taken for it
}

// A wait by the thread that owns `object` already: one count more.
named_mutex::wait_result count_again(owned_entry& entry) {
  if (entry.count == std::numeric_limits<std::uint32_t>::max())
    return named_mutex::wait_result::failed;
  ++entry.count;
  return named_mutex::wait_result::acquired;
}

// The calling thread's entry for `object`, or null when it does not own it.
owned_entry* calling_thread_entry(const mutex_object* object) {
  thread_ownership* owned = this_thread_ownership();
  return owned != nullptr ? owned->find(object) : nullptr;
}

}  // namespace

named_mutex named_mutex::create_or_open(const char* name, bool initial_owner, std::string* why) {
  if (name == nullptr) return named_mutex();
  const std::string full_name = internal::seam_mutex_name(name);
  if (internal::seam_mutex_create_fails(full_name)) {
    errno = EMFILE;
    if (why != nullptr) *why = errno_text(EMFILE);
    return named_mutex();
  }
  registry& reg = process_registry();
  std::lock_guard<std::mutex> guard(reg.lock);

  auto found = reg.by_name.find(full_name);
  if (found != reg.by_name.end()) {
    // Another handle of this process keeps it alive: it exists already.
    ++found->second->references;
    return named_mutex(found->second);
  }

  std::unique_ptr<mutex_object, object_destroyer> object(make_mutex_object(full_name, why));
  if (!object) return named_mutex();
  bool created = false;
  if (!join_processes(object.get(), created)) {
    if (why != nullptr) *why = "the lock file's locks cannot be taken";
    return named_mutex();
  }
  object->references = 1;
  // Registered before it can be owned: an allocation that fails here still
  // finds an object that nothing but this call holds.
  reg.by_name.emplace(full_name, object.get());
  if (created && initial_owner) take_initial_ownership(object.get());
  return named_mutex(object.release());
}

named_mutex named_mutex::create_local() {
  std::unique_ptr<mutex_object> object(new (std::nothrow) mutex_object);
  if (!object) return named_mutex();
  object->local = true;
  object->references = 1;
  if (!init_thread_mutex(object->threads)) return named_mutex();
  return named_mutex(object.release());
}

named_mutex::wait_result named_mutex::wait() {
  auto* object = static_cast<mutex_object*>(handle_);
  if (object == nullptr) return wait_result::failed;
  if (owned_entry* entry = calling_thread_entry(object)) return count_again(*entry);
  return acquire(object, lock_wait::block);
}

named_mutex::wait_result named_mutex::try_wait() {
  auto* object = static_cast<mutex_object*>(handle_);
  if (object == nullptr) return wait_result::failed;
  if (owned_entry* entry = calling_thread_entry(object)) return count_again(*entry);
  return acquire(object, lock_wait::try_once);
}

bool named_mutex::release() {
  auto* object = static_cast<mutex_object*>(handle_);
  if (object == nullptr) return false;
  thread_ownership* owned = this_thread_ownership();
  owned_entry* entry = owned != nullptr ? owned->find(object) : nullptr;
  if (entry == nullptr) return false;
  if (--entry->count != 0) return true;
  const owned_entry ended = *entry;
  forget_ownership(*owned, object);
  give_up(ended, false);
  return true;
}

void named_mutex::close() noexcept {
  if (handle_ == nullptr) return;
  drop_reference(static_cast<mutex_object*>(handle_));
  handle_ = nullptr;
}

std::uint32_t named_mutex::granted_access() const { return 0; }

}  // namespace velmora::platform
