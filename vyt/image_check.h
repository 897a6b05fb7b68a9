// Checking a movie image before anything in it is trusted: bounds-checked reads of its words and
// texts, and a map of its bytes that keeps every word the loader rewrites, and every byte of every
// action stream, owned by one record only. Shared by the image walk and the action-stream walk.
#pragma once

#include <cstddef>
#include <cstdint>

struct VytImageCheck {
  const uint8_t* image = nullptr;
  uint32_t size = 0;
  const uint8_t* constants = nullptr;  // the constant file
  uint32_t constantsSize = 0;
  uint32_t constantTable = 0;  // offset of the constant records in the constant file
  uint32_t constantCount = 0;
  uint32_t charCount = 0;

  uint8_t* owners = nullptr;  // one byte per image byte (bits below)
  uint32_t entryCount = 0;    // Push and ConstantPool entries met (values the loader will make)
  uint32_t frameLists = 0;    // frame lists met (label tables the loader will make)

  char* error = nullptr;
  size_t errorSize = 0;
  bool failed = false;

  enum : uint8_t { kRewritten = 1, kStreamByte = 2, kStreamField = 4, kRead = 8 };

  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool Has(uint32_t offset, uint32_t length) const {
    return offset <= size && length <= size - offset;
  }
  // Reads a word that the walks read again after rewriting others: it must not be rewritten itself.
  bool Word(uint32_t offset, uint32_t& out, const char* what);
  // The same for a word already known to lie inside the image (0 and a failure when it does not).
  uint32_t U32(uint32_t offset);
  // Marks bytes that the walks read: no rewritten word may lie among them.
  bool Read(uint32_t offset, uint32_t length, const char* what);
  // A zero-terminated text inside the image; 0 (none) is accepted when allowNone is set.
  bool Text(uint32_t offset, bool allowNone, const char* what);
  // Words that loading rewrites: each byte may be claimed once, never inside an action stream and
  // never among the bytes that the walks read.
  bool ClaimRewrite(uint32_t offset, uint32_t length, const char* what);
  // A field of an action that the loader rewrites, inside the stream being checked.
  bool ClaimStreamField(uint32_t offset, uint32_t length);
  // The bytes of a walked stream: no other stream and no rewritten word may share them.
  bool ClaimStream(uint32_t start, uint32_t end);
  // A constant record number: known kind, and a text inside the constant file for kind 1.
  bool Constant(uint32_t record);
};

inline uint32_t VytReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void VytWriteU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
