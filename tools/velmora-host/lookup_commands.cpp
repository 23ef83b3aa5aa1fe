// The commands that look without changing: query (in one update), shareable
// and open (through the upload provider, which needs none).
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/content_hash.h"
#include "platform/system_error.h"
#include "tools/common/exit_status.h"
#include "tools/common/hex_text.h"
#include "tools/common/record_json.h"
#include "tools/velmora-host/command_runs.h"
#include "tools/velmora-host/command_support.h"
#include "tools/velmora-host/object_ptr.h"
#include "tools/velmora-host/sinks.h"

namespace velmora::host_tool {

namespace {

int print_found(const tools::invocation& call, const std::string& primary_id,
                const std::string& secondary_id, std::uint64_t size, std::uint32_t status,
                std::string path) {
  store::rclist_item record;
  if (!record_from_sinks(primary_id, secondary_id, size, status, std::move(path), record))
    return call.failed("the module gave an identifier that is not " +
                       std::to_string(store::res_id::size) + " bytes long");
  if (call.json) {
    call.out << tools::record_to_json(record).dump() << '\n';
  } else {
    print_record(call.out, "record", record);
  }
  return tools::exit_ok;
}

}  // namespace

int run_query(host_context& context, const tools::invocation& call) {
  const tools::parsed_arguments& arguments = call.arguments;
  id_options ids;
  std::string problem;
  if (!read_id_options(arguments, ids, problem)) return call.usage_error(problem);
  if (ids.given() + static_cast<int>(arguments.positional.size()) != 1)
    return call.usage_error("give one FILE or one identifier option");

  attached_module module(call);
  if (!module.start(context.module_path)) return tools::exit_failed;
  const object_ptr<CDataSink> first = new_object<CDataSink>();
  const object_ptr<CDataSink> second = new_object<CDataSink>();
  if (!first || !second) return call_failed(call, "making the sinks", E_OUTOFMEMORY, "");
  std::uint64_t size = 0;
  std::uint32_t status = 0;
  update_bracket update(module.list());
  if (!begin_update(call, update)) return tools::exit_failed;
  if (!arguments.positional.empty()) {
    const std::string path = full_path(arguments.positional[0]);
    // first: the secondary id, second: the primary id.
    const HRESULT result = module.list()->QueryByPath(first.get(), second.get(), &size,
                                                      length_of(path), path.c_str(), &status);
    if (FAILED(result))
      return call_failed(call, "QueryByPath", result, path + ": no record has this path",
                         result == E_FAIL ? "not_found" : "call_failed");
    return print_found(call, second->data, first->data, size, status, path);
  }
  // first: the other identifier, second: the path.
  const HRESULT result =
      ids.is_primary()
          ? module.list()->QueryByPrimaryId(id_length, ids.id().data(), first.get(), &size,
                                            second.get(), &status)
          : module.list()->QueryBySecondaryId(id_length, ids.id().data(), first.get(), &size,
                                              second.get(), &status);
  if (FAILED(result))
    return call_failed(call, ids.is_primary() ? "QueryByPrimaryId" : "QueryBySecondaryId", result,
                       tools::to_hex(ids.id()) + ": no record has this identifier",
                       result == E_FAIL ? "not_found" : "call_failed");
  const std::string given(reinterpret_cast<const char*>(ids.id().data()), store::res_id::size);
  return ids.is_primary() ? print_found(call, given, first->data, size, status, second->data)
                          : print_found(call, first->data, given, size, status, second->data);
}

int run_shareable(host_context& context, const tools::invocation& call) {
  if (!call.arguments.positional.empty()) return call.usage_error("takes no arguments");
  attached_module module(call);
  if (!module.start(context.module_path)) return tools::exit_failed;
  const object_ptr<CResourceSink> sink = new_object<CResourceSink>();
  if (!sink) return call_failed(call, "making the sink", E_OUTOFMEMORY, "");
  const HRESULT result = module.provider()->EnumResources(sink.get());
  if (FAILED(result)) return call_failed(call, "EnumResources", result, "");
  if (call.json) {
    nlohmann::json files = nlohmann::json::array();
    for (const shareable_file& file : sink->files) files.push_back(shareable_json(file));
    nlohmann::json j;
    j["count"] = sink->files.size();
    j["files"] = std::move(files);
    call.out << j.dump(2) << '\n';
    return tools::exit_ok;
  }
  for (const shareable_file& file : sink->files) {
    call.out << "shareable: " << file.path << " (" << file.size << " bytes, primary "
             << tools::to_hex(file.primary_id) << ", secondary " << tools::to_hex(file.secondary_id)
             << ", status flags " << file.status_is_0 << " " << file.status_is_1 << ")\n";
  }
  call.out << sink->files.size() << " shareable file(s)\n";
  return tools::exit_ok;
}

int run_open(host_context& context, const tools::invocation& call) {
  const tools::parsed_arguments& arguments = call.arguments;
  id_options ids;
  std::string problem;
  if (!read_id_options(arguments, ids, problem)) return call.usage_error(problem);
  if (ids.given() != 1 || !arguments.positional.empty())
    return call.usage_error("give exactly one identifier option");

  std::ofstream out;
  if (arguments.has("--out")) {
    out.open(arguments.value("--out"), std::ios::binary | std::ios::trunc);
    if (!out)
      return call.failed("cannot write " + arguments.value("--out") + ": " +
                         platform::last_error_text());
  }

  attached_module module(call);
  if (!module.start(context.module_path)) return tools::exit_failed;
  com::CComPtr<IP2pUploadRes> resource;
  const HRESULT result =
      ids.is_primary()
          ? module.provider()->OpenByPrimaryId(id_length, ids.id().data(), 0, resource.put())
          : module.provider()->OpenBySecondaryId(id_length, ids.id().data(), 0, resource.put());
  if (FAILED(result) || !resource)
    return call_failed(call, ids.is_primary() ? "OpenByPrimaryId" : "OpenBySecondaryId",
                       FAILED(result) ? result : E_POINTER,
                       tools::to_hex(ids.id()) +
                           ": not listed, not openable, or its size differs from the recorded one");
  com::CComPtr<IHostFileReader> reader;
  const HRESULT asked = resource->QueryInterface(IID_IHostFileReader, reader.put_void());
  if (FAILED(asked))
    return call_failed(call, "QueryInterface(IHostFileReader)", asked,
                       "the opened resource is not this host's own file");

  platform::sha1_hasher hasher;
  std::vector<std::uint8_t> buffer(64 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    std::uint32_t got = 0;
    const HRESULT read =
        reader->Read(total, static_cast<std::uint32_t>(buffer.size()), buffer.data(), &got);
    if (FAILED(read)) return call_failed(call, "IHostFileReader::Read", read, "");
    if (got == 0) break;
    hasher.update(buffer.data(), got);
    if (out.is_open())
      out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(got));
    total += got;
  }
  platform::sha1_digest digest{};
  if (!hasher.finish(digest))
    return call.failed(std::string("SHA-1 failed in ") + platform::sha1_provider_name());
  if (out.is_open()) {
    out.close();
    if (!out)
      return call.failed("cannot write " + arguments.value("--out") + ": " +
                         platform::last_error_text());
  }
  call.out << "opened: " << tools::to_hex(ids.id()) << " (" << total << " bytes, SHA-1 "
           << tools::to_hex(digest.data(), digest.size()) << ")"
           << (arguments.has("--out") ? ", copied to " + arguments.value("--out") : std::string())
           << "\n";
  return tools::exit_ok;
}

}  // namespace velmora::host_tool
