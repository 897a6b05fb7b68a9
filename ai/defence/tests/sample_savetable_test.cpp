// The sample data's save table as its generator made it: it loads through the keeper's own check, and
// every record is measured again on the bank's clips it names (the save, after its step when it has
// one): its group is its contact tick from the start of the record, its contact and end points lie where
// the clips take the body.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ai/defence/interface.h"
#include "ai/defence/keeper_internal.h"
#include "ai/defence/keeper_record.h"
#include "ai/defence/save_table.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "ai/defence/tests/keeper_fixture.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/match_fixture.h"
#include "match/core/geometry.h"
#include "platform/memory/mem.h"

#ifdef ZEVO_SAMPLE_ROOT
namespace {

constexpr float kFullTurnRadians = 6.28318530718f;

std::vector<uint8_t> sampleBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sample's animation bank (the loader keeps no part of the image); null, with the loader's message
// in *error (left as it was otherwise), when it does not load.
Animation::SequenceBank* loadSampleBank(const char** error) {
  const std::vector<uint8_t> bytes = sampleBytes(ZEVO_SAMPLE_ROOT "/data/cmn/be/animlist.bin");
  return Animation::SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr, error);
}

// The sample's save table installed through the keeper's own check.
::testing::AssertionResult installSampleSaveTable() {
  const std::vector<uint8_t> table = sampleBytes(ZEVO_SAMPLE_ROOT "/data/cmn/be/savetabl.bin");
  char why[96] = "";
  if (GK_installSaveTable(table.data(), table.size(), why, sizeof why)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << why;
}

const Animation::CannedSequence* bankClip(const Animation::SequenceBank* bank, const char* name) {
  const Animation::Sequence* s = bank->FindByName(name);
  return s != nullptr && s->GetKind() == 1 ? static_cast<const Animation::CannedSequence*>(s) : nullptr;
}

// The root's travel from the clip's start to t, in the clip's start frame.
void clipTravel(const Animation::CannedSequence* c, float t, float* x, float* z) {
  float d = 0.0f, h = 0.0f;
  c->GetDisplacement(0.0f, t, 0.0f, false, &d, &h);
  *x = std::sin(h * kFullTurnRadians) * d;
  *z = std::cos(h * kFullTurnRadians) * d;
}

TEST(SampleSaveTable, EveryRecordMeasuresAgainOnItsClips) {
  const std::vector<uint8_t> table = sampleBytes(ZEVO_SAMPLE_ROOT "/data/cmn/be/savetabl.bin");
  ASSERT_EQ(table.size(), SAVE_TABLE_BYTES);
  char why[96] = "";
  ASSERT_TRUE(GK_installSaveTable(table.data(), table.size(), why, sizeof why)) << why;
  // The one game heap every test of this program shares (made once, whichever test comes first).
  ASSERT_TRUE(matchtest::GameHeap());
  const char* error = "";
  Animation::SequenceBank* bank = loadSampleBank(&error);
  ASSERT_NE(bank, nullptr) << error;
  int32_t records = 0;
  for (int32_t g = 0; g < SAVE_GROUPS; ++g) {
    for (int32_t i = 0; i < GK_saveGroupCount(g); ++i, ++records) {
      const SaveRecord& r = GK_saveGroup(g)[i];
      const auto* save = bankClip(bank, SaveSequenceNames[r.sequence]);
      ASSERT_NE(save, nullptr) << SaveSequenceNames[r.sequence];
      const Animation::SequenceEvent* hit = nullptr;
      ASSERT_TRUE(save->FindContactEvent(&hit)) << SaveSequenceNames[r.sequence];
      float sx = 0.0f, sz = 0.0f;
      int32_t stepTicks = 0;
      if (r.step != SAVE_NO_STEP) {
        const auto* step = bankClip(bank, SaveStepNames[r.step]);
        ASSERT_NE(step, nullptr) << SaveStepNames[r.step];
        stepTicks = static_cast<int32_t>(std::lround(step->SequenceEnd()));
        clipTravel(step, static_cast<float>(stepTicks), &sx, &sz);
      }
      EXPECT_EQ(stepTicks + hit->tick, g) << "group " << g << " record " << i;
      float cx, cz, ex, ez;
      clipTravel(save, hit->tick, &cx, &cz);
      clipTravel(save, save->GetEndTime(), &ex, &ez);
      const struct {
        float x, z, distance, heading;
      } points[] = {{sx + cx, sz + cz, r.contactDistance, r.contactHeading}, {sx + ex, sz + ez, r.endDistance, r.endHeading}};
      for (const auto& p : points) {
        EXPECT_NEAR(std::hypot(p.x, p.z), p.distance, 0.5f) << "group " << g << " record " << i;
        if (p.distance > 1.0f)
          EXPECT_LE(ANGLE_absWrap(std::atan2(p.x, p.z) / kFullTurnRadians - p.heading), 0.002f) << "group " << g << " record " << i;
      }
      EXPECT_EQ(r.contactHeight, static_cast<float>(hit->ContactZ()));
    }
  }
  EXPECT_EQ(records, SAVE_RECORDS);
  Animation::SequenceBank::Delete(bank);
}

// Every save clip of the bank is in the table on its own, without a step, in the group of its contact
// tick: the quickest saves were once cut off when their group's count was reached (of the 14 clips
// meeting the ball at tick 8, both right-side deflections; of the 18 at tick 7, all but one).
TEST(SampleSaveTable, EveryClipMeetsTheBallAtItsOwnTickWithoutAStep) {
  ASSERT_TRUE(matchtest::GameHeap());
  const char* error = "";
  Animation::SequenceBank* bank = loadSampleBank(&error);
  ASSERT_NE(bank, nullptr) << error;
  ASSERT_TRUE(installSampleSaveTable());
  int32_t clips = 0;
  for (int32_t n = 0; n < SAVE_SEQUENCES - 1; ++n) {
    const auto* save = bankClip(bank, SaveSequenceNames[n]);
    const Animation::SequenceEvent* hit = nullptr;
    if (save == nullptr || !save->FindContactEvent(&hit)) continue;
    ++clips;
    const int32_t g = hit->tick;
    ASSERT_LT(g, SAVE_GROUPS) << SaveSequenceNames[n];
    bool found = false;
    for (int32_t i = 0; i < GK_saveGroupCount(g) && !found; ++i)
      found = GK_saveGroup(g)[i].sequence == n && GK_saveGroup(g)[i].step == SAVE_NO_STEP;
    EXPECT_TRUE(found) << SaveSequenceNames[n] << " is not in group " << g;
  }
  EXPECT_GT(clips, 200);
  Animation::SequenceBank::Delete(bank);
}

// Most shots are struck along the ground towards a corner: a keeper facing the shooter meets them low
// and to his side, from about half a metre out to the post. The sample's saves once paired every low save
// with a heading near his facing, so nothing low reached beyond 105 units to his side and such shots all
// went in.
TEST(SampleSaveTable, LowShotsToEitherSideHaveASave) {
  ASSERT_TRUE(installSampleSaveTable());
  for (float side : {1.0f, -1.0f}) {
    for (float reach : {110.0f, 140.0f, 170.0f, 200.0f, 225.0f}) {
      bool found = false;
      for (int32_t g = 0; g <= 26 && !found; ++g) {
        for (int32_t i = 0; i < GK_saveGroupCount(g) && !found; ++i) {
          const SaveRecord& r = GK_saveGroup(g)[i];
          found = r.kind != GK_KIND_MISS && r.contactHeight <= 24.0f && r.contactHeading * side >= 0.17f &&
                  r.contactHeading * side <= 0.29f && std::fabs(r.contactDistance - reach) <= 20.0f;
        }
      }
      EXPECT_TRUE(found) << "no low save " << reach << " to the " << (side > 0 ? "left" : "right");
    }
  }
}

// A parry pushes the ball wide, out to the side the keeper dives to and never back towards his goal nor
// more than about a third of a right angle forward: pushed forward, the ball came back into the goalmouth
// for the shooter to follow up. A save above his head (heading 0) tips it up and back over the bar.
TEST(SampleSaveTable, ParriesPushTheBallWideOfTheGoal) {
  ASSERT_TRUE(matchtest::GameHeap());
  const char* error = "";
  Animation::SequenceBank* bank = loadSampleBank(&error);
  ASSERT_NE(bank, nullptr) << error;
  ASSERT_TRUE(installSampleSaveTable());
  int32_t parries = 0;
  for (int32_t g = 0; g < SAVE_GROUPS; ++g) {
    for (int32_t i = 0; i < GK_saveGroupCount(g); ++i) {
      const SaveRecord& r = GK_saveGroup(g)[i];
      if (r.kind != GK_KIND_DEFLECT || r.step != SAVE_NO_STEP) continue;
      const char* name = SaveSequenceNames[r.sequence];
      SaveSequenceEvent e{};
      ASSERT_TRUE(GK_findNthEvent(bank->FindByName(name), 55, 0, &e)) << name;
      const float x = GK_eventFloat(e, 3), y = GK_eventFloat(e, 4), z = GK_eventFloat(e, 5);
      ++parries;
      if (std::fabs(r.contactHeading) < 1e-4f) {
        EXPECT_GT(y, 0.0f) << name;
        EXPECT_LT(z, 0.0f) << name;
        continue;
      }
      EXPECT_GT(x * r.contactHeading, 0.0f) << name << " pushes the ball across his body";
      EXPECT_GE(z, 0.0f) << name << " pushes the ball back towards his goal";
      EXPECT_GE(std::fabs(x), 2.0f * z) << name << " pushes the ball back into the goalmouth";
    }
  }
  EXPECT_GT(parries, 100);
  Animation::SequenceBank::Delete(bank);
}

// A shot struck straight at him from close in reaches him in well under half a second: he meets it
// at his body, a little in front of him. The sample once had no save nearer his body than his reach to
// either side, so such shots, judged his to save, found no save in the table and went in.
class SampleKeeper : public keepertest::KeeperOnHisLine {
 protected:
  void SetUp() override {
    KeeperOnHisLine::SetUp();
    ASSERT_TRUE(installSampleSaveTable());
  }
};

TEST_F(SampleKeeper, AShotStraightAtHimFromCloseInIsSaved) {
  const struct {
    float across, distance, speed, rise;  // rise: the ball's upward speed as it leaves the foot
  } shots[] = {
      {0.0f, 200.0f, 18.0f, 0.0f},  {20.0f, 200.0f, 18.0f, 0.0f}, {-20.0f, 240.0f, 20.0f, 0.0f},
      {0.0f, 260.0f, 22.0f, 0.0f},  {-10.0f, 180.0f, 16.0f, 0.0f}, {0.0f, 220.0f, 20.0f, 3.0f},
      {15.0f, 220.0f, 20.0f, 4.0f}, {-15.0f, 200.0f, 18.0f, 5.0f},
  };
  for (const auto& s : shots) {
    const float z0 = keeper_->Position()->z + s.distance;
    Kick({s.across, 0.0f, z0}, {0.0f, s.rise, -s.speed});
    Vec3 contact{};
    int32_t ticks = 0, mode = SAVEMODE_SAVE;
    const bool planned =
        GK_executeSave(keeper_, &contact, &ticks, &mode, SAVEHANDLING_EITHER, false, GK_KICK_SHOT, false, false, false);
    const std::string shot = "across " + std::to_string(s.across) + " from " + std::to_string(s.distance) +
                             " at " + std::to_string(s.speed) + " rising " + std::to_string(s.rise);
    EXPECT_TRUE(planned) << shot;
    EXPECT_EQ(mode, SAVEMODE_SAVE) << shot;
    EXPECT_NE(GK_getSaveKind(keeper_), GK_KIND_MISS) << shot;
  }
}

}  // namespace
#endif
