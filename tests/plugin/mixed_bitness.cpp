#include "tests/plugin/mixed_bitness.h"

#include <windows.h>

#include "tests/plugin/loaded_module.h"
#include "tests/support/child_process.h"

namespace velmora::plugin_test {

namespace {

// Under WoW64 the 64-bit programs lie in the system directory, the 32-bit
// ones in the directory that GetSystemWow64DirectoryA names.
std::string system_program(int bits, const char* name) {
  char directory[MAX_PATH] = {};
  if (bits == 64) ::GetSystemDirectoryA(directory, MAX_PATH);
  else ::GetSystemWow64DirectoryA(directory, MAX_PATH);
  return std::string(directory) + "\\" + name;
}

bitness_programs make_programs(int bits) {
  bitness_programs p;
  p.bits = bits;
  if (bits == 64) {
    p.host = system_path(VELMORA_HOST_PATH);
    p.module = system_path(VELMORA_MODULE_PATH);
    p.client = system_path(VELMORA_CLIENT_PATH);
  } else {
    const std::string peer = system_path(VELMORA_WIN32_PEER);
    p.host = peer + "\\tools\\velmora-host\\velmora-host.exe";
    p.module = peer + "\\plugin\\velmora.dll";
    p.client = peer + "\\tests\\plugin\\com_runtime_test.exe";
  }
  p.regsvr32 = system_program(bits, "regsvr32.exe");
  return p;
}

}  // namespace

const bitness_programs& programs_of(int bits) {
  static const bitness_programs of32 = make_programs(32);
  static const bitness_programs of64 = make_programs(64);
  return bits == 64 ? of64 : of32;
}

int run_program(const std::string& program, const std::vector<std::string>& arguments) {
  auto child = test_support::child_process::start(program, arguments);
  return child.valid() ? child.wait() : -1;
}

}  // namespace velmora::plugin_test
