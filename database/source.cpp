// Sources of database images: memory and disk files.
#include "database/source.h"

#include <cstring>

#include "database/types.h"
#include "host/os/files.h"

namespace DB {

// Serves byte ranges of a database image from caller-owned memory or an open disk file. Both
// readers cut a request at the image's end and refuse an offset at or past it, so success can mean
// fewer bytes than asked. A file must be opened before reads succeed.
MemorySource::MemorySource(const void* data, size_t size)
    : data_(static_cast<const uint8_t*>(data)),
      size_(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size)) {}

bool MemorySource::Read(uint32_t offset, uint32_t count, void* destination) {
  if (offset >= size_ || !data_) return false;
  // With size_ 100, offset 90 and count 20, n is 10; comparing against the remainder avoids
  // overflow in offset + count.
  uint32_t n = count < size_ - offset ? count : size_ - offset;
  memcpy(destination, data_ + offset, n);
  return true;
}

DiskFileSource::~DiskFileSource() { Close(); }

bool DiskFileSource::Open(const char* path, Text* error) {
  // Comes first, so a failed open leaves the source closed with size 0.
  Close();
  int fd = path ? host::file_open(path, host::OPEN_READ) : -1;
  if (fd < 0) {
    if (error && host::last_error() == host::ERR_NOT_A_FILE)
      *error = Format("database file \"%s\" is not a regular file", path);
    else if (error)
      *error = Format("cannot open database file \"%s\" (error %u)", path ? path : "", host::last_error());
    return false;
  }
  int64_t size = host::file_size(fd);
  if (size < 0 || !host::file_is_regular(fd)) {
    if (error) *error = Format("database file \"%s\" is not a regular file", path);
    host::file_close(fd);
    return false;
  }
  // Negative sizes are already refused, so the unsigned cast keeps the value.
  if (static_cast<uint64_t>(size) >= kFileHandleLimit) {
    if (error) *error = Format("database file \"%s\" is larger than 32 MB", path);
    host::file_close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<uint32_t>(size);
  return true;
}

void DiskFileSource::Close() {
  if (fd_ >= 0) host::file_close(fd_);
  // Marks the source closed, so a repeated Close does not close the descriptor twice.
  fd_ = -1;
  size_ = 0;
}

bool DiskFileSource::Read(uint32_t offset, uint32_t count, void* destination) {
  if (fd_ < 0 || offset >= size_) return false;
  uint32_t n = count < size_ - offset ? count : size_ - offset;
  // The host read retries interrupted calls and stops short only at the end of the file.
  return host::file_pread(fd_, destination, n, offset) == static_cast<int64_t>(n);
}

}  // namespace DB
