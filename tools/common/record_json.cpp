#include "tools/common/record_json.h"

#include <cstdint>
#include <optional>

#include "store/store_format.h"
#include "tools/common/hex_text.h"
#include "tools/common/path_text.h"

namespace velmora::tools {

namespace {

using nlohmann::json;

// A problem with one record; empty when there is none.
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

}  // namespace

json record_to_json(const store::rclist_item& record) {
  json j;
  j["file_size"] = record.file_size;
  j["primary_id"] = to_hex(record.primary_id);
  j["secondary_id"] = to_hex(record.secondary_id);
  j["status"] = record.status;
  j["path_hex"] = to_hex(record.path);
  j["path"] = readable_path(record.path);
  return j;
}

std::string record_from_json(const json& j, store::rclist_item& out) {
  if (!j.is_object()) return "not a JSON object";
  std::uint64_t size = 0, status = 0;
  problem p = read_unsigned(j, "file_size", ~std::uint64_t{0}, size);
  if (p.empty()) p = read_id(j, "primary_id", out.primary_id);
  if (p.empty()) p = read_id(j, "secondary_id", out.secondary_id);
  if (p.empty()) p = read_unsigned(j, "status", 255, status);
  if (p.empty()) p = read_path(j, out.path);
  out.file_size = size;
  out.status = static_cast<std::uint8_t>(status);
  return p;
}

}  // namespace velmora::tools
