// A text file written through the file system at the asynchronous priority, in buffered pieces (the
// end-of-run reports, the match's debug traces). Lines longer than 1023 characters are cut. Game thread.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/file/filesys.h"
#include "platform/file/lowfile.h"

// Collects formatted lines in an 8192-byte buffer and writes it out in pieces at a running offset.
// The constructor opens the file, Printf fills the buffer, and Flush empties it when the next line
// would not fit or at Close. A failed open makes no noise: Printf then does nothing, and Close
// answers false.
class TextFile {
 public:
  explicit TextFile(const char* name) {
    if (name != nullptr && name[0] != '\0') ok_ = FILE_open(name, FILEMODE_WRITE, FILEPRI_ASYNC, &file_);
  }
  ~TextFile() { Close(); }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  bool IsOpen() const { return file_ != 0; }
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (file_ == 0) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    // One flush is enough, as len is at most 1023: with fill_ at 8000 and len 300, the 8000 bytes
    // go out and the line starts at 0.
    if (fill_ + len > sizeof buffer_) Flush();
    std::memcpy(buffer_ + fill_, line, len);
    fill_ += len;
  }
  bool Close() {
    // A repeated call, such as the destructor's after an explicit Close, gives the first result
    // again.
    if (file_ == 0) return ok_;
    Flush();
    if (!FILE_close(file_, FILEPRI_ASYNC)) ok_ = false;
    file_ = 0;
    return ok_;
  }

 private:
  void Flush() {
    if (fill_ == 0) return;
    if (FILE_write(file_, position_, buffer_, static_cast<uint32_t>(fill_), FILEPRI_ASYNC) != fill_) ok_ = false;
    position_ += static_cast<uint32_t>(fill_);
    fill_ = 0;
  }
  int32_t file_ = 0;
  bool ok_ = false;
  uint32_t position_ = 0;
  size_t fill_ = 0;
  char buffer_[8192];
};
