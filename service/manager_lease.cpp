#include "service/manager_lease.h"

#include <mutex>

namespace velmora {
namespace {

// Guards the count together with the manager's creation and destruction, so
// that list objects made and ended on different threads agree on who is first
// and who is last.
std::mutex& lease_lock() noexcept {
  static std::mutex lock;
  return lock;
}

unsigned lease_count = 0;

}  // namespace

manager_lease::manager_lease() {
  std::lock_guard<std::mutex> guard(lease_lock());
  if (lease_count == 0) {
    // Nobody holds the current instance (if there is one): each first lease
    // starts from a fresh manager, as a list object is meant to.
    store::rclist_manager::destroy_instance();
    store::rclist_manager::create_instance();
  }
  ++lease_count;
}

manager_lease::~manager_lease() {
  std::lock_guard<std::mutex> guard(lease_lock());
  if (--lease_count == 0) store::rclist_manager::destroy_instance();
}

unsigned manager_lease::holders() noexcept {
  std::lock_guard<std::mutex> guard(lease_lock());
  return lease_count;
}

}  // namespace velmora
