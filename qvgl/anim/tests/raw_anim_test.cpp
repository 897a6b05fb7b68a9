#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "qvgl/anim/raw_anim.h"
#include "qvgl/anim/tests/eval_fixture.h"

using namespace QvglAnim;
using namespace anim_test;

namespace {

// A raw clip: per group the channels' DOFs and, per key, the values of every channel in order.
struct RawSpec {
  uint32_t keys = 0;
  std::vector<uint16_t> times;  // keys 1 .. n - 1; empty: every frame a key
  bool loop = false;
  std::array<std::vector<uint16_t>, 5> dofs;
  std::array<std::vector<float>, 5> data;  // key after key
};

uint32_t PutRaw(Image& img, const RawSpec& s) {
  std::vector<uint16_t> all;
  for (const auto& d : s.dofs) all.insert(all.end(), d.begin(), d.end());
  uint32_t dofs = img.Take(2 * static_cast<uint32_t>(all.size()) + 2, 2);
  for (size_t i = 0; i < all.size(); ++i) img.U16(dofs + 2 * static_cast<uint32_t>(i), all[i]);
  uint32_t times = 0;
  if (!s.times.empty()) {
    times = img.Take(2 * static_cast<uint32_t>(s.times.size()), 2);
    for (size_t i = 0; i < s.times.size(); ++i) img.U16(times + 2 * static_cast<uint32_t>(i), s.times[i]);
  }
  uint32_t floats = 0;
  for (const auto& d : s.data) floats += static_cast<uint32_t>(d.size());
  uint32_t at = img.Take(48 + 4 * floats, 16);
  img.U32(at + 12, times);
  img.U32(at + 16, dofs);
  img.U16(at + 20, static_cast<uint16_t>(s.keys));
  for (int g = 0; g < 5; ++g) img.U16(at + 22 + 2 * g, static_cast<uint16_t>(s.dofs[g].size()));
  img.U8(at + 36, s.loop ? 1 : 0);
  uint32_t o = at + 48;
  for (const auto& d : s.data)
    for (float v : d) {
      img.F32(o, v);
      o += 4;
    }
  return at;
}

TEST(QvglRawAnim, KeySelectionWithAndWithoutKeyTimes) {
  Image img;
  RawSpec every;
  every.keys = 10;
  every.loop = true;
  RawAnim a;
  uint32_t rec = PutRaw(img, every);
  ASSERT_TRUE(RawAnim::Bind(img.View(), img.At(rec), &a));
  struct Case {
    float t;
    uint32_t key0, key1;
    bool interpolate;
    float f;
  };
  for (const Case& c : std::vector<Case>{{9.5f, 9, 0, true, 0.5f},
                                         {3.0f, 3, 4, false, 0},
                                         {12.25f, 2, 3, true, 0.25f},
                                         {-0.5f, 9, 0, true, 0.5f},
                                         {-10.5f, 9, 0, true, 0.5f}}) {
    RawAnim::Keys2 k = a.Select(c.t, 0);
    EXPECT_EQ(k.key0, c.key0) << c.t;
    EXPECT_EQ(k.interpolate, c.interpolate) << c.t;
    if (c.interpolate) {
      EXPECT_EQ(k.key1, c.key1) << c.t;
      EXPECT_FLOAT_EQ(k.fraction, c.f) << c.t;
    }
  }
  img.U8(rec + 36, 0);
  ASSERT_TRUE(RawAnim::Bind(img.View(), img.At(rec), &a));
  RawAnim::Keys2 k = a.Select(25.5f, 0);
  EXPECT_EQ(k.key0, 9u);
  EXPECT_FALSE(k.interpolate);
  k = a.Select(-3.0f, 0);
  EXPECT_EQ(k.key0, 0u);
  EXPECT_FALSE(k.interpolate);

  // Keys at 0, 4, 6, 10: the last bracket of a loop runs to frame 11 (one frame).
  RawSpec timed;
  timed.keys = 4;
  timed.times = {4, 6, 10};
  timed.loop = true;
  const uint32_t placed1 = PutRaw(img, timed);  // before the view: placing grows the image
  ASSERT_TRUE(RawAnim::Bind(img.View(), img.At(placed1), &a));
  for (const Case& c : std::vector<Case>{{2.0f, 0, 1, true, 0.5f},
                                         {0.0f, 0, 1, false, 0},
                                         {5.0f, 1, 2, true, 0.5f},
                                         {6.0f, 2, 3, false, 0},
                                         {10.5f, 3, 0, true, 0.5f},
                                         {13.0f, 0, 1, true, 0.5f}}) {
    for (uint32_t hint : {0u, 2u, 3u}) {
      RawAnim::Keys2 kk = a.Select(c.t, hint);
      EXPECT_EQ(kk.key0, c.key0) << c.t << " hint " << hint;
      EXPECT_EQ(kk.interpolate, c.interpolate) << c.t;
      if (c.interpolate) {
        EXPECT_EQ(kk.key1, c.key1) << c.t;
        EXPECT_FLOAT_EQ(kk.fraction, c.f) << c.t;
      }
    }
  }
  // Times that do not ascend are refused.
  timed.times = {4, 4, 10};
  const uint32_t placed2 = PutRaw(img, timed);
  EXPECT_FALSE(RawAnim::Bind(img.View(), img.At(placed2), &a));
}

TEST(QvglRawAnim, DataPastTheImageIsRefused) {
  Image img;
  RawSpec s;
  s.keys = 2;
  s.dofs[3] = {0};
  s.data[3] = {1, 2};
  uint32_t rec = PutRaw(img, s);
  RawAnim a;
  EXPECT_TRUE(RawAnim::Bind(img.View(), img.At(rec), &a));
  img.U16(rec + 20, 200);
  EXPECT_FALSE(RawAnim::Bind(img.View(), img.At(rec), &a));
}

class QvglRawEval : public EvalTest {
 protected:
  // Bones 0 (left, mirrors onto 1), 1 (right), 2 and 3 (centre); translations mirror likewise.
  void Build(LinkedImage& li, const RawSpec& s) {
    body = MakeBody(li.img, {-1, 0, 0, 0}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, false,
                    {4, 0, 8, 12, 20, 16, 24, 28});
    rec = PutRaw(li.img, s);
  }
  Body body;
  uint32_t rec = 0;
};

// Rotations of bones 0, 1, 2; translations of bones 0 and 2; one group-3 vector at bone 3's translation;
// a mirrored float at DOF 14 and a plain float at DOF 13.
RawSpec TwoKeyClip(bool loop) {
  RawSpec s;
  s.keys = 2;
  s.loop = loop;
  s.dofs = {std::vector<uint16_t>{0, 4, 8}, {16, 24}, {28}, {14}, {13}};
  s.data[0] = {0.1f, 0.2f, 0.3f, 0.9f, 0.4f, 0.5f, 0.6f, 0.7f, 0.0f, 0.6f, 0.0f, 0.8f,  // key 0
               0.3f, 0.2f, 0.1f, 0.9f, 0.4f, 0.5f, 0.6f, 0.7f, 0.0f, 0.6f, 0.0f, 0.8f};
  s.data[1] = {1, 2, 3, 7, 8, 9, 3, 2, 1, 7, 8, 9};
  s.data[2] = {4, 5, 6, 6, 5, 4};
  s.data[3] = {10, 20};
  s.data[4] = {30, 50};
  return s;
}

TEST_F(QvglRawEval, SamplesIntoThePoseAndExchangesMirroredSides) {
  LinkedImage li;
  Build(li, TwoKeyClip(false));
  li.Link();
  float time = 0.5f;
  uint8_t mirror = 0;
  Instance inst(5, 64);
  inst.Bind(0, &time);
  inst.Bind(1, li.At(body.pose));
  inst.Bind(2, li.At(rec));
  inst.Bind(3, &mirror);
  RawAnimEval::Init(nullptr, inst.get());
  RawAnimEval::Evaluate(inst.get());
  const float* p = li.F(body.pose + 16);
  EXPECT_FLOAT_EQ(p[0], 0.2f);
  EXPECT_FLOAT_EQ(p[2], 0.2f);
  EXPECT_FLOAT_EQ(p[16], 2.0f);
  EXPECT_FLOAT_EQ(p[28], 5.0f);
  EXPECT_FLOAT_EQ(p[14], 15.0f);
  EXPECT_FLOAT_EQ(p[13], 40.0f);
  EXPECT_FLOAT_EQ(p[19], 1.0f);  // the fourth float of a translation is not written

  // Beyond the end of a clip that does not loop, the last key holds exactly.
  time = 7.25f;
  RawAnimEval::Evaluate(inst.get());
  EXPECT_FLOAT_EQ(p[0], 0.3f);
  EXPECT_FLOAT_EQ(p[16], 3.0f);

  // Mirrored at key 0: bones 0 and 1 exchange rotations with x and y negated, the centre bone only
  // negates x and y; translations of 0 and 1 exchange with z negated, the centre one negates z in
  // place; group 3 and group 5 keep their values, a group 4 float of a centre vector negates its z.
  time = 0.0f;
  mirror = 1;
  RawAnimEval::Evaluate(inst.get());
  const float r0[4] = {-0.4f, -0.5f, 0.6f, 0.7f}, r1[4] = {-0.1f, -0.2f, 0.3f, 0.9f}, r2[4] = {0, -0.6f, 0, 0.8f};
  for (int c = 0; c < 4; ++c) {
    EXPECT_FLOAT_EQ(p[c], r0[c]) << c;
    EXPECT_FLOAT_EQ(p[4 + c], r1[c]) << c;
    EXPECT_FLOAT_EQ(p[8 + c], r2[c]) << c;
  }
  const float t0[3] = {0, 0, 0}, t1[3] = {1, 2, -3}, t2[3] = {7, 8, -9}, g3[3] = {4, 5, 6};
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(p[16 + c], t0[c]) << c;
    EXPECT_FLOAT_EQ(p[20 + c], t1[c]) << c;
    EXPECT_FLOAT_EQ(p[24 + c], t2[c]) << c;
    EXPECT_FLOAT_EQ(p[28 + c], g3[c]) << c;
  }
  EXPECT_FLOAT_EQ(p[14], -10.0f);
  EXPECT_FLOAT_EQ(p[13], 30.0f);
}

// A caller reading only the first floats of the pose sets a window: inside it every float is the whole
// evaluation's (the mirror exchanges of pairs inside it included), past it nothing is written.
TEST_F(QvglRawEval, AWindowWritesWhatTheWholeEvaluationWritesInsideAndNothingPast) {
  // The rotations' DOFs rising, and not: a channel past the window before one inside it.
  RawSpec unordered = TwoKeyClip(false);
  unordered.dofs[0] = {8, 20, 0};
  for (const RawSpec& clip : {TwoKeyClip(false), unordered}) {
    SCOPED_TRACE(clip.dofs[0][1]);
    LinkedImage li;
    Build(li, clip);
    li.Link();
    float time = 0.5f;
    uint8_t mirror = 0;
    Instance inst(5, 64);
    inst.Bind(0, &time);
    inst.Bind(1, li.At(body.pose));
    inst.Bind(2, li.At(rec));
    inst.Bind(3, &mirror);
    RawAnimEval::Init(nullptr, inst.get());
    float* p = li.F(body.pose + 16);
    // The rotations (bones 0 and 1 a mirror pair, 2 and 3 centre, with the two floats at DOF 13 and 14)
    // lie inside 16 floats, the translations past it (and, in the second clip, one rotation).
    for (uint8_t m : {0, 1}) {
      mirror = m;
      for (int i = 0; i < 32; ++i) p[i] = -77.0f;
      RawAnimEval::Evaluate(inst.get());
      float whole[32];
      std::copy(p, p + 32, whole);
      for (int i = 0; i < 32; ++i) p[i] = -77.0f;
      SetPoseWindow(16);
      RawAnimEval::Evaluate(inst.get());
      SetPoseWindow(~0u);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], whole[i]) << "mirror " << int{m} << " float " << i;
      for (int i = 16; i < 32; ++i) EXPECT_EQ(p[i], -77.0f) << "mirror " << int{m} << " float " << i;
    }
  }
}

// The output pose's map is read again once its image has been linked afresh, even at the same address:
// a map that lost its last vector no longer takes the channel written there.
TEST_F(QvglRawEval, APoseMapChangedByALinkAgainIsReadAgain) {
  LinkedImage li;
  Build(li, TwoKeyClip(false));
  li.Link();
  float time = 0.5f;
  Instance inst(5, 64);
  inst.Bind(0, &time);
  inst.Bind(1, li.At(body.pose));
  inst.Bind(2, li.At(rec));
  RawAnimEval::Init(nullptr, inst.get());
  RawAnimEval::Evaluate(inst.get());
  float* p = li.F(body.pose + 16);
  EXPECT_FLOAT_EQ(p[28], 5.0f);

  QvglCore::Linker* linker = QvglCore::GetRegistry()->GetLinker();
  uint8_t* base = li.At(0);
  const uint32_t size = linker->ImageSize(base);
  ASSERT_EQ(linker->Unlink(base), 1);
  const uint16_t seven = 7;
  std::memcpy(base + body.map + 2, &seven, 2);
  ASSERT_EQ(linker->Link(base, size), 1);
  p[28] = -1.0f;
  time = 0.0f;
  RawAnimEval::Evaluate(inst.get());
  EXPECT_FLOAT_EQ(p[0], 0.1f);
  EXPECT_EQ(p[28], -1.0f);
}

TEST_F(QvglRawEval, LoopSeamTakesTheShortWayRound) {
  LinkedImage li;
  RawSpec s;
  s.keys = 10;
  s.loop = true;
  s.dofs[0] = {0};
  for (int k = 0; k < 10; ++k) {
    // Key 9 is the negation of key 0's rotation.
    float sign = k == 9 ? -1.0f : 1.0f;
    s.data[0].insert(s.data[0].end(), {0, 0, sign * 0.6f, sign * 0.8f});
  }
  Build(li, s);
  li.Link();
  float time = 9.5f;
  Instance inst(5, 64);
  inst.Bind(0, &time);
  inst.Bind(1, li.At(body.pose));
  inst.Bind(2, li.At(rec));
  RawAnimEval::Init(nullptr, inst.get());
  RawAnimEval::Evaluate(inst.get());
  const float* p = li.F(body.pose + 16);
  // Key 9 towards the negated key 0 by 0.5: the same rotation, not a cancelled one.
  EXPECT_FLOAT_EQ(p[2], -0.6f);
  EXPECT_FLOAT_EQ(p[3], -0.8f);
}

TEST_F(QvglRawEval, MaskSelectsChannelsAndMirroredListsWriteToTheMirrorTargets) {
  LinkedImage li;
  Build(li, TwoKeyClip(false));
  // List 0 selects bone 0's rotation, list 1 the float at 14 and bone 0's translation, list 2
  // nothing; mirrored lists 5 and 6 select bone 1's rotation and bone 2's translation.
  uint32_t mask = li.img.Mask({{{0, 1, 0}}, {{12, 2, 7}}, {}, {}, {}, {{4, 1, 0}}, {{24, 1, 7}}});
  li.Link();
  float time = 0.0f;
  uint8_t mirror = 0;
  Instance inst(5, 64);
  inst.Bind(0, &time);
  inst.Bind(1, li.At(body.pose));
  inst.Bind(2, li.At(rec));
  inst.Bind(3, &mirror);
  inst.Bind(4, li.At(mask));
  RawAnimEval::Init(nullptr, inst.get());
  RawAnimEval::Evaluate(inst.get());
  float* p = li.F(body.pose + 16);
  EXPECT_FLOAT_EQ(p[0], 0.1f);
  EXPECT_FLOAT_EQ(p[4], 0.0f);  // bone 1 not selected
  EXPECT_FLOAT_EQ(p[16], 1.0f);
  EXPECT_FLOAT_EQ(p[14], 10.0f);  // group 4 follows list 1
  EXPECT_FLOAT_EQ(p[24], 0.0f);   // bone 2's translation is not in list 1
  EXPECT_FLOAT_EQ(p[28], 0.0f);   // group 3 follows list 2, which is empty
  EXPECT_EQ(RawAnimEval::SelectedCount(inst.get(), 0), 1u);

  // Only the mirror flag changes: the selection is rebuilt from lists 5 and 6, and each selected
  // channel is written straight to its mirror target.
  mirror = 1;
  for (int i = 0; i < 32; ++i) p[i] = 0;
  RawAnimEval::Evaluate(inst.get());
  EXPECT_FLOAT_EQ(p[0], -0.4f);  // bone 1's rotation, written to bone 0
  EXPECT_FLOAT_EQ(p[2], 0.6f);
  EXPECT_FLOAT_EQ(p[4], 0.0f);
  EXPECT_FLOAT_EQ(p[24], 7.0f);  // centre translation onto itself, z negated
  EXPECT_FLOAT_EQ(p[26], -9.0f);
  EXPECT_FLOAT_EQ(p[16], 0.0f);
}

// The whole clip's walk (every channel, a rotation's four lanes at once) and the masked one (channel by
// channel) give the same bits for a mask that selects every channel: between keys, across the loop's seam
// (where one rotation takes the short way round), at a key, mirrored or not.
TEST_F(QvglRawEval, TheWholeClipWalkAndTheChannelByChannelOneAgreeToTheBit) {
  LinkedImage li;
  RawSpec clip = TwoKeyClip(true);
  // Bone 1's rotation at key 1 in the other hemisphere from key 0's, so the seam turns it round.
  for (int c = 0; c < 4; ++c) clip.data[0][12 + 4 + c] = -clip.data[0][4 + c] * 0.9f;
  Build(li, clip);
  // Every DOF the clip writes, in lists 0 to 2; the mirrored side shares them, so the masked walk exchanges
  // sides after writing as the whole walk does.
  uint32_t mask = li.img.Mask({{{0, 4, 0}}, {{12, 5, 7}}, {{12, 5, 7}}}, true);
  li.Link();
  float time = 0.0f;
  uint8_t mirror = 0;
  Instance whole(5, 64), masked(5, 64);
  for (Instance* inst : {&whole, &masked}) {
    inst->Bind(0, &time);
    inst->Bind(1, li.At(body.pose));
    inst->Bind(2, li.At(rec));
    inst->Bind(3, &mirror);
    RawAnimEval::Init(nullptr, inst->get());
  }
  masked.Bind(4, li.At(mask));
  float* p = li.F(body.pose + 16);
  for (uint8_t m : {0, 1})
    for (float t : {0.37f, 1.0f, 1.71f, 0.999f}) {
      mirror = m;
      time = t;
      for (int i = 0; i < 32; ++i) p[i] = -77.0f;
      RawAnimEval::Evaluate(whole.get());
      float all[32];
      std::copy(p, p + 32, all);
      for (int i = 0; i < 32; ++i) p[i] = -77.0f;
      RawAnimEval::Evaluate(masked.get());
      for (int i = 0; i < 32; ++i)
        EXPECT_EQ(std::memcmp(&p[i], &all[i], 4), 0) << "mirror " << int{m} << " time " << t << " float " << i;
    }
  EXPECT_EQ(RawAnimEval::SelectedCount(masked.get(), 0), 3u);
  EXPECT_EQ(RawAnimEval::SelectedCount(masked.get(), 1), 2u);
}

TEST_F(QvglRawEval, SelectionListsStopAtTheInstanceRoom) {
  LinkedImage li;
  Build(li, TwoKeyClip(false));
  uint32_t mask = li.img.Mask({{{0, 3, 0}}, {{12, 4, 7}}, {{28, 1, 15}}});
  li.Link();
  float time = 0.0f;
  // Room for two list entries only.
  Instance inst(5, RawAnimEval::kListsAt - 124 + 4);
  inst.Bind(0, &time);
  inst.Bind(1, li.At(body.pose));
  inst.Bind(2, li.At(rec));
  inst.Bind(4, li.At(mask));
  RawAnimEval::Init(nullptr, inst.get());
  RawAnimEval::Evaluate(inst.get());
  uint32_t total = 0;
  for (uint32_t g = 0; g < 5; ++g) total += RawAnimEval::SelectedCount(inst.get(), g);
  EXPECT_LE(total, (ObjectBytes(inst.get()) - RawAnimEval::kListsAt) / 2);
  const float* p = li.F(body.pose + 16);
  EXPECT_FLOAT_EQ(p[0], 0.1f);
}

}  // namespace

// An output pose bound again is bound from what it is now: its map word moved to another map (no link in
// between) gives that map's floats, a second pose object its own floats, and the first one again its own.
TEST_F(QvglRawEval, APoseBoundAgainFollowsItsObjectAndItsMapWord) {
  LinkedImage li;
  Build(li, TwoKeyClip(false));
  // A map of one vector fewer, and a second pose object of the body's map.
  const uint32_t shortMap = li.img.Take(28, 4);
  std::memcpy(li.img.At(shortMap), li.img.At(body.map), 28);
  li.img.U16(shortMap + 2, static_cast<uint16_t>(2 * body.bones - 1));
  const uint32_t second = MakePose(li.img, body);
  li.Link();
  auto expectBound = [](void* object, uint32_t floats) {
    PoseRef ref;
    ASSERT_TRUE(BindPose(object, &ref));
    EXPECT_EQ(ref.object, object);
    EXPECT_EQ(ref.dofs, reinterpret_cast<float*>(static_cast<uint8_t*>(object) + 16));
    EXPECT_EQ(ref.floats, floats);
    EXPECT_EQ(ref.map.DofCount(), floats);
  };
  const uint32_t whole = 8 * body.bones;
  expectBound(li.At(body.pose), whole);
  expectBound(li.At(body.pose), whole);
  uint32_t mapWord = 0, shortWord = 0;
  std::memcpy(&mapWord, li.At(body.pose + 12), 4);
  std::memcpy(&shortWord, li.At(second + 12), 4);
  ASSERT_EQ(shortWord, mapWord);  // both poses name the body's map in the linked image
  // The linked image holds offsets from its start: the short map's is the body map's moved along.
  shortWord = mapWord + (shortMap - body.map);
  std::memcpy(li.At(body.pose + 12), &shortWord, 4);
  expectBound(li.At(body.pose), whole - 4);
  expectBound(li.At(second), whole);
  std::memcpy(li.At(body.pose + 12), &mapWord, 4);
  expectBound(li.At(body.pose), whole);
  // A map word leading nowhere binds nothing, however often it was bound before.
  const uint32_t nowhere = 0x7FFFFFF0u;
  std::memcpy(li.At(body.pose + 12), &nowhere, 4);
  PoseRef ref;
  EXPECT_FALSE(BindPose(li.At(body.pose), &ref));
  EXPECT_EQ(ref.object, nullptr);
}

// The direct path writes what the kind run through its evaluate operation writes (mirrored or not, whole
// or in a window, the call counted alike), and runs nothing for an instance whose kind is another.
TEST_F(QvglRawEval, TheDirectPathWritesWhatTheKindWritesAndRunsOnlyTheRawKind) {
  LinkedImage li;
  Build(li, TwoKeyClip(true));
  li.Link();
  float time = 1.25f;
  uint8_t mirror = 0;
  Instance inst(5, 64);
  inst.Bind(0, &time);
  inst.Bind(1, li.At(body.pose));
  inst.Bind(2, li.At(rec));
  inst.Bind(3, &mirror);
  RawAnimEval::Init(nullptr, inst.get());
  float* p = li.F(body.pose + 16);
  // As built the instance names no kind: the direct path leaves it alone.
  for (int i = 0; i < 32; ++i) p[i] = -77.0f;
  EXPECT_FALSE(RawAnimEval::EvaluateIfCurrent(inst.get()));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(p[i], -77.0f) << i;
  const int32_t raw = Runtime::Get()->Table()->IndexOf(BuiltinPlugin(2));
  ASSERT_GE(raw, 0);
  QvglCore::Store32(inst.get() + 16, kPluginWordTag | static_cast<uint32_t>(raw));
  for (uint32_t window : {~0u, 16u})
    for (uint8_t m : {0, 1})
      for (float t : {0.0f, 0.5f, 1.25f}) {
        mirror = m;
        time = t;
        SetPoseWindow(window);
        for (int i = 0; i < 32; ++i) p[i] = -77.0f;
        const uint32_t calls = BuiltinEvaluateCalls(2);
        ASSERT_EQ(Evaluator::Evaluate(inst.get()), 1);
        float through[32];
        std::copy(p, p + 32, through);
        for (int i = 0; i < 32; ++i) p[i] = -77.0f;
        EXPECT_TRUE(RawAnimEval::EvaluateIfCurrent(inst.get()));
        SetPoseWindow(~0u);
        EXPECT_EQ(BuiltinEvaluateCalls(2), calls + 2);
        for (int i = 0; i < 32; ++i)
          EXPECT_EQ(std::memcmp(&p[i], &through[i], 4), 0) << "window " << window << " mirror " << int{m} << " time " << t << " float " << i;
      }
  // Another kind's word: the direct path declines and writes nothing.
  const int32_t delta = Runtime::Get()->Table()->IndexOf(BuiltinPlugin(5));
  QvglCore::Store32(inst.get() + 16, kPluginWordTag | static_cast<uint32_t>(delta));
  for (int i = 0; i < 32; ++i) p[i] = -77.0f;
  EXPECT_FALSE(RawAnimEval::EvaluateIfCurrent(inst.get()));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(p[i], -77.0f) << i;
}
