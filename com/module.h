// The module's lock count: what tells the system when the module may go.
#ifndef VELMORA_COM_MODULE_H
#define VELMORA_COM_MODULE_H

#include <atomic>

#include "com/com_types.h"

namespace velmora::com {

// Every living object, every held class factory besides the module's own
// reference, and every LockServer(TRUE) not yet undone holds one lock.
class CComModule {
 public:
  LONG Lock() noexcept { return ++lock_count_; }
  LONG Unlock() noexcept { return --lock_count_; }
  LONG GetLockCount() const noexcept { return lock_count_.load(); }

  // The one module object of the process.
  static CComModule& instance() noexcept;

 private:
  std::atomic<LONG> lock_count_{0};
};

}  // namespace velmora::com

#endif  // VELMORA_COM_MODULE_H
