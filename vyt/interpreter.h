// The action interpreter and the object model it runs on: value, this and receiver stacks, register
// frames, script functions with their local scopes and closures, prototypes, name resolution with the
// reserved names, the built-in singletons and classes, and the four value conversions.
//
// Every action block runs through VytActionInterpreter::Execute over a prepared stream of a loaded
// movie image (texts are image offsets, Push entries index the movie's constant values). A script
// that misbehaves (a stack or call depth that would pass its bound, a prototype chain that loops)
// raises a script error: the error text becomes the pending exception, the running blocks end and the
// report is printed at the end of the top-level block.
//
// Four shortcuts keep scripts fast without changing what they see: booleans and small whole numbers
// are shared values; a Push of whole numbers in registers or constants runs together with the
// arithmetic, register store, compare-and-branch or call by name that follows it (decoded once per
// movie, the rest of the time straight from the decoded form); a function found by name is kept
// while no member table changes (g_vytTableEpoch); and script functions run from a decoded form of
// their body (vyt/quick_code.h).
#pragma once

#include <cstdint>

#include "vyt/action_stream.h"
#include "vyt/holder.h"
#include "vyt/movie_image.h"
#include "vyt/movie_loader.h"
#include "vyt/qvstring.h"
#include "vyt/value.h"

class VytMovieImage;
struct VytMovieData;
struct VytCIH;

// The constant pool in force: `count` entry words at image offset `array` of `movie`.
struct VytConstantPool {
  const VytMovieImage* movie = nullptr;
  uint32_t count = 0;
  uint32_t array = 0;
  VytValue* Entry(uint32_t i) const;
};

// A prototype object of a class or of a script function, with the super constructor of the class.
struct VytPrototype final : VytObject {
  VytPrototype() : VytObject(8, kVytPrototype) {}
  static VytPrototype* Create();
  VytValue* GetNativeMember(const QVStringC& name) override;
  bool SetNativeMember(const QVStringC& name, VytValue* v) override;
  void ReleaseMembers() override;
  void MarkChildren() override;
  void Free() override { VytDeleteCollectable(this); }
  VytValue* GetSuperConstructor() const { return superConstructor; }
  void SetSuperConstructor(VytValue* v);
  VytValue* superConstructor = nullptr;  // counted
};

enum class VytFunctionKind : uint8_t { kDefine1 = 1, kDefine2 = 2, kCodeBlock = 3 };

struct VytQuickCode;

// A script function: made by DefineFunction (kind 1), DefineFunction2 (kind 2) or for a clip's load
// and unload blocks (kind 3). Kinds 1 and 2 read their parameters and body from the function record
// in the movie image; the movie's record is held so that the image stays while the function does.
struct VytScriptFunctionBase final : VytObject {
  VytScriptFunctionBase() : VytObject(8, kVytScriptFunction) {}
  ~VytScriptFunctionBase() override;
  // Creates a function defined on behalf of `definingObject`; closes over the running function's
  // locals when one runs. With the prototype flag the function gets a fresh prototype object.
  static VytScriptFunctionBase* Create(VytFunctionKind kind, const VytMovieImage* movie, uint32_t record,
                                       VytValue* definingObject, bool withPrototype);
  // A clip's load or unload block ("onLoad", "onUnload"), run to its End (length -1) with the constant
  // pool in force now.
  static VytScriptFunctionBase* CreateCodeBlock(const VytMovieImage* movie, uint32_t code, int32_t length,
                                                const QVStringC& name, VytValue* definingObject);
  VytScriptFunctionBase* CloneInScope(VytValue* newDefiningObject);

  QVStringC GetName() const;
  uint32_t GetParamCount() const;
  uint32_t GetCode() const;        // image offset of the body
  int32_t GetCodeLength() const;   // -1: runs to its End
  VytConstantPool GetConstantPool() const;
  uint16_t PreloadFlags() const;
  // True when the function may run: its defining object is still there.
  bool IsUsable() const;

  void ReleaseMembers() override;
  void MarkChildren() override;
  void Free() override { VytDeleteCollectable(this); }

  VytFunctionKind kind = VytFunctionKind::kDefine1;
  const VytMovieImage* movie = nullptr;
  VytMovieData* movieRecord = nullptr;  // counted
  uint32_t record = 0;                  // kinds 1 and 2: image offset of the function record
  VytValue* definingObject = nullptr;   // counted
  VytCIH* definingMovie = nullptr;      // counted; its function count is raised while held
  VytFrameStack* captured = nullptr;    // counted
  uint32_t sizeHint = 0;
  // Kind 3 only.
  uint32_t code = 0;
  int32_t codeLength = -1;
  QVStringC name;
  VytConstantPool pool;
  // Kinds 1 and 2: the body's decoded form (vyt/quick_code.h), made on the first call.
  VytQuickCode* quick = nullptr;
  bool quickTried = false;
};

// The bounds that turn a runaway script into a script error instead of a crash.
constexpr int kVytMaxScopeDepth = 256;   // nested local scopes along a captured chain
constexpr int kVytMaxProtoChain = 256;   // "__proto__" links followed in one walk
constexpr int kVytMaxCallDepth = 200;    // nested Execute calls

class VytActionInterpreter {
public:
  bool Initialise(int32_t stackSize, int32_t smallStackSize, int32_t registerCount);
  void Shutdown();

  // Runs a block at image offset `pos` of `movie`. Length -1: a frame or event block ending at End,
  // with `target` on the this-stack; 0 or more: a bounded block that leaves one result.
  uint32_t Execute(const VytMovieImage* movie, uint32_t pos, VytValue* target, int32_t length);
  int32_t InvokeFunction(VytValue* thisValue, VytValue* function, int32_t argumentCount);
  VytValue* ResolveVariable(VytValue* base, VytValue* tellTarget, const QVStringC& name, bool scopeSearch,
                            bool plain);
  bool SplitTargetPath(VytValue* base, VytValue* tellTarget, const QVStringC& name, VytValue** object,
                       QVStringC* variable);
  VytValue* ResolveTargetPath(VytValue* base, VytValue* tellTarget, const QVStringC& path);
  VytValue* ResolveTargetValue(VytValue* base, VytValue* tellTarget, VytValue* value);
  // Asks the host for a text of name=value pairs (with a URL: the host function of that name; without
  // one: the host's variable load for the object) and stores each named pair as a string variable of
  // the object (with `membersOnly`, straight into its member table, never into a running function's
  // locals). The host's text goes back to it.
  void LoadVariablesFromHost(VytValue* object, VytValue* tellTarget, const QVStringC* url, bool membersOnly = false);

  // Value stack. Push takes a reference; pushing past the capacity raises a script error.
  bool Push(VytValue* v) {
    if (v && depth < capacity) {
      VytCountUp(v);
      stack[depth++] = v;
      return true;
    }
    return PushSlow(v);
  }
  bool PushSlow(VytValue* v);
  void PushNoInc(VytValue* v);
  void Pop() {  // releases the top
    if (depth > 0) VytCountDown(stack[--depth]);
  }
  VytValue* PopNoDec();          // hands the stack's reference to the caller
  VytValue* At(int32_t fromTop) const { return stack[depth - 1 - fromTop]; }
  void PopAndPush(int32_t n, VytValue* v);
  void PopAboveBase(int32_t base);

  bool PushThis(VytValue* v) {
    if (thisDepth < thisCapacity && v) {
      VytCountUp(v);
      thisStack[thisDepth++] = v;
      return true;
    }
    return PushThisSlow(v);
  }
  bool PushThisSlow(VytValue* v);
  void PopThis() {
    if (thisDepth > 0) VytCountDown(thisStack[--thisDepth]);
  }
  VytValue* ThisTop() const { return thisDepth ? thisStack[thisDepth - 1] : nullptr; }
  bool PushReceiver(VytValue* v);
  void PopReceiver();
  VytValue* ReceiverTop() const { return recvDepth ? recvStack[recvDepth - 1] : nullptr; }

  // Raises a script error whose message is the text (nothing when an exception is already pending).
  void ScriptError(const char* text);
  // Marks everything the interpreter holds for the collector.
  void Mark();
  // Releases everything on the stacks and the pending exception (shutdown).
  void Clear();

  int32_t depth = 0, capacity = 0;
  VytValue** stack = nullptr;
  int32_t recvDepth = 0, recvCapacity = 0;
  VytValue** recvStack = nullptr;
  int32_t thisDepth = 0, thisCapacity = 0;
  VytValue** thisStack = nullptr;
  VytScriptFunctionBase* current = nullptr;
  VytConstantPool pool;
  VytValue* exception = nullptr;  // counted
  int32_t stackBase = 0;
  int32_t callDepth = 0;
};

VytActionInterpreter& VytInterpreter();

// What one script-function call keeps aside: the caller's local scope and, for register-based
// functions, the caller's register frame.
struct VytCallRecord {
  VytFrameStack* savedScope;
  int32_t savedBase;
  bool framePushed;
};
inline void VytEnterCall(VytScriptFunctionBase* f, VytCallRecord& rec, VytValue* thisObject);
void VytSetArgument(VytScriptFunctionBase* f, VytValue* v, uint32_t i);
inline void VytLeaveCall(VytScriptFunctionBase* f, VytCallRecord& rec);
// The registers a function asks for before its body runs ("this", "super", "_root", ...).
void VytPreloadRegisters(VytScriptFunctionBase* f, uint16_t flags, VytValue* thisObject);
// Drops the running call's local scope, remembering its size for the next call.
void VytDropLocalScope(VytScriptFunctionBase* f);

// The global native functions answered by name after every table (setInterval, isNaN, ...), or none.
VytValue* VytGlobalFunction(const QVStringC& name);
VytValue* VytSetIntervalFn(VytValue* thisValue, int argumentCount);
VytValue* VytClearIntervalFn(VytValue* thisValue, int argumentCount);

// Register stack and frames.
bool VytCreateRegisterStack(int32_t count);
void VytFreeRegisterStack();  // also drops the current local scope
void VytMarkRegisters();      // the registers in use and the current local scope

struct VytRegisterStack {
  VytValue** at = nullptr;
  int32_t count = 0;
  int32_t base = 0;  // first register of the running frame
  int32_t used = 0;  // one more than the highest register written in the frame
};
extern VytRegisterStack g_vytRegisterStack;

// The local scope of the running call (made on first use), counted.
extern VytFrameStack* g_vytLocalScope;

namespace VytRegisters {
// Answers the old base; -1 when the stack has no room (a script error is raised).
inline int32_t PushFrame() {
  VytRegisterStack& r = g_vytRegisterStack;
  int32_t old = r.base;
  if (r.base + r.used >= r.count) {
    VytInterpreter().ScriptError("register stack overflow");
    return -1;
  }
  r.base += r.used;
  r.used = 0;
  return old;
}
inline void PopFrame(int32_t oldBase) {
  if (oldBase < 0) return;
  VytRegisterStack& r = g_vytRegisterStack;
  VytValue* undefinedValue = VytUndefinedValue();
  for (int32_t i = 0; i < r.used; ++i) {
    VytValue*& slot = r.at[r.base + i];
    VytValue* old = slot;
    slot = undefinedValue;
    if (old && old != undefinedValue) VytCountDown(old);
  }
  r.used = r.base - oldBase;
  r.base = oldBase;
}
inline VytValue* Get(int32_t i) {
  VytRegisterStack& r = g_vytRegisterStack;
  if (i < 0 || r.base + i >= r.count) return VytUndefinedValue();
  return r.at[r.base + i];
}
inline void Set(int32_t i, VytValue* v) {
  VytRegisterStack& r = g_vytRegisterStack;
  if (i < 0 || r.base + i >= r.count || !v) return;
  if (r.used < i + 1) r.used = i + 1;
  VytValue*& slot = r.at[r.base + i];
  VytCountUp(v);
  VytValue* old = slot;
  slot = v;
  if (old) VytCountDown(old);
}
}  // namespace VytRegisters

// Runs a top-level block (frame actions, an event handler, an init block) in its own register frame
// and reports an exception left pending.
void VytRunActionBlock(const VytMovieImage* movie, uint32_t stream, VytValue* target);
int32_t BeginActionBlock();
void EndActionBlock(int32_t savedBase);

// The local scope of the running call.
VytFrameStack* VytCurrentLocalScope();
VytFrameStack* VytEnsureLocalScope(VytScriptFunctionBase* f);

// Name resolution through the reserved names, the member tables along "__proto__", the global
// extension object and the global object. None when nothing holds the name.
VytValue* GetMember(VytValue* scopeObject, const QVStringC& name, VytValue* searched = nullptr);
bool InheritsFromMovieClip(VytValue* v);
// The reserved-name code of a name (1 to 37), 0 when it is none.
int VytReservedNameCode(const QVStringC& name);
// What GetMember answers for the reserved name of that code (searched object `searched`, else `scopeObject`).
VytValue* VytReservedMember(int code, VytValue* scopeObject, VytValue* searched = nullptr);

// The display side's event subscriptions: told before a variable of a sprite or button holder is
// written, with whether the new value is undefined or removed.
extern void (*VytEventSubscriptionHook)(VytCIH* holder, const QVStringC& name, bool removing);

// Assignment by name (value none: remove).
bool SetVariableByName(VytValue* base, VytValue* tellTarget, const QVStringC& name, VytValue* value,
                       bool scopeSet, bool localFirst, bool plain);

// Built-in objects.
bool CreateBuiltinObjects();
void DestroyBuiltinObjects();  // before the final collection (the undefined and the extern value go
                               // last of all, DestroyUndefinedAndExtern)
void ReleaseMethodCaches();
bool IsConstructible(VytValue* v);
namespace VytBuiltins {
VytValue* Global();
VytValue* GlobalExtension();
VytValue* Math();
VytValue* Key();
VytValue* Mouse();
VytValue* Stage();
VytValue* Extern();
VytValue* StringClass();
VytValue* ObjectPrototype();
VytValue* MovieClipPrototype();
VytNativeHash* RegisterClassTable();   // made on first use
VytValue* RegisterClassFunction();      // the native that fills it
void Mark();
}  // namespace VytBuiltins

// Conversions.
int32_t ToInteger(VytValue* v);
float ToNumber(VytValue* v);
bool ToBoolean(VytValue* v);
const QVStringC& ToText(VytValue* v, QVStringC& out);
bool _isNaN(VytValue* v);
bool VytIsNumericText(const QVStringC& text);
QVStringC MemberListText(VytValue* object);
QVStringC UnderscoreMemberListText(VytValue* object);
// The extern value's member store: the value's text goes to the host's extern-variable entry under the
// name, and nothing is stored. True.
bool SendMemberToHost(const QVStringC& name, VytValue* v);

// Target paths.
void BuildTargetPath(VytCIH* holder, QVStringC& out, int form);
void SlashTargetPath(VytCIH* holder, QVStringC& out);
void DotTargetPath(VytCIH* holder, QVStringC& out);
bool SplitVariablePath(VytValue* start, VytValue* thisObject, const QVStringC& path, VytValue** target,
                       QVStringC* name);

// Counts the writes of the constant pool into function records (every DefineFunction): a pool read
// from a record stays right while the count is the same.
extern uint32_t g_vytPoolWrites;

// Drops what the interpreter decoded from action streams (a movie image is going away).
void VytForgetDecodedRuns();

// The interpreter's part of VytInitialise and VytShutdown, and the frame hooks it serves.
bool VytInterpreterInitialise();
void VytInterpreterShutdown();

// ---- the function record, read on every call ----

inline uint32_t VytScriptFunctionBase::GetParamCount() const {
  return kind == VytFunctionKind::kCodeBlock ? 0 : movie->Word(record + 4);
}
inline uint32_t VytScriptFunctionBase::GetCode() const {
  switch (kind) {
    case VytFunctionKind::kDefine1: return record + 24;
    case VytFunctionKind::kDefine2: return record + 28;
    default: return code;
  }
}
inline int32_t VytScriptFunctionBase::GetCodeLength() const {
  switch (kind) {
    case VytFunctionKind::kDefine1: return static_cast<int32_t>(movie->Word(record + 12));
    case VytFunctionKind::kDefine2: return static_cast<int32_t>(movie->Word(record + 16));
    default: return codeLength;
  }
}
inline VytConstantPool VytScriptFunctionBase::GetConstantPool() const {
  if (kind == VytFunctionKind::kCodeBlock) return pool;
  uint32_t at = record + (kind == VytFunctionKind::kDefine1 ? 16 : 20);
  VytConstantPool p;
  p.movie = movie;
  p.count = movie->Word(at);
  p.array = movie->Word(at + 4);
  // A record whose pool was never written (or holds the unload marks) has no pool.
  if (p.count == kVytPoolCountMark || p.array >= movie->size || p.count > (movie->size - p.array) / 4) p.count = 0;
  return p;
}
inline uint16_t VytScriptFunctionBase::PreloadFlags() const {
  if (kind != VytFunctionKind::kDefine2) return 0;
  return static_cast<uint16_t>(movie->Word(record + 8) >> 16);
}
inline bool VytScriptFunctionBase::IsUsable() const {
  if (isUndefined(definingObject)) return false;
  if (definingObject->getVtblIndex() == kVytCIHEmptyLevel) {
    uint32_t load = (static_cast<VytCIH*>(definingObject)->state >> 18) & 3;
    if (load == 0 || load == 2) return false;
  }
  // The code lives in the movie image, which the held record keeps while it is loaded.
  if (!movie || !movieRecord || movieRecord->image != movie) return false;
  return true;
}

inline void VytEnterCall(VytScriptFunctionBase* f, VytCallRecord& rec, VytValue* thisObject) {
  rec.savedScope = g_vytLocalScope;
  g_vytLocalScope = nullptr;
  rec.savedBase = 0;
  rec.framePushed = false;
  if (f->kind != VytFunctionKind::kDefine2) return;
  rec.savedBase = VytRegisters::PushFrame();
  rec.framePushed = rec.savedBase >= 0;
  if (!rec.framePushed) return;
  if (uint16_t flags = f->PreloadFlags()) VytPreloadRegisters(f, flags, thisObject);
}
inline void VytLeaveCall(VytScriptFunctionBase* f, VytCallRecord& rec) {
  if (g_vytLocalScope) VytDropLocalScope(f);
  g_vytLocalScope = rec.savedScope;
  if (rec.framePushed) VytRegisters::PopFrame(rec.savedBase);
}
