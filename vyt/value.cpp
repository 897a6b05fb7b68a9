/*
 * Carries script values from allocation to release: the host table supplies memory, reference
 * counts decide lifetime, and a vector of parked values postpones destruction until a drain.
 * VytValuesInitialise has to run before a value is made, and VytValuesShutdown undoes it in a
 * fixed order. When a count reaches zero, Release leaves the value to the collector, pins it,
 * parks it or destroys it. Destroyed booleans, integers, floats and strings go to free lists,
 * which their Create functions try first. Objects and scopes keep members in VytNativeHash, where
 * replacing or removing a member can start the same release path again.
 */
#include "vyt/value.h"

#include "vyt/user_functions.h"

namespace {

// While this is null, VytAlloc answers none and VytFree does nothing, so it is set first and
// cleared last.
const VytUserFunctions* g_table = nullptr;
VytValueVector g_releaseAtEnd;
// While false, nothing is parked: a count that falls to zero ends in immediate destruction.
bool g_haveReleaseAtEnd = false;
VytValue* g_gcHead = nullptr;
bool g_releasingUnmarked = false;

}  // namespace

uint64_t g_vytTableEpoch = 1;
VytValue* g_vytUndefinedValue = nullptr;
uint64_t g_vytLayoutStamp = 0;

namespace {

VytBoolean* g_freeBooleans = nullptr;
VytInteger* g_freeIntegers = nullptr;
VytFloat* g_freeFloats = nullptr;
VytString* g_freeStrings = nullptr;

uint16_t hashOf(const QVStringC& name) {
  // Zero stands for a hash not yet computed.
  uint16_t h = name.GetHashValue();
  // The hash is a cache kept in the shared block: filling it in does not change the text.
  return h ? h : const_cast<QVStringC&>(name).UpdateHashValue();
}

bool sameName(const QVStringC& a, const QVStringC& b) {
  // Shared text blocks settle the common case. Otherwise the hashes must agree before the slower
  // comparison runs, so names differing in case match only because their hashes are equal too.
  if (a.Data() == b.Data()) return true;
  return hashOf(a) == hashOf(b) && a.EqualNoCase(b);
}

bool isLive(const VytHashItem& item) { return item.name.IsValid() && !item.name.IsEmpty(); }
bool isDeleted(const VytHashItem& item) { return item.name.IsValid() && item.name.IsEmpty(); }

// Pooled primitives: reuse a parked value or make a new one, then register it again.
template <class T>
T* takePooled(T*& freeList) {
  T* v = freeList;
  if (v) {
    freeList = v->nextFree;
    v->nextFree = nullptr;
    return v;
  }
  // The constructor of a new value registers it for release. A reused one skips the constructor,
  // so the caller has to register it.
  return VytNewPlain<T>();
}

}  // namespace

// ---- memory -------------------------------------------------------------------------------------

void* VytAlloc(uint32_t size) { return g_table && g_table->alloc ? g_table->alloc(size) : nullptr; }

// The size must be the one the block was allocated with, since a sized free slot receives it
// unchanged.
void VytFree(void* block, uint32_t size) {
  if (!block || !g_table) return;
  if (g_table->freeSized)
    g_table->freeSized(block, size);
  else if (g_table->free)
    g_table->free(block);
}

bool VytValuesInitialise(const VytUserFunctions* table, uint32_t releaseAtEndCapacity) {
  g_table = table;
  // Needs g_table already set, because the slots come from VytAlloc.
  g_haveReleaseAtEnd = g_releaseAtEnd.Init(releaseAtEndCapacity);
  if (!g_vytUndefinedValue) g_vytUndefinedValue = VytNewPlain<VytNone>();
  return g_haveReleaseAtEnd && g_vytUndefinedValue;
}

void VytValuesShutdown() {
  // The order matters. Draining can send primitives to the pools, so the pools are emptied after
  // it, and the host table goes last because every free before that still needs it.
  VytDrainReleaseAtEnd();
  VytTrimValuePools();
  g_releaseAtEnd.Destroy();
  g_haveReleaseAtEnd = false;
  DestroyUndefinedAndExtern();
  g_table = nullptr;
}

VytValueVector* VytReleaseAtEndVector() { return g_haveReleaseAtEnd ? &g_releaseAtEnd : nullptr; }

void VytDrainReleaseAtEnd() {
  if (!g_haveReleaseAtEnd) return;
  // Destroying a value may park others (its members): they are appended and taken in turn.
  while (g_releaseAtEnd.GetNumValues()) {
    VytValue* v = g_releaseAtEnd.PopValue();
    // Cleared before the count is tested, so a value that survives can be parked again later. With
    // A, B and C parked at counts 0, 1 and 0, C is destroyed, B only leaves the vector, and A is
    // destroyed.
    v->ClearReleaseAtEnd();
    if (v->getRefCount() == 0) v->Destroy();
  }
}

// The head moves on before the entry is deleted, because the link to the next one lies inside the
// storage being freed.
void PurgeBooleanPool() {
  while (VytBoolean* v = g_freeBooleans) g_freeBooleans = v->nextFree, VytDeletePlain(v);
}
void PurgeIntegerPool() {
  while (VytInteger* v = g_freeIntegers) g_freeIntegers = v->nextFree, VytDeletePlain(v);
}
void PurgeFloatPool() {
  while (VytFloat* v = g_freeFloats) g_freeFloats = v->nextFree, VytDeletePlain(v);
}

void VytTrimValuePools() {
  PurgeBooleanPool();
  PurgeIntegerPool();
  PurgeFloatPool();
  while (VytString* v = g_freeStrings) g_freeStrings = v->link, VytDeletePlain(v);
}


void VytDestroyUndefinedValue() {
  // Calls Free directly: this value's Release is empty, so counting could not destroy it.
  if (g_vytUndefinedValue) g_vytUndefinedValue->Free();
  g_vytUndefinedValue = nullptr;
}

// ---- the value header ---------------------------------------------------------------------------

VytValue::VytValue(uint32_t classIndex) : flags((classIndex & kVytClassMask) | kVytDefinedBit | kVytDeferrableBit) {
  // Script functions and prototypes are kept by their definitions from the start.
  if (classIndex != kVytScriptFunction && classIndex != kVytPrototype) RegisterReleaseAtEnd();
}

// Without the deferrable bit, Release skips the vector and goes straight to Destroy.
VytValue::VytValue(uint32_t classIndex, CihOnlyTag) : flags((classIndex & kVytClassMask) | kVytDefinedBit) {}

void VytValue::RegisterReleaseAtEnd() {
  flags &= ~kVytSaturatedBit;
  // Bit 30 must be set only for a value that really has a slot, because Release takes the bit as
  // proof that a drain will come to it.
  if (g_haveReleaseAtEnd && !g_releaseAtEnd.IsVectorFull()) {
    SetReleaseAtEnd();
    g_releaseAtEnd.PushValue(this);
  } else {
    ClearReleaseAtEnd();
  }
}

void VytValue::setRefCount(uint32_t n) {
  // The count has twelve bits. An AddRef at 4095 asks for 4096, stays at 4095 and sets the
  // saturated bit, since the true number of holders is no longer known.
  if (n > kVytMaxRefCount) {
    n = kVytMaxRefCount;
    flags |= kVytSaturatedBit;
  }
  flags = (flags & ~kVytCountMask) | (n << kVytCountShift);
}

void VytValue::AddRef() { setRefCount(getRefCount() + 1); }

void VytValue::Release() {
  uint32_t c = getRefCount();
  if (c == 0) {
    // A count that would go below zero makes the value permanent rather than wrapping.
    setRefCount(kVytMaxRefCount + 1);
    return;
  }
  setRefCount(--c);
  if (c) return;
  // During a collection the collector frees these itself. Parking or destroying one here would
  // free it a second time.
  if (g_releasingUnmarked && IsCollectable()) return;
  // A saturated count may reach zero while holders remain, so it goes back to 4095 and counting
  // never destroys the value.
  if (flags & kVytSaturatedBit) {
    setRefCount(kVytMaxRefCount);
    return;
  }
  if (flags & kVytDeferrableBit) {
    // Already in the vector. A second entry would let the drain reach the value again after
    // destroying it.
    if (IsReleaseAtEnd()) return;
    if (g_haveReleaseAtEnd && !g_releaseAtEnd.IsVectorFull()) {
      SetReleaseAtEnd();
      g_releaseAtEnd.PushValue(this);
      return;
    }
  }
  // Reached by values that cannot be deferred, and by deferrable ones when the vector is full or
  // absent.
  Destroy();
}

void VytValue::Destroy() {
  // Free comes last because it gives back the storage the first two steps still use. The pooled
  // primitives override Destroy and skip all three.
  DropReferences();
  ReleaseMembers();
  Free();
}

// ---- vector -------------------------------------------------------------------------------------

bool VytValueVector::Init(uint32_t capacity) {
  Destroy();
  // Capacity zero succeeds but leaves a vector that always reads as full, so no value is ever
  // parked.
  if (capacity == 0) return true;
  slots_ = static_cast<VytValue**>(VytAlloc(capacity * static_cast<uint32_t>(sizeof(VytValue*))));
  if (!slots_) return false;
  capacity_ = capacity;
  count_ = 0;
  return true;
}

void VytValueVector::Destroy() {
  if (slots_) VytFree(slots_, capacity_ * static_cast<uint32_t>(sizeof(VytValue*)));
  slots_ = nullptr;
  capacity_ = count_ = 0;
}

bool VytValueVector::PushValue(VytValue* v) {
  if (count_ >= capacity_) {
    // The caller sets bit 30 before pushing, so a refused value must lose it again.
    v->ClearReleaseAtEnd();
    return false;
  }
  slots_[count_++] = v;
  return true;
}

VytValue* VytValueVector::PopValue() { return count_ ? slots_[--count_] : nullptr; }

void VytValueVector::RemoveAt(uint32_t i) {
  if (i >= count_) return;
  // Closes the gap and keeps the order: removing index 1 from A, B, C, D leaves A, C, D and
  // empties the last slot.
  for (uint32_t j = i + 1; j < count_; ++j) slots_[j - 1] = slots_[j];
  slots_[--count_] = nullptr;
}

// ---- the collector's list -----------------------------------------------------------------------

namespace VytGC {
// Valid only for values made by VytNewCollectable, which puts the link block directly in front of
// the value.
GCLinkedList* GetGCLinkedList(VytValue* v) { return reinterpret_cast<GCLinkedList*>(v) - 1; }
VytValue* GetNextGCVytValue(VytValue* v) { return GetGCLinkedList(v)->next; }
VytValue* GetPrevGCVytValue(VytValue* v) { return GetGCLinkedList(v)->prev; }
VytValue* Head() { return g_gcHead; }
void Link(VytValue* v) {
  GCLinkedList* l = GetGCLinkedList(v);
  l->prev = nullptr;
  l->next = g_gcHead;
  if (g_gcHead) GetGCLinkedList(g_gcHead)->prev = v;
  g_gcHead = v;
}
void Unlink(VytValue* v) {
  GCLinkedList* l = GetGCLinkedList(v);
  if (l->prev) GetGCLinkedList(l->prev)->next = l->next;
  if (l->next) GetGCLinkedList(l->next)->prev = l->prev;
  if (g_gcHead == v) g_gcHead = l->next;
  // The links are wiped, so a walk that deletes values has to read the next pointer before
  // unlinking.
  l->prev = l->next = nullptr;
}
void SetReleasingUnmarked(bool on) { g_releasingUnmarked = on; }
bool IsReleasingUnmarked() { return g_releasingUnmarked; }
}  // namespace VytGC

void VytMarkValue(VytValue* v) {
  // The mark is set before the children are visited, which ends the walk on cycles. Marks left
  // from an earlier walk would hide whole branches, so they have to be cleared between walks.
  if (!v || v->getGCMark()) return;
  v->setGCMark(true);
  v->MarkChildren();
}

// ---- primitives ---------------------------------------------------------------------------------

VytNone::VytNone() : VytValue(kVytNone, CIH_ONLY) {
  setIsDefined(false);
  // Only a formal count, as this class's AddRef and Release do nothing.
  setRefCount(kVytMaxRefCount);
}
void VytNone::Free() { VytDeletePlain(this); }

VytBoolean* VytBoolean::Create(bool b) {
  // Read before takePooled changes the list head. A new boolean was registered by its constructor,
  // and registering it again would give it two slots in the vector.
  bool reused = g_freeBooleans != nullptr;
  VytBoolean* v = takePooled(g_freeBooleans);
  if (!v) return nullptr;
  v->value = b;
  if (reused) v->RegisterReleaseAtEnd();
  return v;
}
void VytBoolean::Destroy() {
  // Keeps class, defined and deferrable bits, and drops count, mark, root, saturation and bit 30,
  // so the parked value starts again like a fresh one with count zero.
  flags &= kVytClassMask | kVytDefinedBit | kVytDeferrableBit;
  nextFree = g_freeBooleans;
  g_freeBooleans = this;
}
void VytBoolean::Free() { VytDeletePlain(this); }

VytInteger* VytInteger::Create(int32_t i) {
  // Same rule as for booleans: only a reused value is registered here.
  bool reused = g_freeIntegers != nullptr;
  VytInteger* v = takePooled(g_freeIntegers);
  if (!v) return nullptr;
  v->value = i;
  if (reused) v->RegisterReleaseAtEnd();
  return v;
}
void VytInteger::Destroy() {
  flags &= kVytClassMask | kVytDefinedBit | kVytDeferrableBit;
  nextFree = g_freeIntegers;
  g_freeIntegers = this;
}
void VytInteger::Free() { VytDeletePlain(this); }

VytFloat* VytFloat::Create(float f) {
  bool reused = g_freeFloats != nullptr;
  VytFloat* v = takePooled(g_freeFloats);
  if (!v) return nullptr;
  v->value = f;
  if (reused) v->RegisterReleaseAtEnd();
  return v;
}
void VytFloat::Destroy() {
  flags &= kVytClassMask | kVytDefinedBit | kVytDeferrableBit;
  nextFree = g_freeFloats;
  g_freeFloats = this;
}
void VytFloat::Free() { VytDeletePlain(this); }

VytString* VytString::Create() {
  VytString* v = g_freeStrings;
  if (v) {
    // The link field serves the free list here, so it is reset before the string is handed out.
    g_freeStrings = v->link;
    v->link = nullptr;
    v->text_.Clear();
    v->RegisterReleaseAtEnd();
    return v;
  }
  return VytNewPlain<VytString>();
}
VytString* VytString::Create(const char* text) {
  VytString* v = Create();
  // An allocation failure is passed on as none.
  if (v) v->text_ = text;
  return v;
}
void VytString::Destroy() {
  flags &= kVytClassMask | kVytDefinedBit | kVytDeferrableBit;
  text_.Clear();  // a parked string holds no text block
  link = g_freeStrings;
  g_freeStrings = this;
}
void VytString::Free() { VytDeletePlain(this); }

VytRegister* VytRegister::Create(int32_t index) {
  // Not pooled: these use the base Destroy, which frees the storage.
  VytRegister* v = VytNewPlain<VytRegister>();
  if (v) v->index = index;
  return v;
}
VytLookup* VytLookup::Create(int32_t index) {
  VytLookup* v = VytNewPlain<VytLookup>();
  if (v) v->index = index;
  return v;
}

// ---- member tables ------------------------------------------------------------------------------

bool VytNativeHash::IsProtoName(const QVStringC& name) {
  // Length and hash reject nearly all names before the text comparison. The constant must equal
  // what UpdateHashValue computes for this text, so a change to the hash function means changing
  // it here and in IsPrototypeName.
  return name.Size() == 9 && hashOf(name) == 27581 && name.EqualNoCase("__proto__");
}
bool VytNativeHash::IsPrototypeName(const QVStringC& name) {
  return name.Size() == 9 && hashOf(name) == 1689 && name.EqualNoCase("prototype");
}

VytNativeHash::~VytNativeHash() {
  // Tells holders of remembered lookups that this table's results are no longer valid.
  ++g_vytTableEpoch;
  Restamp();
  if (items_) {
    for (uint32_t i = 0; i < size_; ++i) {
      // Only live items own a reference.
      if (isLive(items_[i]) && items_[i].value) VytCountDown(items_[i].value);
      items_[i].~VytHashItem();
    }
    VytFree(items_, size_ * static_cast<uint32_t>(sizeof(VytHashItem)));
    items_ = nullptr;
  }
  Set__Proto__(nullptr);
  SetPrototype(nullptr);
}

static VytHashItem* newItems(uint32_t size) {
  auto* items = static_cast<VytHashItem*>(VytAlloc(size * static_cast<uint32_t>(sizeof(VytHashItem))));
  if (!items) return nullptr;
  for (uint32_t i = 0; i < size; ++i) {
    new (&items[i]) VytHashItem();
    // Marks the slot as never used, which ends a probe. An empty name would read as deleted and
    // let the probe run on.
    items[i].name.Invalidate();
    items[i].value = nullptr;
  }
  return items;
}

bool VytNativeHash::FirstAllocation() {
  if (items_) return true;
  ++g_vytTableEpoch;
  Restamp();
  // The array is made only at the first store, so an object without members costs no item memory.
  // Size zero becomes 8.
  if (size_ == 0) size_ = 8;
  items_ = newItems(size_);
  return items_ != nullptr;
}

// The bounded probe window around a name's home slot.
static void windowFor(uint32_t size, uint16_t hash, int& home, int& fwd, int& back) {
  int last = static_cast<int>(size) - 1;
  // The mask reaches every slot only when the size is a power of two. Doubling in Grow preserves
  // that.
  home = hash & last;
  // The window holds at most 17 slots and is shifted inward at the ends. With 64 slots, home 20
  // gives 12 to 28, home 60 gives 47 to 63, and home 3 gives 0 to 16. With 8 slots it is the whole
  // table.
  if (home + 8 > last) {
    fwd = last;
    back = static_cast<int>(size) - 17 < 0 ? 0 : static_cast<int>(size) - 17;
  } else if (home >= 8) {
    fwd = home + 8;
    back = home - 8;
  } else {
    fwd = 16 < last ? 16 : last;
    back = 0;
  }
}

VytNativeHash::Window VytNativeHash::WindowFor(uint16_t hash) const {
  Window w{};
  windowFor(size_, hash, w.home, w.forwardEnd, w.backwardEnd);
  return w;
}

int VytNativeHash::FindIndex(const QVStringC& name) const {
  if (!items_ || name.Size() == 0) return -1;
  Window w = WindowFor(hashOf(name));
  const VytHashItem& home = items_[w.home];
  // A never-used slot ends the search in both directions. This holds because stores probe in the
  // same order (home, forward, backward) and take the first such slot, while single removals leave
  // deleted slots behind.
  if (!home.name.IsValid()) return -1;
  if (isLive(home) && sameName(home.name, name)) return w.home;
  for (int i = w.home + 1; i <= w.forwardEnd; ++i) {
    if (!items_[i].name.IsValid()) return -1;
    if (isLive(items_[i]) && sameName(items_[i].name, name)) return i;
  }
  for (int i = w.home - 1; i >= w.backwardEnd; --i) {
    if (!items_[i].name.IsValid()) return -1;
    if (isLive(items_[i]) && sameName(items_[i].name, name)) return i;
  }
  return -1;
}

VytValue* VytNativeHash::Lookup(const QVStringC& name) const {
  // The two special names live in their own fields and never in the item array.
  if (IsProtoName(name)) return proto_;
  if (IsPrototypeName(name)) return prototype_;
  int i = FindIndex(name);
  return i >= 0 ? items_[i].value : nullptr;
}

bool VytNativeHash::InsertRaw(VytHashItem* items, uint32_t size, VytHashItem& item) {
  int home, fwd, back;
  windowFor(size, hashOf(item.name), home, fwd, back);
  auto take = [&](int i) {
    // Moves the existing reference without counting. The target array is fresh, so it has no
    // deleted slots or duplicates to look for.
    items[i].name = item.name;
    items[i].value = item.value;
    return true;
  };
  if (!items[home].name.IsValid()) return take(home);
  for (int i = home + 1; i <= fwd; ++i)
    if (!items[i].name.IsValid()) return take(i);
  for (int i = home - 1; i >= back; --i)
    if (!items[i].name.IsValid()) return take(i);
  return false;
}

bool VytNativeHash::Grow() {
  ++g_vytTableEpoch;
  Restamp();
  // Doubles until every live item fits its window: 64 tries 128, then 256 if one window overflows.
  // Deleted slots are left behind. The old array stays in use until a new one is complete, so a
  // failure loses no members.
  for (uint32_t newSize = size_ * 2; newSize && newSize <= (1u << 20); newSize *= 2) {
    VytHashItem* fresh = newItems(newSize);
    if (!fresh) return false;
    bool ok = true;
    for (uint32_t i = 0; i < size_ && ok; ++i)
      if (isLive(items_[i])) ok = InsertRaw(fresh, newSize, items_[i]);
    if (ok) {
      for (uint32_t i = 0; i < size_; ++i) items_[i].~VytHashItem();
      VytFree(items_, size_ * static_cast<uint32_t>(sizeof(VytHashItem)));
      items_ = fresh;
      size_ = newSize;
      return true;
    }
    for (uint32_t i = 0; i < newSize; ++i) fresh[i].~VytHashItem();
    VytFree(fresh, newSize * static_cast<uint32_t>(sizeof(VytHashItem)));
  }
  return false;
}

bool VytNativeHash::Set(const QVStringC& name, VytValue* value) {
  // An empty name is ignored and reported as success, since storing it would look like a deleted
  // slot.
  if (name.Size() == 0) return true;
  ++g_vytTableEpoch;
  if (IsProtoName(name)) {
    Set__Proto__(value);
    return true;
  }
  if (IsPrototypeName(name)) {
    SetPrototype(value);
    return true;
  }
  if (!items_) {
    // Removing from a table without items must not allocate one.
    if (!value) return true;
    if (!FirstAllocation()) return false;
  }
  for (;;) {
    Window w = WindowFor(hashOf(name));
    // Remembers the first deleted slot but does not use it yet: the name may sit further along,
    // and storing early would leave it in the table twice.
    int deleted = -1;
    auto place = [&](int i) {
      Restamp();
      items_[i].name = name;
      items_[i].name.UpdateHashValue();
      items_[i].value = value;
      VytCountUp(value);
      return true;
    };
    // Answers 1 when the slot settled the store, 0 to go on probing, -1 when the name is absent.
    auto visit = [&](int i) -> int {
      VytHashItem& item = items_[i];
      if (!item.name.IsValid()) {
        // The name cannot lie beyond a never-used slot, so a store settles here and a removal has
        // nothing to do.
        if (value) place(i);
        return value ? 1 : -1;
      }
      if (isLive(item) && sameName(item.name, name)) {
        if (value)
          SetAt(i, value);
        else
          UnsetAt(i);
        return 1;
      }
      if (isDeleted(item) && deleted < 0) deleted = i;
      return 0;
    };
    int r = visit(w.home);
    for (int i = w.home + 1; r == 0 && i <= w.forwardEnd; ++i) r = visit(i);
    for (int i = w.home - 1; r == 0 && i >= w.backwardEnd; --i) r = visit(i);
    // A removal that found no match also counts as success.
    if (r != 0 || !value) return true;
    if (deleted >= 0) return place(deleted);
    // The window is full of other live names. After growing, the loop computes a new window from
    // the new size.
    if (!Grow()) return false;
  }
}

int VytNativeHash::First() const { return Next(-1); }
// Goes in slot order, not order of insertion; passing -1 starts at slot 0. Removing the current
// item during a walk is fine because its slot stays, but a store that grows the table moves the
// items.
int VytNativeHash::Next(int after) const {
  if (!items_) return -1;
  for (uint32_t i = static_cast<uint32_t>(after + 1); i < size_; ++i)
    if (isLive(items_[i])) return static_cast<int>(i);
  return -1;
}

void VytNativeHash::SetAt(int i, VytValue* v) {
  ++g_vytTableEpoch;
  VytValue* old = items_[i].value;
  // A name without a value reads as absent: giving it one, or taking it, changes what a walk finds.
  if (!old || !v) Restamp();
  // Counted up before the old value is released, so storing a value over itself goes from 1 to 2
  // and back to 1 without touching zero.
  if (v) VytCountUp(v);
  items_[i].value = v;
  if (old) VytCountDown(old);
}
void VytNativeHash::ReplaceAt(int i, VytValue* v) {
  ++g_vytTableEpoch;
  VytValue* old = items_[i].value;
  // Both pointers are used unchecked, so neither may be none.
  VytCountUp(v);
  items_[i].value = v;
  VytCountDown(old);
}
void VytNativeHash::OverwriteAt(int i, VytValue* v) {
  ++g_vytTableEpoch;
  if (!items_[i].value || !v) Restamp();
  if (v) VytCountUp(v);
  // The old value's reference is not released here; it becomes the caller's concern.
  items_[i].value = v;
}
void VytNativeHash::UnsetAt(int i) {
  ++g_vytTableEpoch;
  Restamp();
  VytValue* old = items_[i].value;
  // The slot is emptied before the release, because the release can destroy the old value and run
  // further code.
  items_[i].value = nullptr;
  items_[i].name.Clear();  // the shared empty text marks a deleted slot
  if (old) VytCountDown(old);
}
void VytNativeHash::Clear() {
  ++g_vytTableEpoch;
  Restamp();
  if (!items_) return;
  for (uint32_t i = 0; i < size_; ++i) {
    VytValue* old = items_[i].value;
    items_[i].value = nullptr;
    // Never used rather than deleted, which is possible because no name stays in the array that a
    // probe could miss. The two special links are not touched.
    items_[i].name.Invalidate();
    if (old) VytCountDown(old);
  }
}

void VytNativeHash::Set__Proto__(VytValue* v) {
  ++g_vytTableEpoch;
  Restamp();
  // Same order as SetAt: count the new link, store it, then release the old one. None simply
  // unlinks.
  if (v) VytCountUp(v);
  VytValue* old = proto_;
  proto_ = v;
  if (old) VytCountDown(old);
}
void VytNativeHash::SetPrototype(VytValue* v) {
  ++g_vytTableEpoch;
  Restamp();
  if (v) VytCountUp(v);
  VytValue* old = prototype_;
  prototype_ = v;
  if (old) VytCountDown(old);
}

// ---- objects ------------------------------------------------------------------------------------

void VytObject::MarkChildren() {
  for (int i = members.First(); i >= 0; i = members.Next(i)) VytMarkValue(members.GetAt(i));
  // The special links lie outside the item array, so the loop above does not reach them.
  VytMarkValue(members.Get__Proto__());
  VytMarkValue(members.GetPrototype());
}

VytFrameStack::VytFrameStack(VytFrameStack* parentScope, uint32_t tableSize)
    : VytObject(tableSize, kVytFrameStack), parent(parentScope) {
  // An inner scope holds a reference to its outer scope, which therefore outlives it.
  if (parent) VytCountUp(parent);
}

VytFrameStack* VytFrameStack::Create(VytFrameStack* parentScope, uint32_t tableSize) {
  return VytNewCollectable<VytFrameStack>(parentScope, tableSize);
}

bool VytFrameStack::ExistsInLocalScope(const QVStringC& name) const {
  // FindIndex does not cover the special names, so their fields are tested here.
  if (VytNativeHash::IsProtoName(name)) return members.Get__Proto__() != nullptr;
  if (VytNativeHash::IsPrototypeName(name)) return members.GetPrototype() != nullptr;
  return members.FindIndex(name) >= 0;
}

VytValue* VytFrameStack::GetInScopeChain(const QVStringC& name) const {
  // The nearest scope that has the name wins, even if its stored value is none; outer scopes are
  // then not asked.
  for (const VytFrameStack* s = this; s; s = s->parent)
    if (s->ExistsInLocalScope(name)) return s->Lookup(name);
  return nullptr;
}

bool VytFrameStack::SetWhereExistsInScopeChain(const QVStringC& name, VytValue* v) {
  // Storing none here removes the name from that one scope, and a same-named variable further out
  // becomes visible.
  for (VytFrameStack* s = this; s; s = s->parent)
    if (s->ExistsInLocalScope(name)) return s->Set(name, v);
  return false;
}

void VytFrameStack::ReleaseMembers() {
  VytObject::ReleaseMembers();
  VytFrameStack* p = parent;
  // Cleared before the release, so a repeated call cannot release the parent twice.
  parent = nullptr;
  if (p) VytCountDown(p);
}

void VytFrameStack::MarkChildren() {
  VytObject::MarkChildren();
  // The parent is not a member, so without this a collection could miss scopes reachable only
  // through inner ones.
  VytMarkValue(parent);
}

namespace VytExtObject {
VytObject* CreateNewVytObject() { return CreateNewVytObject(8); }
// The size only sets how many slots the first store will allocate. The result is none when the
// host gives no memory.
VytObject* CreateNewVytObject(uint32_t tableSize) { return VytNewCollectable<VytObject>(tableSize); }
VytNativeFunction* CreateNewVytFunction(VytNativeFn fn) { return VytNewCollectable<VytNativeFunction>(fn); }
VytValue* GetUndefinedValue() { return g_vytUndefinedValue; }
}  // namespace VytExtObject
