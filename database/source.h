// Where a database image comes from: the source interface the page cache reads through, an image held
// in memory, and a database file on disk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/text.h"

namespace DB {

class FileSource {
 public:
  virtual ~FileSource() = default;
  virtual uint32_t Size() = 0;
  // Reads min(count, Size() - offset) bytes; false when nothing could be read.
  virtual bool Read(uint32_t offset, uint32_t count, void* destination) = 0;
};

// An image in memory owned by the caller.
class MemorySource : public FileSource {
 public:
  MemorySource(const void* data, size_t size);
  uint32_t Size() override { return size_; }
  bool Read(uint32_t offset, uint32_t count, void* destination) override;

 private:
  const uint8_t* data_;
  uint32_t size_;
};

// A database file on disk read directly, without the platform's file system (tools and tests that
// have no archives running use this).
class DiskFileSource : public FileSource {
 public:
  DiskFileSource() = default;
  ~DiskFileSource() override;
  DiskFileSource(const DiskFileSource&) = delete;
  DiskFileSource& operator=(const DiskFileSource&) = delete;
  // Opens the file for reading; false (with a message in *error) when it cannot be opened, is not a
  // regular file or is larger than an image can be.
  bool Open(const char* path, Text* error);
  void Close();
  uint32_t Size() override { return size_; }
  bool Read(uint32_t offset, uint32_t count, void* destination) override;

 private:
  int fd_ = -1;
  uint32_t size_ = 0;
};

}  // namespace DB
