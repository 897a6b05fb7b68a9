/*
 * Implements the owned text types over OwnedText: byte strings, 16-bit strings, conversions
 * between them, number formatting and the filling of numbered placeholders. Insertions and appends
 * to a STRING meet in InsertRange, which handles clamping, growth and ranges from the string's own
 * buffer; TextFormat combines Find, Erase and Insert to replace placeholders one argument at a
 * time. Lengths are int32_t counts without the terminator. Comparison and localised lookup go
 * through two function pointers shared by the whole program and set without a lock.
 */
#include "foundation/system/string.h"

#include <cmath>
#include <cstring>
#include <new>

#include "platform/core/sys.h"
#include "platform/memory/mem.h"

namespace System {
namespace {

// Text blocks are never allowed to come back null: every caller writes into them at once.
void* TextBlock(size_t bytes) {
  // The allocator takes a signed 32-bit size, so the limit is tested before the cast.
  if (bytes > static_cast<size_t>(INT32_MAX)) SYS_error("System::STRING - text of %zu bytes is too long\n", bytes);
  void* block = MEM_alloc("System::STRING", static_cast<int32_t>(bytes), 0);
  if (block == nullptr) SYS_error("System::STRING - out of memory for %zu bytes\n", bytes);
  return block;
}

int32_t TextLength(const char* text) {
  if (text == nullptr) return 0;
  size_t n = std::strlen(text);
  // One below the maximum leaves room for the terminator in a 32-bit byte count.
  if (n > static_cast<size_t>(INT32_MAX) - 1) SYS_error("System::STRING - text too long\n");
  return static_cast<int32_t>(n);
}

int32_t UnitLength(const uint16_t* text) {
  if (text == nullptr) return 0;
  int32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Reduces strcmp's result, of which only the sign is defined, to -1, 0 or 1.
int ByteCompare(const char* a, const char* b) {
  int c = std::strcmp(a, b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
STRING NoLocalText(int32_t) { return STRING(); }

TextCompareFn g_compare = ByteCompare;
TextLookupFn g_lookup = NoLocalText;

}  // namespace

// Null restores the default, so neither pointer is ever null and the callers need no test.
void SetTextLanguageFunctions(TextCompareFn compare, TextLookupFn lookup) {
  g_compare = compare != nullptr ? compare : ByteCompare;
  g_lookup = lookup != nullptr ? lookup : NoLocalText;
}
// Null counts as empty text, so an installed function receives two real strings.
int CompareText(const char* a, const char* b) { return g_compare(a ? a : "", b ? b : ""); }
STRING GetLocalText(int32_t textId) { return g_lookup(textId); }

// Blocks from Get are released with Put, which pairs with the allocator used by TextBlock.
void* TextBlocks::Get(size_t bytes) { return TextBlock(bytes); }
void TextBlocks::Put(void* block) { MEM_free(block); }

// ---------------------------------------------------------------------------------------------------
// STRING

STRING::STRING() = default;
STRING::STRING(const char* text) : OwnedText(text, TextLength(text)) {}
// A null pointer or a count of zero or less gives an empty string. The bytes need no terminator.
STRING::STRING(const char* bytes, int32_t count)
    : OwnedText(bytes, bytes != nullptr && count > 0 ? count : 0) {}

STRING::STRING(int32_t count, char c) {
  if (count < 0) count = 0;
  InitFrom(nullptr, 0);
  if (count > 0) {
    Reserve(count);
    std::memset(data_, c, static_cast<size_t>(count));
    length_ = count;
    data_[count] = '\0';
  }
  capacity_ = count > capacity_ ? count : capacity_;
}

STRING::STRING(const STRING& other) = default;
STRING::STRING(STRING&& other) noexcept = default;
STRING::~STRING() = default;

STRING& STRING::operator=(const STRING& other) {
  Assign(other);
  return *this;
}
STRING& STRING::operator=(STRING&& other) noexcept {
  // The source receives this string's former content instead of being emptied.
  Swap(other);
  return *this;
}
STRING& STRING::operator=(const char* text) {
  AssignText(text);
  return *this;
}

void STRING::Assign(const STRING& other) { AssignFrom(other); }

void STRING::AssignText(const char* text) {
  // The copy is finished before the swap, so text may point into this string's own buffer.
  STRING copy(text);
  Swap(copy);
}

// Inserts the bytes from first up to but not including last, with pos clamped to the string, and
// answers the new length. A null, empty or reversed range changes nothing.
int32_t STRING::InsertRange(int32_t pos, const char* first, const char* last) {
  if (first == nullptr || last == nullptr || last <= first) return length_;
  // Written as a subtraction so that neither the sum with length_ nor the narrowing of the count
  // below can overflow.
  if (last - first > INT32_MAX - length_) SYS_error("System::STRING - text too long\n");
  int32_t count = static_cast<int32_t>(last - first);
  if (pos < 0) pos = 0;
  if (pos > length_) pos = length_;
  // A range taken from this string's own buffer would move (growth frees the old block, the gap moves
  // the tail): insert from a copy instead.
  const char* buffer = data_;
  // The extra one covers the terminator's byte. The copy has a buffer of its own, so the nested
  // call does not come back here.
  if (first < buffer + capacity_ + 1 && last > buffer) {
    STRING copy(first, count);
    return InsertRange(pos, copy.data_, copy.data_ + count);
  }
  if (length_ + count > capacity_) {
    // Growing by a factor keeps repeated appends from reallocating each time. From a full capacity
    // of 10, inserting 3 characters reserves 1 + 17 = 18, while inserting 20 reserves the needed
    // 30.
    int32_t grown = 1 + static_cast<int32_t>(static_cast<float>(capacity_) * 1.7f);
    if (capacity_ > INT32_MAX / 2) grown = INT32_MAX - 1;
    Reserve(length_ + count > grown ? length_ + count : grown);
  }
  // The tail may overlap its new place, hence memmove. The terminator is not moved along but
  // written anew below.
  std::memmove(data_ + pos + count, data_ + pos, static_cast<size_t>(length_ - pos));
  std::memcpy(data_ + pos, first, static_cast<size_t>(count));
  length_ += count;
  data_[length_] = '\0';
  return length_;
}

void STRING::Insert(int32_t pos, const STRING& other) { InsertRange(pos, other.data_, other.data_ + other.length_); }
void STRING::InsertChars(int32_t pos, const char* bytes, int32_t count) {
  if (bytes != nullptr && count > 0) InsertRange(pos, bytes, bytes + count);
}
void STRING::Append(const STRING& other) { Insert(length_, other); }
void STRING::AppendText(const char* text) {
  if (text != nullptr) InsertRange(length_, text, text + TextLength(text));
}

STRING STRING::Concat(const STRING& a, const STRING& b) {
  STRING result(a);
  result.Append(b);
  return result;
}

STRING STRING::ConcatText(const STRING& a, const char* text) {
  STRING result(a);
  result.AppendText(text);
  return result;
}

// Removes from first up to but not including last, both clamped, and answers where the gap closed.
int32_t STRING::Erase(int32_t first, int32_t last) {
  if (first < 0) first = 0;
  if (last > length_) last = length_;
  if (first >= last) return first > length_ ? length_ : first;
  int32_t count = last - first;
  std::memmove(data_ + first, data_ + last, static_cast<size_t>(length_ - last));
  // Clears the vacated end, which also terminates the text: erasing 1 to 3 from "abcdef" moves
  // "def" down to give "adefef", then zeroes the last two bytes and leaves "adef".
  std::memset(data_ + length_ - count, 0, static_cast<size_t>(count));
  length_ -= count;
  return first;
}

// Answers last, after clamping, when nothing is found, so a search of the whole string reports a
// miss as its length. An empty pattern matches at first if the range is not empty. A match must
// lie wholly inside the range.
int32_t STRING::Find(int32_t first, int32_t last, const char* pattern, int32_t patternLength) const {
  if (first < 0) first = 0;
  if (last > length_) last = length_;
  if (first >= last) return last;
  if (pattern == nullptr || patternLength <= 0) return first;
  for (int32_t i = first; i + patternLength <= last; ++i) {
    if (std::memcmp(data_ + i, pattern, static_cast<size_t>(patternLength)) == 0) return i;
  }
  return last;
}

int32_t STRING::Find(const char* pattern) const { return Find(0, length_, pattern, TextLength(pattern)); }

// Uses the installed comparison, so equality follows its rules: one that ignores case makes "A"
// equal to "a".
bool STRING::EqualsText(const char* text) const { return CompareText(data_, text) == 0; }

// Hands the caller a separate terminated copy to release, and leaves this string empty with its
// own buffer.
char* STRING::Detach() {
  char* block = static_cast<char*>(TextBlock(static_cast<size_t>(length_) + 1));
  std::memcpy(block, data_, static_cast<size_t>(length_) + 1);
  length_ = 0;
  data_[0] = '\0';
  return block;
}

STRING STRING::FromInt64(int64_t value) {
  char digits[24];
  int n = 0;
  // Work on the negative side so that the most negative value needs no special case.
  int64_t v = value < 0 ? value : -value;
  do {
    // Division truncates toward zero, so the remainder is 0 or negative: -42 yields -2 and then
    // -4, stored as '2' and '4'. The digits come out last first and are reversed below.
    digits[n++] = static_cast<char>('0' - static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  char text[26];
  int t = 0;
  if (value < 0) text[t++] = '-';
  while (n > 0) text[t++] = digits[--n];
  return STRING(text, t);
}

STRING STRING::FromInt(int32_t value) { return FromInt64(value); }

STRING STRING::FromFloat(float x) {
  if (std::isnan(x)) return STRING("nan");
  if (std::isinf(x)) return STRING(x < 0 ? "-inf" : "inf");
  // Whole part in 64 bits: a float of 2^31 or more has no fraction, and 2^63 bounds every finite float
  // we meet; beyond that the whole part is clamped rather than overflowed.
  double wide = static_cast<double>(x);
  int64_t whole;
  if (wide >= 9.2e18) whole = INT64_MAX;
  else if (wide <= -9.2e18) whole = INT64_MIN;
  else whole = static_cast<int64_t>(wide);
  STRING result;
  // A whole part of 0 carries no sign, so -0.5 would otherwise lose its minus.
  if (x < 0 && whole == 0) result.AppendText("-");
  result.Append(FromInt64(whole));
  // Moves the first decimal in front of the point. For 2.0625 this is 0.625: one zero is set aside
  // and f becomes 6.25.
  float f = static_cast<float>((wide - static_cast<double>(whole)) * 10.0);
  STRING zeros;
  int z = 0;
  // Leading zeros of the fraction are collected as text because the integer d below cannot hold
  // them.
  if (static_cast<int64_t>(f) == 0) {
    while (z < 8) {
      zeros.AppendText("0");
      f = f * 10.0f;
      ++z;
      if (static_cast<int64_t>(f) != 0) break;
    }
  }
  double scale = 1.0;
  if (z < 8) {
    // Zeros and scaled digits share eight places. In the 2.0625 case z is 1, so the scale is 10^7
    // and d = 62500000, stripped to 625; with the zero put back the text is "2.0625".
    for (int i = 0; i < 8 - z; ++i) scale *= 10.0;
  } else {
    scale = 10.0;
  }
  int64_t d = static_cast<int64_t>(scale * static_cast<double>(f));
  if (d < 0) d = -d;
  // Zero must be kept out of the stripping loop, which would never end. A whole number thus prints
  // nine zeros: 3.0 gives "3.000000000".
  if (d != 0) {
    while (d % 10 == 0) d /= 10;
  }
  result.AppendText(".");
  result.Append(zeros);
  result.Append(FromInt64(d));
  return result;
}

// Advances the cursor by at least one byte, so a loop over the text makes progress. A sequence cut
// short by the terminator answers 0 and stops on that terminator, never beyond it. Trailing bytes
// are masked, not checked: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
uint32_t STRING::DecodeUtf8(const char** cursor) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
  unsigned char lead = p[0];
  if (lead < 0x80) {
    *cursor += 1;
    return lead;
  }
  if ((lead & 0xE0) == 0xC0) {
    if (p[1] == 0) {
      *cursor += 1;
      return 0;
    }
    *cursor += 2;
    return (static_cast<uint32_t>(lead & 0x1F) << 6) | (p[1] & 0x3Fu);
  }
  if ((lead & 0xF0) == 0xE0) {
    if (p[1] == 0) {
      *cursor += 1;
      return 0;
    }
    if (p[2] == 0) {
      *cursor += 2;
      return 0;
    }
    *cursor += 3;
    return (static_cast<uint32_t>(lead & 0x0F) << 12) | (static_cast<uint32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3Fu);
  }
  *cursor += 1;
  return 0;
}

// Writes one code in one to four bytes and answers the position after it, without a terminator.
// The caller provides the room.
char* EncodeUtf8(char* cursor, uint32_t cp) {
  unsigned char* p = reinterpret_cast<unsigned char*>(cursor);
  if (cp < 0x80) {
    *p++ = static_cast<unsigned char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
    *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0xFFFF) {
    *p++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
    *p++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<unsigned char>(0xF0 | ((cp >> 18) & 0x07));
    *p++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  }
  return reinterpret_cast<char*>(p);
}

size_t EncodeUtf8Text(const uint16_t* text, char* out, size_t capacity) {
  size_t n = 0;
  // A unit takes at most three bytes, and the zero one more.
  for (const uint16_t* p = text; *p && n + 3 < capacity; ++p) n = static_cast<size_t>(EncodeUtf8(out + n, *p) - out);
  out[n] = 0;
  return n;
}

// Counts first and then decodes again into a string of that size; both passes stop at the first
// zero byte, so the counts agree. Three bytes yield at most 0xFFFF, so the cast loses nothing.
WSTRING STRING::ToWide() const {
  int32_t count = 0;
  for (const char* c = data_; *c != '\0';) {
    DecodeUtf8(&c);
    ++count;
  }
  WSTRING wide(count, 0);
  uint16_t* out = wide.Data();
  for (const char* c = data_; *c != '\0';) *out++ = static_cast<uint16_t>(DecodeUtf8(&c));
  return wide;
}

STRING STRING::Latin1ToUtf8(const char* text) {
  int32_t n = TextLength(text);
  int32_t bytes = 0;
  // Latin-1 codes are below 0x100 and need at most two bytes, which makes this size exact: 0xE9
  // becomes C3 A9.
  for (int32_t i = 0; i < n; ++i) bytes += static_cast<unsigned char>(text[i]) < 0x80 ? 1 : 2;
  STRING result(bytes, ' ');
  char* out = result.Data();
  for (int32_t i = 0; i < n; ++i) out = EncodeUtf8(out, static_cast<unsigned char>(text[i]));
  return result;
}

// ---------------------------------------------------------------------------------------------------
// WSTRING

WSTRING::WSTRING() = default;
WSTRING::WSTRING(const uint16_t* text) : OwnedText(text, UnitLength(text)) {}
WSTRING::WSTRING(int32_t count, uint16_t unit) {
  if (count < 0) count = 0;
  // Takes room for count units from a null source; the loop below then sets each of them.
  InitFrom(nullptr, count);
  for (int32_t i = 0; i < count; ++i) data_[i] = unit;
}
WSTRING::WSTRING(const WSTRING& other) = default;
WSTRING::~WSTRING() = default;
WSTRING& WSTRING::operator=(const WSTRING& other) {
  Assign(other);
  return *this;
}

STRING WSTRING::ToUtf8() const {
  int32_t bytes = 0;
  // These limits must match those in EncodeUtf8, or the second pass would overrun or underfill the
  // result.
  for (int32_t i = 0; i < length_; ++i) bytes += data_[i] < 0x80 ? 1 : (data_[i] < 0x800 ? 2 : 3);
  STRING result(bytes, ' ');
  char* out = result.Data();
  for (int32_t i = 0; i < length_; ++i) out = EncodeUtf8(out, data_[i]);
  return result;
}

// ---------------------------------------------------------------------------------------------------
// SmallString

SmallString::SmallString(const char* text) : OwnedText(text, TextLength(text)) {}

// ---------------------------------------------------------------------------------------------------
// TextFormat

void TextFormat::Replace(const char* argument, int32_t argumentLength) {
  // Large enough for two braces and the 11 characters of the longest int32_t.
  char placeholder[16];
  STRING number = STRING::FromInt(nextIndex);
  int32_t n = 0;
  placeholder[n++] = '{';
  for (int32_t i = 0; i < number.Length(); ++i) placeholder[n++] = number[i];
  placeholder[n++] = '}';
  // The argument may come from the template itself: keep a copy while the text changes.
  STRING value(argument, argumentLength);
  int32_t start = 0;
  for (;;) {
    int32_t at = text.Find(start, text.Length(), placeholder, n);
    if (at >= text.Length()) break;
    if (at > 0 && text[at - 1] == '\\') break;
    text.Erase(at, at + n);
    text.Insert(at, value);
    // Continues behind the inserted value, so an argument that contains the same placeholder is
    // not expanded without end.
    start = at + value.Length();
  }
  // Advances even if no placeholder was found, so the index depends only on the order of the
  // arguments.
  ++nextIndex;
}

TextFormat& TextFormat::ArgInt(int32_t value) {
  STRING digits = STRING::FromInt(value);
  Replace(digits.Text(), digits.Length());
  return *this;
}

TextFormat& TextFormat::ArgText(const char* value) {
  // Null acts as empty text, which removes the placeholder.
  if (value == nullptr) value = "";
  Replace(value, TextLength(value));
  return *this;
}

TextFormat& TextFormat::ArgString(STRING value) {
  Replace(value.Text(), value.Length());
  return *this;
}

}  // namespace System

System::STRING TextFormat_Ints2(const System::STRING& templateText, int32_t first, int32_t second) {
  System::TextFormat format(templateText);
  // The order of the calls decides which placeholder each value fills; the first takes the lower
  // index.
  format.ArgInt(first).ArgInt(second);
  return format.text;
}

System::STRING TextFormat_String(const System::STRING& templateText, const System::STRING& value) {
  System::TextFormat format(templateText);
  format.ArgString(value);
  return format.text;
}

System::STRING TextFormat_LocalInts2(int32_t textId, int32_t first, int32_t second) {
  return TextFormat_Ints2(System::GetLocalText(textId), first, second);
}

System::STRING TextFormat_LocalString(int32_t textId, const System::STRING& value) {
  return TextFormat_String(System::GetLocalText(textId), value);
}

System::STRING TextFormat_LocalInt(int32_t textId, int32_t value) {
  // Works on the format's own text, so the looked-up string serves only as the starting point.
  System::TextFormat format(System::GetLocalText(textId));
  format.ArgInt(value);
  return format.text;
}
