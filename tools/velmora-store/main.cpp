// velmora-store: the store inspector (see `velmora-store --help`).
#include <iostream>
#include <string>
#include <vector>

#include "platform/standard_streams.h"
#include "tools/common/exit_status.h"
#include "tools/velmora-store/inspector.h"

int main(int argc, char** argv) {
  // Records come and go as exact bytes; no CR LF translation on the pipes.
  velmora::platform::use_binary_standard_streams();
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return velmora::tools::run_inspector(args, std::cin, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "velmora-store: " << e.what() << '\n';
    return velmora::tools::exit_failed;
  }
}
