#include "store/store_names.h"

#include <cstdio>

#include "platform/platform.h"
#include "store/random_words.h"
#include "store/store_location.h"

namespace velmora::store {

namespace {

constexpr std::size_t number_digits = 16;
constexpr std::size_t longest_pid_digits = 10;  // 4294967295

std::uint64_t random_bits() {
  std::uint64_t word = 0;
  random_words(&word, 1);
  return word;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string hex_number(std::uint64_t number) {
  char text[number_digits + 1];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(number));
  return text;
}

// The decimal pid at the start of `text`, up to `end`.
std::optional<std::uint32_t> parse_pid(const std::string& text, std::size_t end) {
  if (end == 0 || end > longest_pid_digits) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint64_t> parse_hex(const std::string& text) {
  if (text.empty() || text.size() > number_digits) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return value;
}

// Whether a token may be a "<pid>" alone, as older releases named the
// temporary of a damaged store's copy.
enum class token_number { required, optional };

// "<pid>.<number>" (or, where the number is optional, "<pid>" alone).
std::optional<save_token> parse_token(const std::string& text, token_number number_part) {
  const std::size_t dot = text.find('.');
  save_token token;
  if (dot == std::string::npos) {
    if (number_part == token_number::required) return std::nullopt;
    const std::optional<std::uint32_t> pid = parse_pid(text, text.size());
    if (!pid) return std::nullopt;
    token.writer = *pid;
    token.has_number = false;
    return token;
  }
  const std::optional<std::uint32_t> pid = parse_pid(text, dot);
  const std::optional<std::uint64_t> number = parse_hex(text.substr(dot + 1));
  if (!pid || !number) return std::nullopt;
  token.writer = *pid;
  token.number = *number;
  return token;
}

std::string in_directory(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + platform::path_separator + name;
}

// The middle of `name` between `prefix` and `suffix`, when it has both.
std::optional<std::string> between(const std::string& name, const std::string& prefix,
                                   const std::string& suffix) {
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      !ends_with(name, suffix))
    return std::nullopt;
  return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

}  // namespace

std::string save_token::text() const {
  std::string out = std::to_string(writer);
  if (has_number) out += '.' + hex_number(number);
  return out;
}

save_token new_save_token() {
  save_token token;
  token.writer = platform::process_id();
  constexpr std::uint64_t random_mask = (std::uint64_t{1} << save_token::random_bits) - 1;
  token.number = platform::monotonic_milliseconds() << save_token::random_bits |
                 (random_bits() & random_mask);
  return token;
}

std::string temporary_path(const std::string& store, const save_token& token) {
  return store + '.' + token.text() + temporary_suffix;
}

std::string aside_path(const std::string& store, const save_token& token) {
  return temporary_path(store, token) + platform::replaced_aside_suffix;
}

std::string damaged_copy_path(const std::string& store) { return store + damaged_copy_suffix; }

std::string damaged_copy_temporary_path(const std::string& store, const save_token& token) {
  return damaged_copy_path(store) + '.' + token.text() + damaged_copy_temporary_suffix;
}

std::string damaged_copy_elsewhere_path(const std::string& directory, const std::string& store,
                                        const save_token& token) {
  return in_directory(directory, file_name_of(store) + damaged_copy_suffix + '.' + token.text());
}

std::optional<beside_file> parse_beside_name(const std::string& store, const std::string& name) {
  const std::string base = file_name_of(store);
  const std::string directory = directory_of(store);
  beside_file file;
  file.path = in_directory(directory, name);
  if (name == base + damaged_copy_suffix) {
    file.kind = beside_kind::damaged_copy;
    return file;
  }
  const std::string copy_prefix = base + damaged_copy_suffix + '.';
  if (const auto middle = between(name, copy_prefix, damaged_copy_temporary_suffix)) {
    const std::optional<save_token> token = parse_token(*middle, token_number::optional);
    if (!token) return std::nullopt;
    file.kind = beside_kind::damaged_copy_temporary;
    file.token = *token;
    return file;
  }
  const std::string aside_suffix = std::string(temporary_suffix) + platform::replaced_aside_suffix;
  for (const auto& [suffix, kind] : {std::pair<std::string, beside_kind>{temporary_suffix, beside_kind::temporary},
                                     {aside_suffix, beside_kind::aside}}) {
    if (const auto middle = between(name, base + '.', suffix)) {
      const std::optional<save_token> token = parse_token(*middle, token_number::required);
      if (!token) return std::nullopt;
      file.kind = kind;
      file.token = *token;
      return file;
    }
  }
  return std::nullopt;
}

std::vector<beside_file> files_beside(const std::string& store) {
  std::vector<beside_file> files;
  const std::string directory = directory_of(store);
  for (const std::string& name : platform::directory_entries(directory.empty() ? "." : directory,
                                                             file_name_of(store) + '.', "")) {
    if (std::optional<beside_file> file = parse_beside_name(store, name))
      files.push_back(std::move(*file));
  }
  return files;
}

}  // namespace velmora::store
