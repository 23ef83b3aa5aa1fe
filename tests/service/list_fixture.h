// A private store for one service test (through the platform's test seam),
// a list object on it, and helpers for identifiers, data files and the
// records of the store file.
#ifndef VELMORA_TESTS_SERVICE_LIST_FIXTURE_H
#define VELMORA_TESTS_SERVICE_LIST_FIXTURE_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "service/local_file_list.h"
#include "store/rclist_item.h"
#include "tests/service/fake_host.h"
#include "tests/support/seam_scope.h"
#include "tests/support/temp_dir.h"

namespace velmora::service_test {

using list_object = com::CComObject<CP2pLocalFileList>;

// A 20-byte identifier whose bytes derive from `n`.
struct test_id {
  std::array<std::uint8_t, 20> bytes{};
  const std::uint8_t* data() const { return bytes.data(); }
  std::string text() const { return std::string(reinterpret_cast<const char*>(data()), 20); }
};
test_id make_id(std::uint8_t n);

// The list object's two interfaces, each holding one reference.
struct list_refs {
  com::CComPtr<IP2pLocalFileList> list;
  com::CComPtr<IP2pUploadResProvider> provider;
};

// Creates a list object, takes both interfaces and loads the store, as the
// plug-in does.
list_refs make_list();

class ListTest : public ::testing::Test {
 protected:
  ListTest();

  // A file of `size` bytes in the test's data directory; gives its path.
  std::string data_file(const std::string& name, std::size_t size);

  // AddFile inside its own update; the store's answer.
  HRESULT add(const test_id& primary, const test_id& secondary, std::uint64_t size,
              const std::string& path, std::uint32_t status);

  // The records in the store file, decoded by the store's reader.
  std::vector<store::rclist_item> stored_records() const;

  test_support::seam_scope seam_;
  test_support::temp_dir data_;
  list_refs refs_;
  IP2pLocalFileList* list_ = nullptr;
  IP2pUploadResProvider* provider_ = nullptr;
  journal log_;
};

}  // namespace velmora::service_test

#endif  // VELMORA_TESTS_SERVICE_LIST_FIXTURE_H
