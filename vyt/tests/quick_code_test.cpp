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
      if (l.rfind("5:", 0) == 0) out += "trace " + l + "; ";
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
    push "o", 0, "object" newobject setvariable
    push "rfib", 20, 1, "fib" callfunction setvariable
    push "rsum", 10000, 1, "sum" callfunction setvariable
    push "rwith", 0, "withBlock" callfunction setvariable
  )");
  EXPECT_EQ(Int("rfib"), 6765);
  EXPECT_EQ(Int("rsum"), 10000 * 9999 / 2);
  EXPECT_EQ(Int("rwith"), 2);
  auto decoded = [&](const char* name) {
    VytValue* f = Var(name);
    return isScriptFunction(f) && static_cast<VytScriptFunctionBase*>(f)->quick != nullptr;
  };
  EXPECT_TRUE(decoded("fib"));
  EXPECT_TRUE(decoded("sum"));
  EXPECT_FALSE(decoded("withBlock")) << "a With block stays in the block loop";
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
