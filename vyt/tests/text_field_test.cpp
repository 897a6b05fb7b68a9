// Text fields over the display list: binding to variables, the members and their dirty bits, the
// layout requests the host receives, scrolling, auto-size, script-made fields and their formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_fixture.h"
#include "vyt/display.h"
#include "vyt/text_field.h"
#include "vyt/text_format.h"

namespace {

using vyttest::MovieMaker;

// What the fake host saw: requests and released handles in call order. The texts are copied into
// strings because a request only points into the field's own text, which later writes replace.
struct Layouts {
  std::vector<VytTextRenderRequest> requests;
  std::vector<std::string> texts;
  std::vector<std::pair<uintptr_t, uint32_t>> released;
  float grownWidth = 0;  // > 0: the host answers a box this wide
} g_layouts;

class TextFieldTest : public vyttest::DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    g_layouts = Layouts{};
    VytUserFunctions& t = VytHostCallbacks();
    t.textLayout = [](const void* p) -> void* {
      // The callback receives a const pointer, but the layout results go back in the same request,
      // so the const is cast away.
      auto* r = static_cast<VytTextRenderRequest*>(const_cast<void*>(p));
      g_layouts.requests.push_back(*r);
      g_layouts.texts.push_back(r->text);
      // Fixed answers make the expectations simple: three scroll positions, and 10 units of width
      // for each byte, so "hello" measures 50.
      r->maxscroll = 3;
      r->textWidth = 10.0f * static_cast<float>(std::string(r->text).size());
      r->textHeight = 12;
      if (g_layouts.grownWidth > 0) r->xmax = r->xmin + g_layouts.grownWidth;
      // Handles count up from 0x7001, so each layout has its own and none is null.
      return reinterpret_cast<void*>(0x7000 + g_layouts.requests.size());
    };
    t.textRelease = [](void* h, uint32_t flags) {
      g_layouts.released.emplace_back(reinterpret_cast<uintptr_t>(h), flags);
    };
  }
  // A movie whose frame runs the script and then places one edit-text character per {initial text,
  // variable} at depths 1, 2, ...; answers the field at depth 1.
  VytCIH* Fields(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& script = "") {
    MovieMaker m;
    std::vector<uint32_t> frame;
    if (!script.empty()) frame.push_back(m.Actions(script));
    // Characters are numbered from 1 and double as depths; after the loop index is one past the
    // last, which is the character count (three fields give 4).
    uint32_t index = 1;
    for (const auto& f : fields) {
      uint32_t text = f.first.empty() ? 0 : m.b.Text(f.first);
      uint32_t var = f.second.empty() ? 0 : m.b.Text(f.second);
      // The list begins at word 2 of the character record: the box 0, 0, 100, 20, then no font
      // (-1), align 0, size 14, and at the end the offsets of the initial text and the variable
      // name, with 0 for none.
      m.b.Character(index, 2, {vyttest::fbits(0), vyttest::fbits(0), vyttest::fbits(100), vyttest::fbits(20),
                               0xFFFFFFFFu, 0, vyttest::fbits(14), 0, 0, 0, 0, text, var});
      frame.push_back(m.Place(vyttest::kChar, index, static_cast<int32_t>(index), 0, 0, "f" + std::to_string(index)));
      ++index;
    }
    m.b.CharacterCount(index);
    Start(m, {frame});
    return At(root, 1);
  }
  VytCIH* Field(const std::string& initial, const std::string& variable, const std::string& script = "") {
    return Fields({{initial, variable}}, script);
  }
  VytEditTextInstance* Rec(VytCIH* f) { return VytTextFieldOf(f); }
  // Null means that the field leaves the name to the general members, which differs from a member
  // it answers with undefined; the two markers keep them apart.
  std::string Get(VytCIH* f, const char* member) {
    VytValue* v = f->GetNativeMember(member);
    if (!v) return "<general>";
    if (isUndefined(v)) return "<undefined>";
    QVStringC t;
    return ToText(v, t).c_str();
  }
};

TEST_F(TextFieldTest, BindingToVariables) {
  Fields({{"hello", "score"}, {"hello", "$1234"}, {"x", "name"}}, R"(push "name", "Kim" setvariable)");
  VytCIH* f = At(root, 1);
  ASSERT_TRUE(f && Rec(f));
  EXPECT_EQ(Get(f, "text"), "hello");
  EXPECT_EQ(Text("score"), "hello") << "binding a missing variable creates it with the initial text";
  EXPECT_EQ(Get(f, "variable"), "score");

  VytCIH* g = At(root, 2);
  EXPECT_EQ(Get(g, "text"), "$1234") << "a '$' name is shown as the text and never read";
  EXPECT_EQ(Var("$1234"), nullptr);

  VytCIH* h = At(root, 3);
  EXPECT_EQ(Get(h, "text"), "Kim");
  // The variable is changed behind the field's back, and the dirty word is set by hand to "laid
  // out", so the bit checked below can only come from the read of length.
  root->instance->members.Set("name", VytString::Create("Ali"));
  Rec(h)->dirty = kTextLaidOut;
  EXPECT_EQ(Get(h, "length"), "3");
  EXPECT_EQ(Rec(h)->dirty, kTextFromVariable) << "a new text from the variable clears the laid-out bit";
  EXPECT_TRUE(h->SetNativeMember("text", VytString::Create("Bo")));
  EXPECT_EQ(Text("name"), "Bo") << "writing the text writes the variable";
  // The write replaces the dirty word instead of adding to it, so the earlier from-variable bit is
  // gone.
  EXPECT_EQ(Rec(h)->dirty, 0x204u);
}

TEST_F(TextFieldTest, LayoutRequestsAndTheirDirtyBits) {
  VytCIH* f = Field("hello", "");
  EXPECT_EQ(Get(f, "textWidth"), "50");
  ASSERT_EQ(g_layouts.requests.size(), 1u);
  const VytTextRenderRequest& r = g_layouts.requests[0];
  // 0x6 is what placing the field leaves in the dirty word, so the first request carries it
  // unchanged.
  EXPECT_EQ(r.dirty, 0x6u);
  EXPECT_EQ(r.size, 14.0f);
  EXPECT_EQ(r.xmax, 100.0f);
  EXPECT_EQ(r.autoSize, 3);
  EXPECT_EQ(r.indent, -1);
  // The old handle is released before the request is filled in, so this is null in later requests
  // as well.
  EXPECT_EQ(r.previousHandle, nullptr);
  EXPECT_EQ(Get(f, "textHeight"), "12");
  EXPECT_EQ(g_layouts.requests.size(), 1u) << "nothing changed: no new layout";
  struct Write {
    const char* member;
    VytValue* value;
    uint32_t dirty;
  } writes[] = {
      {"background", VytInteger::Create(1), 0x20}, {"backgroundColor", VytInteger::Create(0x112233), 0x40},
      {"border", VytInteger::Create(1), 0x80},     {"borderColor", VytInteger::Create(0x445566), 0x100},
      {"textColor", VytInteger::Create(0xFF), 0x400}, {"wordWrap", VytInteger::Create(1), 0x1004},
      {"_width", VytInteger::Create(80), 0x4004},  {"_height", VytInteger::Create(30), 0x2004},
  };
  // Every pass ends with a layout, which resets the dirty word. The next write therefore shows its
  // own bits alone, and reading maxscroll passes them on with the released handle.
  for (const Write& w : writes) {
    EXPECT_TRUE(f->SetNativeMember(w.member, w.value)) << w.member;
    EXPECT_EQ(Rec(f)->dirty, w.dirty) << w.member;
    Get(f, "maxscroll");
    EXPECT_EQ(g_layouts.released.back().second, w.dirty) << "the old handle goes back with the dirty bits";
  }
  const VytTextRenderRequest& last = g_layouts.requests.back();
  // Colours are stored with the top byte forced to FF, while the member read masks it off again.
  EXPECT_EQ(last.backgroundColor, 0xFF112233u);
  EXPECT_EQ(last.border, 1u);
  EXPECT_EQ(last.textColor, 0xFF0000FFu);
  EXPECT_EQ(last.xmax, 80.0f);
  EXPECT_EQ(last.ymax, 30.0f);
  EXPECT_EQ(Get(f, "backgroundColor"), std::to_string(0x112233));
  EXPECT_EQ(Get(f, "type"), "dynamic");
  EXPECT_EQ(Get(f, "maxChars"), "<undefined>");
  EXPECT_EQ(Get(f, "hscroll"), "<general>");
  EXPECT_FALSE(f->SetNativeMember("textWidth", VytInteger::Create(5))) << "read-only";
  EXPECT_FALSE(f->SetNativeMember("_width", VytUndefinedValue()));

  size_t laidOut = g_layouts.requests.size(), released = g_layouts.released.size();
  VytFlushTextCaches();
  EXPECT_EQ(g_layouts.released.size(), released + 1) << "a language change drops the laid-out text";
  Get(f, "textWidth");
  EXPECT_EQ(g_layouts.requests.size(), laidOut + 1) << "... and the next read lays it out again";
}

TEST_F(TextFieldTest, ScrollStaysWithinTheLaidOutLines) {
  VytCIH* f = Field("a\nb\nc\nd\ne", "");
  struct Case {
    int32_t write;
    const char* reads;
  } cases[] = {{0, "1"}, {9, "3"}, {2, "2"}, {2, "2"}};
  // With the host answering 3 for maxscroll, 0 is raised to 1, 9 is lowered to 3, and 2 is taken
  // as it is.
  for (const Case& c : cases) {
    Get(f, "maxscroll");
    uint32_t before = Rec(f)->dirty;
    EXPECT_FALSE(f->SetNativeMember("scroll", VytInteger::Create(c.write))) << "also kept as an ordinary member";
    EXPECT_EQ(Get(f, "scroll"), c.reads) << c.write;
    if (c.write == 2 && before == Rec(f)->dirty) {
      EXPECT_EQ(Rec(f)->dirty, kTextLaidOut);
    }
  }
}

TEST_F(TextFieldTest, AutoSizeWordsAndPlacement) {
  VytCIH* f = Fields({{"hello", ""}, {"", ""}});
  Get(f, "textWidth");
  EXPECT_TRUE(f->SetNativeMember("autoSize", VytString::Create("TRUE")));
  EXPECT_EQ(Get(f, "autoSize"), "left");
  // Leaving "none" sets 0x8; a write from any other setting sets 0x10, as the unknown word below
  // shows.
  EXPECT_EQ(Rec(f)->dirty, 0x8u | 0x4u);
  Get(f, "textWidth");
  EXPECT_TRUE(f->SetNativeMember("autoSize", VytString::Create("sideways")));
  EXPECT_EQ(Get(f, "autoSize"), "left") << "an unknown word keeps the value";
  EXPECT_EQ(Rec(f)->dirty, 0x10u | 0x4u) << "... but still asks for a layout";
  f->SetNativeMember("autoSize", VytString::Create("center"));
  // From here the host answers a box 140 wide. Only the field's matrix shows the shift, since the
  // box keeps its left edge.
  g_layouts.grownWidth = 140;
  float x0 = f->matrix[4];
  Get(f, "textWidth");
  EXPECT_FLOAT_EQ(f->matrix[4], x0 - 20) << "a centred field growing from 100 to 140 moves 20 left";

  VytCIH* e = At(root, 2);
  e->SetNativeMember("autoSize", VytString::Create("left"));
  EXPECT_EQ(Get(e, "textWidth"), "0");
  EXPECT_EQ(Rec(e)->handle, VytEditTextInstance::EmptyHandle());
  // An auto-sized field without text never reaches the host and shrinks to 4 by 4 from its top
  // left corner.
  EXPECT_EQ(Rec(e)->box[2], 4.0f);
  EXPECT_EQ(Rec(e)->box[3], 4.0f);
}

// Arguments are pushed last first, so the second call reads as name "t", depth 3, x 8, y 50, width
// 100, height 20.
TEST_F(TextFieldTest, ScriptMadeFieldsAndFormats) {
  Field("x", "", R"(
    push 1, 2, 3, 4, 5, "t", 5, "_root" getvariable push "createTextField" callmethod pop
    push 20, 100, 50, 8, 3, "t", 6, "_root" getvariable push "createTextField" callmethod pop
  )");
  Frame();
  VytCIH* t = At(root, 3 + kVytScriptDepthBase);
  ASSERT_TRUE(t && Rec(t)) << "the six-argument call made the field at its script depth";
  EXPECT_EQ(VytChildList(root)->first->next->next, nullptr) << "the five-argument call made nothing";
  EXPECT_EQ(Var("t"), t);
  EXPECT_EQ(t->matrix[4], 8.0f);
  EXPECT_EQ(Rec(t)->box[2], 100.0f);
  EXPECT_EQ(Rec(t)->size, 12.0f);
  EXPECT_EQ(Rec(t)->dirty, 0x6u);

  VytTextFormat* bold = VytTextFormat::Create(VytTextFormatRecord());
  bold->AddRef();
  bold->SetNativeMember("bold", VytString::Create("true"));
  bold->SetNativeMember("size", VytInteger::Create(20));
  VytActionInterpreter& in = VytInterpreter();
  // Calls a method of the field and answers its result with a reference taken before the pop, so
  // the value outlives the stack slot. The caller has to release it.
  auto call = [&](const char* method, VytValue* a) {
    int n = a ? 1 : 0;
    if (a) in.Push(a);
    in.InvokeFunction(t, t->GetNativeMember(method), n);
    VytValue* r = in.At(0);
    r->AddRef();
    in.Pop();
    return r;
  };
  call("setTextFormat", bold)->Release();
  EXPECT_EQ(Rec(t)->size, 20.0f);
  // Only the format bits are masked, as the colour and alignment parts of the format may add
  // theirs.
  EXPECT_EQ(Rec(t)->dirty & 0x10004u, 0x10004u);
  bold->SetNativeMember("bold", VytString::Create("false"));
  call("setTextFormat", bold)->Release();
  EXPECT_TRUE(Rec(t)->format->style & VytTextFormatRecord::kBold) << "style bits once set stay set";
  VytValue* got = call("getTextFormat", nullptr);
  ASSERT_TRUE(isTextFormat(got));
  QVStringC s;
  EXPECT_STREQ(ToText(got->GetNativeMember("italic"), s).c_str(), "false") << "the styles always read as booleans";
  EXPECT_STREQ(ToText(got->GetNativeMember("size"), s).c_str(), "20");
  EXPECT_STREQ(ToText(got->GetNativeMember("align"), s).c_str(), "left");
  got->Release();
  VytValue* fresh = call("getNewTextFormat", nullptr);
  // The new format is a copy of what was given to the field; italic never was, so it reads
  // undefined where getTextFormat says false.
  EXPECT_TRUE(isUndefined(fresh->GetNativeMember("italic")));
  fresh->Release();
  bold->Release();
}

}  // namespace
