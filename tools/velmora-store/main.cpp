// velmora-store: the store inspector (see `velmora-store --help`).
#include <iostream>
#include <string>
#include <vector>

#include "tools/common/exit_status.h"
#include "tools/velmora-store/inspector.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  // Records come and go as exact bytes; no CR LF translation on the pipes.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return velmora::tools::run_inspector(args, std::cin, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "velmora-store: " << e.what() << '\n';
    return velmora::tools::exit_failed;
  }
}
