// Shared use of the process-wide store manager by the list objects.
//
// The store manager is one per process. Each list object holds a lease for
// its lifetime: the first lease makes a fresh manager, later leases share it,
// and the last lease to end destroys it. So a second list object made while
// one lives can neither destroy nor replace the manager behind the first
// one's back.
#ifndef VELMORA_SERVICE_MANAGER_LEASE_H
#define VELMORA_SERVICE_MANAGER_LEASE_H

#include "store/rclist_manager.h"

namespace velmora {

class manager_lease {
 public:
  // Makes the manager when no other lease lives. A manager that could not be
  // made leaves the instance empty; the lease is held all the same.
  manager_lease();
  // Destroys the manager when this was the last lease.
  ~manager_lease();
  manager_lease(const manager_lease&) = delete;
  manager_lease& operator=(const manager_lease&) = delete;

  // The manager, or null when none could be made (or a test ended it). Read
  // afresh on every call, so an ended manager is never used.
  static store::rclist_manager* manager() noexcept { return store::rclist_manager::instance(); }

  // How many leases live, for tests.
  static unsigned holders() noexcept;
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_MANAGER_LEASE_H
