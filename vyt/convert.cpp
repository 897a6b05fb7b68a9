// The four conversions every action uses, the NaN test the host may call, and the member-list texts.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "vyt/array.h"
#include "vyt/date.h"
#include "vyt/builtin_classes.h"
#include "vyt/holder.h"
#include "vyt/interpreter.h"
#include "vyt/runtime.h"
#include "vyt/string_pool.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs at least one byte after a lower-case "0x", so "0x" alone and "0X1F" fail. A sign or a
// leading blank fails too, because the first two bytes are tested as they stand.
bool hexForm(const QVStringC& t) { return t.Size() > 2 && t[0] == '0' && t[1] == 'x'; }

// The longest leading run of hexadecimal digits after "0x"; `whole` tells whether it reached the end.
uint32_t readHex(const QVStringC& t, bool* whole) {
  uint32_t v = 0;
  int i = 2;
  for (; i < t.Size(); ++i) {
    int d = hexDigit(t[i]);
    if (d < 0) break;
    // Digits past the eighth push the oldest ones out, as unsigned arithmetic wraps: "0x1FFFFFFFF"
    // gives 0xFFFFFFFF, which ToInteger then returns as -1.
    v = v * 16 + static_cast<uint32_t>(d);
  }
  if (whole) *whole = i == t.Size() && i > 2;
  return v;
}

// Reads blanks, one optional sign and then digits up to the first other byte, so "12px" gives 12
// and an empty text gives 0. The text must end in a zero byte, since no length is passed.
int32_t readDecimalInt(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  uint32_t v = 0;
  while (isDigit(*p)) v = v * 10 + static_cast<uint32_t>(*p++ - '0');
  return static_cast<int32_t>(neg ? 0u - v : v);
}

// Sign, digits, fraction and exponent; stops at the first byte that does not fit ("0x1F" reads 0).
double readDecimalFloat(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  double v = 0;
  bool any = false;
  while (isDigit(*p)) v = v * 10 + (*p++ - '0'), any = true;
  if (*p == '.') {
    ++p;
    double scale = 0.1;
    while (isDigit(*p)) v += (*p++ - '0') * scale, scale *= 0.1, any = true;
  }
  if (any && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool eneg = false;
    if (*q == '+' || *q == '-') eneg = *q++ == '-';
    if (isDigit(*q)) {
      int e = 0;
      while (isDigit(*q)) {
        // Once e reaches 400, further digits are read but not added. The largest value is then
        // 3999, so the int can't overflow, and powers of that size are already infinity or zero in
        // a double.
        if (e < 400) e = e * 10 + (*q - '0');
        ++q;
      }
      v *= std::pow(10.0, eneg ? -e : e);
    }
  }
  return neg ? -v : v;
}

const QVStringC& textOf(VytValue* v) {
  static const QVStringC empty;
  if (vytIs(v, kVytString) || vytIs(v, kVytStringObject)) return c_string(v)->Text();
  return empty;
}

int32_t truncate32(double d) {
  // Outside the 32-bit range (and NaN) the truncation gives the lowest integer.
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  // The range is tested before this cast because casting a double that doesn't fit is undefined in
  // C++. -2147483648.5 still passes and truncates to -2147483648.
  return static_cast<int32_t>(d);
}

}  // namespace

// Text that starts with "0x" is read as hexadecimal here but not in ToNumber, so "0x1F" gives 31
// as an integer and 0 as a float. Classes without a case of their own, such as functions and
// clips, count as 1.
int32_t ToInteger(VytValue* v) {
  if (isUndefined(v)) return 0;
  switch (v->getVtblIndex()) {
    case kVytString:
    case kVytStringObject: {
      const QVStringC& t = textOf(v);
      if (hexForm(t)) return static_cast<int32_t>(readHex(t, nullptr));
      return readDecimalInt(t.c_str());
    }
    case kVytBoolean: return c_boolean(v)->value ? 1 : 0;
    case kVytInteger: return c_integer(v)->value;
    case kVytFloat: return truncate32(c_float(v)->value);
    default: return 1;
  }
}

float ToNumber(VytValue* v) {
  if (isUndefined(v)) return 0.0f;
  switch (v->getVtblIndex()) {
    case kVytString:
    case kVytStringObject: return static_cast<float>(readDecimalFloat(textOf(v).c_str()));
    case kVytBoolean: return c_boolean(v)->value ? 1.0f : 0.0f;
    case kVytInteger: return static_cast<float>(c_integer(v)->value);
    case kVytFloat: return c_float(v)->value;
    case kVytNone: return 0.0f;
    default: return 1.0f;
  }
}

// In script version 7 a text is true when it isn't empty; in other versions it is true when its
// number isn't zero. So "0" is true in version 7 and false elsewhere, and so is "abc".
bool ToBoolean(VytValue* v) {
  if (!v) return false;
  switch (v->getVtblIndex()) {
    case kVytString:
    case kVytStringObject: {
      if (!v->getIsDefined()) return false;
      const QVStringC& t = textOf(v);
      if (VytGetScriptVersion() == 7) return t.Size() != 0;
      if (hexForm(t)) return readHex(t, nullptr) != 0;
      return readDecimalFloat(t.c_str()) != 0.0;
    }
    case kVytBoolean: return v->getIsDefined() && c_boolean(v)->value;
    case kVytFloat: return v->getIsDefined() && c_float(v)->value != 0.0f;
    case kVytInteger: return v->getIsDefined() && c_integer(v)->value != 0;
    default: return v->getIsDefined();
  }
}

// The text is written into the caller's buffer and that same buffer is returned, so the result
// lasts as long as the buffer and is overwritten by the next call that uses it.
const QVStringC& ToText(VytValue* v, QVStringC& out) {
  if (isUndefined(v)) {
    out = QVStringC();
    return out;
  }
  uint32_t c = v->getVtblIndex();
  switch (c) {
    case kVytString:
    case kVytStringObject: out = textOf(v); break;
    case kVytRegister: out = "[Register]"; break;
    case kVytBoolean: out = StringPool::GetString(c_boolean(v)->value ? kSC_true : kSC_false); break;
    case kVytFloat: {
      float f = c_float(v)->value;
      // A whole value prints without a fraction, so 3.0 gives "3" and 2.5 gives "2.500000". For
      // NaN fmod gives NaN, which isn't equal to 0, so the NaN test below is still reached.
      if (std::fmod(f, 1.0f) == 0.0f)
        out.Format("%d", truncate32(f));
      else if (std::isnan(f))
        out = "nan";  // every NaN prints alike, whatever sign bit the operation that made it left
      else
        out.Format("%f", static_cast<double>(f));
      break;
    }
    case kVytInteger: out.Format("%d", c_integer(v)->value); break;
    case kVytLookup: out = "[Lookup]"; break;
    case kVytNativeFunction:
      out.Format("[native function 0x%08x]",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(c_nativefunction(v)->fn)));
      break;
    case kVytScriptFunction: out = "[function]"; break;
    case kVytExtern: out = "[Extern]"; break;
    case kVytCIHSprite:
    case kVytCIHButton:
    case kVytCIHText:
    case kVytCIHMovie:
    case kVytCIHEmptyLevel: DotTargetPath(static_cast<VytCIH*>(v), out); break;
    case kVytFrameStack: out = "[FrameStack]"; break;
    case kVytSound: out = "[sound]"; break;
    case kVytArray: out = c_array(v)->Join(","); break;
    case kVytDate: out = static_cast<VytDate*>(v)->ToText(); break;
    case 23: case 24: case 25: case 26: case 27: case 31: case 35: case 36: case 39:
      out = "[object Object]";
      break;
    case kVytPrototype: out = "[object (prototype)]"; break;
    case kVytMovieClip: out = "[MovieClip]"; break;
    case 32: case 33: case 34: out = "[object]"; break;
    case 37: out = "[Extension]"; break;
    case kVytGlobalExtensionObject: out = "[GlobalExtension]"; break;
    case kVytErrorObject: out = static_cast<VytErrorObject*>(v)->message; break;
    default: out.Format("[Type=0x%X]", c); break;
  }
  return out;
}

bool VytIsNumericText(const QVStringC& t) {
  int n = t.Size();
  if (n == 0) return false;
  if (hexForm(t)) {
    bool whole = false;
    readHex(t, &whole);
    if (whole) return true;
  }
  auto lastOk = [](char c) { return isDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e'; };
  auto firstOk = [](char c) { return isDigit(c) || c == '+' || c == '-' || c == '.'; };
  if (!lastOk(t[n - 1]) || !firstOk(t[0])) return false;
  bool dot = false;
  for (int i = 1; i < n; ++i) {
    char c = t[i];
    if (c == '.' && !dot) {
      dot = true;
    } else if (c == 'e' && i >= 2) {
      if (i == 2 && (t[0] == '+' || t[0] == '-')) return false;
      if (i + 1 < n) {
        char d = t[i + 1];
        if (d != '+' && d != '-' && !isDigit(d)) return false;
        // The byte after the 'e' has just been checked and is skipped, as a sign there would fail
        // the digit test: "12e-3" passes this way.
        ++i;
      }
    } else if (!isDigit(c)) {
      return false;
    }
  }
  return true;
}

// Decided by class: integers and floats answer false, strings by whether the whole text is
// numeric, and undefined answers true in version 7 alone.
bool _isNaN(VytValue* v) {
  if (isInteger(v) || isFloat(v)) return false;
  if (isString(v)) return !VytIsNumericText(textOf(v));
  if (isUndefined(v)) return VytGetScriptVersion() == 7;
  return true;
}

namespace {
// Builds "a=1&b=2" in the table's own order, without the prototype links. With underscoreOnly a
// name must start with '_', and "_type" and native functions are dropped.
QVStringC memberList(VytValue* o, bool underscoreOnly) {
  QVStringC out;
  if (isUndefined(o) || !o->HasMemberHash()) return out;
  VytNativeHash* h = o->GetMemberHash();
  QVStringC text;
  for (int i = h->First(); i >= 0; i = h->Next(i)) {
    const QVStringC& name = h->NameAt(i);
    if (VytNativeHash::IsProtoName(name) || VytNativeHash::IsPrototypeName(name)) continue;
    VytValue* v = h->GetAt(i);
    if (underscoreOnly && (name.Size() == 0 || name[0] != '_' || name.EqualNoCase("_type") || isNativeFunction(v)))
      continue;
    out.Append(name);
    out.Append("=");
    out.Append(ToText(v, text));
    out.Append("&");
  }
  out.RemoveSuffix("&");
  return out;
}
}  // namespace

QVStringC MemberListText(VytValue* object) { return memberList(object, false); }
QVStringC UnderscoreMemberListText(VytValue* object) { return memberList(object, true); }

// The host gets pointers, and the value's text is a local that ends with this call, so the host
// must copy what it wants to keep. The answer is true even when the host has no externSet.
bool SendMemberToHost(const QVStringC& name, VytValue* v) {
  QVStringC text;
  ToText(v, text);
  const VytUserFunctions* host = VytGetUserFunctions();
  if (host && host->externSet) host->externSet(name.c_str(), text.c_str());
  return true;
}
