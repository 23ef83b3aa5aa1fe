// Global operator new/delete that count the bytes live on the heap, so a
// benchmark can tell what a structure costs in memory. Sizes are kept in a
// header before each block; only this program uses it.
#include "bench/counting_allocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> live_blocks{0};
std::atomic<std::int64_t> peak_bytes{0};
std::atomic<std::int64_t> allocations{0};

// Keeps the block's alignment for every fundamental type.
constexpr std::size_t header = alignof(std::max_align_t);

void* allocate(std::size_t size) {
  void* raw = std::malloc(size + header);
  if (raw == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(raw) = size;
  const std::int64_t now = live_bytes += static_cast<std::int64_t>(size);
  ++live_blocks;
  std::int64_t peak = peak_bytes.load(std::memory_order_relaxed);
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  ++allocations;
  return static_cast<char*>(raw) + header;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  void* raw = static_cast<char*>(p) - header;
  live_bytes -= static_cast<std::int64_t>(*static_cast<std::size_t*>(raw));
  --live_blocks;
  std::free(raw);
}

}  // namespace

namespace velmora::bench {
std::int64_t heap_live_bytes() noexcept { return live_bytes.load(); }
std::int64_t heap_live_blocks() noexcept { return live_blocks.load(); }
std::int64_t heap_peak_bytes() noexcept { return peak_bytes.load(); }
void reset_heap_peak() noexcept { peak_bytes.store(live_bytes.load()); }
std::int64_t heap_allocations() noexcept { return allocations.load(); }
}  // namespace velmora::bench

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
