// Named variables that bind the external-variable slots of loaded objects.
//
// Object data refers to game data by a key (type name, name, asset). The game publishes its data as
// `Variable`s in a tree of `Namespace`s under one `VariableContext`; resolving binds every slot of the
// context's object variables to the nearest visible variable of its key, searching from the slot's
// namespace up to the root. A blocker hides the variables of its key further out; an alias stands for
// its target. A variable follows its data through a tracked pointer: when the data's block is removed
// the variable goes away and its slots fall back to their type defaults (and their namespaces wait for
// the next resolve); when the block moves, the slots follow.
//
// Slots are 20-byte records with 32-bit fields (`ExternalVariable`): strings and assets hold intern
// handles, and data and variable words hold handles of the address table (qvgl/core/address.h), so the
// records read the same in object images on any host.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvgl/core/address.h"
#include "qvgl/core/alloc.h"
#include "qvgl/core/asset.h"
#include "qvgl/core/registry.h"
#include "qvgl/core/string.h"

namespace QvglCore {

enum : int32_t {
  kVarNoMemory = -98,
  kVarChunkZero = -283,
  kVarVariablesExist = -284,
  kVarNamespacesExist = -285,
  kVarTooManyBlockers = -286,
  kVarRootHasNoParent = -287,
  kVarOtherContext = -288,
  kVarNameTooLong = -289,
  kVarNullVariable = -290,
  kVarBadPath = -292,
  kVarNullType = -293,
  kVarBadName = -294,
  kVarNullNamespace = -295,
  kVarNullParent = -296,
  kVarRootNotDestroyable = -297,
  kVarBlockerExists = -298,
  kVarAliasExists = -299,
  kVarVariableExists = -300,
  kVarNotFound = -301,
  kVarNamespaceNotFound = -302,
  kVarChildExists = -303,
  kVarBadIndex = -304,
  kVarDataNotSettable = -354,
};

enum VariableKind : int32_t {
  kVarObject = 0,   // its data is an object that lists external variables of its own
  kVarData = 1,
  kVarAlias = 2,
  kVarBlocker = 3,  // no data; hides outer variables of its key
};

class Variable;
class Namespace;
class VariableContext;

// A slot of object data. mVariable: bits 2-31 the bound variable's handle (0: unbound); bit 0: that
// variable holds two or more elements; bit 1: set whenever the slot was bound, unbound or reset.
// mData: an address handle; while unbound a non-zero mData holds one reference of its shared entry.
struct ExternalVariable {
  uint32_t mType;
  uint32_t mName;
  uint32_t mAssetName;
  uint32_t mData;
  uint32_t mVariable;

  // Binds to a variable (null: unbinds without a context). Rebinding the same variable refreshes.
  int32_t Bind(Variable* variable, Namespace* ns);
  // Back to the context's default for mType (none without a context).
  void Unbind(VariableContext* context);
  // Unbinds when the address differs, then points the slot at the address.
  int32_t SetData(void* address);
  int32_t SetType(const String& type);
  int32_t SetName(const String& name);
  int32_t SetAssetName(const AssetName& asset);

  void* Data() const { return AddressOf(mData); }
  Variable* BoundVariable() const;
  bool IsBound() const { return BoundVariable() != nullptr; }

  // Key and data of src, listening to the same variable; Destroy leaves the listeners and drops the key.
  static void Construct(ExternalVariable* dst, const ExternalVariable& src);
  static void Destroy(ExternalVariable* slot);
};
static_assert(sizeof(ExternalVariable) == 20, "slots are 20-byte records");

// How object variables list their slots: the object's third 32-bit word is the slot count and its
// fourth the linker's slot value of a list accessor. Only accessors registered here are called; an
// object whose accessor is unknown lists nothing. An accessor returns null for an index it refuses.
using SlotAccessor = ExternalVariable* (*)(void* object, uint32_t index);
int32_t RegisterSlotAccessor(SlotAccessor accessor);
void UnregisterSlotAccessor(SlotAccessor accessor);
// The fourth word that names a registered accessor directly (objects built at run time); 0 when the
// accessor is not registered.
uint32_t SlotAccessorWord(SlotAccessor accessor);
uint32_t ObjectSlotCount(void* object);
ExternalVariable* ObjectSlot(void* object, uint32_t index);

// Attaches the slot type's set-up and clean-up functions to a linker's "ExternalVariable" type.
int32_t AttachExternalVariableType(Linker* linker);

struct VariableListener {
  ExternalVariable* slot;
  Namespace* ns;  // the namespace whose resolve bound it, or null
};

class Variable {
 public:
  int32_t SetData(void* address);
  void* GetData() const { return m_data.GetTarget(); }
  int32_t AddListener(ExternalVariable* slot, Namespace* ns);
  void RemoveListener(ExternalVariable* slot);
  int32_t AddDependent(Variable* alias);
  void RemoveDependent(Variable* alias);
  void Touch();

  const String& TypeName() const { return m_type; }
  const String& Name() const { return m_name; }
  const AssetName& Asset() const { return m_asset; }
  int32_t Kind() const { return m_kind; }
  int32_t ClassWord() const { return m_class; }
  Variable* AliasTarget() const { return m_alias; }
  Namespace* Owner() const { return m_ns; }
  int32_t ChangeCount() const { return m_changes; }
  uint16_t ElementSize() const { return m_elemSize; }
  uint16_t ElementCount() const { return m_elemCount; }
  uint32_t Handle() const { return m_handle; }
  int32_t ListenerCount() const { return m_listeners.Count(); }
  const VariableListener& Listener(int32_t i) const { return m_listeners.At(i); }
  int32_t DependentCount() const { return m_dependents.Count(); }
  // The variable a slot binds to when it finds this one: an alias stands for its target.
  Variable* BindTarget() { return m_kind == kVarAlias && m_alias ? m_alias : this; }
  // Slots listed by an object variable's data (0 for other kinds or no data).
  uint32_t SlotCount() const;

  static Variable* FromHandle(uint32_t handle);
  // Sets a variable up in a namespace from a description record (Namespace::InitFromRecord).
  static int32_t InitFromRecord(const String& type, const AssetName& asset, Namespace* ns,
                                const struct VariableRecord& record, Variable** out);

 private:
  friend class Namespace;
  friend class VariableContext;
  friend struct ExternalVariable;
  friend int32_t DestroyVariable(Variable*);
  friend void ReapVariables();
  friend int32_t CreateVariableContext(VariableContext**);
  Variable() = default;
  ~Variable() = default;
  static void OnFreed(void* owner, void* blockStart, size_t blockSize);
  static void OnMoved(void* owner, void* oldStart, void* newStart, size_t size, void* oldTarget, void* newTarget);
  void Teardown(bool dataFreed);

  String m_type;
  String m_name;
  AssetName m_asset;
  int32_t m_class = 3;
  TrackedPointer m_data;
  uint16_t m_elemSize = 0;
  uint16_t m_elemCount = 0;
  int32_t m_kind = kVarData;
  Variable* m_alias = nullptr;
  Namespace* m_ns = nullptr;
  int32_t m_changes = 0;
  uint32_t m_handle = 0;
  uint32_t m_slotCount = 0;  // slots counted in when it was created (object variables)
  VectorAlloc<VariableListener> m_listeners;
  VectorAlloc<Variable*> m_dependents;
};

// A description record of a variable, as game data lists them.
struct VariableRecord {
  String name;
  int32_t classWord;
  void* data;
  uint16_t elementSize;
  uint16_t elementCount;
  int32_t kind;
};

class Namespace {
 public:
  int32_t FindChild(const char* name, Namespace** out) const;
  int32_t FindRelative(const char* path, Namespace** out) const;
  int32_t GetChild(int32_t index, Namespace** out) const;
  int32_t GetParent(Namespace** out) const;
  int32_t DestroyChild(const char* name);

  int32_t CreateVariable(const String& type, const String& name, const AssetName& asset, void* data,
                         uint16_t elementSize, uint16_t elementCount, int32_t kind, Variable* alias, Variable** out);
  int32_t CreateBlocker(const String& type, const String& name, const AssetName& asset, Variable** out);
  int32_t CreateAlias(const String& name, const AssetName& asset, const String& targetType, const String& targetName,
                      const AssetName& targetAsset, Variable** out);
  int32_t CreateAliasOf(Variable* target, const String& name, const AssetName& asset, Variable** out);
  int32_t CreateAliasElement(const String& name, const AssetName& asset, const String& targetType,
                             const String& targetName, const AssetName& targetAsset, uint32_t index, Variable** out);
  int32_t InitFromRecord(const String& type, const AssetName& asset, const VariableRecord& record, Variable** out);
  int32_t FindVariable(const String& name, const AssetName& asset, Variable** out) const;
  int32_t FindVariableTyped(const String& type, const String& name, const AssetName& asset, Variable** out) const;
  int32_t GetVariable(int32_t index, Variable** out) const;

  const String& Name() const { return m_name; }
  Namespace* Parent() const { return m_parent; }
  VariableContext* Context() const { return m_context; }
  int32_t ChildCount() const { return m_children.Count(); }
  int32_t VariableCount() const { return m_variables.Count(); }
  int32_t BlockerCount() const { return m_blockers; }
  int32_t Pending() const { return m_pending; }
  bool IsQueued() const { return m_queued != 0; }

 private:
  friend class VariableContext;
  friend class Variable;
  friend int32_t CreateNamespace(const char*, Namespace*, Namespace**);
  friend int32_t DestroyNamespace(Namespace*);
  friend int32_t DestroyVariable(Variable*);
  friend int32_t CreateVariableContext(VariableContext**);
  friend int32_t DestroyVariableContext(VariableContext*);
  Namespace() = default;
  ~Namespace() = default;
  void Clear();
  Variable* FindKey(const String& type, const String& name, const AssetName& asset, bool typed) const;
  void ResolveOne(VariableContext* ctx);

  String m_name;
  Namespace* m_parent = nullptr;
  VariableContext* m_context = nullptr;
  VectorAlloc<Namespace*> m_children;
  VectorAlloc<Variable*> m_variables;  // blockers first
  int32_t m_blockers = 0;
  int32_t m_pending = 0;
  int32_t m_work = 0;
  uint8_t m_queued = 0;
  void* m_queueNode = nullptr;
};

struct ResolveCounters {
  int32_t namespaces = 0;
  int32_t variables = 0;
  int32_t objectSlots = 0;      // external variables of object variables
  int32_t bound = 0;            // by the last resolve
  int32_t stillQueued = 0;      // namespaces queued after it
  int32_t completed = 0;        // namespaces it completed
};

class VariableContext {
 public:
  int32_t FindNamespace(const char* path, Namespace** out) const;
  // Binds what it can; the slots left unbound are in the returned vector.
  const VectorAlloc<ExternalVariable*>& Resolve();
  // The address a slot of this type reads while unbound (replaces an earlier default of the type).
  int32_t SetTypeDefault(const String& type, void* value);
  int32_t GetTypeDefault(int32_t index, String* type, void** value) const;
  // The shared handle of a type's default, or 0.
  uint32_t DefaultHandle(const String& type) const;

  Namespace* Root() const { return m_root; }
  const ResolveCounters& Counters() const { return m_counters; }
  const VectorAlloc<ExternalVariable*>& Unresolved() const { return m_unresolved; }
  int32_t QueueLength() const { return m_queueCount; }

 private:
  friend int32_t CreateVariableContext(VariableContext**);
  friend int32_t DestroyVariableContext(VariableContext*);
  friend int32_t CreateNamespace(const char*, Namespace*, Namespace**);
  friend int32_t DestroyNamespace(Namespace*);
  friend int32_t DestroyVariable(Variable*);
  friend class Namespace;
  friend class Variable;
  struct TypeDefault {
    String type;
    uint32_t handle;
  };
  struct QueueNode {
    Namespace* ns;
    QueueNode* prev;
    QueueNode* next;
  };
  VariableContext() = default;
  ~VariableContext() = default;
  void Enqueue(Namespace* ns);
  void Dequeue(Namespace* ns);
  void ResolveTree(Namespace* ns);
  void ResolveScoped(Namespace* ns);

  Namespace* m_root = nullptr;
  VectorAlloc<ExternalVariable*> m_unresolved;
  VectorAlloc<TypeDefault> m_defaults;
  VectorAlloc<Variable*> m_stack;
  ResolveCounters m_counters;
  QueueNode* m_head = nullptr;
  QueueNode* m_tail = nullptr;
  int32_t m_queueCount = 0;
};

int32_t CreateVariableContext(VariableContext** out);
int32_t DestroyVariableContext(VariableContext* context);
int32_t CreateNamespace(const char* name, Namespace* parent, Namespace** out);
int32_t DestroyNamespace(Namespace* ns);
int32_t DestroyVariable(Variable* variable);
// Returns the blocks of variables whose data went away (done by every creating and destroying call).
void ReapVariables();
// Pool blocks per chunk; refused while namespaces or variables exist.
int32_t SetNamespaceChunkSize(int32_t n);
int32_t SetVariableChunkSize(int32_t n);

// How Resolve walks: 0 the queued namespaces (the game's mode), 1 the whole tree, 2 scoped from the root.
void SetResolveMode(int32_t mode);
int32_t ResolveMode();

// Names of the variable types the core knows.
enum class VarType : int32_t {
  kMissing, kVoid, kBool, kChar, kShort, kInt, kLong, kFloat, kDouble, kUChar, kUShort, kUInt, kULong,
  kDataObject, kEboFile, kResultCodeHandlingMethod, kArgb, kShapeFile, kShape, kFont, kMatrix44, kVector2,
  kVector3, kVector4, kCount
};
const String& VariableTypeName(VarType type);

}  // namespace QvglCore
