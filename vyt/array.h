// The script array (class 22): a growable vector of counted element references with the Array methods.
// A slot that was never written, or lies past the length, is a hole and reads as the undefined value.
#pragma once

#include <cstdint>

#include "vyt/value.h"

struct VytArray final : VytObject {
  VytArray() : VytObject(8, kVytArray) {}
  ~VytArray() override;
  // A new empty array, registered for release at the end of the frame like every new value.
  static VytArray* Create();

  // Negative indices are ignored; the length rises to index + 1 when needed. A value of none stores
  // the undefined value. False when the host gives no memory.
  bool SetElement(int32_t index, VytValue* value);
  // The element, or the undefined value for a hole or an index outside 0..length-1.
  VytValue* GetElement(int32_t index) const;
  // Appends with a reference.
  bool Push(VytValue* value) { return SetElement(length, value); }
  // The elements' texts joined by the separator; holes give empty texts.
  QVStringC Join(const char* separator) const;
  int32_t Length() const { return length; }

  VytValue* GetNativeMember(const QVStringC& name) override;
  bool SetNativeMember(const QVStringC& name, VytValue* value) override;
  void ReleaseMembers() override;  // the elements too: the length drops to 0
  void MarkChildren() override;
  void Free() override { VytDeleteCollectable(this); }

  // Storage for at least n elements (powers of two from 8), new slots holes.
  bool Reserve(int32_t n);
  void ReleaseElements();

  VytValue** items = nullptr;
  int32_t capacity = 0;
  int32_t length = 0;
};

inline VytArray* c_array(VytValue* v) { return static_cast<VytArray*>(v); }

namespace VytArrayCache {
void Release();
void Mark();
}  // namespace VytArrayCache

// Interface lists: a class that implements interfaces keeps the interfaces' prototypes in an array
// member, and the objects it constructs get the same list, so that instance tests can answer for an
// interface as well as for the prototype chain. The count (at most 255) lives in the low byte of the
// option word; 0 means no list.
void VytSetInterfaces(VytObject* object, VytArray* list, int32_t count);
// The count and the list, or 0 when the value keeps none (or its list member was replaced by something
// that is no array).
int32_t VytGetInterfaces(VytValue* value, VytArray** list);
