// The generated sequence bank as the match reads it: it loads, every catalogued name is there as the
// kind its readers expect, the move groups let a body stand, the dribble's keyed touches and chase traps
// are there, the move groups' loops play the gaits, the kick-off pair lines up, and a move played once
// goes on in a move group where a stand loops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/system/allocator.h"
#include "platform/memory/mem.h"

namespace {

using Animation::Sequence;
using Animation::SequenceBank;

struct Loaded {
  std::vector<uint8_t> bytes;
  SequenceBank* bank = nullptr;
  Loaded() {
    // Through the game's allocator, as the scene's fixtures in this run make it: a heap made beside it
    // would be dropped when they make theirs.
    if (MEM_getheap(0) == nullptr) System::RealMemory::Create(64 * 1024 * 1024);
    std::ifstream in(ZEVO_SAMPLE_ROOT "/data/cmn/be/animlist.bin", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const char* error = nullptr;
    if (!bytes.empty()) bank = SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr, &error);
  }
  ~Loaded() {
    if (bank != nullptr) SequenceBank::Delete(bank);
  }
};

TEST(SampleAnimBank, EveryCataloguedNameIsFoundAsItsKind) {
  Loaded l;
  ASSERT_NE(l.bank, nullptr);
  std::ifstream catalogue(ZEVO_SAMPLE_SOURCES "/anim/catalogue.csv");
  ASSERT_TRUE(catalogue);
  int names = 0;
  bool header = true;
  for (std::string line; std::getline(catalogue, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    std::istringstream fields(line);
    std::string name, family;
    std::getline(fields, name, ',');
    std::getline(fields, family, ',');
    const int kind = family == "movegroup"   ? 6
                     : family == "camera"    ? 8
                     : family == "turngroup" || family == "group" ? 7
                     : family == "polegroup" ? 3
                                             : 1;
    const Sequence* s = l.bank->FindByName(name.c_str());
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->GetKind(), kind) << name;
    ++names;
  }
  EXPECT_GT(names, 0);
  EXPECT_EQ(l.bank->FindByName("NOT_A_SEQUENCE"), nullptr);
}

TEST(SampleAnimBank, MoveGroupsStandAndRunInEveryDirection) {
  Loaded l;
  ASSERT_NE(l.bank, nullptr);
  for (const char* name : {"PLAYER_WALK_MG", "PHASE_MOVEGROUP", "DRIBBLE_MOVEGROUP_05"}) {
    auto* g = static_cast<Animation::MoveGroupSequence*>(l.bank->FindByName(name));
    ASSERT_TRUE(g != nullptr && g->GetKind() == 6) << name;
    for (float angle : {0.0f, 0.125f, 0.25f, 0.5f, 0.75f}) {
      EXPECT_EQ(g->GetMinSpeed(angle), 0.0f) << name << " " << angle;
      EXPECT_GT(g->GetMaxSpeed(angle), 0.5f) << name << " " << angle;
      EXPECT_GT(g->GetCycleTicks(angle, 0.0f), 0.0f) << name << " " << angle;
    }
  }
  // Walking is slower than running, forward faster than backward.
  auto* walk = static_cast<Animation::MoveGroupSequence*>(l.bank->FindByName("PLAYER_WALK_MG"));
  auto* run = static_cast<Animation::MoveGroupSequence*>(l.bank->FindByName("PHASE_MOVEGROUP"));
  EXPECT_LT(walk->GetMaxSpeed(0.0f), run->GetMaxSpeed(0.0f));
  EXPECT_GT(run->GetMaxSpeed(0.0f), run->GetMaxSpeed(0.5f));
}

// The move groups' loops play the gaits' joint curves by their direction and speed (gaits.csv): the
// still loop breathes, the forward and back loops walk below 3 units a tick and run from it, the
// sideways ones shuffle, a walking group walks at every speed, and the standing jostle keeps its stance.
TEST(SampleAnimBank, TheMoveGroupsLoopsWalkRunShuffleAndBreathe) {
  Loaded l;
  ASSERT_NE(l.bank, nullptr);
  const struct {
    const char* clip;
    const char* curve;
  } cases[] = {{"PHASE_MOVEGROUP.STILL", "GAIT_STILL"},    {"PHASE_MOVEGROUP.F1", "GAIT_WALK"},
               {"PHASE_MOVEGROUP.F2", "GAIT_RUN"},         {"PHASE_MOVEGROUP.B2", "GAIT_WALK"},
               {"PHASE_MOVEGROUP.B3", "GAIT_RUN"},         {"PHASE_MOVEGROUP.R1", "GAIT_SIDE"},
               {"PHASE_MOVEGROUP.L3", "GAIT_SIDE"},        {"PLAYER_WALK_MG.F2", "GAIT_WALK"},
               {"STAND_JOSTLE_MG.F1", "JOSTLE_STANCE"}};
  for (const auto& c : cases) {
    auto* clip = static_cast<Animation::CannedSequence*>(l.bank->FindByName(c.clip));
    ASSERT_TRUE(clip != nullptr && clip->GetKind() == 1) << c.clip;
    ASSERT_EQ(clip->segmentCount, 1) << c.clip;
    EXPECT_STREQ(clip->segments[0].name, c.curve) << c.clip;
  }
}

// The keyed touches of the dribble's cell (column 15, flag mask 14) cover eight ball directions at three
// start speeds for each flag word the strikes look up; with the kick table's strikes of that cell (less
// their other timings, which the key table leaves out) they stay inside the key table's room. Each chase trap is a contact-pole group whose poles key their clips
// by the ball height they meet.
TEST(SampleAnimBank, DribbleKeyedTouchesAndChaseTrapPoles) {
  Loaded l;
  ASSERT_NE(l.bank, nullptr);
  std::vector<std::string> missing;
  int keyed = 0;
  bool seen[3][8][3] = {};
  for (Sequence* s = l.bank->FindFirst(1, 15, 14, false); s != nullptr; s = l.bank->FindNext()) {
    if ((s->flags & 0x2000000u) != 0) continue;  // a kick's other timing: a strike only, not keyed
    ++keyed;
    const Animation::SequenceEvent* dir = s->FindEvent(21);
    const auto* start = Animation::AsMoveGroupTarget(s->GetMotionData());
    ASSERT_TRUE(dir != nullptr && start != nullptr);
    const int word = s->flags == 2 ? 0 : s->flags == 4 ? 1 : s->flags == 0x40502 ? 2 : -1;
    if (word < 0) continue;  // a strike of the kick table
    const float turn = dir->Float(0) - std::floor(dir->Float(0));
    const int bin = static_cast<int>((turn + 1.0f / 16.0f) * 8.0f) % 8;
    const float v = start->StartSpeed();
    const int band = v > 5.5f ? 2 : v >= 3.0f ? 1 : 0;
    seen[word][bin][band] = true;
  }
  EXPECT_GT(keyed, 0);
  EXPECT_LT(keyed, 1024);
  for (int w = 0; w < 3; ++w)
    for (int b = 0; b < 8; ++b)
      for (int v = 0; v < 3; ++v) EXPECT_TRUE(seen[w][b][v]) << w << " " << b << " " << v;
  for (const char* name : {"7SP_FOOT_TRAP_RLEG_BI_CHASE", "7SP_FOOT_TRAP_LLEG_BI_CHASE", "3SP_FOOT_TRAP_RLEG_BI_CHASE",
                           "3SP_FOOT_TRAP_LLEG_BI_CHASE", "7SP_CLOSE_TRAP_BI_CHASE", "3SP_CLOSE_TRAP_RLEG_BI_CHASE",
                           "3SP_CLOSE_TRAP_LLEG_BI_CHASE"}) {
    auto* top = static_cast<Animation::ContactPoleSequence*>(l.bank->FindByName(name));
    ASSERT_TRUE(top != nullptr && top->GetKind() == 3) << name;
    // The chase's two poles; the close ones have the trap's higher bands after them (moves.csv).
    ASSERT_EQ(top->memberCount, std::strstr(name, "CLOSE") != nullptr ? 6 : 2) << name;
    for (int i = 0; i < top->memberCount; ++i) {
      auto* pole = static_cast<Animation::ContactPoleSequence*>(top->members[i]);
      ASSERT_TRUE(pole != nullptr && pole->GetKind() == 3) << name;
      for (int k = 0; k < pole->memberCount; ++k) {
        const Sequence* clip = pole->members[k];
        ASSERT_TRUE(clip != nullptr && clip->GetKind() == 1) << name;
        const Animation::SequenceEvent* value = clip->FindEvent(42);
        const Animation::SequenceEvent* contact = clip->FindEvent(27);
        ASSERT_TRUE(value != nullptr && contact != nullptr) << name;
        // The clip is made for the height at which it meets the ball.
        EXPECT_FLOAT_EQ(value->Float(0), static_cast<float>(contact->ContactZ())) << name;
      }
    }
    // A ball at 8 and one at 36 each find a pole ahead.
    for (float h : {8.0f, 36.0f}) {
      bool ok = false;
      EXPECT_NE(top->FindPole(h, 0.0f, &ok), nullptr) << name << " " << h;
    }
  }
}

TEST(SampleAnimBank, TheKickOffPassLandsAtThePartner) {
  Loaded l;
  ASSERT_NE(l.bank, nullptr);
  const Sequence* taker = l.bank->FindByName("KICKOFF_01");
  const Sequence* partner = l.bank->FindByName("KICKOFF_01_2");
  ASSERT_TRUE(taker != nullptr && partner != nullptr);
  const Animation::SequenceEvent* contact = nullptr;
  ASSERT_TRUE(taker->FindContactEvent(&contact));
  const Animation::SequenceEvent* touch = taker->FindNthEvent28(0);
  ASSERT_NE(touch, nullptr);
  EXPECT_EQ(touch->tick, contact->tick);
  EXPECT_GT(touch->Int(0), touch->tick);  // the flight ends after the kick
  ASSERT_EQ(taker->GetKind(), 1);
  EXPECT_LT(contact->tick, static_cast<const Animation::CannedSequence*>(taker)->GetEndTime());
  float distance = 0.0f, heading = 0.0f;
  partner->GetOffsetTo(taker, &distance, &heading);
  // The partner stands beyond where the pass lands, along the pass, and faces back at the taker.
  EXPECT_NEAR(heading, touch->Float(1), 1e-4f);
  EXPECT_GT(distance, static_cast<float>(touch->v[3]));
  EXPECT_LT(distance, static_cast<float>(touch->v[3]) + 48.0f);
  EXPECT_NEAR(std::fabs(Animation::SEQ_wrap(partner->GetHeadingTo(taker) - heading)), 0.5f, 1e-4f);
}

// A clip without a follow-on loops (its successor is itself), so a move the players play once must name
// the move group it ends in: a tackle's victim whose fall looped went on sliding along its root motion,
// through the stoppage and the restarts, until he stood far off the pitch and the throw-in aimed at him
// never came in. Stands, idles and the free kick's foot on the ball loop.
TEST(SampleAnimBank, MovesPlayedOnceEndInAMoveGroupWhileStandsLoop) {
  Loaded l;
  ASSERT_NE(l.bank, nullptr);
  const struct {
    const char* name;
    const char* group;  // null: the clip loops
  } cases[] = {
      {"REACT_FALL_FRONT", "PHASE_MOVEGROUP"},  // a tackle's victim
      {"REACTION_FALL_FWD", "PHASE_MOVEGROUP"},
      {"3SP_FT_FALL.V1", "PHASE_MOVEGROUP"},   // a still's variant too
      {"5SP_BLOCK_FOOT_0", "PHASE_MOVEGROUP"},
      {"THROW_IN_MED", "PHASE_MOVEGROUP"},
      {"KICKOFF_01", "PHASE_MOVEGROUP"},
      {"KICKOFF_01_2", "PHASE_MOVEGROUP"},
      {"WALK_TURN_90L", "PHASE_MOVEGROUP"},
      {"GETUP_STANDING_STAND", "PHASE_MARKING_05"},
      {"KEEPER_DEFLECT_12L_1", "PHASE_MARKING_05"},
      {"PK_LC_MISS", "PHASE_MARKING_05"},
      {"M_STAND", nullptr},
      {"DEFAULT_IDLE", nullptr},
      {"TRAP_STAND", nullptr},
      {"G_STAND", nullptr},
      {"SP_FREEKICK_FOOT_ON_BALL_LOOP", nullptr},
  };
  for (const auto& c : cases) {
    const Sequence* s = l.bank->FindByName(c.name);
    ASSERT_TRUE(s != nullptr && s->GetKind() == 1) << c.name;
    Animation::MotionTarget* t = s->GetMotionTarget();
    if (c.group == nullptr) {
      EXPECT_EQ(t, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(t, nullptr) << c.name << " loops";
    EXPECT_EQ(t->GetKind(), 6) << c.name;
    EXPECT_EQ(l.bank->At(t->TargetIndex()), l.bank->FindByName(c.group)) << c.name;
  }
}

}  // namespace
