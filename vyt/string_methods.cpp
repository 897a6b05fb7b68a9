// Positions, lengths and counts are in characters; only the separator search of split works on
// bytes. A method that would run past the text answers the undefined value or a shorter text.
#include "vyt/string_methods.h"

#include <utility>

#include "vyt/array.h"
#include "vyt/interpreter.h"

namespace {

// Stands for a missing end or count. It is beyond the 65535 bytes a text can hold, so the methods
// cut it down to the text's length.
constexpr int32_t kNoEnd = 9999999;

VytValue* arg(int i) { return VytInterpreter().At(i); }

QVStringC subject(VytValue* self) {
  QVStringC t;
  if (self) ToText(self, t);
  return t;
}

// Answers null when no string object can be made; an empty text leaves the new object as created.
VytValue* newString(const QVStringC& text) {
  VytString* s = VytString::Create();
  if (s && text.Size() > 0) s->Text() = text;
  return s;
}

// Characters from s up to e, both already within 0..n.
QVStringC range(const QVStringC& t, int32_t s, int32_t e) {
  return e > s ? t.UTF8_Mid(s, e - s) : QVStringC();
}

// The code is answered as decimal text, so "A" gives the string "65". A byte position equal to the
// size gives "0" instead of decoding at the terminator.
VytValue* charAtOrCode(VytValue* self, bool code) {
  QVStringC t = subject(self);
  int32_t i = ToInteger(arg(0));
  int at = t.UTF8_At(i);
  if (at < 0) return VytUndefinedValue();
  if (code) {
    QVStringC out;
    out.Format("%d", at < t.Size() ? static_cast<int>(QVStringC::UTF8_GetCharacter(t.c_str() + at)) : 0);
    return newString(out);
  }
  return newString(t.UTF8_Mid(i, 1));
}

VytValue* charAt(VytValue* self, int) { return charAtOrCode(self, false); }
VytValue* charCodeAt(VytValue* self, int) { return charAtOrCode(self, true); }

VytValue* concat(VytValue* self, int argc) {
  QVStringC t = subject(self);
  for (int i = 0; i < argc; ++i) {
    QVStringC part;
    t.Append(ToText(arg(i), part));
  }
  return newString(t);
}

VytValue* fromCharCode(VytValue*, int argc) {
  QVStringC t;
  for (int i = 0; i < argc; ++i) {
    // A negative number turns into a huge unsigned one, -1 into 0xFFFFFFFF, and so fails the
    // validity check below.
    uint32_t cp = static_cast<uint32_t>(ToInteger(arg(i)));
    char bytes[4];
    // A code point the encoder cannot write would need more than four bytes; it is dropped.
    if (!QVStringC::UTF8_IsValid(cp)) continue;
    int n = QVStringC::UTF8_SetCharacter(bytes, cp);
    t.Append(bytes, static_cast<uint32_t>(n));
  }
  return newString(t);
}

// A negative start counts as 0. A start at or past the end answers -1 before any search, so an
// empty subject gives -1 even for an empty search text.
VytValue* indexOf(VytValue* self, int argc) {
  if (argc < 1) return VytUndefinedValue();
  QVStringC t = subject(self), searched;
  ToText(arg(0), searched);
  int32_t s = argc >= 2 ? ToInteger(arg(1)) : 0;
  if (s < 0) s = 0;
  int at = t.UTF8_At(s);
  if (at < 0 || at >= t.Size()) return VytInteger::Create(-1);
  return VytInteger::Create(t.UTF8_Find(searched.c_str(), s));
}

VytValue* lastIndexOf(VytValue*, int) { return VytUndefinedValue(); }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Negative positions count from the end, then both are clamped to the text. On "hello", -3 and -1
// become 2 and 4 and give "ll"; a start at or after the end gives an empty text.
VytValue* slice(VytValue* self, int argc) {
  if (argc < 1) return VytUndefinedValue();
  QVStringC t = subject(self);
  int32_t n = t.UTF8_Length();
  int64_t s = ToInteger(arg(0)), e = argc >= 2 ? ToInteger(arg(1)) : kNoEnd;
  if (s < 0) s += n;
  if (e < 0) e += n;
  s = s < 0 ? 0 : s > n ? n : s;
  e = e < 0 ? 0 : e > n ? n : e;
  return newString(range(t, static_cast<int32_t>(s), static_cast<int32_t>(e)));
}

// Unlike slice, the bounds may come in either order and negatives mean 0. On "hello", 4 and 1 are
// swapped and give "ell"; 3 and -2 become 0 and 3 and give "hel".
VytValue* substring(VytValue* self, int argc) {
  if (argc < 1) return VytUndefinedValue();
  QVStringC t = subject(self);
  int32_t n = t.UTF8_Length();
  int32_t s = ToInteger(arg(0)), e = argc >= 2 ? ToInteger(arg(1)) : kNoEnd;
  if (e < s) std::swap(s, e);
  if (s < 0) s = 0;
  if (e < 0) e = 0;
  if (e < s) std::swap(s, e);
  return newString(range(t, clamp(s, 0, n), clamp(e, 0, n)));
}

VytValue* substr(VytValue* self, int argc) {
  if (argc < 1) return VytUndefinedValue();
  QVStringC t = subject(self);
  int32_t n = t.UTF8_Length();
  int64_t s = ToInteger(arg(0)), c = argc >= 2 ? ToInteger(arg(1)) : kNoEnd;
  if (s < 0) s += n;
  // A start still before the text uses up part of the count. On "hello", -7 with count 4 becomes
  // start -2, then start 0 with count 2, giving "he". The sums are 64-bit because two large
  // negative arguments would overflow 32 bits.
  if (s < 0) {
    c += s;
    s = 0;
  }
  if (c <= 0 || s >= n) return newString(QVStringC());
  if (c > n) c = n;
  return newString(t.UTF8_Mid(static_cast<int32_t>(s), static_cast<int32_t>(c)));
}

VytValue* toLowerCase(VytValue* self, int) {
  QVStringC t = subject(self);
  // The edit makes the local block private first, so the value the method was called on keeps its
  // text even when the block was shared.
  t.UTF8_MakeLower();
  return newString(t);
}

VytValue* toUpperCase(VytValue* self, int) {
  QVStringC t = subject(self);
  t.UTF8_MakeUpper();
  return newString(t);
}

// With a separator the text is cut at byte matches; with the empty separator every character becomes
// an element. Without arguments the answer holds the value split was called on.
VytValue* split(VytValue* self, int argc) {
  VytArray* a = VytArray::Create();
  if (!a) return VytUndefinedValue();
  if (argc < 1) {
    a->Push(self);
    return a;
  }
  QVStringC t = subject(self), sep;
  ToText(arg(0), sep);
  int32_t limit = argc >= 2 ? ToInteger(arg(1)) : 999999;
  if (limit <= 0) return a;
  int32_t count = 0;
  if (sep.Size() > 0) {
    int c = 0;
    while (count < limit) {
      // After a trailing separator c equals the size, so the search is skipped and a last empty
      // element is pushed: "a," gives "a" and "". An empty subject likewise gives one empty
      // element, whereas the empty separator gives it none.
      int d = c < t.Size() ? t.Find(sep.c_str(), c) : -1;
      if (d < 0) {
        a->Push(newString(c < t.Size() ? t.Mid(c) : QVStringC()));
        break;
      }
      a->Push(newString(t.Mid(c, d - c)));
      ++count;
      c = d + sep.Size();
    }
  } else {
    int32_t n = t.UTF8_Length();
    for (int32_t i = 0; i < n && count < limit; ++i, ++count) a->Push(newString(t.UTF8_Mid(i, 1)));
  }
  return a;
}

}  // namespace

// The code is the index into the table, so the order of the entries must not change. Codes 0 and 1
// and anything outside the table answer null.
VytNativeFn VytStringMethod(int code) {
  static const VytNativeFn kMethods[14] = {nullptr, nullptr,   charAt, charCodeAt, concat,      fromCharCode, indexOf,
                                           lastIndexOf, slice, split,  substr,     substring,   toLowerCase,  toUpperCase};
  return code >= 2 && code < 14 ? kMethods[code] : nullptr;
}
