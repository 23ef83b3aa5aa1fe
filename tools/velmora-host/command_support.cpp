#include "tools/velmora-host/command_support.h"

#include <filesystem>

#include "tools/common/hex_text.h"
#include "tools/velmora-host/hresult_text.h"
#include "tools/velmora-host/object_ptr.h"

namespace velmora::host_tool {

int call_failed(const tools::invocation& call, const char* what, HRESULT result,
                const std::string& hint, const char* reason) {
  return call.failed(std::string(what) + " failed with " + describe_hresult(result) +
                         (hint.empty() ? "" : ": " + hint),
                     reason);
}

std::string full_path(const std::string& path) {
  return std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
}

attached_module::~attached_module() {
  list_.reset();
  provider_.reset();
  if (session_.finish() != S_OK)
    call_.err << call_.program << ": warning: the module still held objects when it was unloaded\n";
}

bool attached_module::start(const std::string& module_path) {
  std::string error;
  if (!session_.start(module_path, error)) {
    call_.failed(error);
    return false;
  }
  list_ = session_.list_service();
  provider_ = session_.provider();
  if (!list_ || !provider_) {
    call_.failed("the plug-in published no list service or no upload provider");
    return false;
  }
  return true;
}

bool begin_update(const tools::invocation& call, update_bracket& update) {
  const HRESULT result = update.begin();
  if (SUCCEEDED(result)) return true;
  call_failed(call, "BeginUpdate", result, "no update was opened, so nothing was done");
  return false;
}

bool enumerate_shareable(const tools::invocation& call, const attached_module& module,
                         std::vector<shareable_file>& files) {
  const object_ptr<CResourceSink> sink = new_object<CResourceSink>();
  if (!sink) {
    call_failed(call, "making the sink", E_OUTOFMEMORY, "");
    return false;
  }
  const HRESULT result = module.provider()->EnumResources(sink.get());
  if (FAILED(result)) {
    call_failed(call, "EnumResources", result, "");
    return false;
  }
  files = std::move(sink->files);
  return true;
}

bool read_id_options(const tools::invocation& call, id_options& ids) {
  const tools::parsed_arguments& arguments = call.arguments;
  for (const tools::option_spec* option : {&primary_id_option, &secondary_id_option}) {
    if (!arguments.has(option->name)) continue;
    const std::optional<store::res_id> id = tools::id_from_hex(arguments.value(option->name));
    if (!id) {
      call.usage_error(std::string(option->name) + " needs 40 hexadecimal digits");
      return false;
    }
    (option == &primary_id_option ? ids.primary : ids.secondary) = *id;
  }
  return true;
}

void print_record(std::ostream& out, const char* label, const store::rclist_item& record) {
  out << label << ": " << record.path << " (" << record.file_size << " bytes, status "
      << unsigned{record.status} << ", primary " << tools::to_hex(record.primary_id)
      << ", secondary " << tools::to_hex(record.secondary_id) << ")\n";
}

bool record_from_sinks(const std::string& primary_id, const std::string& secondary_id,
                       std::uint64_t size, std::uint32_t status, std::string path,
                       store::rclist_item& out) {
  if (primary_id.size() != store::res_id::size || secondary_id.size() != store::res_id::size)
    return false;
  out.primary_id = store::res_id::from_bytes(primary_id.data());
  out.secondary_id = store::res_id::from_bytes(secondary_id.data());
  out.file_size = size;
  out.status = static_cast<std::uint8_t>(status);
  out.path = std::move(path);
  return true;
}

}  // namespace velmora::host_tool
