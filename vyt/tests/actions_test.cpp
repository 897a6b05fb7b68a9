// Actions run from assembled scripts: the arithmetic and comparison table, exceptions, LoadVars and
// Error objects, and the clip, target and host actions against a recording display double.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "script_fixture.h"
#include "vyt/array.h"
#include "vyt/builtin_classes.h"
#include "vyt/clip_actions.h"
#include "vyt/display.h"
#include "vyt/input_queue.h"

namespace {

using vyttest::host;

// Adds nothing to the shared fixture and just gives these tests their suite name.
class ActionsTest : public vyttest::ScriptTest {};

// Operands are written in push order, so the right one is on top. The rows fix the odd corners:
// integer addition wraps, add2 joins where add calculates, two texts compare as texts while a text
// and a number compare as numbers, and equals2 gives different answers for 1, true and true, 1.
TEST_F(ActionsTest, ArithmeticComparisonAndPushTable) {
  struct Case {
    const char* expression;  // leaves one value
    const char* text;        // "<undefined>" for the undefined value
    // Left at 0 in the undefined rows, where the loop moves on before comparing it.
    uint32_t kind;
  } cases[] = {
      {"push 7, 5 add", "12", kVytInteger},
      {"push 7, 5.0 add", "12", kVytFloat},
      {"push 2147483647, 1 add", "-2147483648", kVytInteger},
      {"push \"3\", 4 add2", "34", kVytString},
      {"push \"3\", 4 add", "7", kVytFloat},
      {"push 7, 2 divide", "3.500000", kVytFloat},
      {"push 1, 0 divide", "<undefined>", 0},
      {"push 5, 0 modulo", "<undefined>", 0},
      {"push \"10\", \"9\" less2", "true", kVytBoolean},
      {"push \"10\", 9 less2", "false", kVytBoolean},
      {"push \"abc\", 1 less2", "<undefined>", 0},
      {"push \"5.0\", 5 equals2", "true", kVytBoolean},
      {"push \"abc\", 5 equals2", "false", kVytBoolean},
      {"push 1, true equals2", "true", kVytBoolean},
      {"push true, 1 equals2", "false", kVytBoolean},
      {"push \"1\", true equals2", "false", kVytBoolean},
      {"push 0.1, 0.2 add push 0.3 equals", "true", kVytBoolean},
      {"push \"ABC\", \"abc\" strictequals", "true", kVytBoolean},
      {"push 1, \"1\" strictequals", "false", kVytBoolean},
      {"pushint8 255", "-1", kVytInteger},
      {"pushint16 0x8000", "-32768", kVytInteger},
      {"pushfloat 1.0", "1", kVytFloat},
  };
  for (const Case& c : cases) {
    // The name goes beneath the expression's result, which is the order setvariable takes: after
    // "push 7, 5 add" the stack holds "r" and then 12.
    Run(std::string("push \"r\" ") + c.expression + " setvariable");
    VytValue* r = Var("r");
    ASSERT_NE(r, nullptr) << c.expression;
    if (std::string(c.text) == "<undefined>") {
      // Tests the value itself, so a string that merely reads like the marker would not pass.
      EXPECT_TRUE(isUndefined(r)) << c.expression << " gave " << Text("r");
      continue;
    }
    EXPECT_EQ(Text("r"), c.text) << c.expression;
    EXPECT_EQ(r->getVtblIndex(), c.kind) << c.expression;
  }
}

// The constructor finds its class name on top, then the argument count, then the arguments. 3.0 is
// a float but whole, so it counts as a length; 3.5 becomes the single element.
TEST_F(ActionsTest, ArrayConstructorTakesALengthOnlyFromAWholeNumber) {
  Run(R"(
    push "whole", 3.0, 1, "Array" newobject setvariable
    push "part", 3.5, 1, "Array" newobject setvariable
    push "none", 0, 1, "Array" newobject setvariable
  )");
  EXPECT_EQ(Text("whole"), ",,") << "three undefined elements";
  EXPECT_EQ(Text("part"), "3.500000") << "one element";
  // An array holding one undefined element would print the same empty text, so this line alone
  // does not prove a length of 0; the next test checks lengths.
  EXPECT_EQ(Text("none"), "");
}

// The initarray action takes the count from the top and then that many elements, and a negative
// count gives an empty array. Array called as a function follows the same length rule as the
// constructor.
TEST_F(ActionsTest, ArrayLiteralsAndArrayCalledAsAFunction) {
  Run(R"(
    push "lit", "c", "b", "a", 3 initarray setvariable
    push "empty", 0 initarray setvariable
    push "negative", -2 initarray setvariable
    push "three", 3, 1, "Array" callfunction setvariable
    push "part", 3.5, 1, "Array" callfunction setvariable
    push "none", 0, 1, "Array" callfunction setvariable
    push "pair", 2, 1, 2, "Array" callfunction setvariable
  )");
  struct Case {
    const char* name;
    const char* text;
    // The length is checked beside the text because an empty text cannot tell no elements from one
    // undefined element.
    int32_t length;
  } cases[] = {
      {"lit", "a,b,c", 3},  // the element nearest the top comes first
      {"empty", "", 0},
      {"negative", "", 0},
      {"three", ",,", 3},   // one whole number is a length
      {"part", "3.500000", 1},
      {"none", "", 0},
      {"pair", "1,2", 2},
  };
  for (const Case& c : cases) {
    VytValue* v = Var(c.name);
    // Stops before c_array would treat a missing value or another kind as an array.
    ASSERT_TRUE(v && isArray(v)) << c.name;
    EXPECT_EQ(Text(c.name), c.text) << c.name;
    EXPECT_EQ(c_array(v)->Length(), c.length) << c.name;
  }
}

// The function stores a minus b in the object passed as this, so swapped arguments show up as a
// changed sign. For o the array is built from 20, 10 with 10 on top, giving 10 - 20 = -10. For p
// the arguments after the object are 9 and 4, giving 5.
TEST_F(ActionsTest, ApplySpreadsAnArrayArgument) {
  Run(R"(
    function f(a, b) {
      push "this" getvariable push "diff" push "a" getvariable push "b" getvariable subtract setmember
    }
    push "o", 0, "object" newobject setvariable
    push 20, 10, 2 initarray push "o" getvariable push 2 push "f" getvariable push "apply" callmethod pop
    push "p", 0, "object" newobject setvariable
    push 4, 9 push "p" getvariable push 3 push "f" getvariable push "apply" callmethod pop
  )");
  ASSERT_TRUE(isObject(Var("o")) && isObject(Var("p")));
  VytValue* o = Var("o")->GetMemberHash()->Lookup("diff");
  VytValue* p = Var("p")->GetMemberHash()->Lookup("diff");
  ASSERT_TRUE(o && p);
  // One buffer serves both conversions, so each result is compared before the next call overwrites
  // it.
  QVStringC t;
  EXPECT_STREQ(ToText(o, t).c_str(), "-10") << "element 0 is the first argument";
  EXPECT_STREQ(ToText(p, t).c_str(), "5") << "arguments that are no array pass as they are";
}

// The return inside try leaves just that block: finally runs, "after" is set, and the function's
// answer is the later 2, not 1. In the second part there is no catch, so finally runs and the
// exception then goes on to skip the rest of the script.
TEST_F(ActionsTest, FinallyRependsAndReturnInsideTryEndsOnlyTheBlock) {
  Run(R"(
    function f() {
      try { push 1 return } finally { push "fin", 1 setvariable }
      push "after", 1 setvariable
      push 2 return
    }
    push "r", 0, "f" callfunction setvariable
    try { push "boom" throw } finally { push "cleaned", 1 setvariable }
    push "unreached", 1 setvariable
  )");
  EXPECT_EQ(Int("r"), 2) << "the function goes on after the try";
  EXPECT_EQ(Int("fin"), 1);
  EXPECT_EQ(Int("after"), 1);
  EXPECT_EQ(Int("cleaned"), 1);
  EXPECT_EQ(Var("unreached"), nullptr) << "a finally without catch leaves the exception pending";
  // The exception that nobody caught is reported once, with its text in quotes.
  EXPECT_EQ(Traces("error message: \"boom\""), 1);
}

// C libraries differ in how they print a NaN, some showing "-nan", so the script texts are fixed
// here for both signs.
TEST_F(ActionsTest, NaNAndInfinitiesPrintTheSameEverywhere) {
  QVStringC t;
  VytValue* nan = VytFloat::Create(std::nanf(""));
  VytValue* negativeNan = VytFloat::Create(-std::nanf(""));
  EXPECT_STREQ(ToText(nan, t).c_str(), "nan");
  EXPECT_STREQ(ToText(negativeNan, t).c_str(), "nan") << "the sign bit of a NaN does not show";
  EXPECT_STREQ(ToText(VytFloat::Create(INFINITY), t).c_str(), "inf");
  EXPECT_STREQ(ToText(VytFloat::Create(-INFINITY), t).c_str(), "-inf");
  // The square root of -1 yields a NaN whose sign depends on the platform, which ties the rule
  // above to a value a script can really produce.
  Run(R"(push "r", -1, 1, "Math" getvariable push "sqrt" callmethod setvariable)");
  EXPECT_EQ(Text("r"), "nan");
}

// Follows one object through load, a refused load, send and a load inside a function. The checks
// run after the whole script, so intermediate states are copied into variables such as "before"
// and "after" on the way.
TEST_F(ActionsTest, LoadVarsLoadsThroughTheHostAndSends) {
  // The last pair has an empty name to show that it adds no member.
  host().nativeReply = "a=1&b=hello%20world&=skipped";
  Run(R"(
    push "lv", 0, "LoadVars" newobject setvariable
    push "lv" getvariable push "old", 5 setmember
    push "before", "lv" getvariable push "loaded" getmember setvariable
    push "none", 0, "lv" getvariable push "load" callmethod setvariable
    push "ok", "menu.txt", 1, "lv" getvariable push "load" callmethod setvariable
    push "after", "lv" getvariable push "loaded" getmember setvariable
    push "type", "lv" getvariable push "contentType" getmember setvariable
    push "sent", "post.cgi", 1, "lv" getvariable push "send" callmethod setvariable
    function g() {
      push "a", 9 definelocal
      push "again", "menu.txt", 1, "lv" getvariable push "load" callmethod setvariable
      push "localA", "a" getvariable setvariable
    }
    push 0, "g" callfunction pop
  )");
  VytValue* lv = Var("lv");
  // The casts below rely on this kind, so the test stops here if the object was not made.
  ASSERT_TRUE(isLoadVars(lv));
  VytNativeHash& m = c_object(lv)->members;
  EXPECT_EQ(Text("before"), "false");
  EXPECT_EQ(Text("none"), "false") << "load needs exactly one argument";
  EXPECT_EQ(Text("ok"), "true");
  EXPECT_EQ(Text("after"), "true");
  EXPECT_EQ(m.Lookup("old"), nullptr) << "a load empties the object first";
  ASSERT_TRUE(isString(m.Lookup("a")));
  EXPECT_STREQ(c_string(m.Lookup("a"))->Text().c_str(), "1");
  EXPECT_STREQ(c_string(m.Lookup("b"))->Text().c_str(), "hello world");
  EXPECT_EQ(m.Lookup(""), nullptr);
  EXPECT_EQ(Text("type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(Text("sent"), "true");
  // The expected body is built from the live members, which avoids fixing their order in the test.
  // It is read after the second load, but that load brought the same two pairs, so it still
  // matches what was sent.
  QVStringC body = MemberListText(lv);
  // The final field is 0 for send; the next test expects 1 there for sendAndLoad.
  EXPECT_EQ(host().count(std::string("17:post.cgi|||") + body.c_str() + "|0"), 1) << body.c_str();
  EXPECT_NE(m.Lookup("a"), nullptr) << "send keeps the members";
  // The reply holds a=1, so a load that wrote into the running function's scope would have changed
  // this 9.
  EXPECT_EQ(Int("localA"), 9) << "a load inside a function fills the object, not the function's locals";
  // Two loads with a file name reached the host; the call without arguments did not.
  EXPECT_EQ(host().count("13:menu.txt"), 2);
}

// The address is on top as the first argument and the receiving object is the second. The sender
// and the receiver are different objects here, so the test can tell which one is emptied and which
// one is filled.
TEST_F(ActionsTest, SendAndLoadFillsTheTargetObject) {
  host().variablesReply = "score=3";
  host().bytesTotal = 120;
  Run(R"(
    push "lv", 0, "LoadVars" newobject setvariable
    push "into", 0, "LoadVars" newobject setvariable
    push "lv" getvariable push "q", "x" setmember
    push "ok" push "into" getvariable push "game.cgi", 2, "lv" getvariable push "sendAndLoad" callmethod setvariable
    push "loaded", "lv" getvariable push "loaded" getmember setvariable
    push "total", 0, "lv" getvariable push "getBytesTotal" callmethod setvariable
  )");
  EXPECT_EQ(Text("ok"), "true");
  // The body still holds q=x although the member is gone afterwards, so the text is taken before
  // the object is emptied.
  EXPECT_EQ(host().count("17:game.cgi|||q=x|1"), 1);
  EXPECT_EQ(host().count("14:"), 1);
  EXPECT_EQ(c_object(Var("lv"))->members.Lookup("q"), nullptr) << "this object is emptied";
  VytValue* score = c_object(Var("into"))->members.Lookup("score");
  ASSERT_TRUE(isString(score));
  EXPECT_STREQ(c_string(score)->Text().c_str(), "3");
  // The flag is read from the sender, although the reply went to the other object.
  EXPECT_EQ(Text("loaded"), "true");
  EXPECT_EQ(Text("total"), "120");
  // The host's whole number 120 comes back to the script as a float.
  EXPECT_EQ(Var("total")->getVtblIndex(), static_cast<uint32_t>(kVytFloat));
}

// The message is kept apart from the member table: writing it converts the value to text, and
// toString shows "code" but neither message nor name. Throwing the object and catching it hands
// the script the same message.
TEST_F(ActionsTest, ErrorObjectsKeepMessageAndName) {
  Run(R"(
    push "plain", 0, "Error" newobject setvariable
    push "given", "bad input", 1, "Error" newobject setvariable
    push "plain" getvariable push "message", 5 setmember
    push "m", "plain" getvariable push "message" getmember setvariable
    push "n", "given" getvariable push "name" getmember setvariable
    push "given" getvariable push "code", 7 setmember
    push "s", 0, "given" getvariable push "toString" callmethod setvariable
    try { push "given" getvariable throw } catch e { push "caught", "e" getvariable push "message" getmember setvariable }
  )");
  ASSERT_TRUE(vytIs(Var("plain"), kVytErrorObject));
  EXPECT_EQ(Text("m"), "5") << "a written message is stored as text";
  EXPECT_TRUE(isString(Var("m")));
  EXPECT_EQ(Text("plain"), "5") << "an error converts to its message";
  EXPECT_EQ(Text("given"), "bad input");
  EXPECT_EQ(Text("n"), "Error");
  EXPECT_EQ(Text("s"), "code=7") << "toString lists the member table only";
  EXPECT_EQ(Text("caught"), "bad input");
  // A new object is needed to see the default message, since the script has overwritten the one of
  // "plain".
  VytErrorObject* fresh = VytErrorObject::Create(nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_STREQ(fresh->message.c_str(), "Error");
}

// ---- clip, target and host actions --------------------------------------------------------------

struct ClipCall {
  // One of "goto", "run" and "remove", or "clone " followed by the name of the copy.
  std::string what;
  VytCIH* clip;
  // The frame for goto and run, the depth for clone, and 0 for remove.
  int32_t value;
};
// The callbacks capture nothing, so they reach the record through this global. SetUp empties it
// for each test.
std::vector<ClipCall> g_calls;

// Replaces the clip operations with callbacks that write down what the actions asked for, so the
// tests can check which clip was addressed without a real display.
class ClipActionsTest : public vyttest::ScriptTest {
protected:
  void SetUp() override {
    vyttest::ScriptTest::SetUp();
    g_calls.clear();
    VytClipOps ops{};
    ops.gotoFrame = [](VytCIH* c, int32_t f) {
      g_calls.push_back({"goto", c, f});
      // The frame must really change, because NextFrame works from the current one: after a jump
      // to 4 it has to ask for 5.
      c->instance->currentFrame = f;
    };
    // Knows a single label, in any case, and answers -1 for the others.
    ops.findFrameLabel = [](VytCIH*, const QVStringC& l) { return l.EqualNoCase("intro") ? 4 : -1; };
    ops.runFrameActions = [](VytCIH* c, int32_t f) { g_calls.push_back({"run", c, f}); };
    ops.cloneSprite = [](VytCIH* c, const QVStringC& name, int32_t depth, VytValue*) {
      g_calls.push_back({std::string("clone ") + name.c_str(), c, depth});
    };
    ops.removeFromParent = [](VytCIH* c) { g_calls.push_back({"remove", c, 0}); };
    // These numbers and the mouse position below fix the drag test's results: 100 - 30 = 70 across
    // and 50 - 20 = 30 down.
    ops.getProperty = [](VytCIH*, int index) { return index == 0 ? 30.0f : 20.0f; };
    ops.mousePosition = [](float* x, float* y) {
      *x = 100;
      *y = 50;
    };
    VytSetClipOps(ops);
  }
  void TearDown() override {
    // Puts empty operations back before the base fixture shuts down, so the recording callbacks do
    // not outlast the test.
    VytSetClipOps(VytClipOps{});
    vyttest::ScriptTest::TearDown();
  }
  // A sprite with an instance record, kept as a variable of its parent so that paths find it.
  VytCIH* Child(VytCIH* parent, const char* name) {
    VytCIH* c = VytNewHolder(kVytCIHSprite, parent);
    c->instance = new (VytAlloc(sizeof(VytMovieInstance))) VytMovieInstance();
    c->name = name;
    // Enters the child among the parent's variables, so the parent needs its instance record
    // first; a grandchild is therefore made after its parent.
    parent->instance->members.Set(name, c);
    return c;
  }
  // Expects a clip that has an instance record.
  static bool Playing(VytCIH* c) { return c->instance->flags & kVytClipPlaying; }
};

// A path that leads nowhere leaves the starting clip addressed, as "nosuch" shows. The dots have
// their own rule: from the grandkid "../.." reaches the kid, one level up, while "...." reaches
// level 0, two levels up.
TEST_F(ClipActionsTest, SetTargetChoosesTheClipThatLaterActionsAddress) {
  struct Case {
    const char* path;
    int from;       // 0 level 0, 1 kid, 2 grandkid
    // Uses the same numbering as from; both are indices into the clips array.
    int addressed;
  } cases[] = {
      {"..", 1, 0}, {"../..", 2, 1}, {"....", 2, 0}, {"/kid", 2, 2}, {"kid//", 0, 1}, {"nosuch", 1, 1},
  };
  // Block 0 holds the stop and play check, so the block of case i is found at s[i + 1] below.
  std::vector<std::string> blocks{R"(stop settarget "kid" stop play)"};
  for (const Case& c : cases) blocks.push_back(std::string("settarget \"") + c.path + "\" gotoframe 3");
  std::vector<uint32_t> s = Load(blocks);
  VytCIH* clips[3] = {level0, nullptr, nullptr};
  clips[1] = Child(level0, "kid");
  clips[2] = Child(clips[1], "grandkid");
  // Set by hand so that Stop has something to clear.
  level0->instance->flags |= kVytClipPlaying;
  VytRunActionBlock(image, s[0], level0);
  EXPECT_FALSE(Playing(level0)) << "Stop ignores the tell-target";
  EXPECT_TRUE(Playing(clips[1])) << "Play addresses the tell-target";
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Drops the calls of the previous case, so that index 0 is the jump of this one.
    g_calls.clear();
    VytRunActionBlock(image, s[i + 1], clips[cases[i].from]);
    ASSERT_EQ(g_calls.size(), 1u) << cases[i].path;
    EXPECT_EQ(g_calls[0].clip, clips[cases[i].addressed]) << cases[i].path;
    EXPECT_EQ(g_calls[0].value, 3);
  }
}

// Eight actions leave five recorded calls. The frame 2.5, the unknown label and the call with true
// each record nothing, which is why the exact count is checked before the entries are read by
// index.
TEST_F(ClipActionsTest, FrameMovesLabelsAndCalls) {
  uint32_t s = Load({R"(
    push "intro" gotoframe2 1
    push 2.5 gotoframe2 1
    push "nolabel" gotoframe2 1
    gotolabel "intro"
    nextframe
    push "intro" call
    push 7 call
    push true call
  )"})[0];
  VytRunActionBlock(image, s, level0);
  ASSERT_EQ(g_calls.size(), 5u);
  EXPECT_EQ(g_calls[0].what, "goto");
  EXPECT_EQ(g_calls[0].value, 4) << "a label text goes to its frame";
  EXPECT_EQ(g_calls[1].value, 4) << "a float frame and a missing label do nothing";
  EXPECT_EQ(g_calls[2].value, 5) << "next frame";
  EXPECT_FALSE(Playing(level0)) << "NextFrame stops";
  EXPECT_EQ(g_calls[3].what, "run");
  // The call by label finds frame 4 through the same label lookup as the jump.
  EXPECT_EQ(g_calls[3].value, 4);
  // A number names the frame directly. The following call with true would have been a sixth entry.
  EXPECT_EQ(g_calls[4].value, 7);
}

// The addresses are sorted by form: the command prefix goes to the host as a command, a movie file
// as a movie load, a text file as a variable load, and the web page produces no movie load.
TEST_F(ClipActionsTest, UrlsGoOnlyToTheHost) {
  host().nativeReply = "score=3&name=Ann";
  uint32_t s = Load({R"(
    geturl "FSCommand:quit" "now"
    geturl "Menu.SWF" "_level1"
    geturl "http://example.invalid/page" "_level1"
    push "FSCommand:volume", 7 geturl2
    push "vars.txt", "_level0" geturl2
    push "fscommand:lower", "x" geturl2
  )"})[0];
  // Emptied after loading the script, so the counts below cover just what its actions caused.
  host().log.clear();
  VytRunActionBlock(image, s, level0);
  Settle(1000);  // loads are processed as frames run
  EXPECT_EQ(host().count("12:quit|now"), 1);
  EXPECT_EQ(host().count("12:volume|7"), 1);
  EXPECT_EQ(host().count("12:"), 2) << "the prefix is compared with its case";
  EXPECT_EQ(host().count("8:Menu"), 1) << "a movie is loaded by its name without the ending";
  EXPECT_EQ(host().count("8:"), 1) << "a web address is not opened";
  EXPECT_EQ(host().count("13:vars.txt"), 1);
  // The reply to vars.txt was aimed at _level0, so its pairs end up as variables there.
  EXPECT_EQ(Text("score"), "3");
  EXPECT_EQ(Text("name"), "Ann");
}

// Three blocks run in turn so that the drag state can be read between them. For startdrag the clip
// is on top, then the lock-centre flag, then the constraint flag, and under these the rectangle as
// left, top, right, bottom when it is constrained.
TEST_F(ClipActionsTest, DragCloneRemoveAndTrace) {
  std::vector<uint32_t> s = Load({R"(push false, false, "kid" startdrag)", R"(
    push 1, 2, 3, 4, 1, 0, "kid" startdrag
    push "kid", "copy", 5 clonesprite
    push "kid" removesprite
    push "_level0" removesprite
    pushundefined trace
  )", "enddrag"});
  VytCIH* kid = Child(level0, "kid");
  VytSetScriptVersion(7);
  // A reference to the live state, so the checks after each block see what that block changed.
  VytAnimationPoolData& d = VytPool();
  VytRunActionBlock(image, s[0], level0);
  EXPECT_EQ(d.dragged, kid);
  EXPECT_EQ(d.dragOffsetX, 70) << "a boolean lock-centre flag keeps the grab offset";
  EXPECT_EQ(d.dragOffsetY, 30);
  EXPECT_EQ(d.dragLeft, -9999) << "no constraint";
  VytRunActionBlock(image, s[1], level0);
  EXPECT_EQ(d.dragLeft, 1);
  EXPECT_EQ(d.dragTop, 2);
  EXPECT_EQ(d.dragRight, 3);
  EXPECT_EQ(d.dragBottom, 4);
  EXPECT_EQ(d.dragOffsetX, 0) << "an integer lock-centre flag, even 0, centres";
  // One clone and one remove: the removal of _level0 never reached the callback.
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].what, "clone copy");
  EXPECT_EQ(g_calls[0].clip, kid);
  EXPECT_EQ(g_calls[0].value, 5);
  EXPECT_EQ(g_calls[1].what, "remove") << "a level root is not removed";
  EXPECT_EQ(Traces("VytTrace: undefined\n"), 1);
  // The stack is empty again, so the actions took exactly the operands they were given.
  EXPECT_EQ(VytInterpreter().depth, 0);
  VytRunActionBlock(image, s[2], level0);
  EXPECT_EQ(d.dragged, nullptr);
}

}  // namespace
