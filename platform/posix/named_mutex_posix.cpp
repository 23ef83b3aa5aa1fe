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
//    however it ends: a waiter in another process proceeds. A second byte is read-locked by every process holding a
//    handle, which tells a creator from an opener (see create_or_open).
//  - Between the threads of one process: a robust pthread mutex, one per name
//    in a process-wide registry that every handle to that name shares (as
//    handles share one kernel object on Windows). Its owner takes the OFD lock
//    for the whole process. Recursion is counted in a thread-local list of
//    what the thread owns, which also tells the owner from other threads.
//
// Abandonment: a thread that ends while owning gives the mutex up from its
// thread-local destructor and first sets the ownership byte's "abandoned"
// marker in the file. The next owner, in this process or another, finds the
// marker, clears it and gets `abandoned`. A normal release writes nothing, so
// an uncontended wait and release cost one pread beside the two locking calls;
// the marker is the file's byte, read and written with pread and pwrite rather
// than through a shared mapping, which a user truncating the world-writable
// file could make fault in every process. A process that exits ends its
// threads the same way; one that is killed has no chance to set the marker:
// the kernel drops its lock, and the next owner gets `acquired` (the store
// never depends on the report: its saves replace the file in one step). Should
// a thread end without its thread-local destructors, the robust mutex reports
// EOWNERDEAD to the next thread of this process, which then owns the mutex
// (abandoned) and keeps the OFD lock that the process already holds.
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
#include <mutex>
#include <string>
#include <vector>

#include "platform/internal/seam.h"
#include "platform/platform.h"
#include "platform/posix/lock_file.h"

namespace velmora::platform {

namespace {

using posix::lock_byte;

// What every handle to one name in this process shares.
struct shared_mutex {
  int fd = -1;
  posix::marker_byte marker;   // the ownership byte's marker, shared between processes
  pthread_mutex_t threads;     // robust; owned by the owning thread
  bool process_holds_file = false;  // guarded by `threads`
  unsigned references = 0;     // handles plus owning threads; guarded by the registry's lock
  std::string name;
};

// The process's named mutexes by full name: the stand-in for the kernel's
// object namespace. Never destroyed, so a thread that ends during process
// exit can still give up what it owns.
struct registry {
  std::mutex lock;
  std::map<std::string, shared_mutex*> by_name;
};

registry& process_registry() {
  static registry* const instance = new registry;
  return *instance;
}

void destroy(shared_mutex* object) {
  ::close(object->fd);  // drops every OFD lock this process held on it
  pthread_mutex_destroy(&object->threads);
  delete object;
}

void add_reference(shared_mutex* object) {
  std::lock_guard<std::mutex> guard(process_registry().lock);
  ++object->references;
}

void drop_reference(shared_mutex* object) {
  registry& reg = process_registry();
  {
    std::lock_guard<std::mutex> guard(reg.lock);
    if (--object->references != 0) return;
    reg.by_name.erase(object->name);
  }
  destroy(object);
}

// Makes the process-local part and opens the lock file; null on failure.
shared_mutex* make_shared_mutex(const std::string& name) {
  const int fd = posix::open_lock_file(posix::lock_file_path(internal::seam_mutex_directory(), name));
  if (fd < 0) return nullptr;
  auto* object = new shared_mutex;
  object->fd = fd;
  object->marker.attach(fd);
  object->name = name;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  const int rc = pthread_mutex_init(&object->threads, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (rc != 0) {
    ::close(fd);
    delete object;
    return nullptr;
  }
  return object;
}

// Joins the processes that hold the mutex. Gives whether this process created
// it: no other process held a handle. The decision is made under the creation
// byte, so two processes starting together cannot both believe they created.
bool join_processes(shared_mutex* object, bool& created) {
  const int fd = object->fd;
  if (!posix::lock_range(fd, lock_byte::creation, true, true)) return false;
  created = !posix::others_lock(fd, lock_byte::presence);
  // Presence locks are only ever read locks, so this one is granted at once.
  const bool joined = posix::lock_range(fd, lock_byte::presence, false, false);
  // A new mutex is not abandoned, whatever an earlier generation left in the
  // file; nobody else can own it while we hold the creation byte.
  if (joined && created && object->marker.read() != posix::free_marker) {
    object->marker.write(posix::free_marker);
  }
  posix::unlock_range(fd, lock_byte::creation);
  return joined;
}

// Takes the lock between processes for the owning thread; false on failure.
bool take_process_lock(shared_mutex* object, bool& abandoned) {
  if (object->process_holds_file) return true;
  if (!posix::lock_range(object->fd, lock_byte::ownership, true, true)) return false;
  if (object->marker.read() == posix::abandoned_marker) {
    abandoned = true;
    object->marker.write(posix::free_marker);
  }
  object->process_holds_file = true;
  return true;
}

// Gives the mutex up from its owning thread. An abandoning thread leaves the
// abandoned marker for the next owner to find.
void give_up(shared_mutex* object, bool abandoning) {
  if (object->process_holds_file) {
    if (abandoning) object->marker.write(posix::abandoned_marker);
    posix::unlock_range(object->fd, lock_byte::ownership);
    object->process_holds_file = false;
  }
  pthread_mutex_unlock(&object->threads);
  drop_reference(object);
}

// The mutexes that one thread owns, with their counts. Its destructor runs
// when the thread ends and abandons whatever is still owned.
class thread_ownership {
 public:
  struct entry {
    shared_mutex* object;
    std::uint32_t count;
  };

  thread_ownership() = default;
  thread_ownership(const thread_ownership&) = delete;
  thread_ownership& operator=(const thread_ownership&) = delete;
  ~thread_ownership() {
    for (const entry& owned : entries_) give_up(owned.object, true);
  }

  entry* find(const shared_mutex* object) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [object](const entry& e) { return e.object == object; });
    return it == entries_.end() ? nullptr : &*it;
  }
  void add(shared_mutex* object) { entries_.push_back(entry{object, 1}); }
  void remove(const shared_mutex* object) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [object](const entry& e) { return e.object == object; }),
                   entries_.end());
  }

 private:
  std::vector<entry> entries_;
};

thread_local thread_ownership owned_by_this_thread;

// First ownership by the calling thread. The ownership holds a reference, so
// the object outlives a close of every handle while it is owned: other
// processes then wait until the owning thread ends, as with a kernel mutex.
named_mutex::wait_result acquire(shared_mutex* object) {
  bool abandoned = false;
  bool adopt_reference = false;
  const int rc = pthread_mutex_lock(&object->threads);
  if (rc == EOWNERDEAD) {
    // The previous owner thread ended without its thread-local destructor.
    // Its reference and the process's file lock pass to this thread.
    pthread_mutex_consistent(&object->threads);
    abandoned = true;
    adopt_reference = true;
  } else if (rc != 0) {
    return named_mutex::wait_result::failed;
  }
  if (!take_process_lock(object, abandoned)) {
    pthread_mutex_unlock(&object->threads);
    return named_mutex::wait_result::failed;
  }
  if (!adopt_reference) add_reference(object);
  owned_by_this_thread.add(object);
  return abandoned ? named_mutex::wait_result::abandoned : named_mutex::wait_result::acquired;
}

}  // namespace

named_mutex named_mutex::create_or_open(const char* name, bool initial_owner) {
  if (name == nullptr) return named_mutex();
  const std::string full_name = internal::seam_mutex_name(name);
  registry& reg = process_registry();
  std::lock_guard<std::mutex> guard(reg.lock);

  auto found = reg.by_name.find(full_name);
  if (found != reg.by_name.end()) {
    // Another handle of this process keeps it alive: it exists already.
    ++found->second->references;
    return named_mutex(found->second);
  }

  shared_mutex* object = make_shared_mutex(full_name);
  if (object == nullptr) return named_mutex();
  bool created = false;
  if (!join_processes(object, created)) {
    destroy(object);
    return named_mutex();
  }
  object->references = 1;
  if (created && initial_owner) {
    // Nobody else can hold or wait for a mutex that nobody else has opened.
    bool abandoned = false;
    if (pthread_mutex_lock(&object->threads) == 0) {
      if (take_process_lock(object, abandoned)) {
        ++object->references;
        owned_by_this_thread.add(object);
      } else {
        pthread_mutex_unlock(&object->threads);
      }
    }
  }
  reg.by_name.emplace(full_name, object);
  return named_mutex(object);
}

named_mutex::wait_result named_mutex::wait() {
  auto* object = static_cast<shared_mutex*>(handle_);
  if (object == nullptr) return wait_result::failed;
  if (thread_ownership::entry* owned = owned_by_this_thread.find(object)) {
    if (owned->count == std::numeric_limits<std::uint32_t>::max()) return wait_result::failed;
    ++owned->count;
    return wait_result::acquired;
  }
  return acquire(object);
}

bool named_mutex::release() {
  auto* object = static_cast<shared_mutex*>(handle_);
  if (object == nullptr) return false;
  thread_ownership::entry* owned = owned_by_this_thread.find(object);
  if (owned == nullptr) return false;
  if (--owned->count != 0) return true;
  owned_by_this_thread.remove(object);
  give_up(object, false);
  return true;
}

void named_mutex::close() noexcept {
  if (handle_ == nullptr) return;
  drop_reference(static_cast<shared_mutex*>(handle_));
  handle_ = nullptr;
}

}  // namespace velmora::platform
