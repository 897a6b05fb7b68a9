/*
 * Holds text in counted blocks that several strings may share, and copies a block only when a
 * holder edits it. Blocks come from the allocator table set at start-up, and one static block
 * stands for empty text. Constructors and assignments go through Share or SetFrom. Most edits go
 * through MakePrivate, which makes the block this string's own, sets the length and clears the
 * cached hash before the caller writes the remaining bytes. When memory runs out the string
 * becomes empty, so editors check the size before writing. The UTF-8 methods turn character
 * positions into byte offsets and then use the byte methods.
 */
#include "vyt/qvstring.h"

#include <cstdio>
#include <cstring>

#include "vyt/user_functions.h"

namespace {

// The table is borrowed, not owned. While it is not set no block can be allocated, so a string
// given text ends up empty.
const VytUserFunctions* g_mem = nullptr;

// The shared empty text. Its count starts above any small number of users and it is never freed.
struct EmptyBlock {
  QVStringC::StringDataC header;
  // Zero bytes where a block's text goes, so a reader of the empty block meets a terminator at
  // once.
  char text[4];
};
EmptyBlock g_empty = {{257, 0, 0, 0}, {0, 0, 0, 0}};

// Folds only the ASCII capitals; bytes of multi-byte characters pass unchanged, so folding never
// alters a length.
uint8_t fold(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

uint32_t clampLength(size_t n) { return n > QVStringC::kMaxLength ? QVStringC::kMaxLength : static_cast<uint32_t>(n); }

// Capacity of an edit that has to grow: an eighth more, within the 16-bit field.
uint32_t grown(uint32_t n) {
  // The spare eighth lets later small appends stay in place: an edit needing 80 bytes gets room
  // for 90.
  uint32_t c = n + n / 8;
  return c > QVStringC::kMaxLength ? QVStringC::kMaxLength : c;
}

}  // namespace

// ---- blocks -------------------------------------------------------------------------------------

void QVStringC::MemInitialize(const VytUserFunctions* table) { g_mem = table; }
// Blocks released after this are not handed to the allocator, so strings must let go of their text
// first.
void QVStringC::MemUninitialize() { g_mem = nullptr; }
const VytUserFunctions* QVStringC::MemTable() { return g_mem; }
QVStringC::StringDataC* QVStringC::EmptyData() { return &g_empty.header; }

QVStringC::StringDataC* QVStringC::AllocateBuffer(uint32_t capacity) {
  if (capacity > kMaxLength) capacity = kMaxLength;
  if (!g_mem || !g_mem->alloc) return nullptr;
  // Leaves 8 bytes for the header and one for the terminator, rounded to a multiple of 4. A
  // capacity of 5 asks for 16 bytes, and the field below records 7, the room the rounding really
  // gives.
  uint32_t bytes = (capacity + 12) & ~3u;
  auto* block = static_cast<StringDataC*>(g_mem->alloc(bytes));
  if (!block) return nullptr;
  block->refCount = 1;
  block->length = 0;
  block->capacity = static_cast<uint16_t>(capacity | 3);
  block->hash = 0;
  block->text()[0] = 0;
  return block;
}

void QVStringC::DeallocateBuffer(StringDataC* block) {
  if (block && block != EmptyData() && g_mem && g_mem->free) g_mem->free(block);
}

void QVStringC::IncreaseInternalRefCount(StringDataC* block) {
  if (block->refCount != 0xFFFF) ++block->refCount;
}

// Drops one holder and frees the block with the last. The empty block's count stops at 1, so it
// never reaches the freeing branch.
void QVStringC::DecreaseInternalRefCount(StringDataC* block) {
  if (block == EmptyData()) {
    if (block->refCount > 1) --block->refCount;
    return;
  }
  if (--block->refCount == 0) DeallocateBuffer(block);
}

// Overwrites data_ without releasing what it held, so callers must release it first or keep the
// old pointer and drop it afterwards. A null block is passed on as null.
void QVStringC::Share(StringDataC* block) {
  if (block == nullptr) {
    data_ = nullptr;
    return;
  }
  if (block != EmptyData() && block->refCount == 0xFFFF) {
    // A full count cannot take one more user: this holder gets its own copy.
    data_ = EmptyData();
    IncreaseInternalRefCount(data_);
    SetFrom(block->text(), block->length);
    if (data_ != EmptyData()) data_->hash = block->hash;
    return;
  }
  IncreaseInternalRefCount(block);
  data_ = block;
}

void QVStringC::Release() {
  if (data_) DecreaseInternalRefCount(data_);
  data_ = nullptr;
}

// Replaces the text with a fresh private copy. The old block is released first, so bytes must not
// point into a block that only this string holds. The count must already be within kMaxLength,
// since the allocation is capped there but the copy is not.
void QVStringC::SetFrom(const char* bytes, uint32_t count) {
  Release();
  if (count == 0) {
    Share(EmptyData());
    return;
  }
  StringDataC* block = AllocateBuffer(count);
  if (!block) {
    Share(EmptyData());
    return;
  }
  std::memcpy(block->text(), bytes, count);
  block->text()[count] = 0;
  block->length = static_cast<uint16_t>(count);
  data_ = block;
}

// Makes the block private with room for capacity bytes, keeping `keep` bytes read from offset `from`
// at the start, and sets the length (the caller writes the bytes beyond `keep`).
void QVStringC::MakePrivate(uint32_t capacity, uint32_t keep, uint32_t from, uint32_t length) {
  if (capacity > kMaxLength) capacity = kMaxLength;
  // The limits are applied in this order so that keep <= length <= capacity holds before anything
  // is copied.
  if (length > capacity) length = capacity;
  if (keep > length) keep = length;
  if (capacity == 0) {
    Release();
    Share(EmptyData());
    return;
  }
  StringDataC* old = data_;
  // Writing in place needs a sole holder. The empty block is ruled out by address because its
  // count can also fall to 1, and writing there would change every empty string.
  if (old && old != EmptyData() && old->refCount == 1 && old->capacity >= capacity) {
    if (from != 0 && keep) std::memmove(old->text(), old->text() + from, keep);
  } else {
    // Growth is added only on this path, which also serves a shared block that was large enough:
    // the other holders keep the old text.
    StringDataC* block = AllocateBuffer(grown(capacity));
    if (!block) {
      Release();
      Share(EmptyData());
      return;
    }
    if (old && keep) std::memcpy(block->text(), old->text() + from, keep);
    if (old) DecreaseInternalRefCount(old);
    data_ = block;
  }
  data_->length = static_cast<uint16_t>(length);
  // Zero means the hash is not computed yet; the bytes are about to change, so a kept value would
  // be stale.
  data_->hash = 0;
  data_->text()[length] = 0;
}

// ---- construction -------------------------------------------------------------------------------

QVStringC::QVStringC() : data_(nullptr) { Share(EmptyData()); }
QVStringC::QVStringC(EmptyStringTag) : QVStringC() {}
QVStringC::QVStringC(const char* text) : data_(nullptr) {
  SetFrom(text ? text : "", text ? clampLength(std::strlen(text)) : 0);
}
QVStringC::QVStringC(const char* bytes, uint32_t count) : data_(nullptr) {
  // Stops at the first zero byte even when count is larger, so the stored length agrees with what
  // the zero-terminated searches and comparisons see.
  uint32_t n = 0;
  while (bytes && n < count && n < kMaxLength && bytes[n]) ++n;
  SetFrom(bytes, n);
}
QVStringC::QVStringC(CapacityTag, uint32_t capacity) : data_(nullptr) {
  if (capacity == 0) {
    Share(EmptyData());
    return;
  }
  // Gives a block of its own with length 0, so an empty string does not always hold the shared
  // empty block. Test Size() rather than the address to find out whether text is empty.
  data_ = AllocateBuffer(capacity);
  if (!data_) Share(EmptyData());
}
QVStringC::QVStringC(char byte, uint32_t repeat) : data_(nullptr) {
  repeat = clampLength(repeat);
  Share(EmptyData());
  if (repeat == 0) return;
  MakePrivate(repeat, 0, 0, repeat);
  // The size differs from repeat when the allocation failed and the shared empty block was put in
  // place; that block must not be written.
  if (Size() == static_cast<int>(repeat)) std::memset(data_->text(), byte, repeat);
}
QVStringC::QVStringC(const QVStringC& other) : data_(nullptr) { Share(other.data_); }
QVStringC::QVStringC(QVStringC&& other) noexcept : data_(other.data_) {
  // The source is left holding the empty block rather than null, so it stays usable after the
  // move.
  other.data_ = nullptr;
  other.Share(EmptyData());
}
QVStringC& QVStringC::operator=(const QVStringC& other) {
  StringDataC* old = data_;
  Share(other.data_);  // raise the new count before the old one drops: self-assignment is safe
  if (old) DecreaseInternalRefCount(old);
  return *this;
}
QVStringC& QVStringC::operator=(QVStringC&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = other.data_;
    other.data_ = nullptr;
    other.Share(EmptyData());
  }
  return *this;
}
QVStringC& QVStringC::operator=(const char* text) {
  QVStringC tmp(text);
  return *this = static_cast<QVStringC&&>(tmp);
}
QVStringC::~QVStringC() { Release(); }

void QVStringC::Clear() {
  Release();
  Share(EmptyData());
}
// Leaves the string with no block at all until Validate gives it the empty one. Validate changes
// nothing when a block is present.
void QVStringC::Invalidate() { Release(); }
void QVStringC::Validate() {
  if (!data_) Share(EmptyData());
}

// ---- hash ---------------------------------------------------------------------------------------

uint16_t QVStringC::CalculateHashValue(const char* bytes, uint32_t count) {
  // 32-bit FNV-1a, cut to its low 16 bits at the end.
  uint32_t h = 0x811C9DC5u;
  for (uint32_t i = 0; i < count; ++i) {
    // Bytes are taken sign-extended, as the name tables of existing movies were hashed that way.
    uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[i])));
    // Folds capitals as the caseless comparison does, so names differing only in ASCII case hash
    // alike; EqualNoCaseHash depends on this. Sign-extended bytes from 0x80 up are huge values
    // here and never fall in the range.
    if (c >= 65 && c <= 90) c += 32;
    h = (h ^ c) * 16777619u;
  }
  uint16_t r = static_cast<uint16_t>(h);
  // Zero is kept for "not computed", so a text that really hashes to 0 gets the replacement;
  // otherwise it would be hashed again on each request.
  return r ? r : kZeroHashReplacement;
}

uint16_t QVStringC::CalculateHashValue(const char* text) {
  return CalculateHashValue(text, clampLength(std::strlen(text)));
}

// Computes the hash on first need and keeps it in the block, so all strings sharing the block
// profit from it. Without a block the answer is 0.
uint16_t QVStringC::UpdateHashValue() {
  if (!data_) return 0;
  if (data_->hash == 0) {
    uint16_t h = CalculateHashValue(data_->text(), data_->length);
    if (data_ == EmptyData()) return h;  // the shared empty block stays untouched
    data_->hash = h;
  }
  return data_->hash;
}

void QVStringC::InvalidateHashValue() {
  if (data_ && data_ != EmptyData()) data_->hash = 0;
}

// ---- comparison ---------------------------------------------------------------------------------

bool QVStringC::Equal(const QVStringC& other) const {
  if (Size() != other.Size()) return false;
  if (data_ == other.data_) return true;
  return std::memcmp(c_str(), other.c_str(), Size()) == 0;
}
bool QVStringC::Equal(const char* text) const { return std::strcmp(c_str(), text ? text : "") == 0; }

int QVStringC::Compare(const QVStringC& other) const {
  if (data_ == other.data_) return 0;
  int a = Size(), b = other.Size();
  int n = a < b ? a : b;
  int c = std::memcmp(c_str(), other.c_str(), n);
  if (c) return sign(c);
  // With an equal common part the shorter text sorts first: "ab" against "abc" gives 2 - 3, so -1.
  return sign(a - b);
}
int QVStringC::Compare(const char* text) const { return sign(std::strcmp(c_str(), text ? text : "")); }

// Folds ASCII letters only and compares bytes as unsigned. The terminator takes part, so a text
// that is the beginning of the other one sorts first: "AB" against "abc" ends with 0 against 'c'
// and gives -1.
int QVStringC::CompareNoCase(const char* text) const {
  const auto* a = reinterpret_cast<const uint8_t*>(c_str());
  const auto* b = reinterpret_cast<const uint8_t*>(text ? text : "");
  for (;; ++a, ++b) {
    uint8_t x = fold(*a), y = fold(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}
int QVStringC::CompareNoCase(const QVStringC& other) const {
  if (data_ == other.data_) return 0;
  return CompareNoCase(other.c_str());
}
bool QVStringC::EqualNoCase(const QVStringC& other) const {
  if (Size() != other.Size()) return false;
  return CompareNoCase(other) == 0;
}
bool QVStringC::EqualNoCase(const char* text) const { return CompareNoCase(text) == 0; }
bool QVStringC::EqualNoCaseHash(const QVStringC& other) const {
  if (data_ == other.data_) return true;
  // Different hashes settle the matter cheaply. Equal ones prove nothing, as 16 bits collide, so
  // the text is still compared.
  if (GetHashValue() != other.GetHashValue()) return false;
  return EqualNoCase(other);
}

// ---- editing ------------------------------------------------------------------------------------

void QVStringC::Reserve(uint32_t capacity) {
  // A capacity below the present length cuts the text: Reserve(4) on 10 bytes keeps the first 4.
  uint32_t keep = static_cast<uint32_t>(Size()) < capacity ? Size() : capacity;
  MakePrivate(capacity, keep, 0, keep);
}

QVStringC& QVStringC::Append(const QVStringC& other) {
  if (other.Size() == 0) return *this;
  // An empty string takes a share of the other's block instead of copying, which also gives up any
  // room reserved before.
  if (Size() == 0) return *this = other;
  return Append(other.c_str(), other.Size());
}

QVStringC& QVStringC::Append(const char* text) { return Append(text, text ? clampLength(std::strlen(text)) : 0); }

QVStringC& QVStringC::Append(const char* bytes, uint32_t count) {
  uint32_t n = 0;
  while (bytes && n < count && bytes[n]) ++n;
  if (n == 0) return *this;
  uint32_t old = Size();
  // Text beyond the longest allowed length is dropped silently; the part that fits is still
  // appended.
  if (old + n > kMaxLength) n = kMaxLength - old;
  if (n == 0) return *this;
  // The source may lie inside this string's own block: keep that block alive while it may move.
  QVStringC keepAlive;
  // The extra holder also raises the count, so MakePrivate must move to a new block and the source
  // bytes stay where they are.
  if (bytes >= c_str() && bytes < c_str() + Size() + 1) keepAlive = *this;
  MakePrivate(old + n, old, 0, old + n);
  if (static_cast<uint32_t>(Size()) == old + n) std::memmove(data_->text() + old, bytes, n);
  return *this;
}

QVStringC QVStringC::Concat(const char* front, const QVStringC& back) {
  QVStringC r(front);
  r.Append(back);
  return r;
}

void QVStringC::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void QVStringC::FormatV(const char* format, va_list args) {
  // A first guess only: "%d" starts with room for 9. Each failed pass below doubles it up to
  // kMaxLength.
  uint32_t room = clampLength(std::strlen(format) * 4 + 1);
  if (room < 4) room = 4;
  for (;;) {
    StringDataC* block = AllocateBuffer(room);
    if (!block) {
      Clear();
      return;
    }
    va_list copy;
    // Each pass uses up an argument list, so it works on a copy and the original stays good for
    // the next try.
    va_copy(copy, args);
    int n = std::vsnprintf(block->text(), static_cast<size_t>(block->capacity) + 1, format, copy);
    va_end(copy);
    if (n >= 0 && n <= block->capacity) {
      block->length = static_cast<uint16_t>(n);
      // The old text goes only after formatting is done, so the arguments may point into this very
      // string.
      Release();
      data_ = block;
      if (n == 0) Clear();
      return;
    }
    DeallocateBuffer(block);
    if (n < 0 || room >= kMaxLength) {  // unprintable or beyond 16 bits: nothing is kept
      Clear();
      return;
    }
    room = room * 2 > kMaxLength ? kMaxLength : room * 2;
  }
}

void QVStringC::Remove(int start, int count) {
  if (count <= 0) return;
  int len = Size();
  // For example, start -2 with count 5 ends at 3, so only the first three bytes go.
  int end = start + count;  // a start before the text shortens the removal, as Mid does
  if (start < 0) start = 0;
  if (end > len) end = len;
  if (start >= end) return;
  int tail = len - end;
  // Holds the old text while the block is rebuilt. MakePrivate keeps the first start bytes and the
  // tail is then read from here: taking 3 bytes at 2 from "Hello world" keeps "He" and appends "
  // world".
  QVStringC copy(*this);
  MakePrivate(len - (end - start), start, 0, len - (end - start));
  if (Size() == len - (end - start) && tail) std::memmove(data_->text() + start, copy.c_str() + end, tail);
}

QVStringC QVStringC::Mid(int from, int count) const {
  if (from < 0) {
    // The part before the text uses up count: Mid(-2, 5) gives the first three bytes.
    count += from;
    from = 0;
  }
  int len = Size();
  if (from >= len || count <= 0) return QVStringC();
  if (count > len - from) count = len - from;
  // The whole text is returned as another holder of the same block, without copying.
  if (from == 0 && count == len) return *this;
  return QVStringC(c_str() + from, static_cast<uint32_t>(count));
}
QVStringC QVStringC::Mid(int from) const { return Mid(from, Size()); }
QVStringC QVStringC::Left(int count) const { return Mid(0, count); }

int QVStringC::Find(const char* text, int start) const {
  if (start < 0) start = 0;
  if (start >= Size() || !text) return -1;
  const char* hit = std::strstr(c_str() + start, text);
  // The position counts from the beginning of the text, not from start.
  return hit ? static_cast<int>(hit - c_str()) : -1;
}
int QVStringC::Find(char byte, int start) const {
  if (start < 0) start = 0;
  for (int i = start; i < Size(); ++i)
    if (c_str()[i] == byte) return i;
  return -1;
}

void QVStringC::MakeLower() {
  int len = Size();
  if (len == 0) return;
  // Other holders of the block must keep their capitals, so the string gets its own block first.
  // The loop below asks Size() again because a failed allocation leaves it empty.
  MakePrivate(len, len, 0, len);
  for (int i = 0; i < Size(); ++i) data_->text()[i] = static_cast<char>(fold(static_cast<uint8_t>(data_->text()[i])));
}

// strchr also finds the terminator of the set, so the second test keeps a zero byte in the text
// from counting as a member of it.
void QVStringC::TrimRight(const char* set) {
  int len = Size();
  while (len > 0 && std::strchr(set, c_str()[len - 1]) && c_str()[len - 1]) --len;
  if (len != Size()) MakePrivate(len, len, 0, len);
}

bool QVStringC::RemoveSuffix(const char* suffix) {
  int n = static_cast<int>(std::strlen(suffix));
  int len = Size();
  // The length test comes first, as otherwise the comparison would start before the text. An empty
  // suffix matches and changes nothing.
  if (n > len || std::memcmp(c_str() + len - n, suffix, n) != 0) return false;
  if (n) MakePrivate(len - n, len - n, 0, len - n);
  return true;
}

void QVStringC::Copy(const QVStringC& other) {
  uint16_t hash = other.GetHashValue();
  // Keeps the source block alive when other is this same string, since SetFrom releases before it
  // copies. The result has its own block, and the hash carries over because the bytes are equal.
  QVStringC keep(other);
  SetFrom(keep.c_str(), keep.Size());
  if (data_ && data_ != EmptyData()) data_->hash = hash;
}

// ---- UTF-8 --------------------------------------------------------------------------------------

int QVStringC::UTF8_GetCharacterSize(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  // Everything else counts as 4, a lone continuation byte (0x80 to 0xBF) included.
  return 4;
}

int QVStringC::UTF8_GetCodePointSize(uint32_t cp) {
  if (cp < 128) return 1;
  if (cp < 2048) return 2;
  if (cp < 65536) return 3;
  return 4;
}

// Takes the payload bits of the lead byte, then six bits from each following byte: E2 82 AC gives
// 0x2000 + 0x80 + 0x2C = 0x20AC. At the terminator it still steps one byte forward, so loops must
// test for zero before calling.
uint32_t QVStringC::UTF8_ReadCharacter(const char* at, const char** next) {
  const auto* p = reinterpret_cast<const uint8_t*>(at);
  int size = UTF8_GetCharacterSize(p[0]);
  uint32_t cp;
  switch (size) {
    case 1: cp = p[0]; break;
    case 2: cp = (p[0] & 0x1Fu) << 6; break;
    case 3: cp = (p[0] & 0x0Fu) << 12; break;
    default: cp = (p[0] & 0x07u) << 18; break;
  }
  // A zero byte inside a cut sequence ends the character there, so a read never runs off the text.
  int used = 1;
  for (int i = 1; i < size; ++i) {
    if (p[i] == 0) break;
    cp |= (p[i] & 0x3Fu) << (6 * (size - 1 - i));
    ++used;
  }
  if (next) *next = at + used;
  return cp;
}

uint32_t QVStringC::UTF8_GetCharacter(const char* at) { return UTF8_ReadCharacter(at, nullptr); }

// Writes one to four bytes without a terminator and returns how many; out needs room for four.
// 0xE9 becomes C3 A9.
int QVStringC::UTF8_SetCharacter(char* out, uint32_t cp) {
  auto* o = reinterpret_cast<uint8_t*>(out);
  switch (UTF8_GetCodePointSize(cp)) {
    case 1: o[0] = static_cast<uint8_t>(cp); return 1;
    case 2:
      o[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
      o[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      return 2;
    case 3:
      o[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
      o[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      o[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      return 3;
    default:
      o[0] = static_cast<uint8_t>(0xF0 | ((cp >> 18) & 0x07));
      o[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
      o[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      o[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      return 4;
  }
}

const char* QVStringC::UTF8_GetBuffer(const char* text, int n) {
  const char* p = text;
  for (int i = 0; i < n; ++i) {
    if (*p == 0) return nullptr;
    UTF8_ReadCharacter(p, &p);
  }
  // Character n must exist: an index equal to the number of characters gives null, while UTF8_At
  // accepts it and gives the byte length.
  return *p == 0 ? nullptr : p;
}

int QVStringC::UTF8_GetSize(const char* text) {
  int n = 0;
  for (const char* p = text; *p; ++n) UTF8_ReadCharacter(p, &p);
  return n;
}

void QVStringC::UTF8_SetOneCharacter(uint32_t cp) {
  // Four bytes hold the longest character. The length is set to 0 here and corrected once the
  // encoded size is known.
  MakePrivate(4, 0, 0, 0);
  if (!data_ || data_ == EmptyData()) return;
  int n = UTF8_SetCharacter(data_->text(), cp);
  data_->text()[n] = 0;
  data_->length = static_cast<uint16_t>(n);
  data_->hash = 0;
}

int QVStringC::UTF8_At(int n) const {
  if (n < 0) return -1;
  const char* p = c_str();
  for (int i = 0; i < n; ++i) {
    if (*p == 0) return -1;
    UTF8_ReadCharacter(p, &p);
  }
  return static_cast<int>(p - c_str());
}

QVStringC QVStringC::UTF8_Mid(int from, int count) const {
  if (from < 0) {
    count += from;
    from = 0;
  }
  if (count <= 0) return QVStringC();
  int a = UTF8_At(from);
  // UTF8_At answers the byte length for the position just past the last character, so that case is
  // sorted out here along with -1.
  if (a < 0 || a >= Size()) return QVStringC();
  const char* p = c_str() + a;
  for (int i = 0; i < count && *p; ++i) UTF8_ReadCharacter(p, &p);
  return Mid(a, static_cast<int>(p - c_str()) - a);
}
QVStringC QVStringC::UTF8_Mid(int from) const { return UTF8_Mid(from, Size()); }

int QVStringC::UTF8_Find(const char* text, int start) const {
  int at = UTF8_At(start < 0 ? 0 : start);
  if (at < 0) return -1;
  int hit = Find(text, at);
  if (hit < 0) return -1;
  // Turns the byte offset back into a character index by walking up to it: in "éa" the "a" is at
  // byte 2 but is character 1.
  int n = 0;
  for (const char* p = c_str(); p < c_str() + hit; ++n) UTF8_ReadCharacter(p, &p);
  return n;
}

QVStringC& QVStringC::UTF8_Append(const char* text, int characters) {
  const char* p = text;
  for (int i = 0; i < characters && *p; ++i) UTF8_ReadCharacter(p, &p);
  return Append(text, static_cast<uint32_t>(p - text));
}

// Covers Latin, Greek and Cyrillic ranges by arithmetic. Where capitals are even, setting the low
// bit gives the small letter (0x100 to 0x101); where they are odd, one is added (0x139 to 0x13A).
// 0xD7 is the multiplication sign and has no case. Other characters come back unchanged.
uint32_t QVStringC::UTF8_ToLower(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 32;
  if (c >= 0x100 && c <= 0x137) return c | 1u;
  if (c >= 0x139 && c <= 0x148) return (c & 1u) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1u;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1u) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  return c;
}

uint32_t QVStringC::UTF8_ToUpper(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0xE0) return c;
  if (c <= 0xFE) return c == 0xF7 ? c : c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x137) return c & ~1u;
  if (c >= 0x139 && c <= 0x148) return (c & 1u) ? c : c - 1;
  if (c >= 0x14A && c <= 0x177) return c & ~1u;
  if (c >= 0x179 && c <= 0x17E) return (c & 1u) ? c : c - 1;
  // 0x3C2 is the final sigma; subtracting 32 would give 0x3A2, which is no letter, so it stays as
  // it is.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

namespace {
// Builds the result in a separate string, so s can be read to its end while out grows; the callers
// then assign it over the original.
QVStringC mapCase(const QVStringC& s, uint32_t (*map)(uint32_t)) {
  QVStringC out;
  char buf[4];
  for (const char* p = s.c_str(); *p;) {
    uint32_t cp = QVStringC::UTF8_ReadCharacter(p, &p);
    int n = QVStringC::UTF8_SetCharacter(buf, map(cp));
    out.Append(buf, static_cast<uint32_t>(n));
  }
  return out;
}
}  // namespace

void QVStringC::UTF8_MakeLower() { *this = mapCase(*this, UTF8_ToLower); }
void QVStringC::UTF8_MakeUpper() { *this = mapCase(*this, UTF8_ToUpper); }
