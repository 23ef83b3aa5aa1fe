#include "tests/service/list_fixture.h"

#include "platform/platform.h"
#include "store/rclist_manager.h"
#include "tests/store/load_records.h"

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

ListTest::ListTest()
    : refs_(make_list()), list_(refs_.list.get()), provider_(refs_.provider.get()) {}

std::string ListTest::data_file(const std::string& name, std::size_t size) {
  const std::string path = data_.file(name);
  EXPECT_TRUE(test_support::write_file(path, std::string(size, 'x')));
  return path;
}

HRESULT ListTest::add(const test_id& primary, const test_id& secondary, std::uint64_t size,
                      const std::string& path, std::uint32_t status) {
  EXPECT_EQ(list_->BeginUpdate(), S_OK);
  const HRESULT result =
      list_->AddFile(20, primary.data(), 20, secondary.data(), size,
                     static_cast<std::uint32_t>(path.size()), path.c_str(), status);
  EXPECT_EQ(list_->EndUpdate(), S_OK);
  return result;
}

std::vector<store::rclist_item> ListTest::stored_records() const {
  std::vector<store::rclist_item> records;
  const store::rclist_manager* manager = store::rclist_manager::instance();
  if (manager == nullptr) return records;
  store::test_bytes::loaded_records loaded = store::test_bytes::load_records(manager->store_path());
  if (loaded.outcome == store::load_outcome::absent) return records;
  EXPECT_EQ(loaded.end, store::read_end::complete);
  return std::move(loaded.records);
}

}  // namespace velmora::service_test
