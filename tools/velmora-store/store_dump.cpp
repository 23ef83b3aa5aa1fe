#include "tools/velmora-store/store_dump.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "store/store_file.h"
#include "tools/velmora-store/path_text.h"

namespace velmora::tools {

namespace {

using store::rclist_item;

// Everything the report shows, gathered before any of it is printed.
struct inspection {
  std::uint64_t file_bytes = 0;
  store::read_end read = store::read_end::complete;  // of the header and body
  std::optional<store::store_header> header;
  std::optional<std::uint16_t> computed_check;     // complement of the body's FCS
  bool check_ok = false;
  std::optional<std::uint32_t> record_count;       // as stored
  std::optional<store::decode_end> decode;
  std::vector<rclist_item> records;                // what the reader would load
};

const char* read_text(store::read_end e) {
  switch (e) {
    case store::read_end::complete: return "complete";
    case store::read_end::short_header: return "short_header";
    case store::read_end::short_body: return "short_body";
    case store::read_end::check_failed: return "check_failed";
    case store::read_end::path_too_long: return "path_too_long";
    case store::read_end::truncated: return "truncated";
  }
  return "unknown";
}

const char* decode_text(store::decode_end e) {
  switch (e) {
    case store::decode_end::complete: return "complete";
    case store::decode_end::path_too_long: return "path_too_long";
    case store::decode_end::truncated: return "truncated";
  }
  return "unknown";
}

inspection inspect(platform::file_stream& file) {
  inspection in;
  in.file_bytes = file.size();
  store::store_header header;
  std::vector<std::uint8_t> body;
  in.read = store::read_store_body(file, header, body);
  if (in.read != store::read_end::short_header) in.header = header;
  if (in.read != store::read_end::complete) return in;
  const std::uint16_t fcs = store::fcs16(store::fcs16_initial, body.data(), body.size());
  in.computed_check = static_cast<std::uint16_t>(~fcs);
  in.check_ok = store::check_passes(header.check, fcs);
  if (body.size() >= store::record_count_size)
    in.record_count = store::body_record_count(body.data(), body.size());
  if (!in.check_ok) return in;
  in.decode = store::decode_records(body.data(), body.size(),
                                    [&](rclist_item&& r) { in.records.push_back(std::move(r)); });
  return in;
}

// What a verifying reload would decide for the record.
struct disk_state {
  std::uint64_t size;  // platform::no_file_size when nothing is there
  bool kept;
};

disk_state on_disk(const rclist_item& r) {
  const std::uint64_t size = platform::disk_file_size(r.path);
  return {size, size != platform::no_file_size && size == r.file_size};
}

std::string hex16(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

std::string_view as_text(const std::string& bytes) { return bytes; }

void print_json(const inspection& in, const dump_options& options, std::ostream& out) {
  using nlohmann::json;
  json j;
  j["check_ok"] = in.check_ok;
  j["file_bytes"] = in.file_bytes;
  j["read"] = read_text(in.read);
  j["version"] = in.header ? json(in.header->version) : json(nullptr);
  j["body_length"] = in.header ? json(in.header->body_length) : json(nullptr);
  j["stored_check"] = in.header ? json(hex16(in.header->check)) : json(nullptr);
  j["computed_check"] = in.computed_check ? json(hex16(*in.computed_check)) : json(nullptr);
  j["record_count"] = in.record_count ? json(*in.record_count) : json(nullptr);
  j["decoding"] = in.decode ? json(decode_text(*in.decode)) : json(nullptr);
  json records = json::array();
  for (const rclist_item& r : in.records) {
    json rec;
    rec["file_size"] = r.file_size;
    rec["primary_id"] = store::id_key(r.primary_id);
    rec["secondary_id"] = store::id_key(r.secondary_id);
    rec["status"] = r.status;
    rec["path_hex"] = to_hex(as_text(r.path));
    rec["path"] = readable_path(r.path);
    if (options.verify) {
      const disk_state d = on_disk(r);
      rec["on_disk"] = d.kept ? "kept" : d.size == platform::no_file_size ? "missing" : "size_differs";
      rec["disk_size"] = d.size == platform::no_file_size ? json(nullptr) : json(d.size);
    }
    records.push_back(std::move(rec));
  }
  j["records"] = std::move(records);
  out << j.dump(2) << '\n';
}

void print_text(const std::string& file, const inspection& in, const dump_options& options,
                std::ostream& out) {
  out << "file:           " << file << " (" << in.file_bytes << " bytes)\n";
  if (!in.header) {
    out << "header:         missing (fewer than 8 bytes): the store loads as empty\n";
    return;
  }
  out << "stored check:   " << hex16(in.header->check) << '\n';
  if (in.computed_check) {
    out << "computed check: " << hex16(*in.computed_check) << '\n';
  } else {
    out << "computed check: none: the file holds fewer bytes than body_length\n";
  }
  out << "check:          " << (in.check_ok ? "passes" : "FAILS: the store loads as empty")
      << '\n';
  out << "version:        " << in.header->version << '\n';
  out << "body length:    " << in.header->body_length << '\n';
  out << "record count:   ";
  if (in.record_count) {
    out << *in.record_count << '\n';
  } else {
    out << "none (body shorter than 4 bytes)\n";
  }
  if (!in.decode) return;
  out << "records loaded: " << in.records.size();
  if (*in.decode != store::decode_end::complete) {
    out << " (decoding ended early: "
        << (*in.decode == store::decode_end::path_too_long ? "a path of 260 bytes or more"
                                                           : "a record runs past the body")
        << ")";
  }
  out << '\n';
  std::size_t n = 0;
  for (const rclist_item& r : in.records) {
    out << '#' << ++n << " size " << r.file_size << ", status " << unsigned{r.status}
        << "\n   primary_id   " << store::id_key(r.primary_id) << "\n   secondary_id "
        << store::id_key(r.secondary_id) << "\n   path         \"" << readable_path(r.path)
        << "\" (" << r.path.size() << " bytes)\n";
    if (options.verify) {
      const disk_state d = on_disk(r);
      out << "   on disk      ";
      if (d.size == platform::no_file_size) {
        out << "missing: a reload drops it\n";
      } else if (!d.kept) {
        out << d.size << " bytes, not " << r.file_size << ": a reload drops it\n";
      } else {
        out << "present with the recorded size: kept\n";
      }
    }
  }
}

}  // namespace

int dump_store(const std::string& file, const dump_options& options, std::ostream& out,
               std::ostream& err) {
  auto stream = platform::file_stream::open(file, platform::file_stream::mode::read_only);
  if (!stream.is_open()) {
    err << "velmora-store: cannot open " << file << " for reading\n";
    return 2;
  }
  const inspection in = inspect(stream);
  // A file that claims 8 bytes or more but yields fewer (a directory, a read
  // error) is unreadable, not a short store.
  if (in.file_bytes == platform::no_file_size ||
      (in.read == store::read_end::short_header && in.file_bytes >= store::header_size)) {
    err << "velmora-store: cannot read " << file << '\n';
    return 2;
  }
  if (options.json) {
    print_json(in, options, out);
  } else {
    print_text(file, in, options, out);
  }
  return 0;
}

}  // namespace velmora::tools
