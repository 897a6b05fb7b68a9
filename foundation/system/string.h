// The game's text types: System::STRING (8-bit text, UTF-8 where the user sees it), its UTF-16 twin
// System::WSTRING, the compact SmallString, and TextFormat, which fills numbered "{0}" placeholders.
// Short texts live in the object (63 bytes, 63 units, 15 bytes); longer ones in a heap block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/system/owned_text.h"

namespace System {

class WSTRING;

// Text blocks of the string classes come from the tagged heap ("System::STRING"); running out of
// memory is fatal.
struct TextBlocks {
  static void* Get(size_t bytes);
  static void Put(void* block);
};

class STRING : public OwnedText<char, 63, TextBlocks> {
 public:

  STRING();
  STRING(const char* text);  // a null text gives the empty text
  STRING(const char* bytes, int32_t count);
  STRING(int32_t count, char c);
  STRING(const STRING& other);
  STRING(STRING&& other) noexcept;
  ~STRING();
  STRING& operator=(const STRING& other);
  STRING& operator=(STRING&& other) noexcept;
  STRING& operator=(const char* text);

  void Assign(const STRING& other);
  void AssignText(const char* text);
  void Swap(STRING& other) { SwapWith(other); }

  // Insertion at pos (clamped to the text); the source may lie inside this string's own text.
  void Insert(int32_t pos, const STRING& other);
  int32_t InsertRange(int32_t pos, const char* first, const char* last);
  void InsertChars(int32_t pos, const char* bytes, int32_t count);
  void Append(const STRING& other);
  void AppendText(const char* text);
  static STRING Concat(const STRING& a, const STRING& b);
  static STRING ConcatText(const STRING& a, const char* text);

  // Removes [first, last), zeroes the vacated tail and returns first.
  int32_t Erase(int32_t first, int32_t last);
  // First position in [first, last) where the whole pattern occurs, else last.
  int32_t Find(int32_t first, int32_t last, const char* pattern, int32_t patternLength) const;
  int32_t Find(const char* pattern) const;

  bool EqualsText(const char* text) const;
  bool NotEqualsText(const char* text) const { return !EqualsText(text); }

  // A new heap block ("System::STRING") with the text; the string is left empty. Free with MEM_free.
  char* Detach();

  static STRING FromInt(int32_t value);
  static STRING FromInt64(int64_t value);
  static STRING FromFloat(float value);
  WSTRING ToWide() const;
  static STRING Latin1ToUtf8(const char* text);

  // Decodes one code point at *cursor and advances it (never past a terminating zero).
  static uint32_t DecodeUtf8(const char** cursor);

  const char* Text() const { return data_; }
  const char* c_str() const { return data_; }
  bool Empty() const { return length_ == 0; }
  char operator[](int32_t i) const { return data_[i]; }
  char* Data() { return data_; }
};

// Writes cp as UTF-8 at cursor (1 to 4 bytes) and returns the position after it.
char* EncodeUtf8(char* cursor, uint32_t codePoint);
// Writes the zero-ended UTF-16 text, one code point a unit, as zero-ended UTF-8 into out (capacity bytes,
// at least 1), stopping before the first character that would not fit whole. Returns the bytes written
// before the zero.
size_t EncodeUtf8Text(const uint16_t* text, char* out, size_t capacity);

class WSTRING : public OwnedText<uint16_t, 63, TextBlocks> {
 public:
  WSTRING();
  WSTRING(const uint16_t* text);
  WSTRING(int32_t count, uint16_t unit);
  WSTRING(const WSTRING& other);
  ~WSTRING();
  WSTRING& operator=(const WSTRING& other);

  void Assign(const WSTRING& other) { AssignFrom(other); }
  void Swap(WSTRING& other) { SwapWith(other); }
  STRING ToUtf8() const;

  const uint16_t* Text() const { return data_; }
  uint16_t* Data() { return data_; }
};

// Blocks of SmallString come from the C++ heap.
struct ArrayBlocks {
  static void* Get(size_t bytes) { return new char[bytes]; }
  static void Put(void* block) { delete[] static_cast<char*>(block); }
};

class SmallString : public OwnedText<char, 15, ArrayBlocks> {
 public:
  SmallString(const char* text);
  SmallString(const SmallString&) = delete;
  SmallString& operator=(const SmallString&) = delete;

  const char* Text() const { return data_; }
};

class TextFormat {
 public:
  explicit TextFormat(const STRING& templateText) : text(templateText), nextIndex(0) {}
  TextFormat& ArgInt(int32_t value);
  TextFormat& ArgText(const char* value);
  TextFormat& ArgString(STRING value);
  const STRING& Result() const { return text; }

  STRING text;
  int32_t nextIndex;

 private:
  void Replace(const char* argument, int32_t argumentLength);
};

// Text-language services the string classes call. The Language object installs its functions here
// when it is created; before that comparison is by bytes and no localised text is found.
typedef int (*TextCompareFn)(const char* a, const char* b);
typedef STRING (*TextLookupFn)(int32_t textId);
void SetTextLanguageFunctions(TextCompareFn compare, TextLookupFn lookup);
int CompareText(const char* a, const char* b);
STRING GetLocalText(int32_t textId);

}  // namespace System

System::STRING TextFormat_Ints2(const System::STRING& templateText, int32_t first, int32_t second);
System::STRING TextFormat_String(const System::STRING& templateText, const System::STRING& value);
System::STRING TextFormat_LocalInts2(int32_t textId, int32_t first, int32_t second);
System::STRING TextFormat_LocalString(int32_t textId, const System::STRING& value);
System::STRING TextFormat_LocalInt(int32_t textId, int32_t value);
