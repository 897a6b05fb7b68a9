// Owned 8-bit text used by the database for names and values.
//
// The engine passes text through this small class, which keeps the promise of the shell's string classes
// (bytes plus a terminator, short texts inline); `Language` converts to System::STRING at its boundary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/system/owned_text.h"

namespace DB {

// Blocks of database texts come from the C heap (the engine's allocator is not involved); running out
// of memory is fatal.
struct TextHeap {
  static void* Get(size_t bytes);
  static void Put(void* block);
};

class Text : private System::OwnedText<char, 31, TextHeap> {
 public:
  Text() = default;
  Text(const char* s);  // NOLINT: implicit from a literal is the common use; null gives the empty text
  Text(const char* s, size_t length);
  Text(const Text& other) = default;
  Text(Text&& other) noexcept = default;
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text() = default;

  const char* c_str() const { return data_; }
  size_t size() const { return static_cast<size_t>(length_); }
  bool empty() const { return length_ == 0; }
  bool Equals(const char* s, size_t length) const;
  bool operator==(const Text& o) const { return Equals(o.c_str(), o.size()); }
  bool operator==(const char* s) const;

  void Assign(const char* s, size_t length);
  void Append(const char* s, size_t length);
  void Append(const char* s);
  void Append(char c) { Append(&c, 1); }
  void Clear() { Assign("", 0); }
};

// A formatted text of at most 511 bytes (longer output is cut), for messages and names.
Text Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace DB
