// The parts of file_stream that are plain C streams on every platform; each
// backend adds open, seek, size and commit.
#include <cstdio>

#include "platform/platform.h"

namespace velmora::platform {

namespace {

std::FILE* stream_of(void* file) { return static_cast<std::FILE*>(file); }

}  // namespace

file_stream::file_stream(file_stream&& other) noexcept
    : file_(other.file_), mode_(other.mode_), last_(other.last_) {
  other.file_ = nullptr;
  other.last_ = direction::none;
}

file_stream& file_stream::operator=(file_stream&& other) noexcept {
  if (this != &other) {
    close();
    file_ = other.file_;
    mode_ = other.mode_;
    last_ = other.last_;
    other.file_ = nullptr;
    other.last_ = direction::none;
  }
  return *this;
}

file_stream::~file_stream() { close(); }

bool file_stream::turn_to(direction next) {
  if (file_ == nullptr) return false;
  const bool turning = last_ != direction::none && last_ != next;
  last_ = next;
  if (!turning) return true;
  // A seek to the current position is what both C libraries accept for
  // either turn; it also flushes pending output.
  return std::fseek(stream_of(file_), 0, SEEK_CUR) == 0;
}

std::size_t file_stream::read(void* buffer, std::size_t count) {
  if (count == 0 || !turn_to(direction::reading)) return 0;
  return std::fread(buffer, 1, count, stream_of(file_));
}

std::size_t file_stream::write(const void* buffer, std::size_t count) {
  if (count == 0 || !turn_to(direction::writing)) return 0;
  return std::fwrite(buffer, 1, count, stream_of(file_));
}

bool file_stream::close() {
  if (file_ == nullptr) return true;
  const bool closed = std::fclose(stream_of(file_)) == 0;
  file_ = nullptr;
  last_ = direction::none;
  return closed;
}

}  // namespace velmora::platform
