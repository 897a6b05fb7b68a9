// Render-state records: the statement texts, the setters, fields by offset and the cache of Apply.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "qvgl/render/statements.h"
#include "testkit/shape_writer.h"

using namespace host::gfx;

namespace {

// Flattens a list to text such as "A(1)B(2,3)", so one string comparison checks names, argument
// order and empty arguments together: "A=1,,2;" comes out as "A(1,,2)".
std::string describe(const StatementList& list) {
  std::string out;
  for (uint32_t i = 0; i < list.Count(); ++i) {
    const TextStatement& s = list.At(i);
    out += std::string(s.name) + "(";
    for (uint32_t a = 0; a < s.argumentCount; ++a) out += (a ? "," : "") + std::string(s.arguments[a]);
    out += ")";
    // The slot after the last argument must hold null, even for a statement whose only argument is
    // empty.
    EXPECT_EQ(s.arguments[s.argumentCount], nullptr);
  }
  return out;
}

// Compares two records through their getters rather than their bytes, so a mismatch in padding
// cannot matter. A field added to the record needs its own term here, or the tests that expect
// defaults will not notice it changing.
bool same(const GeoPrimState& a, const GeoPrimState& b) {
  // The two getters that answer through a pointer get variables preset to 0, so the comparison
  // never reads an unset value.
  int32_t ar = 0, br = 0, at = 0, bt = 0;
  a.GetAlphaCompareValue(&ar);
  b.GetAlphaCompareValue(&br);
  a.GetTransparencyMethod(&at);
  b.GetTransparencyMethod(&bt);
  return a.GetPrimitiveType() == b.GetPrimitiveType() && a.GetShading() == b.GetShading() &&
         a.GetCullEnable() == b.GetCullEnable() && a.GetCullDirection() == b.GetCullDirection() &&
         a.GetDepthTestMethod() == b.GetDepthTestMethod() && a.GetAlphaBlendMode() == b.GetAlphaBlendMode() &&
         a.GetAlphaTestEnable() == b.GetAlphaTestEnable() && ar == br &&
         a.GetAlphaTestMethod() == b.GetAlphaTestMethod() && a.GetTextureEnable() == b.GetTextureEnable() &&
         at == bt && a.GetFillMode() == b.GetFillMode() && a.GetBlendOperation() == b.GetBlendOperation() &&
         a.GetSourceBlend() == b.GetSourceBlend() && a.GetDestinationBlend() == b.GetDestinationBlend() &&
         a.GetPatchSegments() == b.GetPatchSegments() && a.GetZWrite() == b.GetZWrite();
}

}  // namespace

TEST(StatementListTest, TextsCutIntoStatements) {
  const struct {
    const char* text;
    const char* statements;
  } cases[] = {
      {"A=1;B=2,3", "A(1)B(2,3)"},
      {"", ""},
      {"no statement here", ""},
      {",;==A=1", "A(1)"},
      {"x,y;A=1", "A(1)"},        // text before a name and '=' is dropped
      {"A=1=2;B=", "A(2)B()"},    // a piece ended by a second '=' is dropped; an empty argument stays
      {"A=1,,2;", "A(1,,2)"},
      {"SHAPENAME=abcd,3;SetClampMode=QVGL::CM_WRAP", "SHAPENAME(abcd,3)SetClampMode(QVGL::CM_WRAP)"},
  };
  // Parse must accept all of these, including the empty text and the one without a statement;
  // finding nothing is not a failure.
  for (const auto& c : cases) {
    StatementList list;
    ASSERT_TRUE(list.Parse(c.text));
    EXPECT_EQ(describe(list), c.statements) << c.text;
  }
  // Only a null pointer is refused, and it leaves the list empty. The same list is then parsed
  // again, so a refusal must not spoil it for later use.
  StatementList list;
  EXPECT_FALSE(list.Parse(nullptr));
  EXPECT_EQ(list.Count(), 0u);
  // A text of separators only needs no more memory than its length says.
  std::string many(100000, ',');
  many += "A=1";
  ASSERT_TRUE(list.Parse(many.c_str()));
  EXPECT_EQ(describe(list), "A(1)");
  // A statement matches on its name and its argument count together.
  EXPECT_TRUE(list.At(0).Is("A", 1));
  EXPECT_FALSE(list.At(0).Is("A", 2));
}

// Gives the tests a record made from text, and checks on each call what the creation function
// hands back besides the record.
class GeoPrimStateTest : public ObjectTest {
 protected:
  // A record from a text, with its needs-release answer.
  GeoPrimState FromText(const char* text, bool* release = nullptr) {
    bool needsRelease = false;
    // Starts at a value other than 0, so that the check for 0 shows the call really wrote it.
    uint32_t extra = 99;
    GeoPrimState* s = GeoPrimState::CreateFromText(text, nullptr, &extra, &needsRelease);
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(extra, 0u);
    if (release) *release = needsRelease;
    // The record is copied out before it is freed, so the caller's value does not depend on the
    // freed one.
    GeoPrimState copy = *s;
    GeoPrimState::Free(s);
    return copy;
  }
};

TEST_F(GeoPrimStateTest, TextsSetTheirFieldsAndLeaveTheRestAtTheDefaults) {
  ASSERT_TRUE(MakeSystem());
  const struct {
    const char* text;
    std::function<bool(const GeoPrimState&)> check;
  } cases[] = {
      {"SetCullEnable=TRUE", [](const GeoPrimState& s) { return !s.GetCullEnable(); }},
      {"SetCullEnable=true", [](const GeoPrimState& s) { return s.GetCullEnable(); }},
      {"SetPrimitiveType=QVGL::PT_QUADLIST", [](const GeoPrimState& s) { return s.GetPrimitiveType() == -1; }},
      {"SetPrimitiveType=QVGL::PT_LINESTRIP", [](const GeoPrimState& s) { return s.GetPrimitiveType() == 3; }},
      {"PCEXTOBJ_SetAlphaBlend=QVGL::PCBF_ONE,QVGL::PCBF_ZERO",
       [](const GeoPrimState& s) { return s.GetSourceBlend() == 5 && s.GetDestinationBlend() == 6; }},
      {"PCEXTOBJ_SetAlphaBlend=QVGL::PCBF_ONE,QVGL::PCBF_ZERO,QVGL::PCBO_REVSUBTRACT",
       [](const GeoPrimState& s) {
         // Here ONE reads 2, ZERO reads 1 and REVSUBTRACT reads 3. The same two factors without an
         // operation, in the case before, give 5 and 6 instead, so the factor names count only in
         // the three-argument form.
         return s.GetSourceBlend() == 2 && s.GetDestinationBlend() == 1 && s.GetBlendOperation() == 3;
       }},
      {"SetAlphaBlendMode=QVGL::ABM_ADD",
       [](const GeoPrimState& s) {
         // A mode name sets the factors as well as the mode: 5 and 2, as in row 2 of the table in
         // the blend mode test below.
         return s.GetAlphaBlendMode() == 2 && s.GetSourceBlend() == 5 && s.GetDestinationBlend() == 2;
       }},
      {"SetDepthTestMethod=QVGL::DTM_ALWAYS;SetDepthTestMethod=QVGL::DTM_LESS",
       [](const GeoPrimState& s) { return s.GetDepthTestMethod() == 2; }},  // the later statement wins
      {"SetAlphaCompareValue=99999999999;SetAlphaTestMethod=QVGL::ATM_EQUAL",
       [](const GeoPrimState& s) {
         int32_t v = 0;
         // 99999999999 does not fit in 32 bits; it must stop at 2147483647 and not wrap round.
         return s.GetAlphaCompareValue(&v) && v == INT32_MAX && s.GetAlphaTestMethod() == 3;
       }},
      {"PCEXTOBJ_SetZWritesEnable=false", [](const GeoPrimState& s) { return s.GetZWrite() == 0; }},
      {"PCEXTOBJ_SetNumPatchSegments=2.5", [](const GeoPrimState& s) { return s.GetPatchSegments() == 2.5f; }},
      {"PCEXTOBJ_SetCullDirection=QVGL::PCCD_CW;PCEXTOBJ_SetFillMode=QVGL::PCFM_WIREFRAME",
       [](const GeoPrimState& s) { return s.GetCullDirection() == 0 && s.GetFillMode() == 2; }},
      {"PCEXTOBJ_SetBlendOperation=QVGL::PCBO_MAX", [](const GeoPrimState& s) { return s.GetBlendOperation() == 5; }},
      {"SetTextureCoordType=QVGL::TCT_UV;SetChromaColour=0xFF00FF;PCEXTOBJ_Unknown=1",
       [](const GeoPrimState& s) { return same(s, GeoPrimState()); }},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.check(FromText(c.text))) << c.text;
  // A text without '=' gives the defaults, and asks for no release.
  bool release = true;
  // Without '=' the text holds no statement at all, so even the setter's name has no effect.
  const GeoPrimState none = FromText("SetShading", &release);
  const GeoPrimState defaults;
  EXPECT_TRUE(same(none, defaults));
  EXPECT_FALSE(release);
  EXPECT_EQ(defaults.GetPrimitiveType(), 4);
  // -1 is neither off nor on: such a record takes the display's own z-write setting when applied,
  // as the Apply test shows.
  EXPECT_EQ(defaults.GetZWrite(), -1);
  FromText("UID=7;SetShading=QVGL::S_FLAT", &release);
  EXPECT_TRUE(release);
  // Bad value names are reported and read 0.
  g_reports.clear();
  EXPECT_EQ(FromText("SetShading=QVGL::S_PHONG").GetShading(), 0);
  EXPECT_EQ(FromText("SetShading=GOURAUD").GetShading(), 0);
  // One report for the unknown name with the prefix and one for the name without it. The assertion
  // stops the test before the vector is indexed if none arrived.
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0], "INTERNAL ERROR: Invalid GeoPrimState function parameter 'QVGL::S_PHONG'\n");
  EXPECT_EQ(GeoPrimState::ParsePCValueName("QVGL::PCBF_NONE"), 0);
  EXPECT_EQ(g_reports.back(), "INTERNAL ERROR: Invalid GeoPrimState value QVGL::PCBF_NONE\n");
  // The 0x prefix is required; bare digits read 0 instead of 255.
  EXPECT_EQ(GeoPrimState::ParseHex("0xff"), 255u);
  EXPECT_EQ(GeoPrimState::ParseHex("ff"), 0u);
}

TEST_F(GeoPrimStateTest, WithoutTheBlendOperationCapabilityTheOperationStaysAdd) {
  // The bit is cleared before the system is made and the text parsed, so both meet a device
  // without the capability. With it, the same text gives operation 5.
  script.caps.PrimitiveMiscCaps &= ~PMISCCAPS_BLENDOP;
  ASSERT_TRUE(MakeSystem());
  EXPECT_EQ(FromText("PCEXTOBJ_SetBlendOperation=QVGL::PCBO_MAX").GetBlendOperation(), 1);
}

TEST_F(GeoPrimStateTest, BlendModesSetTheirFactorsAndUnknownModesOnlyTheNumber) {
  GeoPrimState s;
  // Each row holds source factor, destination factor and operation for the mode of its index. One
  // record runs through all the modes, so each must overwrite what the previous one left; mode 5
  // alone moves the operation from 1 to 3.
  const int32_t expected[6][3] = {{2, 1, 1}, {5, 6, 1}, {5, 2, 1}, {5, 1, 1}, {9, 1, 1}, {2, 2, 3}};
  for (int mode = 0; mode < 6; ++mode) {
    EXPECT_TRUE(s.SetAlphaBlendMode(mode));
    EXPECT_EQ(s.GetSourceBlend(), expected[mode][0]) << mode;
    EXPECT_EQ(s.GetDestinationBlend(), expected[mode][1]) << mode;
    EXPECT_EQ(s.GetBlendOperation(), expected[mode][2]) << mode;
  }
  // The refused mode is still stored as the number, while the source factor stays at the 2 that
  // mode 5 set.
  EXPECT_FALSE(s.SetAlphaBlendMode(9));
  EXPECT_EQ(s.GetAlphaBlendMode(), 9);
  EXPECT_EQ(s.GetSourceBlend(), 2);
  EXPECT_FALSE(s.SetTextureCoordType(1));
}

TEST_F(GeoPrimStateTest, FieldsByOffsetFollowTheRecordsLayout) {
  GeoPrimState s;
  EXPECT_TRUE(s.SetField(4, 0));
  EXPECT_EQ(s.GetShading(), 0);
  EXPECT_TRUE(s.SetField(16, 8));
  EXPECT_EQ(s.GetDepthTestMethod(), 8);
  // 0x101 cut to its low byte is 1, so culling reads as enabled.
  EXPECT_TRUE(s.SetField(8, 0x101));  // a byte field keeps the low byte
  EXPECT_TRUE(s.GetCullEnable());
  EXPECT_TRUE(s.SetField(52, 2));
  EXPECT_EQ(s.GetSourceBlend(), 2);
  const GeoPrimState before = s;
  // 2 is not a multiple of four, and 0xFFFFFFFC plus a field's four bytes wraps to 0, so a range
  // check done by adding would let it through.
  for (uint32_t offset : {2u, 68u, 200u, 0xFFFFFFFCu}) {
    EXPECT_FALSE(s.SetField(offset, 1)) << offset;
    EXPECT_FALSE(GeoPrimState::IsFieldOffset(offset));
  }
  EXPECT_TRUE(same(s, before));
  // An image of the record reads back as the record.
  uint8_t image[GeoPrimState::kImageSize];
  // Copies the record's own leading bytes, so the members must keep the order and sizes that
  // FromImage reads; rearranging them breaks this round trip.
  std::memcpy(image, &s, sizeof(image));
  const GeoPrimState read = GeoPrimState::FromImage(image);
  EXPECT_TRUE(same(read, s));
}

TEST_F(GeoPrimStateTest, ApplySetsOnlyWhatChanged) {
  ASSERT_TRUE(MakeSystem());
  OpenDisplay();
  ASSERT_TRUE(opened);
  GeoPrimState s;
  s.SetShading(2);
  s.SetCullEnable(1);
  s.SetCullDirection(0);
  // Counting starts here, which keeps the states set while opening the display out of the numbers.
  size_t mark = script.Mark();
  EXPECT_TRUE(s.Apply());
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_SHADEMODE, SHADE_GOURAUD, mark), 1u);
  // Shading 2 drives two device states, Gouraud shading and specular.
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_SPECULARENABLE, 1u, mark), 1u);
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_CULLMODE, CULL_CW, mark), 1u);
  // The record never set a compare value, so 16 is the default going to the device.
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_ALPHAREF, 16u, mark), 1u);
  EXPECT_EQ(g_currentPrimitiveType, 4u);
  mark = script.Mark();
  s.Apply();
  // The device already holds every value, so a second Apply sends nothing.
  EXPECT_EQ(script.Count(Op::SetRenderState, mark), 0u) << script.Describe(mark);
  // Unknown shading and cull direction change nothing on the device, but are remembered.
  s.SetShading(7);
  s.SetCullDirection(5);
  s.SetPrimitiveType(2);
  mark = script.Mark();
  s.Apply();
  EXPECT_EQ(script.Count(Op::SetRenderState, mark), 0u) << script.Describe(mark);
  // The primitive type is not a device render state; it is kept in this global, and so changes
  // without a SetRenderState call.
  EXPECT_EQ(g_currentPrimitiveType, 2u);
  // z-writes: off, then the display's own again.
  GeoPrimState off, own;
  off.SetZWritesEnable(0);
  mark = script.Mark();
  off.Apply();
  // This record differs from the one applied before in more than z-writes, so the count is
  // narrowed to that one state.
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_ZWRITEENABLE, 0u, mark), 1u);
  own.Apply();
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_ZWRITEENABLE, 1u, mark), 1u);
  mark = script.Mark();
  // The record still says -1, yet nothing is sent again: the value it resolves to is already set.
  own.Apply();
  EXPECT_EQ(script.Count(Op::SetRenderState, mark), 0u);
  // A record with texturing off unbinds what a stage holds.
  TAR tar(nullptr);
  // A stage other than 0, so that unbinding only the first stage would fail the test.
  tar.SetStage(3);
  tar.Apply();
  GeoPrimState untextured;
  untextured.SetTextureEnable(0);
  mark = script.Mark();
  untextured.Apply();
  EXPECT_EQ(script.Count(Op::SetTexture, 3u, 0u, mark), 1u);
  // Exactly one SetTexture in total: stages that hold nothing are left alone.
  EXPECT_EQ(script.Count(Op::SetTexture, mark), 1u);
  EXPECT_EQ(TAR::StageTexture(3), nullptr);
}
