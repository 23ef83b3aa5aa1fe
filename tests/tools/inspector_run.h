// velmora-store run through its command-line function with streams of the
// test's own, for the tests of its commands.
#ifndef VELMORA_TESTS_TOOLS_INSPECTOR_RUN_H
#define VELMORA_TESTS_TOOLS_INSPECTOR_RUN_H

#include <sstream>
#include <string>
#include <vector>

#include "tests/store/store_bytes.h"
#include "tools/velmora-store/inspector.h"

namespace velmora::tools {

struct run_result {
  int status;
  std::string out, err;
};

inline run_result run(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = run_inspector(args, in, out, err);
  return {status, out.str(), err.str()};
}

inline std::string as_string(const store::test_bytes::bytes& b) {
  return std::string(b.begin(), b.end());
}

}  // namespace velmora::tools

#endif  // VELMORA_TESTS_TOOLS_INSPECTOR_RUN_H
