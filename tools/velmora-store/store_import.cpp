#include "tools/velmora-store/store_import.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "platform/platform.h"
#include "store/store_save.h"
#include "tools/velmora-store/path_text.h"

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

}  // namespace

bool parse_records(std::istream& in, store::rclist& records, std::ostream& err) {
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (blank(line)) continue;
    store::rclist_item r;
    const problem p = parse_line(line, r);
    if (!p.empty()) {
      err << "velmora-store: line " << number << ": " << p << '\n';
      return false;
    }
    records.append(std::move(r));
  }
  if (in.bad()) {
    err << "velmora-store: cannot read the input\n";
    return false;
  }
  return true;
}

int import_store(const std::string& file, std::istream& in, std::ostream& err) {
  store::rclist records;
  if (!parse_records(in, records, err)) {
    err << "velmora-store: " << file << " left unchanged\n";
    return 1;
  }
  const store::save_result saved = store::save_store(file, records, store::save_options{});
  if (saved.outcome != store::save_outcome::saved) {
    err << "velmora-store: cannot write " << file;
    if (!saved.error.text.empty()) err << " (" << saved.error.text << ")";
    err << (saved.outcome == store::save_outcome::not_durable
                ? "; it holds the new records, but they may not survive a power loss\n"
                : "; it is left unchanged\n");
    return 2;
  }
  return 0;
}

}  // namespace velmora::tools
