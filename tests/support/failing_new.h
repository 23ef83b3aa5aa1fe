// The program's own operator new, for tests of what a failed allocation
// leaves behind. A test program that lists failing_new.cpp among its sources
// allocates through it (only such a program: a program replaces operator new
// once, so the file is never part of a library that every test links). While
// a rule is set, every allocation asks it first, and one that the rule fails
// throws std::bad_alloc (the nothrow forms give null); otherwise it allocates
// as the standard operator new does, calling the program's new-handler while
// the system has no memory.
#ifndef VELMORA_TESTS_SUPPORT_FAILING_NEW_H
#define VELMORA_TESTS_SUPPORT_FAILING_NEW_H

#include <cstddef>

namespace velmora::test_support {

// Whether the allocation of `size` bytes fails. Asked on any thread that
// allocates while the rule is set.
using allocation_rule = bool (*)(std::size_t size) noexcept;

// Sets `rule` for its lifetime, and then none again.
class failing_new {
 public:
  explicit failing_new(allocation_rule rule) noexcept;
  ~failing_new();
  failing_new(const failing_new&) = delete;
  failing_new& operator=(const failing_new&) = delete;
};

}  // namespace velmora::test_support

#endif  // VELMORA_TESTS_SUPPORT_FAILING_NEW_H
