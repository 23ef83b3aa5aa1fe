// What the commands of velmora-host share: the attached module, the update
// bracket, one enumeration of the offered files, the one reader of the
// identifier options, and the forms in which a record is printed.
#ifndef VELMORA_TOOLS_VELMORA_HOST_COMMAND_SUPPORT_H
#define VELMORA_TOOLS_VELMORA_HOST_COMMAND_SUPPORT_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "store/rclist_item.h"
#include "tools/common/command_line.h"
#include "tools/velmora-host/module_session.h"
#include "tools/velmora-host/sinks.h"
#include "velmora/velmora_host.h"

namespace velmora::host_tool {

// The length that every identifier argument of the module's methods gives.
inline constexpr std::uint32_t id_length = static_cast<std::uint32_t>(store::res_id::size);
static_assert(id_length == VELMORA_ID_LENGTH, "the contract's identifiers are the store's");

// "CALL failed with 0x80004005 E_FAIL (...): hint" through call.failed, with
// `reason` as the token of the JSON error.
int call_failed(const tools::invocation& call, const char* what, HRESULT result,
                const std::string& hint, const char* reason = "call_failed");

// Paths reach the store as full paths, so the same file always has one key.
std::string full_path(const std::string& path);

inline std::uint32_t length_of(const std::string& text) {
  return static_cast<std::uint32_t>(text.size());
}
inline const std::uint8_t* bytes_of(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// The module loaded and a plug-in attached for the length of one command.
class attached_module {
 public:
  explicit attached_module(const tools::invocation& call) : call_(call) {}
  attached_module(const attached_module&) = delete;
  attached_module& operator=(const attached_module&) = delete;
  // Releases the services, detaches and unloads; warns when the module still
  // held objects then.
  ~attached_module();

  // False, after a message through the call, when a step failed.
  bool start(const std::string& module_path);

  IP2pLocalFileList* list() const noexcept { return list_.get(); }
  IP2pUploadResProvider* provider() const noexcept { return provider_.get(); }

 private:
  const tools::invocation& call_;
  module_session session_;
  com::CComPtr<IP2pLocalFileList> list_;
  com::CComPtr<IP2pUploadResProvider> provider_;
};

// BeginUpdate ... EndUpdate around one command's edits and lookups. EndUpdate
// comes only after a BeginUpdate that succeeded: a refused begin opened no
// update, and every call inside one would be refused as well.
class update_bracket {
 public:
  explicit update_bracket(IP2pLocalFileList* list) noexcept : list_(list) {}
  update_bracket(const update_bracket&) = delete;
  update_bracket& operator=(const update_bracket&) = delete;
  ~update_bracket() {
    if (open_) list_->EndUpdate();
  }

  // BeginUpdate's result.
  HRESULT begin() {
    const HRESULT result = list_->BeginUpdate();
    open_ = SUCCEEDED(result);
    return result;
  }

 private:
  IP2pLocalFileList* list_;
  bool open_ = false;
};

// Opens the bracket; false, after a message through the call, when
// BeginUpdate refused.
bool begin_update(const tools::invocation& call, update_bracket& update);

// The files that the module's upload provider offers now, from one
// EnumResources; false, after a message through the call, when it could not
// be asked.
bool enumerate_shareable(const tools::invocation& call, const attached_module& module,
                         std::vector<shareable_file>& files);

// The identifier options --primary-id and --secondary-id, each 40 hex digits.
struct id_options {
  std::optional<store::res_id> primary;
  std::optional<store::res_id> secondary;
  int given() const noexcept { return (primary ? 1 : 0) + (secondary ? 1 : 0); }
  // The one that was given (when exactly one was): which index, and its id.
  bool is_primary() const noexcept { return primary.has_value(); }
  const store::res_id& id() const { return primary ? *primary : *secondary; }
};
inline const tools::option_spec primary_id_option = {"--primary-id", "HEX",
                                                     "the record's primary id, 40 hex digits"};
inline const tools::option_spec secondary_id_option = {"--secondary-id", "HEX",
                                                       "the record's secondary id, 40 hex digits"};

// False, after the usage error through the call, when a given option is not
// 40 hex digits.
bool read_id_options(const tools::invocation& call, id_options& ids);

// A record as one line of text (its JSON is tools/common/record_json.h).
void print_record(std::ostream& out, const char* label, const store::rclist_item& record);

// A record from what the module's sinks gave: false when an identifier is
// not the 20 bytes that every identifier has.
bool record_from_sinks(const std::string& primary_id, const std::string& secondary_id,
                       std::uint64_t size, std::uint32_t status, std::string path,
                       store::rclist_item& out);

}  // namespace velmora::host_tool

#endif  // VELMORA_TOOLS_VELMORA_HOST_COMMAND_SUPPORT_H
