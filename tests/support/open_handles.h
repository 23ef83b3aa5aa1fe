// How many kernel handles (Windows) or descriptors (POSIX) the process holds
// open, for tests that repeat an operation and check that nothing is left open.
#ifndef VELMORA_TESTS_SUPPORT_OPEN_HANDLES_H
#define VELMORA_TESTS_SUPPORT_OPEN_HANDLES_H

#include <cstddef>

namespace velmora::test_support {

// A figure that grows by one for each handle or descriptor that the process
// keeps open. Win32: GetProcessHandleCount where it answers (Wine's gives
// 0); otherwise the slot of a freshly opened handle, which is the lowest free
// one and so follows the table's fill. POSIX: the entries of /proc/self/fd.
std::size_t open_handles();

// The bytes that the C runtime's heap has handed out and not taken back
// (Win32: _heapwalk over the runtime's heap), or 0 where the platform has no
// such walk (POSIX: LeakSanitizer watches the heap there instead).
std::size_t heap_bytes_in_use();

}  // namespace velmora::test_support

#endif  // VELMORA_TESTS_SUPPORT_OPEN_HANDLES_H
