#include "manager_test_env.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <random>
#include <thread>

#include "store/rclist_manager.h"

namespace velmora::testing {

namespace {

std::string random_tag() {
  std::random_device device;
  std::mt19937_64 mix((std::uint64_t{device()} << 32) ^ device());
  static constexpr char digits[] = "0123456789abcdef";
  std::string tag;
  for (int i = 0; i < 16; ++i) tag += digits[mix() & 15];
  return tag;
}

}  // namespace

scratch_dir::scratch_dir() : tag_(random_tag()) {
  path_ = fs::temp_directory_path() / ("velmora-manager-" + tag_);
  fs::create_directories(path_);
}

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string make_data_file(const fs::path& p, std::size_t size) {
  write_bytes(p, std::vector<std::uint8_t>(size, 0x5A));
  return native(p);
}

std::vector<std::string> entry_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

store::res_id make_id(std::uint32_t n, std::uint8_t salt) {
  store::res_id id;
  for (std::size_t i = 0; i < store::res_id::size; ++i)
    id.bytes[i] = static_cast<std::uint8_t>((n >> (8 * (i % 4))) ^ (i * 31) ^ salt);
  return id;
}

std::vector<std::uint8_t> header_with_version(std::uint16_t version) {
  // check, version, body_length: a header that claims an empty body.
  return {0, 0, static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8),
          0, 0, 0, 0};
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
    : system_dir_(scratch_.path() / "system"),
      exe_dir_(scratch_.path() / "exe"),
      data_dir_(scratch_.path() / "data") {
  fs::create_directories(system_dir_);
  fs::create_directories(exe_dir_);
  fs::create_directories(data_dir_);
  seam_.system_directory = native(system_dir_);
  seam_.executable_path = native(exe_dir_ / "host.exe");
  seam_.mutex_name_suffix = "_" + scratch_.tag();
  const fs::path locks = scratch_.path() / "locks";
  fs::create_directories(locks);
  seam_.mutex_directory = native(locks);
  install();
}

manager_test::~manager_test() { platform::set_test_seam(nullptr); }

namespace {

platform::file_fault no_temporary_files(void*, platform::file_op op, const std::string& path) {
  const bool temporary = path.size() >= 4 && path.compare(path.size() - 4, 4, ".tmp") == 0;
  return op == platform::file_op::open && temporary ? platform::file_fault::denied
                                                    : platform::file_fault::none;
}

}  // namespace

in_place_saves::in_place_saves(platform::test_seam& seam) noexcept : seam_(seam) {
  seam_.file_fault_hook = &no_temporary_files;
}

in_place_saves::~in_place_saves() { seam_.file_fault_hook = nullptr; }

}  // namespace velmora::testing
