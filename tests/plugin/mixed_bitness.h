// The programs of both Windows builds, for tests that run them side by side
// under one WoW64 system: this (64-bit) build's and those of the 32-bit build
// that the configuration names (VELMORA_WIN32_PEER).
#ifndef VELMORA_TESTS_PLUGIN_MIXED_BITNESS_H
#define VELMORA_TESTS_PLUGIN_MIXED_BITNESS_H

#include <string>
#include <vector>

namespace velmora::plugin_test {

struct bitness_programs {
  int bits;            // 32 or 64
  std::string host;    // velmora-host.exe, with the module copy beside it
  std::string module;  // velmora.dll as the build made it
  std::string client;  // com_runtime_test.exe, whose create_registered_plugin role is a COM client
  std::string regsvr32;  // the system's regsvr32.exe of this bitness
};

// bits: 32 or 64.
const bitness_programs& programs_of(int bits);

// Runs `program` with `arguments` to its end and gives its exit code (-1 when
// it could not be started).
int run_program(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace velmora::plugin_test

#endif  // VELMORA_TESTS_PLUGIN_MIXED_BITNESS_H
