// Asset names: an asset named by text or by a numeric id, in one unsigned 32-bit value:
//   0          no asset;
//   even, > 0  a name: twice the intern handle of its text (`String::Handle`), one reference held;
//   odd        a numeric id, bit 0 included as stored and printed.
// The same value is what a linked object image holds in its AssetName fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvgl/core/string.h"

namespace QvglCore {

enum : int32_t {
  kAssetBufferTooSmall = -194,
  kAssetEvenId = -197,
};

class AssetName {
 public:
  AssetName() = default;
  // A text ending in "_0x" and eight hexadecimal digits is an id; any other text is a name.
  explicit AssetName(const char* text);
  AssetName(const AssetName& o) { Assign(o); }
  AssetName& operator=(const AssetName& o) {
    if (this != &o) Assign(o);
    return *this;
  }
  ~AssetName() { Clear(); }

  // Reads an id from a text ending in "_0x" and eight hexadecimal digits (at least 12 characters),
  // else interns the whole text as the name. An even id gives -197 and leaves the value 0.
  int32_t SetFromText(const char* text);
  void Assign(const AssetName& o);
  // Always a name, never parsed; null text gives 0.
  void AssignText(const char* text);
  // 0 gives 0; any other id is stored with bit 0 set.
  void SetId(uint32_t id);
  // "ASSET_0x%08x" for an id (capacity above 17), the name for a name (capacity above its length);
  // the empty text for no asset; -194 when the buffer is too small.
  int32_t GetText(char* buffer, size_t capacity) const;
  void Clear();

  uint32_t Value() const { return m_value; }
  bool IsId() const { return (m_value & 1) != 0; }
  bool IsName() const { return m_value != 0 && (m_value & 1) == 0; }
  // The name's text, or null for an id or no asset.
  const char* Name() const;
  // Takes a linked image's field value with a new reference (0 for a name that is not interned).
  static AssetName FromValue(uint32_t value);
  bool operator==(const AssetName& o) const { return m_value == o.m_value; }

 private:
  uint32_t m_value = 0;
};

}  // namespace QvglCore
