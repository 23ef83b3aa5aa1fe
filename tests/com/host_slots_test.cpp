// Every named method of the host contract keeps its vtable slot: the C view
// (host_c_view.c) reports where each method sits, and this file compares that
// with the table of slots. host_c_calls_test.cpp shows that the C++
// declarations put each method at the same slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/com/host_c_view.h"
#include "velmora/velmora_host.h"

namespace {

using slot_key = std::pair<std::string, std::string>;

// Slots count IUnknown's three; unused positions are ReservedN at slot N.
std::map<slot_key, std::size_t> expected_slots() {
  std::map<slot_key, std::size_t> slots;
  const auto add = [&](const char* iface, std::vector<std::pair<const char*, std::size_t>> m) {
    slots[{iface, "QueryInterface"}] = 0;
    slots[{iface, "AddRef"}] = 1;
    slots[{iface, "Release"}] = 2;
    for (const auto& [method, slot] : m) slots[{iface, method}] = slot;
  };
  add("IClassFactory", {{"CreateInstance", 3}, {"LockServer", 4}});
  add("IDownloadLibHost", {{"Reserved3", 3},
                           {"Reserved7", 7},
                           {"RegisterService", 8},
                           {"RevokeService", 9},
                           {"GetComponent", 10},
                           {"QueryService", 11}});
  add("IP2pUploadResRegistry", {{"AddProvider", 6}, {"RemoveProvider", 7}});
  add("IFileService", {{"Reserved3", 3}, {"Reserved21", 21}, {"OpenFile", 22}});
  add("IOpenedFile", {{"GetSize", 7}});
  add("IP2pUploadRes", {});
  add("IDataSink", {{"SetData", 3}});
  add("IP2pUploadResSink", {{"OnResource", 3}});
  add("IP2pLocalFileList", {{"BeginUpdate", 3},
                            {"EndUpdate", 4},
                            {"AddFile", 5},
                            {"RemoveByPath", 6},
                            {"RemoveByPrimaryId", 7},
                            {"RemoveBySecondaryId", 8},
                            {"RenamePath", 9},
                            {"SetPathByPrimaryId", 10},
                            {"SetPathBySecondaryId", 11},
                            {"QueryByPrimaryId", 12},
                            {"QueryBySecondaryId", 13},
                            {"QueryByPath", 14},
                            {"Save", 15}});
  add("IP2pUploadResProvider",
      {{"EnumResources", 3}, {"OpenBySecondaryId", 4}, {"OpenByPrimaryId", 5}});
  add("IDownloadLibPlugin", {{"GetValue", 3}, {"Attach", 4}, {"Detach", 5}, {"GetFlag", 6}});
  add("IDownloadLibEvents",
      {{"OnServiceRegistered", 3}, {"OnServiceRevoked", 4}, {"OnEventA", 5}, {"OnEventB", 6}});
  return slots;
}

TEST(HostSlots, EveryMethodOfTheCViewSitsAtItsSlot) {
  const std::map<slot_key, std::size_t> expected = expected_slots();
  std::map<slot_key, std::size_t> reported;
  for (std::size_t i = 0; i < velmora_c_slot_count; ++i) {
    const velmora_c_slot& s = velmora_c_slots[i];
    reported[{s.interface_name, s.method}] = s.slot;
  }
  EXPECT_EQ(reported, expected);
}

TEST(HostSlots, NoInterfaceHasAMethodAfterItsLastNamedOne) {
  const std::map<std::string, std::size_t> expected = {
      {"IClassFactory", 5},
      {"IDownloadLibHost", 12},
      {"IP2pUploadResRegistry", 8},
      {"IFileService", 23},
      {"IOpenedFile", 8},
      {"IP2pUploadRes", 3},
      {"IDataSink", 4},
      {"IP2pUploadResSink", 4},
      {"IP2pLocalFileList", 16},
      {"IP2pUploadResProvider", 6},
      {"IDownloadLibPlugin", 7},
      {"IDownloadLibEvents", 7},
  };
  std::map<std::string, std::size_t> reported;
  for (std::size_t i = 0; i < velmora_c_table_size_count; ++i)
    reported[velmora_c_table_sizes[i].interface_name] = velmora_c_table_sizes[i].slots;
  EXPECT_EQ(reported, expected);
}

}  // namespace
