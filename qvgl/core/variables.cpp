/*
 * Keeps a tree of namespaces with typed variables, and binds slots inside data objects to the
 * nearest variable upward with the same type, name and asset. A bound slot stores the variable's
 * handle and stands in its listener list, so both sides must change together. Creating an object
 * variable adds its slots to the pending count and queues its namespace; Resolve binds what it can
 * and returns the slots left over. Destroying a variable sends its slots back to type defaults.
 * Its block waits in a shared list until a later call returns it to the pool.
 */
#include "qvgl/core/variables.h"

#include <cstring>
#include <new>

#include "qvgl/core/address.h"
#include "qvgl/core/linker.h"

namespace QvglCore {

namespace {

constexpr uint32_t kAccessorTag = 0x40000000;  // object word 3: a registered accessor by index
constexpr int32_t kMaxBlockers = 255;
constexpr size_t kMaxNameLength = 256;

int32_t g_namespaceCount = 0;
int32_t g_variableCount = 0;
int32_t g_resolveMode = 0;
int32_t g_namespaceChunk = 200;
int32_t g_variableChunk = 1000;

SlotAccessor g_accessors[16] = {};

// Variables whose data block went away are torn down at once, but their blocks are returned only on
// the next call into this module: the registry still looks at the tracked pointer after telling it.
VectorAlloc<Variable*>& Graveyard() {
  static VectorAlloc<Variable*> g;
  return g;
}

// A pool is configured only while it has no chunks, so repeated calls leave a pool in use alone
// and a new chunk size cannot change the layout of blocks already handed out.
void EnsurePools() {
  // Queue blocks need room for the three pointers that Enqueue fills in: ns, prev and next.
  struct QueueNodeShape {
    void* a;
    void* b;
    void* c;
  };
  BlockPool& ns = NamespacePool();
  if (ns.ChunkCount() == 0) ns.Configure(g_namespaceChunk, sizeof(Namespace), alignof(Namespace));
  BlockPool& vp = VariablePool();
  if (vp.ChunkCount() == 0) vp.Configure(g_variableChunk, sizeof(Variable), alignof(Variable));
  BlockPool& lp = ListNodePool();
  if (lp.ChunkCount() == 0) lp.Configure(100, sizeof(QueueNodeShape), alignof(QueueNodeShape));
}

// Type and name are interned, so comparing handles compares the texts. A slot keeps the same raw
// words, so no String has to be made for each comparison.
bool SameKey(const Variable* v, uint32_t type, uint32_t name, uint32_t asset) {
  return v->TypeName().Handle() == type && v->Name().Handle() == name && v->Asset().Value() == asset;
}

// Only a non-zero even value carries a string reference, on half its value: 42 stands for handle
// 21, while 43 is a plain id with nothing to count. ReleaseAsset must apply the same test to stay
// balanced.
void AddRefAsset(uint32_t value) {
  if (value != 0 && (value & 1) == 0) AddRefHandle(value >> 1);
}
void ReleaseAsset(uint32_t value) {
  if (value != 0 && (value & 1) == 0) ReleaseHandle(value >> 1);
}

}  // namespace

// ---- Slot accessors of object variables ----

int32_t RegisterSlotAccessor(SlotAccessor accessor) {
  if (accessor == nullptr) return 0;
  for (int32_t i = 0; i < 16; ++i)
    if (g_accessors[i] == accessor) return 1;
  for (int32_t i = 0; i < 16; ++i)
    if (g_accessors[i] == nullptr) {
      g_accessors[i] = accessor;
      return 1;
    }
  return 0;
}

// Gives the word that AccessorOf later decodes from byte 12 of an object; 0 means the accessor is
// not registered.
uint32_t SlotAccessorWord(SlotAccessor accessor) {
  for (uint32_t i = 0; i < 16; ++i)
    if (accessor != nullptr && g_accessors[i] == accessor) return kAccessorTag | i;
  return 0;
}

// Empties the place without moving the others, because objects store the index of their accessor.
void UnregisterSlotAccessor(SlotAccessor accessor) {
  for (int32_t i = 0; i < 16; ++i)
    if (g_accessors[i] == accessor) g_accessors[i] = nullptr;
}

namespace {

// The word at byte 12 names the accessor in one of two ways: tagged, as an index into the table,
// or as a linker slot whose target is looked up. A linker target is used only if it is also
// registered, so a word from data cannot make the program call some other address.
SlotAccessor AccessorOf(const void* object) {
  uint32_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(object) + 12, 4);
  if ((word & kSlotTag) == kAccessorTag) {
    uint32_t i = word & ~kSlotTag;
    return i < 16 ? g_accessors[i] : nullptr;
  }
  Registry* reg = GetRegistry();
  if (reg == nullptr || reg->GetLinker() == nullptr) return nullptr;
  void* target = reg->GetLinker()->SlotTarget(word);
  for (SlotAccessor a : g_accessors)
    if (a != nullptr && reinterpret_cast<void*>(a) == target) return a;
  return nullptr;
}

}  // namespace

// The count the object states, cut back to the slots its accessor actually hands out, so that a
// damaged count can neither inflate the bookkeeping nor make a resolve walk billions of indexes.
uint32_t ObjectSlotCount(void* object) {
  SlotAccessor a = object ? AccessorOf(object) : nullptr;
  if (a == nullptr) return 0;
  uint32_t n;
  std::memcpy(&n, static_cast<uint8_t*>(object) + 8, 4);
  // An accessor that hands out the last stated slot confirms the count at once. The test for 0
  // comes first, so n - 1 does not wrap.
  if (n == 0 || a(object, n - 1) != nullptr) return n;
  // The search relies on slots being handed out without gaps from 0. With 8 stated and 3 real
  // slots, hi starts at 7; slot 3 is missing, slots 1 and 2 exist, and lo ends at 3.
  uint32_t lo = 0, hi = n - 1;  // slots below lo exist; slot hi does not
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (a(object, mid) != nullptr) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

ExternalVariable* ObjectSlot(void* object, uint32_t index) {
  if (object == nullptr) return nullptr;
  SlotAccessor a = AccessorOf(object);
  return a ? a(object, index) : nullptr;
}

// ---- ExternalVariable ----

Variable* ExternalVariable::BoundVariable() const { return Variable::FromHandle(mVariable >> 2); }


// Makes the slot a listener of the variable and copies its handle. A null variable only unbinds,
// without a default. If the listener cannot be stored, the slot stays unbound and the caller gets
// the error.
int32_t ExternalVariable::Bind(Variable* variable, Namespace* ns) {
  if (variable == nullptr) {
    Unbind(nullptr);
    return 1;
  }
  Variable* current = BoundVariable();
  if (current != variable) {
    Unbind(nullptr);
    if (variable->AddListener(this, ns) != 1) return kVarNoMemory;
  }
  // The handle sits above two flag bits: bit 0 for two or more elements, bit 1 for changed. Handle
  // 5 with 4 elements gives 20 | 1 | 2 = 23, and 23 >> 2 gives 5 back.
  mVariable = (variable->m_handle << 2) | (variable->m_elemCount >= 2 ? 1u : 0u) | 2u;
  // No reference is taken on this handle, because the variable owns it. That is why Unbind
  // releases mData only for a slot that has no variable.
  mData = variable->m_handle;
  return 1;
}

// Ends the present binding and, when a context is given, falls back to the default for the slot's
// type. The variable has to be read before mVariable is reset, as that word is the only link to
// it.
void ExternalVariable::Unbind(VariableContext* context) {
  Variable* current = BoundVariable();
  if (current != nullptr) current->RemoveListener(this);
  else ReleaseAddress(mData);
  mVariable = 2;
  mData = 0;
  if (context != nullptr) {
    String type = String::FromHandle(mType);
    mData = context->DefaultHandle(type);
    // The slot holds its own reference on the default, so the context may replace the default
    // while the slot still uses the old one.
    AddRefAddress(mData);
  }
}

// Gives the slot an address of its own in place of a variable. An address equal to the present one
// changes nothing, so a slot bound to a variable with that address stays bound.
int32_t ExternalVariable::SetData(void* address) {
  if (Data() == address && address != nullptr) return 1;
  Unbind(nullptr);
  mData = AcquireAddress(address);
  return (address != nullptr && mData == 0) ? kVarNoMemory : 1;
}

// The binding was found by type, name and asset, so changing one of them drops it; the slot stays
// without data until it is bound or set again. SetName and SetAssetName follow the same rule.
int32_t ExternalVariable::SetType(const String& type) {
  if (type.Handle() == mType) return 1;
  Unbind(nullptr);
  AddRefHandle(type.Handle());
  ReleaseHandle(mType);
  mType = type.Handle();
  return 1;
}

int32_t ExternalVariable::SetName(const String& name) {
  if (name.Handle() == mName) return 1;
  Unbind(nullptr);
  AddRefHandle(name.Handle());
  ReleaseHandle(mName);
  mName = name.Handle();
  return 1;
}

int32_t ExternalVariable::SetAssetName(const AssetName& asset) {
  if (asset.Value() == mAssetName) return 1;
  Unbind(nullptr);
  AddRefAsset(asset.Value());
  ReleaseAsset(mAssetName);
  mAssetName = asset.Value();
  return 1;
}

// dst is treated as raw memory: its old words are overwritten and not released. The copy takes its
// own references on the key and joins the source's variable as a separate listener; if that fails,
// it is left unbound with its key intact.
void ExternalVariable::Construct(ExternalVariable* dst, const ExternalVariable& src) {
  dst->mType = src.mType;
  dst->mName = src.mName;
  dst->mAssetName = src.mAssetName;
  AddRefHandle(src.mType);
  AddRefHandle(src.mName);
  AddRefAsset(src.mAssetName);
  dst->mVariable = 0;
  dst->mData = 0;
  if (Variable* v = src.BoundVariable()) {
    // The namespace is known only to the listener entry, so it is searched there. The copy needs
    // it so that its namespace is queued when the variable goes away.
    Namespace* ns = nullptr;
    for (int32_t i = 0; i < v->ListenerCount(); ++i)
      if (v->Listener(i).slot == &src) ns = v->Listener(i).ns;
    if (v->AddListener(dst, ns) == 1) {
      dst->mVariable = src.mVariable;
      dst->mData = src.mData;
    }
  } else if (src.mData != 0) {
    AddRefAddress(src.mData);
    dst->mData = src.mData;
    // Keeps the two flag bits only, as there is no variable to name.
    dst->mVariable = src.mVariable & 3u;
  }
}

// Releases what Construct and the setters acquired. Clearing the words at the end keeps the slot
// from naming a variable or handle it no longer holds.
void ExternalVariable::Destroy(ExternalVariable* slot) {
  Variable* v = slot->BoundVariable();
  if (v != nullptr) v->RemoveListener(slot);
  else ReleaseAddress(slot->mData);
  ReleaseHandle(slot->mType);
  ReleaseHandle(slot->mName);
  ReleaseAsset(slot->mAssetName);
  std::memset(slot, 0, sizeof(*slot));
}

namespace {

// Linking: the words a file carries in mData and mVariable mean nothing on this host; a slot that
// moves with its block (the registry relinks it) takes its place in its variable's listeners again.
void SlotSetUp(void* p) {
  ExternalVariable* slot = static_cast<ExternalVariable*>(p);
  Registry* reg = GetRegistry();
  if (reg != nullptr && reg->IsRelocating()) {
    if (Variable* v = slot->BoundVariable()) v->AddListener(slot, nullptr);
    return;
  }
  slot->mData = 0;
  slot->mVariable = 0;
}

// Unlinking: a moving slot leaves its variable's listeners only; otherwise it is unbound, and the image
// is left with the words it was written with.
void SlotCleanUp(void* p) {
  ExternalVariable* slot = static_cast<ExternalVariable*>(p);
  Registry* reg = GetRegistry();
  if (reg != nullptr && reg->IsRelocating()) {
    if (Variable* v = slot->BoundVariable()) v->RemoveListener(slot);
    return;
  }
  slot->Unbind(nullptr);
  slot->mVariable = 0;
}

}  // namespace

int32_t AttachExternalVariableType(Linker* linker) {
  if (linker == nullptr) return 0;
  return linker->SetTypeCallbacks("ExternalVariable", SlotSetUp, SlotCleanUp);
}

// ---- Variable ----

Variable* Variable::FromHandle(uint32_t handle) { return static_cast<Variable*>(OwnerOf(handle)); }

int32_t Variable::InitFromRecord(const String& type, const AssetName& asset, Namespace* ns,
                                 const VariableRecord& record, Variable** out) {
  if (ns == nullptr) return kVarNullNamespace;
  return ns->InitFromRecord(type, asset, record, out);
}

uint32_t Variable::SlotCount() const {
  if (m_kind != kVarObject || m_data.GetTarget() == nullptr) return 0;
  return ObjectSlotCount(m_data.GetTarget());
}

// Slots hold the handle, so a new address behind it reaches them all without new words. Binding
// them again only sets their changed bit: they are already bound to this variable, so Bind leaves
// the list alone while the loop runs over it.
int32_t Variable::SetData(void* address) {
  if (m_kind == kVarAlias || m_kind == kVarBlocker) return kVarDataNotSettable;
  if (address != m_data.GetTarget()) {
    ++m_changes;
    m_data.SetTarget(address);
    SetOwnedAddress(m_handle, address);
  }
  for (int32_t i = 0; i < m_listeners.Count(); ++i) m_listeners.At(i).slot->Bind(this, m_listeners.At(i).ns);
  return 1;
}

// A slot appears at most once; adding it again only replaces its namespace. RemoveListener depends
// on this, since it stops at the first match.
int32_t Variable::AddListener(ExternalVariable* slot, Namespace* ns) {
  for (int32_t i = 0; i < m_listeners.Count(); ++i)
    if (m_listeners.At(i).slot == slot) {
      m_listeners.At(i).ns = ns;
      return 1;
    }
  return m_listeners.PushBack(VariableListener{slot, ns}) ? 1 : kVarNoMemory;
}

void Variable::RemoveListener(ExternalVariable* slot) {
  for (int32_t i = 0; i < m_listeners.Count(); ++i)
    if (m_listeners.At(i).slot == slot) {
      m_listeners.Erase(i);
      return;
    }
}

int32_t Variable::AddDependent(Variable* alias) { return m_dependents.PushBack(alias) ? 1 : kVarNoMemory; }

void Variable::RemoveDependent(Variable* alias) {
  for (int32_t i = 0; i < m_dependents.Count(); ++i)
    if (m_dependents.At(i) == alias) {
      m_dependents.Erase(i);
      return;
    }
}

// Marks the bound slots as changed without giving the variable a new address.
void Variable::Touch() {
  ++m_changes;
  for (int32_t i = 0; i < m_listeners.Count(); ++i) m_listeners.At(i).slot->mVariable |= 2u;
}

// Runs when the tracked data block is freed. A variable without a namespace has already been torn
// down and must not be destroyed twice.
void Variable::OnFreed(void* owner, void*, size_t) {
  Variable* v = static_cast<Variable*>(owner);
  if (v->m_ns == nullptr) return;
  DestroyVariable(v);
}

// Only the address behind the handle has to follow the block; the slots bound to this variable
// keep their words.
void Variable::OnMoved(void* owner, void*, void*, size_t, void*, void* newTarget) {
  Variable* v = static_cast<Variable*>(owner);
  ++v->m_changes;
  SetOwnedAddress(v->m_handle, newTarget);
}

// Everything of the destruction but returning the block.
void Variable::Teardown(bool dataFreed) {
  VariableContext* ctx = m_ns ? m_ns->m_context : nullptr;
  // Listeners fall back to their defaults and their namespaces wait for the next resolve.
  while (m_listeners.Count() > 0) {
    VariableListener l = m_listeners.At(m_listeners.Count() - 1);
    m_listeners.Erase(m_listeners.Count() - 1);
    if (l.ns != nullptr && ctx != nullptr) ctx->Enqueue(l.ns);
    // The mData word was this variable's handle, on which the slot held no reference. Both words
    // are cleared before Unbind so that it does not take them for a live binding or release that
    // handle.
    l.slot->mVariable = 0;
    l.slot->mData = 0;
    l.slot->Unbind(ctx);
  }
  // Aliases do not outlive their target. Destroying one runs its own teardown, which removes it
  // from this list through RemoveDependent, and that is what makes the loop advance.
  while (m_dependents.Count() > 0) {
    Variable* alias = m_dependents.At(m_dependents.Count() - 1);
    if (DestroyVariable(alias) != 1) {
      // An alias its namespace no longer lists: cut it loose so this loop ends.
      alias->m_alias = nullptr;
      m_dependents.Erase(m_dependents.Count() - 1);
    }
  }
  if (m_kind == kVarAlias && m_alias != nullptr) m_alias->RemoveDependent(this);
  m_alias = nullptr;
  if (!dataFreed || m_data.GetTarget() != nullptr) m_data.SetTarget(nullptr);
  // Comes after the listeners and aliases have let go, since their words and lookups go through
  // this handle.
  DestroyOwnedAddress(m_handle);
  m_handle = 0;
  m_name.Release();
  m_type.Release();
  m_asset.Clear();
  m_listeners.Clear();
  m_dependents.Clear();
  // A null namespace marks the variable as torn down: OnFreed ignores it and DestroyVariable
  // answers kVarNotFound while its block is still waiting.
  m_ns = nullptr;
}

// Gives the waiting blocks back to the pool. Pointers to destroyed variables must not be used
// after this runs, and creating a variable or a namespace as well as resolving runs it.
void ReapVariables() {
  VectorAlloc<Variable*>& g = Graveyard();
  for (int32_t i = 0; i < g.Count(); ++i) {
    Variable* v = g.At(i);
    v->~Variable();
    VariablePool().Put(v);
  }
  g.Clear();
}

// ---- Variable destruction ----

int32_t DestroyVariable(Variable* v) {
  if (v == nullptr) return kVarNullVariable;
  Namespace* ns = v->m_ns;
  if (ns == nullptr) return kVarNotFound;
  int32_t at = -1;
  for (int32_t i = 0; i < ns->m_variables.Count(); ++i)
    if (ns->m_variables.At(i) == v) at = i;
  if (at < 0) return kVarNotFound;
  VariableContext* ctx = ns->m_context;
  // Blockers stay in front: the last blocker takes the leaving one's place.
  if (v->m_kind == kVarBlocker) {
    // With three blockers in front, removing entry 0 moves entry 2 into its place, lowers the
    // count to 2 and then erases entry 2, so no ordinary variable ends up among the blockers.
    int32_t last = ns->m_blockers - 1;
    ns->m_variables.At(at) = ns->m_variables.At(last);
    at = last;
    --ns->m_blockers;
  }
  ns->m_variables.Erase(at);
  if (v->m_kind == kVarObject && v->m_slotCount > 0) {
    // Uses the count recorded at creation, not a fresh one, so the counters go down by exactly
    // what CreateVariable added.
    uint32_t n = v->m_slotCount;
    ctx->m_counters.objectSlots -= static_cast<int32_t>(n);
    // When these were the only slots the namespace had to bind, it has no more reason to be in the
    // queue.
    if (ns->m_pending == static_cast<int32_t>(n)) ctx->Dequeue(ns);
    ns->m_pending -= static_cast<int32_t>(n);
    void* object = v->m_data.GetTarget();
    // The object may live on without its variable, so its slots leave the listeners of other
    // variables and take their defaults. This needs the data address, which Teardown clears.
    for (uint32_t i = 0; object != nullptr && i < n; ++i)
      if (ExternalVariable* e = ObjectSlot(object, i)) e->Unbind(ctx);
  }
  --ctx->m_counters.variables;
  --g_variableCount;
  v->Teardown(false);
  // Inside the registry's walk over tracked pointers the block must stay readable a little longer.
  if (!Graveyard().PushBack(v)) {
    v->~Variable();
    VariablePool().Put(v);
  }
  return 1;
}

// ---- Namespace ----

Variable* Namespace::FindKey(const String& type, const String& name, const AssetName& asset, bool typed) const {
  for (int32_t i = 0; i < m_variables.Count(); ++i) {
    Variable* v = m_variables.At(i);
    if (v->m_name == name && v->m_asset == asset && (!typed || v->m_type == type)) return v;
  }
  return nullptr;
}

int32_t Namespace::FindChild(const char* name, Namespace** out) const {
  *out = nullptr;
  if (name == nullptr) return kVarNamespaceNotFound;
  for (int32_t i = 0; i < m_children.Count(); ++i)
    if (m_children.At(i)->m_name.Equals(name)) {
      *out = m_children.At(i);
      return 1;
    }
  return kVarNamespaceNotFound;
}

// Walks one segment at a time. "a/b" and "a/b/" lead to the same namespace, while an empty
// segment, as in "a//b" or a leading slash, is a bad path. A segment over 256 characters cannot
// match, since CreateNamespace refuses such names.
int32_t Namespace::FindRelative(const char* path, Namespace** out) const {
  *out = nullptr;
  if (path == nullptr || path[0] == '\0') return kVarBadPath;
  const Namespace* at = this;
  const char* p = path;
  char part[kMaxNameLength + 1];
  while (*p != '\0') {
    size_t n = 0;
    while (p[n] != '\0' && p[n] != '/') ++n;
    if (n == 0) return kVarBadPath;
    if (n > kMaxNameLength) return kVarNamespaceNotFound;
    std::memcpy(part, p, n);
    part[n] = '\0';
    Namespace* next = nullptr;
    if (at->FindChild(part, &next) != 1) return kVarNamespaceNotFound;
    at = next;
    p += n;
    if (*p == '/') ++p;
  }
  *out = const_cast<Namespace*>(at);
  return 1;
}

int32_t Namespace::GetChild(int32_t index, Namespace** out) const {
  if (index < 0 || index >= m_children.Count()) return kVarBadIndex;
  *out = m_children.At(index);
  return 1;
}

int32_t Namespace::GetParent(Namespace** out) const {
  *out = m_parent;
  return m_parent ? 1 : kVarRootHasNoParent;
}

int32_t Namespace::DestroyChild(const char* name) {
  Namespace* child = nullptr;
  if (FindChild(name, &child) != 1) return kVarNamespaceNotFound;
  return DestroyNamespace(child);
}

int32_t Namespace::CreateVariable(const String& type, const String& name, const AssetName& asset, void* data,
                                  uint16_t elementSize, uint16_t elementCount, int32_t kind, Variable* alias,
                                  Variable** out) {
  ReapVariables();
  if (out) *out = nullptr;
  if (FindKey(type, name, asset, false) != nullptr) return kVarVariableExists;
  if (kind == kVarBlocker && m_blockers >= kMaxBlockers) return kVarTooManyBlockers;
  // Room in the list is made before anything is created, so the variable can be added at the end
  // without a way back for failure.
  if (!m_variables.Grow(1)) return kVarNoMemory;
  EnsurePools();
  void* block = VariablePool().Get();
  if (block == nullptr) return kVarNoMemory;
  Variable* v = new (block) Variable();
  // Blockers and aliases get a handle without an address: a blocker has no data, and slots that
  // find an alias are bound to its target.
  v->m_handle = CreateOwnedAddress(kind == kVarBlocker || kind == kVarAlias ? nullptr : data, v);
  if (v->m_handle == 0) {
    v->~Variable();
    VariablePool().Put(v);
    return kVarNoMemory;
  }
  v->m_type = type;
  v->m_name = name;
  v->m_asset = asset;
  v->m_class = 3;
  v->m_data.Init(kind == kVarBlocker || kind == kVarAlias ? nullptr : data, v, &Variable::OnFreed,
                 &Variable::OnMoved);
  v->m_elemSize = elementSize;
  v->m_elemCount = elementCount;
  v->m_kind = kind;
  v->m_ns = this;
  v->m_alias = kind == kVarAlias ? alias : nullptr;
  if (v->m_alias != nullptr) v->m_alias->AddDependent(v);
  // An object brings slots that want binding: they are counted for the context and the namespace,
  // which then waits for the next resolve. The count is stored because destruction has to subtract
  // the same number.
  if (kind == kVarObject && data != nullptr) {
    uint32_t n = ObjectSlotCount(data);
    v->m_slotCount = n;
    if (n > 0) {
      m_context->m_counters.objectSlots += static_cast<int32_t>(n);
      m_pending += static_cast<int32_t>(n);
      m_context->Enqueue(this);
    }
  }
  m_variables.PushBack(v);
  if (kind == kVarBlocker) {
    // Moves the new blocker to the end of the front group. With one blocker and two variables, the
    // newcomer at index 3 trades places with index 1. Ordinary variables may change order, which
    // lookups do not mind because name and asset are unique here.
    int32_t at = m_blockers;
    int32_t last = m_variables.Count() - 1;
    if (at != last) {
      m_variables.At(last) = m_variables.At(at);
      m_variables.At(at) = v;
    }
    ++m_blockers;
  }
  ++m_context->m_counters.variables;
  ++g_variableCount;
  if (out) *out = v;
  return 1;
}

int32_t Namespace::CreateBlocker(const String& type, const String& name, const AssetName& asset, Variable** out) {
  if (out) *out = nullptr;
  if (type.IsNull()) return kVarNullType;
  if (name.IsNull()) return kVarBadName;
  // Checked here so that a taken name gives the blocker's own code; CreateVariable would report
  // kVarVariableExists.
  if (FindKey(type, name, asset, false) != nullptr) return kVarBlockerExists;
  return CreateVariable(type, name, asset, nullptr, 0, 0, kVarBlocker, nullptr, out);
}

namespace {

// The variable a new alias refers to: found from ns upward, blockers passed over, an alias standing
// for its own target.
Variable* FindAliasTarget(const Namespace* ns, const String& type, const String& name, const AssetName& asset) {
  for (const Namespace* n = ns; n != nullptr; n = n->Parent()) {
    for (int32_t i = 0; i < n->VariableCount(); ++i) {
      Variable* v = nullptr;
      n->GetVariable(i, &v);
      // Blockers stop slots from being bound, not aliases from being made: the search goes on past
      // them to the parents.
      if (v->Kind() == kVarBlocker) continue;
      if (v->TypeName() == type && v->Name() == name && v->Asset() == asset) return v->BindTarget();
    }
  }
  return nullptr;
}

}  // namespace

int32_t Namespace::CreateAlias(const String& name, const AssetName& asset, const String& targetType,
                               const String& targetName, const AssetName& targetAsset, Variable** out) {
  if (out) *out = nullptr;
  if (name.IsNull() || targetName.IsNull()) return kVarBadName;
  if (targetType.IsNull()) return kVarNullType;
  if (FindKey(targetType, name, asset, false) != nullptr) return kVarAliasExists;
  // The search returns the variable behind an alias, so a new alias is tied directly to that
  // variable and is destroyed along with it.
  Variable* target = FindAliasTarget(this, targetType, targetName, targetAsset);
  if (target == nullptr) return kVarNotFound;
  return CreateVariable(target->m_type, name, asset, nullptr, target->m_elemSize, target->m_elemCount, kVarAlias,
                        target, out);
}

int32_t Namespace::CreateAliasOf(Variable* variable, const String& name, const AssetName& asset, Variable** out) {
  if (out) *out = nullptr;
  if (variable == nullptr) return kVarNullVariable;
  if (name.IsNull()) return kVarBadName;
  // A variable that was torn down has no namespace and is refused here as well.
  if (variable->m_ns == nullptr || variable->m_ns->m_context != m_context) return kVarOtherContext;
  if (FindKey(variable->m_type, name, asset, false) != nullptr) return kVarAliasExists;
  Variable* target = variable->BindTarget();
  return CreateVariable(target->m_type, name, asset, nullptr, target->m_elemSize, target->m_elemCount, kVarAlias,
                        target, out);
}

// An element alias binds like any alias (to its target); the element it names is not turned into an
// address, since an alias has no data of its own to offset.
int32_t Namespace::CreateAliasElement(const String& name, const AssetName& asset, const String& targetType,
                                      const String& targetName, const AssetName& targetAsset, uint32_t,
                                      Variable** out) {
  return CreateAlias(name, asset, targetType, targetName, targetAsset, out);
}

int32_t Namespace::InitFromRecord(const String& type, const AssetName& asset, const VariableRecord& r,
                                  Variable** out) {
  int32_t result = CreateVariable(type, r.name, asset, r.data, r.elementSize, r.elementCount, r.kind, nullptr, out);
  // CreateVariable gives each variable the class word 3; the word from the record replaces it
  // afterwards.
  if (result == 1 && out && *out) (*out)->m_class = r.classWord;
  return result;
}

int32_t Namespace::FindVariable(const String& name, const AssetName& asset, Variable** out) const {
  Variable* v = FindKey(String(), name, asset, false);
  *out = v;
  return v ? 1 : kVarNotFound;
}

int32_t Namespace::FindVariableTyped(const String& type, const String& name, const AssetName& asset,
                                     Variable** out) const {
  Variable* v = FindKey(type, name, asset, true);
  *out = v;
  return v ? 1 : kVarNotFound;
}

int32_t Namespace::GetVariable(int32_t index, Variable** out) const {
  if (index < 0 || index >= m_variables.Count()) return kVarBadIndex;
  *out = m_variables.At(index);
  return 1;
}

void Namespace::Clear() {
  while (m_variables.Count() > 0) DestroyVariable(m_variables.At(m_variables.Count() - 1));
  // Destroying the variables can put this namespace back in the queue, since it may be the
  // namespace of their listeners. It therefore leaves the queue only now, before its own block
  // goes away.
  m_context->Dequeue(this);
  while (m_children.Count() > 0) {
    Namespace* child = m_children.At(m_children.Count() - 1);
    // The child is taken off the list and the counters before it clears its own subtree, so the
    // loop moves on whatever the child holds.
    m_children.Erase(m_children.Count() - 1);
    --m_context->m_counters.namespaces;
    --g_namespaceCount;
    child->Clear();
    child->~Namespace();
    NamespacePool().Put(child);
  }
  m_name.Release();
}

// Binds the slots of this namespace's object variables to what is visible from here.
void Namespace::ResolveOne(VariableContext* ctx) {
  m_work = m_pending;
  // Holds the last eight variables found, tried before the walk up the parents. The index wraps
  // from 7 to 0, so the oldest entry is overwritten.
  Variable* ring[8] = {};
  int32_t ringNext = 0;
  for (int32_t vi = 0; vi < m_variables.Count(); ++vi) {
    Variable* obj = m_variables.At(vi);
    if (obj->m_kind != kVarObject || obj->m_data.GetTarget() == nullptr) continue;
    void* object = obj->m_data.GetTarget();
    int32_t bound = 0;
    for (uint32_t si = 0; si < obj->m_slotCount; ++si) {
      ExternalVariable* e = ObjectSlot(object, si);
      if (e == nullptr) continue;
      Variable* found = nullptr;
      for (Variable* r : ring)
        if (r != nullptr && r != obj && SameKey(r, e->mType, e->mName, e->mAssetName)) {
          found = r;
          break;
        }
      if (found == nullptr) {
        bool blocked = false;
        // The nearest namespace wins, and a blocker with the same key ends the search with nothing
        // found, hiding variables further up.
        for (Namespace* n = this; n != nullptr && found == nullptr && !blocked; n = n->m_parent) {
          for (int32_t k = 0; k < n->m_variables.Count(); ++k) {
            Variable* v = n->m_variables.At(k);
            if (!SameKey(v, e->mType, e->mName, e->mAssetName)) continue;
            if (v->m_kind == kVarBlocker) {
              blocked = true;
              break;
            }
            // An object's slot does not bind to the variable that holds the object; the search
            // goes on to a parent's variable with that key.
            if (v == obj) continue;
            found = v;
            ring[ringNext] = v;
            ringNext = (ringNext + 1) & 7;
            break;
          }
        }
      }
      if (found != nullptr && e->Bind(found->BindTarget(), this) == 1) {
        ++bound;
      } else {
        // The slot takes its type default and is reported to the caller. A Bind that ran out of
        // memory ends here too.
        e->Unbind(ctx);
        ctx->m_unresolved.PushBack(e);
      }
    }
    ctx->m_counters.bound += bound;
    // Takes the namespace off the queue once its slots are all bound. With 5 pending in objects of
    // 2 and 3 slots, the first leaves 3 and the second binds 3 of 3, which dequeues it; one slot
    // left over keeps it queued for the next resolve.
    int32_t before = m_work;
    m_work -= bound;
    if (bound == before) ctx->Dequeue(this);
  }
}

// ---- Context ----

int32_t CreateVariableContext(VariableContext** out) {
  ReapVariables();
  *out = nullptr;
  EnsurePools();
  // Variables follow their data only with their callbacks in the registry's table.
  if (RegisterCallbacks(&Variable::OnFreed, &Variable::OnMoved) == 0xFFFF) {
    ReserveCallbacks(static_cast<uint16_t>(CallbackCount() + 16));
    if (RegisterCallbacks(&Variable::OnFreed, &Variable::OnMoved) == 0xFFFF) return kVarNoMemory;
  }
  void* mem = Alloc(sizeof(VariableContext), 16, "QvglCore::VariableContext", false);
  if (mem == nullptr) return kVarNoMemory;
  VariableContext* ctx = new (mem) VariableContext();
  void* block = NamespacePool().Get();
  if (block == nullptr) {
    ctx->~VariableContext();
    Free(mem, sizeof(VariableContext));
    return kVarNoMemory;
  }
  Namespace* root = new (block) Namespace();
  // CreateNamespace refuses names with a slash, so no other namespace can carry this name.
  root->m_name.Set("/", false);
  root->m_context = ctx;
  ctx->m_root = root;
  ctx->m_counters.namespaces = 1;
  ++g_namespaceCount;
  *out = ctx;
  return 1;
}

int32_t DestroyVariableContext(VariableContext* ctx) {
  if (ctx == nullptr) return 1;
  ctx->m_root->Clear();
  ctx->m_root->~Namespace();
  NamespacePool().Put(ctx->m_root);
  --g_namespaceCount;
  while (ctx->m_head != nullptr) ctx->Dequeue(ctx->m_head->ns);
  for (int32_t i = 0; i < ctx->m_defaults.Count(); ++i) ReleaseAddress(ctx->m_defaults.At(i).handle);
  ReapVariables();
  ctx->~VariableContext();
  Free(ctx, sizeof(VariableContext));
  return 1;
}

// Name checks come first, then room in the parent's list, then the block, so a failure leaves the
// tree as it was. An existing child is an error and is not returned through out.
int32_t CreateNamespace(const char* name, Namespace* parent, Namespace** out) {
  ReapVariables();
  if (out) *out = nullptr;
  if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr) return kVarBadName;
  if (std::strlen(name) > kMaxNameLength) return kVarNameTooLong;
  if (parent == nullptr) return kVarNullParent;
  Namespace* existing = nullptr;
  if (parent->FindChild(name, &existing) == 1) return kVarChildExists;
  if (!parent->m_children.Grow(1)) return kVarNoMemory;
  EnsurePools();
  void* block = NamespacePool().Get();
  if (block == nullptr) return kVarNoMemory;
  Namespace* ns = new (block) Namespace();
  ns->m_name.Set(name, false);
  ns->m_parent = parent;
  ns->m_context = parent->m_context;
  parent->m_children.PushBack(ns);
  ++ns->m_context->m_counters.namespaces;
  ++g_namespaceCount;
  if (out) *out = ns;
  return 1;
}

// The root can go only together with its context. Clear takes the descendants off the counters, so
// only this namespace is subtracted here.
int32_t DestroyNamespace(Namespace* ns) {
  if (ns == nullptr) return kVarNullNamespace;
  if (ns->m_parent == nullptr) return kVarRootNotDestroyable;
  Namespace* parent = ns->m_parent;
  for (int32_t i = 0; i < parent->m_children.Count(); ++i)
    if (parent->m_children.At(i) == ns) {
      parent->m_children.Erase(i);
      break;
    }
  --ns->m_context->m_counters.namespaces;
  --g_namespaceCount;
  ns->Clear();
  ns->~Namespace();
  NamespacePool().Put(ns);
  ReapVariables();
  return 1;
}

// Paths start at the root: "/" is the root itself, and "/a/b" is looked up as "a/b" below it.
int32_t VariableContext::FindNamespace(const char* path, Namespace** out) const {
  *out = nullptr;
  if (path == nullptr || path[0] != '/') return kVarBadPath;
  if (path[1] == '\0') {
    *out = m_root;
    return 1;
  }
  return m_root->FindRelative(path + 1, out);
}

// A namespace is in the queue at most once and joins at the end. Outside mode 0 nothing is queued,
// so changes made in modes 1 and 2 leave no entry for a later resolve in mode 0.
void VariableContext::Enqueue(Namespace* ns) {
  if (g_resolveMode != 0 || ns->m_queued) return;
  void* block = ListNodePool().Get();
  if (block == nullptr) return;
  QueueNode* node = static_cast<QueueNode*>(block);
  node->ns = ns;
  node->prev = m_tail;
  node->next = nullptr;
  if (m_tail) m_tail->next = node;
  else m_head = node;
  m_tail = node;
  ++m_queueCount;
  ns->m_queued = 1;
  ns->m_queueNode = node;
}

void VariableContext::Dequeue(Namespace* ns) {
  if (!ns->m_queued) return;
  // The namespace remembers its node, so it can leave from the middle of the queue without a
  // search.
  QueueNode* node = static_cast<QueueNode*>(ns->m_queueNode);
  if (node->prev) node->prev->next = node->next;
  else m_head = node->next;
  if (node->next) node->next->prev = node->prev;
  else m_tail = node->prev;
  --m_queueCount;
  ListNodePool().Put(node);
  ns->m_queued = 0;
  ns->m_queueNode = nullptr;
}

void VariableContext::ResolveTree(Namespace* ns) {
  ns->ResolveOne(this);
  for (int32_t i = 0; i < ns->m_children.Count(); ++i) ResolveTree(ns->m_children.At(i));
}

// Keeps the visible variables on one stack, inner scopes on top, in place of walking up the
// parents for each slot. If the root has 3 variables and a child 2, the stack holds 5 during the
// child and is cut back to 3 for its sibling.
void VariableContext::ResolveScoped(Namespace* ns) {
  int32_t base = m_stack.Count();
  for (int32_t i = ns->m_blockers; i < ns->m_variables.Count(); ++i) m_stack.PushBack(ns->m_variables.At(i));
  for (int32_t i = 0; i < ns->m_blockers; ++i) m_stack.PushBack(ns->m_variables.At(i));
  for (int32_t vi = 0; vi < ns->m_variables.Count(); ++vi) {
    Variable* obj = ns->m_variables.At(vi);
    if (obj->m_kind != kVarObject || obj->m_data.GetTarget() == nullptr) continue;
    for (uint32_t si = 0; si < obj->m_slotCount; ++si) {
      ExternalVariable* e = ObjectSlot(obj->m_data.GetTarget(), si);
      if (e == nullptr) continue;
      Variable* found = nullptr;
      for (int32_t k = m_stack.Count() - 1; k >= 0; --k) {
        Variable* v = m_stack.At(k);
        if (v == obj || !SameKey(v, e->mType, e->mName, e->mAssetName)) continue;
        if (v->m_kind != kVarBlocker && v->BindTarget()->m_kind != kVarBlocker) found = v->BindTarget();
        // The first entry with the key decides, even when it is a blocker, so an inner blocker
        // hides an outer variable.
        break;
      }
      if (found != nullptr && e->Bind(found, ns) == 1) {
        ++m_counters.bound;
      } else {
        e->Unbind(this);
        m_unresolved.PushBack(e);
      }
    }
  }
  for (int32_t i = 0; i < ns->m_children.Count(); ++i) {
    int32_t level = m_stack.Count();
    ResolveScoped(ns->m_children.At(i));
    m_stack.Resize(level);
  }
  m_stack.Resize(base);
}

// Mode 0 visits queued namespaces only, mode 1 the whole tree, mode 2 the tree with a scope stack.
// The returned list belongs to the context and is emptied by the next call.
const VectorAlloc<ExternalVariable*>& VariableContext::Resolve() {
  ReapVariables();
  m_unresolved.Resize(0);
  m_counters.bound = 0;
  m_counters.stillQueued = 0;
  m_counters.completed = 0;
  int32_t queued = m_queueCount;
  if (g_resolveMode == 0) {
    for (QueueNode* n = m_head; n != nullptr;) {
      // Read before resolving, because a namespace that becomes complete gives its node back to
      // the pool.
      QueueNode* next = n->next;
      n->ns->ResolveOne(this);
      n = next;
    }
    m_counters.stillQueued = m_queueCount;
    m_counters.completed = queued - m_queueCount;
  } else if (g_resolveMode == 1) {
    ResolveTree(m_root);
  } else {
    m_stack.Resize(0);
    ResolveScoped(m_root);
  }
  return m_unresolved;
}

int32_t VariableContext::SetTypeDefault(const String& type, void* value) {
  // The new address is acquired before the old handle is released, so setting the same address
  // again does not drop its last reference in between.
  uint32_t h = AcquireAddress(value);
  if (value != nullptr && h == 0) return kVarNoMemory;
  for (int32_t i = 0; i < m_defaults.Count(); ++i)
    if (m_defaults.At(i).type == type) {
      ReleaseAddress(m_defaults.At(i).handle);
      m_defaults.At(i).handle = h;
      return 1;
    }
  if (!m_defaults.PushBack(TypeDefault{type, h})) {
    ReleaseAddress(h);
    return kVarNoMemory;
  }
  return 1;
}

int32_t VariableContext::GetTypeDefault(int32_t index, String* type, void** value) const {
  if (index < 0 || index >= m_defaults.Count()) return kVarBadIndex;
  if (type) *type = m_defaults.At(index).type;
  if (value) *value = AddressOf(m_defaults.At(index).handle);
  return 1;
}

// The handle is lent without a new reference, so a caller that keeps it has to add one, as Unbind
// does. A type without a default gives 0.
uint32_t VariableContext::DefaultHandle(const String& type) const {
  for (int32_t i = 0; i < m_defaults.Count(); ++i)
    if (m_defaults.At(i).type == type) return m_defaults.At(i).handle;
  return 0;
}

// The namespace count covers all contexts, and a context has at least its root, so the size can be
// set only while no context exists. If the pool already has chunks, only the stored number
// changes.
int32_t SetNamespaceChunkSize(int32_t n) {
  if (n <= 0) return kVarChunkZero;
  if (g_namespaceCount > 0) return kVarNamespacesExist;
  g_namespaceChunk = n;
  if (NamespacePool().ChunkCount() == 0) NamespacePool().Configure(n, sizeof(Namespace), alignof(Namespace));
  return 1;
}

int32_t SetVariableChunkSize(int32_t n) {
  if (n <= 0) return kVarChunkZero;
  if (g_variableCount > 0) return kVarVariablesExist;
  // Destroyed variables no longer count but may still hold blocks of the pool, so these go back
  // before the pool is set up anew.
  ReapVariables();
  g_variableChunk = n;
  if (VariablePool().ChunkCount() == 0) VariablePool().Configure(n, sizeof(Variable), alignof(Variable));
  return 1;
}

// A mode outside 0 to 2 selects the queue, mode 0. The setting is shared by all contexts.
void SetResolveMode(int32_t mode) { g_resolveMode = (mode >= 0 && mode <= 2) ? mode : 0; }
int32_t ResolveMode() { return g_resolveMode; }

// The names stand in the order of VarType and are interned on the first call. A value out of range
// gives the first entry.
const String& VariableTypeName(VarType type) {
  static const char* const kNames[] = {
      "Missing typename function", "void", "bool", "char", "short", "int", "long", "float", "double",
      "unsigned char", "unsigned short", "unsigned int", "unsigned long", "DataObject", "EboFile",
      "ResultCodeHandlingMethod", "RealShape::ARGB", "RealShape::ShapeFile", "RealShape::Shape", "RealFont::Font",
      "QV::Math::Matrix44", "QV::Math::Vector2", "QV::Math::Vector3", "QV::Math::Vector4",
  };
  static String names[static_cast<int>(VarType::kCount)];
  static bool ready = false;
  if (!ready) {
    for (int i = 0; i < static_cast<int>(VarType::kCount); ++i) names[i].Set(kNames[i], false);
    ready = true;
  }
  int i = static_cast<int>(type);
  return names[(i >= 0 && i < static_cast<int>(VarType::kCount)) ? i : 0];
}

}  // namespace QvglCore
