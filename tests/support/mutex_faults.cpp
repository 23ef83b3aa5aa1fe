#include "tests/support/mutex_faults.h"

namespace velmora::test_support {

mutex_faults::mutex_faults(platform::test_seam& seam) : seam_(seam) {
  seam_.mutex_create_fault_context = this;
  seam_.mutex_create_fault_hook = &mutex_faults::hook;
}

mutex_faults::~mutex_faults() {
  seam_.mutex_create_fault_hook = nullptr;
  seam_.mutex_create_fault_context = nullptr;
}

bool mutex_faults::hook(void* context, const std::string&) {
  auto* self = static_cast<mutex_faults*>(context);
  ++self->calls_;
  if (self->action_) self->action_();
  int left = self->to_fail_.load();
  while (left != 0) {
    if (left == always) return true;
    if (self->to_fail_.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

}  // namespace velmora::test_support
