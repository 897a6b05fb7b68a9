// QVStringC: the UI runtime's one string class. A string is a single pointer to a shared, counted text
// block; copies share the block and every edit first makes it private (copy on write). The block keeps
// a 16-bit case-folded hash that member tables and the string pool compare before any text.
//
// Lengths and capacities are 16-bit: a text longer than 65535 bytes is cut to 65535 bytes. A block
// whose share count would pass 65535 is copied instead of shared, so a count never wraps.
// Memory comes from slots 0 and 1 of the host table given to MemInitialize; when an allocation fails
// the string is left empty.
#pragma once

#include <cstdarg>
#include <cstdint>

struct VytUserFunctions;

class QVStringC {
public:
  // The text block: header, then capacity + 1 bytes of text (always zero-terminated).
  struct StringDataC {
    uint16_t refCount;
    uint16_t length;
    uint16_t capacity;  // always of the form 4k + 3
    uint16_t hash;      // 0: not computed yet
    char* text() { return reinterpret_cast<char*>(this + 1); }
    const char* text() const { return reinterpret_cast<const char*>(this + 1); }
  };

  enum EmptyStringTag { EmptyString };
  enum CapacityTag { WithCapacity };
  static constexpr uint32_t kMaxLength = 0xFFFF;
  static constexpr uint16_t kZeroHashReplacement = 0x4567;

  QVStringC();
  explicit QVStringC(EmptyStringTag);
  QVStringC(const char* text);  // NOLINT: texts convert implicitly, as literals are used as names
  QVStringC(const char* bytes, uint32_t count);  // at most count bytes, stopping at a zero byte
  QVStringC(CapacityTag, uint32_t capacity);     // empty text in a private block
  QVStringC(char byte, uint32_t repeat);
  QVStringC(const QVStringC& other);
  QVStringC(QVStringC&& other) noexcept;
  QVStringC& operator=(const QVStringC& other);
  QVStringC& operator=(QVStringC&& other) noexcept;
  QVStringC& operator=(const char* text);
  ~QVStringC();

  static void MemInitialize(const VytUserFunctions* table);
  static void MemUninitialize();
  static const VytUserFunctions* MemTable();
  // The shared empty block (for the pool and tests).
  static StringDataC* EmptyData();

  void Clear();
  void Invalidate();
  void Validate();
  void Validate(const QVStringC& other) { *this = other; }
  bool IsValid() const { return data_ != nullptr; }

  // Reading.
  const char* c_str() const { return data_ ? data_->text() : ""; }
  operator const char*() const { return c_str(); }  // NOLINT
  const char* ConstRawPtr() const { return c_str(); }
  const char* GetBuffer() const { return c_str(); }
  char operator[](int i) const { return data_->text()[i]; }
  int Size() const { return data_ ? data_->length : 0; }
  int GetLength() const { return Size(); }
  bool IsEmpty() const { return data_ == EmptyData(); }
  StringDataC* Data() const { return data_; }

  uint16_t GetHashValue() const { return data_ ? data_->hash : 0; }
  uint16_t UpdateHashValue();
  void InvalidateHashValue();
  static uint16_t CalculateHashValue(const char* text);
  static uint16_t CalculateHashValue(const char* bytes, uint32_t count);

  // Comparison: byte order with unsigned bytes; the NoCase forms fold ASCII letters.
  bool Equal(const QVStringC& other) const;
  bool Equal(const char* text) const;
  bool operator==(const QVStringC& other) const { return Equal(other); }
  bool operator==(const char* text) const { return Equal(text); }
  bool operator!=(const QVStringC& other) const { return !Equal(other); }
  bool operator!=(const char* text) const { return !Equal(text); }
  int Compare(const QVStringC& other) const;  // -1, 0 or 1
  int Compare(const char* text) const;
  bool operator<(const QVStringC& o) const { return Compare(o) < 0; }
  bool operator<=(const QVStringC& o) const { return Compare(o) <= 0; }
  bool operator>(const QVStringC& o) const { return Compare(o) > 0; }
  bool operator>=(const QVStringC& o) const { return Compare(o) >= 0; }
  bool EqualNoCase(const QVStringC& other) const;
  bool EqualNoCase(const char* text) const;
  int CompareNoCase(const QVStringC& other) const;
  int CompareNoCase(const char* text) const;
  // Same block, else different stored hashes mean different, else the folded comparison. Both hashes
  // must be current (UpdateHashValue).
  bool EqualNoCaseHash(const QVStringC& other) const;

  // Editing.
  void Reserve(uint32_t capacity);
  QVStringC& Append(const QVStringC& other);
  QVStringC& Append(const char* text);
  QVStringC& Append(const char* bytes, uint32_t count);
  static QVStringC Concat(const char* front, const QVStringC& back);
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args);
  void Remove(int start, int count);
  QVStringC Left(int count) const;
  QVStringC Mid(int from) const;
  QVStringC Mid(int from, int count) const;
  int Find(const char* text, int start = 0) const;
  int Find(char byte, int start = 0) const;
  void MakeLower();
  void TrimRight(const char* set);
  bool RemoveSuffix(const char* suffix);
  void Copy(const QVStringC& other);

  // UTF-8: positions count code points. Nothing is validated when decoding.
  static int UTF8_GetCharacterSize(uint8_t leadByte);
  static int UTF8_GetCodePointSize(uint32_t codePoint);
  static uint32_t UTF8_GetCharacter(const char* at);
  static uint32_t UTF8_ReadCharacter(const char* at, const char** next);
  static int UTF8_SetCharacter(char* out, uint32_t codePoint);  // 1 to 4 bytes, no terminator
  static bool UTF8_IsValid(uint32_t codePoint) { return codePoint < 0x110000; }
  static const char* UTF8_GetBuffer(const char* text, int n);  // none when the text ends first
  static int UTF8_GetSize(const char* text);
  static uint32_t UTF8_ToLower(uint32_t codePoint);
  static uint32_t UTF8_ToUpper(uint32_t codePoint);
  void UTF8_SetOneCharacter(uint32_t codePoint);
  int UTF8_At(int n) const;  // byte position of character n, -1 when past the end
  int UTF8_Length() const { return UTF8_GetSize(c_str()); }
  QVStringC UTF8_Mid(int from) const;
  QVStringC UTF8_Mid(int from, int count) const;
  int UTF8_Find(const char* text, int start = 0) const;
  QVStringC& UTF8_Append(const char* text, int characters);
  void UTF8_MakeLower();
  void UTF8_MakeUpper();

  // Block access for the runtime's own tables.
  static StringDataC* AllocateBuffer(uint32_t capacity);
  static void DeallocateBuffer(StringDataC* block);
  static void IncreaseInternalRefCount(StringDataC* block);
  static void DecreaseInternalRefCount(StringDataC* block);
  int GetInternalRefCount() const { return data_ ? data_->refCount : 0; }
  int GetInternalMaxSize() const { return data_ ? data_->capacity : 0; }

private:
  void Share(StringDataC* block);
  void Release();
  void MakePrivate(uint32_t capacity, uint32_t keep, uint32_t from, uint32_t length);
  void SetFrom(const char* bytes, uint32_t count);

  StringDataC* data_;
};
