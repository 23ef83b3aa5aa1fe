// The parts of file_stream that are plain C streams on every platform; each
// backend adds open, seek, size, attributes, resizing, access and commit.
#include "platform/file_stream.h"

#include <cstdio>

#include "platform/internal/seam.h"

namespace velmora::platform {

namespace {

std::FILE* stream_of(void* file) { return static_cast<std::FILE*>(file); }

}  // namespace

file_stream::file_stream(file_stream&& other) noexcept
    : file_(other.file_),
      mode_(other.mode_),
      last_(other.last_),
      failed_(other.failed_),
      error_(std::move(other.error_)),
      path_(std::move(other.path_)) {
  other.file_ = nullptr;
  other.last_ = direction::none;
  other.failed_ = false;
}

file_stream& file_stream::operator=(file_stream&& other) noexcept {
  if (this != &other) {
    close();
    file_ = other.file_;
    mode_ = other.mode_;
    last_ = other.last_;
    failed_ = other.failed_;
    error_ = std::move(other.error_);
    path_ = std::move(other.path_);
    other.file_ = nullptr;
    other.last_ = direction::none;
    other.failed_ = false;
  }
  return *this;
}

file_stream::~file_stream() { close(); }

bool file_stream::fault(file_op op) noexcept {
  const file_fault injected = internal::seam_file_fault(op, path_);
  if (injected == file_fault::none) return false;
  note_fault(injected);
  return true;
}

bool file_stream::turn_to(direction next) {
  if (file_ == nullptr) return false;
  const bool turning = last_ != direction::none && last_ != next;
  last_ = next;
  if (!turning) return true;
  // A seek to the current position is what both C libraries accept for
  // either turn; it also flushes pending output, which may fail.
  if (std::fseek(stream_of(file_), 0, SEEK_CUR) == 0) return true;
  failed_ = true;
  return note_error();
}

std::size_t file_stream::read(void* buffer, std::size_t count) {
  if (count == 0 || !turn_to(direction::reading)) return 0;
  if (fault(file_op::read)) {
    failed_ = true;
    return 0;
  }
  const std::size_t got = std::fread(buffer, 1, count, stream_of(file_));
  if (got < count && std::ferror(stream_of(file_)) != 0) {
    failed_ = true;
    note_error();
  }
  return got;
}

std::size_t file_stream::write(const void* buffer, std::size_t count) {
  if (count == 0 || !turn_to(direction::writing)) return 0;
  if (fault(file_op::write)) {
    failed_ = true;
    return 0;
  }
  const std::size_t put = std::fwrite(buffer, 1, count, stream_of(file_));
  if (put < count) {
    failed_ = true;
    note_error();
  }
  return put;
}

bool file_stream::flush_buffers() {
  return file_ != nullptr && (std::fflush(stream_of(file_)) == 0 || note_error());
}

bool file_stream::close() {
  if (file_ == nullptr) return true;
  const bool faulted = fault(file_op::close);
  const bool closed = std::fclose(stream_of(file_)) == 0 || note_error();
  file_ = nullptr;
  last_ = direction::none;
  return closed && !faulted;
}

}  // namespace velmora::platform
