#include "tests/service/list_fixture.h"

#include "platform/platform.h"
#include "store/rclist_manager.h"
#include "store/store_file.h"

namespace velmora::service_test {

test_id make_id(std::uint8_t n) {
  test_id id;
  for (std::size_t i = 0; i < id.bytes.size(); ++i)
    id.bytes[i] = static_cast<std::uint8_t>(n * 31u + i);
  return id;
}

list_refs make_list() {
  list_refs refs;
  list_object* object = nullptr;
  EXPECT_EQ(list_object::CreateInstance(&object), S_OK);
  if (object == nullptr) return refs;
  EXPECT_EQ(object->QueryInterface(IID_IP2pLocalFileList, refs.list.put_void()), S_OK);
  EXPECT_EQ(object->QueryInterface(IID_IP2pUploadResProvider, refs.provider.put_void()), S_OK);
  object->LoadStore();
  return refs;
}

list_test::list_test() : refs_(make_list()), list_(refs_.list.get()), provider_(refs_.provider.get()) {}

std::string list_test::data_file(const std::string& name, std::size_t size) {
  const std::string path = data_.file(name);
  EXPECT_TRUE(test_support::write_file(path, std::string(size, 'x')));
  return path;
}

HRESULT list_test::add(const test_id& primary, const test_id& secondary, std::uint64_t size,
                       const std::string& path, std::uint32_t status) {
  EXPECT_EQ(list_->BeginUpdate(), S_OK);
  const HRESULT result =
      list_->AddFile(20, primary.data(), 20, secondary.data(), size,
                     static_cast<std::uint32_t>(path.size()), path.c_str(), status);
  EXPECT_EQ(list_->EndUpdate(), S_OK);
  return result;
}

std::vector<store::rclist_item> list_test::stored_records() const {
  std::vector<store::rclist_item> records;
  const store::rclist_manager* manager = store::rclist_manager::instance();
  if (manager == nullptr) return records;
  platform::file_stream file =
      platform::file_stream::open(manager->store_path(), platform::file_stream::mode::read_only);
  if (!file.is_open()) return records;
  const store::read_end end = store::read_store(
      file, [](std::size_t) {}, [&](store::rclist_item&& item) { records.push_back(std::move(item)); });
  EXPECT_EQ(end, store::read_end::complete);
  return records;
}

}  // namespace velmora::service_test
