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

// The two sinks that a query fills; what each receives depends on the query.
struct query_sinks {
  object_ptr<CDataSink> first = new_object<CDataSink>();
  object_ptr<CDataSink> second = new_object<CDataSink>();
  bool made() const noexcept { return first && second; }
};

// The record of one FILE, through QueryByPath.
int query_by_path(const tools::invocation& call, const attached_module& module,
                  const query_sinks& sinks, const std::string& path) {
  std::uint64_t size = 0;
  std::uint32_t status = 0;
  // first: the secondary id, second: the primary id.
  const HRESULT result = module.list()->QueryByPath(sinks.first.get(), sinks.second.get(), &size,
                                                    length_of(path), path.c_str(), &status);
  if (FAILED(result))
    return call_failed(call, "QueryByPath", result, path + ": no record has this path",
                       result == E_FAIL ? "not_found" : "call_failed");
  return print_found(call, sinks.second->data, sinks.first->data, size, status, path);
}

// The record of the one identifier option given, through QueryByPrimaryId
// or QueryBySecondaryId.
int query_by_id(const tools::invocation& call, const attached_module& module,
                const query_sinks& sinks, const id_options& ids) {
  std::uint64_t size = 0;
  std::uint32_t status = 0;
  // first: the other identifier, second: the path.
  const HRESULT result =
      ids.is_primary()
          ? module.list()->QueryByPrimaryId(id_length, ids.id().data(), sinks.first.get(), &size,
                                            sinks.second.get(), &status)
          : module.list()->QueryBySecondaryId(id_length, ids.id().data(), sinks.first.get(), &size,
                                              sinks.second.get(), &status);
  if (FAILED(result))
    return call_failed(call, ids.is_primary() ? "QueryByPrimaryId" : "QueryBySecondaryId", result,
                       tools::to_hex(ids.id()) + ": no record has this identifier",
                       result == E_FAIL ? "not_found" : "call_failed");
  const std::string given(reinterpret_cast<const char*>(ids.id().data()), store::res_id::size);
  const std::string& other = sinks.first->data;
  const std::string& path = sinks.second->data;
  return ids.is_primary() ? print_found(call, given, other, size, status, path)
                          : print_found(call, other, given, size, status, path);
}

void print_shareable(const tools::invocation& call, const std::vector<shareable_file>& files) {
  if (call.json) {
    nlohmann::json listed = nlohmann::json::array();
    for (const shareable_file& file : files) listed.push_back(shareable_json(file));
    nlohmann::json j;
    j["count"] = files.size();
    j["files"] = std::move(listed);
    call.out << j.dump(2) << '\n';
    return;
  }
  for (const shareable_file& file : files) {
    call.out << "shareable: " << file.path << " (" << file.size << " bytes, primary "
             << tools::to_hex(file.primary_id) << ", secondary " << tools::to_hex(file.secondary_id)
             << ", status flags " << file.status_is_0 << " " << file.status_is_1 << ")\n";
  }
  call.out << files.size() << " shareable file(s)\n";
}

// The opened resource as this host's own file, which the provider opened
// through the host's file service; null after a message when it could not
// be opened or is not that.
com::CComPtr<IHostFileReader> open_reader(const tools::invocation& call,
                                          const attached_module& module, const id_options& ids) {
  com::CComPtr<IP2pUploadRes> resource;
  const HRESULT result =
      ids.is_primary()
          ? module.provider()->OpenByPrimaryId(id_length, ids.id().data(), 0, resource.put())
          : module.provider()->OpenBySecondaryId(id_length, ids.id().data(), 0, resource.put());
  if (FAILED(result) || !resource) {
    call_failed(call, ids.is_primary() ? "OpenByPrimaryId" : "OpenBySecondaryId",
                FAILED(result) ? result : E_POINTER,
                tools::to_hex(ids.id()) +
                    ": not listed, not openable, or its size differs from the recorded one");
    return {};
  }
  com::CComPtr<IHostFileReader> reader;
  const HRESULT asked = resource->QueryInterface(IID_IHostFileReader, reader.put_void());
  if (FAILED(asked)) {
    call_failed(call, "QueryInterface(IHostFileReader)", asked,
                "the opened resource is not this host's own file");
    return {};
  }
  return reader;
}

// What open read: how many bytes, and their SHA-1.
struct read_resource {
  std::uint64_t total = 0;
  platform::sha1_digest digest{};
};

// Reads the whole resource from its start, into `copy` too when that is
// open; false after a message when a read or the hash failed.
bool read_whole(const tools::invocation& call, IHostFileReader& reader, std::ofstream& copy,
                read_resource& read) {
  platform::sha1_hasher hasher;
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    std::uint32_t got = 0;
    const HRESULT result =
        reader.Read(read.total, static_cast<std::uint32_t>(buffer.size()), buffer.data(), &got);
    if (FAILED(result)) {
      call_failed(call, "IHostFileReader::Read", result, "");
      return false;
    }
    if (got == 0) break;
    hasher.update(buffer.data(), got);
    if (copy.is_open())
      copy.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(got));
    read.total += got;
  }
  if (hasher.finish(read.digest)) return true;
  call.failed(std::string("SHA-1 failed in ") + platform::sha1_provider_name());
  return false;
}

int cannot_write(const tools::invocation& call, const std::string& path) {
  return call.failed("cannot write " + path + ": " + platform::last_error_text());
}

}  // namespace

int run_query(host_context& context, const tools::invocation& call) {
  const tools::parsed_arguments& arguments = call.arguments;
  id_options ids;
  if (!read_id_options(call, ids)) return tools::exit_usage;
  if (ids.given() + static_cast<int>(arguments.positional.size()) != 1)
    return call.usage_error("give one FILE or one identifier option");

  attached_module module(call);
  if (!module.start(context.module_path)) return tools::exit_failed;
  const query_sinks sinks;
  if (!sinks.made()) return call_failed(call, "making the sinks", E_OUTOFMEMORY, "");
  update_bracket update(module.list());
  if (!begin_update(call, update)) return tools::exit_failed;
  if (!arguments.positional.empty())
    return query_by_path(call, module, sinks, full_path(arguments.positional[0]));
  return query_by_id(call, module, sinks, ids);
}

int run_shareable(host_context& context, const tools::invocation& call) {
  if (!call.arguments.positional.empty()) return call.usage_error("takes no arguments");
  attached_module module(call);
  if (!module.start(context.module_path)) return tools::exit_failed;
  std::vector<shareable_file> files;
  if (!enumerate_shareable(call, module, files)) return tools::exit_failed;
  print_shareable(call, files);
  return tools::exit_ok;
}

int run_open(host_context& context, const tools::invocation& call) {
  const tools::parsed_arguments& arguments = call.arguments;
  id_options ids;
  if (!read_id_options(call, ids)) return tools::exit_usage;
  if (ids.given() != 1 || !arguments.positional.empty())
    return call.usage_error("give exactly one identifier option");
  const bool copied = arguments.has("--out");
  std::ofstream copy;
  if (copied) {
    copy.open(arguments.value("--out"), std::ios::binary | std::ios::trunc);
    if (!copy) return cannot_write(call, arguments.value("--out"));
  }

  attached_module module(call);
  if (!module.start(context.module_path)) return tools::exit_failed;
  const com::CComPtr<IHostFileReader> reader = open_reader(call, module, ids);
  if (!reader) return tools::exit_failed;
  read_resource read;
  if (!read_whole(call, *reader.get(), copy, read)) return tools::exit_failed;
  if (copied) {
    copy.close();
    if (!copy) return cannot_write(call, arguments.value("--out"));
  }
  call.out << "opened: " << tools::to_hex(ids.id()) << " (" << read.total << " bytes, SHA-1 "
           << tools::to_hex(read.digest.data(), read.digest.size()) << ")"
           << (copied ? ", copied to " + arguments.value("--out") : std::string()) << "\n";
  return tools::exit_ok;
}

}  // namespace velmora::host_tool
