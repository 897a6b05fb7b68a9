// The object model: prototypes, script functions with their local scopes and register frames, name
// resolution, the built-in singletons and classes, and the native members of the built-ins.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vyt/action_stream.h"
#include "vyt/builtin_classes.h"
#include "vyt/class_cache.h"
#include "vyt/classes.h"
#include "vyt/form_encoding.h"
#include "vyt/holder.h"
#include "vyt/interpreter.h"
#include "vyt/movie_image.h"
#include "vyt/movie_loader.h"
#include "vyt/quick_code.h"
#include "vyt/random.h"
#include "vyt/runtime.h"
#include "vyt/string_methods.h"
#include "vyt/string_pool.h"

// ---- register stack -----------------------------------------------------------------------------

VytFrameStack* g_vytLocalScope = nullptr;  // counted
// The block of value slots that functions use as registers, together with the base and the used
// length of the current window.
VytRegisterStack g_vytRegisterStack;

namespace {
// Short names for the shared globals. They are references, so a write here is seen by every other
// user of the globals.
VytFrameStack*& g_localScope = g_vytLocalScope;
VytValue**& g_registers = g_vytRegisterStack.at;
int32_t& g_registerCount = g_vytRegisterStack.count;
int32_t& g_registerBase = g_vytRegisterStack.base;
int32_t& g_registerUsed = g_vytRegisterStack.used;
}  // namespace

// A count of zero or less is a valid empty stack and succeeds. When the allocation fails the count
// is reset to 0, so that later loops over the slots do nothing.
bool VytCreateRegisterStack(int32_t count) {
  g_registerCount = count > 0 ? count : 0;
  g_registerBase = g_registerUsed = 0;
  if (!g_registerCount) return true;
  g_registers = static_cast<VytValue**>(VytAlloc(static_cast<uint32_t>(g_registerCount) * sizeof(VytValue*)));
  if (!g_registers) {
    g_registerCount = 0;
    return false;
  }
  // Every slot starts as the undefined value, so a register read before it is written yields a
  // value and not a null pointer.
  for (int32_t i = 0; i < g_registerCount; ++i) g_registers[i] = VytUndefinedValue();
  return true;
}

void VytFreeRegisterStack() {
  if (g_registers) {
    // Each slot is cleared before its value is released, so code run by that release cannot find
    // the dying value through the stack.
    for (int32_t i = 0; i < g_registerCount; ++i) {
      VytValue* v = g_registers[i];
      g_registers[i] = nullptr;
      if (v) v->Release();
    }
    VytFree(g_registers, static_cast<uint32_t>(g_registerCount) * sizeof(VytValue*));
  }
  g_registers = nullptr;
  g_registerCount = g_registerBase = g_registerUsed = 0;
  if (g_localScope) {
    VytFrameStack* s = g_localScope;
    g_localScope = nullptr;
    s->Release();
  }
}

void VytMarkRegisters() {
  // Marks from slot 0 to the end of the current window, which covers the windows of outer calls as
  // well. With base 8 and 4 used, slots 0 to 11 are marked; the second test stops a window that
  // reaches past the block.
  for (int32_t i = 0; i < g_registerBase + g_registerUsed && i < g_registerCount; ++i) VytMarkValue(g_registers[i]);
  VytMarkValue(g_localScope);
}


// ---- constant pools -----------------------------------------------------------------------------

VytValue* VytConstantPool::Entry(uint32_t i) const {
  // An index past the pool, or a pool with no movie set, answers null rather than undefined.
  if (!movie || i >= count) return nullptr;
  return movie->EntryValue(movie->Word(array + 4 * i));
}

// ---- prototypes ---------------------------------------------------------------------------------

VytPrototype* VytPrototype::Create() { return VytNewCollectable<VytPrototype>(); }

VytValue* VytPrototype::GetNativeMember(const QVStringC& name) {
  // The length is compared first, which spares nearly every lookup the string compare. The super
  // constructor is kept in a field, so it does not come from the member table.
  if (name.Size() == 15 && std::strcmp(name.c_str(), "__constructor__") == 0) return superConstructor;
  return nullptr;
}
bool VytPrototype::SetNativeMember(const QVStringC& name, VytValue* v) {
  if (name.Size() == 15 && std::strcmp(name.c_str(), "__constructor__") == 0) {
    SetSuperConstructor(v);
    return true;
  }
  return false;
}
// The new value gains its reference before the old one loses its own, so setting the value that is
// already there cannot free it.
void VytPrototype::SetSuperConstructor(VytValue* v) {
  if (v) v->AddRef();
  VytValue* old = superConstructor;
  superConstructor = v;
  if (old) old->Release();
}
void VytPrototype::ReleaseMembers() {
  VytObject::ReleaseMembers();
  SetSuperConstructor(nullptr);
}
void VytPrototype::MarkChildren() {
  VytObject::MarkChildren();
  VytMarkValue(superConstructor);
}

// ---- script functions ---------------------------------------------------------------------------

namespace {

// Climbs to the topmost clip. The guard ends the walk after 4096 parents, so a damaged or looping
// chain still returns. A value that is not a clip counts as defined in level 0.
VytCIH* definingMovieOf(VytValue* obj) {
  if (isCIH(obj)) {
    VytCIH* h = static_cast<VytCIH*>(obj);
    int guard = 0;
    while (h->parent && guard++ < 4096) h = h->parent;
    return h;
  }
  return VytGetLevel(0);
}

VytMovieData* recordOf(const VytMovieImage* movie) { return movie ? movie->record : nullptr; }

void setDefining(VytScriptFunctionBase* f, VytValue* obj) {
  f->definingObject = obj;
  if (obj) obj->AddRef();
  f->definingMovie = definingMovieOf(obj);
  if (f->definingMovie) {
    f->definingMovie->AddRef();
    // The low 16 bits of the clip's state count the functions defined in it; ReleaseMembers counts
    // them down again. The masks keep a carry out of the upper half: 0x0003FFFF plus one gives
    // 0x00030000.
    f->definingMovie->state = (f->definingMovie->state & ~0xFFFFu) | ((f->definingMovie->state + 1) & 0xFFFFu);
  }
}

}  // namespace

// Builds a function over a record in the movie's image; nothing is copied out of it. A null answer
// means that the function itself could not be allocated, while a failed scope or prototype still
// yields a function without that part.
VytScriptFunctionBase* VytScriptFunctionBase::Create(VytFunctionKind kind, const VytMovieImage* movie,
                                                     uint32_t record, VytValue* definingObject,
                                                     bool withPrototype) {
  auto* f = VytNewCollectable<VytScriptFunctionBase>();
  if (!f) return nullptr;
  f->kind = kind;
  f->movie = movie;
  f->record = record;
  f->movieRecord = recordOf(movie);
  // The function reads its name, parameters and code from the image, and this reference keeps the
  // record's count from reaching zero in the meantime.
  if (f->movieRecord) f->movieRecord->AddRef();
  setDefining(f, definingObject);
  VytActionInterpreter& in = VytInterpreter();
  // Captures the scope of the function now running, creating that scope if nothing has needed it
  // yet; otherwise locals set later would be invisible to the new function. At top level there is
  // nothing to capture.
  if (in.current) {
    VytFrameStack* scope = VytEnsureLocalScope(in.current);
    if (scope) {
      scope->AddRef();
      f->captured = scope;
    }
  }
  if (withPrototype) {
    VytPrototype* p = VytPrototype::Create();
    if (p) {
      p->Set__Proto__(VytBuiltins::ObjectPrototype());
      f->SetPrototype(p);
    }
  }
  return f;
}

// A code block has no function record, so its position, length and name are stored in the object,
// along with the constant pool in force at this moment. It gets no prototype.
VytScriptFunctionBase* VytScriptFunctionBase::CreateCodeBlock(const VytMovieImage* movie, uint32_t code,
                                                              int32_t length, const QVStringC& name,
                                                              VytValue* definingObject) {
  VytScriptFunctionBase* f = Create(VytFunctionKind::kCodeBlock, movie, 0, definingObject, false);
  if (!f) return nullptr;
  f->code = code;
  f->codeLength = length;
  f->name = name;
  f->pool = VytInterpreter().pool;
  return f;
}

// Copies the scope captured by the original, not the scope running now, and shares the original's
// prototype object. Only the defining object and its movie change. Code blocks are refused with
// null.
VytScriptFunctionBase* VytScriptFunctionBase::CloneInScope(VytValue* newDefiningObject) {
  if (kind == VytFunctionKind::kCodeBlock) return nullptr;
  auto* f = VytNewCollectable<VytScriptFunctionBase>();
  if (!f) return nullptr;
  f->kind = kind;
  f->movie = movie;
  f->record = record;
  f->movieRecord = movieRecord;
  if (f->movieRecord) f->movieRecord->AddRef();
  setDefining(f, newDefiningObject);
  f->captured = captured;
  if (captured) captured->AddRef();
  f->SetPrototype(members.GetPrototype());
  f->Set__Proto__(members.Get__Proto__());
  return f;
}

// The quick code belongs to one function alone: CloneInScope leaves it uncopied, so each function
// frees just its own.
VytScriptFunctionBase::~VytScriptFunctionBase() { VytFreeQuickCode(quick); }

// For everything but code blocks the first word of the record is the offset of the name, so the
// movie must still be loaded.
QVStringC VytScriptFunctionBase::GetName() const {
  if (kind == VytFunctionKind::kCodeBlock) return name;
  return QVStringC(movie->Text(movie->Word(record)));
}
// Gives back what Create or CloneInScope took. Every pointer is cleared before its Release, so
// that a second call, or a release that leads back here, finds nothing left to drop.
void VytScriptFunctionBase::ReleaseMembers() {
  VytObject::ReleaseMembers();
  VytValue* d = definingObject;
  definingObject = nullptr;
  if (d) d->Release();
  if (VytCIH* m = definingMovie) {
    definingMovie = nullptr;
    m->state = (m->state & ~0xFFFFu) | ((m->state - 1) & 0xFFFFu);
    m->Release();
  }
  if (VytFrameStack* s = captured) {
    captured = nullptr;
    s->Release();
  }
  if (VytMovieData* r = movieRecord) {
    movieRecord = nullptr;
    r->Release();
  }
}

// Reports the values this function holds on to. The movie record is not a script value and relies
// on its reference count alone.
void VytScriptFunctionBase::MarkChildren() {
  VytObject::MarkChildren();
  VytMarkValue(definingObject);
  VytMarkValue(definingMovie);
  VytMarkValue(captured);
}

// ---- local scopes -------------------------------------------------------------------------------

VytFrameStack* VytCurrentLocalScope() { return g_localScope; }

namespace {
// Stops counting one step past the limit, so even a looping chain ends and still reads as too deep
// to its caller.
int scopeDepth(const VytFrameStack* s) {
  int n = 0;
  for (; s && n <= kVytMaxScopeDepth; s = s->parent) ++n;
  return n;
}
}  // namespace

// Scopes are made on demand: the first local that needs a name creates one, and later calls share
// it until VytDropLocalScope. A null answer means no function, a chain that is too deep, or no
// memory, so callers must test it.
VytFrameStack* VytEnsureLocalScope(VytScriptFunctionBase* f) {
  if (g_localScope) return g_localScope;
  if (!f) return nullptr;
  if (scopeDepth(f->captured) >= kVytMaxScopeDepth) {
    VytInterpreter().ScriptError("scope chain too deep");
    return nullptr;
  }
  // The hint is the member count this function's scope had when last dropped; 4 serves for a first
  // call or a scope that ended empty.
  VytFrameStack* s = VytFrameStack::Create(f->captured, f->sizeHint ? f->sizeHint : 4);
  if (!s) return nullptr;
  s->AddRef();
  g_localScope = s;
  return s;
}

// Fills registers from 1 upward in the fixed order of the tests, without gaps for clear flags.
// With flags 0x0041, "this" goes to register 1 and "_root" to register 2; adding 0x0010 puts
// "super" in 2 and moves "_root" to 3. The compiled code relies on that numbering.
void VytPreloadRegisters(VytScriptFunctionBase* f, uint16_t flags, VytValue* thisObject) {
  int32_t r = 1;
  auto orUndefined = [](VytValue* v) { return v ? v : VytUndefinedValue(); };
  // "this", "super", "_root" and "_parent" are reserved names: their codes answer them directly.
  if (flags & 0x0001) VytRegisters::Set(r++, orUndefined(VytReservedMember(2, f->definingObject)));
  if (flags & 0x0004) VytRegisters::Set(r++, VytUndefinedValue());
  if (flags & 0x0010) {
    // "super" is resolved from the call's own object first, and from the defining object only if
    // that answers undefined.
    VytValue* s = VytReservedMember(18, thisObject);
    if (isUndefined(s)) s = VytReservedMember(18, f->definingObject);
    VytRegisters::Set(r++, orUndefined(s));
  }
  if (flags & 0x0040) VytRegisters::Set(r++, orUndefined(VytReservedMember(3, f->definingObject)));
  if (flags & 0x0080) VytRegisters::Set(r++, orUndefined(VytReservedMember(16, f->definingObject)));
  if (flags & 0x0100) VytRegisters::Set(r++, VytBuiltins::Global());
}

// The index must lie within the function's parameter list, as no check is made here. The two kinds
// differ in layout: the first has a plain array of name offsets, the second has 8-byte rows of
// register and name.
void VytSetArgument(VytScriptFunctionBase* f, VytValue* v, uint32_t i) {
  const VytMovieImage* m = f->movie;
  if (f->kind == VytFunctionKind::kDefine1) {
    VytFrameStack* s = VytEnsureLocalScope(f);
    if (s) s->SetInLocalScope(QVStringC(m->Text(m->Word(m->Word(f->record + 8) + 4 * i))), v);
  } else if (f->kind == VytFunctionKind::kDefine2) {
    uint32_t row = m->Word(f->record + 12) + 8 * i;
    uint32_t reg = m->Word(row);
    // Register 0 means that the parameter has no register and lives in the local scope under its
    // name. When i is 2 the row starts 16 bytes into the table.
    if (reg) {
      VytRegisters::Set(static_cast<int32_t>(reg), v);
    } else {
      VytFrameStack* s = VytEnsureLocalScope(f);
      if (s) s->SetInLocalScope(QVStringC(m->Text(m->Word(row + 4))), v);
    }
  }
}

// Records the size for the next call, capped at 256: a scope that grew to 300 members leaves a
// hint of 256. Releasing the scope need not end it, since functions created during the call may
// have captured it.
void VytDropLocalScope(VytScriptFunctionBase* f) {
  if (VytFrameStack* s = g_localScope) {
    uint32_t size = s->members.Size();
    f->sizeHint = size > 256 ? 256 : size;
    g_localScope = nullptr;
    s->Release();
  }
}

// ---- the built-in objects -----------------------------------------------------------------------

VytSingleton::VytSingleton(uint32_t classIndex, uint32_t tableSize) : VytObject(tableSize, classIndex) {
  // The count starts at its maximum and the object is pinned, so ordinary releases do not end its
  // life; DestroyBuiltinObjects takes the pin off later.
  setRefCount(kVytMaxRefCount);
  setGCRoot(1);
}

VytExtern::VytExtern() : VytValue(kVytExtern, CIH_ONLY) {
  setRefCount(kVytMaxRefCount);
  setGCRoot(1);
}

// Nothing is stored on this side; the write goes to the host, and its answer tells whether the
// name was handled.
bool VytExtern::SetNativeMember(const QVStringC& name, VytValue* v) { return SendMemberToHost(name, v); }

namespace {

// The runtime's own hold on the built-ins. A constructor and its prototype share one index in the
// two arrays, and objectProto and movieClipProto are second pointers into prototypes without
// references of their own.
struct Builtins {
  VytMathObj* math;
  VytKey* key;
  VytMouse* mouse;
  VytGlobal* global;
  VytGlobalExtensionObject* globalExt;
  VytStage* stage;
  VytExtern* externValue;
  VytString* stringClass;
  VytPrototype *objectProto, *movieClipProto;
  VytNativeHash* registerClass;
  VytNativeFunction* globals[7];
  VytNativeFunction* registerClassFn;
  VytNativeFunction* constructors[11];
  VytPrototype* prototypes[11];
};
Builtins g_b{};

// Method caches, one slot per method code of each class.
VytNativeFunction* g_mathCache[19];
VytNativeFunction* g_keyCache[8];
VytNativeFunction* g_mouseCache[2];
VytNativeFunction* g_loadVarsCache[8];
VytNativeFunction* g_stringCache[14];
VytNativeFunction* g_errorCache[1];

struct Keyword {
  const char* name;
  int code;
};

// Answers 0 for no match, so no table may use 0 as a code. The length limits must cover the
// shortest and longest word of the table; a longer word added without raising maxLen would not be
// found.
int findKeyword(const Keyword* table, int n, const QVStringC& name, int minLen, int maxLen) {
  int len = name.Size();
  if (len < minLen || len > maxLen) return 0;
  const char* s = name.c_str();
  for (int i = 0; i < n; ++i)
    if (table[i].name[0] == s[0] && std::strcmp(table[i].name, s) == 0) return table[i].code;
  return 0;
}

const Keyword kMathWords[] = {{"sin", 1},  {"cos", 2},   {"atan2", 3}, {"round", 4},   {"min", 5},  {"max", 6},
                              {"abs", 7},  {"acos", 8},  {"asin", 9},  {"atan", 10},   {"ceil", 11}, {"exp", 12},
                              {"floor", 13}, {"log", 14}, {"pow", 15},  {"random", 16}, {"sqrt", 17}, {"tan", 18}};
const Keyword kKeyWords[] = {{"BACKSPACE", 1},     {"CAPSLOCK", 2},       {"CONTROL", 3},  {"DELETEKEY", 4},
                             {"DOWN", 5},          {"END", 6},            {"ENTER", 7},    {"ESCAPED", 8},
                             {"HOME", 9},          {"INSERT", 10},        {"LEFT", 11},    {"PGDN", 12},
                             {"PGUP", 13},         {"RIGHT", 14},         {"SHIFT", 15},   {"SPACE", 16},
                             {"TAB", 17},          {"UP", 18},            {"isDown", 100}, {"isToggled", 101},
                             {"getCode", 102},     {"getController", 103}, {"addListener", 104},
                             {"removeListener", 105}, {"getAnalogStickInfo", 106}, {"getAscii", 107}};
const Keyword kStringWords[] = {{"length", 1},      {"charAt", 2},  {"charCodeAt", 3}, {"concat", 4},
                                {"fromCharCode", 5}, {"indexOf", 6}, {"lastIndexOf", 7}, {"slice", 8},
                                {"split", 9},       {"substr", 10}, {"substring", 11}, {"toLowerCase", 12},
                                {"toUpperCase", 13}};
const Keyword kStageWords[] = {{"align", 1}, {"height", 2}, {"width", 3}, {"scaleMode", 4},
                               {"addListener", 100}, {"removeListener", 101}};

VytActionInterpreter& in() { return VytInterpreter(); }
VytValue* argument(int i) { return in().At(i); }
VytValue* newFloat(double d) { return VytFloat::Create(static_cast<float>(d)); }

// The code is a template argument because a native function is a bare pointer that cannot carry it
// at run time; each instance compiles down to its own case.
template <int Code>
VytValue* mathMethod(VytValue*, int argc) {
  // Code 16 takes no argument, codes 3, 5, 6 and 15 take two, and the rest take one. A call with
  // too few answers undefined; extra arguments are ignored.
  constexpr int needed = Code == 16 ? 0 : (Code == 3 || Code == 5 || Code == 6 || Code == 15) ? 2 : 1;
  if (argc < needed) return VytUndefinedValue();
  double x = needed ? ToNumber(argument(0)) : 0, y = needed > 1 ? ToNumber(argument(1)) : 0;
  switch (Code) {
    case 1: return newFloat(std::sin(x));
    case 2: return newFloat(std::cos(x));
    case 3: return newFloat(std::atan2(x, y));
    case 4: {
      // Rounds halves away from zero, as the cast cuts toward zero: 2.5 becomes 3.0 and gives 3,
      // -2.5 becomes -3.0 and gives -3, and 0 becomes -0.5 and gives 0.
      double r = x > 0 ? x + 0.5 : x - 0.5;
      // The open bounds admit exactly the values whose truncation fits int32_t. NaN fails both
      // comparisons and takes INT32_MIN like other values out of range, which avoids an undefined
      // cast.
      return VytInteger::Create(static_cast<int32_t>(r > -2147483649.0 && r < 2147483648.0 ? r : INT32_MIN));
    }
    // When either argument is NaN the comparison is false and the second argument is the answer,
    // here and in case 6.
    case 5: return newFloat(y > x ? x : y);
    case 6: return newFloat(y < x ? x : y);
    case 7:
      if (isInteger(argument(0))) {
        int32_t i = c_integer(argument(0))->value;
        // An integer argument stays an integer. Negating in unsigned arithmetic avoids signed
        // overflow; INT32_MIN has no positive counterpart and comes back unchanged.
        return VytInteger::Create(i < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(i)) : i);
      }
      return newFloat(std::fabs(x));
    case 8: return newFloat(std::acos(x));
    case 9: return newFloat(std::asin(x));
    case 10: return newFloat(std::atan(x));
    case 11: return newFloat(std::ceil(x));
    case 12: return newFloat(std::exp(x));
    case 13: return newFloat(std::floor(x));
    case 14: return newFloat(std::log(x));
    case 15: return newFloat(std::pow(x, y));
    case 16: return newFloat(VytRandom() * (1.0 / 4294967296.0));
    case 17: return newFloat(std::sqrt(x));
    case 18: return newFloat(std::tan(x));
  }
  return VytUndefinedValue();
}

// Indexed by the codes of kMathWords, so both tables must change together. Entry 0 is empty
// because code 0 means no match.
constexpr VytNativeFn kMathFns[] = {nullptr,           mathMethod<1>,  mathMethod<2>,  mathMethod<3>,
                                    mathMethod<4>,     mathMethod<5>,  mathMethod<6>,  mathMethod<7>,
                                    mathMethod<8>,     mathMethod<9>,  mathMethod<10>, mathMethod<11>,
                                    mathMethod<12>,    mathMethod<13>, mathMethod<14>, mathMethod<15>,
                                    mathMethod<16>,    mathMethod<17>, mathMethod<18>};

// Creates the function on first use and then answers the same object, so a script that reads a
// method twice gets equal values. The slot's reference and pin last until releaseCache. A failed
// creation leaves the slot empty, and the next read tries again.
VytValue* cachedMethod(VytNativeFunction** slot, VytNativeFn fn) {
  if (!*slot) {
    VytNativeFunction* f = VytExtObject::CreateNewVytFunction(fn);
    if (!f) return nullptr;
    f->AddRef();
    f->setGCRoot(1);
    *slot = f;
  }
  return *slot;
}

VytValue* keyMember(const QVStringC& name) {
  int code = findKeyword(kKeyWords, 26, name, 2, 18);
  if (!code) return nullptr;
  // Codes below 100 are constants and index the table directly: "ENTER" has code 7 and answers 13,
  // "LEFT" has code 11 and answers 37. Codes from 100 up are methods.
  if (code < 100) {
    static const int32_t kKeyCodes[] = {0, 8, 20, 17, 46, 40, 35, 13, 27, 36, 45, 37, 34, 33, 39, 16, 32, 9, 38};
    return VytInteger::Create(kKeyCodes[code]);
  }
  return cachedMethod(&g_keyCache[code - 100], VytKeyMethod(code));
}

VytValue* stringMember(VytValue* v, const QVStringC& name) {
  int code = findKeyword(kStringWords, 13, name, 5, 12);
  if (!code) return nullptr;
  // The length is worked out anew on each read and is not cached; t gives ToText room for a value
  // that has to be converted.
  if (code == 1) {
    QVStringC t;
    return VytInteger::Create(ToText(v, t).UTF8_Length());
  }
  return cachedMethod(&g_stringCache[code], VytStringMethod(code));
}

// Width and height are asked from the host at every read and are 0 when it supplies no callback.
// "align" and "scaleMode" are known names without a value, so they answer undefined, which differs
// from the null of an unknown name.
VytValue* stageMember(const QVStringC& name) {
  int code = findKeyword(kStageWords, 6, name, 5, 14);
  const VytUserFunctions* host = VytGetUserFunctions();
  switch (code) {
    case 2: return VytFloat::Create(host && host->stageHeight ? host->stageHeight() : 0.0f);
    case 3: return VytFloat::Create(host && host->stageWidth ? host->stageWidth() : 0.0f);
    case 1:
    case 4: return VytUndefinedValue();
    default: return nullptr;
  }
}

// Answers false, changing nothing, unless there are exactly two arguments and the first is a
// string, or when the table cannot be created.
VytValue* registerClassFn(VytValue*, int argc) {
  if (argc != 2 || !isString(argument(0))) return VytBoolean::Create(false);
  VytNativeHash* table = VytBuiltins::RegisterClassTable();
  if (!table) return VytBoolean::Create(false);
  VytValue* ctor = argument(1);
  const QVStringC& name = c_string(argument(0))->Text();
  // Passing the none value as the class removes the registration; any other value is stored
  // unchecked.
  if (ctor->getVtblIndex() == kVytNone)
    table->Remove(name);
  else
    table->Set(name, ctor);
  return VytBoolean::Create(true);
}

VytValue* answerUndefined(VytValue*, int) { return VytUndefinedValue(); }

// No argument counts as not a number. For undefined and none the answer depends on the script
// version: true under 7, false under others.
VytValue* isNaNFn(VytValue*, int argc) {
  if (argc < 1) return VytBoolean::Create(true);
  VytValue* v = argument(0);
  bool answer;
  if (isInteger(v) || isFloat(v))
    answer = false;  // a float's value is not examined: only texts and other kinds are not numbers
  else if (isString(v))
    answer = !VytIsNumericText(c_string(v)->Text());
  else if (!isUndefined(v) && !isNone(v))
    answer = true;
  else
    answer = VytGetScriptVersion() == 7;
  return VytBoolean::Create(answer);
}

// unescape reads the top of the value stack whatever the argument count says.
VytValue* unescapeFn(VytValue*, int) {
  VytString* out = VytString::Create();
  // The depth test stands in for an argument count. Anything but a string leaves the result an
  // empty string, and working on a copy keeps the argument's own text unchanged.
  if (out && in().depth > 0 && isString(argument(0))) {
    QVStringC t = c_string(argument(0))->Text();
    UnescapeText(t);
    out->Text() = t;
  }
  return out;
}

// Unlike unescape, this honours the argument count; without a string argument it answers an empty
// string.
VytValue* escapeFn(VytValue*, int argc) {
  VytString* out = VytString::Create();
  if (out && argc > 0 && isString(argument(0))) {
    QVStringC t = c_string(argument(0))->Text();
    EscapeText(t);
    out->Text() = t;
  }
  return out;
}

// Works by kind of value and not by general script truth rules, so the order of the tests matters
// only in keeping each kind to its own branch.
VytValue* booleanFn(VytValue*, int argc) {
  if (argc < 1) return VytUndefinedValue();
  VytValue* v = argument(0);
  bool answer = false;
  if (isCIH(v) || isObject(v)) {
    answer = true;
  } else if (isInteger(v)) {
    answer = c_integer(v)->value != 0;
  } else if (isFloat(v)) {
    answer = c_float(v)->value != 0.0f;
  } else if (isString(v)) {
    // A text is true only if it reads as a non-zero number: "5" is true, while "0" and "abc" are
    // false.
    answer = VytIsNumericText(c_string(v)->Text()) && ToNumber(v) != 0.0f;
  } else if (!isUndefined(v) && isNone(v) && VytGetScriptVersion() == 6) {
    answer = ToNumber(v) != 0.0f;
  }
  // Booleans, arrays, functions and the other objects answer false.
  return VytBoolean::Create(answer);
}

// Undoes cachedMethod: the slot is emptied first, then the pin and the reference go. An emptied
// slot would be filled again by a later lookup, so no script should run afterwards.
void releaseCache(VytNativeFunction** slots, int n) {
  for (int i = 0; i < n; ++i) {
    if (VytNativeFunction* f = slots[i]) {
      slots[i] = nullptr;
      f->setGCRoot(0);
      f->Release();
    }
  }
}

}  // namespace

// The code indexes an array of 8 without a check, so callers must pass 0 to 7.
VytValue* VytCachedLoadVarsMethod(int code) { return cachedMethod(&g_loadVarsCache[code], VytLoadVarsMethod(code)); }
VytValue* VytCachedErrorMethod() { return cachedMethod(&g_errorCache[0], VytErrorToStringMethod()); }

VytValue* VytMathObj::GetNativeMember(const QVStringC& name) {
  int code = findKeyword(kMathWords, 18, name, 3, 6);
  return code ? cachedMethod(&g_mathCache[code], kMathFns[code]) : nullptr;
}

VytValue* VytKey::GetNativeMember(const QVStringC& name) { return keyMember(name); }

VytValue* VytMouse::GetNativeMember(const QVStringC& name) {
  if (name.Size() == 11 && std::strcmp(name.c_str(), "addListener") == 0)
    return cachedMethod(&g_mouseCache[0], VytMouseMethod(0));
  if (name.Size() == 14 && std::strcmp(name.c_str(), "removeListener") == 0)
    return cachedMethod(&g_mouseCache[1], VytMouseMethod(1));
  return nullptr;
}

VytValue* VytStage::GetNativeMember(const QVStringC& name) { return stageMember(name); }

// A name that the global extension already holds is not written, yet the answer is still true, so
// the caller sees the write as handled. All other names go straight into the table.
bool VytGlobal::SetNativeMember(const QVStringC& name, VytValue* v) {
  VytValue* ext = VytBuiltins::GlobalExtension();
  VytNativeHash* h = ext ? ext->GetMemberHash() : nullptr;
  if (!h || !h->Lookup(name)) members.Set(name, v);
  return true;
}

// Strings answer the String methods and "length" as native members.
VytValue* VytString::GetNativeMember(const QVStringC& name) { return stringMember(this, name); }


// Builds everything into g_b. On failure it returns false at once and leaves what exists in place;
// DestroyBuiltinObjects skips empty entries, so it can clean up a partial set.
bool CreateBuiltinObjects() {
  Builtins& b = g_b;
  b.externValue = VytNewPlain<VytExtern>();
  b.math = VytNewCollectable<VytMathObj>();
  b.key = VytNewCollectable<VytKey>();
  b.mouse = VytNewCollectable<VytMouse>();
  b.global = VytNewCollectable<VytGlobal>();
  b.globalExt = VytNewCollectable<VytGlobalExtensionObject>();
  b.stage = VytNewCollectable<VytStage>();
  b.stringClass = VytString::Create();
  if (!b.externValue || !b.math || !b.key || !b.mouse || !b.global || !b.globalExt || !b.stage || !b.stringClass)
    return false;
  b.stringClass->Text().Clear();
  b.stringClass->AddRef();
  b.stringClass->setGCRoot(1);
  b.registerClass = nullptr;

  VytDrainReleaseAtEnd();
  // The positions matter: entry 0 supplies the object prototype and entry 6 the movie clip
  // prototype further down. Reordering the list without those two indexes would give scripts the
  // wrong base classes.
  static const StringCode kNames[11] = {kSC_object,  kSC_Array,    kSC_Sound,   kSC_Color,    kSC_Date, kSC_TextFormat,
                                        kSC_movieclip, kSC_XML,    kSC_LoadVars, kSC_Error, kSC_string};
  for (int i = 0; i < 11; ++i) {
    // Array is the one class that also answers a plain call, with a new array.
    VytNativeFunction* ctor =
        VytExtObject::CreateNewVytFunction(kNames[i] == kSC_Array ? VytArrayFunction : answerUndefined);
    VytPrototype* proto = VytPrototype::Create();
    if (!ctor || !proto) return false;
    b.global->members.Set(StringPool::GetString(kNames[i]), ctor);
    // The runtime keeps its own references: a script may delete the global names or replace the
    // prototypes.
    ctor->AddRef();
    proto->AddRef();
    ctor->SetPrototype(proto);
    ctor->setGCRoot(1);
    proto->setGCRoot(1);
    // Entry 0 is left out because its prototype is not stored yet at this point; every later
    // constructor inherits from it.
    if (i > 0) ctor->Set__Proto__(b.prototypes[0]);
    b.constructors[i] = ctor;
    b.prototypes[i] = proto;
  }
  b.objectProto = b.prototypes[0];
  b.movieClipProto = b.prototypes[6];
  b.registerClassFn = VytExtObject::CreateNewVytFunction(registerClassFn);
  if (!b.registerClassFn) return false;
  b.registerClassFn->AddRef();
  b.registerClassFn->setGCRoot(1);

  // The first six must keep the order of kNames in VytGlobalFunction, which answers by position:
  // index 2 is isNaN in both. The seventh has no name there.
  VytNativeFn fns[7] = {VytSetIntervalFn, VytClearIntervalFn, isNaNFn, unescapeFn, escapeFn, booleanFn,
                        answerUndefined};
  for (int i = 0; i < 7; ++i) {
    b.globals[i] = VytExtObject::CreateNewVytFunction(fns[i]);
    if (!b.globals[i]) return false;
    b.globals[i]->setRefCount(100);
    b.globals[i]->setGCRoot(1);
  }
  VytDrainReleaseAtEnd();
  return true;
}

// The counts repeat the array sizes declared above and must be changed with them, as must those in
// VytBuiltins::Mark.
void ReleaseMethodCaches() {
  releaseCache(g_mathCache, 19);
  releaseCache(g_keyCache, 8);
  releaseCache(g_mouseCache, 2);
  releaseCache(g_loadVarsCache, 8);
  releaseCache(g_stringCache, 14);
  releaseCache(g_errorCache, 1);
  VytClassCache::Release();
}

// Values may still refer to the singletons and the global functions, which are not counted: those are
// only unpinned here and freed by the final collection with everything else. Counted values lose the
// runtime's references. The undefined and the extern value go after the collection
// (DestroyUndefinedAndExtern).
void DestroyBuiltinObjects() {
  Builtins& b = g_b;
  if (b.registerClass) {
    // The table was built by placement new in a VytAlloc block, so its destructor and the block's
    // release are two separate steps.
    b.registerClass->~VytNativeHash();
    VytFree(b.registerClass, sizeof(VytNativeHash));
    b.registerClass = nullptr;
  }
  // For counted values: the field is emptied, then the pin and the runtime's reference go. Others
  // may still hold the value, which then lives on.
  auto release = [](auto*& v) {
    if (!v) return;
    VytValue* gone = v;
    v = nullptr;
    gone->setGCRoot(0);
    gone->Release();
  };
  // For values whose count is not kept exactly: only the pin goes, and no Release is made.
  auto unpin = [](auto*& v) {
    if (!v) return;
    v->setGCRoot(0);
    v = nullptr;
  };
  for (int i = 0; i < 11; ++i) {
    release(b.constructors[i]);
    release(b.prototypes[i]);
  }
  // These point at entries the loop has just released, so they are cleared without a second
  // Release.
  b.objectProto = b.movieClipProto = nullptr;
  unpin(b.math);
  unpin(b.key);
  unpin(b.mouse);
  unpin(b.global);
  unpin(b.globalExt);
  unpin(b.stage);
  release(b.stringClass);
  for (auto*& f : b.globals) unpin(f);
  release(b.registerClassFn);
}

void DestroyUndefinedAndExtern() {
  VytDestroyUndefinedValue();
  if (g_b.externValue) {
    g_b.externValue->Free();
    g_b.externValue = nullptr;
  }
}

bool IsConstructible(VytValue* v) {
  if (isUndefined(v)) return false;
  switch (v->getVtblIndex()) {
    case 1: case 9: case 10: case 21: case 22: case 26: case 27: case 29: case 30: case 33: case 35: case 36:
    case 41: case 42:
      return true;
    default:
      return false;
  }
}

namespace VytBuiltins {
VytValue* Global() { return g_b.global; }
VytValue* GlobalExtension() { return g_b.globalExt; }
VytValue* Math() { return g_b.math; }
VytValue* Key() { return g_b.key; }
VytValue* Mouse() { return g_b.mouse; }
VytValue* Stage() { return g_b.stage; }
VytValue* Extern() { return g_b.externValue; }
VytValue* StringClass() { return g_b.stringClass; }
VytValue* ObjectPrototype() { return g_b.objectProto; }
VytValue* MovieClipPrototype() { return g_b.movieClipProto; }
VytValue* RegisterClassFunction() { return g_b.registerClassFn; }
// Created at the first request, so merely asking allocates it; null means no memory. A call after
// DestroyBuiltinObjects would create a fresh table that nothing frees until the next teardown.
VytNativeHash* RegisterClassTable() {
  if (!g_b.registerClass) {
    void* block = VytAlloc(sizeof(VytNativeHash));
    if (!block) return nullptr;
    g_b.registerClass = new (block) VytNativeHash(8);
  }
  return g_b.registerClass;
}
void Mark() {
  // The table itself is not a script value, so its entries are marked one by one; without this a
  // class known only through registration could be collected.
  if (VytNativeHash* t = g_b.registerClass)
    for (int i = t->First(); i >= 0; i = t->Next(i)) VytMarkValue(t->GetAt(i));
  VytMarkValue(g_b.stringClass);
  auto markCache = [](VytNativeFunction** slots, int n) {
    for (int i = 0; i < n; ++i) VytMarkValue(slots[i]);
  };
  markCache(g_mathCache, 19);
  markCache(g_keyCache, 8);
  markCache(g_mouseCache, 2);
  markCache(g_loadVarsCache, 8);
  markCache(g_stringCache, 14);
  markCache(g_errorCache, 1);
  VytClassCache::Mark();
}
}  // namespace VytBuiltins

// Matches case exactly and answers null for other names. The functions are not counted, so the
// caller gets a plain pointer that stays valid until teardown.
VytValue* VytGlobalFunction(const QVStringC& name) {
  static const char* const kNames[6] = {"setInterval", "clearInterval", "isNaN", "unescape", "escape", "Boolean"};
  for (int i = 0; i < 6; ++i)
    if (std::strcmp(name.c_str(), kNames[i]) == 0) return g_b.globals[i];
  return nullptr;
}

// ---- name resolution ----------------------------------------------------------------------------

// The reserved names, by their first byte and length (every name a script reads passes here first).
int VytReservedNameCode(const QVStringC& name) {
  int n = name.Size();
  // The shortest reserved word has 3 characters and the longest, "_level24", has 8, so most names
  // leave here without a comparison. The answer 0 means an ordinary name.
  if (n < 3 || n > 8) return 0;
  const char* s = name.c_str();
  auto is = [&](const char* word, int len) { return n == len && std::memcmp(s, word, static_cast<size_t>(len)) == 0; };
  switch (s[0]) {
    case '_':
      if (n >= 7 && std::memcmp(s, "_level", 6) == 0) {
        // "_level0" to "_level24", without leading zeros.
        if (n == 7 && s[6] >= '0' && s[6] <= '9') return 6 + (s[6] - '0');
        // Two-digit levels are coded as 11 plus the level, because 16 to 20 belong to other words:
        // "_level9" is 15, "_level10" is 21 and "_level24" is 35. Levels 25 to 29 pass this test
        // but answer 0 below, and "_level05" fails it.
        if (n == 8 && s[6] >= '1' && s[6] <= '2' && s[7] >= '0' && s[7] <= '9') {
          int level = (s[6] - '0') * 10 + (s[7] - '0');
          return level <= 24 ? 11 + level : 0;
        }
        return 0;
      }
      return is("_target", 7) ? 1 : is("_root", 5) ? 3 : is("_parent", 7) ? 16 : is("_global", 7) ? 19 : 0;
    case 't': return is("this", 4) ? 2 : 0;
    case 'K': return is("Key", 3) ? 4 : 0;
    case 'M': return is("Math", 4) ? 5 : is("Mouse", 5) ? 20 : 0;
    case 'e': return is("extern", 6) ? 17 : 0;
    case 's': return is("super", 5) ? 18 : 0;
    case 'S': return is("String", 6) ? 36 : is("Stage", 5) ? 37 : 0;
    default: return 0;
  }
}

namespace {

// Follows "__proto__" from a value's table; none at the end of the chain.
VytValue* protoOf(VytValue* v) {
  if (!v || !v->HasMemberHash()) return nullptr;
  VytNativeHash* h = v->GetMemberHash();
  return h ? h->Get__Proto__() : nullptr;
}

// True when `p` lies on the "__proto__" chain of `v` (a loop ends the walk with a script error).
bool onProtoChain(VytValue* v, VytValue* p) {
  // The walk starts at the prototype of v, so v itself does not count as being on its own chain.
  int steps = 0;
  for (VytValue* q = protoOf(v); q; q = protoOf(q)) {
    if (q == p) return true;
    if (++steps > kVytMaxProtoChain) {
      VytInterpreter().ScriptError("prototype chain loops");
      return false;
    }
  }
  return false;
}

VytCIH* topOf(VytCIH* h) {
  int guard = 0;
  while (h->parent && guard++ < 4096) h = h->parent;
  return h;
}

// Chooses between the object asked about, the current "this" and the current receiver. The
// receiver wins when the current "this" inherits from it; otherwise o wins if it inherits from the
// current "this". Failing both, the current "this" is the answer, or o when there is none.
VytValue* resolveThis(VytValue* o) {
  VytActionInterpreter& I = VytInterpreter();
  VytValue* t = I.ThisTop();
  if (o == t) return o;
  VytValue* w = I.ReceiverTop();
  if (w && !isUndefined(w)) {
    if (t == w) return t;
    if (t && onProtoChain(t, w)) return w;
  }
  if (t && o && onProtoChain(o, t)) return o;
  return t ? t : o;
}

VytValue* resolveSuper(VytValue* o) {
  VytActionInterpreter& I = VytInterpreter();
  VytValue* t = I.ThisTop();
  if (!t || !t->HasMemberHash()) return VytUndefinedValue();
  VytValue* s = protoOf(t);
  if (!s) return VytUndefinedValue();
  // A plain object that inherits from MovieClip, asked about through some other object, takes this
  // branch: one prototype up, or two when its option bit 0x200 is set.
  if (o != t && InheritsFromMovieClip(t) && !isCIH(t)) {
    if (isObject(t) && (c_object(t)->options & 0x200u)) {
      VytValue* ss = protoOf(s);
      return s->HasMemberHash() ? (ss ? ss : VytUndefinedValue()) : s;
    }
    return s;
  }
  // From a prototype, one step up is already the parent class. An instance normally needs two,
  // past its own class, unless the first prototype carries a super constructor and so can stand
  // for "super" itself.
  if (isPrototype(t)) return s;
  if (isPrototype(s) && static_cast<VytPrototype*>(s)->GetSuperConstructor()) return s;
  VytValue* ss = protoOf(s);
  return ss ? ss : VytUndefinedValue();
}

VytNativeHash* tableOf(VytValue* p) {
  if (!p) return nullptr;
  if (VytNativeHash* h = p->GetMemberHash()) return h;
  // A button without a table of its own is looked up in the clip that contains it.
  if (vytIs(p, kVytCIHButton)) {
    VytCIH* parent = static_cast<VytCIH*>(p)->parent;
    return parent ? parent->GetMemberHash() : nullptr;
  }
  return nullptr;
}

}  // namespace

// The prototype itself counts as inheriting. Reaching the object prototype ends the search early,
// since it is the root, and a chain past the limit answers false without a script error.
bool InheritsFromMovieClip(VytValue* v) {
  VytValue* m = g_b.movieClipProto;
  VytValue* b = g_b.objectProto;
  if (!v) return false;
  if (v == m) return true;
  int steps = 0;
  for (VytValue* q = protoOf(v); q; q = protoOf(q)) {
    if (q == m) return true;
    if (q == b || ++steps > kVytMaxProtoChain) return false;
  }
  return false;
}

VytValue* VytReservedMember(int code, VytValue* o, VytValue* p) {
  // p is the value actually searched and o the one the script named; they are the same unless the
  // caller passes both.
  if (!p) p = o;
  switch (code) {
    case 2: return resolveThis(o);
    case 3: {
      // A clip finds its root through its parents. For anything else the movie that defined the
      // running function decides, and level 0 serves when no function runs.
      if (isCIH(p)) return topOf(static_cast<VytCIH*>(p));
      VytScriptFunctionBase* f = VytInterpreter().current;
      if (f && isCIH(f->definingMovie)) return topOf(f->definingMovie);
      return VytGetLevel(0);
    }
    case 16: return isCIH(p) ? static_cast<VytCIH*>(p)->parent : nullptr;
    case 18: return resolveSuper(o);
    case 19: return g_b.global;
    case 4: return g_b.key;
    case 5: return g_b.math;
    case 20: return g_b.mouse;
    case 37: return g_b.stage;
    case 17: return g_b.externValue;
    case 36: return g_b.stringClass;
    case 1: return nullptr;
    default:
      // Reverses the two ranges of VytReservedNameCode: 15 gives level 9 and 23 gives level 12.
      // Code 0 must not be passed, as it would come out as level -11.
      return code >= 6 && code <= 15 ? VytGetLevel(code - 6) : VytGetLevel(code - 11);
  }
}

// Reserved names come first, so a member called "this" or "Key" cannot hide them. Then come the
// tables along the "__proto__" chain, the global extension and the globals. Null means not found,
// which differs from a member that holds undefined.
VytValue* GetMember(VytValue* o, const QVStringC& name, VytValue* p) {
  if (!p) p = o;
  if (int code = VytReservedNameCode(name)) return VytReservedMember(code, o, p);
  if (isUndefined(p)) return nullptr;
  int steps = 0;
  for (VytNativeHash* h = tableOf(p); h;) {
    if (VytValue* v = h->Lookup(name)) return v;
    VytValue* next = h->Get__Proto__();
    if (!next) break;
    // A chain that is too long counts as a loop and gives up entirely, without trying the globals.
    if (++steps > kVytMaxProtoChain) {
      VytInterpreter().ScriptError("prototype chain loops");
      return nullptr;
    }
    // A prototype that has no table ends the chain quietly, and the search goes on with the
    // globals.
    h = next->HasMemberHash() ? next->GetMemberHash() : nullptr;
  }
  if (g_b.globalExt)
    if (VytValue* v = g_b.globalExt->members.Lookup(name)) return v;
  if (g_b.global)
    if (VytValue* v = g_b.global->members.Lookup(name)) return v;
  return nullptr;
}
