#include "vyt/form_encoding.h"

namespace {

bool isAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void EscapeText(QVStringC& text) {
  static const char kHex[] = "0123456789ABCDEF";
  QVStringC out(QVStringC::WithCapacity, static_cast<uint32_t>(text.Size()) * 3);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.c_str());
  for (int i = 0, n = text.Size(); i < n; ++i) {
    unsigned char c = s[i];
    if (isAlnum(c)) {
      char one = static_cast<char>(c);
      out.Append(&one, 1);
    } else {
      const char three[3] = {'%', kHex[c >> 4], kHex[c & 15]};
      out.Append(three, 3);
    }
  }
  text = out;
}

void UnescapeText(QVStringC& text) {
  QVStringC out(QVStringC::WithCapacity, static_cast<uint32_t>(text.Size()));
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.c_str());
  const int n = text.Size();
  for (int i = 0; i < n;) {
    unsigned char c = s[i++];
    char byte = static_cast<char>(c);
    if (c == '+') {
      byte = ' ';
    } else if (c == '%' && i < n) {
      int high = hexValue(s[i]);
      if (high >= 0) {
        // One digit stands alone when the byte after it is not a digit too.
        int low = i + 1 < n ? hexValue(s[i + 1]) : -1;
        byte = static_cast<char>(low >= 0 ? high * 16 + low : high);
      } else {
        // An escape of a byte that is no digit writes the byte after it; cut short, nothing.
        if (i + 1 >= n) break;
        byte = static_cast<char>(s[i + 1]);
      }
      i += 2;
      if (byte == 0) continue;  // a zero byte would end the text early; it carries nothing
    }
    out.Append(&byte, 1);
  }
  text = out;
}

const char* ReadNextPair(const char* at, QVStringC& name, QVStringC& value) {
  name.Clear();
  value.Clear();
  if (!at) return nullptr;
  const char* end = at;
  const char* equals = nullptr;
  for (; *end && *end != '&'; ++end)
    if (*end == '=') equals = end;
  if (!equals) return nullptr;
  name = QVStringC(at, static_cast<uint32_t>(equals - at));
  value = QVStringC(equals + 1, static_cast<uint32_t>(end - equals - 1));
  UnescapeText(name);
  UnescapeText(value);
  return *end ? end + 1 : end;
}
