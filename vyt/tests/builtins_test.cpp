// The String methods, the Math object, the global escape functions and the form encoding.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "script_fixture.h"
#include "vyt/form_encoding.h"

namespace {

// Calls native functions straight through the interpreter, so a table row needs no script. Call
// does the work; Method and MathCall look the function up by name and pass it on.
class BuiltinsTest : public vyttest::ScriptTest {
protected:
  // Calls a native method with the arguments in call order (the first ends on top of the stack) and
  // answers the result's text, or "<undefined>".
  std::string Call(VytValue* self, VytValue* fn, std::vector<VytValue*> args) {
    VytActionInterpreter& in = VytInterpreter();
    EXPECT_TRUE(fn && isNativeFunction(fn));
    // The expectation above has already failed by now; returning here keeps a missing method from
    // being invoked.
    if (!fn) return "<none>";
    // Pushes from the last argument to the first, which leaves the first on top as Call promises.
    for (auto it = args.rbegin(); it != args.rend(); ++it) in.Push(*it);
    in.InvokeFunction(self, fn, static_cast<int32_t>(args.size()));
    VytValue* r = in.At(0);
    // The stack's hold on the result ends with Pop, so a reference is taken first and given back
    // once text and kind are read.
    r->AddRef();
    in.Pop();
    std::string out = "<undefined>";
    if (!isUndefined(r)) {
      QVStringC t;
      out = ToText(r, t).c_str();
    }
    lastKind = r->getVtblIndex();
    r->Release();
    return out;
  }
  std::string Method(const char* text, const char* name, std::vector<VytValue*> args) {
    VytValue* s = VytString::Create(text);
    return Call(s, s->GetNativeMember(name), std::move(args));
  }
  std::string MathCall(const char* name, std::vector<VytValue*> args) {
    return Call(VytBuiltins::Math(), VytBuiltins::Math()->GetNativeMember(name), std::move(args));
  }
  // Kind of the latest result from Call. The next call overwrites it, so it is checked right after
  // the text.
  uint32_t lastKind = 0;
};

VytValue* i(int32_t v) { return VytInteger::Create(v); }
VytValue* f(float v) { return VytFloat::Create(v); }
VytValue* s(const char* t) { return VytString::Create(t); }

// Positions count characters, not bytes. A negative start counts from the end in slice and substr
// but becomes 0 in substring, which also swaps its bounds: (4, 1) gives "bcd". In substr(-8, 3) on
// six letters the start is -2, and two of the three characters fall before the text, leaving "a".
TEST_F(BuiltinsTest, StringMethodsCountCharacters) {
  // Five characters in six bytes, so a method that counted bytes would give other answers from
  // index 2 on.
  const char* hello = "h\xC3\xA9llo";
  struct Case {
    const char* text;
    const char* method;
    std::vector<VytValue*> args;
    const char* answer;
  } cases[] = {
      {hello, "charAt", {i(1)}, "\xC3\xA9"},
      {hello, "charCodeAt", {i(1)}, "233"},
      {hello, "substr", {i(1), i(3)}, "\xC3\xA9ll"},
      {hello, "charAt", {i(5)}, ""},
      {hello, "charAt", {i(6)}, "<undefined>"},
      {hello, "charAt", {i(-1)}, "<undefined>"},
      {hello, "charCodeAt", {i(5)}, "0"},
      {hello, "toUpperCase", {}, "H\xC3\x89LLO"},
      {"abcdef", "slice", {i(-3)}, "def"},
      {"abcdef", "slice", {i(2), i(-1)}, "cde"},
      {"abcdef", "slice", {i(4), i(2)}, ""},
      {"abcdef", "substring", {i(4), i(1)}, "bcd"},
      {"abcdef", "substring", {i(-2), i(2)}, "ab"},
      {"abcdef", "substring", {i(3), i(99)}, "def"},
      {"abcdef", "substr", {i(-2)}, "ef"},
      {"abcdef", "substr", {i(-8), i(3)}, "a"},
      {"abcdef", "substr", {i(2), i(0)}, ""},
      {"abcdef", "substr", {i(6)}, ""},
      {"abcb", "indexOf", {s("b"), i(2)}, "3"},
      {"abc", "indexOf", {s("")}, "0"},
      {"abc", "indexOf", {s("c"), i(-5)}, "2"},
      {"abc", "indexOf", {s("a"), i(3)}, "-1"},
      {"abc", "indexOf", {s("a"), i(9)}, "-1"},
      {"abc", "indexOf", {s("x")}, "-1"},
      {hello, "indexOf", {s("l")}, "2"},
      {"ab", "concat", {i(1), VytBoolean::Create(true)}, "ab1true"},
      {"ab", "concat", {}, "ab"},
      {"x", "fromCharCode", {i(72), i(8364)}, "H\xE2\x82\xAC"},
      {"x", "fromCharCode", {}, ""},
      {"abc", "slice", {}, "<undefined>"},
      {"abc", "substr", {}, "<undefined>"},
      {"abc", "substring", {}, "<undefined>"},
      {"abc", "indexOf", {}, "<undefined>"},
      {"abc", "lastIndexOf", {s("b")}, "<undefined>"},
  };
  for (auto& c : cases) EXPECT_EQ(Method(c.text, c.method, c.args), c.answer) << c.text << "." << c.method;

  // The literal is pieced together because a raw string would keep the \x escapes as plain
  // letters.
  Run(R"(push "n", "h)" "\xC3\xA9" R"(llo" push "length" getmember setvariable)");
  EXPECT_EQ(Int("n"), 5) << "length counts characters";
}

TEST_F(BuiltinsTest, StringMethodsFromScripts) {
  Run(R"(
    push "a", 2, 1, "abcdef" push "substr" callmethod setvariable
    push "b", 0, "AbC" push "toLowerCase" callmethod setvariable
    push "c", 8364, 1, "String" getvariable push "fromCharCode" callmethod setvariable
  )");
  EXPECT_EQ(Text("a"), "cdef");
  EXPECT_EQ(Text("b"), "abc");
  EXPECT_EQ(Text("c"), "\xE2\x82\xAC");
}

// Halves round away from zero. The kind matters too: round answers an integer, abs keeps an
// integer but turns a text into a float, and min and max answer floats even for two integers. Too
// few arguments give undefined.
TEST_F(BuiltinsTest, MathAnswers) {
  struct Case {
    const char* method;
    std::vector<VytValue*> args;
    const char* answer;
    uint32_t kind;
  } cases[] = {
      {"round", {f(2.5f)}, "3", kVytInteger},
      {"round", {f(-2.5f)}, "-3", kVytInteger},
      {"round", {f(-0.4f)}, "0", kVytInteger},
      {"round", {f(0.49f)}, "0", kVytInteger},
      {"abs", {i(-5)}, "5", kVytInteger},
      {"abs", {s("-2.5")}, "2.500000", kVytFloat},
      {"min", {i(3), i(3)}, "3", kVytFloat},
      {"min", {f(NAN), i(1)}, "1", kVytFloat},
      {"min", {i(1), i(2)}, "1", kVytFloat},
      {"max", {i(1), i(2)}, "2", kVytFloat},
      {"pow", {i(2), i(10)}, "1024", kVytFloat},
      {"sin", {}, "<undefined>", kVytNone},
      {"atan2", {i(1)}, "<undefined>", kVytNone},
  };
  for (auto& c : cases) {
    EXPECT_EQ(MathCall(c.method, c.args), c.answer) << c.method;
    EXPECT_EQ(lastKind, c.kind) << c.method;
  }
  VytActionInterpreter& in = VytInterpreter();
  // Pushed first, so NaN is the second argument and 1 the first. The table has the other order for
  // min, where the NaN comes first and 1 is the answer.
  in.Push(f(NAN));
  in.Push(i(1));
  in.InvokeFunction(VytBuiltins::Math(), VytBuiltins::Math()->GetNativeMember("max"), 2);
  EXPECT_TRUE(std::isnan(ToNumber(in.At(0)))) << "a NaN second argument is the answer";
  in.Pop();
  // With 1 on top y is 1 and x is 0, a quarter turn; the reverse order would give 0.
  in.Push(i(0));
  in.Push(i(1));
  in.InvokeFunction(VytBuiltins::Math(), VytBuiltins::Math()->GetNativeMember("atan2"), 2);
  EXPECT_NEAR(ToNumber(in.At(0)), 1.5708, 1e-4) << "atan2 takes y first";
  in.Pop();
  for (int k = 0; k < 50; ++k) {
    in.InvokeFunction(VytBuiltins::Math(), VytBuiltins::Math()->GetNativeMember("random"), 0);
    float r = ToNumber(in.At(0));
    // Both ends are allowed, so 1.0 itself counts as a valid answer.
    EXPECT_TRUE(r >= 0.0f && r <= 1.0f) << r;
    in.Pop();
  }
  EXPECT_EQ(VytBuiltins::Math()->GetNativeMember("PI"), nullptr) << "Math has no constants";
}

// Malformed escapes have fixed results: a lone % at the end stays, a single hex digit is taken as
// the whole value, and a character that is no hex digit is swallowed, so "%4z!" gives the byte 4
// and then "!". An escape worth zero adds nothing to the text.
TEST_F(BuiltinsTest, FormEncoding) {
  struct Case {
    const char* in;
    const char* out;
  } escapes[] = {{"a b/c", "a%20b%2Fc"}, {"\t", "%09"}, {"\xC3\xA9", "%C3%A9"}, {"Az09", "Az09"}, {"", ""}},
    unescapes[] = {{"a+b%20c", "a b c"}, {"%41", "A"}, {"50%", "50%"}, {"%4", "\x04"}, {"%4z!", "\x04!"},
                   {"%zA", "A"}, {"%z", ""}, {"%c3%A9", "\xC3\xA9"}, {"%00x", "x"}};
  for (auto& c : escapes) {
    QVStringC t(c.in);
    EscapeText(t);
    EXPECT_STREQ(t.c_str(), c.out) << c.in;
    // Works on the text just escaped, so each row also checks the way back.
    UnescapeText(t);
    EXPECT_STREQ(t.c_str(), c.in) << "escaping and unescaping give the text back";
  }
  for (auto& c : unescapes) {
    QVStringC t(c.in);
    UnescapeText(t);
    EXPECT_STREQ(t.c_str(), c.out) << c.in;
  }

  QVStringC name, value;
  const char* text = "a=1&b=hello%20world&x=1=2";
  // The answer points to where the next pair starts, so it is fed back in until the text runs out.
  const char* p = ReadNextPair(text, name, value);
  EXPECT_STREQ(name.c_str(), "a");
  EXPECT_STREQ(value.c_str(), "1");
  p = ReadNextPair(p, name, value);
  EXPECT_STREQ(value.c_str(), "hello world");
  p = ReadNextPair(p, name, value);
  EXPECT_STREQ(name.c_str(), "x=1") << "the last = splits the pair";
  EXPECT_STREQ(value.c_str(), "2");
  // Stops before the next line reads through a null pointer.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, 0) << "the end of the text is answered after the last pair";
  EXPECT_EQ(ReadNextPair(p, name, value), nullptr);
  EXPECT_EQ(ReadNextPair("flag&b=2", name, value), nullptr) << "a pair without = stops the reading";
  EXPECT_EQ(ReadNextPair(nullptr, name, value), nullptr);
}

// A plus sign becomes a space while %2B becomes a plus sign. A number, an object or no argument at
// all gives an empty string.
TEST_F(BuiltinsTest, GlobalEscapeFunctions) {
  Run(R"(
    push "e", "a b", 1, "escape" callfunction setvariable
    push "u", "a%2Bb+c", 1, "unescape" callfunction setvariable
    push "n", 12, 1, "unescape" callfunction setvariable
    push "none", 0, "escape" callfunction setvariable
    push "obj", 0, "object" newobject push 1, "escape" callfunction setvariable
  )");
  EXPECT_EQ(Text("e"), "a%20b");
  EXPECT_EQ(Text("u"), "a+b c");
  for (const char* name : {"n", "none", "obj"}) {
    // Checks the kind first, since an undefined result could also read as empty text.
    ASSERT_TRUE(vytIs(Var(name), kVytString)) << name;
    EXPECT_EQ(Text(name), "") << name;
  }
}

// The answers follow conversion to a number, with exceptions: isNaN says false for a float that is
// NaN, and Boolean says false for the boolean true. Texts are judged by their numeric value, so
// "2" is true while "0" and "abc" are false.
TEST_F(BuiltinsTest, IsNaNAndBoolean) {
  VytValue* isNaN = VytGlobalFunction("isNaN");
  VytValue* boolean = VytGlobalFunction("Boolean");
  VytValue* none = VytUndefinedValue();
  // Set before the table runs, because the answer for undefined depends on the script version; the
  // last check repeats that case under version 6.
  VytSetScriptVersion(7);
  struct Case {
    VytValue* fn;
    std::vector<VytValue*> args;
    const char* answer;
  } cases[] = {
      {isNaN, {s("12")}, "false"},     {isNaN, {s("12ab")}, "true"},  {isNaN, {s("")}, "true"},
      {isNaN, {s("0x1A")}, "false"},   {isNaN, {f(NAN)}, "false"},    {isNaN, {}, "true"},
      {isNaN, {VytExtObject::CreateNewVytObject()}, "true"},
      {isNaN, {none}, "true"},  // version 7
      {boolean, {s("0")}, "false"},    {boolean, {s("2")}, "true"},   {boolean, {s("abc")}, "false"},
      {boolean, {i(0)}, "false"},      {boolean, {f(0.5f)}, "true"},  {boolean, {none}, "false"},
      {boolean, {VytExtObject::CreateNewVytObject()}, "true"},        {boolean, {}, "<undefined>"},
      {boolean, {VytBoolean::Create(true)}, "false"},
  };
  for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k)
    EXPECT_EQ(Call(VytUndefinedValue(), cases[k].fn, cases[k].args), cases[k].answer) << "case " << k;
  VytSetScriptVersion(6);
  EXPECT_EQ(Call(VytUndefinedValue(), isNaN, {none}), "false") << "version 6 takes undefined for a number";
}

}  // namespace
