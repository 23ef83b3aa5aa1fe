#include "tests/support/manager_test.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "store/store_location.h"
#include "store/store_save.h"

namespace velmora::test_support {

std::vector<std::uint8_t> header_with_version(std::uint16_t version) {
  // check, version, body_length: a header that claims an empty body.
  return {0, 0, static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8), 0, 0,
          0, 0};
}

bool mutex_is_free() {
  auto result = std::make_shared<std::promise<bool>>();
  std::future<bool> taken = result->get_future();
  std::thread([result] {
    platform::named_mutex m = platform::named_mutex::create_or_open(store::store_mutex_name, false);
    const bool got = m.valid() && m.wait() != platform::named_mutex::wait_result::failed;
    if (got) m.release();
    result->set_value(got);
  }).detach();
  if (taken.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the mutex is still owned";
    return false;
  }
  return taken.get();
}

manager_test::manager_test()
    : system_dir_(scope_.system_directory()),
      exe_dir_(scope_.executable_directory()),
      data_dir_(fs::path(scope_.root()) / "data"),
      seam_(scope_.seam()) {
  fs::create_directories(data_dir_);
}

in_place_saves::in_place_saves(platform::test_seam& seam) : faults_(seam) {
  faults_.fail_every(platform::file_op::open, store::temporary_suffix,
                     platform::file_fault::denied);
}

}  // namespace velmora::test_support
