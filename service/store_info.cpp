// IVelmoraStoreInfo: the store manager's own answer to where the store lies
// and why, for tools and people rather than hosts.
#include <string>

#include "service/local_file_list.h"
#include "service/no_throw.h"

namespace velmora {

namespace {

void hand_out(IDataSink* sink, const std::string& text) {
  // c_str(): the bytes go out followed by a zero byte, "" for an empty text.
  sink->SetData(static_cast<std::uint32_t>(text.size()),
                reinterpret_cast<const std::uint8_t*>(text.c_str()));
}

}  // namespace

HRESULT CP2pLocalFileList::GetStoreInfo(IDataSink* store_path, std::uint32_t* location,
                                        std::uint32_t* serialised, IDataSink* note) noexcept {
  if (store_path == nullptr || location == nullptr || serialised == nullptr || note == nullptr)
    return E_POINTER;
  store::rclist_manager* manager = manager_lease::manager();
  if (manager == nullptr) return E_FAIL;
  return no_throw([&] {
    // Copied first: the sinks are the caller's and may call back.
    const store::rclist_manager::place_report place = manager->describe_place();
    std::string why;
    if (!place.why_not_system.empty()) why = "the system directory is not used: " + place.why_not_system;
    if (!place.why_no_mutex.empty())
      why += (why.empty() ? "" : "; ") + std::string("the named mutex is not used: ") + place.why_no_mutex;
    if (!place.damaged_copy.empty())
      why += (why.empty() ? "" : "; ") + std::string("a damaged store was kept as ") + place.damaged_copy;
    *location = place.in_system_directory ? VELMORA_STORE_IN_SYSTEM_DIRECTORY
                                          : VELMORA_STORE_IN_EXECUTABLE_DIRECTORY;
    *serialised = place.serialised ? 1u : 0u;
    hand_out(store_path, place.store_path);
    hand_out(note, why);
    return S_OK;
  });
}

}  // namespace velmora
