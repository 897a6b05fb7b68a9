// Effects: descriptions written word by word, validated against the recording device, techniques
// selected per slot, assignments applied at draw time.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "qvgl/render/effect.h"

using namespace host::gfx;

namespace effect_test {

using Words = std::vector<uint32_t>;

// Assignments.
Words vertexFormat(uint32_t fvf) { return {8, 1, fvf}; }
Words pixelShader(uint32_t major, uint32_t minor) { return {7, 2, ps_version(major, minor), SHADER_END}; }
Words noPixelShader() { return {7, 0}; }
Words field(uint32_t offset, uint32_t value) { return {5, offset, value}; }
Words binding(uint32_t stage, uint32_t index) { return {3, stage, index}; }
// A block whose stage 0 runs the colour operation and selects the texture's alpha; the others are off.
Words stageBlock(uint32_t colourOp = TOP_MODULATE, uint32_t colourArg1 = TA_TEXTURE, uint32_t highest = 0,
                 uint32_t result = TA_CURRENT) {
  Words w = {4};
  for (uint32_t s = 0; s < 8; ++s) {
    const bool on = s == 0;
    const uint32_t stage[17] = {on ? colourOp : TOP_DISABLE, TA_CURRENT, colourArg1, TA_CURRENT,
                                on ? TOP_SELECTARG1 : TOP_DISABLE, TA_CURRENT, TA_TEXTURE, TA_CURRENT, result,
                                0, 0, 0, 0, s, 0, 0, 0};
    w.insert(w.end(), stage, stage + 17);
  }
  w.push_back(highest);
  return w;
}

Words join(std::initializer_list<Words> parts) {
  Words out;
  for (const Words& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Pass {
  Words extra;  // assignments before the three every pass carries
  Words shader = noPixelShader();
  Words block = stageBlock();
};
struct Technique {
  uint32_t group = 0;
  std::vector<Words> assignments;
  std::vector<Pass> passes = {Pass()};
};

// A description: slots, the declaration of one float3 position, then the techniques.
Words describe(uint32_t slots, const std::vector<Technique>& techniques) {
  Words w = {slots, 0, 3, vsd_stream(0), vsd_reg(0, VSDT_FLOAT3), VSD_END, static_cast<uint32_t>(techniques.size())};
  for (const Technique& t : techniques) {
    w.insert(w.end(), {0u, t.group, static_cast<uint32_t>(t.assignments.size()), 0u});
    for (const Words& a : t.assignments) w.insert(w.end(), a.begin(), a.end());
    w.push_back(static_cast<uint32_t>(t.passes.size()));
    for (const Pass& p : t.passes) {
      const uint32_t extras = p.extra.empty() ? 0 : 1;
      w.insert(w.end(), {0u, extras, 0u, 0u});
      w.insert(w.end(), p.extra.begin(), p.extra.end());
      const Words three = join({vertexFormat(FVF_XYZ | FVF_DIFFUSE), p.shader, p.block});
      w.insert(w.end(), three.begin(), three.end());
    }
  }
  return w;
}

class EffectTest : public ObjectTest {
 protected:
  ETTObject* Make(const Words& w) { return QVGL::New<ETTObject>("test", w.data(), w.size() * 4); }
};


TEST_F(EffectTest, TheFirstTechniqueTheDeviceCanRunIsSelected) {
  Open();
  Technique needsNewer;
  needsNewer.passes[0].shader = pixelShader(1, 4);  // the device runs 1.1
  ETTObject* e = Make(describe(1, {needsNewer, Technique(), Technique(), Technique()}));
  EXPECT_EQ(e->GetTechniqueCount(), 4u);
  EXPECT_FALSE(e->IsTechniqueValid(0));
  EXPECT_TRUE(e->IsTechniqueValid(1));
  EXPECT_EQ(e->GetSelectedIndex(0), 1);
  QVGL::Delete(e);
  // A technique the device's own validation refuses is passed over as well.
  script.Queue(Op::ValidateDevice, E_FAIL);
  e = Make(describe(1, {Technique(), Technique()}));
  EXPECT_EQ(e->GetSelectedIndex(0), 1);
  QVGL::Delete(e);
  // A lost device during validation is handled and asked again.
  script.Queue(Op::ValidateDevice, ERR_DEVICELOST);
  e = Make(describe(1, {Technique()}));
  EXPECT_EQ(e->GetSelectedIndex(0), 0);
  QVGL::Delete(e);
}

TEST_F(EffectTest, EachSlotSearchesFromTheStartOfItsGroup) {
  Open();
  Technique a, b;
  b.group = 1;
  ETTObject* e = Make(describe(2, {a, a, b, b}));
  EXPECT_EQ(e->GetSelectedIndex(0), 0);
  EXPECT_EQ(e->GetSelectedIndex(1), 2);
  EXPECT_EQ(e->GetSelectedIndex(2), -1);  // no such slot
  QVGL::Delete(e);
  // A slot with nothing valid selects nothing, says so once, and draws nothing.
  Technique refused;
  refused.passes[0].extra = field(200, 1);
  e = Make(describe(2, {a, refused}));
  EXPECT_EQ(e->GetSelectedIndex(0), 0);
  EXPECT_EQ(e->GetSelectedIndex(1), -1);
  EXPECT_TRUE(reported("no technique of slot 1"));
  e->SetCurrentSlot(1);
  GeoPrimState state;
  EXPECT_EQ(e->BeginTechnique(&state), 0u);
  e->ApplyPass(0, &state);
  e->SetCurrentSlot(7);
  EXPECT_EQ(e->BeginTechnique(&state), 0u);
  QVGL::Delete(e);
}

TEST_F(EffectTest, StageBlocksApplyOnlyInPassesAndFieldsOnlyAtTheirOffsets) {
  Open();
  Technique t;
  t.assignments = {stageBlock(TOP_MODULATE2X), field(4, 0)};  // shading flat
  t.passes[0].extra = field(48, BLENDOP_REVSUBTRACT);
  t.passes[0].block = stageBlock(TOP_SELECTARG2, TA_TEXTURE);
  t.passes.push_back(Pass());
  ETTObject* e = Make(describe(1, {t}));
  ASSERT_EQ(e->GetSelectedIndex(0), 0);
  QVGL::ResetBindingsCache();  // the validation left the shader bound
  TextureStageBlock::Reset();
  GeoPrimState state;
  size_t mark = script.Mark();
  EXPECT_EQ(e->BeginTechnique(&state), 2u);
  EXPECT_EQ(state.GetShading(), 0);
  // Not at the technique level.
  EXPECT_EQ(script.Count(Op::SetTextureStageState, 0u, TSS_COLOROP, mark), 0u);
  e->ApplyPass(0, &state);
  EXPECT_EQ(script.Count(Op::SetTextureStageState, 0u, TSS_COLOROP, TOP_SELECTARG2, mark), 1u);
  EXPECT_EQ(script.Count(Op::SetTextureStageState, 0u, TSS_COLOROP, TOP_MODULATE2X, mark), 0u);
  EXPECT_EQ(state.GetBlendOperation(), 3);
  EXPECT_EQ(script.Count(Op::SetVertexShader, FVF_XYZ | FVF_DIFFUSE, mark), 1u);
  mark = script.Mark();
  e->ApplyPass(5, &state);  // no such pass
  EXPECT_EQ(script.Count(Op::SetTextureStageState, mark), 0u);
  QVGL::Delete(e);
}

TEST_F(EffectTest, ATextureBindingPutsTheBoundRecordOnItsStage) {
  Open();
  Technique t;
  t.assignments = {binding(2, 1)};
  ETTObject* e = Make(describe(1, {t}));
  ASSERT_EQ(e->GetSelectedIndex(0), 0);
  TAR tar(nullptr);
  g_textureStageBindings[1] = &tar;
  GeoPrimState state;
  const size_t mark = script.Mark();
  e->BeginTechnique(&state);
  EXPECT_EQ(tar.GetStage(), 2u);
  EXPECT_EQ(script.Count(Op::SetTexture, 2u, mark), 1u);
  g_textureStageBindings[1] = nullptr;
  QVGL::Delete(e);
}

TEST_F(EffectTest, AStageEmptiedForADiffuseOnlyBlockTakesItsTextureAgainAtTheNextApply) {
  Open();
  QVGL::ResetBindingsCache();
  TextureStageBlock::Reset();
  TAR::ResetStageCaches();
  TAR tar(nullptr);
  tar.Apply();
  TextureStageBlock diffuse = TextureStageBlock::Defaults();
  diffuse.states[0][TextureStageBlock::kColourOp] = TOP_SELECTARG1;
  diffuse.states[0][TextureStageBlock::kColourArg1] = TA_DIFFUSE;
  size_t mark = script.Mark();
  diffuse.Apply();
  EXPECT_EQ(script.Count(Op::SetTexture, 0u, mark), 1u) << "the diffuse-only stage is emptied";
  // The same record again: the stage no longer holds its texture, so it is bound once more (a draw of it
  // would otherwise show no texture).
  TextureStageBlock::Defaults().Apply();
  mark = script.Mark();
  tar.Apply();
  EXPECT_EQ(script.Count(Op::SetTexture, 0u, mark), 1u);
  tar.Apply();
  EXPECT_EQ(script.Count(Op::SetTexture, 0u, mark), 1u) << "and not again while the stage holds it";
}

TEST_F(EffectTest, AssignmentsAreCheckedAgainstTheCapabilities) {
  Caps caps = script.caps;
  ETTStateAssignment a;
  auto check = [&](Words words, uint32_t adapter = 0) {
    a = ETTStateAssignment();
    a.kind = words[0];
    if (a.kind == ETTStateAssignment::kStageBlock) {
      a.block = reinterpret_cast<TextureStageBlock*>(words.data() + 1);
    } else {
      a.first = words[1];
      a.second = words[2];
    }
    return a.IsSupported(caps, adapter);
  };
  EXPECT_TRUE(check(field(4, 0)));      // shading: any value
  EXPECT_FALSE(check(field(200, 0)));   // no field there
  EXPECT_FALSE(check(field(6, 0)));
  EXPECT_TRUE(check(field(16, CMP_LESS)));
  EXPECT_FALSE(check(field(16, 9)));
  EXPECT_TRUE(check(field(56, BLEND_BOTHINVSRCALPHA)));
  EXPECT_FALSE(check(field(52, 14)));
  EXPECT_TRUE(check(binding(7, 0)));
  EXPECT_FALSE(check(binding(8, 0)));
  EXPECT_FALSE(check(binding(0, 8)));
  EXPECT_TRUE(check(stageBlock()));
  EXPECT_FALSE(check(stageBlock(27)));                 // no such operation
  EXPECT_FALSE(check(stageBlock(TOP_MODULATE, TA_TEXTURE, 8)));  // past the stages
  EXPECT_TRUE(check(stageBlock(TOP_MODULATE, TA_TFACTOR)));
  EXPECT_FALSE(check(stageBlock(TOP_MODULATE, TA_TFACTOR), 0x10025050u));  // a factor this adapter gets wrong
  caps.MaxTextureBlendStages = 1;
  EXPECT_FALSE(check(binding(1, 0)));
  caps.PrimitiveMiscCaps &= ~(PMISCCAPS_BLENDOP | PMISCCAPS_TSSARGTEMP);
  EXPECT_FALSE(check(field(48, 1)));
  EXPECT_FALSE(check(stageBlock(TOP_MODULATE, TA_TEMP)));
  EXPECT_FALSE(check(stageBlock(TOP_MODULATE, TA_TEXTURE, 0, TA_TEMP)));
  caps.TextureOpCaps &= ~cap_bit(TOP_MODULATE2X);
  EXPECT_FALSE(check(stageBlock(TOP_MODULATE2X)));
  a.block = nullptr;
}

TEST_F(EffectTest, DamagedDescriptionsGiveSlotsThatSelectNothing) {
  Open();
  const Words good = describe(2, {Technique(), Technique()});
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    Words w(good.begin(), good.begin() + static_cast<long>(cut));
    ETTObject* e = Make(w);
    EXPECT_EQ(e->GetSelectedIndex(0), -1) << cut;
    QVGL::Delete(e);
  }
  const Words broken[] = {
      {1000, 0, 0, 0},                            // too many slots
      {1, 0, 5000, 0},                            // a declaration longer than the description
      {1, 0, 0, 0xFFFFFFFF},                      // more techniques than words
      join({{1, 0, 0, 1, 0, 0, 1, 0}, {9, 1}}),   // an unknown assignment kind
      join({{1, 0, 0, 1, 0, 0, 0xFFFFFFFF, 1}}),  // more assignments than words
  };
  for (const Words& w : broken) {
    ETTObject* e = Make(w);
    EXPECT_EQ(e->GetTechniqueCount(), 0u);
    EXPECT_EQ(e->GetSelectedIndex(0), -1);
    GeoPrimState state;
    EXPECT_EQ(e->BeginTechnique(&state), 0u);
    QVGL::Delete(e);
  }
  // A declaration whose constant token claims words past its end is refused for the vertex shader
  // without its data being read from beyond the declaration (the end the effect adds included).
  {
    g_reports.clear();
    Technique t;
    t.assignments = {{6, 2, vs_version(1, 1), SHADER_END}};
    Words w = describe(1, {t});
    w[2] = 1;
    w[3] = vsd_const(0, 1);
    w.erase(w.begin() + 4, w.begin() + 6);
    ETTObject* e = Make(w);
    EXPECT_TRUE(reported("bad declaration"));
    QVGL::Delete(e);
  }
  // The declaration is kept with an end of its own.
  Words w = {1, 0, 2, vsd_stream(0), vsd_reg(0, VSDT_FLOAT3), 0};
  ETTObject* e = Make(w);
  EXPECT_EQ(e->GetVertexShaderDecl()[2], VSD_END);
  QVGL::Delete(e);
}

}  // namespace effect_test
