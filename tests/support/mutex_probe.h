// Asks another process whether it could take a Windows named mutex right now:
// a zero-timeout wait, from outside the process under test, so that what this
// process's own threads own shows as taken. Systems without such mutexes have
// no probe.
#ifndef VELMORA_TESTS_SUPPORT_MUTEX_PROBE_H
#define VELMORA_TESTS_SUPPORT_MUTEX_PROBE_H

#include <ostream>
#include <string>

namespace velmora::test_support {

enum class mutex_probe {
  free,       // the other process got it at once (and gave it back)
  taken,      // its wait timed out: somebody owns the mutex
  abandoned,  // it got it, abandoned by an owner that ended (and gave it back)
  absent,     // no mutex of that name exists
  failed,     // the probe could not be made
};

// `full_name` is the kernel object's whole name ("Global\\..." included,
// the seam's suffix too).
mutex_probe probe_from_another_process(const std::string& full_name);

void PrintTo(mutex_probe probe, std::ostream* os);

}  // namespace velmora::test_support

#endif  // VELMORA_TESTS_SUPPORT_MUTEX_PROBE_H
