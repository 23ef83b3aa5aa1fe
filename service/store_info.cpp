// IVelmoraStoreInfo: the store manager's own answer to where the store lies
// and why, and the module's version, for tools and people rather than hosts.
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
  return no_throw([&] {
    // Copied first: the sinks are the caller's and may call back.
    const store::rclist_manager::place_report place = manager_->describe_place();
    std::string why;
    const auto say = [&why](const std::string& what, const std::string& reason) {
      if (reason.empty()) return;
      why += (why.empty() ? "" : "; ") + what + reason;
    };
    say("the system directory is not used: ", place.why_not_system);
    say("the named mutex is not used: ", place.why_no_mutex);
    say("the named mutex serialises only the processes of this session: ", place.why_session_only);
    say("a damaged store was kept as ", place.damaged_copy);
    if (place.writes_virtualised)
      say("", "this process's writes to the system directory go to its own VirtualStore; "
              "other users' processes do not see them");
    *location = place.in_system_directory ? VELMORA_STORE_IN_SYSTEM_DIRECTORY
                                          : VELMORA_STORE_IN_EXECUTABLE_DIRECTORY;
    *serialised = !place.serialised              ? VELMORA_STORE_NOT_SERIALISED
                  : place.why_session_only.empty() ? VELMORA_STORE_SERIALISED
                                                   : VELMORA_STORE_SERIALISED_IN_SESSION;
    hand_out(store_path, place.store_path);
    hand_out(note, why);
    return S_OK;
  });
}

HRESULT CP2pLocalFileList::GetModuleVersion(std::uint32_t* version, IDataSink* text) noexcept {
  if (version == nullptr || text == nullptr) return E_POINTER;
  // The module is built with the header it ships, so its numbers are the
  // header's (include/CMakeLists.txt holds them to the project's version).
  *version = static_cast<std::uint32_t>(VELMORA_VERSION);
  return no_throw([&] {
    hand_out(text, VELMORA_VERSION_TEXT);
    return S_OK;
  });
}

}  // namespace velmora
