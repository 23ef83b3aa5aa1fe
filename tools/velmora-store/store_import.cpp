#include "tools/velmora-store/store_import.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/system_error.h"
#include "store/store_location.h"
#include "store/store_save.h"
#include "tools/common/exit_status.h"
#include "tools/common/hex_text.h"
#include "tools/common/path_text.h"
#include "tools/velmora-store/save_report.h"

namespace velmora::tools {

namespace {

using nlohmann::json;

// A problem with one line; empty when the line is good.
using problem = std::string;

problem read_unsigned(const json& j, const char* key, std::uint64_t max, std::uint64_t& out) {
  const auto it = j.find(key);
  if (it == j.end()) return std::string("missing \"") + key + "\"";
  if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0))
    return std::string("\"") + key + "\" must be a whole number from 0 to " + std::to_string(max);
  const std::uint64_t v = it->get<std::uint64_t>();
  if (v > max) return std::string("\"") + key + "\" must be at most " + std::to_string(max);
  out = v;
  return {};
}

problem read_id(const json& j, const char* key, store::res_id& out) {
  const auto it = j.find(key);
  if (it == j.end()) return std::string("missing \"") + key + "\"";
  if (it->is_string()) {
    if (const auto id = id_from_hex(it->get_ref<const std::string&>())) {
      out = *id;
      return {};
    }
  }
  return std::string("\"") + key + "\" must be 40 hexadecimal digits";
}

problem read_path(const json& j, std::string& out) {
  std::optional<std::string> from_hex_field, from_text_field;
  if (const auto it = j.find("path_hex"); it != j.end()) {
    if (it->is_string()) from_hex_field = from_hex(it->get_ref<const std::string&>());
    if (!from_hex_field) return "\"path_hex\" must be an even number of hexadecimal digits";
  }
  if (const auto it = j.find("path"); it != j.end()) {
    if (it->is_string()) from_text_field = path_from_readable(it->get_ref<const std::string&>());
    if (!from_text_field) return "\"path\" must be a text";
  }
  if (!from_hex_field && !from_text_field) return "missing \"path_hex\" or \"path\"";
  if (from_hex_field && from_text_field && *from_hex_field != *from_text_field)
    return "\"path_hex\" and \"path\" name different bytes";
  out = from_hex_field ? *from_hex_field : *from_text_field;
  if (!store::path_is_storable(out))
    return "the path has " + std::to_string(out.size()) + " bytes; a store holds at most " +
           std::to_string(store::path_length_limit - 1);
  return {};
}

problem parse_line(const std::string& line, store::rclist_item& r) {
  const json j = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return "not valid JSON";
  if (!j.is_object()) return "not a JSON object";
  std::uint64_t size = 0, status = 0;
  problem p = read_unsigned(j, "file_size", ~std::uint64_t{0}, size);
  if (p.empty()) p = read_id(j, "primary_id", r.primary_id);
  if (p.empty()) p = read_id(j, "secondary_id", r.secondary_id);
  if (p.empty()) p = read_unsigned(j, "status", 255, status);
  if (p.empty()) p = read_path(j, r.path);
  r.file_size = size;
  r.status = static_cast<std::uint8_t>(status);
  return p;
}

bool blank(const std::string& line) {
  return line.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The line of the first record under each key of each of the store's three
// indexes. A later record with the same key would take the index entry over,
// and the module would offer both files, or one file twice.
class key_lines {
 public:
  // The problem when `r` shares a key with an earlier line, else "".
  problem add(const store::rclist_item& r, std::size_t line) {
    problem p = note(primary_, to_hex(r.primary_id), line, "primary_id");
    if (p.empty()) p = note(secondary_, to_hex(r.secondary_id), line, "secondary_id");
    if (p.empty()) p = note(paths_, r.path, line, "path");
    return p;
  }

 private:
  static problem note(std::map<std::string, std::size_t>& seen, const std::string& key,
                      std::size_t line, const char* name) {
    const auto [at, added] = seen.emplace(key, line);
    if (added) return {};
    return std::string("its ") + name + " is also on line " + std::to_string(at->second) +
           ": two records with one key (the module finds only the later one by it, and offers "
           "both); --allow-shared-keys writes them anyway";
  }

  std::map<std::string, std::size_t> primary_, secondary_, paths_;
};

}  // namespace

bool parse_records(std::istream& in, const import_options& options, store::rclist& records,
                   std::ostream& err, const char* command) {
  key_lines keys;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (blank(line)) continue;
    store::rclist_item r;
    problem p = parse_line(line, r);
    if (p.empty() && !options.allow_shared_keys) p = keys.add(r, number);
    if (!p.empty()) {
      err << command << ": line " << number << ": " << p << '\n';
      return false;
    }
    records.append(std::move(r));
  }
  if (in.bad()) {
    err << command << ": cannot read the input: " << platform::last_error_text() << '\n';
    return false;
  }
  return true;
}

int import_store(const std::string& file, const import_options& options, std::istream& in,
                 std::ostream& err) {
  store::rclist records;
  if (!parse_records(in, options, records, err)) {
    err << "velmora-store import: " << file << " left unchanged\n";
    return exit_failed;
  }
  const store::store_write_guard guard(file);
  if (!guard.why_not().empty())
    err << "velmora-store import: " << file << " is written without the named mutex: "
        << guard.why_not() << '\n';
  write_options write;
  write.allow_empty = options.allow_empty;
  return write_store_file("velmora-store import", file, records, write, err);
}

}  // namespace velmora::tools
