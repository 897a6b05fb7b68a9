// Script functions run from their decoded form must leave exactly what the block loop leaves: every
// script below runs once each way and the variables and traces are compared, with a few results also
// checked outright.
#include <gtest/gtest.h>

#include <string>

#include "script_fixture.h"
#include "vyt/action_queue.h"
#include "vyt/quick_code.h"

namespace {

using vyttest::host;

class QuickCodeTest : public vyttest::ScriptTest {
protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // Names found nowhere are reported too: a kept search must not hide a report the full one makes.
    VytHostCallbacks().nameNotFound = [](const char* name) { host().log.push_back(std::string("41:") + name); };
  }
  void TearDown() override {
    VytUseQuickCode(true);
    ScriptTest::TearDown();
  }
  // Level 0's variables (names, types, and the texts of primitive values) and the traces of one run.
  std::string RunAndDescribe(const char* script, bool quick) {
    VytUseQuickCode(quick);
    host().log.clear();
    Run(script);
    if (!level0->instance) return "not loaded";
    std::string out;
    VytNativeHash& h = level0->instance->members;
    for (int i = h.First(); i >= 0; i = h.Next(i)) {
      VytValue* v = h.GetAt(i);
      out += std::string(h.NameAt(i).c_str()) + "=" + std::to_string(v->getVtblIndex());
      if (isInteger(v) || isFloat(v) || isBoolean(v) || vytIs(v, kVytString) || isUndefined(v)) {
        QVStringC t;
        out += std::string(":") + ToText(v, t).c_str();
      }
      out += "; ";
    }
    for (const std::string& l : host().log)
      if (l.rfind("5:", 0) == 0 || l.rfind("41:", 0) == 0) out += "host " + l + "; ";
    EXPECT_EQ(VytInterpreter().depth, 0) << script;
    EXPECT_EQ(VytInterpreter().thisDepth, 0) << script;
    EXPECT_EQ(VytInterpreter().callDepth, 0) << script;
    return out;
  }
  void ExpectSameBothWays(const char* script) {
    std::string plain = RunAndDescribe(script, false);
    std::string quick = RunAndDescribe(script, true);
    EXPECT_EQ(quick, plain) << script;
  }
};

TEST_F(QuickCodeTest, DecodedFunctionsLeaveWhatTheBlockLoopLeaves) {
  const char* scripts[] = {
      // Runs over registers holding other types than whole numbers take the steps one by one.
      R"(function2 f(1:a, 2:b) regs=4 {
           push r:1, r:2 add2 storeregister 3 pop
           push "sum", r:3 setvariable
           push "diff", r:1, r:2 subtract
           push "prod", r:1, r:2 multiply
           push "inc", r:1 increment setvariable setvariable setvariable
           push r:1, r:2 less2 branchiffalse @no
           push "less", 1 setvariable
           @no push r:1, r:2 greater if @yes
           push "greater", 0 setvariable return
           @yes push "greater", 1 setvariable
         }
         push 2, 1, 2, "f" callfunction pop
         push "a", 1.5 setvariable
         push 2, "a" getvariable push 2, "f" callfunction pop
         push "x", "ab", "c", 2, "f" callfunction setvariable
         push undefined, 4, 2, "f" callfunction pop
         push true, 2147483647, 2, "f" callfunction pop
         push "10", 9, 2, "f" callfunction pop)",
      // Arithmetic on values already on the stack, stored into a register or returned at once, over
      // whole numbers at the edges and other types.
      R"(function2 ops(1:a, 2:b) regs=4 {
           push r:1, 0 add2 push r:2, 0 add2 add2 storeregister 3 pop
           push r:3 trace
           push r:1, 0 add2 push r:2, 0 add2 multiply storeregister 3 pop
           push r:3 trace
           push r:1, 0 add2 push r:2, 0 add2 subtract return
         }
         push "r1", 2147483647, 1, 2, "ops" callfunction setvariable
         push "r2", -5, 2147483647, 2, "ops" callfunction setvariable
         push "r3", "c", "ab", 2, "ops" callfunction setvariable
         push "r4", 2, 1.5, 2, "ops" callfunction setvariable
         push "r5", 4, undefined, 2, "ops" callfunction setvariable
         push "r6", true, "7", 2, "ops" callfunction setvariable)",
      // Calls: recursion, too few and too many arguments, a negative count, parameters as locals,
      // names that are not functions, a native function.
      R"(function2 fib(1:n) regs=2 {
           push r:1, 2 less2 branchiffalse @rec
           push r:1 return
           @rec push r:1, 1 subtract push 1, "fib" callfunction
           push r:1, 2 subtract push 1, "fib" callfunction
           add2 return
         }
         function plain(p, q) { push "p" getvariable push "q" getvariable add2 return }
         function2 caller() regs=3 {
           push "r1", 12, 1, "fib" callfunction setvariable
           push "r2", 5, 1, "plain" callfunction setvariable
           push "r3", 1, 2, 3, 3, "plain" callfunction setvariable
           push "r4", 7, -1, "plain" callfunction setvariable
           push "r5", 6, 0, "nosuch" callfunction setvariable
           push "n", 3 setvariable
           push "r6", 8, 0, "n" callfunction setvariable
           push "r7", 2.5, 1, "isNaN" callfunction setvariable
           push 30 storeregister 1 pop
           push "r8", r:1, 1, "fib" callfunction setvariable
         }
         push 0, "caller" callfunction pop)",
      // Returns: nothing on the stack, falling off the end.
      R"(function2 empty() { return }
         function2 off() { push 1 pop }
         function2 all() regs=2 {
           push "e", 9, 0, "empty" callfunction setvariable
           push "o", 0, "off" callfunction setvariable
         }
         push 0, "all" callfunction pop)",
      // Exceptions: caught around a decoded call, and a runaway recursion left uncaught.
      R"(function2 thrower(1:x) regs=2 { push r:1, 1 add2 throw }
         function2 deep(1:n) regs=2 { push r:1, 1 add2 push 1, "deep" callfunction return }
         try { push 41, 1, "thrower" callfunction pop } catch e { push "caught", "e" getvariable setvariable }
         push "after", 1 setvariable
         push 0, 1, "deep" callfunction pop)",
      // Truth of every kind of value in branches, and values kept on the stack across calls.
      R"(function2 truth(1:v) regs=2 { push r:1 if @t push 0 return @t push 1 return }
         function2 all() {
           push "t0", "0", 1, "truth" callfunction setvariable
           push "t1", "", 1, "truth" callfunction setvariable
           push "t2", "abc", 1, "truth" callfunction setvariable
           push "t3", undefined, 1, "truth" callfunction setvariable
           push "t4", 0.5, 1, "truth" callfunction setvariable
           push "t5", 0, 1, "truth" callfunction setvariable
           push "t6", true, 1, "truth" callfunction setvariable
           push "t7", "x", 1, "truth" callfunction push 1, "truth" callfunction setvariable
         }
         push 0, "all" callfunction pop)",
      // Locals, the constant pool, members and the short push forms inside a decoded body.
      R"(function2 misc(1:o) regs=3 {
           constants "k0", "k1"
           push "loc", 5 definelocal
           push pool:1, "loc" getvariable setvariable
           push r:1, "m", 7 setmember
           push "m", r:1 push "m" getmember setvariable
           pushint8 -3 pushint16 300 add2 pushint32 100000 add2 storeregister 2 pop
           push "short", r:2 setvariable
           pushconst8 0 push 1 setvariable
           push "arr", 3, 2, 1, 3 initarray setvariable
           push "len", "arr" getvariable push "length" getmember setvariable
           trace
         }
         push "o", 0, "object" newobject setvariable
         push "o" getvariable push 1, "misc" callfunction pop)",
      // A value stack that overflows inside a decoded call.
      R"(function2 flood() regs=2 { push 0 storeregister 1 pop @l push r:1 push r:1 increment storeregister 1 pop jump @l }
         push "before", 1 setvariable
         push 0, "flood" callfunction pop)",
      // A function a name holds is found again after the name changes; a call made while a call is
      // between its arguments.
      R"(function2 one() { push 1 return }
         function2 two() { push 2 return }
         function2 pick() regs=2 {
           push "f", "one" getvariable setvariable
           push "s1", 0, "f" callfunction setvariable
           push "f", "two" getvariable setvariable
           push "s2", 0, "f" callfunction setvariable
           push "s3", 10 push 0, "one" callfunction push 0, "two" callfunction add2 add2 setvariable
         }
         push 0, "pick" callfunction pop)",
  };
  for (const char* s : scripts) ExpectSameBothWays(s);
}

// Names kept where a search found them must be searched again whenever anything the search passed
// changes: every script changes something part-way through a loop and traces what each read finds.
TEST_F(QuickCodeTest, KeptNamesFollowEveryChange) {
  const char* scripts[] = {
      // Members: found on the prototype, then shadowed by an own member, deleted, the prototype
      // relinked, a member holding undefined, a missing member, and a "__proto__" loop.
      R"(function2 Base() {}
         push "Base" getvariable push "prototype" getmember push "m", 10 setmember
         function2 reads(1:o, 2:n) regs=5 {
           push 0 storeregister 4 pop
           @top push r:4, r:2 less2 branchiffalse @done
             push r:1, "m" getmember trace
             push r:1, "u" getmember trace
             push r:1, "nowhere" getmember trace
             push r:4, 1 equals2 branchiffalse @a
               push r:1, "m", 100 setmember
             @a push r:4, 2 equals2 branchiffalse @b
               push r:1, "u", undefined setmember
             @b push r:4, 3 equals2 branchiffalse @c
               push r:1, "m" delete pop
             @c push r:4, 4 equals2 branchiffalse @d
               push "Base" getvariable push "prototype" getmember push "m", 20 setmember
             @d push r:4, 5 equals2 branchiffalse @e
               push r:1, "__proto__", 0, "object" newobject setmember
             @e push r:4, 6 equals2 branchiffalse @f
               push r:1, "__proto__", r:1 setmember
             @f push r:4 increment storeregister 4 pop
             jump @top
           @done
         }
         push "o", 0, "Base" newobject setvariable
         push 8 push "o" getvariable push 2, "reads" callfunction pop)",
      // Timeline and global variables from a function: a global shadowed by a timeline variable, a
      // timeline variable shadowed by a local, strings and numbers past the shared ones.
      R"(push "t", 5000 setvariable
         push "_global" getvariable push "g", 5 setmember
         function2 tl(1:n) regs=3 {
           push 0 storeregister 2 pop
           @top push r:2, r:1 less2 branchiffalse @done
             push "t", "t" getvariable push "g" getvariable add2 setvariable
             push "t" getvariable trace
             push "g" getvariable trace
             push r:2, 1 equals2 branchiffalse @a
               push "g", 7 setvariable
             @a push r:2, 3 equals2 branchiffalse @b
               push "t", "local" definelocal
             @b push r:2 increment storeregister 2 pop
             jump @top
           @done
         }
         push 6, 1, "tl" callfunction pop
         push "tt", "t" getvariable setvariable
         push "gg", "_global" getvariable push "g" getmember setvariable)",
      // Named locals of a plain function, a variable that is no local (written on the timeline), and a
      // number read out of a variable before the variable changes (the copy keeps its value).
      R"(function loc(n) {
           push "s", 5000 definelocal
           push "i", 0 definelocal
           @top push "i" getvariable push "n" getvariable less2 branchiffalse @done
             push "s", "s" getvariable push "i" getvariable add2 setvariable
             push "tv", "s" getvariable setvariable
             push "i", "i" getvariable increment setvariable
             jump @top
           @done push "s" getvariable return
         }
         function2 alias() regs=3 {
           push "big", 100000 setvariable
           push "big" getvariable storeregister 1 pop
           push "copy", "big" getvariable setvariable
           push "big", "big" getvariable push 1 add2 setvariable
           push "big", "big" getvariable push 1 add2 setvariable
           push "reg", r:1 setvariable
         }
         push "ls", 300, 1, "loc" callfunction setvariable
         push 0, "alias" callfunction pop)",
      // Named locals kept in slots: read and written before they are defined (the timeline's), a
      // parameter and a local spelt in other cases, a parameter named twice, too few arguments, a
      // With block over an object, the global object and an array, a function without locals.
      R"(push "early", "timeline" setvariable
         push "w", "wobj" setvariable
         function slots(a, b, a) {
           push "early" getvariable trace
           push "early", "written" setvariable
           push "early", "local" definelocal
           push "EARLY" getvariable trace
           push "A" getvariable trace
           push "b" getvariable trace
           push "n", 4000 definelocal
           @loop push "n" getvariable push 4010 less2 branchiffalse @out
             push "n", "n" getvariable push 3 add2 setvariable
             push "N", "n" getvariable increment setvariable
             jump @loop
           @out push "n" getvariable trace
           push "o", 0 initobject setvariable
           push "o" getvariable with @w1
             push "w", 1 setvariable
             push "n", 2 setvariable
           @w1 push "w" getvariable trace
           push "n" getvariable trace
           push "_global" getvariable with @w2
             push "w", 3 setvariable
           @w2 push "w" getvariable trace
           push 0 initarray with @w3
             push "12abc", 5 setvariable
           @w3 push "early" getvariable return
         }
         push "r1", 1, 2, 3, 3, "slots" callfunction setvariable
         push "r2", 1, 1, "slots" callfunction setvariable
         push "tw", "w" getvariable setvariable
         push "gw", "_global" getvariable push "w" getmember setvariable)",
      // Closures: one that writes the local it closed over, two made by one function, a closure made
      // in a loop over a local changed every pass, closures called by value and by name (and a native
      // function and a number called from a register).
      R"(function counter(start) {
           push "c", "start" getvariable definelocal
           function () { push "c", "c" getvariable push 1 add2 setvariable push "c" getvariable return }
           return
         }
         function2 many(1:f, 2:n) regs=4 {
           push 0 storeregister 3 pop
           @top push r:3, r:2 less2 branchiffalse @done
             push 0, r:1 callfunction trace
             push r:3 increment storeregister 3 pop
             jump @top
           @done
         }
         function2 cm(1:n) regs=4 {
           push 0 storeregister 2 pop
           push 0 storeregister 3 pop
           @again push r:3, r:1 less2 branchiffalse @made
             push "k", r:3 definelocal
             push r:2, 1, 1
             function2 (1:x) regs=2 { push r:1 push "k" getvariable add2 return }
             callfunction add2 storeregister 2 pop
             push r:3 increment storeregister 3 pop
             jump @again
           @made push r:2 return
         }
         push "inc", 4990, 1, "counter" callfunction setvariable
         push "a", 0, "inc" callfunction setvariable
         push "inc2", 100, 1, "counter" callfunction setvariable
         push "b", 0, "inc2" callfunction setvariable
         push 12 push "inc" getvariable push 2, "many" callfunction pop
         push 2 push "isNaN" getvariable push 2, "many" callfunction pop
         push 2, 5, 2, "many" callfunction pop
         push "c", 0, "inc2" callfunction setvariable
         push "cm", 30, 1, "cm" callfunction setvariable)",
      // Arrays: elements past the shared numbers changed in place, an element also held elsewhere,
      // holes, negative and extreme indices, a text index, the length, writes past the end.
      R"(function2 arr(1:n) regs=5 {
           push 0, "Array" newobject storeregister 2 pop
           push 0 storeregister 3 pop
           @top push r:3, r:1 less2 branchiffalse @done
             push r:2, r:3, r:3 push 5000 add2 setmember
             push r:2, r:3 push r:2, r:3 getmember push 1 add2 setmember
             push r:3 increment storeregister 3 pop
             jump @top
           @done
           push "held", r:2, 1 getmember setvariable
           push r:2, 1 push r:2, 1 getmember push 1 add2 setmember
           push "a1", r:2, 1 getmember setvariable
           push "neg", r:2, -1 getmember setvariable
           push r:2, -3, 9 setmember
           push r:2, 12, 1 setmember
           push "len", r:2, "length" getmember setvariable
           push "hole", r:2, 10 getmember setvariable
           push "low", r:2, -2147483648 getmember setvariable
           push "txt", r:2, "3" getmember setvariable
           push "all", 0, r:2, "join" callmethod setvariable
         }
         push 6, 1, "arr" callfunction pop)",
      // With blocks: members of the block's object read and written, a name the object lacks (read
      // from the timeline, written into the object), a name found nowhere, a jump out of the block,
      // a nested block, a call by name inside a block, a block on undefined, on a number, on a path.
      R"(function2 w(1:o, 2:n) regs=4 {
           push 0 storeregister 3 pop
           push r:1 with @end
             @top push r:3, r:2 less2 branchiffalse @end
               push "x", "x" getvariable push 1 add2 setvariable
               push "y", "t" getvariable setvariable
               push "t" getvariable trace
               push "z" getvariable trace
               push 0, "show" callfunction trace
               push r:3 increment storeregister 3 pop
               push r:3, 3 equals2 branchiffalse @top
               jump @out
           @end
           push "x" getvariable trace
           @out
           push "x" getvariable trace
           push r:1, "x" getmember trace
           push r:1, "y" getmember trace
         }
         function2 nest(1:o, 2:p) regs=3 {
           push r:1 with @outer
             push "x" getvariable trace
             push r:2 with @inner
               push "x" getvariable trace
             @inner
             push "x" getvariable trace
           @outer
           push "x" getvariable trace
         }
         function2 show() { push "in show" return }
         push "t", "T" setvariable
         push "x", "X" setvariable
         push "o", "x", 1, 1 initobject setvariable
         push "p", "x", 2, 1 initobject setvariable
         push 5 push "o" getvariable push 2, "w" callfunction pop
         push 2, undefined, 2, "w" callfunction pop
         push 2, 7, 2, "w" callfunction pop
         push 2, "/", 2, "w" callfunction pop
         push "p" getvariable push "o" getvariable push 2, "nest" callfunction pop)",
      // Methods: through the prototype, "this" inside them, an own method shadowing the prototype's,
      // a member that is no function, a native method, a method of an object held only by the stack.
      R"(function2 Counter() flags=0x1 regs=2 { push r:1, "n", 5000 setmember }
         push "Counter" getvariable push "prototype" getmember push "add"
         function2 (2:k) flags=0x1 regs=3 {
           push r:1, "n", r:1, "n" getmember push r:2 add2 setmember
           push r:1, "n" getmember return
         }
         setmember
         push "Counter" getvariable push "prototype" getmember push "self"
         function2 () flags=0x1 regs=2 { push r:1 push "this" getvariable equals2 return }
         setmember
         function2 calls(1:c, 2:n) regs=4 {
           push 0 storeregister 3 pop
           @top push r:3, r:2 less2 branchiffalse @done
             push 3, 1, r:1, "add" callmethod trace
             push 0, r:1, "self" callmethod trace
             push r:3, 2 equals2 branchiffalse @s
               push r:1, "add"
               function2 (2:k) flags=0x1 regs=3 { push r:1, "n" getmember push r:2 subtract return }
               setmember
             @s push r:3, 4 equals2 branchiffalse @u
               push r:1, "add", 5 setmember
             @u push r:3 increment storeregister 3 pop
             jump @top
           @done
           push 1, 1, 0, "Counter" newobject push "add" callmethod trace
           push 4, 1, 0, "Array" newobject push "push" callmethod trace
         }
         push "c", 0, "Counter" newobject setvariable
         push 6 push "c" getvariable push 2, "calls" callfunction pop)",
      // Registers of a decoded call seen by functions that run in its frame (a plain function called
      // directly, a comparison a sort calls), registers read but never written while calls nest (the
      // register stack runs out at the same depth both ways), a collection while registers hold objects.
      R"(function touch() {
           push "seen", r:3 setvariable
           push "obj", r:5 setvariable
           push 77 storeregister 4 pop
           push 6000 storeregister 3 pop
         }
         function order(a, b) { push "cmp", r:3 setvariable push "a" getvariable push "b" getvariable subtract return }
         function2 outer() regs=6 {
           push 5000 storeregister 3 pop
           push 0, "object" newobject storeregister 5 pop
           push 0, "touch" callfunction pop
           push "after", r:4 setvariable
           push "r3", r:3 setvariable
           push r:3 increment storeregister 3 pop
           push 3, 1, 2, 3 initarray storeregister 2 pop
           push "order" getvariable push 1, r:2, "sort" callmethod pop
           push "sorted", r:2 setvariable
           push "r3b", r:3 setvariable
         }
         function2 deep(1:n) regs=2 {
           push r:1, 0 greater branchiffalse @stop
           push r:90 pop
           push r:1, 1 subtract push 1, "deep" callfunction pop
           @stop push "depth", r:1 setvariable
         }
         function2 keep(1:n) regs=4 {
           push 0, "object" newobject storeregister 2 pop
           push r:2, "v", r:1 setmember
           push "x" trace
           push "kept", r:2, "v" getmember setvariable
         }
         push 0, "outer" callfunction pop
         push 7, 1, "keep" callfunction pop
         push 300, 1, "deep" callfunction pop)",
      // A string a register builds, also held by a variable part-way (the variable keeps its text).
      R"(function2 build(1:n) regs=4 {
           push "" storeregister 2 pop
           push 0 storeregister 3 pop
           @top push r:3, r:1 less2 branchiffalse @done
             push r:2, "ab" add2 storeregister 2 pop
             push r:3, 2 equals2 branchiffalse @k
               push "kept", r:2 setvariable
             @k push r:3 increment storeregister 3 pop
             jump @top
           @done
           push "built", r:2 setvariable
           push 3 storeregister 2 pop
           push r:2, "ab" add2 storeregister 2 pop
           push "mixed", r:2 setvariable
         }
         push 5, 1, "build" callfunction pop)",
  };
  for (const char* s : scripts) ExpectSameBothWays(s);
}

TEST_F(QuickCodeTest, ResultsOfDecodedCalls) {
  VytUseQuickCode(true);
  Run(R"(
    function2 fib(1:n) regs=2 {
      push r:1, 2 less2 branchiffalse @rec
      push r:1 return
      @rec push r:1, 1 subtract push 1, "fib" callfunction
      push r:1, 2 subtract push 1, "fib" callfunction
      add2 return
    }
    function2 sum(1:n) regs=4 {
      push 0 storeregister 2 pop
      push 0 storeregister 3 pop
      @top push r:3, r:1 less2 branchiffalse @done
        push r:2, r:3 add2 storeregister 2 pop
        push r:3 increment storeregister 3 pop
        jump @top
      @done push r:2 return
    }
    function2 withBlock() { push "o" getvariable with @end push 1 pop @end push 2 return }
    function2 maker() { function2 (1:x) regs=2 { push r:1 return } return }
    function locals(n) {
      push "s", 0 definelocal
      @l push "n" getvariable push 0 greater branchiffalse @e
        push "s", "s" getvariable push "n" getvariable add2 setvariable
        push "n", "n" getvariable decrement setvariable
        jump @l
      @e push "s" getvariable return
    }
    push "o", 0, "object" newobject setvariable
    push "rfib", 20, 1, "fib" callfunction setvariable
    push "rsum", 10000, 1, "sum" callfunction setvariable
    push "rwith", 0, "withBlock" callfunction setvariable
    push "rloc", 100, 1, "locals" callfunction setvariable
    push "f1", 0, "maker" callfunction setvariable
    push "f2", 0, "maker" callfunction setvariable
    push "r1", 5, 1, "f1" callfunction setvariable
    push "r2", 6, 1, "f2" callfunction setvariable
  )");
  EXPECT_EQ(Int("rfib"), 6765);
  EXPECT_EQ(Int("rsum"), 10000 * 9999 / 2);
  EXPECT_EQ(Int("rwith"), 2);
  EXPECT_EQ(Int("rloc"), 5050);
  EXPECT_EQ(Int("r1"), 5);
  EXPECT_EQ(Int("r2"), 6);
  auto decoded = [&](const char* name) {
    VytValue* f = Var(name);
    return isScriptFunction(f) && static_cast<VytScriptFunctionBase*>(f)->quick != nullptr;
  };
  EXPECT_TRUE(decoded("fib"));
  EXPECT_TRUE(decoded("sum"));
  EXPECT_TRUE(decoded("withBlock"));
  EXPECT_TRUE(decoded("maker")) << "a function definition inside a body is decoded past";
  ASSERT_TRUE(decoded("locals"));
  EXPECT_EQ(VytQuickLocalCount(static_cast<VytScriptFunctionBase*>(Var("locals"))->quick), 2u)
      << "the parameter and the local live in slots";
  ASSERT_TRUE(decoded("f1") && decoded("f2"));
  EXPECT_EQ(static_cast<VytScriptFunctionBase*>(Var("f1"))->quick, static_cast<VytScriptFunctionBase*>(Var("f2"))->quick)
      << "two closures of one function record share one decoded form";
  Run(R"(function scoped(n) { push "s", 0 definelocal push 0, "s" getvariable newobject return }
         push "rs", 1, 1, "scoped" callfunction setvariable)");
  ASSERT_TRUE(decoded("scoped"));
  EXPECT_EQ(VytQuickLocalCount(static_cast<VytScriptFunctionBase*>(Var("scoped"))->quick), 0u)
      << "a construction by a class name searches the scope: the locals stay in it";
}

// A trace that collects garbage, as a host may do from any call back.
void collectingTrace(const char*, ...) { VytCollectGarbage(); }

TEST_F(QuickCodeTest, ACollectionDuringACallKeepsWhatTheCallersHold) {
  VytUseQuickCode(true);
  VytHostCallbacks().trace = collectingTrace;
  Run(R"(
    function2 inner() { push "now" trace }
    function2 outer() regs=2 {
      push 0, "object" newobject
      push 0, "inner" callfunction pop
      push "kept" stackswap setvariable
    }
    push 0, "outer" callfunction pop
  )");
  ASSERT_TRUE(isObject(Var("kept"))) << "the new object waited on the caller's stack while the callee ran";
  VytValue* outer = Var("outer");
  ASSERT_TRUE(isScriptFunction(outer));
  EXPECT_NE(static_cast<VytScriptFunctionBase*>(outer)->quick, nullptr);
}

}  // namespace
