/*
 * Checks how the linker turns declaration texts into type descriptors and measures data with them.
 * ParseTypesText adds each finished structure to the linker, and FindType then gives its
 * descriptor, whose size is 0 when it depends on counts in the data. SizeOf reads those counts
 * from an instance; SizeOfChecked does so within given bounds. The fixture registers the built-in
 * types first, because the declarations refer to them, and each test has a linker of its own, so
 * names can be reused. The lexer is driven by itself at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvgl/core/linker.h"
#include "qvgl/core/types.h"

using namespace QvglCore;

namespace {

class Types : public ::testing::Test {
 protected:
  void SetUp() override { linker.RegisterBuiltins(); }
  const TypeDescriptor* type(const char* name) { return linker.FindType(name); }
  Linker linker;
};

}  // namespace

// A ptr takes 4 bytes whatever the host's pointers take, and an f64 is 8 bytes wide but aligned to
// 4.
TEST_F(Types, BuiltinsTakeSizeFromTheNameAndAlignmentFromTheNumber) {
  struct Case {
    const char* name;
    int32_t kind, size, alignment;
    bool plain;
  } cases[] = {
      {"String", kKindString, 4, 4, false}, {"AssetName", kKindAssetName, 4, 4, false},
      {"ptr", kKindPtr, 4, 4, false},       {"pad", kKindPad, 1, 1, true},
      {"i16", kKindI16, 2, 2, true},        {"i128", kKindI128, 16, 16, true},
      {"f64", kKindF64, 8, 4, true},
  };
  for (const Case& c : cases) {
    const TypeDescriptor* t = type(c.name);
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(t->kind, c.kind) << c.name;
    EXPECT_EQ(t->size, c.size) << c.name;
    EXPECT_EQ(t->alignment, c.alignment) << c.name;
    EXPECT_EQ(t->plain != 0, c.plain) << c.name;
  }
  const TypeDescriptor* ev = type("ExternalVariable");
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->size, 20);
  EXPECT_EQ(ev->plain, 0);
}

TEST_F(Types, StructureSizesFixedAndCounted) {
  ASSERT_EQ(linker.ParseTypesText("A { i32 n; f32 v[n]; }  B { i8 a; i32 b; }  H { i16 mCount; }"
                                  "D { H mHeader; i32 gap; f32 v[mHeader.mCount]; i8 tail[2]; }"),
            1);
  const TypeDescriptor* a = type("A");
  EXPECT_EQ(a->size, 0);
  // With n = 3, A measures 4 + 3 * 4 = 16 bytes; the descriptor alone can't know this.
  int32_t inst[4] = {3, 0, 0, 0};
  EXPECT_EQ(a->SizeOf(inst, 1), 16);
  const TypeDescriptor* b = type("B");
  EXPECT_EQ(b->alignment, 4);
  // Members are packed: 1 + 4 = 5 with no padding before b, and three in a row take 15. B has a
  // fixed size and needs no instance to be measured, hence the null.
  EXPECT_EQ(b->size, 5);
  EXPECT_EQ(b->SizeOf(nullptr, 3), 15);
  uint8_t d[64] = {};
  uint16_t count = 5;
  std::memcpy(d, &count, 2);
  EXPECT_EQ(type("D")->SizeOf(d, 1), 2 + 4 + 5 * 4 + 2);
  EXPECT_EQ(type("D")->EvaluatePath("mHeader.mCount", d), 5);
  EXPECT_EQ(type("D")->EvaluatePath("nothing", d), 0);
  // Measured over a place too small for them, fixed-size instances fail as counted ones do.
  WalkBounds small{d, d + 12, false, nullptr};
  // 12 bytes are available: two B take 10 and fit, three would take 15, and D with its count of 5
  // needs 28.
  EXPECT_EQ(b->SizeOfChecked(d, 2, small, 0), 10);
  EXPECT_EQ(b->SizeOfChecked(d, 3, small, 0), -1);
  EXPECT_EQ(type("D")->SizeOfChecked(d, 1, small, 0), -1);
}

TEST_F(Types, DeclarationErrors) {
  struct Case {
    const char* text;
    int32_t result;
  } cases[] = {
      {"E1, 1 { i32 x; }", kTypeBadFirstAlignment},
      {"E2 { Unknown x; }", kTypeUnknown},
      {"E3 { i32 x }", 0},
      {"E4 { i32 x[]; }", 0},
      {"E5, 3 { i32 x; }", 0},  // alignments are powers of two
      {"E6 { i32 x[-1]; }", 0},
      {"E7 ; { }", 0},
      {"E8 { i32", 0},
      {"E9 { i32 x[1000000000]; i32 y[1000000000]; }", 0},
  };
  // E1 and E2 have result codes of their own; the other errors here give 0. E9 is refused for its
  // size: its first member alone would take 4,000,000,000 bytes, beyond a signed 32-bit size.
  for (const Case& c : cases) {
    EXPECT_EQ(linker.ParseTypesText(c.text), c.result) << c.text;
    std::string name(c.text, 2);
    EXPECT_EQ(type(name.c_str()), nullptr) << c.text;  // the failed type is discarded
  }
  TypeDescriptor* i32 = linker.FindType("i32");
  EXPECT_EQ(i32->AddMember("i8", "x", 1), kTypeNotStruct);
}

TEST_F(Types, PointersDuplicatesAndPartialTexts) {
  ASSERT_EQ(linker.ParseTypesText("P { Undeclared** link; } Q { i32 first; } Q { f32 second; f32 third; }"), 1);
  // A pointer member takes the ptr type and its target is not looked up, so it may name a type
  // that is not declared.
  EXPECT_EQ(type("P")->members.At(0).type, type("ptr"));
  EXPECT_EQ(type("Q")->size, 4);  // the first declaration wins
  EXPECT_EQ(linker.ParseTypesText("R { i8 a; } S { i8 b;"), 0);
  EXPECT_NE(type("R"), nullptr);  // completed before the failure
  EXPECT_EQ(type("S"), nullptr);
}

TEST_F(Types, CommentsStandBetweenTokens) {
  // "/*/" closes itself: the member after it is read.
  EXPECT_EQ(linker.ParseTypesText("// line\nC1 /* { */ { i32 /*/ a; // b;\n } /*/ C2 { i8 b; }"), 1);
  EXPECT_EQ(type("C1")->size, 4);
  EXPECT_EQ(type("C2")->size, 1);
}

TEST_F(Types, SelfNestingIsMeasuredAsFailure) {
  ASSERT_EQ(linker.ParseTypesText("Loop { Loop inner; }  Tree { i32 n; Tree kids[n]; }"), 1);
  uint8_t buf[64] = {};
  // Loop has no finite size; measuring it gives -1 instead of recursing without end. Tree stops
  // where n is 0, which leaves just the 4 bytes of n.
  EXPECT_EQ(type("Loop")->SizeOf(buf, 1), -1);
  int32_t leaf[1] = {0};
  EXPECT_EQ(type("Tree")->SizeOf(leaf, 1), 4);
}

TEST_F(Types, CallbacksReachContainingStructures) {
  ASSERT_EQ(linker.ParseTypesText("Inner { i32 v; } Outer { Inner a; } Other { i8 x; }"), 1);
  EXPECT_EQ(linker.SetTypeCallbacks("Nope", nullptr, nullptr), kTypeUnknown);
  auto init = [](void*) {};
  // This also clears noCallbacks on Outer, though Outer was declared before the call, because it
  // holds an Inner.
  EXPECT_EQ(linker.SetTypeCallbacks("Inner", init, nullptr), 1);
  EXPECT_EQ(type("Inner")->noCallbacks, 0);
  EXPECT_EQ(type("Outer")->noCallbacks, 0);
  EXPECT_EQ(type("Other")->noCallbacks, 1);
}

TEST(TypeLexerTest, Tokens) {
  const char* text = "== != <= >= += -= *= /= ++ -- << >> && || -12 3.5e2f 7. _x a::b x_1 \"q\\tz\\\"\" / ; { } ~ 9";
  TypeLexer lex;
  lex.Init(text, std::strlen(text), true, false);
  std::vector<std::pair<int32_t, std::string>> got;
  for (int32_t t = lex.Next(); t != kTokEnd; t = lex.Next()) got.emplace_back(t, lex.TokenText());
  // With these flags a semicolon is a token. The suffix f of the real is dropped, a::b is one
  // identifier, a minus directly before digits belongs to the number, and escapes in a quoted text
  // are decoded.
  std::vector<std::pair<int32_t, std::string>> want = {
      {31, "=="}, {32, "!="}, {33, "<="}, {34, ">="}, {35, "+="}, {36, "-="}, {37, "*="}, {38, "/="},
      {39, "++"}, {40, "--"}, {41, "<<"}, {42, ">>"}, {43, "&&"}, {44, "||"}, {49, "-12"}, {50, "3.5e2"},
      {50, "7."}, {48, "_x"}, {48, "a::b"}, {48, "x_1"}, {51, "q\tz\""}, {14, "/"}, {16, ";"}, {28, "{"},
      {30, "}"}, {27, "~"}, {49, "9"}};
  EXPECT_EQ(got, want);

  lex.Init("-7 2.25", 7, true, false);
  lex.Next();
  EXPECT_EQ(lex.TokenInt(), -7);
  lex.Next();
  EXPECT_EQ(lex.TokenReal(), 2.25);
  // An integer asked of a real token is 0 and not the truncated 2.
  EXPECT_EQ(lex.TokenInt(), 0);

  // Semicolon comments, line counting, and bytes above 127 ending the text.
  lex.Init("a ; skipped\nb\n\xC3 c", 16, false, true);
  EXPECT_EQ(lex.Next(), kTokIdent);
  EXPECT_EQ(lex.Next(), kTokIdent);
  EXPECT_STREQ(lex.TokenText(), "b");
  EXPECT_EQ(lex.Next(), kTokEnd);
  EXPECT_EQ(lex.Line(), 3);

  // Token text holds at most 255 characters.
  std::string longName(300, 'k');
  lex.Init(longName.c_str(), longName.size(), true, false);
  EXPECT_EQ(lex.Next(), kTokIdent);
  EXPECT_EQ(std::strlen(lex.TokenText()), 255u);
}
