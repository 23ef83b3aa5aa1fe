// What the counting global operator new (counting_allocator.cpp) has handed
// out and not yet taken back. Link that file into a benchmark program to use it.
#ifndef VELMORA_BENCH_COUNTING_ALLOCATOR_H
#define VELMORA_BENCH_COUNTING_ALLOCATOR_H

#include <cstdint>

namespace velmora::bench {
std::int64_t heap_live_bytes() noexcept;
std::int64_t heap_live_blocks() noexcept;
// The most bytes live at once since the last reset_heap_peak().
std::int64_t heap_peak_bytes() noexcept;
void reset_heap_peak() noexcept;
// Every block handed out so far, whether taken back or not.
std::int64_t heap_allocations() noexcept;
}  // namespace velmora::bench

#endif  // VELMORA_BENCH_COUNTING_ALLOCATOR_H
