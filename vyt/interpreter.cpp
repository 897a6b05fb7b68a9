// The action interpreter: the stacks, the block loop, calls, variable resolution and assignment, and
// the action handlers.
#include "vyt/interpreter.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "vyt/action_frame.h"
#include "vyt/array.h"
#include "vyt/builtin_classes.h"
#include "vyt/clip_actions.h"
#include "vyt/classes.h"
#include "vyt/display.h"
#include "vyt/holder.h"
#include "vyt/image_check.h"
#include "vyt/movie_image.h"
#include "vyt/quick_code.h"
#include "vyt/random.h"
#include "vyt/runtime.h"
#include "vyt/string_pool.h"


// Byte-coded actions from a movie image are run here on a stack of counted values. Execute sets up
// a frame, fetches a byte at a time and calls the handler found in g_handlers; handlers take
// operands above stackBase and leave their result there. Calls go through InvokeFunction, which
// runs native code, the decoded form or Execute again, so blocks nest. Names are read by
// ResolveVariable and written by SetVariableByName. A script error is a value in `exception`:
// loops stop when it is set, until a try action or EndActionBlock takes it. Decoded runs and a
// call cache, checked against the table change count, shorten the common paths.
VytInteger* g_vytSharedInts = nullptr;  // the shared whole numbers (see makeSharedResults)
// Goes up when defineFunction really changes the pool words of a function record in an image, not
// when it finds them already right.
uint32_t g_vytPoolWrites = 0;

namespace {

VytActionInterpreter g_interpreter;

using Frame = VytActionFrame;

const QVStringC& superName() { return StringPool::GetString(kSC_super); }
const QVStringC& thisName() { return StringPool::GetString(kSC_this); }

// Rounds up to a multiple of four: 5 becomes 8 and 8 stays 8. Offsets are counted from the image
// base.
constexpr uint32_t align4(uint32_t at) { return (at + 3u) & ~3u; }

inline uint32_t field(const Frame& f, uint32_t at) { return VytReadU32(f.movie->base + at); }
// Reads the aligned fields of the action at the cursor and moves past them.
inline uint32_t takeField(Frame& f) {
  // With the cursor at 5 the field is read at 8 and the cursor ends at 12, so padding is skipped
  // without the handler's help.
  uint32_t at = align4(f.pos);
  f.pos = at + 4;
  return field(f, at);
}

VytValue* undef() { return VytUndefinedValue(); }

// A fresh value that nobody took and that the release-at-end vector could not park goes at once.
void dropIfUnowned(VytValue* v) {
  if (v && v->getRefCount() == 0 && v->IsDeferrable() && !v->IsReleaseAtEnd()) v->Destroy();
}
VytActionInterpreter& I() { return g_interpreter; }
int version() { return VytGetScriptVersion(); }

// Draining can free values that nobody owns. Handlers therefore call this last, when they no
// longer use the pointers they took from the stack.
void drainWhenEmpty() {
  if (g_interpreter.depth == 0) VytDrainReleaseAtEnd();
}

QVStringC textOf(VytValue* v) {
  QVStringC t;
  ToText(v, t);
  return t;
}

bool isNumber(VytValue* v) { return isInteger(v) || isFloat(v); }
bool isText(VytValue* v) { return isString(v); }

// A failed creation answers the undefined value instead of null, so callers can push the result
// without a test. newBool, newInt and newFloat keep the same rule.
VytValue* newString(const QVStringC& t) {
  VytString* s = VytString::Create();
  if (s) s->Text() = t;
  return s ? static_cast<VytValue*>(s) : undef();
}
// The results that arithmetic, comparisons and tests make most often, the two booleans and the small
// integers, are made once when the interpreter starts and shared. They are marked saturated (counting
// never frees them) with their count halfway, so that taking and dropping references stays on the
// plain path, and they never enter the release-at-end vector. A primitive is never
// changed once made, so a script cannot tell a shared one from a fresh one.
constexpr uint32_t kSharedIntCount = static_cast<uint32_t>(kVytSharedIntHigh - kVytSharedIntLow);
constexpr uint32_t kSharedCount = (kVytMaxRefCount + 1) / 2;
VytBoolean* g_sharedBools = nullptr;  // false, true

void makeSharedResults() {
  if (g_vytSharedInts) return;
  void* b = VytAlloc(2 * sizeof(VytBoolean));
  void* n = VytAlloc(kSharedIntCount * sizeof(VytInteger));
  // It is both blocks or neither. Without them newBool and newInt simply make a fresh value for
  // every result.
  if (!b || !n) {
    VytFree(b, 2 * sizeof(VytBoolean));
    VytFree(n, kSharedIntCount * sizeof(VytInteger));
    return;
  }
  g_sharedBools = static_cast<VytBoolean*>(b);
  for (int i = 0; i < 2; ++i) {
    VytBoolean* v = new (g_sharedBools + i) VytBoolean(VytValue::CIH_ONLY);
    v->value = i != 0;
    // The order matters: the count is first set past the limit for the saturation mark and then
    // brought back to the middle, where counting up and down stays clear of both ends.
    v->setRefCount(kVytMaxRefCount + 1);
    v->setRefCount(kSharedCount);
  }
  g_vytSharedInts = static_cast<VytInteger*>(n);
  for (uint32_t i = 0; i < kSharedIntCount; ++i) {
    VytInteger* v = new (g_vytSharedInts + i) VytInteger(VytValue::CIH_ONLY);
    v->value = static_cast<int32_t>(i) + kVytSharedIntLow;
    v->setRefCount(kVytMaxRefCount + 1);
    v->setRefCount(kSharedCount);
  }
}

// This is the last step of the shutdown, because stacks, registers and tables may hold pointers
// into these blocks until they have been emptied.
void freeSharedResults() {
  if (g_sharedBools) VytFree(g_sharedBools, 2 * sizeof(VytBoolean));
  if (g_vytSharedInts) VytFree(g_vytSharedInts, kSharedIntCount * sizeof(VytInteger));
  g_sharedBools = nullptr;
  g_vytSharedInts = nullptr;
}

VytValue* newBool(bool b) {
  if (g_sharedBools) return g_sharedBools + (b ? 1 : 0);
  VytValue* v = VytBoolean::Create(b);
  return v ? v : undef();
}
VytValue* newInt(int32_t i) {
  // The range is half open: the low bound is slot 0, the high bound is not shared. Callers must
  // not change what they get, since the same object serves everyone.
  if (g_vytSharedInts && i >= kVytSharedIntLow && i < kVytSharedIntHigh)
    return g_vytSharedInts + (i - kVytSharedIntLow);
  VytValue* v = VytInteger::Create(i);
  return v ? v : undef();
}
VytValue* newFloat(float f) {
  VytValue* v = VytFloat::Create(f);
  return v ? v : undef();
}

// Replaces the two operands by the result.
inline void binaryResult(VytValue* r) {
  VytActionInterpreter& in = I();
  // With fewer than two entries in this block, PopAndPush takes what there is and stops at the
  // base, so the caller's entries stay untouched.
  if (in.depth - in.stackBase < 2) return in.PopAndPush(2, r);
  if (!r) r = undef();
  // The result may be one of the operands, as in castOp, or be kept alive by one of them alone, as
  // a member read can be. It is counted before they are let go.
  VytCountUp(r);
  VytValue* b = in.stack[--in.depth];
  VytValue* a = in.stack[in.depth - 1];
  // The slot is overwritten before the operands are released, so the stack never shows a value
  // that is being destroyed.
  in.stack[in.depth - 1] = r;
  VytCountDown(b);
  VytCountDown(a);
}
inline void unaryResult(VytValue* r) {
  VytActionInterpreter& in = I();
  if (in.depth - in.stackBase < 1) return in.PopAndPush(1, r);
  if (!r) r = undef();
  // As in binaryResult, the new value is counted before the old one goes, since both may be the
  // same.
  VytCountUp(r);
  VytValue* a = in.stack[in.depth - 1];
  in.stack[in.depth - 1] = r;
  VytCountDown(a);
}
// Counts only entries above the running block's base. Handlers ask this first, and most do nothing
// when it fails.
bool hasOperands(int n) { return I().depth - I().stackBase >= n; }

// The event-subscription hook of the display side.
void updateSubscriptions(VytValue* object, const QVStringC& name, VytValue* value) {
  // Clips, movies and buttons can subscribe to events by having a member assigned. A null or
  // undefined value tells the hook that the subscription ends.
  if (!VytEventSubscriptionHook) return;
  if (!vytIs(object, kVytCIHSprite) && !vytIs(object, kVytCIHMovie) && !vytIs(object, kVytCIHButton)) return;
  VytEventSubscriptionHook(static_cast<VytCIH*>(object), name, !value || isUndefined(value));
}

}  // namespace

// The new target is counted before the old one is released, so setting the same object again is
// harmless. The With end is cleared too; whoever opens a With block must set withEnd after this
// call.
void VytSetTellTarget(VytActionFrame& f, VytValue* object) {
  if (object) object->AddRef();
  VytValue* old = f.tellTarget;
  f.tellTarget = object;
  f.withEnd = 0;
  if (old) old->Release();
}

void (*VytEventSubscriptionHook)(VytCIH* holder, const QVStringC& name, bool removing) = nullptr;

VytActionInterpreter& VytInterpreter() { return g_interpreter; }

// ---- stacks -------------------------------------------------------------------------------------

bool VytActionInterpreter::Initialise(int32_t stackSize, int32_t smallStackSize, int32_t registerCount) {
  auto take = [](int32_t n, VytValue**& at, int32_t& cap) {
    // A size of zero or less becomes one slot, so the arrays always have an entry and the
    // capacities stay positive.
    cap = n > 0 ? n : 1;
    at = static_cast<VytValue**>(VytAlloc(static_cast<uint32_t>(cap) * sizeof(VytValue*)));
    return at != nullptr;
  };
  depth = recvDepth = thisDepth = 0;
  // The first failure stops the later stack allocations. Their pointers keep their former value,
  // and the caller learns of it from the answer.
  bool ok = take(stackSize, stack, capacity) && take(smallStackSize, recvStack, recvCapacity) &&
            take(smallStackSize, thisStack, thisCapacity);
  // The register stack is created even if a stack above failed, because the call stands left of
  // the test.
  ok = VytCreateRegisterStack(registerCount) && ok;
  current = nullptr;
  pool = VytConstantPool();
  exception = nullptr;
  stackBase = callDepth = 0;
  return ok;
}

void VytActionInterpreter::Clear() {
  while (depth) Pop();
  while (recvDepth) PopReceiver();
  while (thisDepth) PopThis();
  if (VytValue* e = exception) {
    // The field is emptied before the release, so nothing run by the release can find the dying
    // exception.
    exception = nullptr;
    e->Release();
  }
  stackBase = 0;
  pool = VytConstantPool();
}

// The entries are released by Clear before the arrays go, since it walks them.
void VytActionInterpreter::Shutdown() {
  Clear();
  auto give = [](VytValue**& at, int32_t& cap) {
    if (at) VytFree(at, static_cast<uint32_t>(cap) * sizeof(VytValue*));
    at = nullptr;
    cap = 0;
  };
  give(stack, capacity);
  give(recvStack, recvCapacity);
  give(thisStack, thisCapacity);
  VytFreeRegisterStack();
}

// A null becomes undefined. On overflow the exception is set, and a fresh value without an owner
// is dropped here because the caller has no other handle on it.
bool VytActionInterpreter::PushSlow(VytValue* v) {
  if (!v) v = undef();
  if (depth >= capacity) {
    ScriptError("value stack overflow");
    dropIfUnowned(v);
    return false;
  }
  v->AddRef();
  stack[depth++] = v;
  return true;
}

// Takes over the reference the caller already holds. On overflow that reference is released, so
// the caller must not release it in either case.
void VytActionInterpreter::PushNoInc(VytValue* v) {
  if (depth >= capacity) {
    ScriptError("value stack overflow");
    if (v) v->Release();
    return;
  }
  stack[depth++] = v ? v : undef();
}

// The entry's reference passes to the caller, who must release it or hand it on. The limit here is
// the bottom of the stack, not stackBase, so callers check their operands first.
VytValue* VytActionInterpreter::PopNoDec() { return depth > 0 ? stack[--depth] : nullptr; }

void VytActionInterpreter::PopAndPush(int32_t n, VytValue* v) {
  if (!v) v = undef();
  // Counted before the pops, because the value may be among the entries that are about to leave.
  VytCountUp(v);
  // Stops at the block's base: asked for 3 with 2 present, it removes 2 and still pushes the
  // result.
  for (int32_t i = 0; i < n && depth > stackBase; ++i) Pop();
  PushNoInc(v);
}

void VytActionInterpreter::PopAboveBase(int32_t base) {
  while (depth > base && depth > 0) Pop();
}

bool VytActionInterpreter::PushThisSlow(VytValue* v) {
  // On failure nothing was pushed, so the caller must not call PopThis afterwards. callMethod and
  // Execute return at once for this reason.
  if (thisDepth >= thisCapacity) {
    ScriptError("calls nested too deeply");
    return false;
  }
  if (!v) v = undef();
  VytCountUp(v);
  thisStack[thisDepth++] = v;
  return true;
}
bool VytActionInterpreter::PushReceiver(VytValue* v) {
  if (recvDepth >= recvCapacity) {
    ScriptError("calls nested too deeply");
    return false;
  }
  VytCountUp(v);
  recvStack[recvDepth++] = v;
  return true;
}
void VytActionInterpreter::PopReceiver() {
  if (recvDepth > 0) VytCountDown(recvStack[--recvDepth]);
}

void VytActionInterpreter::ScriptError(const char* text) {
  // The first error is kept. Later ones are usually its consequences and would hide it.
  if (exception) return;
  VytString* s = VytString::Create(text);
  if (!s) {
    // Even without memory for the text there must be an exception, or the block would run on.
    exception = undef();
    return;
  }
  s->AddRef();
  exception = s;
}

// Marks what the interpreter keeps alive by itself: the three stacks, the running function, the
// pending exception, registers and the decoded form's stack. A new field that holds a value must
// be added here, or a collection could free it.
void VytActionInterpreter::Mark() {
  for (int32_t i = 0; i < depth; ++i) VytMarkValue(stack[i]);
  for (int32_t i = 0; i < recvDepth; ++i) VytMarkValue(recvStack[i]);
  for (int32_t i = 0; i < thisDepth; ++i) VytMarkValue(thisStack[i]);
  VytMarkValue(current);
  VytMarkValue(exception);
  VytMarkRegisters();
  VytMarkQuickStack();
}

// ---- variables ----------------------------------------------------------------------------------

bool VytActionInterpreter::SplitTargetPath(VytValue* base, VytValue* tellTarget, const QVStringC& name,
                                           VytValue** object, QVStringC* variable) {
  // Dots (46) and slashes (47) lie below '0' (48), so one comparison finds them, and the colon is
  // tested by itself. "clip1" is plain and belongs to base at once; "a.b" goes through the full
  // path split. A tell-target always forces the split.
  bool plain = !tellTarget;
  if (plain) {
    const char* s = name.c_str();
    for (int i = 0; i < name.Size(); ++i)
      if (static_cast<uint8_t>(s[i]) < '0' || s[i] == ':') {
        plain = false;
        break;
      }
  }
  if (plain) {
    *object = base;
    *variable = name;
    return false;
  }
  return SplitVariablePath(base, tellTarget, name, object, variable);
}

VytValue* VytActionInterpreter::ResolveVariable(VytValue* base, VytValue* tellTarget, const QVStringC& name,
                                                bool scopeSearch, bool plain) {
  // A name that starts with a dollar sign answers its own text, without any lookup.
  if (name.Size() > 0 && name[0] == '$') return newString(name);
  VytValue* object = nullptr;
  QVStringC variable;
  bool rooted = false;
  if (plain) {
    object = base;
    variable = name;
  } else {
    rooted = SplitTargetPath(base, tellTarget, name, &object, &variable);
  }
  // A path with nothing after it names the object itself.
  if (variable.Size() == 0) return object ? object : undef();
  // A rooted path says where to look, so its object is asked before the local variables. If it has
  // no such member, the ordinary search below still runs.
  if (rooted && object) {
    if (VytValue* v = GetMember(object, variable, tellTarget)) return v;
  }
  if (scopeSearch && current) {
    // A call that has not made a local scope yet searches from the scope its function captured.
    VytFrameStack* scope = VytCurrentLocalScope();
    if (!scope) scope = current->captured;
    // Scopes are searched from the inside out, so an inner variable hides an outer one with the
    // same name.
    if (scope && scope->ExistsInLocalScope(variable)) return scope->Lookup(variable);
    if (scope)
      for (VytFrameStack* s = scope->parent; s; s = s->parent)
        if (s->ExistsInLocalScope(variable)) return s->Lookup(variable);
  }
  if (object && !isUndefined(object)) {
    // Native members are asked before stored ones, so a stored value cannot hide a native
    // property.
    if (VytValue* v = object->GetNativeMember(variable)) return v;
    if (VytValue* v = GetMember(object, variable, tellTarget)) return v;
    if (!tellTarget) {
      // A function whose object is no clip can still see the variables of the movie that defined
      // it. Plain member reads skip this, since they must not find names from elsewhere.
      if (!isCIH(object) && current && !plain && current->definingMovie) {
        if (VytNativeHash* h = current->definingMovie->GetMemberHash())
          if (VytValue* v = h->Lookup(variable)) return v;
      }
      if (VytValue* g = VytGlobalFunction(variable)) return g;
      // Last resort: the host hears of the unknown name, and the script gets undefined.
      const VytUserFunctions* host = VytGetUserFunctions();
      if (host && host->nameNotFound) host->nameNotFound(name.c_str());
      return undef();
    }
    // The tell-target did not know the name, so the search starts over from base. The null target
    // passed here lets this repeat happen just once.
    return ResolveVariable(base, nullptr, name, true, false);
  }
  if (tellTarget) return ResolveVariable(base, nullptr, name, true, false);
  return undef();
}

// Answers only something that has a member table, else null. An empty path is the base itself.
VytValue* VytActionInterpreter::ResolveTargetPath(VytValue* base, VytValue* tellTarget, const QVStringC& path) {
  if (path.Size() == 0) return base;
  VytValue* object = nullptr;
  QVStringC variable;
  SplitTargetPath(base, tellTarget, path, &object, &variable);
  if (!object) return nullptr;
  if (variable.Size() == 0) return object->HasMemberHash() ? object : nullptr;
  VytValue* v = GetMember(object, variable);
  return v && v->HasMemberHash() ? v : nullptr;
}

// A clip or an object with members stands for itself and a string is followed as a path. Other
// values, such as numbers and undefined, have no target and give null.
VytValue* VytActionInterpreter::ResolveTargetValue(VytValue* base, VytValue* tellTarget, VytValue* value) {
  if (isCIH(value) || (value && !isUndefined(value) && value->HasMemberHash())) return value;
  if (isString(value)) return ResolveTargetPath(base, tellTarget, c_string(value)->Text());
  return nullptr;
}

// Assigns by name; false means that the path led to no object. With scopeSet the value goes to an
// existing local variable (if localFirst) or to the object's table; without it a new local is made
// in the running call. The delete actions come here with a null value.
bool SetVariableByName(VytValue* base, VytValue* tellTarget, const QVStringC& name, VytValue* value,
                       bool scopeSet, bool localFirst, bool plain) {
  VytActionInterpreter& in = I();
  VytValue* object = nullptr;
  QVStringC variable;
  if (plain) {
    object = base;
    variable = name;
  } else {
    in.SplitTargetPath(base, tellTarget, name, &object, &variable);
  }
  if (!object) return false;
  // Shapes hold no variables. The assignment counts as done and nothing is stored.
  if (vytIs(object, kVytCIHShape)) return true;
  // A native property takes the value itself, which then never reaches the table or the local
  // scopes.
  if (object->getIsDefined() && object->SetNativeMember(variable, value)) return true;
  if (scopeSet) {
    if (localFirst && in.current) {
      // An existing variable is changed in the scope that holds it. If none has it, the value goes
      // to the object below and not into a new local.
      VytFrameStack* scope = VytCurrentLocalScope();
      if (!scope) scope = in.current->captured;
      if (scope && scope->SetWhereExistsInScopeChain(variable, value)) return true;
    }
    updateSubscriptions(object, variable, value);
    if (VytNativeHash* h = object->GetMemberHash()) {
      h->Set(variable, value);
      // A script function put on the Object prototype has the __proto__ link of its own prototype
      // removed, so that prototype ends its chain there.
      if (object == VytBuiltins::ObjectPrototype() && isScriptFunction(value)) {
        VytValue* proto = c_object(value)->members.GetPrototype();
        if (proto && proto->HasMemberHash()) proto->GetMemberHash()->Unset__Proto__();
      }
    } else if (vytIs(object, kVytCIHButton)) {
      // A button without a member table keeps its variables in its parent's table.
      VytCIH* parent = static_cast<VytCIH*>(object)->parent;
      if (parent)
        if (VytNativeHash* h = parent->GetMemberHash()) h->Set(variable, value);
    }
    return true;
  }
  // This is the path of a local definition: inside a function it writes to the call's own scope
  // without looking outward, elsewhere it writes to the object.
  if (in.current) {
    if (VytFrameStack* s = VytEnsureLocalScope(in.current)) s->SetInLocalScope(variable, value);
  } else {
    updateSubscriptions(object, variable, value);
    if (VytNativeHash* h = object->GetMemberHash()) h->Set(variable, value);
  }
  return true;
}

// ---- the receiver of a method call ----

void VytResolveFrameSuper(VytActionFrame& f) {
  // The first method call of a block makes the lookup and the later ones in that block reuse it.
  if (f.superResolved) return;
  // Every action leaves the this-stack as it found it, so its top is what it was when the block
  // started.
  f.superValue = I().ResolveVariable(f.target, nullptr, superName(), true, false);
  f.superResolved = true;
}

// Decides whether the object of a method call becomes the current receiver. Only objects with the
// proto flag take part. The answer must be handed to VytLeaveMethodReceiver, which undoes exactly
// what was done here.
bool VytEnterMethodReceiver(VytActionFrame& f, VytValue* thisValue) {
  VytActionInterpreter& in = I();
  bool pushed = false;
  // (A plain object keeps the flag in its option word: no call needed to read it.)
  bool protoSet = (thisValue->flags & kVytClassMask) == kVytObject ? (c_object(thisValue)->options & 0x100u) != 0
                                                                    : thisValue->IsProtoSet();
  if (protoSet) {
    VytValue* w = in.ReceiverTop();
    if (w) {
      // The same object, or a clip whose parent is the current receiver, is pushed without looking
      // at the chain.
      bool skip = thisValue != w && !(isCIH(thisValue) && static_cast<VytCIH*>(thisValue)->parent == w);
      if (skip) {
        bool onChain = false;
        int steps = 0;
        // The step limit ends the walk even when the prototype chain is a circle.
        for (VytValue* q = w->HasMemberHash() ? w->GetMemberHash()->Get__Proto__() : nullptr; q && steps < kVytMaxProtoChain;
             q = q->HasMemberHash() ? q->GetMemberHash()->Get__Proto__() : nullptr, ++steps)
          if (q == thisValue) onChain = true;
        // An object found on the receiver's own chain is a parent class being called, and the
        // receiver stays. With w linked to P and P to Q, a call on Q pushes nothing, while a call
        // on an unrelated Z pushes Z.
        if (!onChain) pushed = in.PushReceiver(thisValue);
      } else {
        pushed = in.PushReceiver(thisValue);
      }
    } else if (thisValue == f.superValue) {
      // A call on super with no receiver yet is made on behalf of the block's own `this`, so that
      // is pushed in its place.
      pushed = in.PushReceiver(in.ResolveVariable(f.target, nullptr, thisName(), true, false));
    } else {
      pushed = in.PushReceiver(thisValue);
    }
    // The mark sits on the receiver for as long as it is the current one; constructObject sets the
    // same bit while a constructor runs.
    if (pushed && isObject(in.ReceiverTop())) c_object(in.ReceiverTop())->options |= 0x200u;
  }
  return pushed;
}

void VytLeaveMethodReceiver(bool pushed) {
  VytActionInterpreter& in = I();
  if (!pushed) return;
  // The mark is cleared while the receiver is still on the stack, because ReceiverTop finds
  // another object after the pop.
  if (isObject(in.ReceiverTop())) c_object(in.ReceiverTop())->options &= ~0x200u;
  in.PopReceiver();
}

// ---- calls --------------------------------------------------------------------------------------

int32_t VytActionInterpreter::InvokeFunction(VytValue* thisValue, VytValue* function, int32_t argumentCount) {
  // Calls a function with its arguments on the stack, the first on top. Every branch takes the
  // arguments off. A native or completed script call normally leaves one result; a value that is
  // no function leaves none, so callers compare depths or check operands.
  if (argumentCount < 0) argumentCount = 0;
  // The count comes from the script. Declared as 5 with 2 entries in this block, the call runs
  // with 2 and leaves the caller's entries alone.
  if (argumentCount > depth - stackBase) argumentCount = depth - stackBase;
  int32_t base = depth - argumentCount;
  if (isNativeFunction(function)) {
    // Native code may run script in turn, which can switch the constant pool, so the caller's pool
    // is put back.
    VytConstantPool saved = pool;
    VytValue* r = c_nativefunction(function)->fn(thisValue, argumentCount);
    // A null answer becomes undefined, so a native call still has a result.
    PopAndPush(argumentCount, r ? r : undef());
    pool = saved;
  } else if (isScriptFunction(function)) {
    auto* f = static_cast<VytScriptFunctionBase*>(function);
    VytConstantPool savedPool = pool;
    VytScriptFunctionBase* savedCurrent = current;
    if (!f->IsUsable()) {
      for (int32_t i = 0; i < argumentCount; ++i) Pop();
    } else if (f->kind != VytFunctionKind::kCodeBlock && VytQuickInvoke(f, thisValue, argumentCount)) {
      // Ran from its decoded form.
    } else if (PushThis(thisValue)) {
      // The function and its pool are in force before VytEnterCall, since scopes and constants are
      // looked up through them.
      current = f;
      pool = f->GetConstantPool();
      // The body may delete the last other reference to its own function, so the call holds one
      // until it has left.
      VytCountUp(f);
      VytCallRecord rec;
      VytEnterCall(f, rec, thisValue);
      const VytMovieImage* m = f->movie;
      uint32_t params = f->GetParamCount();
      if (f->kind == VytFunctionKind::kDefine2) {
        // Parameters with registers go straight to them; the others become locals.
        uint32_t rows = m->Word(f->record + 12);
        // Rows are 8 bytes apart and begin with the register number; 0 means the parameter has no
        // register.
        for (uint32_t i = 0; i < params; ++i) {
          // Missing arguments become undefined: with 3 parameters and 2 arguments the third is
          // undefined. Surplus arguments are never read.
          VytValue* v = i < static_cast<uint32_t>(argumentCount) ? At(static_cast<int32_t>(i)) : undef();
          if (uint32_t reg = m->Word(rows + 8 * i))
            VytRegisters::Set(static_cast<int32_t>(reg), v);
          else
            VytSetArgument(f, v, i);
        }
      } else {
        for (uint32_t i = 0; i < params; ++i)
          VytSetArgument(f, i < static_cast<uint32_t>(argumentCount) ? At(static_cast<int32_t>(i)) : undef(), i);
      }
      // The arguments go only now, since At reads them by their distance from the top while they
      // are being handed out.
      for (int32_t i = 0; i < argumentCount; ++i) Pop();
      // A function without an image of its own runs from the image of its pool. The length makes
      // this a bounded block, which leaves one result.
      Execute(m ? m : pool.movie, f->GetCode(), f->definingObject, f->GetCodeLength());
      VytLeaveCall(f, rec);
      VytCountDown(f);
      PopThis();
    } else {
      for (int32_t i = 0; i < argumentCount; ++i) Pop();
    }
    current = savedCurrent;
    pool = savedPool;
  } else {
    for (int32_t i = 0; i < argumentCount; ++i) Pop();
  }
  // After an exception nothing of this call may stay on the stack, so whatever lies above the
  // arguments' start is removed and 0 is answered.
  if (exception && depth > base) {
    PopAboveBase(base);
    return 0;
  }
  return depth;
}

// ---- handlers -----------------------------------------------------------------------------------

namespace {

using Handler = void (*)(Frame&);

void doNothing(Frame&) {}

// Operands: a is the second entry, b the top.
bool v7Undefined(VytValue* a, VytValue* b) { return version() == 7 && (isUndefined(a) || isUndefined(b)); }

// Op 0 adds, 1 subtracts and any other multiplies. Two integers give an integer; every other pair
// is converted and gives a float.
template <int Op>
void arith(Frame&) {
  if (!hasOperands(2)) return;
  VytValue *a = I().At(1), *b = I().At(0);
  // In version 7 an undefined operand makes the result undefined. Other versions let the
  // conversion decide.
  if (v7Undefined(a, b)) return binaryResult(undef());
  if (isInteger(a) && isInteger(b)) {
    // The sums are made unsigned so that overflow wraps: 2147483647 + 1 gives -2147483648.
    uint32_t x = static_cast<uint32_t>(c_integer(a)->value), y = static_cast<uint32_t>(c_integer(b)->value);
    uint32_t r = Op == 0 ? x + y : Op == 1 ? x - y : x * y;
    return binaryResult(newInt(static_cast<int32_t>(r)));
  }
  float x = ToNumber(a), y = ToNumber(b);
  binaryResult(newFloat(Op == 0 ? x + y : Op == 1 ? x - y : x * y));
}

// The quotient is a float even for two integers, so 6 by 3 gives 2.0. A zero divisor gives
// undefined and not infinity.
void divide(Frame&) {
  if (!hasOperands(2)) return;
  VytValue *a = I().At(1), *b = I().At(0);
  if (v7Undefined(a, b)) return binaryResult(undef());
  float y = ToNumber(b);
  if (y == 0.0f) return binaryResult(undef());
  binaryResult(newFloat(ToNumber(a) / y));
}

void modulo(Frame&) {
  if (!hasOperands(2)) return;
  VytValue *a = I().At(1), *b = I().At(0);
  if (v7Undefined(a, b)) return binaryResult(undef());
  float y = ToNumber(b);
  if (y == 0.0f) return binaryResult(undef());
  // fmod keeps the sign of the dividend: -7 modulo 3 is -1.
  binaryResult(newFloat(std::fmod(ToNumber(a), y)));
}

template <int Step>
void incdec(Frame&) {
  if (!hasOperands(1)) return;
  VytValue* x = I().At(0);
  if (!isInteger(x) && version() == 7 && isUndefined(x)) return unaryResult(undef());
  // For Step -1 the unsigned addition wraps to one less: 5 becomes 4, and the lowest integer
  // becomes the highest.
  if (isInteger(x))
    return unaryResult(newInt(static_cast<int32_t>(static_cast<uint32_t>(c_integer(x)->value) + Step)));
  unaryResult(newFloat(ToNumber(x) + static_cast<float>(Step)));
}

void equals(Frame&) {
  if (!hasOperands(2)) return;
  VytValue *a = I().At(1), *b = I().At(0);
  if (v7Undefined(a, b)) return binaryResult(undef());
  if (isInteger(a) && isInteger(b)) return binaryResult(newBool(c_integer(a)->value == c_integer(b)->value));
  // Numbers that are not both integers count as equal within 0.001: 1 and 1.0005 are equal here.
  binaryResult(newBool(std::fabs(ToNumber(a) - ToNumber(b)) < 0.001f));
}

void less(Frame&) {
  if (!hasOperands(2)) return;
  VytValue *a = I().At(1), *b = I().At(0);
  if (v7Undefined(a, b)) return binaryResult(undef());
  if (isInteger(a) && isInteger(b)) return binaryResult(newBool(c_integer(a)->value < c_integer(b)->value));
  binaryResult(newBool(ToNumber(a) < ToNumber(b)));
}

// Both operands were computed before this action runs, so there is no short cut. The result is a
// boolean and not one of the operands.
template <bool IsAnd>
void logic(Frame&) {
  if (!hasOperands(2)) return;
  VytValue *a = I().At(1), *b = I().At(0);
  if (v7Undefined(a, b)) return binaryResult(undef());
  bool x, y;
  if (isInteger(a) && isInteger(b)) {
    x = c_integer(a)->value != 0, y = c_integer(b)->value != 0;
  } else {
    x = ToNumber(a) != 0.0f, y = ToNumber(b) != 0.0f;
  }
  binaryResult(newBool(IsAnd ? (x && y) : (x || y)));
}

void notOp(Frame&) {
  if (hasOperands(1)) unaryResult(newBool(!ToBoolean(I().At(0))));
}

bool sameText(VytValue* a, VytValue* b) {
  QVStringC x, y;
  ToText(a, x);
  ToText(b, y);
  // Sizes are compared first, so the byte comparison covers the same length on both sides; case
  // matters.
  return x.Size() == y.Size() && std::memcmp(x.c_str(), y.c_str(), static_cast<size_t>(x.Size())) == 0;
}

void stringEquals(Frame&) {
  if (!hasOperands(2)) return;
  VytValue *a = I().At(1), *b = I().At(0);
  // Version 7 answers true for two undefined values, but undefined when just one side is.
  if (version() == 7 && (isUndefined(a) || isUndefined(b)))
    return binaryResult(isUndefined(a) && isUndefined(b) ? newBool(true) : undef());
  binaryResult(newBool(sameText(a, b)));
}

void stringLength(Frame&) {
  if (hasOperands(1)) unaryResult(newInt(textOf(I().At(0)).Size()));
}

void stringExtract(Frame&) {
  if (!hasOperands(3)) return;
  QVStringC s = textOf(I().At(2));
  // Positions count from one, so 0 and 1 both mean the first character. The 64-bit step keeps the
  // lowest integer from overflowing when one is taken off.
  int64_t from = static_cast<int64_t>(ToInteger(I().At(1))) - 1;
  int32_t i = from < 0 ? 0 : static_cast<int32_t>(from), n = ToInteger(I().At(0));
  QVStringC r;
  // A negative count takes the rest of the text, and zero leaves the result empty.
  if (n < 0)
    r = s.UTF8_Mid(i);
  else if (n > 0)
    r = s.UTF8_Mid(i, n);
  I().PopAndPush(3, newString(r));
}

void pop(Frame&) {
  VytActionInterpreter& in = I();
  // An empty block keeps the caller's entries: there is nothing of its own to drop.
  if (in.depth <= in.stackBase) return;
  in.Pop();
  drainWhenEmpty();
}

void toInteger(Frame&) {
  if (!hasOperands(1)) return;
  VytValue* x = I().At(0);
  if (version() == 7 && isUndefined(x)) return unaryResult(undef());
  unaryResult(newInt(ToInteger(x)));
}

void getVariable(Frame& f) {
  if (!hasOperands(1)) return;
  VytValue* top = I().At(0);
  // An undefined name is left in place and so serves as the result.
  if (isUndefined(top)) return;
  VytValue* v = I().ResolveVariable(f.target, f.tellTarget, textOf(top), true, false);
  unaryResult(v);
}

void setVariable(Frame& f) {
  if (!hasOperands(2)) return;
  VytValue *value = I().At(0), *name = I().At(1);
  // Name and value stay on the stack during the assignment, which keeps them alive. They are
  // popped after it.
  SetVariableByName(f.target, f.tellTarget, textOf(name), value, true, true, false);
  I().Pop();
  I().Pop();
  drainWhenEmpty();
}

void setTellTarget(Frame& f, VytValue* object) { VytSetTellTarget(f, object); }

void stringAdd(Frame&) {
  if (!hasOperands(2)) return;
  VytValue *a = I().At(1), *b = I().At(0);
  // Version 7 writes an undefined operand as a word; for other versions the ordinary text
  // conversion decides.
  QVStringC x = version() == 7 && isUndefined(a) ? QVStringC("undefined") : textOf(a);
  QVStringC y = version() == 7 && isUndefined(b) ? QVStringC("undefined") : textOf(b);
  x.Append(y);
  binaryResult(newString(x));
}

// The position in this list is the property number that the two property actions take: 0 is _x and
// 7 is _visible. The order must not change, and both actions check the number against 22.
const char* const kPropertyNames[22] = {"_x",        "_y",         "_xscale",      "_yscale",   "_currentframe",
                                        "_totalframes", "_alpha",   "_visible",     "_width",    "_height",
                                        "_rotation", "_target",    "_framesloaded", "_name",    "_droptarget",
                                        "_url",      "_highquality", "_focusrect", "_soundbuftime", "_quality",
                                        "_xmouse",   "_ymouse"};

void getProperty(Frame& f) {
  if (!hasOperands(2)) return;
  int32_t index = ToInteger(I().At(0));
  // The target may be a clip or a path to one. If it leads nowhere, or the number is outside the
  // list, the result stays undefined.
  VytValue* object = I().ResolveTargetValue(f.target, f.tellTarget, I().At(1));
  VytValue* r = undef();
  if (object && index >= 0 && index < 22)
    r = I().ResolveVariable(object, f.tellTarget, kPropertyNames[index], true, false);
  binaryResult(r);
}

void setProperty(Frame& f) {
  if (!hasOperands(3)) return;
  int32_t index = ToInteger(I().At(1));
  VytValue* object = I().ResolveTargetValue(f.target, f.tellTarget, I().At(2));
  // The value is on top, the property number below it and the target third. A target that leads
  // nowhere drops the assignment, and the three entries go all the same.
  if (object && index >= 0 && index < 22)
    SetVariableByName(object, f.tellTarget, kPropertyNames[index], I().At(0), true, true, false);
  for (int i = 0; i < 3; ++i) I().Pop();
}

void throwOp(Frame&) {
  if (!hasOperands(1)) return;
  VytActionInterpreter& in = I();
  // The stack's reference moves to the exception field without being counted again. Execute sees
  // the field after this handler returns and stops.
  VytValue* v = in.PopNoDec();
  if (in.exception)
    v->Release();
  else
    in.exception = v;
}

void randomNumber(Frame&) {
  if (!hasOperands(1)) return;
  VytValue* m = I().At(0);
  if (isUndefined(m)) return unaryResult(newInt(0));
  uint32_t max = static_cast<uint32_t>(ToInteger(m));
  // The generator is stepped even when the maximum is 0. With a maximum of 10 the results run from
  // 0 to 9.
  uint32_t r = VytRandom();
  unaryResult(newInt(static_cast<int32_t>(max ? r % max : 0)));
}

void asciiToChar(Frame&) {
  if (!hasOperands(1)) return;
  VytValue* v = I().At(0);
  if (isUndefined(v)) return unaryResult(undef());
  // Only the low byte counts: 321 gives 65, the letter A. The length is passed as one, so the text
  // does not depend on finding a zero.
  char s[2] = {static_cast<char>(ToInteger(v) & 0xFF), 0};
  unaryResult(newString(QVStringC(s, 1)));
}

void getTime(Frame&) { I().Push(newInt(static_cast<int32_t>(VytGetClock()))); }

void deleteOp(Frame& f) {
  if (!hasOperands(2)) return;
  VytValue *object = I().At(1), *name = I().At(0);
  // Deleting is an assignment of null. The action answers 1 whether or not there was anything to
  // delete.
  if (object->HasMemberHash()) SetVariableByName(object, f.tellTarget, textOf(name), nullptr, true, true, false);
  I().PopAndPush(2, newInt(1));
}

void delete2(Frame& f) {
  if (!hasOperands(1)) return;
  SetVariableByName(f.target, f.tellTarget, textOf(I().At(0)), nullptr, true, true, false);
  unaryResult(newInt(1));
}

void defineLocal(Frame& f) {
  if (!hasOperands(2)) return;
  VytValue *value = I().At(0), *name = I().At(1);
  // Inside a function the name is written straight to the call's own scope, even if an outer scope
  // has it too.
  if (I().current) {
    if (VytFrameStack* s = VytEnsureLocalScope(I().current)) s->SetInLocalScope(textOf(name), value);
  } else {
    SetVariableByName(f.target, f.tellTarget, textOf(name), value, false, true, false);
  }
  I().Pop();
  I().Pop();
}

void defineLocal2(Frame& f) {
  if (!hasOperands(1)) return;
  QVStringC name = textOf(I().At(0));
  VytActionInterpreter& in = I();
  if (in.current) {
    VytFrameStack* scope = VytCurrentLocalScope();
    if (!scope) scope = in.current->captured;
    // A declaration without a value leaves an existing variable alone, so declaring it twice keeps
    // what it holds. Only the nearest scope is asked.
    if (!scope || !scope->ExistsInLocalScope(name))
      if (VytFrameStack* s = VytEnsureLocalScope(in.current)) s->SetInLocalScope(name, undef());
  } else if (isUndefined(in.ResolveVariable(f.target, f.tellTarget, name, true, false))) {
    SetVariableByName(f.target, f.tellTarget, name, undef(), false, true, false);
  }
  in.Pop();
}

VytValue* constructObject(Frame& f, VytValue* base, const QVStringC& name, int32_t argc, bool run);

// ---- functions found by name ----
//
// A call by a plain name from a clip's code finds its function in member tables: the running call's
// scope chain, the clip's table and its "__proto__" chain, then the global tables. What a search of
// tables found stays right while no table changes, so the last finds are kept by name, clip and scope
// and used while the table change count is the same.

struct CallCacheEntry {
  QVStringC name;  // held, so that its text block cannot be reused for another name
  // The pointers below are not counted. They are compared to recognise the situation, and fn is
  // used only when all of them and the epoch agree.
  VytValue* object = nullptr;
  VytNativeHash* table = nullptr;
  VytFrameStack* scope = nullptr;
  uint64_t epoch = 0;
  VytValue* fn = nullptr;
};
CallCacheEntry g_callCache[32];

void clearCallCache() {
  // Assigning empty entries also gives back the names they hold.
  for (CallCacheEntry& e : g_callCache) e = CallCacheEntry();
}

// The scope a name search of the running call starts from.
VytFrameStack* searchScope() {
  // Starts where ResolveVariable would: the call's own scope, else the captured one. The two must
  // agree, or a cached find could differ from the ordinary one.
  VytActionInterpreter& in = I();
  if (!in.current) return nullptr;
  VytFrameStack* scope = VytCurrentLocalScope();
  return scope ? scope : in.current->captured;
}

// What a plain name names from a clip, when tables hold it: the same search as ResolveVariable for a
// name that is neither reserved nor a clip property or method; none when no table has it.
VytValue* findInTables(VytValue* object, VytFrameStack* scope, const QVStringC& name) {
  for (VytFrameStack* s = scope; s; s = s->parent)
    if (s->ExistsInLocalScope(name)) return s->Lookup(name);
  return GetMember(object, name, nullptr);
}

// The function a plain name from a clip with no tell-target names, through the cache; none when the
// ordinary search must decide.
VytValue* cachedFunction(VytValue* object, const QVStringC& name) {
  uint32_t c = object->flags & kVytClassMask;
  // Just defined sprites and movies are cached. Everything else goes through the ordinary search.
  if ((c != kVytCIHSprite && c != kVytCIHMovie) || !object->getIsDefined()) return nullptr;
  VytNativeHash* table = object->GetMemberHash();
  VytFrameStack* scope = searchScope();
  uintptr_t key = reinterpret_cast<uintptr_t>(name.Data());
  // The slot comes from the address of the name's text block. Two names that fall on one slot
  // replace each other, which costs a search and nothing more.
  CallCacheEntry& e = g_callCache[(key >> 4 ^ key >> 9) & 31];
  // Names are compared by the address of their text, not by letters. The same word held in another
  // block misses here and is searched again.
  if (e.name.Data() == name.Data() && e.object == object && e.table == table && e.scope == scope &&
      e.epoch == g_vytTableEpoch)
    return e.fn;
  // ResolveVariable treats these names specially, so a table search could answer wrongly for them.
  // They are never stored, which is why the test can wait until after the hit.
  if (name.Size() == 0 || name[0] == '$' || VytReservedNameCode(name) || VytMemberCode(name)) return nullptr;
  VytValue* fn = findInTables(object, scope, name);
  // A search that found nothing, or left an exception, must not be remembered.
  if (!fn || I().exception) return nullptr;
  e.name = name;
  e.object = object;
  e.table = table;
  e.scope = scope;
  // Stamped after the search, with the count that the next lookup will compare.
  e.epoch = g_vytTableEpoch;
  e.fn = fn;
  return fn;
}

// The same character test as in SplitTargetPath: such a name needs no path split.
bool plainName(const QVStringC& name) {
  const char* s = name.c_str();
  for (int i = 0; i < name.Size(); ++i)
    if (static_cast<uint8_t>(s[i]) < '0' || s[i] == ':') return false;
  return true;
}

void callFunction(Frame& f) {
  VytActionInterpreter& in = I();
  if (!hasOperands(2)) return;
  VytValue* top = in.At(0);
  int32_t argc = ToInteger(in.At(1));
  VytValue* fn = top;
  VytValue* thisValue = f.target;
  VytValue* cached = nullptr;
  // The cache knows nothing of tell-targets or paths, so both go the long way.
  if (!f.tellTarget && isString(top) && plainName(c_string(top)->Text()))
    cached = cachedFunction(f.target, c_string(top)->Text());
  if (cached) {
    fn = cached;
  } else if (isString(top)) {
    // For a path, the object it leads to becomes `this`; if it leads to none, the block's target
    // does.
    VytValue* object = nullptr;
    QVStringC variable;
    in.SplitTargetPath(f.target, f.tellTarget, c_string(top)->Text(), &object, &variable);
    fn = in.ResolveVariable(object, f.tellTarget, variable, true, false);
    thisValue = object ? object : f.target;
  }
  // The function may be the top entry itself, held by nothing but the stack, so both are counted
  // before the pops.
  fn->AddRef();
  thisValue->AddRef();
  in.Pop();
  in.Pop();
  in.InvokeFunction(thisValue, fn, argc);
  thisValue->Release();
  fn->Release();
}

bool isNamed(const QVStringC& name, const char* s) { return name.EqualNoCase(s); }

void callMethod(Frame& f) {
  VytActionInterpreter& in = I();
  if (!hasOperands(3)) return;
  VytValue* nameEntry = in.At(0);
  VytValue* object = in.At(1);
  VytValue* countEntry = in.At(2);
  int32_t argc = ToInteger(countEntry);
  QVStringC method;
  VytValue* fn = nullptr;
  // An undefined name means a call of the super constructor. The object itself is called, or the
  // constructor its prototype remembers from extendsOp.
  if (nameEntry == undef()) {
    method = superName();
    fn = object;
    if (isPrototype(object)) fn = static_cast<VytPrototype*>(object)->GetSuperConstructor();
  } else {
    method = textOf(nameEntry);
  }
  if (isUndefined(object)) {
    // The name, the object, the count and the arguments all go, and one undefined takes their
    // place. Three more than a huge count would not fit 32 bits, hence the wider type.
    int64_t n = static_cast<int64_t>(argc) + 3;
    for (int64_t i = 0; i < n && in.depth > in.stackBase; ++i) in.Pop();
    in.Push(undef());
    return;
  }
  // Must come before PushThis: super is looked up through the this-stack as it was when the block
  // started.
  VytResolveFrameSuper(f);
  if (!in.PushThis(f.target)) return;
  in.Pop();                          // the name
  object = in.PopNoDec();            // kept until the end
  countEntry = in.PopNoDec();
  // Checked only after the three leading entries are gone, so what is left in the block is
  // arguments.
  if (argc > in.depth - in.stackBase) argc = in.depth - in.stackBase;
  if (argc < 0) argc = 0;
  if (!fn || isUndefined(fn)) fn = in.ResolveVariable(object, nullptr, method, true, false);
  VytValue* thisValue = object;
  VytValue* takenThis = nullptr;  // a this taken off the arguments, held until the call is over
  // Reached when the object has no member of that name. The object is then itself the function to
  // call.
  if (isUndefined(fn) && (isNamed(method, "apply") || isNamed(method, "call"))) {
    fn = object;
    if (isNumber(countEntry)) {
      if (argc < 1) {
        // With no arguments there is no `this` to take, so the function gets undefined.
        thisValue = undef();
      } else {
        // The first argument becomes `this` and leaves the arguments. Its reference is kept until
        // the call is over.
        thisValue = takenThis = in.PopNoDec();
        --argc;
      }
    }
    // "apply" spreads an array argument: its elements become the arguments, element 0 on top.
    if (isNamed(method, "apply") && argc >= 1 && in.depth > in.stackBase && isArray(in.At(0))) {
      VytArray* list = c_array(in.PopNoDec());
      int32_t pushed = 0;
      // Pushed from the last element to the first: for 1, 2, 3 the order is 3, 2, 1, so 1 ends on
      // top as the first argument.
      for (int32_t i = list->Length() - 1; i >= 0; --i, ++pushed)
        if (!in.Push(list->GetElement(i))) break;
      // The array itself no longer counts: one argument holding 3 elements becomes 1 + 3 - 1 = 3
      // arguments. If the stack filled up, only the elements really pushed are counted.
      argc += pushed - 1;
      list->Release();
    }
  }
  bool pushed = VytEnterMethodReceiver(f, thisValue);
  thisValue->AddRef();
  VytValue* savedDefining = nullptr;
  VytScriptFunctionBase* swapped = nullptr;
  if (InheritsFromMovieClip(thisValue)) {
    // A call on the MovieClip prototype itself runs for the `this` below the entry pushed above,
    // and not for the prototype.
    if (thisValue == VytBuiltins::MovieClipPrototype() && in.thisDepth >= 2) {
      VytValue* below = in.thisStack[in.thisDepth - 2];
      below->AddRef();
      thisValue->Release();
      thisValue = below;
    }
    // A super call on a clip runs with the block's target as the function's defining object, so
    // names in it are searched there. The field is put back after the call.
    if (thisValue == f.superValue && isScriptFunction(fn)) {
      swapped = static_cast<VytScriptFunctionBase*>(fn);
      savedDefining = swapped->definingObject;
      swapped->definingObject = f.target;
      f.target->AddRef();
    }
  }
  fn->AddRef();
  in.InvokeFunction(thisValue, fn, argc);
  // Undone while fn is still held, since swapped and fn are the same function.
  if (swapped) {
    VytValue* t = swapped->definingObject;
    swapped->definingObject = savedDefining;
    t->Release();
  }
  fn->Release();
  // The receiver is popped before the references taken for the call are given back.
  VytLeaveMethodReceiver(pushed);
  thisValue->Release();
  in.PopThis();
  object->Release();
  countEntry->Release();
  if (takenThis) takenThis->Release();
}

// Merely sets a flag. Execute sees it at the next fetch and ends the block with the value on top
// as the result.
void returnOp(Frame& f) { f.stop = true; }

void newObject(Frame& f) {
  if (!hasOperands(2)) return;
  QVStringC name = textOf(I().At(0));
  int32_t argc = ToInteger(I().At(1));
  I().Pop();
  I().Pop();
  // Name and count are gone by now, so the arguments are on top as constructObject expects. The
  // object comes back counted: Push adds the stack's own reference and the release drops this one.
  VytValue* o = constructObject(f, f.target, name, argc, true);
  I().Push(o ? o : undef());
  if (o) o->Release();
}

void newMethod(Frame& f) {
  if (!hasOperands(3)) return;
  QVStringC name = textOf(I().At(0));
  VytValue* object = I().At(1);
  int32_t argc = ToInteger(I().At(2));
  // The pops below could free the object, so it is held while its constructor is searched and run.
  object->AddRef();
  for (int i = 0; i < 3; ++i) I().Pop();
  VytValue* o = constructObject(f, object, name, argc, true);
  object->Release();
  I().Push(o ? o : undef());
  if (o) o->Release();
}

void initObject(Frame& f) {
  VytActionInterpreter& in = I();
  if (!hasOperands(1)) return;
  int32_t n = ToInteger(in.At(0));
  in.Pop();
  if (n < 0) n = 0;
  // Each pair takes two entries. With 5 pairs declared and 7 entries present, 3 pairs are used.
  if (2 * static_cast<int64_t>(n) > in.depth - in.stackBase) n = (in.depth - in.stackBase) / 2;
  // The object is made without running a constructor; it starts with its prototype link alone.
  VytValue* o = constructObject(f, f.target, "object", 0, false);
  if (o) {
    // In each pair the value lies on top of its name: entries 0 and 1 are the first pair.
    for (int32_t i = 0; i < n; ++i) o->GetMemberHash()->Set(textOf(in.At(2 * i + 1)), in.At(2 * i));
  }
  for (int32_t i = 0; i < 2 * n; ++i) in.Pop();
  in.Push(o ? o : undef());
  if (o) o->Release();
}

void typeOf(Frame&) {
  if (!hasOperands(1)) return;
  VytValue* v = I().At(0);
  const char* t = "";
  // A kind is named only while the value's defined flag is set. The empty level is undefined in
  // any case, and a string object answers like a plain string.
  switch (v->getVtblIndex()) {
    case kVytInteger:
    case kVytFloat: t = v->getIsDefined() ? "number" : "undefined"; break;
    case kVytBoolean: t = v->getIsDefined() ? "boolean" : "undefined"; break;
    case kVytString:
    case kVytStringObject: t = v->getIsDefined() ? "string" : "undefined"; break;
    case kVytObject:
    case kVytArray: t = v->getIsDefined() ? "object" : "undefined"; break;
    case kVytCIHSprite:
    case kVytCIHMovie: t = v->getIsDefined() ? "movieclip" : "undefined"; break;
    case kVytCIHEmptyLevel: t = "undefined"; break;
    case kVytCIHShape:
    case kVytCIHButton:
    case kVytCIHText:
    case 16:
    case kVytCIHMorph: t = v->getIsDefined() ? "object" : "undefined"; break;
    case kVytNone: t = v->getIsDefined() ? "null" : "undefined"; break;
    case kVytNativeFunction:
    case kVytScriptFunction: t = v->getIsDefined() ? "function" : "undefined"; break;
    default: t = v->getIsDefined() ? "" : "undefined"; break;
  }
  unaryResult(newString(t));
}

void targetPath(Frame& f) {
  if (!hasOperands(1)) return;
  VytValue* o = I().ResolveTargetValue(f.target, f.tellTarget, I().At(0));
  if (!o) return unaryResult(undef());
  if (isCIH(o)) {
    QVStringC t;
    DotTargetPath(static_cast<VytCIH*>(o), t);
    return unaryResult(newString(t));
  }
  // The target exists but is no clip, so its path is an empty text and not undefined.
  unaryResult(newString(QVStringC()));
}

void enumerate(Frame& f) {
  VytActionInterpreter& in = I();
  if (!hasOperands(1)) return;
  VytValue* v = in.At(0);
  if (isString(v)) v = in.ResolveVariable(f.target, f.tellTarget, c_string(v)->Text(), true, false);
  // The next line takes the object off the stack, which may have held the last reference.
  v->AddRef();
  // The undefined entry goes below the names and ends the list: a loop that pops names stops when
  // it meets it.
  in.PopAndPush(1, undef());
  int steps = 0;
  // Own names are pushed before inherited ones, so inherited names are popped first. The step
  // limit ends a circular chain.
  for (VytValue* o = v; o && o->HasMemberHash() && steps <= kVytMaxProtoChain; ++steps) {
    VytNativeHash* h = o->GetMemberHash();
    for (int i = h->First(); i >= 0; i = h->Next(i)) {
      const QVStringC& name = h->NameAt(i);
      // The links that make up the class structure are no members a script should list.
      if (VytNativeHash::IsProtoName(name) || VytNativeHash::IsPrototypeName(name)) continue;
      if (!in.Push(newString(name))) break;
    }
    o = h->Get__Proto__();
  }
  v->Release();
}

template <int Op>
void add2(Frame&) {
  if (!hasOperands(2)) return;
  VytValue *a = I().At(1), *b = I().At(0);
  // Two integers are by far the quickest case and need no version test.
  if (isInteger(a) && isInteger(b))
    return binaryResult(newInt(static_cast<int32_t>(static_cast<uint32_t>(c_integer(a)->value) +
                                                    static_cast<uint32_t>(c_integer(b)->value))));
  if (!isText(a) && !isText(b)) {
    if (v7Undefined(a, b)) return binaryResult(undef());
    // An integer with something that is neither text nor float stays an integer sum.
    if ((isInteger(a) || isInteger(b)) && !isFloat(a) && !isFloat(b))
      return binaryResult(newInt(static_cast<int32_t>(static_cast<uint32_t>(ToInteger(a)) +
                                                      static_cast<uint32_t>(ToInteger(b)))));
    return binaryResult(newFloat(ToNumber(a) + ToNumber(b)));
  }
  // One text operand is enough to join instead of add: 5 and "6" give "56".
  QVStringC x = version() == 7 && isUndefined(a) ? QVStringC("undefined") : textOf(a);
  QVStringC y = version() == 7 && isUndefined(b) ? QVStringC("undefined") : textOf(b);
  x.Append(y);
  binaryResult(newString(x));
}

int compareBytes(VytValue* a, VytValue* b) {
  const QVStringC &x = c_string(a)->Text(), &y = c_string(b)->Text();
  int n = x.Size() < y.Size() ? x.Size() : y.Size();
  int c = std::memcmp(x.c_str(), y.c_str(), static_cast<size_t>(n));
  // Where one text begins the other, the shorter is less: "ab" against "abc" gives 2 - 3 = -1.
  if (c) return c;
  return x.Size() - y.Size();
}

// Says whether less2 may compare the value as a number. Version 6 also counts undefined and null
// as numbers.
bool numericOperand(VytValue* v) {
  if (isNumber(v)) return true;
  if (isText(v)) return VytIsNumericText(c_string(v)->Text());
  return (isUndefined(v) || v->getVtblIndex() == kVytNone) && version() == 6;
}

void less2(Frame&) {
  if (!hasOperands(2)) return;
  VytValue *a = I().At(1), *b = I().At(0);
  if (isInteger(a) && isInteger(b)) return binaryResult(newBool(c_integer(a)->value < c_integer(b)->value));
  if (v7Undefined(a, b)) return binaryResult(undef());
  if (isText(a) && isText(b)) return binaryResult(newBool(compareBytes(a, b) < 0));
  // A side that cannot be read as a number makes the answer undefined, not false.
  if (!numericOperand(a) || !numericOperand(b)) return binaryResult(undef());
  if (isFloat(b) || isFloat(a)) return binaryResult(newBool(ToNumber(a) < ToNumber(b)));
  binaryResult(newBool(ToInteger(a) < ToInteger(b)));
}

void greater(Frame&) {
  if (!hasOperands(2)) return;
  VytValue *a = I().At(1), *b = I().At(0);
  // There is no numeric test here as in less2: operands that are not both text are converted as
  // they are.
  if (v7Undefined(a, b)) return binaryResult(undef());
  if (isText(a) && isText(b)) return binaryResult(newBool(compareBytes(a, b) > 0));
  if (isFloat(b) || isFloat(a)) return binaryResult(newBool(ToNumber(a) > ToNumber(b)));
  binaryResult(newBool(ToInteger(a) > ToInteger(b)));
}

bool isUndefinedLike(VytValue* v) { return isUndefined(v) || vytIs(v, kVytCIHEmptyLevel); }
bool isPrimitive(VytValue* v) { return isNumber(v) || isBoolean(v) || isText(v); }
// Text with a point is compared as a fraction and text without one as a whole number, so "3.5" is
// not cut down to 3.
bool floatLike(VytValue* v) { return isFloat(v) || (isText(v) && c_string(v)->Text().Find('.') >= 0); }

// At least one side is a number here. An integer against "5" is compared exactly, against "5.0"
// within 0.001; two sides without an integer use the tolerance as well.
bool numericEqual(VytValue* a, VytValue* b) {
  if (isInteger(b)) {
    if (floatLike(a)) return std::fabs(static_cast<float>(c_integer(b)->value) - ToNumber(a)) < 0.001f;
    return c_integer(b)->value == ToInteger(a);
  }
  if (isInteger(a)) {
    if (floatLike(b)) return std::fabs(ToNumber(b) - static_cast<float>(c_integer(a)->value)) < 0.001f;
    return ToInteger(b) == c_integer(a)->value;
  }
  return std::fabs(ToNumber(b) - ToNumber(a)) < 0.001f;
}

bool equals2Of(VytValue* a, VytValue* b) {
  bool ua = isUndefinedLike(a), ub = isUndefinedLike(b);
  if (version() == 7 && (ua || ub)) return ua && ub;
  // Objects of different kinds are never equal, unless both stand for undefined. Objects of the
  // same kind go on to the tests below.
  if (!isPrimitive(a) || !isPrimitive(b)) {
    if (a->getVtblIndex() != b->getVtblIndex()) return ua && ub;
  }
  if (ub) return true;
  if (isInteger(a) && isInteger(b)) return c_integer(a)->value == c_integer(b)->value;
  // Two floats are compared exactly; the tolerance belongs to mixed pairs only.
  if (isFloat(a) && isFloat(b)) return c_float(a)->value == c_float(b)->value;
  if (isText(a) && isText(b)) return c_string(a)->Text() == c_string(b)->Text();
  // Such values may be compared with a number: numbers, numeric text and, in version 6, undefined
  // and null.
  auto numericSide = [](VytValue* v) {
    return isNumber(v) || (isText(v) && VytIsNumericText(c_string(v)->Text())) ||
           (version() == 6 && (isUndefined(v) || v->getVtblIndex() == kVytNone));
  };
  if (isNumber(b) && numericSide(a)) return numericEqual(a, b);
  if (isNumber(a) && numericSide(b)) return numericEqual(a, b);
  // Text against an object or a number compares the other side's text. Booleans are left out and
  // do not equal a text.
  if (isText(b) && !isBoolean(a)) return sameText(a, b);
  if (a == b) return true;
  if (isBoolean(b) && !isText(a)) return ToInteger(b) == ToInteger(a);
  return false;
}

void equals2(Frame&) {
  if (!hasOperands(2)) return;
  binaryResult(newBool(equals2Of(I().At(1), I().At(0))));
}

void strictEquals(Frame&) {
  if (!hasOperands(2)) return;
  VytValue *a = I().At(1), *b = I().At(0);
  bool ua = isUndefinedLike(a), ub = isUndefinedLike(b);
  bool r;
  // In version 7 undefined equals nothing but undefined, whatever kind the other side is.
  if (version() == 7 && (ua || ub)) {
    r = ua && ub;
  } else if (isNumber(a) && isNumber(b)) {
    // Integer and float are different kinds but one type to a script, so numbers are settled
    // before the kinds are compared: 2 and 2.0004 are equal.
    if (isInteger(b) && isInteger(a))
      r = c_integer(a)->value == c_integer(b)->value;
    else
      r = std::fabs(ToNumber(b) - ToNumber(a)) < 0.001f;
  } else if (a->getVtblIndex() != b->getVtblIndex()) {
    r = false;
  } else if (isBoolean(a)) {
    r = c_boolean(a)->value == c_boolean(b)->value;
  } else if (isText(a)) {
    r = c_string(a)->Text().EqualNoCase(c_string(b)->Text());
  } else {
    r = a == b;
  }
  binaryResult(newBool(r));
}

void toNumber(Frame&) {
  if (!hasOperands(1)) return;
  VytValue* v = I().At(0);
  if (isNumber(v)) return;
  // Numeric text is converted, and in version 6 undefined and null are as well. Anything else, a
  // boolean included, becomes undefined.
  bool convert = (isText(v) && VytIsNumericText(c_string(v)->Text())) ||
                 (version() == 6 && (isUndefined(v) || v->getVtblIndex() == kVytNone));
  if (!convert) return unaryResult(undef());
  QVStringC t = textOf(v);
  // The point decides the type: "2.0" becomes a float and "2" an integer.
  if (t.Find('.') >= 0) return unaryResult(newFloat(ToNumber(v)));
  unaryResult(newInt(ToInteger(v)));
}

void toStringOp(Frame&) {
  if (!hasOperands(1)) return;
  VytValue* v = I().At(0);
  if (isText(v)) return;
  if (version() == 7 && isUndefined(v)) return unaryResult(newString("undefined"));
  unaryResult(newString(textOf(v)));
}

void pushDuplicate(Frame&) {
  if (hasOperands(1)) I().Push(I().At(0));
}

void stackSwap(Frame&) {
  VytActionInterpreter& in = I();
  if (!hasOperands(2)) return;
  // Both references stay on the stack, so nothing is counted.
  VytValue* t = in.stack[in.depth - 1];
  in.stack[in.depth - 1] = in.stack[in.depth - 2];
  in.stack[in.depth - 2] = t;
}

void getMember(Frame&) {
  VytActionInterpreter& in = I();
  if (!hasOperands(2)) return;
  VytValue *object = in.At(1), *name = in.At(0);
  if (isUndefined(object) || isUndefined(name)) return binaryResult(undef());
  if (isExtern(object) && isText(name)) {
    const VytUserFunctions* host = VytGetUserFunctions();
    // An external object has no table; the host is asked for the text. Without a host function, or
    // when it answers null, the result is an empty text.
    char* text = host && host->externGet ? host->externGet(c_string(name)->Text().c_str()) : nullptr;
    VytValue* r = newString(text ? text : "");
    // The host made this text and gets it back, after the script string has been filled from it.
    if (text && host->free) host->free(text);
    return binaryResult(r);
  }
  // No scope search and no path split: a member read must not find a local variable, and a name
  // such as "a.b" is one member.
  binaryResult(in.ResolveVariable(object, nullptr, textOf(name), false, true));
}

void getMemberNamed(Frame& f, const QVStringC& name) {
  VytActionInterpreter& in = I();
  if (!hasOperands(1)) return;
  VytValue* object = in.At(0);
  if (isUndefined(object)) return unaryResult(undef());
  unaryResult(in.ResolveVariable(object, nullptr, name, false, true));
  (void)f;
}

void setMemberOf(Frame& f, VytValue* object, VytValue* nameValue, VytValue* value) {
  if (isExtern(object) && isText(nameValue)) {
    const VytUserFunctions* host = VytGetUserFunctions();
    if (host && host->externSet) host->externSet(c_string(nameValue)->Text().c_str(), textOf(value).c_str());
    return;
  }
  if ((object->HasMemberHash() && !isUndefined(object)) || isCIH(object, true)) {
    QVStringC name = textOf(nameValue);
    // These flags send the value straight to the object. A local variable with the same name is
    // not touched, and the name is not split.
    SetVariableByName(object, f.tellTarget, name, value, true, false, true);
    // VytEnterMethodReceiver looks at this flag, so a chain linked by hand takes part in receiver
    // tracking as one made by extendsOp does.
    if ((isObject(object) || isCIH(object)) && name == "__proto__") object->SetProtoSet(true);
  }
}

void setMember(Frame& f) {
  VytActionInterpreter& in = I();
  if (!hasOperands(3)) return;
  setMemberOf(f, in.At(2), in.At(1), in.At(0));
  for (int i = 0; i < 3; ++i) in.Pop();
  drainWhenEmpty();
}

template <int Op>
void bitOp(Frame&) {
  if (!hasOperands(2)) return;
  VytValue *a = I().At(1), *b = I().At(0);
  if (v7Undefined(a, b)) return binaryResult(undef());
  // Both sides are cut to whole numbers, and unsigned values make the left shift well defined.
  uint32_t x = static_cast<uint32_t>(ToInteger(a)), y = static_cast<uint32_t>(ToInteger(b));
  int32_t r = 0;
  switch (Op) {
    case 0: r = static_cast<int32_t>(x & y); break;
    case 1: r = static_cast<int32_t>(x | y); break;
    case 2: r = static_cast<int32_t>(x ^ y); break;
    // Shift counts wrap at 32: 1 shifted by 33 gives 2.
    case 3: r = static_cast<int32_t>(x << (y % 32)); break;
    // The right shift is signed and keeps the sign: -8 by 1 gives -4.
    case 4: r = static_cast<int32_t>(x) >> (y % 32); break;
  }
  binaryResult(newInt(r));
}

bool instanceOf(VytValue* v, VytValue* k) {
  // Without member tables on both sides the kinds are compared, and plain objects and script
  // functions answer false.
  if (!v->HasMemberHash() || !k->HasMemberHash())
    return v->getVtblIndex() == k->getVtblIndex() && !isObject(v) && !isScriptFunction(v);
  VytValue* p = k->GetMemberHash()->GetPrototype();
  int steps = 0;
  // The walk starts at the object's link and not at the object, so a prototype is no instance of
  // its own class. The limit ends circular chains.
  for (VytValue* q = v->GetMemberHash()->Get__Proto__(); q && steps < kVytMaxProtoChain; ++steps) {
    if (q == p) return true;
    q = q->HasMemberHash() ? q->GetMemberHash()->Get__Proto__() : nullptr;
  }
  // Character instances answer through their prototype chain only.
  if (!p || isCIH(v)) return false;
  VytArray* list = nullptr;
  int32_t count = VytGetInterfaces(v, &list);
  // The list holds the interfaces' prototypes, so it is compared with the same p. Both the count
  // and the list's length bound the loop.
  for (int32_t i = 0; i < count && i < list->Length(); ++i)
    if (list->GetElement(i) == p) return true;
  return false;
}

void instanceOfOp(Frame&) {
  VytActionInterpreter& in = I();
  // Even a broken block gets one result: its remaining entries go and undefined is left.
  if (!hasOperands(2)) {
    in.PopAboveBase(in.stackBase);
    in.Push(undef());
    return;
  }
  binaryResult(newBool(instanceOf(in.At(1), in.At(0))));
}

void castOp(Frame&) {
  VytActionInterpreter& in = I();
  if (!hasOperands(2)) {
    in.PopAboveBase(in.stackBase);
    in.Push(undef());
    return;
  }
  VytValue* top = in.At(0);
  // The order is the reverse of the instance test: the object is on top and the class below it. A
  // failed cast gives undefined.
  binaryResult(instanceOf(top, in.At(1)) ? top : undef());
}

void extendsOp(Frame&) {
  VytActionInterpreter& in = I();
  if (!hasOperands(2)) return;
  VytValue *super = in.At(0), *sub = in.At(1);
  if (super->HasMemberHash() && !isUndefined(super) && isScriptFunction(sub)) {
    // Both constructors need a prototype before the two can be linked, so a missing one is made.
    auto ensureProto = [](VytValue* ctor) {
      VytNativeHash* h = ctor->GetMemberHash();
      if (!h->GetPrototype()) h->SetPrototype(VytPrototype::Create());
      return h->GetPrototype();
    };
    VytValue* subProto = ensureProto(sub);
    VytValue* superProto = ensureProto(super);
    // Remembered for callMethod, which asks a prototype for its super constructor when the method
    // name is undefined.
    if (isPrototype(subProto)) static_cast<VytPrototype*>(subProto)->SetSuperConstructor(super);
    // The flags turn on receiver tracking in VytEnterMethodReceiver for calls on these two.
    sub->SetProtoSet(true);
    super->SetProtoSet(true);
    // This link is the inheritance itself: a member missing from the subclass prototype is then
    // found on the parent's.
    if (subProto && subProto->HasMemberHash()) subProto->GetMemberHash()->Set__Proto__(superProto);
  } else {
    const VytUserFunctions* host = VytGetUserFunctions();
    if (host && host->trace)
      host->trace("--VytWarning-- Actionscript is attempting to use invalid objects in Extends Opcode.");
  }
  in.Pop();
  in.Pop();
}

void implementsOp(Frame&) {
  VytActionInterpreter& in = I();
  if (!hasOperands(2)) return;
  int32_t n = ToInteger(in.At(1));
  if (n < 0) n = 0;
  // The class on top and the count below it are not interfaces, hence the 2. The limit is applied
  // before any interface is read.
  if (n > in.depth - in.stackBase - 2) n = in.depth - in.stackBase - 2;
  VytValue* cls = in.At(0);
  if (isNativeFunction(cls) || isScriptFunction(cls)) {
    VytArray* list = VytArray::Create();
    // Interface 0 sits just below the count. An interface without a prototype gets an empty one, so
    // that the list always holds something an object's chain can be compared with.
    for (int32_t i = 0; list && i < n; ++i) {
      VytValue* iface = in.At(2 + i);
      VytValue* proto = iface->HasMemberHash() ? iface->GetMemberHash()->GetPrototype() : nullptr;
      if (!proto) {
        proto = VytPrototype::Create();
        if (proto && iface->HasMemberHash()) iface->GetMemberHash()->SetPrototype(proto);
      }
      // One failure drops the whole list, so a class never gets a list with gaps.
      if (!proto || !list->Push(proto)) list = nullptr;
    }
    if (list) VytSetInterfaces(c_object(cls), list, n);
  } else {
    const VytUserFunctions* host = VytGetUserFunctions();
    if (host && host->trace) host->trace("Implements Opcode attempting to mess with invalid object.");
  }
  for (int64_t i = 0; i < static_cast<int64_t>(n) + 2 && in.depth > in.stackBase; ++i) in.Pop();
}

// ---- data actions ---------------------------------------------------------------------------------

void pushValue(VytValue* v) {
  VytActionInterpreter& in = I();
  if (!v) {
    in.Push(undef());
  } else if (v->getVtblIndex() == kVytRegister) {
    // A register entry stands for what the register holds when the Push runs, not when the movie
    // was loaded.
    in.Push(VytRegisters::Get(c_register(v)->index));
  } else if (v->getVtblIndex() == kVytLookup) {
    VytValue* e = in.pool.Entry(static_cast<uint32_t>(c_lookup(v)->index));
    // A pool entry is followed one step. If it is itself a reference to a pool entry or register,
    // the result is undefined.
    in.Push(e && e->getVtblIndex() != kVytLookup && e->getVtblIndex() != kVytRegister ? e : undef());
  } else {
    in.Push(v);
  }
}

// ---- fused register arithmetic ----
//
// Loops and small functions keep their numbers in registers and spend most of their actions moving
// them: "push r:a, r:b; add; store register; pop", "push r:a, b; less; branch". When a Push of one or
// two whole numbers is followed by such a run, the run is done at once, without the stack, as long
// as nothing between its actions could differ: no With block ends inside it, every action starts
// within the block, and the stack has room for what the Push would have put on it. Anything else
// (other types, other actions) takes the ordinary path, action by action.

enum : uint8_t {
  // These bytes must stay in step with HandlerTable: decodeRun recognises by them the actions that
  // the table binds to handlers.
  kOpSubtract = 0x0B, kOpPop = 0x17, kOpCallFunction = 0x3D, kOpAdd2 = 0x47, kOpLess2 = 0x48,
  kOpIncrement = 0x50, kOpDecrement = 0x51, kOpStoreRegister = 0x87, kOpPush = 0x96, kOpJump = 0x99,
  kOpBranchIfTrue = 0x9D, kOpBranchIfFalse = 0xB8,
};

// Stores a whole number in a register. A number that only the register holds is changed in place:
// nobody else can see it.
inline void storeIntegerRegister(int32_t r, int32_t value) {
  VytRegisterStack& rs = g_vytRegisterStack;
  // A number outside the running frame finds no old value and takes the path through Set below.
  VytValue* old = r >= 0 && rs.base + r < rs.count ? rs.at[rs.base + r] : nullptr;
  if (VytIsSoleInteger(old)) {
    static_cast<VytInteger*>(old)->value = value;
    // The frame remembers how many registers are in use: writing register 4 makes it at least 5.
    // The short cuts go round Set, so they must keep this up themselves.
    if (rs.used < r + 1) rs.used = r + 1;
    return;
  }
  VytValue* v = newInt(value);
  // One shared number for another: neither is counted, so only the slot changes.
  if (old && VytIsSharedInt(v) && VytIsSharedInt(old)) {
    rs.at[rs.base + r] = v;
    if (rs.used < r + 1) rs.used = r + 1;
    return;
  }
  VytRegisters::Set(r, v);
  // If Set did not take the fresh number, nobody owns it, and it goes here.
  dropIfUnowned(v);
}

// A Push and the actions fused with it, decoded once from the image. Entries of the image's Push
// tables never change while the movie is loaded; the decoded runs are forgotten when one is unloaded.
struct FusedRun {
  // kStore puts the result in a register, kStack leaves it on the stack, kBranch compares and
  // jumps, and kCall calls by name. kNone means that this Push has no fused form.
  enum Kind : uint8_t { kNone, kStore, kStack, kBranch, kCall };
  const VytMovieImage* movie = nullptr;
  uint32_t at = 0;  // offset of the Push's fields: the key
  Kind kind = kNone;
  uint8_t op = 0;   // the arithmetic or comparing action
  uint8_t count = 0;
  bool regA = false, regB = false, whenTrue = false;
  int32_t a = 0, b = 0;  // register numbers or constant whole numbers
  int32_t store = 0;     // the register stored into
  uint32_t last = 0;     // offset of the last action of the run (it must start inside the block)
  uint32_t next = 0;     // the cursor after the run
  int32_t jump = 0;      // a branch's offset from `next`
  VytValue* name = nullptr;  // a call's name (a constant of the movie)
  // A call's last find, kept as the call cache keeps it.
  VytValue* fn = nullptr;
  VytValue* fnObject = nullptr;
  VytNativeHash* fnTable = nullptr;
  VytFrameStack* fnScope = nullptr;
  uint64_t fnEpoch = 0;
  // The run that came next the last time, per outcome (0: went on or the branch fell through, 1: the
  // branch was taken): where it starts (its Push's fields) and the cursor at its Push action. A link is
  // trusted only while the slot it points at still holds that run.
  FusedRun* succ[2] = {nullptr, nullptr};
  uint32_t succAt[2] = {0, 0};
  uint32_t succPos[2] = {0, 0};
  uint32_t succGate[2] = {0, 0};  // the last action on the way there (a jump or the Push)
};
// One slot per run, chosen by runSlot. Runs that share a slot replace each other and are decoded
// again when needed.
FusedRun g_runs[512];
void decodeRun(const VytMovieImage* m, uint32_t at, FusedRun& r);

inline FusedRun& runSlot(const VytMovieImage* m, uint32_t at) {
  // Mixes the image's address with the offset, so the same offset in two movies tends to use
  // different slots. The mask works because there are 512 slots.
  uintptr_t key = reinterpret_cast<uintptr_t>(m) >> 4 ^ at ^ at >> 9;
  FusedRun& r = g_runs[key & 511];
  // Redecoding clears the slot's links as well. Links elsewhere that point at this slot then fail
  // their test in runFused.
  if (r.at != at || r.movie != m) decodeRun(m, at, r);
  return r;
}

// Reads a Push entry as a register or a constant whole number.
bool decodeOperand(const VytValue* e, bool* reg, int32_t* v) {
  if (!e) return false;
  if ((e->flags & kVytClassMask) == kVytRegister) {
    *reg = true;
    *v = static_cast<const VytRegister*>(e)->index;
    return true;
  }
  if (!isInteger(e)) return false;
  *reg = false;
  *v = static_cast<const VytInteger*>(e)->value;
  return true;
}

void decodeRun(const VytMovieImage* m, uint32_t at, FusedRun& r) {
  r = FusedRun();
  // The key is set before any test, so a Push that cannot be fused is remembered as kNone and not
  // decoded each time.
  r.movie = m;
  r.at = at;
  uint32_t size = m->size;
  // Past the image the answer is 0, which none of the tests below accepts.
  auto op = [&](uint32_t p) -> uint8_t { return p < size ? m->base[p] : 0; };
  // A run stops short of the image end: its last field must lie inside it.
  auto fieldFits = [&](uint32_t p) { return p <= size && size - p >= 4; };
  if (!fieldFits(at + 4)) return;
  uint32_t count = m->Word(at), array = m->Word(at + 4);
  if (count != 1 && count != 2) return;
  if (!fieldFits(array) || (count == 2 && !fieldFits(array + 4))) return;
  uint32_t next = at + 8;
  r.count = static_cast<uint8_t>(count);
  r.op = op(next);
  if (!decodeOperand(m->EntryValue(m->Word(array)), &r.regA, &r.a)) return;
  // Here the first entry is the argument count and the second the function's name; the operand
  // reader has already made sure that the count is a whole number or a register.
  if (count == 2 && r.op == kOpCallFunction) {
    VytValue* name = m->EntryValue(m->Word(array + 4));
    if (!name || (name->flags & kVytClassMask) != kVytString || !name->getIsDefined()) return;
    // A path would need splitting and may change `this`, which the call cache does not handle.
    if (!plainName(c_string(name)->Text())) return;
    r.name = name;
    r.last = next;
    r.next = next + 1;
    r.kind = FusedRun::kCall;
    return;
  }
  if (count == 2 && !decodeOperand(m->EntryValue(m->Word(array + 4)), &r.regB, &r.b)) return;
  // With one operand there are just these two actions; add and less need a second value.
  if (count == 1 && r.op != kOpIncrement && r.op != kOpDecrement) return;
  if (count == 2 && r.op == kOpLess2) {
    uint8_t branch = op(next + 1);
    if (branch != kOpBranchIfFalse && branch != kOpBranchIfTrue) return;
    // With the Push's fields at 100, less is at 108, the branch at 109 and its field at
    // align4(110) = 112, so the run ends at 116.
    uint32_t f = align4(next + 2);
    if (!fieldFits(f)) return;
    r.whenTrue = branch == kOpBranchIfTrue;
    r.jump = static_cast<int32_t>(m->Word(f));
    r.last = next + 1;
    r.next = f + 4;
    r.kind = FusedRun::kBranch;
    return;
  }
  if (count == 2 && r.op != kOpAdd2 && r.op != kOpSubtract) return;
  // The result goes to a register and off the stack, or stays on the stack.
  if (op(next + 1) == kOpStoreRegister) {
    uint32_t f = align4(next + 2);
    // The store is fused only when a Pop follows at once, since otherwise the value must stay on
    // the stack. With the action at 108, the store is at 109, its field at 112 and the Pop at 116.
    if (fieldFits(f) && op(f + 4) == kOpPop) {
      r.store = static_cast<int32_t>(m->Word(f));
      r.last = f + 4;
      r.next = f + 5;
      r.kind = FusedRun::kStore;
      return;
    }
  }
  // The store, if there is one, then remains an action of its own and follows by the ordinary
  // path.
  r.last = next;
  r.next = next + 1;
  r.kind = FusedRun::kStack;
}

// The running frame's registers, read once for a series of runs: only a call moves the frame, and
// every call puts it back where it was before returning.
struct RegisterView {
  VytValue** at;
  uint32_t count;
  RegisterView() {
    const VytRegisterStack& rs = g_vytRegisterStack;
    at = rs.at + rs.base;
    // A frame that starts at or past the end has no registers, and every read of one then fails.
    count = rs.base < rs.count ? static_cast<uint32_t>(rs.count - rs.base) : 0;
  }
};

inline bool operandValue(const RegisterView& regs, bool reg, int32_t v, int32_t* out) {
  if (!reg) {
    *out = v;
    return true;
  }
  // As an unsigned number a negative register is huge, so one comparison covers both ends.
  if (static_cast<uint32_t>(v) >= regs.count) return false;
  const VytValue* x = regs.at[v];
  // One masked comparison tests two things: that the value is an integer and that it is defined.
  if (!x || (x->flags & (kVytClassMask | kVytDefinedBit)) != (static_cast<uint32_t>(kVytInteger) | kVytDefinedBit))
    return false;
  *out = static_cast<const VytInteger*>(x)->value;
  return true;
}

// "push count, name; call function" with a name the call cache knows: the call without the two entries
// going through the stack.
bool fusedCall(Frame& f, FusedRun& r, int32_t argc) {
  // With a tell-target the name must be searched there first, which neither memory does.
  if (f.tellTarget) return false;
  VytValue* object = f.target;
  uint32_t c = object->flags & (kVytClassMask | kVytDefinedBit);
  bool clip = c == (static_cast<uint32_t>(kVytCIHSprite) | kVytDefinedBit) ||
              c == (static_cast<uint32_t>(kVytCIHMovie) | kVytDefinedBit);
  VytNativeHash* table = object->GetMemberHash();
  VytFrameStack* scope = searchScope();
  VytValue* fn = r.fn;
  // The run's own last find is tried first, then the shared cache. Any difference in object,
  // table, scope or change count makes the find worthless.
  if (!fn || !clip || r.fnEpoch != g_vytTableEpoch || r.fnObject != object || r.fnTable != table ||
      r.fnScope != scope) {
    fn = cachedFunction(object, c_string(r.name)->Text());
    if (!fn) return false;
    r.fn = fn;
    r.fnObject = object;
    r.fnTable = table;
    r.fnScope = scope;
    r.fnEpoch = g_vytTableEpoch;
  }
  // The cursor moves before the call, because the called code may reuse this slot and r must not
  // be read afterwards.
  f.pos = r.next;
  VytValue* thisValue = object;
  // A script function is held by the call itself (the function and the this-stack) for as long as it
  // runs; a native one is held here.
  if ((fn->flags & (kVytClassMask | kVytDefinedBit)) == (static_cast<uint32_t>(kVytScriptFunction) | kVytDefinedBit)) {
    I().InvokeFunction(thisValue, fn, argc);
    return true;
  }
  // Native code might drop the last other reference to the function or the object while it runs.
  VytCountUp(fn);
  VytCountUp(thisValue);
  I().InvokeFunction(thisValue, fn, argc);
  VytCountDown(thisValue);
  VytCountDown(fn);
  return true;
}

// Runs the fused form of the Push whose fields are at `at`, then of every fused Push that follows it
// directly or through a jump (the body of a counting loop stays here). False, with nothing done, when
// the first Push must take the ordinary path; the cursor stands past the last run done.
bool runFused(Frame& f, uint32_t at) {
  VytActionInterpreter& in = I();
  // Inside a With block Execute must compare the cursor with the block's end before every action,
  // so nothing is fused.
  if (f.withEnd) return false;
  const VytMovieImage* m = f.movie;
  const uint32_t limit = f.limit;
  FusedRun* r = &runSlot(m, at);
  bool done = false;
  // Whether the stack has room for what a Push would put on it; only calls and results left on the
  // stack change its depth.
  bool room = in.depth + 2 <= in.capacity;
  RegisterView regs;
  for (;;) {
    // False on the first pass sends push the ordinary way. On a later pass the cursor stands at
    // this Push action, so Execute fetches it again and it gets its ordinary turn.
    if (r->kind == FusedRun::kNone || r->last >= limit || !room) return done;
    int32_t a, b = 0;
    if (!operandValue(regs, r->regA, r->a, &a)) return done;
    int outcome = 0;
    // A call may run code that reuses this run's slot: nothing of it is read after the call.
    const bool call = r->kind == FusedRun::kCall;
    if (call) {
      if (!fusedCall(f, *r, a)) return done;
      // True, because the call has been made; Execute then finds the exception and stops the
      // block.
      if (in.exception) return true;
      room = in.depth + 2 <= in.capacity;
    } else {
      if (r->count == 2 && !operandValue(regs, r->regB, r->b, &b)) return done;
      if (r->kind == FusedRun::kBranch) {
        // Both branch actions share this test. For "i less than 10; branch if true" the jump is
        // taken while it holds, for "branch if false" once it fails.
        if ((a < b) == r->whenTrue) {
          outcome = 1;
          // The offset is signed and counts from the end of the run: 116 with -60 leads back to
          // 56.
          f.pos = static_cast<uint32_t>(static_cast<int32_t>(r->next) + r->jump);
        } else {
          f.pos = r->next;
        }
        drainWhenEmpty();
      } else {
        // Unsigned, so that overflow wraps as it does in add2 and incdec.
        uint32_t x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b);
        int32_t v;
        switch (r->op) {
          case kOpAdd2: v = static_cast<int32_t>(x + y); break;
          case kOpSubtract: v = static_cast<int32_t>(x - y); break;
          case kOpIncrement: v = static_cast<int32_t>(x + 1u); break;
          default: v = static_cast<int32_t>(x - 1u); break;
        }
        f.pos = r->next;
        if (r->kind == FusedRun::kStore) {
          storeIntegerRegister(r->store, v);
          drainWhenEmpty();
        } else {
          in.Push(newInt(v));
          room = in.depth + 2 <= in.capacity;
        }
      }
    }
    done = true;
    // A call returns to where it was made; every other run knows what followed it last time.
    FusedRun* n = call ? nullptr : r->succ[outcome];
    // The slot may since hold another run, so offset and movie are checked again. The gate is
    // checked because the same code can run in a block with a nearer end.
    if (!call && n && n->at == r->succAt[outcome] && n->movie == m && r->succGate[outcome] < limit) {
      f.pos = r->succPos[outcome];
      r = n;
      continue;
    }
    uint32_t p = f.pos;
    // The block's end is left to Execute, which knows what result a block that runs off its end
    // must leave.
    if (p >= limit) return true;
    uint8_t op = m->base[p];
    uint32_t gate = p;
    if (op == kOpJump) {
      uint32_t j = align4(p + 1);
      // The target counts from behind the jump's field: with the field at 112 and an offset of 20
      // it is 136.
      p = static_cast<uint32_t>(static_cast<int32_t>(j + 4) + static_cast<int32_t>(field(f, j)));
      f.pos = p;
      if (p >= limit) return true;
      op = m->base[p];
      // Both the jump and the Push must start inside the block, so the larger offset stands for
      // the two. After a backward jump that is the jump itself.
      if (p > gate) gate = p;
    }
    if (op != kOpPush) return true;
    at = align4(p + 1);
    n = &runSlot(m, at);
    // If both are the same slot, either the run follows itself or its slot has just been
    // overwritten. No link is written in these cases.
    if (!call && n != r) {
      r->succ[outcome] = n;
      r->succAt[outcome] = at;
      r->succPos[outcome] = p;
      r->succGate[outcome] = gate;
    }
    r = n;
  }
}

void push(Frame& f) {
  uint32_t at = align4(f.pos);
  if (runFused(f, at)) return;
  uint32_t count = field(f, at), array = field(f, at + 4);
  f.pos = at + 8;
  // The last entry ends on top. An overflow sets the exception and ends the loop, so it is
  // reported once.
  for (uint32_t i = 0; i < count && !I().exception; ++i) pushValue(f.movie->EntryValue(field(f, array + 4 * i)));
}

}  // namespace

// Slots hold bare pointers into images and their constants, so they must be cleared before an
// image goes away. Clearing all of them also makes every link between runs invalid.
void VytForgetDecodedRuns() {
  for (FusedRun& r : g_runs) r = FusedRun();
  VytForgetQuickCode();
}

namespace {

void constantPool(Frame& f) {
  uint32_t at = align4(f.pos);
  f.pos = at + 8;
  // The pool is a reference to a table inside the image. Nothing is copied, so it is valid only as
  // long as the movie is loaded.
  I().pool.movie = f.movie;
  I().pool.count = field(f, at);
  I().pool.array = field(f, at + 4);
}

void storeRegister(Frame& f) {
  int32_t r = static_cast<int32_t>(takeField(f));
  // The value stays on the stack; a Pop usually follows when it is not needed there.
  if (hasOperands(1)) VytRegisters::Set(r, I().At(0));
}

void jump(Frame& f) {
  int32_t off = static_cast<int32_t>(takeField(f));
  // The offset counts from behind the field and may be negative, which is how loops go back.
  f.pos = static_cast<uint32_t>(static_cast<int32_t>(f.pos) + off);
}

template <bool WhenTrue>
void branch(Frame& f) {
  int32_t off = static_cast<int32_t>(takeField(f));
  if (!hasOperands(1)) return;
  VytValue* top = I().At(0);
  // The condition is read before the Pop, which may free the value.
  bool c = isBoolean(top) ? c_boolean(top)->value : ToBoolean(top);
  I().Pop();
  if (c == WhenTrue) f.pos = static_cast<uint32_t>(static_cast<int32_t>(f.pos) + off);
  drainWhenEmpty();
}

void defineFunction(Frame& f, VytFunctionKind kind) {
  uint32_t rec = align4(f.pos);
  bool two = kind == VytFunctionKind::kDefine2;
  uint32_t codeLength = field(f, rec + (two ? 16 : 12));
  // The body follows the record, and defining must not run it. With a record at 200 and 40 bytes
  // of code, the first form continues at 200 + 24 + 40 = 264, the second at 268.
  f.pos = rec + (two ? 28 : 24) + codeLength;
  uint32_t poolAt = rec + (two ? 20 : 16);
  VytActionInterpreter& in = I();
  VytMovieImage* m = const_cast<VytMovieImage*>(f.movie);
  // Pool offsets mean something only in their own image. A pool from another movie is recorded as
  // empty.
  bool samePool = in.pool.movie == f.movie;
  uint32_t count = samePool ? in.pool.count : 0, array = samePool ? in.pool.array : 0;
  // The function must later see the constants in force where it was defined, so the pool is noted
  // in its record. Equal words are not written again, which keeps g_vytPoolWrites a count of real
  // changes.
  if (m->Word(poolAt) != count || m->Word(poolAt + 4) != array) {
    m->SetWord(poolAt, count);
    m->SetWord(poolAt + 4, array);
    ++g_vytPoolWrites;
  }
  VytScriptFunctionBase* fn = VytScriptFunctionBase::Create(kind, f.movie, rec, f.target, true);
  if (!fn) return;
  QVStringC name(f.movie->Text(field(f, rec)));
  // A named function becomes a variable and leaves nothing on the stack. One without a name is a
  // value and is pushed.
  if (name.Size()) {
    // Nothing owns the function yet, so it is held across the assignment in case that does not
    // keep it.
    fn->AddRef();
    SetVariableByName(f.target, f.tellTarget, name, fn, true, true, false);
    fn->Release();
  } else {
    in.Push(fn);
  }
}
void defineFunction1(Frame& f) { defineFunction(f, VytFunctionKind::kDefine1); }
void defineFunction2(Frame& f) { defineFunction(f, VytFunctionKind::kDefine2); }

void tryOp(Frame& f) {
  VytActionInterpreter& in = I();
  uint32_t rec = align4(f.pos);
  // Three blocks follow the 20-byte record. With the record at 100 and lengths 40, 20 and 12, try
  // is at 120, catch at 160, finally at 180, and the cursor goes on at 192.
  uint32_t tryLen = field(f, rec), catchLen = field(f, rec + 4), finallyLen = field(f, rec + 8);
  uint8_t flags = f.movie->base[rec + 12];
  uint8_t reg = f.movie->base[rec + 15];
  uint32_t catchName = field(f, rec + 16);
  uint32_t tryAt = rec + 20, catchAt = tryAt + tryLen, finallyAt = catchAt + catchLen;
  f.pos = finallyAt + finallyLen;
  int32_t d = in.depth;
  in.Execute(f.movie, tryAt, f.target, static_cast<int32_t>(tryLen));
  // Bit 0 says there is a catch block, bit 1 a finally block; bit 2 puts the exception in a
  // register instead of a variable.
  if (in.exception && (flags & 1)) {
    VytValue* e = in.exception;
    if (flags & 4) {
      VytRegisters::Set(reg, e);
    } else {
      QVStringC name(f.movie->Text(catchName));
      if (in.current) {
        if (VytFrameStack* s = VytEnsureLocalScope(in.current)) s->SetInLocalScope(name, e);
      } else {
        SetVariableByName(f.target, nullptr, name, e, true, true, false);
      }
    }
    // Cleared before the catch block runs, because Execute runs nothing while an exception is set.
    // The value has been stored by then, so the reference can go.
    in.exception = nullptr;
    e->Release();
    in.Execute(f.movie, catchAt, f.target, static_cast<int32_t>(catchLen));
  }
  if (flags & 2) {
    // The finally block must run even if an exception is still pending, so that is put aside. A
    // new one raised in the block takes its place.
    VytValue* aside = in.exception;
    in.exception = nullptr;
    in.Execute(f.movie, finallyAt, f.target, static_cast<int32_t>(finallyLen));
    if (aside) {
      if (!in.exception)
        in.exception = aside;
      else
        aside->Release();
    }
  }
  // Every bounded Execute leaves a result, which a try action has no use for; the stack goes back
  // to its depth before it.
  in.PopAboveBase(d);
}

void withOp(Frame& f) {
  uint32_t end = takeField(f);
  VytActionInterpreter& in = I();
  if (!hasOperands(1)) return;
  VytValue* v = in.At(0);
  VytValue* o = isUndefined(v) ? nullptr : in.ResolveTargetValue(f.target, f.tellTarget, v);
  if (o) {
    setTellTarget(f, o);
    // Set after setTellTarget, which clears it. Execute removes the target when the cursor reaches
    // this offset.
    f.withEnd = end;
  } else {
    setTellTarget(f, nullptr);
    // No target means that the whole With block is skipped. The field is the block's end from the
    // image base, not a length.
    f.pos = end;
  }
  in.Pop();
}

void pushString(Frame& f) { I().Push(newString(QVStringC(f.movie->Text(takeField(f))))); }

void getVariableNamed(Frame& f) {
  QVStringC name(f.movie->Text(takeField(f)));
  I().Push(I().ResolveVariable(f.target, f.tellTarget, name, true, false));
}

void getMemberNamedOp(Frame& f) { getMemberNamed(f, QVStringC(f.movie->Text(takeField(f)))); }

void setVariableString(Frame& f) {
  QVStringC text(f.movie->Text(takeField(f)));
  if (!hasOperands(1)) return;
  VytValue* s = newString(text);
  // This value is not on the stack, so a reference is held here while it is assigned.
  s->AddRef();
  SetVariableByName(f.target, f.tellTarget, textOf(I().At(0)), s, true, true, false);
  s->Release();
  I().Pop();
  drainWhenEmpty();
}

void setMemberString(Frame& f) {
  QVStringC text(f.movie->Text(takeField(f)));
  if (!hasOperands(2)) return;
  VytValue* s = newString(text);
  s->AddRef();
  setMemberOf(f, I().At(1), I().At(0), s);
  s->Release();
  I().Pop();
  I().Pop();
  drainWhenEmpty();
}

// These values follow the action byte without padding, lowest byte first: bytes 0x34, 0x12 give
// 4660.
uint32_t takeBytes(Frame& f, int n) {
  const uint8_t* p = f.movie->base + f.pos;
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  f.pos += static_cast<uint32_t>(n);
  return v;
}

void pushConstant(Frame&, uint32_t index) { pushValue(I().pool.Entry(index)); }
void pushConstant8(Frame& f) { pushConstant(f, takeBytes(f, 1)); }
void pushConstant16(Frame& f) { pushConstant(f, takeBytes(f, 2)); }
void getVariableConstant(Frame& f) {
  // The combined actions run the plain handlers in turn: the constant pushed here is the name that
  // the next handler takes.
  pushConstant8(f);
  getVariable(f);
}
void getMemberConstant(Frame& f) {
  pushConstant8(f);
  getMember(f);
}
void callFunctionPop(Frame& f) {
  callFunction(f);
  pop(f);
}
void callFunctionSetVariable(Frame& f) {
  callFunction(f);
  setVariable(f);
}
void callMethodPop(Frame& f) {
  callMethod(f);
  pop(f);
}
void callMethodSetVariable(Frame& f) {
  callMethod(f);
  setVariable(f);
}
void callFunctionConstantPop(Frame& f) {
  pushConstant8(f);
  callFunctionPop(f);
}
void callFunctionConstantSetVariable(Frame& f) {
  pushConstant8(f);
  callFunctionSetVariable(f);
}
void callMethodConstantPop(Frame& f) {
  pushConstant8(f);
  callMethodPop(f);
}
void callMethodConstantSetVariable(Frame& f) {
  pushConstant8(f);
  callMethodSetVariable(f);
}
void pushFloat(Frame& f) {
  uint32_t bits = takeBytes(f, 4);
  float v;
  // The four bytes are the float's bit pattern, so they are copied and not converted.
  std::memcpy(&v, &bits, 4);
  I().Push(newFloat(v));
}
// The cast to the narrow signed type extends the sign: byte 0xFF becomes -1 and not 255.
void pushInt8(Frame& f) { I().Push(newInt(static_cast<int8_t>(takeBytes(f, 1)))); }
void pushInt16(Frame& f) { I().Push(newInt(static_cast<int16_t>(takeBytes(f, 2)))); }
void pushInt32(Frame& f) { I().Push(newInt(static_cast<int32_t>(takeBytes(f, 4)))); }
// Pushes the word, for a later action to look up. pushThis pushes the object itself.
void pushThisName(Frame&) { I().Push(newString(StringPool::GetString(kSC_this))); }
void pushGlobalName(Frame&) { I().Push(newString("_global")); }
void pushZero(Frame&) { I().Push(newInt(0)); }
void pushOne(Frame&) { I().Push(newInt(1)); }
void pushThis(Frame& f) { I().Push(I().ResolveVariable(f.target, f.tellTarget, thisName(), true, false)); }
void pushGlobal(Frame&) { I().Push(VytBuiltins::Global()); }
void setVariableZero(Frame& f) {
  // The name is already on the stack; the zero goes on top of it as the value to assign.
  I().Push(newInt(0));
  setVariable(f);
}
void pushTrue(Frame&) { I().Push(newBool(true)); }
void pushFalse(Frame&) { I().Push(newBool(false)); }
void pushUndefined(Frame&) { I().Push(undef()); }

// An array literal: n entries on top, the first element on top of them.
void initArray(Frame&) {
  VytActionInterpreter& in = I();
  if (!hasOperands(1)) return;
  int32_t n = ToInteger(in.At(0));
  in.Pop();
  if (n < 0) n = 0;
  if (n > in.depth - in.stackBase) n = in.depth - in.stackBase;
  VytArray* a = VytArray::Create();
  // Entry 0 is the first element, so reading downward from the top fills the array in order.
  for (int32_t i = 0; a && i < n; ++i)
    if (!a->Push(in.At(i))) a = nullptr;
  in.PopAndPush(n, a ? static_cast<VytValue*>(a) : undef());
}

// Maps an action byte straight to its handler. A null entry makes Execute raise an error, and the
// combined actions have entries of their own.
struct HandlerTable {
  // The highest action is 0xB8, which is 184; a byte beyond it must be tested for before indexing.
  Handler at[185];
  HandlerTable() : at() {
    for (auto& h : at) h = nullptr;
    // These actions are accepted and have no effect. A null entry would end the block instead.
    for (int c : {0x08, 0x09, 0x29, 0x31, 0x32, 0x35, 0x36, 0x37, 0x65, 0x8A})
      at[c] = doNothing;
    at[0x0A] = arith<0>;
    at[0x0B] = arith<1>;
    at[0x0C] = arith<2>;
    at[0x0D] = divide;
    at[0x0E] = equals;
    at[0x0F] = less;
    at[0x10] = logic<true>;
    at[0x11] = logic<false>;
    at[0x12] = notOp;
    at[0x13] = stringEquals;
    at[0x14] = stringLength;
    at[0x15] = stringExtract;
    at[0x17] = pop;
    at[0x18] = toInteger;
    at[0x1C] = getVariable;
    at[0x1D] = setVariable;
    at[0x21] = stringAdd;
    at[0x22] = getProperty;
    at[0x23] = setProperty;
    at[0x2A] = throwOp;
    at[0x2B] = castOp;
    at[0x2C] = implementsOp;
    at[0x30] = randomNumber;
    at[0x33] = asciiToChar;
    at[0x34] = getTime;
    at[0x3A] = deleteOp;
    at[0x3B] = delete2;
    at[0x3C] = defineLocal;
    at[0x3D] = callFunction;
    at[0x3E] = returnOp;
    at[0x3F] = modulo;
    at[0x40] = newObject;
    at[0x41] = defineLocal2;
    at[0x42] = initArray;
    at[0x43] = initObject;
    at[0x44] = typeOf;
    at[0x45] = targetPath;
    at[0x46] = enumerate;
    at[0x47] = add2<0>;
    at[0x48] = less2;
    at[0x49] = equals2;
    at[0x4A] = toNumber;
    at[0x4B] = toStringOp;
    at[0x4C] = pushDuplicate;
    at[0x4D] = stackSwap;
    at[0x4E] = getMember;
    at[0x4F] = setMember;
    at[0x50] = incdec<1>;
    at[0x51] = incdec<-1>;
    at[0x52] = callMethod;
    at[0x53] = newMethod;
    at[0x54] = instanceOfOp;
    at[0x55] = enumerate;
    at[0x56] = pushThisName;
    at[0x58] = pushGlobalName;
    at[0x59] = pushZero;
    at[0x5A] = pushOne;
    at[0x5B] = callFunctionPop;
    at[0x5C] = callFunctionSetVariable;
    at[0x5D] = callMethodPop;
    at[0x5E] = callMethodSetVariable;
    at[0x60] = bitOp<0>;
    at[0x61] = bitOp<1>;
    at[0x62] = bitOp<2>;
    at[0x63] = bitOp<3>;
    at[0x64] = bitOp<4>;
    at[0x66] = strictEquals;
    at[0x67] = greater;
    at[0x69] = extendsOp;
    at[0x70] = pushThis;
    at[0x71] = pushGlobal;
    at[0x72] = setVariableZero;
    at[0x73] = pushTrue;
    at[0x74] = pushFalse;
    at[0x75] = pushUndefined;
    at[0x76] = pushUndefined;
    at[0x87] = storeRegister;
    at[0x88] = constantPool;
    at[0x8E] = defineFunction2;
    at[0x8F] = tryOp;
    at[0x94] = withOp;
    at[0x96] = push;
    at[0x99] = jump;
    at[0x9B] = defineFunction1;
    at[0x9D] = branch<true>;
    at[0xA1] = pushString;
    at[0xA2] = pushConstant8;
    at[0xA3] = pushConstant16;
    at[0xA4] = getVariableNamed;
    at[0xA5] = getMemberNamedOp;
    at[0xA6] = setVariableString;
    at[0xA7] = setMemberString;
    at[0xAE] = getVariableConstant;
    at[0xAF] = getMemberConstant;
    at[0xB0] = callFunctionConstantPop;
    at[0xB1] = callFunctionConstantSetVariable;
    at[0xB2] = callMethodConstantPop;
    at[0xB3] = callMethodConstantSetVariable;
    at[0xB4] = pushFloat;
    at[0xB5] = pushInt8;
    at[0xB6] = pushInt16;
    at[0xB7] = pushInt32;
    at[0xB8] = branch<false>;
    // Comes last, so the clip actions can fill gaps or replace entries set above.
    VytInstallClipActions(at);
  }
};

const HandlerTable g_handlers;

}  // namespace

// ---- construction ---------------------------------------------------------------------------------

namespace {
// Makes an object of the named class from the arguments on the stack and takes them off on every
// path. The answer carries one reference that the caller must release, or is null. With `run`
// false the constructor itself is not called.
VytValue* constructObject(Frame& f, VytValue* base, const QVStringC& name, int32_t argc, bool run) {
  VytActionInterpreter& in = I();
  if (argc < 0) argc = 0;
  if (argc > in.depth - in.stackBase) argc = in.depth - in.stackBase;
  VytValue* ctor = in.ResolveVariable(base, f.tellTarget, name, true, false);
  if (isUndefined(ctor) || !IsConstructible(ctor)) {
    // The search can answer a value made for this occasion, such as a text, which nobody else
    // would free.
    dropIfUnowned(ctor);
    for (int32_t i = 0; i < argc; ++i) in.Pop();
    return nullptr;
  }
  VytValue* colourTarget = nullptr;
  // A colour object needs its target as an object, so a path given as text is resolved while the
  // arguments are still on the stack.
  if (argc > 0 && name.CompareNoCase("Color") == 0) {
    colourTarget = in.At(0);
    if (isString(colourTarget)) {
      QVStringC path;
      ToText(colourTarget, path);
      colourTarget = in.ResolveTargetPath(base, f.tellTarget, path);
    }
  }
  bool failed = false;
  VytObject* o = VytMakeBuiltinClassObject(name, argc, &failed);
  // Built-in classes are tried first, then registered ones, then a plain object. A reported
  // failure ends the search, so no plain object stands in for it.
  if (!o && !failed) o = VytConstructClass(name, base, argc, colourTarget);
  if (!o && !failed) o = VytExtObject::CreateNewVytObject();
  if (!o) {
    for (int32_t i = 0; i < argc; ++i) in.Pop();
    return nullptr;
  }
  o->AddRef();
  VytNativeHash* ch = ctor->GetMemberHash();
  // A constructor used for the first time may have no prototype yet. It gets one, so the object
  // always has something to be linked to.
  if (ch && !ch->GetPrototype()) {
    VytPrototype* p = VytPrototype::Create();
    if (p) {
      p->SetSuperConstructor(ctor);
      ch->SetPrototype(p);
    }
  }
  o->SetProtoSet(true);
  // The same mark as on a method's receiver. It is removed below once the constructor has run.
  o->options |= 0x200u;
  if (ch) o->Set__Proto__(ch->GetPrototype());
  // Objects of a class that implements interfaces carry the class's interface list for instance tests.
  if (isObject(ctor) || isScriptFunction(ctor)) {
    VytArray* list = nullptr;
    int32_t count = VytGetInterfaces(ctor, &list);
    if (count) VytSetInterfaces(o, list, count);
  }
  if (run) {
    // If the this-stack is full the constructor does not run, but the arguments still go and the
    // object is returned.
    if (in.PushThis(o)) {
      ctor->AddRef();
      int32_t base2 = in.depth - argc;
      in.InvokeFunction(o, ctor, argc);
      // What the constructor returns is dropped: the result of `new` is the object.
      if (in.depth > base2) in.Pop();
      ctor->Release();
      in.PopThis();
    } else {
      for (int32_t i = 0; i < argc; ++i) in.Pop();
    }
  } else {
    for (int32_t i = 0; i < argc; ++i) in.Pop();
  }
  o->options &= ~0x200u;
  return o;
}
}  // namespace

// ---- the block loop -------------------------------------------------------------------------------

uint32_t VytActionInterpreter::Execute(const VytMovieImage* movie, uint32_t start, VytValue* target, int32_t length) {
  // A block that cannot start still owes its caller a result if it is bounded, so undefined is
  // pushed.
  if (!movie || !movie->base || start >= movie->size) {
    if (length >= 0) Push(undef());
    return start;
  }
  if (!target) target = undef();
  // A negative length marks a top-level block: it sets up `this` itself and leaves no result. For
  // a function InvokeFunction has already done so.
  if (length < 0 && !PushThis(target)) return start;
  // Too deep a nesting sets the exception instead of returning, so the loop is skipped but the
  // cleanup below keeps every counter in balance.
  if (++callDepth > kVytMaxCallDepth) ScriptError("calls nested too deeply");
  // A bounded block ends at start plus length, or at the image end if that is nearer: 200 with 50
  // gives 250. The sum is made in 64 bits, so it cannot wrap.
  uint32_t limit = movie->size;
  if (length >= 0 && static_cast<uint64_t>(start) + static_cast<uint32_t>(length) < limit)
    limit = start + static_cast<uint32_t>(length);
  Frame f{movie, start, target, nullptr, 0, nullptr, false, false, limit};
  int32_t savedBase = stackBase;
  // Raising the base to the present depth hides the caller's entries from this block's handlers.
  // It is restored at the end, which nested blocks depend on.
  stackBase = depth;
  if (!exception) {
    const uint8_t* base = movie->base;
    for (;;) {
      // Tested before each fetch, so the first action behind a With block already runs without its
      // target.
      if (f.withEnd && f.withEnd == f.pos) setTellTarget(f, nullptr);
      if (f.pos >= limit) {
        // Past the image, or past the end of a bounded block (which then falls off, unless it
        // returned).
        if (f.pos >= movie->size) {
          if (length >= 0) Push(undef());
          break;
        }
        // The cursor moves as if a byte had been fetched. After a return the result is already on
        // the stack, and undefined would cover it.
        ++f.pos;
        if (!f.stop) Push(undef());
        break;
      }
      uint8_t op = base[f.pos++];
      // Tested after the fetch, so a return leaves the cursor one byte past the next action.
      if (f.stop) break;
      if (op == 0) {
        // A zero byte ends the block; for a function that is a return without a value.
        if (length >= 0) Push(undef());
        break;
      }
      Handler h = op < 185 ? g_handlers.at[op] : nullptr;
      if (!h) {
        ScriptError("unknown action");
        break;
      }
      h(f);
      // The handler has left the stack in a usable state. What it did not finish is cleared below.
      if (exception) break;
    }
  }
  if (length >= 0 && depth == stackBase + 1) {
    // The one result is already where it belongs.
  } else if (length >= 0 && depth > stackBase) {
    // A bounded block leaves just its top entry. With a base of 4 and a depth of 7, the top moves
    // to slot 4 and the other two go.
    VytValue* top = PopNoDec();
    PopAboveBase(stackBase);
    PushNoInc(top);
  } else {
    // A top-level block leaves nothing, and an interrupted one may have nothing to give.
    PopAboveBase(stackBase);
  }
  stackBase = savedBase;
  if (f.tellTarget) setTellTarget(f, nullptr);
  --callDepth;
  if (length < 0) PopThis();
  VytValueVector* rae = VytReleaseAtEndVector();
  // Parked values are freed only when no expression is under way: the stack is empty, or holds a
  // lone undefined.
  if ((depth == 0 || (depth == 1 && stack[0] == undef())) && rae && rae->GetNumValues()) VytDrainReleaseAtEnd();
  return f.pos;
}

// ---- shared with the decoded form -------------------------------------------------------------------

VytActionHandler VytActionHandlerFor(uint8_t op) { return op < 185 ? g_handlers.at[op] : nullptr; }
// With the functions around it this lends the decoded form the same results and call cache, so
// both ways of running share one state.
VytValue* VytIntegerResult(int32_t i) { return newInt(i); }
VytValue* VytBooleanResult(bool b) { return newBool(b); }
VytValue* VytFunctionByName(VytValue* object, const QVStringC& name) { return cachedFunction(object, name); }
bool VytPlainCallName(const QVStringC& name) { return plainName(name); }
void VytStoreIntegerRegister(int32_t r, int32_t value) { storeIntegerRegister(r, value); }

// ---- top-level blocks -----------------------------------------------------------------------------

int32_t BeginActionBlock() { return VytRegisters::PushFrame(); }

void EndActionBlock(int32_t savedBase) {
  VytActionInterpreter& in = I();
  // Nobody caught this one. It is reported to the host and cleared, because Execute would
  // otherwise refuse every later block.
  if (VytValue* e = in.exception) {
    const VytUserFunctions* host = VytGetUserFunctions();
    if (host && host->trace) {
      host->trace("<WARNING> Actionscript un-caught exception encountered\n");
      host->trace("<WARNING> Actionscript error message: \"%s\"\n", textOf(e).c_str());
    }
    in.exception = nullptr;
    e->Release();
  }
  VytRegisters::PopFrame(savedBase);
}

void VytRunActionBlock(const VytMovieImage* movie, uint32_t stream, VytValue* target) {
  VytActionInterpreter& in = I();
  // Remembered because a block may be started from inside another; the outer one's entries must
  // still be there afterwards.
  int32_t depth = in.depth;
  int32_t saved = BeginActionBlock();
  // A negative answer means there is no register frame to run in, and the block is skipped.
  if (saved >= 0) {
    // A top-level block starts with no constant pool: the last one may belong to a movie since gone.
    if (in.callDepth == 0) in.pool = VytConstantPool();
    in.Execute(movie, stream, target, -1);
  }
  EndActionBlock(saved);
  in.PopAboveBase(depth);
}

// ---- life cycle -----------------------------------------------------------------------------------

#include "vyt/action_queue.h"

bool VytInterpreterInitialise() {
  const VytInitParams& p = VytParams();
  // Later steps stand left of the test and run even after a failure, except the built-in objects,
  // which need everything before them.
  bool ok = g_interpreter.Initialise(p.valueStackSize, p.callStackSize, p.registerStackSize);
  ok = VytActionQueue::Initialise(p) && ok;
  ok = ok && CreateBuiltinObjects();
  ok = VytDisplayInitialise() && ok;
  VytLinkClipActionsToDisplay();
  // Not part of the answer: without the shared values everything works, just with more
  // allocations.
  makeSharedResults();
  // Hooks that are already set are kept, and only the empty ones get the defaults.
  VytFrameHooks hooks = VytGetFrameHooks();
  if (!hooks.advanceTimers) hooks.advanceTimers = VytActionQueue::AdvanceTimers;
  if (!hooks.runActions) hooks.runActions = VytActionQueue::RunActions;
  if (!hooks.collectGarbage) hooks.collectGarbage = VytCollectGarbage;
  if (!hooks.runBlock)
    hooks.runBlock = [](VytMovieImage* movie, uint32_t stream, VytValue* thisValue) {
      VytRunActionBlock(movie, stream, thisValue);
    };
  VytSetFrameHooks(hooks);
  return ok;
}

void VytInterpreterShutdown() {
  // Queued actions go first, then the stacks, so nothing can start or hold script values while the
  // objects are taken apart.
  VytActionQueue::Clear();
  g_interpreter.Clear();
  ReleaseMethodCaches();
  // The caches point at functions and tables that the next steps destroy.
  clearCallCache();
  VytForgetDecodedRuns();
  DestroyBuiltinObjects();
  VytFreeRegisterStack();
  // By now the stacks, registers and built-in objects have let go, so this can take objects that
  // kept only each other alive.
  VytCollectAll();
  g_interpreter.Shutdown();
  VytActionQueue::Shutdown();
  VytQuickShutdown();
  // Any value freed above may have referred to a shared number, so these go when nothing is left
  // to use them.
  freeSharedResults();
}
