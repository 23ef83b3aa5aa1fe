#include "service/manager_lease.h"

#include <mutex>

#include "platform/rw_lock.h"

namespace velmora {
namespace {

// Guards the count together with the manager's creation and destruction, so
// that list objects made and ended on different threads agree on who is first
// and who is last.
platform::rw_lock& lease_lock() noexcept {
  static platform::rw_lock lock;
  return lock;
}

unsigned lease_count = 0;

}  // namespace

manager_lease::manager_lease() {
  const std::lock_guard<platform::rw_lock> guard(lease_lock());
  if (lease_count == 0) {
    // Nobody holds the current instance (if there is one): each first lease
    // starts from a fresh manager, as a list object is meant to.
    store::rclist_manager::destroy_instance();
    store::rclist_manager::create_instance();
  }
  ++lease_count;
}

manager_lease::~manager_lease() {
  const std::lock_guard<platform::rw_lock> guard(lease_lock());
  if (--lease_count == 0) store::rclist_manager::destroy_instance();
}

unsigned manager_lease::holders() noexcept {
  const std::lock_guard<platform::rw_lock> guard(lease_lock());
  return lease_count;
}

}  // namespace velmora
