// The interpreter run on assembled scripts: block results, calls and closures, register preloads,
// variables and members, exceptions, and the bounds that turn runaway scripts into script errors.
#include <gtest/gtest.h>

#include "script_fixture.h"

namespace {

using vyttest::host;

// In these scripts a name is pushed first and its value second, so a call written between them
// leaves its result for setvariable. A call expects its arguments pushed last first, then their
// count, then the function. A method call has the object and the method name on top of the count.
class InterpreterTest : public vyttest::ScriptTest {};

// f leaves 1 and 2 behind and runs off its end, while g returns with 1, 2 and 3 on the stack. In
// both cases the caller must find exactly one entry. The pair "x", 9 lies under a call of g to
// show that dropping the extra entries stops at the caller's own. The last 5, 6, 7 are left over
// on purpose.
TEST_F(InterpreterTest, BoundedBlocksLeaveOneResultAndFrameBlocksLeaveNone) {
  Run(R"(
    function f() { push 1, 2 }
    function g() { push 1, 2, 3 return }
    push "rf", 0, "f" callfunction setvariable
    push "rg", 0, "g" callfunction setvariable
    push "x", 9 push "count", 0, "g" callfunction setvariable setvariable
    push 5, 6, 7
  )");
  EXPECT_TRUE(isUndefined(Var("rf"))) << "running off the end gives one undefined value";
  EXPECT_EQ(Int("rg"), 3) << "Return keeps the top and drops the rest";
  EXPECT_EQ(Int("count"), 3);
  EXPECT_EQ(Int("x"), 9) << "the call took only its own entries";
  EXPECT_EQ(VytInterpreter().depth, 0) << "a frame block leaves the stack as it found it";
  EXPECT_EQ(VytInterpreter().thisDepth, 0);
}

// Each bad call has a name and a number beneath it. The call removes its count and its target and
// pushes nothing, so setvariable finds the number as the value: after 7, 0, 5 the call takes 5 and
// 0 and "number" becomes 7. A pushed result would show up here in place of the number.
TEST_F(InterpreterTest, NamesAndCallsOfThingsThatAreNotFunctions) {
  Run(R"(
    push "dollar", "$x" getvariable setvariable
    push "number", 7, 0, 5 callfunction setvariable
    push "missing", 8, 0, "nosuch" callfunction setvariable
    push "undef", 9, 0 pushundefined callfunction setvariable
    push "text", 10, 0, "$abc" callfunction setvariable
  )");
  EXPECT_EQ(Text("dollar"), "$x");
  EXPECT_EQ(Int("number"), 7) << "calling a number pushes nothing";
  EXPECT_EQ(Int("missing"), 8);
  EXPECT_EQ(Int("undef"), 9);
  EXPECT_EQ(Int("text"), 10);
}

// Preloaded values fill the registers from 1 upwards in a fixed order, so the two flags of f use
// registers 1 and 2. For h the count 2 lies above 11 and 22; 11 is nearest the top and so goes to
// p in register 3, and 22 goes to q, which is reached by name.
TEST_F(InterpreterTest, DefineFunction2PreloadsRegistersAndParameters) {
  Run(R"(
    function2 f() flags=0x101 { push "a", r:1 setvariable push "b", r:2 setvariable }
    function2 g() flags=0x4 { push "c", r:1 setvariable }
    function2 h(3:p, q) { push "d", r:3 setvariable push "e", "q" getvariable setvariable }
    push 0, "f" callfunction pop
    push 0, "g" callfunction pop
    push 22, 11, 2, "h" callfunction pop
  )");
  EXPECT_EQ(Var("a"), level0) << "this in register 1";
  EXPECT_EQ(Var("b"), VytBuiltins::Global()) << "_global in the next register";
  EXPECT_TRUE(isUndefined(Var("c"))) << "arguments preloads the undefined value";
  EXPECT_EQ(Int("d"), 11) << "a parameter with a register";
  EXPECT_EQ(Int("e"), 22) << "a parameter without one is a local";
  EXPECT_EQ(Var("q"), nullptr) << "locals do not leak into the target";
}

// The inner function is left on the stack as a value and returned by mk. It keeps the x of the
// call that made it: starting at 40, two calls give 41 and 42, while the second closure starts
// from its own 0 and gives 1.
TEST_F(InterpreterTest, ClosuresSeeOuterLocalsAfterTheOuterCallReturned) {
  Run(R"(
    function mk(start) {
      push "x", "start" getvariable definelocal
      function (){ push "x", "x" getvariable increment setvariable push "x" getvariable return }
      return
    }
    push "counter", 40, 1, "mk" callfunction setvariable
    push "r1", 0, "counter" callfunction setvariable
    push "r2", 0, "counter" callfunction setvariable
    push "other", 0, 1, "mk" callfunction setvariable
    push "r3", 0, "other" callfunction setvariable
  )");
  EXPECT_EQ(Int("r1"), 41);
  EXPECT_EQ(Int("r2"), 42) << "the captured scope keeps its value between calls";
  EXPECT_EQ(Int("r3"), 1) << "each call of the outer function makes a scope of its own";
}

// The enumeration loop copies the top entry and compares it strictly with undefined, which marks
// the end of the names; the last pop removes that marker. The names counted are a and b of q and c
// of its prototype p, so n is 3. Deleting a name that q does not have still answers 1.
TEST_F(InterpreterTest, VariablesPathsMembersAndEnumeration) {
  Run(R"(
    push "o", 0, "object" newobject setvariable
    push "o.b", 3 setvariable
    push "r", "o" getvariable push "b" getmember setvariable
    push "p", "c", 1, 1 initobject setvariable
    push "q", "a", 1, "b", 2, 2 initobject setvariable
    push "q" getvariable push "__proto__", "p" getvariable setmember
    push "n", 0 setvariable
    push "q" enumerate
    @loop pushduplicate pushundefined strictequals if @done
      pop push "n", "n" getvariable increment setvariable
      jump @loop
    @done pop
    push "local", 5 definelocal
    push "del", "q" getvariable push "nothing" delete setvariable
  )");
  EXPECT_EQ(Int("r"), 3) << "a.b assigns member b of a";
  EXPECT_EQ(Int("n"), 3) << "own names and the prototype's, without __proto__";
  EXPECT_EQ(Int("local"), 5) << "outside a function a local is a member of the target";
  EXPECT_EQ(Int("del"), 1);
  VytValue* q = Var("q");
  ASSERT_TRUE(isObject(q));
  // An assignment to "__proto__" by setmember has to be noted on the object itself, apart from the
  // link that the enumeration followed.
  EXPECT_TRUE(q->IsProtoSet());
}

TEST_F(InterpreterTest, TryCatchFinallyAndUncaughtExceptions) {
  // Two blocks are loaded because an uncaught throw ends only the block it happens in; the second
  // one shows that no exception is carried over.
  std::vector<uint32_t> s = Load({R"(
    try { push "x" throw } catch e { push "caught", "e" getvariable setvariable }
    try { push "inner", 1 setvariable } finally { push "fin", 1 setvariable }
    push "y" throw
    push "after", 1 setvariable
  )", R"(push "next", 1 setvariable)"});
  VytRunActionBlock(image, s[0], level0);
  VytRunActionBlock(image, s[1], level0);
  EXPECT_EQ(Text("caught"), "x");
  EXPECT_EQ(Int("fin"), 1);
  EXPECT_EQ(Var("after"), nullptr) << "the throw ends the block";
  EXPECT_EQ(Int("next"), 1) << "the next block starts clean";
  // The caught "x" must not be reported, so the count is 1 and the message names "y". The finally
  // part ran with no exception under way.
  EXPECT_EQ(Traces("un-caught exception encountered"), 1);
  EXPECT_EQ(Traces("error message: \"y\""), 1);
}

// The cases cover recursion through both kinds of function and a loop that pushes without end.
// Each must end in a script error that leaves the interpreter ready for the next script.
TEST_F(InterpreterTest, RunawayScriptsRaiseScriptErrors) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {R"(function f() { push 0, "f" callfunction } push 0, "f" callfunction pop)", "nested too deeply"},
      {R"(@l push 1 jump @l)", "value stack overflow"},
      {R"(function2 f() { push 0, "f" callfunction } push 0, "f" callfunction pop)", "nested too deeply"},
  };
  for (const Case& c : cases) {
    // The traces are counted over the whole log, so without this the third case would also find
    // the "nested too deeply" of the first.
    host().log.clear();
    Run(c.script);
    EXPECT_EQ(Traces("un-caught exception"), 1) << c.script;
    EXPECT_EQ(Traces(c.message), 1) << c.script;
    // The error has to unwind all that the script piled up, since the next case runs on the same
    // interpreter.
    EXPECT_EQ(VytInterpreter().depth, 0);
    EXPECT_EQ(VytInterpreter().thisDepth, 0);
    EXPECT_EQ(VytInterpreter().exception, nullptr);
  }
}

// a has b as its prototype and b has a. A search for a name that neither holds would go round for
// ever, so it must be cut off with an error, and the block then ends before "after" is set.
TEST_F(InterpreterTest, APrototypeLoopIsAScriptErrorNotAHang) {
  Run(R"(
    push "a", 0, "object" newobject setvariable
    push "b", 0, "object" newobject setvariable
    push "a" getvariable push "__proto__", "b" getvariable setmember
    push "b" getvariable push "__proto__", "a" getvariable setmember
    push "r", "a" getvariable push "missing" getmember setvariable
    push "after", 1 setvariable
  )");
  EXPECT_EQ(Traces("prototype chain loops"), 1);
  EXPECT_EQ(Var("after"), nullptr);
}

// f makes a local x and then assigns to it, so the target's x stays 1. That 1 is saved as afterF
// at once, because g, which has no local x, later sets the target's x to 7. The With on o sends
// "inside" to o.
TEST_F(InterpreterTest, AssignmentsPreferLocalsAndWithSetsTheTellTargetForItsBlockOnly) {
  Run(R"(
    push "x", 1 setvariable
    function f() { push "x", 5 definelocal push "x", 6 setvariable push "fx", "x" getvariable setvariable }
    push 0, "f" callfunction pop
    push "afterF", "x" getvariable setvariable
    function g() { push "x", 7 setvariable }
    push 0, "g" callfunction pop
    push "o", 0, "object" newobject setvariable
    push "o" getvariable with @end push "inside", 1 setvariable @end
    push "outside", 2 setvariable
    pushundefined with @skip push "skipped", 1 setvariable @skip
  )");
  EXPECT_EQ(Int("fx"), 6) << "a local that exists takes the assignment";
  EXPECT_EQ(Int("afterF"), 1);
  EXPECT_EQ(Int("x"), 7) << "without a local the target's member is assigned";
  VytValue* o = Var("o");
  ASSERT_TRUE(isObject(o));
  // The member is looked up in o's own hash, so that a value that landed on the target could not
  // pass for it.
  EXPECT_TRUE(isInteger(o->GetMemberHash()->Lookup("inside")));
  EXPECT_EQ(Var("inside"), nullptr);
  EXPECT_EQ(Int("outside"), 2) << "the tell-target ends where the With block ends";
  EXPECT_EQ(Var("skipped"), nullptr) << "With on the undefined value skips its block";
}

// The block is wrapped as a function without parameters and run with the clip as this, which is
// why the script can store "this" and find level0 there.
TEST_F(InterpreterTest, LoadBlocksRunAsFunctionsOfTheirClip) {
  std::vector<uint32_t> s = Load({R"(push "loaded", "this" getvariable setvariable)"});
  VytScriptFunctionBase* onLoad =
      VytScriptFunctionBase::CreateCodeBlock(image, s[0], -1, "onLoad", level0);
  ASSERT_TRUE(onLoad);
  // The test's own reference keeps the function alive across the call and until the Release at the
  // end.
  onLoad->AddRef();
  EXPECT_STREQ(onLoad->GetName().c_str(), "onLoad");
  EXPECT_EQ(onLoad->GetParamCount(), 0u);
  VytInterpreter().InvokeFunction(level0, onLoad, 0);
  // A block called as a function leaves one result even if its script returns nothing, so the
  // caller has to pop it.
  VytInterpreter().Pop();
  EXPECT_EQ(Var("loaded"), level0);
  EXPECT_EQ(onLoad->CloneInScope(level0), nullptr) << "load blocks are not cloned";
  onLoad->Release();
}

// f stores its argument in "got" on whatever this is, so the place where "got" appears tells which
// object was used. For call, the count 2 covers p and 5: p is on top and becomes this, and 5 moves
// up to be the parameter a.
TEST_F(InterpreterTest, MethodCallsAndCallWithAnExplicitThis) {
  Run(R"(
    function f(a) { push "this" getvariable push "got", "a" getvariable setmember }
    push "o", 0, "object" newobject setvariable
    push "o" getvariable push "m", "f" getvariable setmember
    push 4, 1, "o" getvariable push "m" callmethod pop
    push "p", 0, "object" newobject setvariable
    push 5 push "p" getvariable push 2 push "f" getvariable push "call" callmethod pop
  )");
  ASSERT_TRUE(isObject(Var("o")) && isObject(Var("p")));
  VytValue* o = Var("o")->GetMemberHash()->Lookup("got");
  VytValue* p = Var("p")->GetMemberHash()->Lookup("got");
  ASSERT_TRUE(isInteger(o) && isInteger(p));
  EXPECT_EQ(c_integer(o)->value, 4) << "a method runs with its object as this";
  EXPECT_EQ(c_integer(p)->value, 5) << "call takes this from its first argument";
  // Both kinds of call must also take back the receiver they set up.
  EXPECT_EQ(VytInterpreter().recvDepth, 0);
}

// Extends takes the subclass from below and the superclass from the top of the stack. Other is
// linked to neither, which shows that the instance test follows the chain and does not accept just
// any function. The last line gives 5 as the subclass and must only leave a trace.
TEST_F(InterpreterTest, ExtendsLinksPrototypesForInstanceTests) {
  Run(R"(
    function Base() { }
    function Derived() { }
    function Other() { }
    push "Derived" getvariable push "Base" getvariable extends
    push "d", 0, "Derived" newobject setvariable
    push "isBase", "d" getvariable push "Base" getvariable instanceof setvariable
    push "isOther", "d" getvariable push "Other" getvariable instanceof setvariable
    push 5 push "Base" getvariable extends
  )");
  EXPECT_EQ(Text("isBase"), "true");
  EXPECT_EQ(Text("isOther"), "false");
  EXPECT_EQ(Traces("invalid objects in Extends"), 1) << "a subclass that is no function is refused";
  VytValue* derived = Var("Derived");
  ASSERT_TRUE(isScriptFunction(derived));
  // The link sits on the prototype object of Derived, and the superclass must be found both
  // through its accessor and under the name "__constructor__".
  VytValue* proto = derived->GetMemberHash()->GetPrototype();
  ASSERT_TRUE(isPrototype(proto));
  EXPECT_EQ(static_cast<VytPrototype*>(proto)->GetSuperConstructor(), Var("Base"));
  EXPECT_EQ(proto->GetNativeMember("__constructor__"), Var("Base"));
}

// The stack for implementsop holds the interfaces, their count and, on top, the implementing
// class; castop takes the class first and the object above it. Shape is linked to First and Second
// by this list alone, without extends. In the last line the refused class 5 is popped together
// with the count 1 and First, which uncovers "left" and 7.
TEST_F(InterpreterTest, ImplementedInterfacesAnswerInstanceTestsAndCasts) {
  Run(R"(
    function First() { }
    function Second() { }
    function Other() { }
    function Shape() { }
    push "Second" getvariable push "First" getvariable push 2 push "Shape" getvariable implementsop
    push "s", 0, "Shape" newobject setvariable
    push "isFirst", "s" getvariable push "First" getvariable instanceof setvariable
    push "isSecond", "s" getvariable push "Second" getvariable instanceof setvariable
    push "isOther", "s" getvariable push "Other" getvariable instanceof setvariable
    push "cast", "Second" getvariable push "s" getvariable castop setvariable
    push "badCast", "Other" getvariable push "s" getvariable castop setvariable
    push "o", 0, "object" newobject setvariable
    push "plain", "o" getvariable push "First" getvariable instanceof setvariable
    push "left", 7 push "First" getvariable push 1 push 5 implementsop setvariable
  )");
  EXPECT_EQ(Text("isFirst"), "true");
  EXPECT_EQ(Text("isSecond"), "true");
  EXPECT_EQ(Text("isOther"), "false");
  EXPECT_EQ(Var("cast"), Var("s")) << "a cast that holds gives the object";
  EXPECT_TRUE(isUndefined(Var("badCast")));
  EXPECT_EQ(Text("plain"), "false") << "only objects of the implementing class carry the list";
  EXPECT_EQ(Traces("Implements Opcode attempting"), 1) << "a class that is no function is refused";
  EXPECT_EQ(Int("left"), 7) << "the refused action still pops its class, count and interfaces";
}

// sum adds 0 to 2999 in registers, which makes 4498500. In shared, the number is changed in its
// register after "saved" took it, so 5001 must stay in the variable while the register goes on to
// 5002. The decrement writes to register 2 and must leave register 1 alone.
TEST_F(InterpreterTest, RegisterArithmeticRunsAgreeWithTheStack) {
  Run(R"(
    function2 sum(1:n) regs=4 {
      push 0 storeregister 2 pop
      push 0 storeregister 3 pop
      @top push r:3, r:1 less2 branchiffalse @done
        push r:2, r:3 add2 storeregister 2 pop
        push r:3 increment storeregister 3 pop
        jump @top
      @done push r:2 return
    }
    function2 shared() regs=3 {
      push 5000 storeregister 1 pop
      push r:1, 1 add2 storeregister 1 pop
      push "saved", r:1 setvariable
      push r:1 increment storeregister 1 pop
      push r:1 decrement storeregister 2 pop
      push "after", r:1 setvariable
      push "back", r:2 setvariable
      push 2147483647 storeregister 1 pop
      push r:1, 1 add2 storeregister 1 pop
      push "wrapped", r:1 setvariable
      push "left" push r:1, 3 subtract push 10, 4 subtract add2 setvariable
      push 1.5 storeregister 1 pop
      push "mixed", r:1, 2 add2 setvariable
      push r:1, 2 less2 if @yes
      push "lessMixed", "no" setvariable return
      @yes push "lessMixed", "yes" setvariable
    }
    push "total", 3000, 1, "sum" callfunction setvariable
    push 0, "shared" callfunction pop
  )");
  EXPECT_EQ(Int("total"), 3000 * 2999 / 2) << "the sum passes the shared small numbers";
  EXPECT_EQ(Int("saved"), 5001) << "a number a variable also holds is not changed under it";
  EXPECT_EQ(Int("after"), 5002);
  EXPECT_EQ(Int("back"), 5001);
  EXPECT_EQ(Int("wrapped"), INT32_MIN) << "whole numbers wrap as on the stack";
  // The wrapped number less 3 wraps back to 2147483645; adding 10 - 4, which is 6, wraps once more
  // and ends 3 above INT32_MIN.
  EXPECT_EQ(Int("left"), INT32_MIN + 3) << "a result that stays on the stack";
  EXPECT_EQ(Text("mixed"), "3.500000") << "other types take the ordinary path";
  EXPECT_EQ(Text("lessMixed"), "yes");
  EXPECT_EQ(VytInterpreter().depth, 0);
}

// The top level first passes over f's body and calls g. Register 2 is then 1, so it jumps to
// @inner, adds 1 and 1 and runs on past the body into @after, calling g a second time. With
// register 2 at 2 the loop ends, and the 2 still on the stack is stored as "body".
TEST_F(InterpreterTest, RegisterRunsStopAtTheEndOfTheirBlock) {
  // The run that ends f's body also runs at the top level, where the call after it follows directly;
  // inside f that call lies past the body and must not be made.
  Run(R"(
    function g() { push "calls", "calls" getvariable increment setvariable }
    push "calls", 0 setvariable
    push 1 storeregister 1 pop
    push 0 storeregister 2 pop
    function2 f() regs=2 { push 1 storeregister 1 pop @inner push r:1, 1 add2 }
    @after push 0, "g" callfunction pop
    push r:2 increment storeregister 2 pop
    push r:2, 2 less2 if @again
    push "body" stackswap setvariable
    push "called", 0, "f" callfunction setvariable
    push "calledAgain", 0, "f" callfunction setvariable
    jump @end
    @again jump @inner
    @end push "done", 1 setvariable
  )");
  EXPECT_EQ(Int("body"), 2) << "the top level ran through the body's last run";
  // Both calls of f come after those two and must add nothing, though the action after the body is
  // the very call that the top level made.
  EXPECT_EQ(Int("calls"), 2) << "the body ends where its block does";
  EXPECT_TRUE(isUndefined(Var("called")));
  EXPECT_TRUE(isUndefined(Var("calledAgain")));
  EXPECT_EQ(Int("done"), 1);
  EXPECT_EQ(VytInterpreter().depth, 0);
}

// The same call by name is repeated while the value under the name changes: by assignment, by a
// local of shadow that holds two, and by deletion. A remembered target must not outlive any of
// these. In r6 the call pushes nothing, so the 9 beneath it is stored.
TEST_F(InterpreterTest, CallsByNameFollowEveryChangeOfWhatTheNameHolds) {
  Run(R"(
    function one() { push 1 return }
    function two() { push 2 return }
    function shadow() {
      push "f", "two" getvariable definelocal
      push 0, "f" callfunction return
    }
    push "f", "one" getvariable setvariable
    push "r1" push 0, "f" callfunction setvariable
    push "r2" push 0, "f" callfunction setvariable
    push "f", "two" getvariable setvariable
    push "r3" push 0, "f" callfunction setvariable
    push "f", "one" getvariable setvariable
    push "r4" push 0, "shadow" callfunction setvariable
    push "r5" push 0, "f" callfunction setvariable
    push "f" delete2 pop
    push "r6", 9 push 0, "f" callfunction setvariable
    push "r7", 0, "one" callfunction setvariable
    function count() { push "calls", "calls" getvariable increment setvariable }
    push "calls", 0 setvariable
    push 0, "count"
    function2 edge() { push 0, "count" }
    callfunction pop
    push "r8", 0, "edge" callfunction setvariable
  )");
  EXPECT_EQ(Int("r1"), 1);
  EXPECT_EQ(Int("r2"), 1);
  EXPECT_EQ(Int("r3"), 2) << "a new value under the name";
  EXPECT_EQ(Int("r4"), 2) << "a local of the running call comes first";
  EXPECT_EQ(Int("r5"), 1) << "and is gone once the call returned";
  EXPECT_EQ(Int("r6"), 9) << "a removed name calls nothing";
  // Deleting f removes only that name; the function is still reached as one.
  EXPECT_EQ(Int("r7"), 1);
  // The callfunction after edge's body belongs to the top level and uses the 0 and "count" pushed
  // before the definition. edge pushes the same two entries but ends there, so its call gives
  // undefined and count runs once in all.
  EXPECT_EQ(Int("calls"), 1) << "a body that ends before the call runs only its own actions";
  EXPECT_TRUE(isUndefined(Var("r8")));
}

}  // namespace
