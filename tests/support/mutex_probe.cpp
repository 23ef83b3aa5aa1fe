#include "tests/support/mutex_probe.h"

#include "tests/support/child_process.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora::test_support {

#ifdef _WIN32

namespace {

// The role's exit codes are the probe's values.
int code_of(mutex_probe probe) { return 40 + static_cast<int>(probe); }

}  // namespace

// args: the mutex's full name.
VELMORA_CHILD_ROLE(probe_named_mutex) {
  if (args.size() != 1) return 2;
  HANDLE mutex = ::OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, args[0].c_str());
  if (mutex == nullptr) return code_of(mutex_probe::absent);
  mutex_probe seen = mutex_probe::failed;
  switch (::WaitForSingleObject(mutex, 0)) {
    case WAIT_OBJECT_0: seen = mutex_probe::free; break;
    case WAIT_ABANDONED: seen = mutex_probe::abandoned; break;
    case WAIT_TIMEOUT: seen = mutex_probe::taken; break;
    default: break;
  }
  if (seen == mutex_probe::free || seen == mutex_probe::abandoned) ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
  return code_of(seen);
}

mutex_probe probe_from_another_process(const std::string& full_name) {
  child_process probe = child_process::start_role("probe_named_mutex", {full_name});
  if (!probe.valid()) return mutex_probe::failed;
  const int code = probe.wait();
  for (mutex_probe p :
       {mutex_probe::free, mutex_probe::taken, mutex_probe::abandoned, mutex_probe::absent}) {
    if (code == code_of(p)) return p;
  }
  return mutex_probe::failed;
}

#else

mutex_probe probe_from_another_process(const std::string&) { return mutex_probe::failed; }

#endif

void PrintTo(mutex_probe probe, std::ostream* os) {
  switch (probe) {
    case mutex_probe::free: *os << "free"; return;
    case mutex_probe::taken: *os << "taken"; return;
    case mutex_probe::abandoned: *os << "abandoned"; return;
    case mutex_probe::absent: *os << "absent"; return;
    case mutex_probe::failed: *os << "failed"; return;
  }
}

}  // namespace velmora::test_support
