// Conversions, built-in objects and their member tables, target paths, the action queue with its
// timers, and the collector.
#include <gtest/gtest.h>

#include <cmath>

#include "script_fixture.h"
#include "vyt/action_queue.h"
#include "vyt/runtime.h"

namespace {

using vyttest::host;

// Scripts given to Run leave their results in variables of level0, which the tests read back with
// Var, Int and Text.
class ObjectModelTest : public vyttest::ScriptTest {};

VytValue* str(const char* t) { return VytString::Create(t); }

// The script version is state of the runtime and not an argument, so each check depends on the
// last VytSetScriptVersion call above it.
TEST_F(ObjectModelTest, ConversionTable) {
  struct TextCase {
    VytValue* v;
    const char* text;
  } texts[] = {
      {VytFloat::Create(3.0f), "3"},         {VytFloat::Create(2.5f), "2.500000"},
      {VytFloat::Create(-0.25f), "-0.250000"}, {VytInteger::Create(-7), "-7"},
      {VytUndefinedValue(), ""},             {VytBoolean::Create(true), "true"},
      {VytExtObject::CreateNewVytObject(), "[object Object]"}, {VytBuiltins::ObjectPrototype(), "[object (prototype)]"},
  };
  for (auto& c : texts) {
    QVStringC t;
    EXPECT_STREQ(ToText(c.v, t).c_str(), c.text);
  }
  // Text is read as far as it forms a number, so "12abc" gives 12 and "0x" without digits gives 0.
  // Fractions are cut toward zero: -3.9 becomes -3.
  struct IntCase {
    VytValue* v;
    int32_t i;
  } ints[] = {{str("0x1F"), 31}, {str("0x"), 0}, {str("12abc"), 12}, {str("abc"), 0},
              {VytFloat::Create(-3.9f), -3}, {str("  -42"), -42}, {VytBuiltins::Math(), 1}};
  for (auto& c : ints) EXPECT_EQ(ToInteger(c.v), c.i);
  // Unlike ToInteger, ToNumber does not read hexadecimal: "0x1F" is 31 there and 0 here. It does
  // accept exponents and, like ToInteger, ignores what follows the number.
  struct NumberCase {
    VytValue* v;
    float f;
  } numbers[] = {{str("0x1F"), 0.0f}, {str("1e3"), 1000.0f}, {str("2.5x"), 2.5f}, {VytGetLevel(3), 1.0f},
                 {VytUndefinedValue(), 0.0f}};
  for (auto& c : numbers) EXPECT_FLOAT_EQ(ToNumber(c.v), c.f);

  VytSetScriptVersion(6);
  // Version 6 goes by the number in the text, so "0" is false here and true under version 7.
  EXPECT_FALSE(ToBoolean(str("0")));
  EXPECT_TRUE(ToBoolean(str("2.5")));
  EXPECT_FALSE(ToBoolean(str("")));
  VytSetScriptVersion(7);
  EXPECT_TRUE(ToBoolean(str("0"))) << "version 7 tests strings for emptiness";
  EXPECT_FALSE(ToBoolean(str("")));

  // The form of the text decides, not the value ToNumber gives: "0x1A" counts as a number although
  // ToNumber reads hexadecimal text as 0.
  struct NaNCase {
    const char* text;
    bool nan;
  } nans[] = {{"12", false}, {"1.5.2", true}, {"-1e5", true}, {"12e5", false}, {"12e-5", false}, {"", true}, {"0x1A", false}};
  for (auto& c : nans) EXPECT_EQ(_isNaN(str(c.text)), c.nan) << c.text;
  EXPECT_TRUE(_isNaN(VytBoolean::Create(true)));
  EXPECT_TRUE(_isNaN(VytUndefinedValue())) << "version 7";
  VytSetScriptVersion(6);
  EXPECT_FALSE(_isNaN(VytUndefinedValue()));

  VytObject* o = VytExtObject::CreateNewVytObject();
  o->members.Set("a", VytInteger::Create(1));
  o->members.Set("b", str("x y"));
  QVStringC list = MemberListText(o);
  // The order of members in the table is not promised, so both orders pass. The space in "x y"
  // shows that values are written without escaping.
  EXPECT_TRUE(list == "a=1&b=x y" || list == "b=x y&a=1") << list.c_str();
  EXPECT_EQ(MemberListText(VytExtObject::CreateNewVytObject()).Size(), 0);
}

TEST_F(ObjectModelTest, ReservedNamesMemberTablesAndMethodCaches) {
  // The name for setvariable is pushed first and waits under the call. callmethod takes the method
  // name from the top, then the object, the argument count and the arguments, so 2.7 becomes 2 and
  // is stored in r.
  Run(R"(
    push "r", 2.7, 1, "Math" getvariable push "floor" callmethod setvariable
    push "u", "Math" getvariable push "Floor" getmember setvariable
    push "k", "Key" getvariable push "ENTER" getmember setvariable
    push "len", "abcd" push "length" getmember setvariable
  )");
  EXPECT_EQ(Text("r"), "2");
  EXPECT_TRUE(isUndefined(Var("u"))) << "member names of built-ins match exactly";
  EXPECT_EQ(Int("k"), 13);
  EXPECT_EQ(Int("len"), 4);

  EXPECT_EQ(GetMember(level0, "Math"), VytBuiltins::Math());
  EXPECT_EQ(GetMember(level0, "math"), nullptr) << "reserved names match with case";
  VytValue* floor1 = VytBuiltins::Math()->GetNativeMember("floor");
  ASSERT_TRUE(isNativeFunction(floor1));
  EXPECT_EQ(VytBuiltins::Math()->GetNativeMember("floor"), floor1) << "the method value is made once";
  EXPECT_EQ(VytBuiltins::Math()->GetNativeMember("Floor"), nullptr);
  // The count stands at 4095 and releases no longer lower it. 5000 of them would have taken an
  // ordinary count past zero and freed the object.
  for (int i = 0; i < 5000; ++i) VytBuiltins::Math()->Release();
  EXPECT_EQ(VytBuiltins::Math()->getRefCount(), 4095u);

  VytValue* object = GetMember(level0, "object");
  ASSERT_TRUE(isNativeFunction(object));
  EXPECT_EQ(GetMember(level0, "OBJECT"), object) << "class names are members, found in any case";
  VytValue* array = GetMember(level0, "Array");
  ASSERT_TRUE(array && array->HasMemberHash());
  VytValue* arrayProto = array->GetMemberHash()->GetPrototype();
  ASSERT_TRUE(isPrototype(arrayProto));
  // The prototype chain of an array ends at this object, while the Array class value itself links
  // to the object prototype.
  EXPECT_EQ(arrayProto->GetMemberHash()->Get__Proto__(), nullptr);
  EXPECT_EQ(array->GetMemberHash()->Get__Proto__(), VytBuiltins::ObjectPrototype());

  // The class value is itself an empty string that also answers for native members such as
  // fromCharCode.
  VytValue* s = GetMember(level0, "String");
  ASSERT_TRUE(vytIs(s, kVytString));
  EXPECT_EQ(c_string(s)->Text().Size(), 0);
  EXPECT_TRUE(isNativeFunction(s->GetNativeMember("fromCharCode")));

  // Naming a level that has no movie gives a holder of the empty-level kind, not null.
  VytValue* level7 = GetMember(level0, "_level7");
  ASSERT_TRUE(level7);
  EXPECT_EQ(level7->getVtblIndex(), static_cast<uint32_t>(kVytCIHEmptyLevel));
  VytObject* plain = VytExtObject::CreateNewVytObject();
  // These two names mean something for clips only, so a plain object has no value for them.
  EXPECT_EQ(GetMember(plain, "_parent"), nullptr);
  EXPECT_EQ(GetMember(plain, "_target"), nullptr);
  VytBuiltins::Global()->GetMemberHash()->Set("onlyGlobal", VytInteger::Create(5));
  EXPECT_TRUE(isInteger(GetMember(plain, "onlyGlobal"))) << "the global object is searched last";
}

// The extern value stores nothing: a member written to it goes to the host as text.
TEST_F(ObjectModelTest, ExternMembersGoToTheHost) {
  Run(R"(
    push "extern" getvariable push "score", 3 setmember
    push "extern" getvariable push "team", "Red" setmember
    push "back", "extern" getvariable push "score" getmember setvariable
  )");
  EXPECT_EQ(host().count("15:score=3"), 1);
  EXPECT_EQ(host().count("15:team=Red"), 1);
  EXPECT_EQ(Text("back"), "") << "nothing was stored";
  VytValue* e = GetMember(level0, "extern");
  ASSERT_TRUE(isExtern(e));
  // Without a member table a read finds nothing, which is why back has an empty text above.
  EXPECT_FALSE(e->HasMemberHash());
  // Pinned in the same way as the Math object: the release leaves the count at 4095.
  e->Release();
  EXPECT_EQ(e->getRefCount(), 4095u);
}

TEST_F(ObjectModelTest, RegisterClassTakesTwoArguments) {
  VytActionInterpreter& in = VytInterpreter();
  VytValue* fn = VytBuiltins::RegisterClassFunction();
  ASSERT_TRUE(isNativeFunction(fn));
  // Arguments are pushed last first, so the symbol ends up on top as the first argument. The call
  // leaves its result on top of the stack, and the test pops it before the next call.
  in.Push(VytExtObject::CreateNewVytObject());
  in.Push(str("sym"));
  in.InvokeFunction(VytUndefinedValue(), fn, 2);
  EXPECT_TRUE(isBoolean(in.At(0)) && c_boolean(in.At(0))->value);
  in.Pop();
  EXPECT_TRUE(VytBuiltins::RegisterClassTable()->Lookup("sym"));
  in.Push(str("sym"));
  in.InvokeFunction(VytUndefinedValue(), fn, 1);
  EXPECT_FALSE(c_boolean(in.At(0))->value) << "one argument changes nothing";
  in.Pop();
  in.Push(VytUndefinedValue());
  in.Push(str("sym"));
  in.InvokeFunction(VytUndefinedValue(), fn, 2);
  in.Pop();
  EXPECT_EQ(VytBuiltins::RegisterClassTable()->Lookup("sym"), nullptr) << "undefined removes the symbol";
}

// Makes a sprite holder and enters it in the parent's member table under its name, which is how
// path lookups find it. A parent without a table gets no entry, so nothing there refers to the new
// holder.
VytCIH* child(VytCIH* parent, const char* name, int32_t number) {
  VytCIH* h = VytNewHolder(kVytCIHSprite, parent);
  h->name = name;
  h->SetLevel(number);
  if (VytNativeHash* t = parent->GetMemberHash()) t->Set(h->name, h);
  return h;
}

TEST_F(ObjectModelTest, TargetPaths) {
  // The script itself does not matter; running one gives level 0 the movie instance whose member
  // table the children go into.
  Run("pushone");
  VytCIH* menu = child(level0, "menu", 1);
  VytCIH* level2 = VytGetLevel(2);
  VytCIH* a = child(level2, "a", 1);
  // Level 2 may have no member table to hold the clip, so the test keeps a reference of its own
  // until the paths are checked.
  a->AddRef();
  // The slash form leaves out level 0, which is its root, and names other levels; the dot form
  // names the level each time.
  struct Case {
    VytCIH* holder;
    const char* slash;
    const char* dot;
  } cases[] = {{level0, "/", "_level0"}, {menu, "/menu", "_level0.menu"}, {level2, "_level2", "_level2"},
               {a, "_level2/a", "_level2.a"}};
  for (auto& c : cases) {
    QVStringC s, d;
    SlashTargetPath(c.holder, s);
    DotTargetPath(c.holder, d);
    EXPECT_STREQ(s.c_str(), c.slash);
    EXPECT_STREQ(d.c_str(), c.dot);
  }
  a->Release();

  // Asking for the path gives a nameless clip a name built from its number, here "instance" and 5,
  // and enters it in the parent's table. The call thus changes the clip.
  VytCIH* unnamed = child(level0, "", 5);
  QVStringC d;
  DotTargetPath(unnamed, d);
  EXPECT_STREQ(d.c_str(), "_level0.instance5");
  EXPECT_EQ(level0->instance->members.Lookup("instance5"), unnamed) << "the new name finds the clip";

  Run(R"(
    push "m", 0, "object" newobject setvariable
    push "m.button", 0, "object" newobject setvariable
  )");
  VytValue* button = Var("m")->GetMemberHash()->Lookup("button");
  // The part before the last separator is resolved to the target and the rest is the name:
  // "m.button:label" gives the button object and "label". Without a separator the current target
  // is used, and an unknown path leaves a null target and an empty name.
  struct Split {
    const char* path;
    VytValue* target;
    const char* name;
  } splits[] = {{"m.button:label", button, "label"}, {"label", level0, "label"}, {"missing.x", nullptr, ""},
                {"/m:x", Var("m"), "x"}};
  for (auto& c : splits) {
    VytValue* target = nullptr;
    QVStringC name;
    SplitVariablePath(level0, level0, c.path, &target, &name);
    EXPECT_EQ(target, c.target) << c.path;
    EXPECT_STREQ(name.c_str(), c.name) << c.path;
  }
}

// Native functions are plain function pointers that can capture nothing, so they report through
// globals, which the tests set before use.
int g_calls = 0;
VytValue* countCalls(VytValue*, int) {
  ++g_calls;
  return VytUndefinedValue();
}

TEST_F(ObjectModelTest, TheRingDropsItsLastSlot) {
  // The ring's size is a start-up parameter, so the runtime the fixture started has to be shut
  // down first.
  VytShutdown();
  VytInitParams p;
  p.actionQueueSize = 384;
  ASSERT_TRUE(VytInitialise(&p));
  VytNativeFunction* fn = VytExtObject::CreateNewVytFunction(countCalls);
  fn->AddRef();
  int accepted = 0;
  // The 384th call is refused with false instead of overwriting the oldest entry, and the 383
  // accepted ones still run.
  for (int i = 0; i < 384; ++i) accepted += VytActionQueue::QueueCall(VytUndefinedValue(), fn, 0) ? 1 : 0;
  EXPECT_EQ(accepted, 383) << "a ring of n entries holds n - 1";
  g_calls = 0;
  VytActionQueue::RunActions();
  EXPECT_EQ(g_calls, 383);
  EXPECT_EQ(VytActionQueue::Count(), 0);
  fn->Release();
}

int32_t g_argument = 0;
int g_argumentCount = 0;
VytValue* recordArgument(VytValue*, int argc) {
  g_argumentCount = argc;
  // The first argument is on top of the stack. Without arguments the top belongs to someone else,
  // so it is not read.
  g_argument = argc ? ToInteger(VytInterpreter().At(0)) : 0;
  return VytUndefinedValue();
}

TEST_F(ObjectModelTest, QueuedCallsOfKeyEventsGetTheKeyCode) {
  VytNativeFunction* fn = VytExtObject::CreateNewVytFunction(recordArgument);
  fn->AddRef();
  // The key code arrives only when character is 1, key is 1 or 4 and the call asks for at least
  // one argument. Key 4 gives it negated, and the other cases run with no arguments at all.
  struct Case {
    uint32_t key, character;
    int32_t argc;
    int expectedCount;
    int32_t expected;
  } cases[] = {{1, 1, 1, 1, 65}, {4, 1, 1, 1, -65}, {1, 1, 2, 2, 65}, {1, 2, 1, 0, 0}, {8, 1, 1, 0, 0}, {1, 1, 0, 0, 0}};
  for (const Case& c : cases) {
    // The code sits from bit 17, key from bit 10 and character from bit 2. The first case gives
    // 8519680 + 1024 + 4 + 1 = 8520709.
    VytSetCurrentEventWord(65u << 17 | c.key << 10 | c.character << 2 | 1u);
    VytActionQueue::QueueCall(VytUndefinedValue(), fn, c.argc);
    // Cleared before the queue runs, so the code can reach the function only if it was captured
    // when the call was queued.
    VytSetCurrentEventWord(0);
    // With -1 a call that never ran can be told from one that ran without arguments.
    g_argumentCount = -1;
    VytActionQueue::RunActions();
    EXPECT_EQ(g_argumentCount, c.expectedCount) << c.key << "/" << c.character << "/" << c.argc;
    if (c.expectedCount) {
      EXPECT_EQ(g_argument, c.expected);
    }
  }
  fn->Release();
}

TEST_F(ObjectModelTest, QueuedFrameActionsRunInOrderAndGoWithTheirClip) {
  std::vector<uint32_t> s = Load({R"(push "log", "log" getvariable push "a" add2 setvariable)",
                                  R"(push "log", "log" getvariable push "b" add2 setvariable)"});
  VytCIH* other = child(level0, "other", 3);
  level0->instance->members.Set("log", str(""));
  VytActionQueue::QueueFrameActions(image, s[0], level0, 0);
  VytActionQueue::QueueFrameActions(image, s[1], other, 0);
  VytActionQueue::QueueFrameActions(image, s[1], level0, 0);
  // Both s[1] entries use the same stream, so the two that remain show that removal goes by clip
  // and not by stream.
  VytActionQueue::RemoveClipActions(other);
  EXPECT_EQ(VytActionQueue::Count(), 2);
  VytActionQueue::RunActions();
  EXPECT_EQ(Text("log"), "ab");
}

TEST_F(ObjectModelTest, IntervalTimers) {
  VytNativeFunction* fn = VytExtObject::CreateNewVytFunction(countCalls);
  g_calls = 0;
  int32_t slot = VytActionQueue::SetInterval(nullptr, fn, 100.0f, nullptr, 0);
  EXPECT_EQ(slot, 0);
  // 100 - 250 leaves -150, and the one call adds the interval once, giving -50. The timer is
  // therefore still due, and advancing by 1 calls it again.
  VytActionQueue::AdvanceTimers(250);
  EXPECT_EQ(g_calls, 1) << "one call per advance however far it went";
  EXPECT_FLOAT_EQ(VytActionQueue::TimeLeft(slot), -50.0f);
  VytActionQueue::AdvanceTimers(1);
  EXPECT_EQ(g_calls, 2);
  VytActionQueue::ClearInterval(slot);
  EXPECT_EQ(VytActionQueue::ActiveTimers(), 0);

  // A script function whose clip is gone is dropped instead of called.
  Run(R"(push "ticks", 0 setvariable
         function tick() { push "ticks", "ticks" getvariable increment setvariable }
         push "id", 50 push "tick" getvariable push 2, "setInterval" callfunction setvariable)");
  // ClearInterval freed slot 0, so the script's timer gets the same number.
  EXPECT_EQ(Int("id"), 0);
  VytActionQueue::AdvanceTimers(60);
  EXPECT_EQ(Text("ticks"), "1");
  // The timer goes with the clip of its function; neither its number nor ClearInterval is needed.
  VytActionQueue::RemoveClipTimers(level0);
  EXPECT_EQ(VytActionQueue::ActiveTimers(), 0);
}

struct Tracked final : VytObject {
  explicit Tracked(bool* f) : freed(f) {}
  // The flag has to be set before the deletion, because the pointer to it is a member of the
  // object being deleted.
  void Free() override {
    *freed = true;
    VytDeleteCollectable(this);
  }
  // Points into an array of the test, which must outlive the object so that the result can be read
  // after it is gone.
  bool* freed;
};

TEST_F(ObjectModelTest, CollectorFreesCyclesAndKeepsWhatIsHeld) {
  bool freed[8] = {};
  auto make = [&](int i) { return VytNewCollectable<Tracked>(&freed[i]); };
  Tracked *a = make(0), *b = make(1);
  // Each object is held by the other's member table, so reference counts alone would never reach
  // zero.
  a->members.Set("b", b);
  b->members.Set("a", a);
  Tracked *pinned = make(2), *member = make(3);
  pinned->members.Set("m", member);
  // pinned gets both a reference and a root count, and each is taken back by its own call below.
  // member has neither and survives only by being reachable from pinned.
  pinned->AddRef();
  pinned->incGCRoot();
  Tracked *queued = make(4), *stacked = make(5);
  VytNativeFunction* fn = VytExtObject::CreateNewVytFunction(countCalls);
  VytActionQueue::QueueCall(queued, fn, 0);
  VytInterpreter().Push(stacked);
  // Pending releases are worked off before each collection, so that one still waiting cannot be
  // what keeps an object.
  VytDrainReleaseAtEnd();

  VytCollectGarbage();
  EXPECT_TRUE(freed[0] && freed[1]) << "a cycle that nothing holds";
  EXPECT_FALSE(freed[2] || freed[3]) << "pinned, with its members";
  EXPECT_FALSE(freed[4]) << "held by a queued action";
  EXPECT_FALSE(freed[5]) << "on the value stack";
  // Survivors must come out unmarked, or a mark left from this pass could keep a dead object in
  // the next one.
  for (VytValue* v = VytGC::Head(); v; v = VytGC::GetNextGCVytValue(v)) EXPECT_FALSE(v->getGCMark());

  // Each hold is undone where it was made: the root count and reference, the value stack and the
  // queue. The second collection then has nothing left to keep the four objects.
  pinned->decGCRoot();
  pinned->Release();
  VytInterpreter().Pop();
  VytActionQueue::Clear();
  VytDrainReleaseAtEnd();
  VytCollectGarbage();
  EXPECT_TRUE(freed[2] && freed[3] && freed[4] && freed[5]);
}

}  // namespace
