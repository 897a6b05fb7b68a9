// Values of the UI runtime: the header every script datum shares (class operations and one flag word),
// the twelve-bit reference count with saturation and release deferred to the release-at-end vector,
// the garbage collector's list of collectable values, pooled primitives, the member table of objects
// (VytNativeHash) and the small fixed-capacity VytValueVector.
//
// Every value lives in memory from the host table (slots 0 to 2). A fresh value has count 0 and sits
// in the release-at-end vector: whoever keeps it takes a reference, and the next drain destroys it
// when nobody did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "vyt/qvstring.h"

struct VytUserFunctions;
class VytNativeHash;

enum VytVirtualFunctionTable_Indices : uint32_t {
  kVytString = 1,
  kVytNone = 3,
  kVytRegister = 4,
  kVytBoolean = 5,
  kVytFloat = 6,
  kVytInteger = 7,
  kVytLookup = 8,
  kVytNativeFunction = 9,
  kVytScriptFunction = 10,
  kVytExtern = 11,
  kVytCIHFirst = 12,
  kVytCIHShape = 12,
  kVytCIHSprite = 13,
  kVytCIHButton = 14,
  kVytCIHText = 15,
  kVytCIHMorph = 17,
  kVytCIHMovie = 18,       // root instance of a loaded movie
  kVytCIHEmptyLevel = 19,  // an empty level (or target) holder
  kVytCIHLast = 19,
  kVytFrameStack = 20,
  kVytSound = 21,
  kVytArray = 22,
  kVytMathObj = 23,
  kVytKey = 24,
  kVytGlobal = 25,
  kVytScriptColour = 26,
  kVytObject = 27,
  kVytPrototype = 28,
  kVytDate = 29,
  kVytMovieClip = 30,
  kVytMouse = 31,
  kVytXmlNode = 32,
  kVytXml = 33,
  kVytXmlAttributes = 34,
  kVytLoadVars = 35,
  kVytTextFormat = 36,
  kVytGlobalExtensionObject = 38,
  kVytStage = 39,
  kVytErrorObject = 41,
  kVytStringObject = 42,
};

// Flag word bits.
enum : uint32_t {
  kVytClassMask = 0x3Fu,
  kVytRootShift = 6,
  kVytRootMask = 0xFFu << 6,
  kVytMarkBit = 1u << 14,
  kVytDefinedBit = 1u << 15,
  kVytCountShift = 16,
  kVytCountMask = 0xFFFu << 16,
  kVytDeferrableBit = 1u << 28,
  kVytSaturatedBit = 1u << 29,
  kVytReleaseAtEndBit = 1u << 30,
  kVytMaxRefCount = 4095,
};

struct VytValue {
  enum CihOnlyTag { CIH_ONLY };
  explicit VytValue(uint32_t classIndex);  // deferrable, registered in the release-at-end vector
  VytValue(uint32_t classIndex, CihOnlyTag);  // destroyed as soon as its count reaches zero

  // Class operations, in slot order.
  virtual void AddRef();
  virtual void Release();
  virtual void Destroy();
  virtual VytNativeHash* GetMemberHash() { return nullptr; }
  virtual bool HasMemberHash() { return false; }
  virtual bool IsProtoSet() { return false; }
  virtual void SetProtoSet(bool) {}
  virtual VytValue* GetNativeMember(const QVStringC&) { return nullptr; }
  virtual bool SetNativeMember(const QVStringC&, VytValue*) { return false; }
  virtual void Free() = 0;  // destroy the object and give its storage back
  virtual void DropReferences() {}
  virtual void ReleaseMembers() {}
  virtual bool IsCollectable() { return false; }
  virtual void MarkChildren() {}
  virtual ~VytValue() = default;

  uint32_t flags;

  // Flag word accessors.
  uint32_t getRefCount() const { return (flags & kVytCountMask) >> kVytCountShift; }
  void setRefCount(uint32_t n);
  uint32_t getVtblIndex() const { return flags & kVytClassMask; }
  void setVtblIndex(uint32_t i) { flags = (flags & ~kVytClassMask) | (i & kVytClassMask); }
  bool getGCMark() const { return flags & kVytMarkBit; }
  void setGCMark(bool on) { flags = on ? (flags | kVytMarkBit) : (flags & ~kVytMarkBit); }
  uint32_t getGCRoot() const { return (flags & kVytRootMask) >> kVytRootShift; }
  void setGCRoot(uint32_t n) { flags = (flags & ~kVytRootMask) | ((n << kVytRootShift) & kVytRootMask); }
  void incGCRoot() { setGCRoot(getGCRoot() + 1); }
  void decGCRoot() { setGCRoot(getGCRoot() - 1); }
  bool getIsDefined() const { return flags & kVytDefinedBit; }
  void setIsDefined(bool on) { flags = on ? (flags | kVytDefinedBit) : (flags & ~kVytDefinedBit); }
  bool GetMaxRefCountHit() const { return flags & kVytSaturatedBit; }
  void SetMaxRefCountHit() { flags |= kVytSaturatedBit; }
  void SetReleaseAtEnd() { flags |= kVytReleaseAtEndBit; }
  void ClearReleaseAtEnd() { flags &= ~kVytReleaseAtEndBit; }
  bool IsReleaseAtEnd() const { return flags & kVytReleaseAtEndBit; }
  bool IsDeferrable() const { return flags & kVytDeferrableBit; }

protected:
  // Registration of a new or reused value: bit 30 and a slot in the vector when there is room.
  void RegisterReleaseAtEnd();
};

// Type tests: the class index, and (except isNone and an accepted undefined holder) the defined bit.
inline bool vytIs(const VytValue* v, uint32_t c) {
  return v && v->getVtblIndex() == c && v->getIsDefined();
}
inline bool isNone(const VytValue* v) { return v && v->getVtblIndex() == kVytNone; }
inline bool isUndefined(const VytValue* v) { return !v || !v->getIsDefined(); }
inline bool isString(const VytValue* v) { return vytIs(v, kVytString) || vytIs(v, kVytStringObject); }
inline bool isBoolean(const VytValue* v) { return vytIs(v, kVytBoolean); }
inline bool isInteger(const VytValue* v) { return vytIs(v, kVytInteger); }
inline bool isFloat(const VytValue* v) { return vytIs(v, kVytFloat); }
inline bool isRegister(const VytValue* v) { return vytIs(v, kVytRegister); }
inline bool isLookup(const VytValue* v) { return vytIs(v, kVytLookup); }
inline bool isNativeFunction(const VytValue* v) { return vytIs(v, kVytNativeFunction); }
inline bool isScriptFunction(const VytValue* v) { return vytIs(v, kVytScriptFunction); }
inline bool isExtern(const VytValue* v) { return vytIs(v, kVytExtern); }
inline bool isFrameStack(const VytValue* v) { return vytIs(v, kVytFrameStack); }
inline bool isArray(const VytValue* v) { return vytIs(v, kVytArray); }
inline bool isSound(const VytValue* v) { return vytIs(v, kVytSound); }
inline bool isKey(const VytValue* v) { return vytIs(v, kVytKey); }
inline bool isMouse(const VytValue* v) { return vytIs(v, kVytMouse); }
inline bool isMath(const VytValue* v) { return vytIs(v, kVytMathObj); }
inline bool isScriptColour(const VytValue* v) { return vytIs(v, kVytScriptColour); }
inline bool isObject(const VytValue* v) { return vytIs(v, kVytObject); }
inline bool isPrototype(const VytValue* v) { return vytIs(v, kVytPrototype); }
inline bool isDate(const VytValue* v) { return vytIs(v, kVytDate); }
inline bool isTextFormat(const VytValue* v) { return vytIs(v, kVytTextFormat); }
inline bool isMovieClip(const VytValue* v) { return vytIs(v, kVytMovieClip); }
inline bool isStage(const VytValue* v) { return vytIs(v, kVytStage); }
inline bool isXmlNode(const VytValue* v) { return vytIs(v, kVytXmlNode); }
inline bool isXml(const VytValue* v) { return vytIs(v, kVytXml); }
inline bool isXmlAttributes(const VytValue* v) { return vytIs(v, kVytXmlAttributes); }
inline bool isLoadVars(const VytValue* v) { return vytIs(v, kVytLoadVars); }
inline bool isCIH(const VytValue* v, bool acceptUndefined = false) {
  if (!v) return false;
  uint32_t c = v->getVtblIndex();
  return c >= kVytCIHFirst && c <= kVytCIHLast && (acceptUndefined || v->getIsDefined());
}

// Count changes with the base rules inlined: every class but the undefined value, the extern value
// and the singletons (whose counting does nothing) counts through the base operations, so the common
// case needs no virtual call.
constexpr uint64_t kVytSelfCountingClasses =
    1ull << kVytNone | 1ull << kVytExtern | 1ull << kVytMathObj | 1ull << kVytKey | 1ull << kVytGlobal |
    1ull << kVytMouse | 1ull << kVytGlobalExtensionObject | 1ull << kVytStage;
[[gnu::always_inline]] inline bool VytCountsPlainly(const VytValue* v) {
  return !((kVytSelfCountingClasses >> (v->flags & kVytClassMask)) & 1u);
}
[[gnu::always_inline]] inline void VytCountUp(VytValue* v) {
  if (!VytCountsPlainly(v)) return;  // counting does nothing for these (their own operations are empty)
  if (v->getRefCount() < kVytMaxRefCount)
    v->flags += 1u << kVytCountShift;
  else
    v->AddRef();
}
[[gnu::always_inline]] inline void VytCountDown(VytValue* v) {
  if (!VytCountsPlainly(v)) return;
  if (v->getRefCount() >= 2)
    v->flags -= 1u << kVytCountShift;
  else
    v->Release();
}

// ---- the release-at-end vector and the collector's list ----------------------------------------

// A fixed-capacity vector of values. It takes no references of its own.
class VytValueVector {
public:
  bool Init(uint32_t capacity);  // false when the host gives no memory
  void Destroy();                // frees the slots (the values are left alone)
  bool PushValue(VytValue* v);   // full: clears the value's bit 30 and answers false
  VytValue* PopValue();
  VytValue* GetAt(uint32_t i) const { return slots_[i]; }
  void SetAt(uint32_t i, VytValue* v) { slots_[i] = v; }
  void RemoveAt(uint32_t i);
  bool IsVectorFull() const { return count_ >= capacity_; }
  uint32_t GetNumValues() const { return count_; }
  uint32_t Capacity() const { return capacity_; }

private:
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
  VytValue** slots_ = nullptr;
};

// Memory and state shared by all values; VytInitialise sets these up and VytShutdown takes them down.
bool VytValuesInitialise(const VytUserFunctions* table, uint32_t releaseAtEndCapacity);
void VytValuesShutdown();  // drains the vector, empties the pools, frees the vector
void* VytAlloc(uint32_t size);
void VytFree(void* block, uint32_t size);
VytValueVector* VytReleaseAtEndVector();
// Destroys, last first, every parked value whose count is zero; the others only lose bit 30.
void VytDrainReleaseAtEnd();
// Gives the pooled primitives' storage back to the host: the three pools of booleans, integers and
// floats, then the free strings.
void VytTrimValuePools();
void PurgeBooleanPool();
void PurgeIntegerPool();
void PurgeFloatPool();
// The one undefined value.
extern VytValue* g_vytUndefinedValue;
inline VytValue* VytUndefinedValue() { return g_vytUndefinedValue; }
// The last step of VytValuesShutdown: destroys the undefined value (VytDestroyUndefinedValue), then the
// extern value of the built-in objects when there is one. Nothing may refer to either afterwards.
void DestroyUndefinedAndExtern();
void VytDestroyUndefinedValue();

// The two-pointer link in front of every collectable value; the head is the newest value.
struct GCLinkedList {
  VytValue* prev;
  VytValue* next;
};
namespace VytGC {
GCLinkedList* GetGCLinkedList(VytValue* v);
VytValue* GetNextGCVytValue(VytValue* v);
VytValue* GetPrevGCVytValue(VytValue* v);
VytValue* Head();
void Link(VytValue* v);
void Unlink(VytValue* v);
// While set, a count that falls to zero leaves collectable values to the collector.
void SetReleasingUnmarked(bool on);
bool IsReleasingUnmarked();
}  // namespace VytGC

// Makes a collectable value of type T with its link block in front, linked at the head of the list.
template <class T, class... A>
T* VytNewCollectable(A&&... args) {
  void* block = VytAlloc(sizeof(GCLinkedList) + sizeof(T));
  if (!block) return nullptr;
  auto* link = static_cast<GCLinkedList*>(block);
  link->prev = link->next = nullptr;
  T* v = new (link + 1) T(static_cast<A&&>(args)...);
  VytGC::Link(v);
  return v;
}
template <class T>
void VytDeleteCollectable(T* v) {
  VytGC::Unlink(v);
  GCLinkedList* link = VytGC::GetGCLinkedList(v);
  v->~T();
  VytFree(link, sizeof(GCLinkedList) + sizeof(T));
}
// A plain (not collectable) value.
template <class T, class... A>
T* VytNewPlain(A&&... args) {
  void* block = VytAlloc(sizeof(T));
  return block ? new (block) T(static_cast<A&&>(args)...) : nullptr;
}
template <class T>
void VytDeletePlain(T* v) {
  v->~T();
  VytFree(v, sizeof(T));
}

// ---- primitives ---------------------------------------------------------------------------------

struct VytNone final : VytValue {
  VytNone();
  void AddRef() override {}
  void Release() override {}
  void Free() override;
};

struct VytBoolean final : VytValue {
  static VytBoolean* Create(bool b);
  bool GetBool() const { return value; }
  void Destroy() override;
  void Free() override;
  bool value = false;
  VytBoolean* nextFree = nullptr;
  VytBoolean() : VytValue(kVytBoolean) {}
  // A value that never enters the release-at-end vector (shared results whose count is pinned).
  explicit VytBoolean(CihOnlyTag) : VytValue(kVytBoolean, CIH_ONLY) {}
};

struct VytInteger final : VytValue {
  static VytInteger* Create(int32_t i);
  void Destroy() override;
  void Free() override;
  int32_t value = 0;
  VytInteger* nextFree = nullptr;
  VytInteger() : VytValue(kVytInteger) {}
  explicit VytInteger(CihOnlyTag) : VytValue(kVytInteger, CIH_ONLY) {}
};

struct VytFloat final : VytValue {
  static VytFloat* Create(float f);
  float GetFloat() const { return value; }
  void Destroy() override;
  void Free() override;
  float value = 0;
  VytFloat* nextFree = nullptr;
  VytFloat() : VytValue(kVytFloat) {}
};

struct VytString final : VytValue {
  static VytString* Create();
  static VytString* Create(const char* text);
  void SetText(const char* text) { text_ = text; }
  VytValue* GetNativeMember(const QVStringC& name) override;  // "length" and the String methods
  const QVStringC& Text() const { return text_; }
  QVStringC& Text() { return text_; }
  void Destroy() override;
  void Free() override;
  QVStringC text_;
  VytString* link = nullptr;  // free list, or the chain of the interned table
  VytString() : VytValue(kVytString) {}
};

// A reference to an interpreter register or to an entry of the current constant pool.
struct VytRegister final : VytValue {
  static VytRegister* Create(int32_t index);
  void Free() override { VytDeletePlain(this); }
  int32_t index = 0;
  VytRegister() : VytValue(kVytRegister) {}
};
struct VytLookup final : VytValue {
  static VytLookup* Create(int32_t index);
  void Free() override { VytDeletePlain(this); }
  int32_t index = 0;
  VytLookup() : VytValue(kVytLookup) {}
};

// ---- member tables and objects ------------------------------------------------------------------

struct VytHashItem {
  QVStringC name;  // invalid: never used; the shared empty text: deleted; else a live name
  VytValue* value;
};

// Counts every change of any member table (a store, a removal, a "__proto__" or "prototype" link, a
// table made or destroyed). What was found by name stays true while it is unchanged.
extern uint64_t g_vytTableEpoch;
// The last layout stamp handed out. A table takes a fresh one whenever the names it holds, where they
// sit, or its "__proto__" link change (a member's value changing between two values is no such change),
// so a stamp is never seen on two layouts: where a walk of tables found a name stays right while every
// table it passed shows the stamp it showed then.
extern uint64_t g_vytLayoutStamp;

class VytNativeHash {
public:
  explicit VytNativeHash(uint32_t size = 8) : size_(size), stamp_(++g_vytLayoutStamp) {}
  ~VytNativeHash();  // releases every member and the two special fields

  bool FirstAllocation();  // allocate and clear the item array
  bool IsEmpty() const { return items_ == nullptr; }
  uint32_t Size() const { return size_; }

  VytValue* Lookup(const QVStringC& name) const;  // none when absent
  int FindIndex(const QVStringC& name) const;     // item index, -1 when absent (not the special names)
  // Stores with a reference (releasing the old value); a store of none removes. False when the host
  // gives no memory.
  bool Set(const QVStringC& name, VytValue* value);
  void Remove(const QVStringC& name) { Set(name, nullptr); }
  int First() const;        // first live item, -1 when none
  int Next(int after) const;
  const QVStringC& NameAt(int i) const { return items_[i].name; }
  VytValue* GetAt(int i) const { return items_[i].value; }
  void SetAt(int i, VytValue* v);        // reference to the new value, release of the old
  void OverwriteAt(int i, VytValue* v);  // reference to the new value, the old left alone
  void UnsetAt(int i);                   // release and clear, leaving a deleted slot
  void Clear();                          // release every member and name, keep the item array

  VytValue* Get__Proto__() const { return proto_; }
  VytValue* GetPrototype() const { return prototype_; }
  void Set__Proto__(VytValue* v);
  void Unset__Proto__() { Set__Proto__(nullptr); }
  void SetPrototype(VytValue* v);
  void UnsetPrototype() { SetPrototype(nullptr); }

  // The layout stamp, and the item array it describes (none before the first store).
  uint64_t Stamp() const { return stamp_; }
  const VytHashItem* Items() const { return items_; }
  // The value at a live item's index, for a caller that found the index under the current stamp.
  VytValue* ValueAt(int i) const { return items_[i].value; }
  // Replaces a live item's value by another (neither none) without a new stamp: reference to the new,
  // release of the old.
  void ReplaceAt(int i, VytValue* v);
  // Puts one of the runtime's shared whole numbers (never freed by counting) over another without
  // counting either.
  void SwapShared(int i, VytValue* v) { items_[i].value = v; }

  static bool IsProtoName(const QVStringC& name);      // "__proto__", any case
  static bool IsPrototypeName(const QVStringC& name);  // "prototype", any case

private:
  struct Window {
    int home, forwardEnd, backwardEnd;
  };
  Window WindowFor(uint16_t hash) const;
  bool Grow();
  static bool InsertRaw(VytHashItem* items, uint32_t size, VytHashItem& item);

  void Restamp() { stamp_ = ++g_vytLayoutStamp; }

  uint32_t size_;
  uint64_t stamp_;
  VytHashItem* items_ = nullptr;
  VytValue* proto_ = nullptr;
  VytValue* prototype_ = nullptr;
};

// A plain script object: member table and option word (low byte and bits 8-9; bit 8 proto set).
struct VytObject : VytValue {
  explicit VytObject(uint32_t tableSize = 8, uint32_t classIndex = kVytObject)
      : VytValue(classIndex), members(tableSize) {}
  VytNativeHash* GetMemberHash() override { return &members; }
  bool HasMemberHash() override { return true; }
  bool IsProtoSet() override { return options & 0x100u; }
  void SetProtoSet(bool on) override { options = on ? (options | 0x100u) : (options & ~0x100u); }
  void ReleaseMembers() override { members.Clear(); members.Unset__Proto__(); members.UnsetPrototype(); }
  bool IsCollectable() override { return true; }
  void MarkChildren() override;
  void Free() override { VytDeleteCollectable(this); }
  void Set__Proto__(VytValue* v) { members.Set__Proto__(v); }
  void SetPrototype(VytValue* v) { members.SetPrototype(v); }
  // Plain objects and the Object class answer "registerClass" (exact case) natively.
  VytValue* GetNativeMember(const QVStringC& name) override;

  VytNativeHash members;
  uint32_t options = 0;
};

using VytNativeFn = VytValue* (*)(VytValue* thisValue, int argumentCount);

struct VytNativeFunction final : VytObject {
  explicit VytNativeFunction(VytNativeFn f) : VytObject(8, kVytNativeFunction), fn(f) {}
  void Free() override { VytDeleteCollectable(this); }
  VytNativeFn fn;
};

// One scope of local variables, linked to the scope it was opened in.
struct VytFrameStack final : VytObject {
  explicit VytFrameStack(VytFrameStack* parentScope, uint32_t tableSize = 4);
  static VytFrameStack* Create(VytFrameStack* parentScope, uint32_t tableSize = 4);
  VytValue* Lookup(const QVStringC& name) const { return members.Lookup(name); }
  bool Set(const QVStringC& name, VytValue* v) { return members.Set(name, v); }
  bool SetInLocalScope(const QVStringC& name, VytValue* v) { return members.Set(name, v); }
  bool ExistsInLocalScope(const QVStringC& name) const;
  // The value from the first scope along the chain that has the name, or none.
  VytValue* GetInScopeChain(const QVStringC& name) const;
  // Stores in the first scope that has the name; false (nothing stored) when none has it.
  bool SetWhereExistsInScopeChain(const QVStringC& name, VytValue* v);
  void ClearScope() { members.Clear(); }
  void ReleaseMembers() override;
  void MarkChildren() override;
  void Free() override { VytDeleteCollectable(this); }
  VytFrameStack* parent;  // counted, or none
};

// A typed token without members for the built-ins that need one: header only, not collectable.
struct VytBareValue final : VytValue {
  explicit VytBareValue(uint32_t classIndex) : VytValue(classIndex, CIH_ONLY) {}
  void Free() override { VytDeletePlain(this); }
};

namespace VytExtObject {
VytObject* CreateNewVytObject();
VytObject* CreateNewVytObject(uint32_t tableSize);
VytNativeFunction* CreateNewVytFunction(VytNativeFn fn);
VytValue* GetUndefinedValue();
}  // namespace VytExtObject

// Marks a value and what it holds (the collector's step; the walk belongs to the collector).
void VytMarkValue(VytValue* v);

// Casts: the value itself, unchecked (c_string answers a string object's wrapped string).
inline VytBoolean* c_boolean(VytValue* v) { return static_cast<VytBoolean*>(v); }
inline VytInteger* c_integer(VytValue* v) { return static_cast<VytInteger*>(v); }
inline VytFloat* c_float(VytValue* v) { return static_cast<VytFloat*>(v); }
inline VytString* c_string(VytValue* v) { return static_cast<VytString*>(v); }
inline VytRegister* c_register(VytValue* v) { return static_cast<VytRegister*>(v); }
inline VytLookup* c_lookup(VytValue* v) { return static_cast<VytLookup*>(v); }
inline VytObject* c_object(VytValue* v) { return static_cast<VytObject*>(v); }
inline VytNativeFunction* c_nativefunction(VytValue* v) { return static_cast<VytNativeFunction*>(v); }
inline VytFrameStack* c_framestack(VytValue* v) { return static_cast<VytFrameStack*>(v); }
