// The platform's file-fault seam for tests: records every file operation of
// the store (its kind and path, in order) and makes chosen ones fail, as
// LevelDB's fault-injection environment and SQLite's I/O-error tests do.
//
//   file_faults faults(seam.seam());
//   faults.fail_nth(3, platform::file_fault::disk_full);  // the third operation fails
//   manager.save();
//   faults.log();  // what the save did, up to and after the fault
#ifndef VELMORA_TESTS_SUPPORT_FILE_FAULTS_H
#define VELMORA_TESTS_SUPPORT_FILE_FAULTS_H

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace velmora::test_support {

struct file_event {
  platform::file_op op;
  std::string path;
  bool failed;
};

class file_faults {
 public:
  // Installs the hook into `seam` (which must be the installed one) and takes
  // it out again at the end.
  explicit file_faults(platform::test_seam& seam);
  ~file_faults();
  file_faults(const file_faults&) = delete;
  file_faults& operator=(const file_faults&) = delete;

  // The `n`-th operation from now (counting from 1) fails with `fault`.
  void fail_nth(int n, platform::file_fault fault);
  // Every operation `op` on a path that ends with `suffix` fails (rules add up).
  void fail_every(platform::file_op op, const std::string& suffix, platform::file_fault fault);
  // Called before each operation (after it was recorded), for tests that act
  // at exactly that point: another writer, a pause.
  void on_operation(std::function<void(const file_event&)> action);
  // No more faults or actions; the count starts again and the log is emptied.
  void reset();

  std::vector<file_event> log() const;
  int count() const;

 private:
  static platform::file_fault hook(void* context, platform::file_op op, const std::string& path);
  platform::file_fault decide(platform::file_op op, const std::string& path);

  platform::test_seam& seam_;
  mutable std::mutex lock_;
  std::vector<file_event> log_;
  int seen_ = 0;
  int fail_at_ = 0;
  platform::file_fault nth_fault_ = platform::file_fault::none;
  struct rule {
    platform::file_op op;
    std::string suffix;
    platform::file_fault fault;
  };
  std::vector<rule> rules_;
  std::function<void(const file_event&)> action_;
};

// The text of an operation's kind, for messages.
const char* op_name(platform::file_op op);

}  // namespace velmora::test_support

#endif  // VELMORA_TESTS_SUPPORT_FILE_FAULTS_H
