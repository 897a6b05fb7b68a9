// Script functions run from a decoded form: the decoder, the value stack of the running decoded calls,
// names kept where they were found, the step loop and the direct call between decoded functions.
#include "vyt/quick_code.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "vyt/action_stream.h"
#include "vyt/array.h"
#include "vyt/display.h"
#include "vyt/movie_image.h"

namespace {

// ---- the value stack of the decoded calls ----
//
// One slot per value the interpreter's stack would hold: a counted value, or a plain whole number or
// boolean standing for the value arithmetic would make for it. The running calls' slots lie one after
// the other, callers below; together with the interpreter's own stack they keep within its capacity.

// kAbsent only in a call's named locals (a local not defined yet).
enum SlotTag : uint32_t { kBoxed = 0, kNumber = 1, kFlag = 2, kAbsent = 3 };

// The number and the tag share one word, written whole: a slot copied or read right after being
// written is then read as it was written (two words), never pieced together from smaller stores.
struct Slot {
  VytValue* box;  // kBoxed: counted
  union {
    struct {
      int32_t num;   // kNumber: the number; kFlag: 0 or 1
      uint32_t tag;
    };
    uint64_t word;
  };
  Slot() = default;
  Slot(const Slot& o) : box(o.box), word(o.word) {}
  Slot& operator=(const Slot& o) {
    box = o.box;
    word = o.word;
    return *this;
  }
};
constexpr uint64_t slotWord(uint32_t tag, int32_t num) {
  return static_cast<uint64_t>(tag) << 32 | static_cast<uint32_t>(num);
}
inline Slot boxedSlot(VytValue* v) {
  Slot s;
  s.box = v;
  s.word = slotWord(kBoxed, 0);
  return s;
}

Slot* g_slots = nullptr;
int32_t g_slotCount = 0;
// The slots beside the register stack, one per register (see Registers).
Slot* g_registerSlots = nullptr;
int32_t g_registerSlotCount = 0;
// Counts the times slots went onto the register stack: a frame's registers there are all undefined
// when no such time fell within its call.
uint32_t g_registerSyncs = 0;
// One past the last slot in use, kept right whenever another call or a handler may run (the
// collector marks up to here).
Slot* g_slotTop = nullptr;
uint32_t g_generation = 1;
// Read at each call from outside: the undefined value, the interpreter, and the tables every search
// of a name ends with.
VytValue* g_undefined = nullptr;
VytActionInterpreter* g_in = nullptr;
VytNativeHash* g_extensionTable = nullptr;
VytNativeHash* g_globalTable = nullptr;
VytValue* g_objectPrototype = nullptr;
VytValue* g_movieClipPrototype = nullptr;
bool g_useQuickCode = true;

bool ensureSlots() {
  if (g_slots) return true;
  int32_t n = g_in->capacity;
  int32_t registers = g_vytRegisterStack.count;
  if (n <= 0 || registers < 0) return false;
  g_slots = static_cast<Slot*>(VytAlloc(static_cast<uint32_t>(n) * sizeof(Slot)));
  g_registerSlots = static_cast<Slot*>(VytAlloc(static_cast<uint32_t>(registers > 0 ? registers : 1) * sizeof(Slot)));
  if (!g_slots || !g_registerSlots) {
    VytFree(g_slots, static_cast<uint32_t>(n) * sizeof(Slot));
    VytFree(g_registerSlots, static_cast<uint32_t>(registers > 0 ? registers : 1) * sizeof(Slot));
    g_slots = g_registerSlots = nullptr;
    return false;
  }
  for (int32_t i = 0; i < registers; ++i) g_registerSlots[i] = boxedSlot(g_undefined);
  g_slotCount = n;
  g_registerSlotCount = registers;
  g_slotTop = g_slots;
  return true;
}

inline void release(Slot& s) {
  if (s.tag == kBoxed) VytCountDown(s.box);
}

// The value a slot stands for, without a reference of its own (numbers and booleans are made).
inline VytValue* valueOf(const Slot& s) {
  return s.tag == kNumber ? VytIntegerResult(s.num) : s.tag == kFlag ? VytBooleanResult(s.num != 0) : s.box;
}

// A counted value for a slot (a new reference).
inline VytValue* boxed(const Slot& s) {
  VytValue* v = valueOf(s);
  VytCountUp(v);
  return v;
}

constexpr uint32_t classOf(uint32_t c) { return c | kVytDefinedBit; }
inline uint32_t definedClass(const VytValue* v) { return v->flags & (kVytClassMask | kVytDefinedBit); }

// Takes over a counted value: plain numbers and booleans are kept as such.
inline void unbox(Slot& s, VytValue* v) {
  uint32_t c = definedClass(v);
  if (c == classOf(kVytInteger)) {
    s.word = slotWord(kNumber, c_integer(v)->value);
    VytCountDown(v);
  } else if (c == classOf(kVytBoolean)) {
    s.word = slotWord(kFlag, c_boolean(v)->value ? 1 : 0);
    VytCountDown(v);
  } else {
    s.word = slotWord(kBoxed, 0);
    s.box = v;
  }
}

// A value read where the stack would take a reference to it.
[[gnu::always_inline]] inline void load(Slot& s, VytValue* v) {
  if (!v) v = VytUndefinedValue();
  uint32_t c = definedClass(v);
  if (c == classOf(kVytInteger)) {
    s.word = slotWord(kNumber, c_integer(v)->value);
  } else if (c == classOf(kVytBoolean)) {
    s.word = slotWord(kFlag, c_boolean(v)->value ? 1 : 0);
  } else {
    VytCountUp(v);
    s.word = slotWord(kBoxed, 0);
    s.box = v;
  }
}

// The draining rule of Pop, the branches and the stores: when the whole value stack (the interpreter's
// and every decoded call's slots) is empty afterwards.
[[gnu::always_inline]] inline void drainWhenEmpty(const VytActionInterpreter& in, const Slot* sp) {
  if (in.depth != 0 || sp != g_slots) return;
  VytValueVector* rae = VytReleaseAtEndVector();
  if (rae && rae->GetNumValues()) VytDrainReleaseAtEnd();
}

// ---- names kept where the last search found them ----
//
// A read of a plain name passes, in order, the running call's scopes (when the action searches them),
// the object's table and the tables along its "__proto__" chain, then the global extension object's
// and the global object's tables; the first that holds the name answers. A write passes the scopes
// (when the action writes where a scope holds the name) and then the one table it writes into. A site
// keeps the tables it passed (with their layout stamps) and the item of the table that held the name:
// the next search that passes the same tables with the same stamps, to a table holding the same name at
// that item, finds what the full search would find.

constexpr int kWalkMax = 8;

struct NameSite {
  QVStringC name;   // the name searched for (a fused step's own; else the last one seen)
  QVStringC found;  // the name as the table holding it keeps it: its text block marks the item
  int8_t usable;    // 1: a kept search may stand for the full one; -1: never; 0: not decided
  bool length;      // the name is "length" (read from an array, the element count)
  uint8_t count;    // tables passed, the one holding the name last; 0: nothing kept
  uint8_t misses;   // searches in a row that found nothing to keep
  int32_t index;    // the item holding the name in the last table
  VytNativeHash* tables[kWalkMax];
  uint64_t stamps[kWalkMax];
  // The last walk seen right, for a walk of two or more tables: where it started, the table holding
  // the name, and the last layout stamp handed out then. While no table anywhere took a stamp since,
  // the same walk passes the same tables (every table made, destroyed or relinked takes one).
  VytFrameStack* fromScope;
  VytValue* fromObject;
  uint8_t walkKind;
  VytNativeHash* holder;
  uint64_t quiet;
  // Method calls: whether the last object called through the site inherits from the movie-clip
  // prototype, under the same rule (its "__proto__" chain stays while no table took a stamp).
  VytValue* clipObject;
  uint64_t clipQuiet;
  bool clip;
};

// Names whose search only tables decide, for every kind of holder kept here: no path, no reserved name,
// no property or method of a clip, neither special member, nothing a built-in class answers itself.
bool keepableName(const QVStringC& n) {
  if (n.Size() == 0 || !VytPlainCallName(n)) return false;
  if (VytReservedNameCode(n) || VytMemberCode(n)) return false;
  if (VytNativeHash::IsProtoName(n) || VytNativeHash::IsPrototypeName(n)) return false;
  return !n.EqualNoCase("registerClass") && !n.EqualNoCase("__constructor__");
}

void keyName(NameSite& site, const QVStringC& name) {
  site.name = name;
  site.usable = keepableName(name) ? 1 : -1;
  site.length = name == "length";
  site.count = 0;
  site.misses = 0;
  site.quiet = 0;
  site.clipQuiet = 0;
}

// The holders whose own members (GetNativeMember) answer nothing for a keepable name, so that their
// tables decide a read.
constexpr uint64_t kReadableHolders = 1ull << kVytObject | 1ull << kVytPrototype | 1ull << kVytScriptFunction |
                                      1ull << kVytNativeFunction | 1ull << kVytCIHSprite | 1ull << kVytCIHMovie |
                                      1ull << kVytGlobal | 1ull << kVytGlobalExtensionObject;
inline bool readableHolder(const VytValue* v) {
  return (v->flags & kVytDefinedBit) && ((kReadableHolders >> (v->flags & kVytClassMask)) & 1u);
}

// The holders that take no keepable name natively (SetNativeMember), so that a write goes to a table;
// the global object has a rule of its own.
constexpr uint64_t kWritableHolders = kReadableHolders & ~(1ull << kVytGlobal);
inline bool writableHolder(const VytValue* v) {
  return (v->flags & kVytDefinedBit) && ((kWritableHolders >> (v->flags & kVytClassMask)) & 1u);
}

[[gnu::always_inline]] inline VytNativeHash* tableOf(VytValue* v) {
  uint32_t c = v->flags & kVytClassMask;
  if (c == kVytObject || c == kVytPrototype) return &static_cast<VytObject*>(v)->members;
  if (c == kVytCIHSprite || c == kVytCIHMovie) return static_cast<VytCIH*>(v)->GetVariables();
  return v->HasMemberHash() ? v->GetMemberHash() : nullptr;
}

// True when the site's item of the table holds its name (with a value).
[[gnu::always_inline]] inline bool holdsName(const NameSite& site, const VytNativeHash* t) {
  const VytHashItem* items = t->Items();
  uint32_t i = static_cast<uint32_t>(site.index);
  return items && i < t->Size() && items[i].name.Data() == site.found.Data() && items[i].value;
}

inline VytFrameStack* runningScope() {
  if (g_vytLocalScope) return g_vytLocalScope;
  return g_in->current ? g_in->current->captured : nullptr;
}

// The tables a search passes, one at a time.
struct TableWalk {
  VytFrameStack* scope;  // the next scope; none past the last
  VytValue* object;      // the object whose table comes after the scopes (none: no such table)
  bool follow;           // go on along "__proto__" from the object's table
  bool globals;          // the extension object's and the global object's tables come last
  VytNativeHash* chain = nullptr;  // the next table along "__proto__"
  uint8_t tail = 0;
  VytNativeHash* next() {
    if (VytFrameStack* s = scope) {
      scope = s->parent;
      return &s->members;
    }
    VytNativeHash* t = chain;
    if (VytValue* o = object) {
      object = nullptr;
      t = tableOf(o);
    }
    if (t) {
      chain = nullptr;
      if (follow)
        if (VytValue* p = t->Get__Proto__()) chain = tableOf(p);
      return t;
    }
    if (!globals) return nullptr;
    while (tail < 2) {
      VytNativeHash* g = tail++ == 0 ? g_extensionTable : g_globalTable;
      if (g) return g;
    }
    return nullptr;
  }
};

inline uint8_t walkKind(const TableWalk& w) { return static_cast<uint8_t>((w.follow ? 1 : 0) | (w.globals ? 2 : 0)); }

// Notes the walk just seen right as the last one.
inline void remember(NameSite& site, const TableWalk& w, VytNativeHash* holder) {
  site.fromScope = w.scope;
  site.fromObject = w.object;
  site.walkKind = walkKind(w);
  site.holder = holder;
  site.quiet = g_vytLayoutStamp;
}

// The table the kept search leads to, or none when anything it passed changed.
inline VytNativeHash* kept(const NameSite& site, TableWalk w) {
  const int last = site.count - 1;
  for (int n = 0; n < last; ++n) {
    VytNativeHash* t = w.next();
    if (t != site.tables[n] || t->Stamp() != site.stamps[n]) return nullptr;
  }
  VytNativeHash* t = w.next();
  return t && holdsName(site, t) ? t : nullptr;
}

// Searches the walk for the site's name and keeps where it was found; none when nothing may be kept (no
// table holds the name with a value, or the walk is longer than a site keeps).
VytNativeHash* search(NameSite& site, TableWalk w) {
  site.count = 0;
  site.quiet = 0;
  for (int n = 0; n < kWalkMax; ++n) {
    VytNativeHash* t = w.next();
    if (!t) return nullptr;
    int i = t->FindIndex(site.name);
    if (i >= 0) {
      if (!t->ValueAt(i)) return nullptr;
      site.index = i;
      site.found = t->NameAt(i);
      site.count = static_cast<uint8_t>(n + 1);
      return t;
    }
    site.tables[n] = t;
    site.stamps[n] = t->Stamp();
  }
  return nullptr;
}

// The table holding the site's name along the walk (the item is site.index): what was kept while it
// holds, else a new search. A site whose searches keep finding nothing searches only now and then.
VytNativeHash* findSlowly(NameSite& site, const TableWalk& w) {
  if (site.count > 1)
    if (VytNativeHash* t = kept(site, w)) {
      remember(site, w, t);
      return t;
    }
  if (site.misses >= 8 && (++site.misses & 63) != 8) return nullptr;
  VytNativeHash* t = search(site, w);
  if (!t) {
    if (site.misses < 8) ++site.misses;
    return nullptr;
  }
  site.misses = 0;
  remember(site, w, t);
  return t;
}

// The same, with the first table of the walk looked at first: a name that table holds is found there
// whatever the walk would pass after it.
[[gnu::always_inline]] inline VytNativeHash* find(NameSite& site, const TableWalk& w) {
  if (site.count == 1) {
    VytNativeHash* t = w.scope ? &w.scope->members : w.object ? tableOf(w.object) : nullptr;
    if (t && holdsName(site, t)) return t;
  } else if (site.count > 1 && site.quiet == g_vytLayoutStamp && site.fromScope == w.scope && site.fromObject == w.object &&
             site.walkKind == walkKind(w) && holdsName(site, site.holder)) {
    return site.holder;
  } else if (site.count == 2 && !w.scope && w.object && w.follow) {
    // The object's table unchanged, the name in the next one (a method on the prototype).
    VytNativeHash* t = tableOf(w.object);
    if (t && t == site.tables[0] && t->Stamp() == site.stamps[0]) {
      VytValue* p = t->Get__Proto__();
      VytNativeHash* next = p ? tableOf(p) : nullptr;
      if (!next && w.globals) next = g_extensionTable ? g_extensionTable : g_globalTable;
      if (next && holdsName(site, next)) return next;
    }
  }
  return findSlowly(site, w);
}

// What a read of the site's name from `object` finds (the running call's scopes first when `scopes`):
// the value, or none when the handler must search.
[[gnu::always_inline]] inline VytValue* readName(NameSite& site, VytValue* object, bool scopes) {
  if (site.usable <= 0 || !readableHolder(object)) return nullptr;
  VytNativeHash* t = find(site, TableWalk{scopes ? runningScope() : nullptr, object, true, true});
  return t ? t->ValueAt(site.index) : nullptr;
}

// The table a write of the site's name into `object` goes to, at the site's item (the running call's
// scopes first when `scopes`); none when the handler must write (the name is new to the table, or
// the holder needs its own rules).
[[gnu::always_inline]] inline VytNativeHash* writeTarget(NameSite& site, VytValue* object, bool scopes) {
  if (site.usable <= 0) return nullptr;
  if (definedClass(object) == classOf(kVytGlobal)) {
    // The global object takes a name the extension object does not hold.
    VytNativeHash* t = find(site, TableWalk{nullptr, nullptr, false, true});
    return t && site.count == 2 ? t : nullptr;
  }
  // A script function written into the object prototype unlinks its prototype: the handler does that.
  if (!writableHolder(object) || object == g_objectPrototype) return nullptr;
  return find(site, TableWalk{scopes ? runningScope() : nullptr, object, false, false});
}

// Writes a slot's value over the value of a live item. A whole number over one that only this item
// holds changes it in place: nobody else can see it, and it stays the value found under the name.
[[gnu::always_inline]] inline void storeSlot(VytNativeHash* t, int32_t i, const Slot& s) {
  VytValue* old = t->ValueAt(i);
  if (s.tag == kNumber) {
    if (VytIsSoleInteger(old)) {
      c_integer(old)->value = s.num;
      return;
    }
    // One shared number for another: neither is counted, and the item still holds a whole number.
    if (s.num >= kVytSharedIntLow && s.num < kVytSharedIntHigh && VytIsSharedInt(old)) {
      t->SwapShared(i, g_vytSharedInts + (s.num - kVytSharedIntLow));
      return;
    }
  }
  t->ReplaceAt(i, valueOf(s));
}

inline bool isNameSlot(const Slot& s) { return s.tag == kBoxed && definedClass(s.box) == classOf(kVytString); }
inline bool isArrayValue(const VytValue* v) { return definedClass(v) == classOf(kVytArray); }

// True when a name slot names what the site keeps (a new name starts the site over).
inline bool keepsName(NameSite& site, const Slot& nameSlot) {
  const QVStringC& t = c_string(nameSlot.box)->Text();
  if (t.Data() != site.name.Data()) keyName(site, t);
  return site.usable > 0;
}

// An element write with a whole-number index, as the element store does it; a whole number over one
// only the element holds changes it in place.
inline void setElement(VytArray* a, int32_t i, const Slot& v) {
  if (v.tag == kNumber && i >= 0 && i < a->length && VytIsSoleInteger(a->items[i])) {
    c_integer(a->items[i])->value = v.num;
    return;
  }
  a->SetElement(i, valueOf(v));
}

// ---- the decoded form ----

#define VYT_STEP_KINDS(X) \
  X(kPushNumber) X(kPushFlag) X(kPushRegister) X(kPushLookup) X(kPushValue) X(kPushUndefined) \
  X(kAdd) X(kSubtract) X(kMultiply) X(kLess) X(kGreater) X(kIncrement) X(kDecrement) \
  X(kStoreRegister) X(kPop) X(kJump) X(kBranchIfTrue) X(kBranchIfFalse) X(kCall) X(kReturn) X(kEnd) X(kHandler) \
  /* Actions on a name (its site in b; op the action): the name is on the stack. */ \
  X(kGetVariable) X(kSetVariable) X(kGetMember) X(kSetMember) X(kCallMethod) X(kDefineLocal) \
  /* The same after a push of the name (a constant text in value), done as one. */ \
  X(kGetVariableNamed) X(kGetMemberNamed) X(kCallMethodNamed) \
  /* Writes of a constant name (in value) whose push a placeholder stands for. */ \
  X(kSetVariableNamed) X(kSetMemberNamed) \
  /* the same, into the object register a holds (its push a placeholder too) */ \
  X(kSetRegisterMember) \
  /* DefineFunction or DefineFunction2 (op); b: 1 when anonymous (the function is pushed) */ \
  X(kDefineFunction) \
  /* a With block: a is the step at its end, b the end's offset */ \
  X(kWith) \
  /* a With block ending at this offset (pos) ends here */ \
  X(kWithEnd) \
  /* Named locals kept in slots of the call (a: the local; b, value and op: the name's site, the name */ \
  /* and the action, for a local not defined yet). */ \
  /* push "name" getvariable */ \
  X(kLocalGet) \
  /* setvariable of a local (its name pushed by a placeholder) */ \
  X(kLocalSet) \
  /* definelocal (the same) */ \
  X(kLocalDefine) \
  /* the push of a local's name: a slot that stands for it */ \
  X(kPushPlaceholder) \
  /* Runs of steps done as one while their operands are whole numbers (registers holding one, or */ \
  /* constants). Otherwise the run's first step, a push of its first operand, is done and the steps */ \
  /* of the run follow one by one. */ \
  /* push a, b; less or greater; branch */ \
  X(kCompareBranch) \
  /* push a[, b]; arithmetic; store register; pop (no arithmetic: a move) */ \
  X(kArithStore) \
  /* push a[, b]; arithmetic */ \
  X(kArithPush) \
  /* The same, one kind per comparison or arithmetic (what the decoder leaves). */ \
  X(kLessBranch) X(kGreaterBranch) \
  X(kAddStore) X(kSubtractStore) X(kMultiplyStore) X(kIncrementStore) X(kDecrementStore) X(kMoveStore) \
  X(kAddPush) X(kSubtractPush) X(kMultiplyPush) X(kIncrementPush) X(kDecrementPush) \
  /* push count a, plain name; call function */ \
  X(kCallNamed) \
  /* push count a, register b; call function (the function value the register holds) */ \
  X(kCallRegister) \
  /* push register a; return (always done as one) */ \
  X(kReturnRegister) \
  /* push register a, a constant text (value); add2; store register a; pop */ \
  X(kAppendStore) \
  /* push register a; push the name (value); getmember (the name's site in b) */ \
  X(kRegisterMember) \
  /* A placeholder, operands, arithmetic (or none: a move) and the store into local c, as one. */ \
  X(kArithLocal) \
  X(kAddLocal) X(kSubtractLocal) X(kMultiplyLocal) X(kIncrementLocal) X(kDecrementLocal) X(kMoveLocal) \
  /* storeregister a; pop */ \
  X(kStorePop) \
  /* arithmetic on the two values on top; storeregister c; pop (op stays the arithmetic's action) */ \
  X(kAddStackStore) X(kSubtractStackStore) X(kMultiplyStackStore) \
  /* arithmetic on the two values on top; return (op stays the arithmetic's action) */ \
  X(kAddReturn) X(kSubtractReturn) X(kMultiplyReturn)

enum Kind : uint8_t {
#define VYT_KIND(k) k,
  VYT_STEP_KINDS(VYT_KIND)
#undef VYT_KIND
};

enum StepFlags : uint8_t {
  kRegisterA = 1,  // operand a is a register, else a whole number
  kRegisterB = 2,
  kHasB = 4,
  kWhenTrue = 8,   // the branch is taken when the comparison holds
  kLocalA = 16,    // operand a is a named local
  kLocalB = 32,
  kPlaceholderFirst = 64,  // the run's first step is a placeholder push
};

// A call site's last find, kept as the block interpreter's call cache keeps it: right while no member
// table changed, from the same clip, table and scope.
struct CallSite {
  VytValue* fn;
  VytValue* object;
  VytNativeHash* table;
  VytFrameStack* scope;
  uint64_t epoch;
};

struct Step {
  Kind kind;
  uint8_t op;        // kHandler and the name actions: the action; runs: the arithmetic or comparing step
  uint8_t flags;     // runs
  uint8_t length;    // runs: how many steps the run stands for
  int32_t a;         // a number, a register, a lookup index, a step index (jumps)
  int32_t b;         // runs: the second operand; name actions: the name site
  int32_t c;         // runs: the register stored into, the branch's step; calls: the call site
  uint32_t next;     // runs: the step after the run (past any jump that follows it)
  uint32_t pos;      // offset of the action
  int32_t d;         // runs whose first operand is a named local: that read's name site
  VytValue* value;   // kPushValue: the constant; kCall, kCallNamed: the name, if plain; named steps, and
                     // runs whose first operand is a named local: the name
};

}  // namespace

struct VytQuickCode {
  const VytMovieImage* movie;
  uint32_t generation;
  uint32_t holders;  // functions holding the form, and the table of shared forms
  uint32_t code, limit;
  uint16_t preload;
  // The pool the record held when last read, and the count of pool writes then.
  VytConstantPool pool;
  uint32_t poolWrites;
  uint32_t params;
  uint32_t stepCount;
  Step* steps;
  CallSite* sites;          // one per call action
  NameSite* names;          // one per action on a name
  uint32_t nameCount;
  int32_t* paramRegisters;  // kind 2: register of each parameter, 0 for a local
  // Named locals in slots: how many, the local of each parameter (-1: none), and the form without
  // them (for a call whose scopes would raise an error when the locals' scope is made).
  uint32_t localCount;
  int32_t* paramLocals;
  VytQuickCode* plain;
  uint32_t registerCount;  // registers the body uses (kept in slots while it runs)
  uint32_t scopeParams;    // one past the last parameter that becomes a local of the call's scope
  uint32_t bytes;
};

namespace {

constexpr uint32_t align4(uint32_t at) { return (at + 3u) & ~3u; }
constexpr uint32_t align8(uint32_t at) { return (at + 7u) & ~7u; }
constexpr uint32_t kMaxSteps = 1u << 16;

enum : uint8_t {
  kOpEnd = 0x00, kOpAdd = 0x0A, kOpSubtract = 0x0B, kOpMultiply = 0x0C, kOpPop = 0x17, kOpGetVariable = 0x1C,
  kOpSetVariable = 0x1D, kOpDefineLocal = 0x3C, kOpCallFunction = 0x3D, kOpReturn = 0x3E, kOpAdd2 = 0x47,
  kOpLess2 = 0x48, kOpGetMember = 0x4E, kOpSetMember = 0x4F, kOpIncrement = 0x50, kOpDecrement = 0x51,
  kOpCallMethod = 0x52, kOpGreater = 0x67, kOpStoreRegister = 0x87, kOpDefineFunction2 = 0x8E, kOpWith = 0x94,
  kOpPush = 0x96, kOpJump = 0x99, kOpDefineFunction = 0x9B, kOpBranchIfTrue = 0x9D, kOpPushInt8 = 0xB5,
  kOpPushInt16 = 0xB6, kOpPushInt32 = 0xB7, kOpBranchIfFalse = 0xB8,
};

// The actions a decoded body may hold: those that work on the value stack, registers, variables and
// members, function definitions (the next action follows the body) and With blocks; never a Try block,
// a tell-target change by path, the timeline or host actions (they stay in the block loop).
struct DecodableTable {
  bool at[256] = {};
  DecodableTable() {
    for (int op : {0x00, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x17,
                   0x18, 0x1C, 0x1D, 0x21, 0x22, 0x23, 0x26, 0x29, 0x2A, 0x2B, 0x2C, 0x30, 0x31, 0x32, 0x33, 0x34,
                   0x35, 0x36, 0x37, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46,
                   0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56,
                   0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x69,
                   0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x87, 0x88, 0x8E, 0x94, 0x96, 0x99, 0x9B, 0x9D, 0xA1,
                   0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                   0xB8})
      at[op] = true;
  }
};
const DecodableTable g_decodable;

// The steps under construction, with where each action starts.
struct Decoder {
  const VytMovieImage* m;
  uint32_t code, limit;
  Step* steps = nullptr;
  uint32_t count = 0, capacity = 0;
  uint32_t* actionAt = nullptr;   // offset of each decoded action
  uint32_t* actionStep = nullptr; // its first step
  uint32_t actions = 0, actionCapacity = 0;
  uint32_t* withEnds = nullptr;   // where the body's With blocks end
  uint32_t withCount = 0, withCapacity = 0;
  bool withEndsKnown = false;     // the second pass, which marks those offsets with a step
  uint32_t at = 0;  // offset of the action being decoded
  uint32_t calls = 0;
  uint32_t names = 0;
  bool ok = true;

  ~Decoder() {
    if (steps) VytFree(steps, capacity * sizeof(Step));
    if (actionAt) VytFree(actionAt, actionCapacity * sizeof(uint32_t));
    if (actionStep) VytFree(actionStep, actionCapacity * sizeof(uint32_t));
    if (withEnds) VytFree(withEnds, withCapacity * sizeof(uint32_t));
    if (targets) VytFree(targets, count);
  }

  static bool grow(Step*& a, uint32_t& cap, uint32_t used) {
    uint32_t n = cap ? cap * 2 : 64;
    auto* fresh = static_cast<Step*>(VytAlloc(n * static_cast<uint32_t>(sizeof(Step))));
    if (!fresh) return false;
    if (a) {
      std::memcpy(static_cast<void*>(fresh), a, used * sizeof(Step));
      VytFree(a, cap * static_cast<uint32_t>(sizeof(Step)));
    }
    a = fresh;
    cap = n;
    return true;
  }

  // A new step for the action being decoded.
  Step& add(Kind k) {
    static Step spare;
    if (count == capacity && (count >= kMaxSteps || !grow(steps, capacity, count))) {
      ok = false;
      return spare;
    }
    Step& s = steps[count++];
    std::memset(static_cast<void*>(&s), 0, sizeof(s));
    s.kind = k;
    s.pos = at;
    return s;
  }

  // Moves the first `used` entries of `a` (capacity `cap`) to a block of n.
  static bool resize(uint32_t*& a, uint32_t used, uint32_t cap, uint32_t n) {
    auto* fresh = static_cast<uint32_t*>(VytAlloc(n * sizeof(uint32_t)));
    if (!fresh) return false;
    if (a) {
      std::memcpy(fresh, a, used * sizeof(uint32_t));
      VytFree(a, cap * sizeof(uint32_t));
    }
    a = fresh;
    return true;
  }

  bool withEndsAt(uint32_t p) const {
    for (uint32_t i = 0; i < withCount; ++i)
      if (withEnds[i] == p) return true;
    return false;
  }

  void startAction(uint32_t p) {
    if (actions == actionCapacity) {
      uint32_t n = actionCapacity ? actionCapacity * 2 : 64;
      if (!resize(actionAt, actions, actionCapacity, n) || !resize(actionStep, actions, actionCapacity, n)) {
        ok = false;
        return;
      }
      actionCapacity = n;
    }
    actionAt[actions] = p;
    actionStep[actions] = count;
    ++actions;
    // A With block ending here ends before the action runs, however the action is reached.
    if (withEndsKnown && withEndsAt(p)) add(kWithEnd);
  }

  void noteWithEnd(uint32_t p) {
    if (withEndsAt(p)) return;
    if (withCount == withCapacity) {
      uint32_t n = withCapacity ? withCapacity * 2 : 8;
      if (!resize(withEnds, withCount, withCapacity, n)) {
        ok = false;
        return;
      }
      withCapacity = n;
    }
    withEnds[withCount++] = p;
  }

  // The step an action offset starts, -1 when no action starts there.
  int32_t stepAt(uint32_t offset) const {
    uint32_t lo = 0, hi = actions;
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (actionAt[mid] < offset) lo = mid + 1;
      else hi = mid;
    }
    return lo < actions && actionAt[lo] == offset ? static_cast<int32_t>(actionStep[lo]) : -1;
  }

  void pushEntry(VytValue* v) {
    if (!v) {
      add(kPushUndefined);
      return;
    }
    uint32_t c = v->flags & (kVytClassMask | kVytDefinedBit);
    if ((c & kVytClassMask) == kVytRegister) {
      add(kPushRegister).a = c_register(v)->index;
    } else if ((c & kVytClassMask) == kVytLookup) {
      add(kPushLookup).a = c_lookup(v)->index;
    } else if (c == (static_cast<uint32_t>(kVytInteger) | kVytDefinedBit)) {
      add(kPushNumber).a = c_integer(v)->value;
    } else if (c == (static_cast<uint32_t>(kVytBoolean) | kVytDefinedBit)) {
      add(kPushFlag).a = c_boolean(v)->value ? 1 : 0;
    } else {
      add(kPushValue).value = v;
    }
  }

  void nameStep(Kind k, uint8_t op) {
    Step& s = add(k);
    s.op = op;
    s.b = static_cast<int32_t>(names++);
  }

  // Decodes every action from `code` to `limit`, twice when the body holds a With block (the first pass
  // finds where the blocks end); jumps hold target offsets until resolved.
  bool decode() {
    if (!decodeActions()) return false;
    if (withCount) {
      count = actions = calls = names = 0;
      withEndsKnown = true;
      if (!decodeActions()) return false;
    }
    // Past the last action the block falls off, which ends the call with undefined; so does every jump
    // to the end of the body or past it.
    add(kEnd);
    if (!ok) return false;
    for (uint32_t i = 0; i < count; ++i) {
      Step& s = steps[i];
      if (s.kind != kJump && s.kind != kBranchIfTrue && s.kind != kBranchIfFalse && s.kind != kWith) continue;
      uint32_t target = static_cast<uint32_t>(s.a);
      int32_t to = target >= limit ? static_cast<int32_t>(count - 1) : stepAt(target);
      if (to < 0) return false;
      s.a = to;
    }
    if (!markTargets()) return false;
    fuseNames();
    if (promote) {
      if (!promoteLocals())
        localCount = 0;
      else if (!dropCoveredReads())
        return false;
    }
    nameWrites();
    fuseRuns();
    countRegisters();
    return ok && registersFit;
  }

  bool decodeActions() {
    const uint32_t size = m->size;
    uint32_t p = code;
    while (ok && p < limit) {
      uint8_t op = m->base[p];
      if (!g_decodable.at[op] || (op != kOpEnd && !VytActionHandlerFor(op))) return false;
      VytActionShape shape = VytActionShapeOf(op);
      uint32_t fields = align4(p + 1);
      uint64_t next;
      switch (shape.data) {
        case VytActionData::kNone: next = static_cast<uint64_t>(p) + 1u; break;
        case VytActionData::kAligned: next = static_cast<uint64_t>(fields) + 4u * shape.count; break;
        case VytActionData::kUnaligned: next = static_cast<uint64_t>(p) + 1u + shape.count; break;
        case VytActionData::kFunction:
        case VytActionData::kFunction2: {
          // The next action follows the function's body, which is the new function's, not this one's.
          uint64_t record = static_cast<uint64_t>(fields) + 4u * shape.count;
          if (record > size) return false;
          next = record + m->Word(fields + (shape.data == VytActionData::kFunction2 ? 16 : 12));
          break;
        }
        default: return false;
      }
      if (next > size) return false;
      at = p;
      startAction(p);
      switch (op) {
        case kOpEnd: add(kEnd); break;
        case kOpPush: {
          uint32_t n = m->Word(fields), array = m->Word(fields + 4);
          if (n > kMaxSteps || array > size || n > (size - array) / 4) return false;
          for (uint32_t i = 0; i < n && ok; ++i) pushEntry(m->EntryValue(m->Word(array + 4 * i)));
          break;
        }
        case kOpPushInt8: add(kPushNumber).a = static_cast<int8_t>(m->base[p + 1]); break;
        case kOpPushInt16:
          add(kPushNumber).a = static_cast<int16_t>(m->base[p + 1] | m->base[p + 2] << 8);
          break;
        case kOpPushInt32: {
          uint32_t v = 0;
          for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(m->base[p + 1 + i]) << (8 * i);
          add(kPushNumber).a = static_cast<int32_t>(v);
          break;
        }
        case kOpAdd:
        case kOpAdd2: add(kAdd).op = op; break;
        case kOpSubtract: add(kSubtract).op = op; break;
        case kOpMultiply: add(kMultiply).op = op; break;
        case kOpLess2: add(kLess).op = op; break;
        case kOpGreater: add(kGreater).op = op; break;
        case kOpIncrement: add(kIncrement).op = op; break;
        case kOpDecrement: add(kDecrement).op = op; break;
        case kOpStoreRegister: add(kStoreRegister).a = static_cast<int32_t>(m->Word(fields)); break;
        case kOpPop: add(kPop); break;
        case kOpReturn: add(kReturn); break;
        case kOpGetVariable: nameStep(kGetVariable, op); break;
        case kOpSetVariable: nameStep(kSetVariable, op); break;
        case kOpGetMember: nameStep(kGetMember, op); break;
        case kOpSetMember: nameStep(kSetMember, op); break;
        case kOpCallMethod: nameStep(kCallMethod, op); break;
        case kOpDefineLocal: nameStep(kDefineLocal, op); break;
        case kOpJump:
        case kOpBranchIfTrue:
        case kOpBranchIfFalse: {
          int64_t target = static_cast<int64_t>(next) + static_cast<int32_t>(m->Word(fields));
          if (target < code) return false;
          // The target's offset for now; its step once every action is decoded.
          add(op == kOpJump ? kJump : op == kOpBranchIfTrue ? kBranchIfTrue : kBranchIfFalse).a =
              static_cast<int32_t>(target >= limit ? limit : static_cast<uint32_t>(target));
          break;
        }
        case kOpDefineFunction:
        case kOpDefineFunction2: {
          uint32_t name = m->Word(fields);
          Step& s = add(kDefineFunction);
          s.op = op;
          s.b = !name || name >= size || m->base[name] == 0;
          break;
        }
        case kOpWith: {
          // The block's end is an offset in the image: an action of the body, or its end.
          uint32_t end = m->Word(fields);
          if (end < code) return false;
          if (end < limit) noteWithEnd(end);
          Step& s = add(kWith);
          s.op = op;
          s.a = static_cast<int32_t>(end >= limit ? limit : end);
          s.b = static_cast<int32_t>(end);
          break;
        }
        case kOpCallFunction: {
          VytValue* name = nullptr;
          if (count && steps[count - 1].kind == kPushValue) {
            VytValue* v = steps[count - 1].value;
            if ((v->flags & (kVytClassMask | kVytDefinedBit)) == (static_cast<uint32_t>(kVytString) | kVytDefinedBit) &&
                VytPlainCallName(c_string(v)->Text()))
              name = v;
          }
          Step& s = add(kCall);
          s.op = op;
          s.value = name;
          s.c = static_cast<int32_t>(calls++);
          break;
        }
        default: add(kHandler).op = op; break;
      }
      p = static_cast<uint32_t>(next);
    }
    return ok;
  }

  static bool operand(const Step& s) { return s.kind == kPushNumber || s.kind == kPushRegister || s.kind == kLocalGet; }
  static bool arithmetic(Kind k) { return k == kAdd || k == kSubtract || k == kMultiply; }
  static bool stepping(Kind k) { return k == kIncrement || k == kDecrement; }
  static bool constantText(const Step& s) {
    return s.kind == kPushValue && (s.value->flags & (kVytClassMask | kVytDefinedBit)) ==
                                       (static_cast<uint32_t>(kVytString) | kVytDefinedBit);
  }

  static Kind specialised(Kind run, uint8_t op) {
    switch (run) {
      case kCompareBranch: return op == kLess ? kLessBranch : kGreaterBranch;
      case kArithStore:
        switch (op) {
          case kAdd: return kAddStore;
          case kSubtract: return kSubtractStore;
          case kMultiply: return kMultiplyStore;
          case kIncrement: return kIncrementStore;
          case kDecrement: return kDecrementStore;
          default: return kMoveStore;
        }
      case kArithPush:
        switch (op) {
          case kAdd: return kAddPush;
          case kSubtract: return kSubtractPush;
          case kMultiply: return kMultiplyPush;
          case kIncrement: return kIncrementPush;
          default: return kDecrementPush;
        }
      default: return run;
    }
  }

  // Where going on at step i leads: past the jumps that start there (a few, so that a loop of jumps
  // stays a loop of steps).
  uint32_t follow(uint32_t i) const {
    for (int hops = 0; hops < 4 && i < count && steps[i].kind == kJump; ++hops) i = static_cast<uint32_t>(steps[i].a);
    return i;
  }

  // Steps reached by a jump, a branch or the end of a With block (a run may start there, never cover one).
  uint8_t* targets = nullptr;

  bool markTargets() {
    targets = static_cast<uint8_t*>(VytAlloc(count));
    if (!targets) return false;
    std::memset(targets, 0, count);
    for (uint32_t i = 0; i < count; ++i) {
      const Step& s = steps[i];
      if (s.kind == kJump || s.kind == kBranchIfTrue || s.kind == kBranchIfFalse || s.kind == kWith) targets[s.a] = 1;
    }
    return true;
  }
  Kind kindAt(uint32_t i) const { return i < count ? steps[i].kind : kEnd; }
  bool freeRun(uint32_t from, uint32_t n) const {
    if (from + n > count) return false;
    for (uint32_t k = from + 1; k < from + n; ++k)
      if (targets[k]) return false;
    return true;
  }
  static bool namedKind(Kind k) { return k == kGetVariableNamed || k == kGetMemberNamed || k == kCallMethodNamed; }

  // A push of a constant name and the action on it become one step.
  void fuseNames() {
    for (uint32_t i = 0; i + 1 < count; ++i) {
      Step& s = steps[i];
      Kind after = steps[i + 1].kind;
      if (!constantText(s) || (after != kGetVariable && after != kGetMember && after != kCallMethod) || !freeRun(i, 2))
        continue;
      s.kind = after == kGetVariable ? kGetVariableNamed : after == kGetMember ? kGetMemberNamed : kCallMethodNamed;
      s.op = steps[i + 1].op;
      s.b = steps[i + 1].b;
      s.length = 2;
      s.next = follow(i + 2);
      ++i;  // the action stays behind it for a fallback
    }
  }

  // ---- named locals in slots of their own ----
  //
  // A plain function's parameters and the names it defines with DefineLocal live in a scope made for
  // the call. Where nothing in the body can reach that scope but reads, writes and definitions by
  // constant names (no function defined inside it, no name computed at run time, no deletion, no call
  // or construction that searches the scope by a name it cannot know), those names get slots of the
  // call instead: a read finds a defined local first, as the scope would; a name not defined yet is
  // searched the full way, where the scope would not have held it either.

  static constexpr uint32_t kMaxLocals = 16;
  bool promote = false;
  VytFunctionKind kind = VytFunctionKind::kDefine1;
  uint32_t params = 0;
  uint32_t paramRows = 0;  // kind 1: the names' table; kind 2: the parameter rows
  uint32_t localCount = 0;
  QVStringC localNames[kMaxLocals];
  int32_t paramLocal[256];

  // How many entries a step takes off the stack and puts on it, when that is fixed.
  static bool effect(const Step& s, int* p, int* q) {
    *p = 0;
    *q = 1;
    switch (s.kind) {
      case kPushNumber: case kPushFlag: case kPushRegister: case kPushLookup: case kPushValue: case kPushUndefined:
      case kPushPlaceholder: case kGetVariableNamed: case kLocalGet:
        return true;
      case kGetVariable: case kIncrement: case kDecrement: case kGetMemberNamed:
        *p = 1;
        return true;
      case kAdd: case kSubtract: case kMultiply: case kLess: case kGreater: case kGetMember:
        *p = 2;
        return true;
      case kStoreRegister: case kWithEnd:
        *q = 0;
        return true;
      case kPop: case kBranchIfTrue: case kBranchIfFalse: case kWith:
        *p = 1;
        *q = 0;
        return true;
      case kSetVariable: case kDefineLocal: case kLocalSet: case kLocalDefine: case kSetVariableNamed:
        *p = 2;
        *q = 0;
        return true;
      case kSetMember: case kSetMemberNamed: case kSetRegisterMember:
        *p = 3;
        *q = 0;
        return true;
      case kHandler:
        switch (s.op) {
          case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x10: case 0x11: case 0x13:
          case 0x21: case 0x3F: case 0x47: case 0x48: case 0x49: case 0x60: case 0x61: case 0x62: case 0x63:
          case 0x64: case 0x66: case 0x67:
            *p = 2;
            return true;
          case 0x12: case 0x14: case 0x18: case 0x30: case 0x33: case 0x44: case 0x4A: case 0x4B:
            *p = 1;
            return true;
          case 0x34: case 0x56: case 0x58: case 0x59: case 0x5A: case 0x70: case 0x71: case 0x73: case 0x74:
          case 0x75: case 0x76: case 0xA1: case 0xA2: case 0xA3: case 0xB4:
            return true;
          case 0x26:
            *p = 1;
            *q = 0;
            return true;
          case 0x4C:
            *p = 1;
            *q = 2;
            return true;
          case 0x4D:
            *p = 2;
            *q = 2;
            return true;
          default:
            return false;
        }
      default:
        return false;
    }
  }

  // The effect of step t, also for an array or object literal whose count a push just before it gives.
  bool effectAt(uint32_t t, int* p, int* q) const {
    const Step& s = steps[t];
    if (s.kind == kHandler && (s.op == 0x42 || s.op == 0x43) && t > 0 && !targets[t] &&
        steps[t - 1].kind == kPushNumber && steps[t - 1].a >= 0 && steps[t - 1].a < 256) {
      *p = 1 + steps[t - 1].a * (s.op == 0x43 ? 2 : 1);
      *q = 1;
      return true;
    }
    return effect(s, p, q);
  }

  // The step that pushed the entry `depth` below the top when step j runs, when the steps between run
  // one after the other (no jump, no merge, each of fixed effect); -1 otherwise.
  int32_t producer(uint32_t j, int depth) const {
    int pos = depth;
    for (int64_t t = static_cast<int64_t>(j) - 1; t >= 0; --t) {
      if (targets[t + 1]) return -1;
      // The action a named step stands in front of runs only when that step falls back.
      if (t > 0 && namedKind(steps[t - 1].kind) && steps[t - 1].length == 2) continue;
      int p, q;
      if (!effectAt(static_cast<uint32_t>(t), &p, &q)) return -1;
      if (pos < q) return static_cast<int32_t>(t);
      pos = pos - q + p;
    }
    return -1;
  }

  // The constant name the entry `depth` below the top holds at step j, or none.
  VytValue* staticName(uint32_t j, int depth) const {
    int32_t k = producer(j, depth);
    return k >= 0 && constantText(steps[k]) ? steps[k].value : nullptr;
  }

  int32_t localOf(const QVStringC& name) const {
    for (uint32_t i = 0; i < localCount; ++i)
      if (localNames[i].EqualNoCase(name)) return static_cast<int32_t>(i);
    return -1;
  }
  bool addLocal(const QVStringC& name) {
    if (localOf(name) >= 0) return true;
    if (localCount == kMaxLocals || !keepableName(name)) return false;
    localNames[localCount++] = name;
    return true;
  }

  // Handlers that search no name through the running call's scope (or only names no local may have).
  static bool scopeFree(uint8_t op) {
    switch (op) {
      case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x10: case 0x11:
      case 0x12: case 0x13: case 0x14: case 0x15: case 0x18: case 0x21: case 0x22: case 0x23: case 0x26: case 0x29:
      case 0x2A: case 0x2B: case 0x2C: case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x36:
      case 0x37: case 0x3F: case 0x42: case 0x43: case 0x44: case 0x45: case 0x47: case 0x48: case 0x49: case 0x4A:
      case 0x4B: case 0x4C: case 0x4D: case 0x50: case 0x51: case 0x54: case 0x56: case 0x58: case 0x59: case 0x5A:
      case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: case 0x66: case 0x67: case 0x69: case 0x70:
      case 0x71: case 0x73: case 0x74: case 0x75: case 0x76: case 0x88: case 0xA1: case 0xA2: case 0xA3: case 0xA5:
      case 0xA7: case 0xAF: case 0xB4:
        return true;
      default:
        return false;
    }
  }

  // The parameter names of the function (kind 1: all; kind 2: those without a register) become locals.
  bool paramLocals() {
    for (uint32_t i = 0; i < params; ++i) {
      paramLocal[i] = -1;
      uint32_t text;
      if (kind == VytFunctionKind::kDefine1) {
        text = m->Word(paramRows + 4 * i);
      } else {
        if (m->Word(paramRows + 8 * i)) continue;
        text = m->Word(paramRows + 8 * i + 4);
      }
      if (!text || text >= m->size) return false;
      QVStringC name(m->Text(text));
      if (!addLocal(name)) return false;
      paramLocal[i] = localOf(name);
    }
    return true;
  }

  // A read of a local is one step: the read the named step stood in front of goes (its fallback is the
  // local's own). Nothing jumps to it, so only the indices after it move.
  bool dropCoveredReads() {
    auto* to = static_cast<uint32_t*>(VytAlloc(count * sizeof(uint32_t)));
    if (!to) return false;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
      to[i] = n;
      if (i > 0 && steps[i - 1].kind == kLocalGet && steps[i - 1].length == 2) continue;
      steps[n++] = steps[i];
    }
    for (uint32_t i = 0; i < n; ++i) {
      Step& s = steps[i];
      if (s.kind == kJump || s.kind == kBranchIfTrue || s.kind == kBranchIfFalse || s.kind == kWith)
        s.a = static_cast<int32_t>(to[s.a]);
      if (namedKind(s.kind)) s.next = to[s.next];
      if (s.kind == kLocalGet) s.length = 1;
    }
    VytFree(to, count * sizeof(uint32_t));
    VytFree(targets, count);
    targets = nullptr;
    count = n;
    return markTargets();
  }

  // True when the body's named locals now live in slots.
  bool promoteLocals() {
    if (!paramLocals()) return false;
    // Every name the body reads, writes or defines must be known; the defined ones are locals.
    for (uint32_t j = 0; j < count; ++j) {
      const Step& s = steps[j];
      if (s.kind == kDefineLocal) {
        VytValue* name = staticName(j, 1);
        if (!name || !addLocal(c_string(name)->Text())) return false;
      }
    }
    if (localCount == 0) return false;
    for (uint32_t j = 0; j < count; ++j) {
      const Step& s = steps[j];
      auto notLocal = [&](VytValue* name) { return name && localOf(c_string(name)->Text()) < 0; };
      switch (s.kind) {
        case kPushNumber: case kPushFlag: case kPushRegister: case kPushLookup: case kPushValue: case kPushUndefined:
        case kAdd: case kSubtract: case kMultiply: case kLess: case kGreater: case kIncrement: case kDecrement:
        case kStoreRegister: case kPop: case kJump: case kBranchIfTrue: case kBranchIfFalse: case kReturn: case kEnd:
        case kGetMember: case kSetMember: case kGetMemberNamed: case kWith: case kWithEnd: case kDefineLocal:
        case kGetVariableNamed:
          break;
        case kGetVariable:
          // Behind a named read it is only that read's fallback.
          if (j > 0 && namedKind(steps[j - 1].kind) && steps[j - 1].length == 2) break;
          if (!notLocal(staticName(j, 0))) return false;
          break;
        case kSetVariable:
          if (!staticName(j, 1)) return false;
          break;
        case kCallMethod:
          if (j > 0 && namedKind(steps[j - 1].kind) && steps[j - 1].length == 2) break;
          if (!notLocal(staticName(j, 0))) return false;
          break;
        case kCallMethodNamed:
        case kCall:
          if (!notLocal(s.value)) return false;
          break;
        case kHandler:
          if (!scopeFree(s.op)) return false;
          if (s.op == 0x43 && localOf("object") >= 0) return false;  // InitObject searches "object"
          break;
        default:
          return false;
      }
    }
    // The body qualifies: the steps on locals take the locals' slots.
    for (uint32_t j = 0; j < count; ++j) {
      Step& s = steps[j];
      if (s.kind == kGetVariableNamed) {
        int32_t l = localOf(c_string(s.value)->Text());
        if (l >= 0) {
          s.kind = kLocalGet;
          s.a = l;
        }
      } else if (s.kind == kSetVariable || s.kind == kDefineLocal) {
        int32_t k = producer(j, 1);
        int32_t l = localOf(c_string(steps[k].value)->Text());
        if (l < 0) continue;
        s.value = steps[k].value;
        s.a = l;
        s.kind = s.kind == kSetVariable ? kLocalSet : kLocalDefine;
        steps[k].kind = kPushPlaceholder;
      }
    }
    return true;
  }

  // A write whose name a constant push gives (the steps between of fixed effect, no jump between): the
  // push becomes a placeholder, the write knows its name.
  void nameWrites() {
    for (uint32_t j = 0; j < count; ++j) {
      Step& s = steps[j];
      if (s.kind != kSetVariable && s.kind != kSetMember) continue;
      int32_t k = producer(j, 1);
      if (k < 0 || !constantText(steps[k])) continue;
      s.value = steps[k].value;
      s.kind = s.kind == kSetVariable ? kSetVariableNamed : kSetMemberNamed;
      steps[k].kind = kPushPlaceholder;
      // An object pushed from a register that nothing between changes is read from the register at the
      // write (a placeholder keeps its place on the stack).
      if (s.kind != kSetMemberNamed) continue;
      int32_t o = producer(j, 2);
      if (o < 0 || steps[o].kind != kPushRegister) continue;
      bool untouched = true;
      for (int32_t t = o + 1; t < static_cast<int32_t>(j) && untouched; ++t) {
        switch (steps[t].kind) {
          case kPushNumber: case kPushFlag: case kPushRegister: case kPushLookup: case kPushValue:
          case kPushUndefined: case kPushPlaceholder: case kGetVariableNamed: case kGetVariable:
          case kGetMemberNamed: case kGetMember: case kLocalGet: case kAdd: case kSubtract: case kMultiply:
          case kLess: case kGreater: case kIncrement: case kDecrement:
            break;
          default:
            untouched = false;
        }
      }
      if (!untouched) continue;
      s.kind = kSetRegisterMember;
      s.a = steps[o].a;
      steps[o].kind = kPushPlaceholder;
    }
  }

  // The registers the body names: one more than the highest. A body naming one past the largest frame a
  // register stack may have stays in the block loop.
  static constexpr uint32_t kMaxRegisters = 256;
  uint32_t registerCount = 0;
  bool registersFit = true;

  void countRegisters() {
    auto use = [&](int32_t r) {
      if (r < 0 || static_cast<uint32_t>(r) >= kMaxRegisters)
        registersFit = false;
      else if (static_cast<uint32_t>(r) + 1 > registerCount)
        registerCount = static_cast<uint32_t>(r) + 1;
    };
    for (uint32_t i = 0; i < count; ++i) {
      const Step& s = steps[i];
      if (s.flags & kRegisterA) use(s.a);
      if (s.flags & kRegisterB) use(s.b);
      switch (s.kind) {
        case kPushRegister: case kStoreRegister: case kReturnRegister: case kSetRegisterMember: case kStorePop:
          use(s.a);
          break;
        case kAddStore: case kSubtractStore: case kMultiplyStore: case kIncrementStore: case kDecrementStore:
        case kMoveStore: case kAddStackStore: case kSubtractStackStore: case kMultiplyStackStore:
          use(s.c);
          break;
        default: break;
      }
    }
  }

  static Kind specialisedLocal(uint8_t op) {
    switch (op) {
      case kAdd: return kAddLocal;
      case kSubtract: return kSubtractLocal;
      case kMultiply: return kMultiplyLocal;
      case kIncrement: return kIncrementLocal;
      case kDecrement: return kDecrementLocal;
      default: return kMoveLocal;
    }
  }
  static uint8_t operandFlag(const Step& s, bool second) {
    if (s.kind == kPushRegister) return second ? kRegisterB : kRegisterA;
    if (s.kind == kLocalGet) return second ? kLocalB : kLocalA;
    return 0;
  }

  // Marks the runs of steps that can be done as one. A run starts at any step; none of the steps it
  // covers after its first may be a jump's target, so that the steps stay right for a fallback.
  void fuseRuns() {
    auto free = [&](uint32_t from, uint32_t n) { return freeRun(from, n); };
    for (uint32_t i = 0; i < count; ++i) {
      Step& s = steps[i];
      if (namedKind(s.kind)) {
        ++i;
        continue;
      }
      Step run = s;
      run.flags = 0;
      Kind after = kindAt(i + 1);
      if (s.kind == kPushRegister && i + 1 < count && constantText(steps[i + 1]) && kindAt(i + 2) == kAdd &&
          steps[i + 2].op == kOpAdd2 && kindAt(i + 3) == kStoreRegister && steps[i + 3].a == s.a &&
          kindAt(i + 4) == kPop && free(i, 5)) {
        run.kind = kAppendStore;
        run.flags = kRegisterA;
        run.value = steps[i + 1].value;
        run.length = 5;
      } else if (s.kind == kPushRegister && after == kGetMemberNamed && free(i, 2)) {
        run.kind = kRegisterMember;
        run.flags = kRegisterA;
        run.b = steps[i + 1].b;
        run.value = steps[i + 1].value;
        run.length = 2;
      } else if ((s.kind == kAdd || s.kind == kSubtract || s.kind == kMultiply) && after == kStoreRegister &&
                 kindAt(i + 2) == kPop && free(i, 3)) {
        run.kind = s.kind == kAdd ? kAddStackStore : s.kind == kSubtract ? kSubtractStackStore : kMultiplyStackStore;
        run.c = steps[i + 1].a;
        run.length = 3;
      } else if ((s.kind == kAdd || s.kind == kSubtract || s.kind == kMultiply) && after == kReturn &&
                 free(i, 2)) {
        run.kind = s.kind == kAdd ? kAddReturn : s.kind == kSubtract ? kSubtractReturn : kMultiplyReturn;
        run.length = 2;
      } else if (s.kind == kStoreRegister && after == kPop && free(i, 2)) {
        run.kind = kStorePop;
        run.length = 2;
      } else if (s.kind == kPushRegister && after == kReturn && free(i, 2)) {
        run.kind = kReturnRegister;
        run.length = 2;
      } else if (s.kind == kPushNumber && after == kPushValue && kindAt(i + 2) == kCall &&
                 steps[i + 2].value && steps[i + 2].value == steps[i + 1].value && free(i, 3)) {
        run.kind = kCallNamed;
        run.length = 3;
        run.value = steps[i + 2].value;
        run.c = steps[i + 2].c;
      } else if (s.kind == kPushNumber && after == kPushRegister && kindAt(i + 2) == kCall && !steps[i + 2].value &&
                 free(i, 3)) {
        run.kind = kCallRegister;
        run.flags = kRegisterB;
        run.b = steps[i + 1].a;
        run.length = 3;
      } else if (s.kind == kPushPlaceholder && i + 1 < count && operand(steps[i + 1])) {
        // A local's name, then what is stored into it.
        const Step& a = steps[i + 1];
        run.a = a.a;
        run.flags = kPlaceholderFirst | operandFlag(a, false);
        uint32_t n = 1;
        if (i + 2 < count && operand(steps[i + 2])) {
          run.b = steps[i + 2].a;
          run.flags |= kHasB | operandFlag(steps[i + 2], true);
          n = 2;
        }
        Kind next = kindAt(i + 1 + n);
        bool binary = run.flags & kHasB;
        if ((binary ? arithmetic(next) : stepping(next)) && kindAt(i + n + 2) == kLocalSet && free(i, n + 3)) {
          run.kind = kArithLocal;
          run.op = next;
          run.c = steps[i + n + 2].a;
          run.length = static_cast<uint8_t>(n + 3);
        } else if (!binary && next == kLocalSet && free(i, 3)) {
          run.kind = kArithLocal;
          run.op = kPushNumber;  // a move
          run.c = steps[i + 2].a;
          run.length = 3;
        }
      } else if (operand(s)) {
        run.flags = operandFlag(s, false);
        if (s.kind == kLocalGet) run.d = s.b;  // (value keeps the name) for a local not defined yet
        uint32_t n = 1;
        if (i + 1 < count && operand(steps[i + 1])) {
          run.b = steps[i + 1].a;
          run.flags |= kHasB | operandFlag(steps[i + 1], true);
          n = 2;
        }
        Kind next = kindAt(i + n);
        bool binary = run.flags & kHasB;
        if (binary && (next == kLess || next == kGreater) &&
            (kindAt(i + 3) == kBranchIfTrue || kindAt(i + 3) == kBranchIfFalse) && free(i, 4)) {
          run.kind = kCompareBranch;
          run.op = next;
          run.c = steps[i + 3].a;
          if (kindAt(i + 3) == kBranchIfTrue) run.flags |= kWhenTrue;
          run.length = 4;
        } else if (binary ? arithmetic(next) : stepping(next)) {
          if (kindAt(i + n + 1) == kStoreRegister && kindAt(i + n + 2) == kPop && free(i, n + 3)) {
            run.kind = kArithStore;
            run.c = steps[i + n + 1].a;
            run.length = static_cast<uint8_t>(n + 3);
          } else if (free(i, n + 1)) {
            run.kind = kArithPush;
            run.length = static_cast<uint8_t>(n + 1);
          }
          run.op = next;
        } else if (!binary && next == kStoreRegister && kindAt(i + 2) == kPop && free(i, 3)) {
          run.kind = kArithStore;
          run.op = kPushNumber;  // a move
          run.c = steps[i + 1].a;
          run.length = 3;
        }
      }
      if (run.kind != s.kind) {
        run.next = run.kind == kRegisterMember ? steps[i + 1].next : follow(i + run.length);
        if (run.kind == kCompareBranch) run.c = static_cast<int32_t>(follow(static_cast<uint32_t>(run.c)));
        run.kind = run.kind == kArithLocal ? specialisedLocal(run.op) : specialised(run.kind, run.op);
        s = run;
      }
    }
  }
};

void destroy(VytQuickCode* q);

VytQuickCode* compile(VytScriptFunctionBase* f, bool promote) {
  const VytMovieImage* m = f->movie;
  if (!m || !m->base) return nullptr;
  uint32_t code = f->GetCode();
  int32_t length = f->GetCodeLength();
  if (length < 0 || code >= m->size) return nullptr;
  uint32_t limit = static_cast<uint64_t>(code) + static_cast<uint32_t>(length) < m->size
                       ? code + static_cast<uint32_t>(length)
                       : m->size;
  uint32_t params = f->GetParamCount();
  uint32_t rows = 0;
  if (f->kind == VytFunctionKind::kDefine2) {
    rows = m->Word(f->record + 12);
    if (params > 255 || rows > m->size || params > (m->size - rows) / 8) return nullptr;
  } else if (params > 255) {
    return nullptr;
  } else {
    // The parameter names' table, read for locals only when it lies in the image.
    rows = m->Word(f->record + 8);
    if (rows > m->size || params > (m->size - rows) / 4) promote = false;
  }
  Decoder d;
  d.m = m;
  d.code = code;
  d.limit = limit;
  d.promote = promote;
  d.kind = f->kind;
  d.params = params;
  d.paramRows = rows;
  if (!d.decode()) return nullptr;

  const uint32_t stepsAt = align8(sizeof(VytQuickCode));
  const uint32_t sitesAt = align8(stepsAt + d.count * static_cast<uint32_t>(sizeof(Step)));
  const uint32_t namesAt = align8(sitesAt + d.calls * static_cast<uint32_t>(sizeof(CallSite)));
  const uint32_t paramsAt = align8(namesAt + d.names * static_cast<uint32_t>(sizeof(NameSite)));
  const uint32_t localsAt = paramsAt + params * static_cast<uint32_t>(sizeof(int32_t));
  const uint32_t bytes = localsAt + (d.localCount ? params : 0) * static_cast<uint32_t>(sizeof(int32_t));
  auto* block = static_cast<uint8_t*>(VytAlloc(bytes));
  if (!block) return nullptr;
  auto* q = new (block) VytQuickCode();
  q->movie = m;
  q->generation = g_generation;
  q->holders = 0;
  q->code = code;
  q->limit = limit;
  q->preload = f->PreloadFlags();
  q->pool = f->GetConstantPool();
  q->poolWrites = g_vytPoolWrites;
  q->params = params;
  q->stepCount = d.count;
  q->steps = reinterpret_cast<Step*>(block + stepsAt);
  std::memcpy(static_cast<void*>(q->steps), d.steps, d.count * sizeof(Step));
  q->sites = reinterpret_cast<CallSite*>(block + sitesAt);
  std::memset(static_cast<void*>(q->sites), 0, d.calls * sizeof(CallSite));
  q->names = reinterpret_cast<NameSite*>(block + namesAt);
  q->nameCount = d.names;
  for (uint32_t i = 0; i < d.names; ++i) {
    NameSite* n = new (q->names + i) NameSite();
    n->usable = 0;
    n->length = false;
    n->count = n->misses = 0;
    n->index = 0;
  }
  // A name pushed by its own step is the site's for good.
  for (uint32_t i = 0; i < d.count; ++i) {
    const Step& s = q->steps[i];
    if (s.kind == kGetVariableNamed || s.kind == kGetMemberNamed || s.kind == kCallMethodNamed ||
        s.kind == kLocalGet || s.kind == kLocalSet || s.kind == kSetVariableNamed || s.kind == kSetMemberNamed ||
        s.kind == kSetRegisterMember)
      keyName(q->names[s.b], c_string(s.value)->Text());
  }
  q->paramRegisters = reinterpret_cast<int32_t*>(block + paramsAt);
  for (uint32_t i = 0; i < params; ++i)
    q->paramRegisters[i] = f->kind == VytFunctionKind::kDefine2 ? static_cast<int32_t>(m->Word(rows + 8 * i)) : 0;
  q->localCount = d.localCount;
  // Registers the function binds before its body runs are kept too: a function running in its frame may
  // read them.
  q->registerCount = d.registerCount;
  for (uint32_t i = 0; i < params; ++i)
    if (q->paramRegisters[i] > 0 && static_cast<uint32_t>(q->paramRegisters[i]) + 1 > q->registerCount)
      q->registerCount = static_cast<uint32_t>(q->paramRegisters[i]) + 1;
  uint32_t preloaded = 0;
  for (uint16_t bit : {0x0001, 0x0004, 0x0010, 0x0040, 0x0080, 0x0100})
    if (q->preload & bit) ++preloaded;
  if (preloaded + 1 > q->registerCount && preloaded) q->registerCount = preloaded + 1;
  q->paramLocals = nullptr;
  q->plain = nullptr;
  q->bytes = bytes;
  if (d.localCount) {
    q->paramLocals = reinterpret_cast<int32_t*>(block + localsAt);
    for (uint32_t i = 0; i < params; ++i) q->paramLocals[i] = d.paramLocal[i];
  }
  q->scopeParams = 0;
  for (uint32_t i = 0; i < params; ++i)
    if (!q->paramRegisters[i] && !(q->paramLocals && q->paramLocals[i] >= 0)) q->scopeParams = i + 1;
  if (d.localCount) {
    q->plain = compile(f, false);
    if (!q->plain) {
      destroy(q);
      return nullptr;
    }
  }
  return q;
}

void destroy(VytQuickCode* q) {
  if (q->plain) destroy(q->plain);
  for (uint32_t i = 0; i < q->nameCount; ++i) q->names[i].~NameSite();
  VytFree(q, q->bytes);
}

void letGo(VytQuickCode* q) {
  if (q && --q->holders == 0) destroy(q);
}

// ---- decoded forms shared by the functions of one record ----
//
// Every function made from one function record (closures made in a loop, clones) runs the same body:
// its decoded form is made once and kept here, under the movie and the record, while the image is
// there. A record whose body cannot be decoded is kept too, so that it is tried once.

struct SharedForm {
  const VytMovieImage* movie;
  uint32_t record;
  uint32_t generation;
  VytQuickCode* code;  // none: the body cannot be decoded
};
constexpr uint32_t kSharedSlots = 256;
SharedForm g_shared[kSharedSlots];

void forgetShared() {
  for (SharedForm& s : g_shared) {
    if (s.movie) letGo(s.code);
    s = SharedForm{};
  }
}

// The decoded form of a function of kind 1 or 2: the record's shared one, made on first use; none
// when its body cannot be decoded.
VytQuickCode* sharedFormOf(VytScriptFunctionBase* f) {
  uintptr_t key = reinterpret_cast<uintptr_t>(f->movie) >> 4 ^ f->record ^ f->record >> 8;
  SharedForm* free = nullptr;
  for (uint32_t probe = 0; probe < 8; ++probe) {
    SharedForm& s = g_shared[(key + probe) & (kSharedSlots - 1)];
    if (s.movie == f->movie && s.record == f->record && s.generation == g_generation && s.movie) return s.code;
    if (!free && (!s.movie || s.generation != g_generation)) free = &s;
  }
  VytQuickCode* q = compile(f, true);
  if (free) {
    if (free->movie) letGo(free->code);
    *free = SharedForm{f->movie, f->record, g_generation, q};
    if (q) ++q->holders;
  }
  return q;
}

// The decoded form of a usable function of kind 1 or 2, made or shared on first use; none when its
// body cannot be decoded, or was decoded from an image loaded before one went away.
inline VytQuickCode* quickCodeOf(VytScriptFunctionBase* f) {
  if (VytQuickCode* q = f->quick) return q->generation == g_generation ? q : nullptr;
  if (f->quickTried || f->kind == VytFunctionKind::kCodeBlock) return nullptr;
  f->quickTried = true;
  VytQuickCode* q = sharedFormOf(f);
  if (q) ++q->holders;
  f->quick = q;
  return q;
}

// ---- running ----

// The slots of the running calls kept beside the value stack (named locals, registers), for the
// collector: each call links its own.
struct LocalArea {
  Slot* at;
  uint32_t count;
  LocalArea* up;
};
LocalArea* g_localAreas = nullptr;

// The running frame's registers as the register stack holds them, for the bindings a call makes before
// its body runs (the preloaded registers and the parameters).
struct FrameRegisters {
  VytValue** at;
  uint32_t count;
  FrameRegisters() {
    const VytRegisterStack& rs = g_vytRegisterStack;
    at = rs.at + rs.base;
    count = rs.base < rs.count ? static_cast<uint32_t>(rs.count - rs.base) : 0;
  }
  // Marks a register written (as the register store does).
  static void touch(int32_t r) {
    VytRegisterStack& rs = g_vytRegisterStack;
    if (rs.used < r + 1) rs.used = r + 1;
  }
  // Stores a whole number in a register. A number that only the register holds is changed in place:
  // nobody else can see it.
  void storeNumber(int32_t r, int32_t v) const {
    if (static_cast<uint32_t>(r) < count) {
      VytValue*& slot = at[r];
      VytValue* old = slot;
      if (VytIsSoleInteger(old)) {
        static_cast<VytInteger*>(old)->value = v;
        touch(r);
        return;
      }
      // A shared number over the undefined value or another shared number: neither is counted.
      if (v >= kVytSharedIntLow && v < kVytSharedIntHigh && g_vytSharedInts && (old == g_undefined || VytIsSharedInt(old))) {
        slot = g_vytSharedInts + (v - kVytSharedIntLow);
        touch(r);
        return;
      }
    }
    VytStoreIntegerRegister(r, v);
  }
};

// ---- the registers of a running decoded call ----
//
// A decoded body keeps the registers it uses (the first few of the running frame) in slots beside the
// register stack, at the same places: whole numbers and booleans plain, other values with the reference
// the register would hold. The register stack is brought up to date, and the slots read back, around
// whatever may run other code in the same frame (a handler; a call of a function that runs in its
// caller's frame), and a register written marks the frame's used count as the register store does, so
// that a call's frame starts past it. Slots of registers the frame never wrote may be lent to a call's
// frame meanwhile; that call leaves them undefined again, as popping its frame leaves the registers.

struct Registers {
  Slot* r;                 // the frame's slots
  uint32_t count;          // registers kept in slots (those the body uses, within the register stack)
  Slot* locals = nullptr;  // the call's named locals, when it keeps them in slots
  LocalArea* area = nullptr;  // the slots as the collector sees them

  // Reads a register where the stack takes a reference to it.
  void read(Slot& out, int32_t i) const {
    if (static_cast<uint32_t>(i) < count) {
      out = r[i];
      if (out.tag == kBoxed) VytCountUp(out.box);
    } else {
      load(out, nullptr);
    }
  }
  // The counted value a register holds (none: a plain number or boolean, or no such register).
  VytValue* box(int32_t i) const { return static_cast<uint32_t>(i) < count && r[i].tag == kBoxed ? r[i].box : nullptr; }
  [[gnu::always_inline]] bool number(int32_t i, int32_t* out) const {
    if (static_cast<uint32_t>(i) >= count || r[i].tag != kNumber) return false;
    *out = r[i].num;
    return true;
  }
  // A run's operand as a whole number, whichever kind the flags give it (a register, a named local,
  // else a constant).
  [[gnu::always_inline]] bool operand(uint8_t flags, uint8_t registerFlag, uint8_t localFlag, int32_t a, int32_t* out) const {
    if (flags & localFlag) {
      const Slot& l = locals[a];
      if (l.tag != kNumber) return false;
      *out = l.num;
      return true;
    }
    if (flags & registerFlag) return number(a, out);
    *out = a;
    return true;
  }
  static void touch(int32_t i) { FrameRegisters::touch(i); }
  // As the register store: the register takes a reference to the value and lets the old one go.
  void write(int32_t i, const Slot& v) const {
    if (static_cast<uint32_t>(i) >= count) return;
    if (v.tag == kBoxed) VytCountUp(v.box);
    Slot& s = r[i];
    if (s.tag == kBoxed) VytCountDown(s.box);
    s = v;
    touch(i);
  }
  // A store and a pop of the value stored: the register takes the slot's reference over.
  void move(int32_t i, Slot& v) const {
    if (static_cast<uint32_t>(i) >= count) {
      release(v);
      return;
    }
    Slot& s = r[i];
    if (s.tag == kBoxed) VytCountDown(s.box);
    s = v;
    touch(i);
  }
  [[gnu::always_inline]] void writeNumber(int32_t i, int32_t v) const {
    if (static_cast<uint32_t>(i) >= count) return;
    Slot& s = r[i];
    if (s.tag == kBoxed) VytCountDown(s.box);
    s.word = slotWord(kNumber, v);
    touch(i);
  }

  // The register stack's registers into the slots: numbers read, counted values moved over (the stack's
  // register left undefined meanwhile).
  void syncIn() const {
    VytRegisterStack& rs = g_vytRegisterStack;
    VytValue** at = rs.at + rs.base;
    for (uint32_t i = 0; i < count; ++i) {
      VytValue* v = at[i];
      Slot& s = r[i];
      if (!v) v = g_undefined;
      uint32_t c = definedClass(v);
      if (c == classOf(kVytInteger)) {
        s.word = slotWord(kNumber, c_integer(v)->value);
      } else if (c == classOf(kVytBoolean)) {
        s.word = slotWord(kFlag, c_boolean(v)->value ? 1 : 0);
      } else {
        s.word = slotWord(kBoxed, 0);
        s.box = v;
        at[i] = g_undefined;
      }
    }
    if (area) area->count = count;
  }
  // The slots back onto the register stack (the registers the frame wrote), as the register store
  // would have left them; the slots mean nothing until read back.
  void syncOut() const {
    ++g_registerSyncs;
    if (area) area->count = 0;
    VytRegisterStack& rs = g_vytRegisterStack;
    VytValue** at = rs.at + rs.base;
    uint32_t n = rs.used < 0 ? 0 : static_cast<uint32_t>(rs.used);
    if (n > count) n = count;
    for (uint32_t i = 0; i < n; ++i) {
      Slot& s = r[i];
      VytValue*& slot = at[i];
      VytValue* old = slot;
      if (s.tag == kBoxed) {
        slot = s.box;
      } else if (s.tag == kNumber) {
        if (VytIsSoleInteger(old)) {
          c_integer(old)->value = s.num;
          continue;
        }
        VytValue* v = VytIntegerResult(s.num);
        if (VytIsSharedInt(v) && (old == g_undefined || VytIsSharedInt(old))) {
          slot = v;
          continue;
        }
        VytCountUp(v);
        slot = v;
      } else {
        VytValue* v = VytBooleanResult(s.num != 0);
        VytCountUp(v);
        slot = v;
      }
      if (old) VytCountDown(old);
    }
  }
  // Slots of registers the frame has not written may be lent to the frame of a call it makes: the
  // collector sees only the written ones meanwhile.
  void lend() const {
    if (!area) return;
    const VytRegisterStack& rs = g_vytRegisterStack;
    area->count = rs.used < 0 ? 0 : static_cast<uint32_t>(rs.used) < count ? static_cast<uint32_t>(rs.used) : count;
  }
  void unlend() const {
    if (area) area->count = count;
  }
  // After syncOut, when the frame goes on without these slots: they read undefined again (the
  // references went to the register stack).
  void forget() const {
    for (uint32_t i = 0; i < count; ++i) r[i] = boxedSlot(g_undefined);
  }
  // A frame's registers at the end of its call: the references go, the slots read undefined again (only
  // the registers the frame wrote can hold anything else).
  void clear() const {
    if (area) area->count = 0;
    const VytRegisterStack& rs = g_vytRegisterStack;
    uint32_t n = rs.used < 0 ? 0 : static_cast<uint32_t>(rs.used) < count ? static_cast<uint32_t>(rs.used) : count;
    for (uint32_t i = 0; i < n; ++i) {
      Slot& s = r[i];
      if (s.tag == kBoxed) VytCountDown(s.box);
      s.word = slotWord(kBoxed, 0);
      s.box = g_undefined;
    }
  }
};


// True when making the call's scope of locals would fail for a captured chain too long.
inline bool scopesTooDeep(const VytScriptFunctionBase* f) {
  int n = 0;
  for (const VytFrameStack* s = f->captured; s && n <= kVytMaxScopeDepth; s = s->parent) ++n;
  return n >= kVytMaxScopeDepth;
}


// A call of a usable function with a decoded form (below).
int call(VytScriptFunctionBase* f, VytQuickCode* q, VytValue* thisValue, Slot* top, int32_t argc, Slot* out);


// Runs step `s` through its handler with the call's values on the interpreter's stack; answers the new
// stack top (a script error or exception may be pending afterwards).
// (The stack top goes in and comes back by value: the step loop keeps its own in a register.)
Slot* throughHandler(const Step& s, VytActionFrame& frame, const Registers& regs, Slot* base, Slot* sp) {
  VytActionInterpreter& in = *g_in;
  const int32_t bottom = in.depth;
  const int32_t savedBase = in.stackBase;
  for (Slot* x = base; x < sp; ++x) in.stack[in.depth++] = x->tag == kBoxed ? x->box : boxed(*x);
  sp = base;
  g_slotTop = base;
  in.stackBase = bottom;
  frame.pos = s.pos + 1;
  // The handler may run code in this frame: the registers are on the register stack meanwhile.
  regs.syncOut();
  VytActionHandlerFor(s.op)(frame);
  regs.syncIn();
  int32_t n = in.depth - bottom;
  if (n < 0) n = 0;
  // The values come back within the bound the interpreter's stack has with the callers' slots below.
  int32_t room = in.capacity - bottom - static_cast<int32_t>(base - g_slots);
  if (n > room) {
    in.ScriptError("value stack overflow");
    in.PopAboveBase(bottom);
    n = 0;
  }
  for (int32_t i = 0; i < n; ++i) unbox(base[i], in.stack[bottom + i]);
  if (in.depth > bottom) in.depth = bottom;
  in.stackBase = savedBase;
  sp = base + n;
  g_slotTop = sp;
  return sp;
}

// The function with a decoded form a call by plain name from the running call names, through the call
// site's cache; none when the call handler must make the call (or `failed` is set: a script error or
// exception is pending).
[[gnu::always_inline]] inline VytScriptFunctionBase* directTarget(CallSite& site, VytValue* name, VytActionFrame& frame,
                                                                  VytQuickCode** code, bool* failed) {
  VytActionInterpreter& in = *g_in;
  // Inside a With block the name is searched from the block's object first: the handler does that.
  if (frame.tellTarget) return nullptr;
  VytValue* object = frame.target;
  uint32_t c = object->flags & (kVytClassMask | kVytDefinedBit);
  if (c != (static_cast<uint32_t>(kVytCIHSprite) | kVytDefinedBit) &&
      c != (static_cast<uint32_t>(kVytCIHMovie) | kVytDefinedBit))
    return nullptr;
  VytFrameStack* scope = in.current ? (g_vytLocalScope ? g_vytLocalScope : in.current->captured) : nullptr;
  // A clip holder (checked above): its table without the virtual call.
  VytNativeHash* table = static_cast<VytCIH*>(object)->VytCIH::GetMemberHash();
  VytValue* fn = site.fn;
  if (!fn || site.epoch != g_vytTableEpoch || site.object != object || site.table != table || site.scope != scope) {
    fn = VytFunctionByName(object, c_string(name)->Text());
    if (in.exception) *failed = true;
    if (!fn || in.exception) return nullptr;
    site = CallSite{fn, object, table, scope, g_vytTableEpoch};
  }
  if ((fn->flags & (kVytClassMask | kVytDefinedBit)) != (static_cast<uint32_t>(kVytScriptFunction) | kVytDefinedBit))
    return nullptr;
  auto* f = static_cast<VytScriptFunctionBase*>(fn);
  if (!f->IsUsable()) return nullptr;
  *code = quickCodeOf(f);
  return *code ? f : nullptr;
}

// A function value that a call may run from its decoded form: a usable script function with one.
inline VytScriptFunctionBase* decodedFunction(VytValue* v, VytQuickCode** code) {
  if (definedClass(v) != classOf(kVytScriptFunction)) return nullptr;
  auto* f = static_cast<VytScriptFunctionBase*>(v);
  if (!f->IsUsable()) return nullptr;
  *code = quickCodeOf(f);
  return *code ? f : nullptr;
}

// Calls `f` from the running call with `argc` arguments below `sp` (taken off) and leaves its result,
// if any, in their place. False when a script error or exception ended the call.
[[gnu::always_inline]] inline bool directCall(VytScriptFunctionBase* f, VytQuickCode* q, VytValue* thisValue,
                                              int32_t argc, const Registers& regs, Slot* base, Slot*& sp) {
  if (argc < 0) argc = 0;
  if (argc > sp - base) argc = static_cast<int32_t>(sp - base);
  Slot result;
  // A function that runs in its caller's frame sees the registers on the register stack; another's
  // frame may take the slots of registers this frame has not written.
  const bool sameFrame = f->kind != VytFunctionKind::kDefine2;
  if (sameFrame)
    regs.syncOut();
  else
    regs.lend();
  int r = call(f, q, thisValue, sp, argc, &result);
  if (sameFrame)
    regs.syncIn();
  else
    regs.unlend();
  for (Slot* x = sp - argc; x < sp; ++x) release(*x);
  sp -= argc;
  g_slotTop = sp;
  if (r < 0) return false;
  if (r == 1) *sp++ = result;
  return true;
}

// InheritsFromMovieClip without calls for the usual holders: whether the movie-clip prototype is the
// value or lies on its "__proto__" chain before the object prototype.
inline bool inheritsFromClip(VytValue* v) {
  VytValue* clip = g_movieClipPrototype;
  if (v == clip) return true;
  int steps = 0;
  for (VytNativeHash* t = tableOf(v); t;) {
    VytValue* p = t->Get__Proto__();
    if (!p) return false;
    if (p == clip) return true;
    if (p == g_objectPrototype || ++steps > kVytMaxProtoChain) return false;
    t = tableOf(p);
  }
  return false;
}

// A method of `object` named by the site, called as CallMethod calls it, with the count and the object
// on top of the arguments: 1 when it ran (its result in their place), 0 when the handler must call it
// (nothing done), -1 when a script error or exception ended it.
int methodCall(NameSite& site, VytActionFrame& frame, const Registers& regs, Slot* base, Slot** top) {
  Slot* sp = *top;
  VytActionInterpreter& in = *g_in;
  if (sp - base < 2 || sp[-1].tag != kBoxed || sp[-2].tag != kNumber) return 0;
  VytValue* object = sp[-1].box;
  VytValue* fn = readName(site, object, true);
  VytQuickCode* code = nullptr;
  VytScriptFunctionBase* f = fn ? decodedFunction(fn, &code) : nullptr;
  if (!f) return 0;
  // Methods of clips and their classes take the handler's way (this and the defining object may change).
  if (site.clipQuiet != g_vytLayoutStamp || site.clipObject != object) {
    site.clip = inheritsFromClip(object);
    site.clipObject = object;
    site.clipQuiet = g_vytLayoutStamp;
  }
  if (site.clip) return 0;
  g_slotTop = sp;
  if (!frame.superResolved) VytResolveFrameSuper(frame);
  if (!in.PushThis(frame.target)) return -1;
  Slot objectSlot = sp[-1];
  int32_t argc = sp[-2].num;
  sp -= 2;
  // The receiver, as CallMethod pushes it; written out for the usual case (a plain object made by a
  // constructor, no receiver yet, not the block's "super"), else the shared steps.
  bool pushed;
  const bool plainReceiver = in.recvDepth == 0 && in.recvCapacity > 0 && definedClass(object) == classOf(kVytObject) &&
                             (c_object(object)->options & 0x100u) && object != frame.superValue;
  if (plainReceiver) {
    VytCountUp(object);
    in.recvStack[in.recvDepth++] = object;
    c_object(object)->options |= 0x200u;
    pushed = true;
  } else {
    pushed = VytEnterMethodReceiver(frame, object);
  }
  bool ok = directCall(f, code, object, argc, regs, base, sp);
  if (plainReceiver) {
    // The calls between left the receiver stack as they found it: the object is on top.
    VytValue* top = in.recvStack[--in.recvDepth];
    c_object(top)->options &= ~0x200u;
    VytCountDown(top);
  } else {
    VytLeaveMethodReceiver(pushed);
  }
  in.PopThis();
  release(objectSlot);
  *top = sp;
  return ok && !in.exception ? 1 : -1;
}

// A run of steps done as one, when its operands are whole numbers: the result goes to its register or
// on the stack, and the cursor to the step after the run. False, with nothing done, otherwise (or when
// the stack has no room for what the run's steps would push).
template <uint8_t Op, bool Store>
[[gnu::always_inline]] inline bool arithRun(const Step& s, const Registers& regs, Slot*& sp, Slot* end, Step* steps,
                                            Step*& ip) {
  constexpr bool binary = Op == kAdd || Op == kSubtract || Op == kMultiply;
  int32_t a, b = 0;
  if (end - sp < 2 || !regs.operand(s.flags, kRegisterA, kLocalA, s.a, &a) ||
      (binary && !regs.operand(s.flags, kRegisterB, kLocalB, s.b, &b)))
    return false;
  uint32_t x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b);
  uint32_t v = Op == kAdd ? x + y : Op == kSubtract ? x - y : Op == kMultiply ? x * y
             : Op == kIncrement ? x + 1u : Op == kDecrement ? x - 1u : x;
  ip = steps + s.next;
  if (Store) {
    regs.writeNumber(s.c, static_cast<int32_t>(v));
  } else {
    sp->word = slotWord(kNumber, static_cast<int32_t>(v));
    ++sp;
  }
  return true;
}

template <bool Less>
[[gnu::always_inline]] inline bool compareRun(const Step& s, const Registers& regs, Slot*& sp, Slot* end, Step* steps,
                                              Step*& ip) {
  int32_t a, b;
  if (end - sp < 2 || !regs.operand(s.flags, kRegisterA, kLocalA, s.a, &a) ||
      !regs.operand(s.flags, kRegisterB, kLocalB, s.b, &b))
    return false;
  bool holds = Less ? a < b : a > b;
  ip = steps + (holds == ((s.flags & kWhenTrue) != 0) ? static_cast<uint32_t>(s.c) : s.next);
  return true;
}

// A run ending in a store into a named local: a placeholder for the name, the operands, the arithmetic,
// the store. Done as one when the operands are whole numbers and the store goes to the local (defined,
// no With block, the target takes no such name itself); false, with nothing done, otherwise.
template <uint8_t Op>
[[gnu::always_inline]] inline bool localRun(const Step& s, const Registers& regs, bool localWrites, Slot* sp,
                                            Slot* end, Step* steps, Step*& ip) {
  constexpr bool binary = Op == kAdd || Op == kSubtract || Op == kMultiply;
  Slot& local = regs.locals[s.c];
  int32_t a, b = 0;
  if (!localWrites || local.tag == kAbsent || end - sp < 3 || !regs.operand(s.flags, kRegisterA, kLocalA, s.a, &a) ||
      (binary && !regs.operand(s.flags, kRegisterB, kLocalB, s.b, &b)))
    return false;
  uint32_t x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b);
  uint32_t v = Op == kAdd ? x + y : Op == kSubtract ? x - y : Op == kMultiply ? x * y
             : Op == kIncrement ? x + 1u : Op == kDecrement ? x - 1u : x;
  release(local);
  local.word = slotWord(kNumber, static_cast<int32_t>(v));
  ip = steps + s.next;
  return true;
}

// Writes the value on top into a defined named local, where a write of its name from the running
// block goes to the local: not into a shape (which takes nothing), nor into a holder that takes the
// name itself. True when the write is settled (the two entries stay for the caller to drop).
inline bool writeLocal(Slot& local, const VytActionFrame& frame, VytValue* name, Slot* sp) {
  VytValue* object = frame.tellTarget ? frame.tellTarget : frame.target;
  if (!writableHolder(object)) {
    if (vytIs(object, kVytCIHShape)) return true;
    if (object->getIsDefined() && object->SetNativeMember(c_string(name)->Text(), valueOf(sp[-1])))
      return true;
  }
  release(local);
  local = sp[-1];
  sp[-1].word = slotWord(kNumber, 0);  // the reference moved to the local
  return true;
}

// A read of a named local not defined yet: the read of the name without the local, as the scope
// without the name would answer it (a kept search, else the handler). There is room for the value;
// answers the new stack top.
Slot* absentRead(NameSite& site, VytValue* name, uint32_t pos, VytActionFrame& frame, const Registers& regs,
                 Slot* base, Slot* sp) {
  VytValue* object = frame.tellTarget ? frame.tellTarget : frame.target;
  if (VytValue* v = readName(site, object, true)) {
    load(*sp++, v);
    return sp;
  }
  VytCountUp(name);
  sp->word = slotWord(kBoxed, 0);
  sp->box = name;
  ++sp;
  Step read{};
  read.kind = kHandler;
  read.op = kOpGetVariable;
  read.pos = pos;
  return throughHandler(read, frame, regs, base, sp);
}

// The registers a register-based function asks for before its body runs, in order from register 1:
// "this", "arguments" (undefined), "super" (from the call's this, else from the defining object),
// "_root", "_parent", "_global" (VytPreloadRegisters, into the slots).
void preload(const Registers& regs, VytScriptFunctionBase* f, uint16_t flags, VytValue* thisValue) {
  int32_t r = 1;
  auto put = [&](VytValue* v) __attribute__((always_inline)) {
    Slot s;
    s.box = nullptr;
    if (!v) v = g_undefined;
    uint32_t c = definedClass(v);
    if (c == classOf(kVytInteger))
      s.word = slotWord(kNumber, c_integer(v)->value);
    else if (c == classOf(kVytBoolean))
      s.word = slotWord(kFlag, c_boolean(v)->value ? 1 : 0);
    else
      s = boxedSlot(v);
    regs.write(r++, s);
  };
  if (flags & 0x0001) {
    // "this": the this-stack's top when the defining object is it, or when the receiver is it (the
    // usual method call); else the full rule.
    VytActionInterpreter& in = *g_in;
    VytValue* t = in.ThisTop();
    VytValue* w = in.ReceiverTop();
    if (t && (f->definingObject == t || (w && w == t && !isUndefined(w))))
      put(t);
    else
      put(VytReservedMember(2, f->definingObject));
  }
  if (flags & 0x0004) put(g_undefined);
  if (flags & 0x0010) {
    VytValue* s = VytReservedMember(18, thisValue);
    if (isUndefined(s)) s = VytReservedMember(18, f->definingObject);
    put(s);
  }
  if (flags & 0x0040) put(VytReservedMember(3, f->definingObject));
  if (flags & 0x0080) put(VytReservedMember(16, f->definingObject));
  if (flags & 0x0100) put(VytBuiltins::Global());
}

// A call of a usable function with a decoded form, its arguments in the slots below `top` (the first
// just below). Answers 1 with the result in `out`, 0 when the call left no result, -1 when a script
// error or exception ended it. The arguments stay where they are.
[[gnu::noinline]] int call(VytScriptFunctionBase* f, VytQuickCode* q, VytValue* thisValue, Slot* top, int32_t argc,
                           Slot* out) {
  VytActionInterpreter& in = *g_in;
  g_slotTop = top;
  // Where the scope the locals would live in cannot be made, the form with the scope reports it.
  if (q->localCount && scopesTooDeep(f)) q = q->plain;
  if (!in.PushThis(thisValue)) return in.exception ? -1 : 0;
  VytScriptFunctionBase* savedCurrent = in.current;
  VytConstantPool savedPool = in.pool;
  in.current = f;
  // The pool the function's definition wrote into its record last, as the block loop reads it.
  if (q->poolWrites != g_vytPoolWrites) {
    q->pool = f->GetConstantPool();
    q->poolWrites = g_vytPoolWrites;
  }
  in.pool = q->pool;
  VytCountUp(f);
  // As VytEnterCall, with the preload flags read when the body was decoded.
  VytCallRecord rec{g_vytLocalScope, 0, false};
  g_vytLocalScope = nullptr;
  const uint32_t syncs = g_registerSyncs;
  if (f->kind == VytFunctionKind::kDefine2) {
    // (The preloaded registers are filled when the body starts, in its register slots.)
    rec.savedBase = VytRegisters::PushFrame();
    rec.framePushed = rec.savedBase >= 0;
  }
  int result = -1;
  bool entered = false;
  if (!in.exception) {
    // Parameters without a register become locals of the call's scope here; those with a register go to
    // the register slots when the body starts, and named locals kept in slots likewise.
    for (uint32_t i = 0; i < q->scopeParams; ++i) {
      if (q->paramRegisters[i] || (q->paramLocals && q->paramLocals[i] >= 0)) continue;
      VytValue* v = i < static_cast<uint32_t>(argc) ? boxed(top[-1 - static_cast<int32_t>(i)]) : g_undefined;
      VytSetArgument(f, v, i);
      VytCountDown(v);
    }
    entered = true;
    if (++in.callDepth > kVytMaxCallDepth) in.ScriptError("calls nested too deeply");
  }
  if (!in.exception) {
    // The body, in the call's frame: the steps from the first to a return or the end.
    VytScriptFunctionBase* const fn = f;
    Slot* const base = top;
    VytActionFrame frame{q->movie, q->code, fn->definingObject, nullptr, 0, nullptr, false, false, q->limit};
    // The registers the body uses, in their slots.
    Registers regs;
    {
      const VytRegisterStack& rs = g_vytRegisterStack;
      int32_t top = rs.count < g_registerSlotCount ? rs.count : g_registerSlotCount;
      uint32_t room = rs.base < top ? static_cast<uint32_t>(top - rs.base) : 0;
      regs.r = g_registerSlots + rs.base;
      regs.count = q->registerCount < room ? q->registerCount : room;
    }
    LocalArea registerArea{regs.r, 0, g_localAreas};
    g_localAreas = &registerArea;
    regs.area = &registerArea;
    if (fn->kind == VytFunctionKind::kDefine2) {
      // A new frame: its register slots read undefined (a frame that ends leaves its slots so, and the
      // slots start so); the preloaded registers are filled, then the parameters go to theirs, in order.
      registerArea.count = regs.count;
      if (q->preload) preload(regs, fn, q->preload, thisValue);
      for (uint32_t i = 0; i < q->params; ++i) {
        if (int32_t reg = q->paramRegisters[i])
          regs.write(reg, i < static_cast<uint32_t>(argc) ? base[-1 - static_cast<int32_t>(i)] : boxedSlot(g_undefined));
      }
    } else {
      regs.syncIn();
    }
    // Named locals kept in slots: not defined yet, but the parameters (in order: a later one of the same
    // name wins, as in a scope).
    Slot locals[Decoder::kMaxLocals];
    LocalArea area;
    bool localWrites = false;
    if (q->localCount) {
      area = LocalArea{locals, q->localCount, g_localAreas};
      // Whether a write of a named local from this block goes to the local when no With block is open.
      localWrites = writableHolder(frame.target);
      for (uint32_t i = 0; i < q->localCount; ++i) locals[i].word = slotWord(kAbsent, 0);
      for (uint32_t i = 0; i < q->params; ++i) {
        int32_t l = q->paramLocals[i];
        if (l < 0) continue;
        release(locals[l]);
        if (i < static_cast<uint32_t>(argc)) {
          locals[l] = base[-1 - static_cast<int32_t>(i)];
          if (locals[l].tag == kBoxed) VytCountUp(locals[l].box);
        } else {
          load(locals[l], nullptr);
        }
      }
      regs.locals = locals;
      g_localAreas = &area;
    }
    Slot* sp = base;
    // The stack's bound: the interpreter's values and every running call's slots together.
    Slot* const end = g_slots + (in.capacity - in.depth);
    Step* const steps = q->steps;
    NameSite* const names = q->names;
    Step* ip = steps;
    // Each step goes straight on to the next one's code (one jump per step, taken where the step ends).
    static void* const kCode[] = {
#define VYT_CODE(k) &&L_##k,
        VYT_STEP_KINDS(VYT_CODE)
#undef VYT_CODE
    };
#define VYT_NEXT() \
    do {                   \
      s = ip++;            \
      goto *kCode[s->kind]; \
    } while (0)
    Step* s;
    VYT_NEXT();
    L_kCompareBranch:
    L_kArithStore:
    L_kArithPush:
    L_kArithLocal:
      __builtin_unreachable();  // the decoder leaves the specialised kinds
      L_kPushNumber:
          if (sp >= end) goto overflow;
          sp->word = slotWord(kNumber, s->a);
          ++sp;
          VYT_NEXT();
      L_kPushFlag:
          if (sp >= end) goto overflow;
          sp->word = slotWord(kFlag, s->a);
          ++sp;
          VYT_NEXT();
      L_kPushRegister:
          if (sp >= end) goto overflow;
          regs.read(*sp++, s->a);
          VYT_NEXT();
      L_kPushLookup: {
          if (sp >= end) goto overflow;
          VytValue* e = in.pool.Entry(static_cast<uint32_t>(s->a));
          uint32_t c = e ? e->flags & kVytClassMask : 0;
          load(*sp++, e && c != kVytLookup && c != kVytRegister ? e : nullptr);
          VYT_NEXT();
        }
      L_kPushValue:
          if (sp >= end) goto overflow;
          VytCountUp(s->value);
          sp->word = slotWord(kBoxed, 0);
          sp->box = s->value;
          ++sp;
          VYT_NEXT();
      L_kPushUndefined:
          if (sp >= end) goto overflow;
          load(*sp++, nullptr);
          VYT_NEXT();
      // Two whole numbers on top: the result in their place; else the handler.
#define VYT_STACK_BINARY(kind, resultTag, expr)                                                     \
      L_##kind:                                                                               \
          if (sp - base >= 2 && sp[-1].tag == kNumber && sp[-2].tag == kNumber) {               \
            uint32_t x = static_cast<uint32_t>(sp[-2].num), y = static_cast<uint32_t>(sp[-1].num); \
            --sp;                                                                               \
            sp[-1].word = slotWord(resultTag, static_cast<int32_t>(expr));                      \
            VYT_NEXT();                                                                         \
          }                                                                                     \
          goto binaryHandler;
      VYT_STACK_BINARY(kAdd, kNumber, x + y)
      VYT_STACK_BINARY(kSubtract, kNumber, x - y)
      VYT_STACK_BINARY(kMultiply, kNumber, x * y)
      VYT_STACK_BINARY(kLess, kFlag, static_cast<int32_t>(x) < static_cast<int32_t>(y))
      VYT_STACK_BINARY(kGreater, kFlag, static_cast<int32_t>(x) > static_cast<int32_t>(y))
#undef VYT_STACK_BINARY
      // The same, the result stored into register c and popped (the store and the pop done as one).
#define VYT_STACK_STORE(kind, expr)                                                           \
      L_##kind:                                                                               \
          if (sp - base >= 2 && sp[-1].tag == kNumber && sp[-2].tag == kNumber) {               \
            uint32_t x = static_cast<uint32_t>(sp[-2].num), y = static_cast<uint32_t>(sp[-1].num); \
            sp -= 2;                                                                            \
            regs.writeNumber(s->c, static_cast<int32_t>(expr));                                 \
            ip = steps + s->next;                                                               \
            drainWhenEmpty(in, sp);                                                             \
            VYT_NEXT();                                                                         \
          }                                                                                     \
          goto binaryHandler;
      VYT_STACK_STORE(kAddStackStore, x + y)
      VYT_STACK_STORE(kSubtractStackStore, x - y)
      VYT_STACK_STORE(kMultiplyStackStore, x * y)
#undef VYT_STACK_STORE
      // The same, the result returned.
#define VYT_STACK_RETURN(kind, expr)                                                          \
      L_##kind:                                                                               \
          if (sp - base >= 2 && sp[-1].tag == kNumber && sp[-2].tag == kNumber) {               \
            uint32_t x = static_cast<uint32_t>(sp[-2].num), y = static_cast<uint32_t>(sp[-1].num); \
            sp -= 2;                                                                            \
            out->box = nullptr;                                                                 \
            out->word = slotWord(kNumber, static_cast<int32_t>(expr));                          \
            result = 1;                                                                         \
            goto done;                                                                          \
          }                                                                                     \
          goto binaryHandler;
      VYT_STACK_RETURN(kAddReturn, x + y)
      VYT_STACK_RETURN(kSubtractReturn, x - y)
      VYT_STACK_RETURN(kMultiplyReturn, x * y)
#undef VYT_STACK_RETURN
      binaryHandler:
          // (A fused store's own steps follow the handler's arithmetic.)
          sp = throughHandler(*s, frame, regs, base, sp);
          if (in.exception) goto failed;
          VYT_NEXT();
      L_kStorePop:
          if (sp > base) {
            regs.move(s->a, *--sp);
            drainWhenEmpty(in, sp);
          }
          ip = steps + s->next;
          VYT_NEXT();
      L_kIncrement:
      L_kDecrement:
          if (sp > base && sp[-1].tag == kNumber) {
            sp[-1].word = slotWord(kNumber, static_cast<int32_t>(static_cast<uint32_t>(sp[-1].num) + (s->kind == kIncrement ? 1u : ~0u)));
            VYT_NEXT();
          }
          sp = throughHandler(*s, frame, regs, base, sp);
          if (in.exception) goto failed;
          VYT_NEXT();
      L_kStoreRegister:
          if (sp > base) regs.write(s->a, sp[-1]);
          VYT_NEXT();
      L_kPop:
          if (sp > base) {
            release(*--sp);
            drainWhenEmpty(in, sp);
          }
          VYT_NEXT();
      L_kJump:
          ip = steps + s->a;
          VYT_NEXT();
      L_kBranchIfTrue:
      L_kBranchIfFalse: {
          if (sp == base) VYT_NEXT();
          Slot& top = *--sp;
          bool c = top.tag != kBoxed ? top.num != 0 : isBoolean(top.box) ? c_boolean(top.box)->value : ToBoolean(top.box);
          release(top);
          if (c == (s->kind == kBranchIfTrue)) ip = steps + s->a;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
        }
      L_kCall: {
          if (sp - base >= 2 && sp[-1].tag == kBoxed && sp[-2].tag == kNumber) {
            if (s->value && sp[-1].box == s->value) {
              bool failedLookup = false;
              VytQuickCode* code = nullptr;
              if (VytScriptFunctionBase* f = directTarget(q->sites[s->c], s->value, frame, &code, &failedLookup)) {
                int32_t argc = sp[-2].num;
                release(sp[-1]);
                sp -= 2;
                if (!directCall(f, code, frame.target, argc, regs, base, sp)) goto failed;
                VYT_NEXT();
              }
              if (failedLookup) goto failed;
            } else {
              // A function value (a closure, a function kept in a register): called with the block's
              // target as this, as the call handler calls it.
              VytQuickCode* code = nullptr;
              if (VytScriptFunctionBase* f = decodedFunction(sp[-1].box, &code)) {
                Slot function = sp[-1];
                int32_t argc = sp[-2].num;
                sp -= 2;
                bool ok = directCall(f, code, frame.target, argc, regs, base, sp);
                release(function);
                if (!ok) goto failed;
                VYT_NEXT();
              }
            }
          }
          sp = throughHandler(*s, frame, regs, base, sp);
          if (in.exception) goto failed;
          VYT_NEXT();
        }
      L_kGetVariable:
          if (sp > base && isNameSlot(sp[-1]) && keepsName(names[s->b], sp[-1])) {
            VytValue* object = frame.tellTarget ? frame.tellTarget : frame.target;
            if (VytValue* v = readName(names[s->b], object, true)) {
              Slot name = sp[-1];
              load(sp[-1], v);
              release(name);
              VYT_NEXT();
            }
          }
          sp = throughHandler(*s, frame, regs, base, sp);
          if (in.exception) goto failed;
          VYT_NEXT();
      L_kGetVariableNamed: {
          if (sp >= end) goto pushName;
          VytValue* object = frame.tellTarget ? frame.tellTarget : frame.target;
          VytValue* v = readName(names[s->b], object, true);
          if (!v) goto pushName;
          load(*sp++, v);
          ip = steps + s->next;
          VYT_NEXT();
        }
      L_kSetVariable:
        setVariable:
          if (sp - base >= 2 && isNameSlot(sp[-2]) && keepsName(names[s->b], sp[-2])) {
            VytValue* object = frame.tellTarget ? frame.tellTarget : frame.target;
            if (VytNativeHash* t = writeTarget(names[s->b], object, true)) {
              storeSlot(t, names[s->b].index, sp[-1]);
              release(sp[-1]);
              release(sp[-2]);
              sp -= 2;
              drainWhenEmpty(in, sp);
              VYT_NEXT();
            }
          }
          sp = throughHandler(*s, frame, regs, base, sp);
          if (in.exception) goto failed;
          VYT_NEXT();
      L_kSetVariableNamed:
          if (sp - base >= 2) {
            VytValue* object = frame.tellTarget ? frame.tellTarget : frame.target;
            if (VytNativeHash* t = writeTarget(names[s->b], object, true)) {
              storeSlot(t, names[s->b].index, sp[-1]);
              release(sp[-1]);
              sp -= 2;
              drainWhenEmpty(in, sp);
              VYT_NEXT();
            }
            // The name takes the placeholder's slot for the ordinary write.
            VytCountUp(s->value);
            sp[-2].word = slotWord(kBoxed, 0);
            sp[-2].box = s->value;
          }
          goto setVariable;
      L_kSetMemberNamed:
          if (sp - base >= 3) {
            if (sp[-3].tag == kBoxed)
              if (VytNativeHash* t = writeTarget(names[s->b], sp[-3].box, false)) {
                storeSlot(t, names[s->b].index, sp[-1]);
                release(sp[-1]);
                release(sp[-3]);
                sp -= 3;
                drainWhenEmpty(in, sp);
                VYT_NEXT();
              }
            VytCountUp(s->value);
            sp[-2].word = slotWord(kBoxed, 0);
            sp[-2].box = s->value;
          }
          goto setMember;
      L_kSetRegisterMember:
          if (sp - base >= 3) {
            if (VytValue* object = regs.box(s->a))
              if (VytNativeHash* t = writeTarget(names[s->b], object, false)) {
                storeSlot(t, names[s->b].index, sp[-1]);
                release(sp[-1]);
                sp -= 3;
                drainWhenEmpty(in, sp);
                VYT_NEXT();
              }
            // The object and the name take their placeholders' slots for the ordinary write.
            regs.read(sp[-3], s->a);
            VytCountUp(s->value);
            sp[-2].word = slotWord(kBoxed, 0);
            sp[-2].box = s->value;
          }
          goto setMember;
      L_kGetMember:
          if (sp - base >= 2 && sp[-2].tag == kBoxed) {
            VytValue* object = sp[-2].box;
            VytValue* v = nullptr;
            // (The lowest number's text is no element name: the handler searches for it, and reports it.)
            if (isArrayValue(object) && sp[-1].tag == kNumber && sp[-1].num != INT32_MIN) {
              v = c_array(object)->GetElement(sp[-1].num);
            } else if (isNameSlot(sp[-1]) && keepsName(names[s->b], sp[-1])) {
              if (names[s->b].length && isArrayValue(object)) {
                Slot o = sp[-2], name = sp[-1];
                --sp;
                sp[-1].word = slotWord(kNumber, c_array(object)->Length());
                release(name);
                release(o);
                VYT_NEXT();
              }
              v = readName(names[s->b], object, false);
            }
            if (v) {
              Slot o = sp[-2], name = sp[-1];
              --sp;
              load(sp[-1], v);
              release(name);
              release(o);
              VYT_NEXT();
            }
          }
          sp = throughHandler(*s, frame, regs, base, sp);
          if (in.exception) goto failed;
          VYT_NEXT();
      L_kGetMemberNamed: {
          if (sp >= end || sp == base || sp[-1].tag != kBoxed) goto pushName;
          VytValue* object = sp[-1].box;
          if (names[s->b].length && isArrayValue(object)) {
            Slot o = sp[-1];
            sp[-1].word = slotWord(kNumber, c_array(object)->Length());
            release(o);
          } else {
            VytValue* v = readName(names[s->b], object, false);
            if (!v) goto pushName;
            Slot o = sp[-1];
            load(sp[-1], v);
            release(o);
          }
          ip = steps + s->next;
          VYT_NEXT();
        }
      L_kSetMember:
        setMember:
          if (sp - base >= 3 && sp[-3].tag == kBoxed) {
            VytValue* object = sp[-3].box;
            bool done = false;
            if (isArrayValue(object) && sp[-2].tag == kNumber) {
              setElement(c_array(object), sp[-2].num, sp[-1]);
              done = true;
            } else if (isNameSlot(sp[-2]) && keepsName(names[s->b], sp[-2])) {
              if (VytNativeHash* t = writeTarget(names[s->b], object, false)) {
                storeSlot(t, names[s->b].index, sp[-1]);
                done = true;
              }
            }
            if (done) {
              release(sp[-1]);
              release(sp[-2]);
              release(sp[-3]);
              sp -= 3;
              drainWhenEmpty(in, sp);
              VYT_NEXT();
            }
          }
          sp = throughHandler(*s, frame, regs, base, sp);
          if (in.exception) goto failed;
          VYT_NEXT();
      L_kCallMethod:
          if (sp - base >= 3 && isNameSlot(sp[-1]) && keepsName(names[s->b], sp[-1])) {
            Slot name = sp[-1];
            --sp;
            Slot* top = sp;
            int r = methodCall(names[s->b], frame, regs, base, &top);
            sp = top;
            if (r != 0) {
              release(name);
              if (r < 0) goto failed;
              VYT_NEXT();
            }
            ++sp;  // the name goes back where it was, for the handler
          }
          sp = throughHandler(*s, frame, regs, base, sp);
          if (in.exception) goto failed;
          VYT_NEXT();
      L_kCallMethodNamed: {
          if (sp >= end) goto pushName;
          Slot* top = sp;
          int r = methodCall(names[s->b], frame, regs, base, &top);
          sp = top;
          if (r < 0) goto failed;
          if (r == 0) goto pushName;
          ip = steps + s->next;
          VYT_NEXT();
        }
      L_kDefineLocal:
          // A local already made in the running call's scope is written where it is.
          if (g_vytLocalScope && sp - base >= 2 && isNameSlot(sp[-2]) && keepsName(names[s->b], sp[-2])) {
            NameSite& site = names[s->b];
            if (VytNativeHash* t = find(site, TableWalk{nullptr, g_vytLocalScope, false, false})) {
              storeSlot(t, site.index, sp[-1]);
              release(sp[-1]);
              release(sp[-2]);
              sp -= 2;
              VYT_NEXT();
            }
          }
          sp = throughHandler(*s, frame, regs, base, sp);
          if (in.exception) goto failed;
          VYT_NEXT();
      L_kPushPlaceholder:
          if (sp >= end) goto overflow;
          sp->word = slotWord(kNumber, 0);
          ++sp;
          VYT_NEXT();
      L_kLocalGet: {
          if (sp >= end) goto overflow;
          const Slot& l = locals[s->a];
          if (l.tag != kAbsent) {
            *sp = l;
            if (sp->tag == kBoxed) VytCountUp(sp->box);
            ++sp;
          } else {
            sp = absentRead(names[s->b], s->value, s->pos, frame, regs, base, sp);
            if (in.exception) goto failed;
          }
          VYT_NEXT();
        }
      L_kLocalSet:
          // A local not defined yet is written as the name would be without it: the name takes the
          // placeholder's slot and the write is an ordinary one.
          if (sp - base < 2) VYT_NEXT();
          if (locals[s->a].tag == kAbsent) {
            VytCountUp(s->value);
            sp[-2].word = slotWord(kBoxed, 0);
            sp[-2].box = s->value;
            goto setVariable;
          }
          writeLocal(locals[s->a], frame, s->value, sp);
          release(sp[-1]);
          sp -= 2;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
      L_kLocalDefine: {
          if (sp - base < 2) VYT_NEXT();
          Slot& l = locals[s->a];
          release(l);
          l = sp[-1];
          sp -= 2;
          VYT_NEXT();
        }
      L_kAddLocal:
          if (!localRun<kAdd>(*s, regs, localWrites && !frame.tellTarget, sp, end, steps, ip)) goto firstPush;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
      L_kSubtractLocal:
          if (!localRun<kSubtract>(*s, regs, localWrites && !frame.tellTarget, sp, end, steps, ip)) goto firstPush;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
      L_kMultiplyLocal:
          if (!localRun<kMultiply>(*s, regs, localWrites && !frame.tellTarget, sp, end, steps, ip)) goto firstPush;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
      L_kIncrementLocal:
          if (!localRun<kIncrement>(*s, regs, localWrites && !frame.tellTarget, sp, end, steps, ip)) goto firstPush;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
      L_kDecrementLocal:
          if (!localRun<kDecrement>(*s, regs, localWrites && !frame.tellTarget, sp, end, steps, ip)) goto firstPush;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
      L_kMoveLocal:
          if (!localRun<kPushNumber>(*s, regs, localWrites && !frame.tellTarget, sp, end, steps, ip)) goto firstPush;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
      L_kDefineFunction: {
          // The handler makes the function (it reads no value of the stack); an anonymous one is pushed,
          // and comes over to the call's slots.
          if (s->b && sp >= end) goto overflow;
          frame.pos = s->pos + 1;
          const int32_t bottom = in.depth;
          g_slotTop = sp;
          VytActionHandlerFor(s->op)(frame);
          while (in.depth > bottom) unbox(*sp++, in.stack[--in.depth]);
          if (in.exception) goto failed;
          VYT_NEXT();
        }
      L_kWith: {
          // As the With handler: the block's object becomes the tell-target until the block ends, or the
          // block is skipped when the value designates nothing.
          if (sp == base) VYT_NEXT();
          Slot top = *--sp;
          g_slotTop = sp;
          VytValue* o = nullptr;
          if (top.tag == kBoxed && !isUndefined(top.box))
            o = in.ResolveTargetValue(frame.target, frame.tellTarget, top.box);
          if (o) {
            VytSetTellTarget(frame, o);
            frame.withEnd = static_cast<uint32_t>(s->b);
          } else {
            VytSetTellTarget(frame, nullptr);
            ip = steps + s->a;
          }
          release(top);
          if (in.exception) goto failed;
          VYT_NEXT();
        }
      L_kWithEnd:
          if (frame.withEnd && frame.withEnd == s->pos) VytSetTellTarget(frame, nullptr);
          VYT_NEXT();
      L_kLessBranch:
          if (!compareRun<true>(*s, regs, sp, end, steps, ip)) goto firstPush;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
      L_kGreaterBranch:
          if (!compareRun<false>(*s, regs, sp, end, steps, ip)) goto firstPush;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
      L_kAddStore:
          if (!arithRun<kAdd, true>(*s, regs, sp, end, steps, ip)) goto firstPush;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
      L_kSubtractStore:
          if (!arithRun<kSubtract, true>(*s, regs, sp, end, steps, ip)) goto firstPush;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
      L_kMultiplyStore:
          if (!arithRun<kMultiply, true>(*s, regs, sp, end, steps, ip)) goto firstPush;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
      L_kIncrementStore:
          if (!arithRun<kIncrement, true>(*s, regs, sp, end, steps, ip)) goto firstPush;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
      L_kDecrementStore:
          if (!arithRun<kDecrement, true>(*s, regs, sp, end, steps, ip)) goto firstPush;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
      L_kMoveStore:
          if (!arithRun<kPushNumber, true>(*s, regs, sp, end, steps, ip)) goto firstPush;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
      L_kAddPush:
          if (!arithRun<kAdd, false>(*s, regs, sp, end, steps, ip)) goto firstPush;
          VYT_NEXT();
      L_kSubtractPush:
          if (!arithRun<kSubtract, false>(*s, regs, sp, end, steps, ip)) goto firstPush;
          VYT_NEXT();
      L_kMultiplyPush:
          if (!arithRun<kMultiply, false>(*s, regs, sp, end, steps, ip)) goto firstPush;
          VYT_NEXT();
      L_kIncrementPush:
          if (!arithRun<kIncrement, false>(*s, regs, sp, end, steps, ip)) goto firstPush;
          VYT_NEXT();
      L_kDecrementPush:
          if (!arithRun<kDecrement, false>(*s, regs, sp, end, steps, ip)) goto firstPush;
          VYT_NEXT();
      L_kCallNamed: {
          if (end - sp < 2) goto firstPush;
          bool failedLookup = false;
          VytQuickCode* code = nullptr;
          VytScriptFunctionBase* f = directTarget(q->sites[s->c], s->value, frame, &code, &failedLookup);
          if (failedLookup) goto failed;
          if (!f) goto firstPush;
          if (!directCall(f, code, frame.target, s->a, regs, base, sp)) goto failed;
          ip = steps + s->next;
          VYT_NEXT();
        }
      L_kCallRegister: {
          // A function value in a register, called with the block's target as this (as kCall calls it);
          // the call holds the function itself meanwhile.
          VytQuickCode* code = nullptr;
          VytValue* fv = regs.box(s->b);
          VytScriptFunctionBase* f = fv && end - sp >= 2 ? decodedFunction(fv, &code) : nullptr;
          if (!f) goto firstPush;
          if (!directCall(f, code, frame.target, s->a, regs, base, sp)) goto failed;
          ip = steps + s->next;
          VYT_NEXT();
        }
      L_kRegisterMember: {
          // A member of the object a register holds, without the object on the stack.
          VytValue* object = regs.box(s->a);
          if (!object || end - sp < 2) goto firstPush;
          if (names[s->b].length && isArrayValue(object)) {
            sp->word = slotWord(kNumber, c_array(object)->Length());
            ++sp;
          } else {
            VytValue* v = readName(names[s->b], object, false);
            if (!v) goto firstPush;
            load(*sp++, v);
          }
          ip = steps + s->next;
          VYT_NEXT();
        }
      L_kReturnRegister: {
          if (sp >= end) goto overflow;
          regs.read(*out, s->a);
          result = 1;
          goto done;
        }
      L_kAppendStore: {
          // A string only the register holds grows in place by the text: what Add2 would make of the
          // two, stored back into the same register.
          VytValue* r = regs.box(s->a);
          if (end - sp < 2 || !VytIsSoleString(r) || r == s->value) goto firstPush;
          c_string(r)->Text().Append(c_string(s->value)->Text());
          regs.touch(s->a);
          ip = steps + s->next;
          drainWhenEmpty(in, sp);
          VYT_NEXT();
        }
      L_kReturn:
          if (sp > base) {
            *out = *--sp;
            result = 1;
          } else {
            result = 0;
          }
          goto done;
      L_kEnd:
          load(*out, nullptr);
          result = 1;
          goto done;
      L_kHandler:
          sp = throughHandler(*s, frame, regs, base, sp);
          if (in.exception) goto failed;
          VYT_NEXT();
    firstPush:
      // A run whose operands are not both whole numbers: its first step, then the others one by one.
      {
        if (sp >= end) goto overflow;
        if (s->flags & kPlaceholderFirst) {
          sp->word = slotWord(kNumber, 0);
          ++sp;
        } else if (s->flags & kLocalA) {
          const Slot& l = locals[s->a];
          if (l.tag != kAbsent) {
            *sp = l;
            if (sp->tag == kBoxed) VytCountUp(sp->box);
            ++sp;
          } else {
            sp = absentRead(names[s->d], s->value, s->pos, frame, regs, base, sp);
            if (in.exception) goto failed;
          }
        } else if (s->flags & kRegisterA) {
          regs.read(*sp++, s->a);
        } else {
          sp->word = slotWord(kNumber, s->a);
          ++sp;
        }
      }
      VYT_NEXT();
    pushName:
      // A named step whose name must be searched by its handler: the push of the name, then the action.
      {
        if (sp >= end) goto overflow;
        VytCountUp(s->value);
        sp->word = slotWord(kBoxed, 0);
        sp->box = s->value;
        ++sp;
      }
      VYT_NEXT();

  overflow:
    in.ScriptError("value stack overflow");
  failed:
    result = -1;
  done:
    while (sp > base) release(*--sp);
    if (frame.tellTarget) VytSetTellTarget(frame, nullptr);
    if (q->localCount) {
      g_localAreas = area.up;
      for (uint32_t i = 0; i < q->localCount; ++i)
        if (locals[i].tag == kBoxed) VytCountDown(locals[i].box);
    }
    // A register-based function's frame goes with its call; another body's registers belong to the frame
    // it ran in.
    if (fn->kind == VytFunctionKind::kDefine2) {
      regs.clear();
    } else {
      regs.syncOut();
      regs.forget();
    }
    g_localAreas = registerArea.up;
    g_slotTop = base;
  }
  if (entered) --in.callDepth;
  if (in.depth == 0 || (in.depth == 1 && in.stack[0] == g_undefined)) {
    VytValueVector* rae = VytReleaseAtEndVector();
    if (rae && rae->GetNumValues()) VytDrainReleaseAtEnd();
  }
  // As VytLeaveCall. A frame whose registers never went onto the register stack left them all
  // undefined there: popping it only moves the frame back.
  if (g_vytLocalScope) VytDropLocalScope(f);
  g_vytLocalScope = rec.savedScope;
  if (rec.framePushed) {
    VytRegisterStack& rs = g_vytRegisterStack;
    if (g_registerSyncs == syncs) {
      rs.used = rs.base - rec.savedBase;
      rs.base = rec.savedBase;
    } else {
      VytRegisters::PopFrame(rec.savedBase);
    }
  }
  VytCountDown(f);
  VytCountDown(in.thisStack[--in.thisDepth]);  // the this pushed above
  in.current = savedCurrent;
  in.pool = savedPool;
  if (in.exception && result == 1) {
    release(*out);
    result = -1;
  }
  return result;
}
#undef VYT_NEXT

}  // namespace

void VytUseQuickCode(bool on) { g_useQuickCode = on; }

bool VytQuickInvoke(VytScriptFunctionBase* f, VytValue* thisValue, int32_t argumentCount) {
  if (!g_useQuickCode) return false;
  g_in = &VytInterpreter();
  g_undefined = VytUndefinedValue();
  VytValue* ext = VytBuiltins::GlobalExtension();
  VytValue* global = VytBuiltins::Global();
  VytNativeHash* extensionTable = ext ? &c_object(ext)->members : nullptr;
  VytNativeHash* globalTable = global ? &c_object(global)->members : nullptr;
  // Walks kept by name sites end in these two: others make them stale.
  if (extensionTable != g_extensionTable || globalTable != g_globalTable) ++g_vytLayoutStamp;
  g_extensionTable = extensionTable;
  g_globalTable = globalTable;
  g_objectPrototype = VytBuiltins::ObjectPrototype();
  VytValue* clipPrototype = VytBuiltins::MovieClipPrototype();
  // (Method sites keep whether an object's chain reaches it.)
  if (clipPrototype != g_movieClipPrototype) ++g_vytLayoutStamp;
  g_movieClipPrototype = clipPrototype;
  VytActionInterpreter& in = *g_in;
  if (!ensureSlots()) return false;
  VytQuickCode* q = quickCodeOf(f);
  if (!q) return false;
  // The arguments move to slots of their own, as the interpreter's stack would have held them.
  Slot* top = g_slotTop;
  if (argumentCount < 0 || argumentCount > in.depth || top - g_slots + argumentCount > g_slotCount) return false;
  for (int32_t i = argumentCount - 1; i >= 0; --i) load(*top++, in.At(i));
  for (int32_t i = 0; i < argumentCount; ++i) in.Pop();
  Slot result;
  int r = call(f, q, thisValue, top, argumentCount, &result);
  for (Slot* x = top - argumentCount; x < top; ++x) release(*x);
  g_slotTop = top - argumentCount;
  if (r == 1) {
    VytValue* v = boxed(result);
    release(result);
    in.PushNoInc(v);
  }
  return true;
}

void VytFreeQuickCode(VytQuickCode* code) { letGo(code); }

uint32_t VytQuickLocalCount(const VytQuickCode* code) { return code ? code->localCount : 0; }

void VytMarkQuickStack() {
  for (Slot* s = g_slots; s && s < g_slotTop; ++s)
    if (s->tag == kBoxed) VytMarkValue(s->box);
  for (const LocalArea* a = g_localAreas; a; a = a->up)
    for (uint32_t i = 0; i < a->count; ++i)
      if (a->at[i].tag == kBoxed) VytMarkValue(a->at[i].box);
}

void VytForgetQuickCode() {
  ++g_generation;
  forgetShared();
}

void VytQuickShutdown() {
  forgetShared();
  if (g_slots) VytFree(g_slots, static_cast<uint32_t>(g_slotCount) * sizeof(Slot));
  if (g_registerSlots)
    VytFree(g_registerSlots, static_cast<uint32_t>(g_registerSlotCount > 0 ? g_registerSlotCount : 1) * sizeof(Slot));
  g_slots = g_slotTop = g_registerSlots = nullptr;
  g_slotCount = g_registerSlotCount = 0;
}
