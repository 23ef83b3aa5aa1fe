// The platform's mutex-creation seam for tests: the next creations or
// openings of named mutexes fail, as when the system has no room for one
// more object (EMFILE; ERROR_NO_SYSTEM_RESOURCES), and the calls are counted.
//
//   mutex_faults faults(seam.seam());
//   faults.fail_next(1);             // the next create_or_open fails
//   rclist_manager manager;          // ... which is the manager's
//   faults.calls();                  // how many were asked for
#ifndef VELMORA_TESTS_SUPPORT_MUTEX_FAULTS_H
#define VELMORA_TESTS_SUPPORT_MUTEX_FAULTS_H

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace velmora::test_support {

class mutex_faults {
 public:
  // Fails every creation until it is told otherwise.
  static constexpr int always = -1;

  // Installs the hook into `seam` (which must be the installed one, and not
  // yet used by other threads) and takes it out again at the end.
  explicit mutex_faults(platform::test_seam& seam);
  ~mutex_faults();
  mutex_faults(const mutex_faults&) = delete;
  mutex_faults& operator=(const mutex_faults&) = delete;

  // The next `count` creations fail (`always`: every one); any thread may
  // call it.
  void fail_next(int count) noexcept { to_fail_ = count; }
  // Creations asked for since the hook was installed, failed or not.
  int calls() const noexcept { return calls_; }
  // Runs `action` in each creation, before its fate is decided, on the
  // thread that creates; set it while no creation is under way.
  void on_call(std::function<void()> action) { action_ = std::move(action); }

 private:
  static bool hook(void* context, const std::string& name);

  platform::test_seam& seam_;
  std::atomic<int> to_fail_{0};
  std::atomic<int> calls_{0};
  std::function<void()> action_;
};

}  // namespace velmora::test_support

#endif  // VELMORA_TESTS_SUPPORT_MUTEX_FAULTS_H
