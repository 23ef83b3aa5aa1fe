#include "tools/velmora-store/store_dump.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "store/store_load.h"
#include "tools/velmora-store/path_text.h"

namespace velmora::tools {

namespace {

using store::rclist_item;

// Everything the report shows, gathered before any of it is printed.
struct inspection {
  store::load_result load;
  std::vector<rclist_item> records;  // what the reader would load
};

// Collects the records that a load delivers.
class collecting_sink final : public store::record_sink {
 public:
  explicit collecting_sink(std::vector<rclist_item>& records) : records_(records) {}
  void begin() override { records_.clear(); }
  void expect(std::size_t) override {}
  void add(rclist_item&& record) override { records_.push_back(std::move(record)); }

 private:
  std::vector<rclist_item>& records_;
};

// How far the header and body could be read, as the JSON report names it.
const char* read_text(const store::read_report& report) {
  switch (report.end) {
    case store::read_end::short_header: return "short_header";
    case store::read_end::short_body: return "short_body";
    case store::read_end::read_failed: return "read_failed";
    case store::read_end::too_large: return "too_large";
    case store::read_end::complete:
    case store::read_end::check_failed:
    case store::read_end::path_too_long:
    case store::read_end::truncated:
      break;
  }
  return "complete";
}

const char* decode_text(store::decode_end e) {
  switch (e) {
    case store::decode_end::complete: return "complete";
    case store::decode_end::path_too_long: return "path_too_long";
    case store::decode_end::truncated: return "truncated";
  }
  return "unknown";
}

inspection inspect(const std::string& file) {
  inspection in;
  collecting_sink sink(in.records);
  in.load = store::load_store(file, sink, store::load_access::read_only);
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
  const store::read_report& report = in.load.report;
  json j;
  j["check_ok"] = report.check_ok;
  j["file_bytes"] = report.file_bytes;
  j["read"] = read_text(report);
  j["version"] = report.header ? json(report.header->version) : json(nullptr);
  j["body_length"] = report.header ? json(report.header->body_length) : json(nullptr);
  j["stored_check"] = report.header ? json(hex16(report.header->check)) : json(nullptr);
  j["computed_check"] = report.computed_check ? json(hex16(*report.computed_check)) : json(nullptr);
  j["record_count"] = report.record_count ? json(*report.record_count) : json(nullptr);
  j["decoding"] = report.check_ok && report.decoding ? json(decode_text(*report.decoding)) : json(nullptr);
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
  const store::read_report& report = in.load.report;
  out << "file:           " << file << " (" << report.file_bytes << " bytes)\n";
  if (!report.header) {
    out << "header:         missing (fewer than 8 bytes): the store loads as empty\n";
    return;
  }
  out << "stored check:   " << hex16(report.header->check) << '\n';
  if (report.computed_check) {
    out << "computed check: " << hex16(*report.computed_check) << '\n';
  } else {
    out << "computed check: none: the file holds fewer bytes than body_length\n";
  }
  out << "check:          " << (report.check_ok ? "passes" : "FAILS: the store loads as empty")
      << '\n';
  out << "version:        " << report.header->version << '\n';
  out << "body length:    " << report.header->body_length << '\n';
  out << "record count:   ";
  if (report.record_count) {
    out << *report.record_count << '\n';
  } else {
    out << "none (body shorter than 4 bytes)\n";
  }
  if (!report.check_ok || !report.decoding) return;
  out << "records loaded: " << in.records.size();
  if (*report.decoding != store::decode_end::complete) {
    out << " (decoding ended early: "
        << (*report.decoding == store::decode_end::path_too_long ? "a path of 260 bytes or more"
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
  const inspection in = inspect(file);
  switch (in.load.outcome) {
    case store::load_outcome::absent:
    case store::load_outcome::unreadable:
      err << "velmora-store: cannot read " << file;
      if (!in.load.error.text.empty()) err << ": " << in.load.error.text;
      err << '\n';
      return 2;
    case store::load_outcome::loaded:
    case store::load_outcome::damaged:
      break;
  }
  if (options.json) {
    print_json(in, options, out);
  } else {
    print_text(file, in, options, out);
  }
  return 0;
}

}  // namespace velmora::tools
