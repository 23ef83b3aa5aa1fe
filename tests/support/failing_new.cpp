#include "tests/support/failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace velmora::test_support {
namespace {

std::atomic<allocation_rule> current_rule{nullptr};

void* allocate(std::size_t size) {
  const allocation_rule rule = current_rule.load(std::memory_order_acquire);
  if (rule != nullptr && rule(size)) throw std::bad_alloc();
  for (;;) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

failing_new::failing_new(allocation_rule rule) noexcept {
  current_rule.store(rule, std::memory_order_release);
}

failing_new::~failing_new() { current_rule.store(nullptr, std::memory_order_release); }

}  // namespace velmora::test_support

void* operator new(std::size_t size) { return velmora::test_support::allocate(size); }
void* operator new[](std::size_t size) { return velmora::test_support::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return velmora::test_support::allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
