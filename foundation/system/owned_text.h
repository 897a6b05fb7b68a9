// The storage that the game's owned texts share: a run of units with a terminating zero, kept inside
// the object while it fits (Inline units) and in a block of its own beyond that.
//
// Blocks supplies the memory: `static void* Get(size_t bytes)` (never null: it ends the program
// instead) and `static void Put(void* block)`. The capacity counts units without the terminator; a
// text made from units has exactly their count as capacity, an empty one the inline room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace System {

template <typename Unit, int32_t Inline, typename Blocks>
class OwnedText {
 public:
  static constexpr int32_t kInline = Inline;

  int32_t Length() const { return length_; }
  int32_t Capacity() const { return capacity_; }
  bool IsInline() const { return data_ == inlineText_; }

  // Room for n units. Inline room is taken up before any block is made; a new block is exactly n.
  void Reserve(int32_t n) {
    if (capacity_ >= n) return;
    if (n <= Inline && data_ == inlineText_) {
      capacity_ = n;
      return;
    }
    auto* block = static_cast<Unit*>(Blocks::Get((static_cast<size_t>(n) + 1) * sizeof(Unit)));
    std::memcpy(block, data_, (static_cast<size_t>(length_) + 1) * sizeof(Unit));
    if (data_ != inlineText_) Blocks::Put(data_);
    data_ = block;
    capacity_ = n;
  }

 protected:
  OwnedText() : length_(0), capacity_(Inline), data_(inlineText_) { inlineText_[0] = 0; }
  // units may be null when count is 0 (or to leave count units uninitialised).
  OwnedText(const Unit* units, int32_t count) { InitFrom(units, count); }
  OwnedText(const OwnedText& other) { InitFrom(other.data_, other.length_); }
  OwnedText(OwnedText&& other) noexcept : OwnedText() { SwapWith(other); }
  ~OwnedText() { FreeBlock(); }
  OwnedText& operator=(const OwnedText&) = delete;

  void InitFrom(const Unit* units, int32_t count) {
    length_ = count;
    capacity_ = count;
    data_ = count > Inline ? static_cast<Unit*>(Blocks::Get((static_cast<size_t>(count) + 1) * sizeof(Unit)))
                           : inlineText_;
    if (count > 0 && units != nullptr) std::memcpy(data_, units, static_cast<size_t>(count) * sizeof(Unit));
    data_[count] = 0;
  }

  void FreeBlock() {
    if (data_ != inlineText_) Blocks::Put(data_);
    data_ = inlineText_;
  }

  // Exchanges the texts; inline texts change objects by copy, blocks by pointer.
  void SwapWith(OwnedText& other) {
    if (&other == this) return;
    bool thisInline = data_ == inlineText_;
    bool otherInline = other.data_ == other.inlineText_;
    int32_t length = length_, capacity = capacity_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    other.length_ = length;
    other.capacity_ = capacity;
    Unit* thisData = data_;
    Unit* otherData = other.data_;
    if (thisInline || otherInline) {
      Unit buffer[Inline + 1];
      std::memcpy(buffer, inlineText_, sizeof buffer);
      std::memcpy(inlineText_, other.inlineText_, sizeof buffer);
      std::memcpy(other.inlineText_, buffer, sizeof buffer);
    }
    data_ = otherInline ? inlineText_ : otherData;
    other.data_ = thisInline ? other.inlineText_ : thisData;
  }

  // A copy of other replaces this text (a text assigned to itself stays as it is).
  void AssignFrom(const OwnedText& other) {
    if (&other == this) return;
    OwnedText copy(other);
    SwapWith(copy);
  }

  // Reserve for a source that may lie inside this text's own units: the pointer returned addresses
  // the same units after any move.
  const Unit* ReserveKeeping(int32_t n, const Unit* source) {
    bool inside = source != nullptr && source >= data_ && source <= data_ + length_;
    ptrdiff_t offset = inside ? source - data_ : 0;
    Reserve(n);
    return inside ? data_ + offset : source;
  }

  void SetLength(int32_t n) {
    length_ = n;
    data_[n] = 0;
  }

  int32_t length_;
  int32_t capacity_;
  Unit inlineText_[Inline + 1];
  Unit* data_;
};

}  // namespace System
