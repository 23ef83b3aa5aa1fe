// A fresh directory for one test, and small file helpers that tests use to
// set up files and to pass signals between processes.
#ifndef VELMORA_TESTS_SUPPORT_TEMP_DIR_H
#define VELMORA_TESTS_SUPPORT_TEMP_DIR_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::test_support {

namespace fs = std::filesystem;

// Creates a new, empty directory under the system's temporary directory and
// removes it with everything in it when destroyed.
class temp_dir {
 public:
  temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  ~temp_dir();

  // The directory's full path, without a trailing separator; "" when it could
  // not be created.
  const std::string& path() const noexcept { return path_; }

  // `name` inside the directory.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// `directory` joined with `name` by the platform's separator.
std::string join_path(const std::string& directory, const std::string& name);

// A name that no other test, thread or process of this run has been given,
// made of letters, digits and '_'.
std::string unique_name(const std::string& prefix);

// Writes `bytes` as the whole content of `path`; false on failure.
bool write_file(const std::string& path, const std::string& bytes);

// The whole content of `path`, or "" when it cannot be read.
std::string read_file(const std::string& path);

bool file_exists(const std::string& path);

// The native text of a path, as the platform layer takes it.
inline std::string native(const fs::path& p) { return p.string(); }

// The whole content of `p` as bytes (none when it cannot be read), and
// `bytes` as the whole content of `p`.
std::vector<std::uint8_t> read_bytes(const fs::path& p);
void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& bytes);
// A file of `size` bytes; gives its native path.
std::string make_data_file(const fs::path& p, std::size_t size);
// The names of the entries in a directory, sorted.
std::vector<std::string> entry_names(const fs::path& dir);

// Polls until `path` exists; false when `timeout_ms` went by first. For
// waiting on a child's "I am there" signal; the limit only guards against a
// hung run, it is never what a test measures.
bool wait_until_exists(const std::string& path, unsigned timeout_ms = 120000);
// What a child wrote to a file and renamed to `path`; empty when nothing
// could be read before `timeout_ms` went by. The name can show up while the
// child's rename still holds the file with delete access, and a Windows open
// that shares no delete is shut out until it lets go, so this reads until
// the bytes are there.
std::string wait_for_contents(const std::string& path, unsigned timeout_ms = 120000);

}  // namespace velmora::test_support

#endif  // VELMORA_TESTS_SUPPORT_TEMP_DIR_H
