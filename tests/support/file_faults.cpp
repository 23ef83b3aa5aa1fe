#include "tests/support/file_faults.h"

#include <utility>

namespace velmora::test_support {

namespace {

// Operations that an action itself makes are neither counted nor failed.
thread_local bool inside_action = false;

}  // namespace

file_faults::file_faults(platform::test_seam& seam) : seam_(seam) {
  seam_.file_fault_context = this;
  seam_.file_fault_hook = &file_faults::hook;
}

file_faults::~file_faults() {
  seam_.file_fault_hook = nullptr;
  seam_.file_fault_context = nullptr;
}

void file_faults::fail_nth(int n, platform::file_fault fault) {
  std::lock_guard<std::mutex> guard(lock_);
  fail_at_ = seen_ + n;
  nth_fault_ = fault;
}

void file_faults::fail_every(platform::file_op op, const std::string& suffix,
                             platform::file_fault fault) {
  std::lock_guard<std::mutex> guard(lock_);
  rules_.push_back({op, suffix, fault});
}

void file_faults::on_operation(std::function<void(const file_event&)> action) {
  std::lock_guard<std::mutex> guard(lock_);
  action_ = std::move(action);
}

void file_faults::reset() {
  std::lock_guard<std::mutex> guard(lock_);
  log_.clear();
  seen_ = 0;
  fail_at_ = 0;
  nth_fault_ = platform::file_fault::none;
  rules_.clear();
  action_ = nullptr;
}

std::vector<file_event> file_faults::log() const {
  std::lock_guard<std::mutex> guard(lock_);
  return log_;
}

int file_faults::count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return seen_;
}

platform::file_fault file_faults::hook(void* context, platform::file_op op,
                                       const std::string& path) {
  return static_cast<file_faults*>(context)->decide(op, path);
}

platform::file_fault file_faults::decide(platform::file_op op, const std::string& path) {
  if (inside_action) return platform::file_fault::none;
  std::function<void(const file_event&)> action;
  file_event event{op, path, false};
  platform::file_fault fault = platform::file_fault::none;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++seen_;
    if (seen_ == fail_at_) fault = nth_fault_;
    for (const rule& r : rules_) {
      const bool suffix_matches =
          path.size() >= r.suffix.size() &&
          path.compare(path.size() - r.suffix.size(), r.suffix.size(), r.suffix) == 0;
      if (r.op == op && suffix_matches) fault = r.fault;
    }
    event.failed = fault != platform::file_fault::none;
    log_.push_back(event);
    action = action_;
  }
  // Outside the lock: an action may itself use the platform.
  if (action) {
    inside_action = true;
    action(event);
    inside_action = false;
  }
  return fault;
}

const char* op_name(platform::file_op op) {
  switch (op) {
    case platform::file_op::open: return "open";
    case platform::file_op::read: return "read";
    case platform::file_op::write: return "write";
    case platform::file_op::query: return "query";
    case platform::file_op::seek: return "seek";
    case platform::file_op::resize: return "resize";
    case platform::file_op::commit: return "commit";
    case platform::file_op::close: return "close";
    case platform::file_op::replace: return "replace";
    case platform::file_op::replace_aside: return "replace_aside";
    case platform::file_op::sync_directory: return "sync_directory";
  }
  return "?";
}

}  // namespace velmora::test_support
