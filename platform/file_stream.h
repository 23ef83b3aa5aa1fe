// Buffered file streams: the store's only way of reading and writing files.
//
// Every stream shares everything it can with other processes: on Windows a
// store file is opened with CreateFileA sharing read, write and delete access
// and a msvcrt stream put on the descriptor, so another process's replace of
// the store goes through while this one reads it (the plain msvcrt opens share
// no delete access, and a peer's replace would be refused). Only the writer of
// a new file (create_new_commit) keeps delete access to itself, which marks
// the file as being written (see remove_if_abandoned).
//
// An open never blocks and never takes anything but a regular file: a FIFO, a
// device or a directory at the path is refused (file_error::kind::not_regular).
#ifndef VELMORA_PLATFORM_FILE_STREAM_H
#define VELMORA_PLATFORM_FILE_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/file_types.h"

namespace velmora::platform {

class file_stream {
 public:
  enum class mode {
    create_commit,      // "w+b": read/write, create or truncate
    create_new_commit,  // as create_commit, but fails when the file exists;
                        // the file is marked as being written while open
    read_write,         // "r+b": read/write an existing file
    read_only,          // "rb": read an existing file
  };

  // Not open.
  file_stream() noexcept = default;
  // The open stream, its state and its last error move; `other` is left
  // closed. The target's own stream is closed first, without committing.
  file_stream(file_stream&& other) noexcept;
  file_stream& operator=(file_stream&& other) noexcept;
  file_stream(const file_stream&) = delete;
  file_stream& operator=(const file_stream&) = delete;
  ~file_stream();  // closes without committing

  // Opens the file at `path`. The stream is_open() when that worked;
  // otherwise it is closed and `error` (when given) says why.
  static file_stream open(const std::string& path, mode m, file_error* error = nullptr);

  // Whether a file is open; every operation below fails on a closed stream.
  bool is_open() const noexcept { return file_ != nullptr; }
  // The path the stream was opened with ("" when it never was).
  const std::string& path() const noexcept { return path_; }

  // Both return the number of bytes transferred: short on end of file or
  // error, which failed() tells apart. Reads and writes may follow each other
  // without a seek in between.
  std::size_t read(void* buffer, std::size_t count);
  std::size_t write(const void* buffer, std::size_t count);

  // True once a read or write of this stream failed with an error (not at
  // the end of the file).
  bool failed() const noexcept { return failed_; }

  // Why the last operation of this stream that failed did so, with the
  // stream's path.
  const file_error& error() const noexcept { return error_; }

  // Moves to an absolute offset. Returns false on failure.
  bool seek(std::uint64_t offset);

  // The file's current size in bytes, written but unflushed bytes included,
  // or no_file_size when it cannot be told.
  std::uint64_t size();

  // The attributes of the open file itself, whatever its path names now
  // (POSIX: fstat; Win32: GetFileInformationByHandleEx and GetFileSizeEx),
  // in the same terms as query_file_attributes. False when they cannot be
  // told.
  bool attributes(file_attributes& out);

  // Extends the file to at least `size` bytes with the room allocated on the
  // disk (POSIX: posix_fallocate; Win32: the end of file moved), so that a
  // full disk or a file-size limit shows here and not halfway through a
  // rewrite. Never shrinks it; the bytes added read as zero.
  bool reserve(std::uint64_t size);

  // Cuts the file to `size` bytes.
  bool truncate(std::uint64_t size);

  // Gives this newly created file what the existing file `target` carries
  // that a replace of `target` by this file would otherwise drop. POSIX: the
  // target's mode bits, owner and group. Win32: its hidden, system, archive
  // and not-indexed attributes (ReplaceFileA keeps the access list). False
  // when that cannot be done, for example when the target belongs to another
  // user and this process may not give files away.
  bool adopt_access(const std::string& target);

  // Flushes the buffers and commits the data to the disk (POSIX: fflush then
  // fsync; Win32: fflush then FlushFileBuffers). Returns false on failure.
  bool flush_commit();

  // Closes the stream. Returns false when the final flush or the close failed.
  bool close();

 private:
  enum class direction : unsigned char { none, reading, writing };
  file_stream(void* file, mode m, std::string path) noexcept
      : file_(file), mode_(m), path_(std::move(path)) {}
  // C streams need a flush or seek between a write and a read (either way);
  // this gives one when the direction changes. Returns false on failure.
  bool turn_to(direction next);
  // Asks the test seam about `op` on this stream; true when it is to fail,
  // which then counts as a failure of the stream.
  bool fault(file_op op) noexcept;
  // Writes the C stream's buffered output to the file; false, the error
  // noted, when that fails.
  bool flush_buffers();
  // Records why the operation that just failed did (backend: errno or the
  // last Win32 error, or the seam's fault); gives false for the caller.
  bool note_error();
  bool note_fault(file_fault fault);

  void* file_ = nullptr;  // a FILE*
  mode mode_ = mode::read_only;
  direction last_ = direction::none;
  bool failed_ = false;
  file_error error_;
  std::string path_;
};

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_FILE_STREAM_H
