/*
 * Packs a text name or a numeric id into one 32-bit value, with bit 0 telling them apart, and
 * holds one intern reference while the value is a name. The setters drop the old value through
 * Clear before taking a new one, so references stay balanced across assignment, copy and
 * destruction.
 */
#include "qvgl/core/asset.h"

#include <cstdio>
#include <cstring>

namespace QvglCore {

namespace {

void Retain(uint32_t value) {
  if (value != 0 && (value & 1) == 0) AddRefHandle(value >> 1);
}

void Drop(uint32_t value) {
  if (value != 0 && (value & 1) == 0) ReleaseHandle(value >> 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

AssetName::AssetName(const char* text) {
  if (SetFromText(text) != 1) AssignText(text);
}

int32_t AssetName::SetFromText(const char* text) {
  Clear();
  if (text == nullptr) return 1;
  size_t n = std::strlen(text);
  // Twelve characters leave at least one in front of "_0x". The text door_0x0000001b gives 27,
  // which is odd and becomes an id; door_0xFFFFFFFF saturates to 0x7FFFFFFF, odd as well.
  if (n >= 12 && text[n - 11] == '_' && text[n - 10] == '0' && text[n - 9] == 'x') {
    int64_t v = 0;
    bool ok = true;
    for (size_t i = n - 8; i < n; ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) {
        ok = false;
        break;
      }
      v = v * 16 + d;
    }
    if (ok) {
      if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;  // read as a signed number, saturating
      if ((v & 1) == 0) return kAssetEvenId;
      m_value = static_cast<uint32_t>(v);
      return 1;
    }
  }
  AssignText(text);
  return 1;
}

void AssetName::Assign(const AssetName& o) {
  Clear();
  Retain(o.m_value);
  m_value = o.m_value;
}

void AssetName::AssignText(const char* text) {
  Clear();
  if (text == nullptr) return;
  String s(text);
  uint32_t h = s.Handle();
  // The value is twice the handle, so a handle above 31 bits does not fit. The local String holds
  // the text only until return, hence the extra reference.
  if (h == 0 || h > 0x7FFFFFFF) return;
  Retain(h << 1);
  m_value = h << 1;
}

void AssetName::SetId(uint32_t id) {
  Clear();
  m_value = id == 0 ? 0 : (id | 1);
}

int32_t AssetName::GetText(char* buffer, size_t capacity) const {
  if (buffer == nullptr) return kAssetBufferTooSmall;
  if (m_value == 0) {
    if (capacity < 1) return kAssetBufferTooSmall;
    buffer[0] = 0;
    return 1;
  }
  if (IsId()) {
    if (capacity <= 17) return kAssetBufferTooSmall;
    std::snprintf(buffer, capacity, "ASSET_0x%08x", m_value);
    return 1;
  }
  const char* name = Name();
  size_t len = name ? std::strlen(name) : 0;
  if (len + 1 >= capacity) return kAssetBufferTooSmall;
  std::memcpy(buffer, name ? name : "", len + 1);
  return 1;
}

void AssetName::Clear() {
  Drop(m_value);
  m_value = 0;
}

const char* AssetName::Name() const { return IsName() ? HandleChars(m_value >> 1) : nullptr; }

AssetName AssetName::FromValue(uint32_t value) {
  AssetName a;
  if (value == 0) return a;
  if ((value & 1) != 0) {
    a.m_value = value;
    return a;
  }
  // A handle with no text gives the empty name; otherwise the reference is taken here because the
  // destructor will drop one.
  if (HandleChars(value >> 1) == nullptr) return a;
  Retain(value);
  a.m_value = value;
  return a;
}

}  // namespace QvglCore
