// The player actions' look-ups in the sample's generated bank: every trap and contact move record the
// actions bind finds its sequence with a ball contact, a running move starts at its speed band, the
// kick move table answers every class flag the first-time strikes ask for with both feet and both curl
// signs, and the named clips the traps and strikes look up by name are there with the events they read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/moves/dribble_moves.h"
#include "ai/actions/moves/kick_moves.h"
#include "ai/actions/moves/trap_moves.h"
#include "ai/actions/states/contest.h"
#include "ai/actions/states/jostle.h"
#include "animation/canned_instance.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "match/ball/ball.h"
#include "platform/memory/mem.h"

#ifdef ZEVO_SAMPLE_ROOT
namespace {

using Animation::Sequence;

class SampleBankMoves : public ::testing::Test {
 protected:
  void SetUp() override {
    if (MEM_getheap(0) == nullptr) MEM_initdefault();
    std::ifstream in(ZEVO_SAMPLE_ROOT "/data/cmn/be/animlist.bin", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const char* error = nullptr;
    bank = Animation::SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr, &error);
    ASSERT_NE(bank, nullptr) << (error != nullptr ? error : "");
    previous = Animation::g_globalSequenceBank;
    Animation::g_globalSequenceBank = bank;
    TRAP_initMoves();
    CONTACTMOVE_initAll();
    KICKMOVE_build();
  }
  void TearDown() override {
    TRAP_clearMoves();
    for (ContactMove& m : g_contactMoves) m = ContactMove{};
    KICKMOVE_clear();
    Animation::g_globalSequenceBank = previous;
    if (bank != nullptr) Animation::SequenceBank::Delete(bank);
  }
  Sequence* find(const char* name) const { return bank->FindByName(name); }

  std::vector<uint8_t> bytes;
  Animation::SequenceBank* bank = nullptr;
  Animation::SequenceBank* previous = nullptr;
};

// The speed a move's name promises: 9SP fast, 7SP running, 3SP and the sidesteps jogging, 0SP standing.
float promisedSpeed(const char* name) {
  if (std::strncmp(name, "9SP", 3) == 0) return 8.6f;
  if (std::strncmp(name, "7SP", 3) == 0) return 7.0f;
  if (std::strncmp(name, "3SP", 3) == 0 || std::strncmp(name, "SS", 2) == 0 || std::strncmp(name, "BP", 2) == 0)
    return 3.0f;
  return 0.0f;
}

TEST_F(SampleBankMoves, EveryTrapMoveMeetsTheBallAtItsSpeed) {
  for (int32_t i = 0; i < TRAP_MOVE_COUNT; ++i) {
    const char* name = g_trapMoveNames[i];
    const ContactMove& m = g_trapMoves[i];
    ASSERT_NE(m.sequence, nullptr) << name;
    ASSERT_NE(m.contactEvent, nullptr) << name;
    EXPECT_GT(m.maxBallHeight, m.minBallHeight) << name;
    EXPECT_NEAR(m.startSpeed, promisedSpeed(name), 0.01f) << name;
    EXPECT_EQ(m.standingStart != 0, promisedSpeed(name) == 0.0f) << name;
    // A right-leg move finds its left-leg alternate.
    if (std::strstr(name, "RLEG") != nullptr) EXPECT_NE(m.alternate, nullptr) << name;
  }
  // The foot traps are foot moves (no jump in their reach); the chest traps are not.
  EXPECT_EQ(g_trapMoves[TM_0SP_FOOT].footContact, 1);
  EXPECT_EQ(g_trapMoves[TRAP_runningId(TRAPFAM_LEG_7SP, 1, 0)].footContact, 1);
  EXPECT_EQ(g_trapMoves[TM_SSL_CHEST].footContact, 0);
  EXPECT_GT(g_trapMoves[TM_SSL_CHEST].minBallHeight, 48.0f);
}

// A lofted ball dropping onto a receiver is met higher than the foot reaches: the standing dead, close
// and tight traps, the running close traps and the backwards trap take it on the chest (pole flag 0x8) and,
// up to 104-114 for a player of standard height, the head (0x10); the sidesteps' chest traps have
// their head band too; the overhead traps cushion it with the foot up to 72.
TEST_F(SampleBankMoves, TheTrapsTakeALoftedBallOnTheChestAndTheHead) {
  std::vector<int32_t> ids = {TM_0SP_DEAD, TM_0SP_CLOSE, TM_0SP_FT_CLOSE, TM_S_TIGHT, TM_S_FT_TIGHT, TM_BP};
  for (int32_t family : {TRAPFAM_CLOSE_9SP, TRAPFAM_CLOSE_7SP, TRAPFAM_CLOSE_3SP})
    for (int32_t i = 0; i < TRAP_FAMILY_SIZE; ++i) ids.push_back(family * TRAP_FAMILY_SIZE + i);
  for (int32_t id : ids) {
    const ContactMove& m = g_trapMoves[id];
    ASSERT_EQ(m.kind, CONTACTMOVE_POLE_GROUP) << g_trapMoveNames[id];
    EXPECT_GE(m.maxBallHeight, 112.0f) << g_trapMoveNames[id];
    EXPECT_LE(m.minBallHeight, 12.0f) << g_trapMoveNames[id];
    const auto* group = static_cast<const Animation::ContactPoleSequence*>(m.sequence);
    bool ok = false;
    const Animation::ContactPoleSequence* chest = group->FindPole(66.0f, 0.0f, &ok);
    ASSERT_NE(chest, nullptr) << g_trapMoveNames[id];
    EXPECT_TRUE(ok && (chest->flags & 0x8u) != 0) << g_trapMoveNames[id];
    const Animation::ContactPoleSequence* head = group->FindPole(100.0f, 0.0f, &ok);
    ASSERT_NE(head, nullptr) << g_trapMoveNames[id];
    EXPECT_TRUE(ok && (head->flags & 0x10u) != 0) << g_trapMoveNames[id];
    // The foot still meets a low ball, and every band keeps the move's contact tick.
    const Animation::ContactPoleSequence* foot = group->FindPole(10.0f, 0.0f, &ok);
    EXPECT_TRUE(ok && (foot->flags & 0x18u) == 0) << g_trapMoveNames[id];
    for (const Animation::ContactPoleSequence* pole : {foot, chest, head})
      for (int32_t k = 0; k < pole->memberCount; ++k)
        EXPECT_EQ(pole->members[k]->FindEvent(27)->tick, m.contactEvent->tick) << g_trapMoveNames[id];
  }
  for (int32_t id : {TM_SSL_CHEST, TM_SSR_CHEST}) EXPECT_GE(g_trapMoves[id].maxBallHeight, 114.0f) << g_trapMoveNames[id];
  for (int32_t id : {TM_OVERHEAD_7SP_L, TM_OVERHEAD_7SP_R, TM_OVERHEAD_9SP_L, TM_OVERHEAD_9SP_R})
    EXPECT_GE(g_trapMoves[id].maxBallHeight, 72.0f) << g_trapMoveNames[id];
}

// A chased ball the receiver wants to take round: below full speed the chase foot traps have a member for
// it (the jogging ones for every turn, the running ones up to three eighths either way); at full speed only
// a quarter turn.
TEST_F(SampleBankMoves, TheChaseFootTrapsTakeTheBallRoundBelowFullSpeed) {
  const struct {
    int32_t family;
    float turn;
    bool member;
  } kCases[] = {
      {TRAPFAM_FOOT_3SP, 0.5f, true},  {TRAPFAM_FOOT_3SP, -0.4f, true}, {TRAPFAM_FOOT_7SP, 0.35f, true},
      {TRAPFAM_FOOT_7SP, -0.3f, true}, {TRAPFAM_FOOT_7SP, 0.4f, false}, {TRAPFAM_FOOT_9SP, 0.24f, true},
      {TRAPFAM_FOOT_9SP, 0.3f, false},
  };
  for (const auto& c : kCases)
    for (int32_t firstTime = 0; firstTime < 2; ++firstTime) {
      const int32_t id = TRAP_runningId(c.family, 0, firstTime);
      EXPECT_EQ(TRAP_pickGroupMember(&g_trapMoves[id], c.turn, 0.0f, false) != nullptr, c.member)
          << g_trapMoveNames[id] << " turn " << c.turn;
    }
}

TEST_F(SampleBankMoves, EveryContactMoveMeetsTheBall) {
  for (int32_t i = 0; i < CONTACTMOVE_COUNT; ++i) {
    const ContactMove& m = g_contactMoves[i];
    ASSERT_NE(m.sequence, nullptr) << g_contactMoveNames[i];
    EXPECT_NE(m.contactEvent, nullptr) << g_contactMoveNames[i];
    EXPECT_LT(m.minDirection, m.maxDirection) << g_contactMoveNames[i];
  }
  // Headers meet the ball above the head, volleys below the waist.
  EXPECT_GT(g_contactMoves[CM_7SP_HEADER_PASS].minBallHeight, 72.0f);
  EXPECT_LT(g_contactMoves[CM_7SP_VOLLEY_PASS_45_135].minBallHeight, 24.0f);
  // A header fall falls: its fall marker comes after its contact.
  for (int32_t id : {CM_HEADER_FALL_FWD, CM_HEADER_FALL_GENERIC, CM_HEADER_FALL_LSIDE, CM_HEADER_FALL_RSIDE}) {
    const Animation::SequenceEvent* fall = g_contactMoves[id].sequence->FindEvent(49);
    ASSERT_NE(fall, nullptr) << g_contactMoveNames[id];
    EXPECT_GT(fall->tick, g_contactMoves[id].contactEvent->tick) << g_contactMoveNames[id];
  }
  // The bicycle kicks send the ball back over the player: the 180 kicks only behind him.
  bool ok = false;
  const auto* bike = static_cast<Animation::ContactPoleSequence*>(g_contactMoves[CM_0SP_BIKE_180_RFOOT].sequence);
  ASSERT_EQ(bike->GetKind(), 3);
  bike->FindPole(70.0f, -0.45f, &ok);
  EXPECT_TRUE(ok);
}

TEST_F(SampleBankMoves, TheKickTableAnswersEveryRequestWithBothFeet) {
  // The class flags the first-time strikes and their shot search ask for.
  const uint32_t requests[] = {2,     0x22,   0x102,  0x112,  0x502,  0x1112, 0x2002, 4,     0x24,  0x104,
                               0x124, 0x114,  0x504,  0x1114, 0x2004, 0x2104, 0x1118, 8,     0x28,  0x88,
                               0x208, 0x308,  0x118};
  ASSERT_GT(g_kickMoves.count, 0);
  ASSERT_LT(g_kickMoves.count, KICKMOVE_ROWS);  // nothing was left out
  for (uint32_t flags : requests) {
    for (int32_t foot = 0; foot < 2; ++foot) {
      for (float speed : {0.0f, 1.5f, 4.0f, 7.0f}) {
        for (int32_t d = -3; d <= 4; ++d) {
          const float direction = Animation::SEQ_wrap(d * 0.125f);
          const KickMoveEntry* e = KICKMOVE_find(flags, speed, direction, foot, 0.0f);
          ASSERT_NE(e, nullptr) << std::hex << flags << std::dec << " foot " << foot << " " << direction;
          EXPECT_EQ(e->flags & flags, flags);
          EXPECT_EQ(e->foot, foot);
          EXPECT_NEAR(std::fabs(Animation::SEQ_wrap(e->ballDirection - direction)), 0.0f, 1e-4f) << flags;
          EXPECT_NEAR(e->startSpeed, speed == 1.5f ? 0.0f : speed, 1.6f) << flags;
          EXPECT_EQ(e->curlSign, foot == 1 ? 1.0f : -1.0f);
        }
      }
    }
  }
  // Each kick comes in its timings: met at once (a tick in, a ball at the feet), soon, (as made,) later; the
  // left foot's plain pass, point kick and touch volley are made as the dribble's keyed touches, at their own speeds.
  for (uint32_t flags : requests) {
    for (int32_t foot = 0; foot < 2; ++foot) {
      for (float speed : {0.0f, 4.0f, 7.0f}) {
        const KickMoveEntry* found[KICKMOVE_CHOICES] = {};
        const int32_t n = KICKMOVE_findTimings(flags, speed, 0.25f, foot, foot == 1 ? 1.0f : -1.0f, found,
                                               KICKMOVE_CHOICES);
        ASSERT_GE(n, 3) << std::hex << flags << std::dec << " foot " << foot << " speed " << speed;
        int32_t first = 1000, last = 0;
        for (int32_t i = 0; i < n; ++i) {
          const int32_t tick = found[i]->sequence->FindEvent(27)->tick;
          first = std::min(first, tick);
          last = std::max(last, tick);
        }
        EXPECT_EQ(first, 1) << std::hex << flags;
        EXPECT_GE(last, 12) << std::hex << flags;
      }
    }
  }
  // The touch volleys are soft kicks only; a hard shot is the one that adjusts a launched target.
  EXPECT_NE(KICKMOVE_find(0x502, 7.0f, 0.0f, 1, 0.0f)->flags & 0x40000u, 0u);
  const KickMoveEntry* hard = KICKMOVE_find(0x1118, 7.0f, 0.0f, 1, 0.0f);
  EXPECT_EQ(hard->flags & 0x1118u, 0x1118u);
  // A strike lets the ball go after its contact.
  const Animation::SequenceEvent* release = hard->sequence->FindEvent(12);
  ASSERT_NE(release, nullptr);
  EXPECT_GT(release->tick, hard->sequence->FindEvent(27)->tick);
}

TEST_F(SampleBankMoves, TheClipsLookedUpByNameCarryWhatTheirReadersRead) {
  for (const char* name : {"7SP_STRETCH_SLIDESHOT_RFOOT_90L", "7SP_STRETCH_SLIDESHOT_RFOOT_45L",
                           "7SP_STRETCH_SLIDESHOT_LFOOT_45R", "7SP_STRETCH_SLIDESHOT_LFOOT_90R"}) {
    const Sequence* s = find(name);
    ASSERT_TRUE(s != nullptr && s->GetKind() == 1) << name;
    EXPECT_NE(s->FindEvent(27), nullptr) << name;
  }
  // The standing foot trap takes its standing member for a slow stand and a member by direction else.
  const ContactMove& stand = g_trapMoves[TM_0SP_FOOT];
  const Sequence* special = TRAP_pickGroupMember(&stand, 0.3f, 0.0f, true);
  ASSERT_NE(special, nullptr);
  EXPECT_EQ(special->category, 5);
  EXPECT_EQ(special->flags, 0x100u);
  const Sequence* left = TRAP_pickGroupMember(&stand, 0.25f, 0.0f, false);
  ASSERT_NE(left, nullptr);
  EXPECT_NEAR(left->FindEvent(21)->Float(0), 0.25f, 1e-4f);
  // The standing trap's variants of column 5 for the anticipation masks, each with its direction and contact.
  const Sequence* trapStand = find("TRAP_STAND");
  ASSERT_NE(trapStand, nullptr);
  for (uint32_t mask : {0x10u, 0x20u, 0x40u, 0x80u}) {
    int found = 0;
    for (int32_t n = 0; n < trapStand->GetVariantCount(); ++n) {
      const Sequence* v = trapStand->GetVariant(n);
      if (v == nullptr || v->category != 5 || (v->flags & mask) == 0) continue;
      EXPECT_NE(v->FindEvent(21), nullptr);
      EXPECT_NE(v->FindEvent(27), nullptr);
      ++found;
    }
    EXPECT_GE(found, 3) << mask;
  }
  // Stumbles and falls come in variants; the step-outs and the anticipation's run-up are there.
  for (const char* name : {"0SP_FT_STUMBLE", "0SP_FT_FALL", "3SP_FT_STUMBLE", "3SP_FT_FALL"}) {
    const Sequence* s = find(name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_GT(s->GetVariantCount(), 1) << name;
  }
  for (const char* name : {"3SP_0SP_TRANSITION", "7SP_0SP_TRANSITION"}) EXPECT_NE(find(name), nullptr) << name;
  const Sequence* runUp = find("INTERCEPT_ANTICIPATION_05");
  ASSERT_NE(runUp, nullptr);
  EXPECT_EQ(runUp->GetKind(), 6);
  // The directed receives: blended contacts of column 1 whose members meet the ball at different ticks.
  int receives = 0;
  for (Sequence* s = bank->FindFirst(4, 1, -1, false); s != nullptr; s = bank->FindNext(), ++receives) {
    EXPECT_NE(s->FindEvent(27), nullptr);
    const auto* blend = static_cast<const Animation::SequenceGroup*>(s);
    ASSERT_GE(blend->memberCount, 2);
    EXPECT_LT(blend->members[0]->FindEvent(27)->tick, blend->members[1]->FindEvent(27)->tick);
  }
  EXPECT_GE(receives, 5);
  // A few traps override the first touch's speed: the dead trap at every height.
  const auto* dead = static_cast<const Animation::ContactPoleSequence*>(g_trapMoves[TM_0SP_DEAD].sequence);
  ASSERT_EQ(dead->GetKind(), 3);
  for (float height : {6.0f, 66.0f, 100.0f}) {
    bool ok = false;
    const Sequence* clip = dead->FindPoleMember(height, 0.4f, &ok);
    ASSERT_NE(clip, nullptr) << height;
    EXPECT_TRUE(ok) << height;  // whichever way he wants the ball
    EXPECT_NE(clip->FindEvent(52), nullptr) << height;
  }
}

TEST_F(SampleBankMoves, EveryJostlePairFindsBothHalvesWithTheirLengths) {
  JOSTLE_initTable();
  const int32_t counts[JOSTLE_BINS] = {0, 0, 7, 8, 11, 8, 8, 0};
  int32_t total = 0;
  for (int32_t b = 0; b < JOSTLE_BINS; ++b) {
    EXPECT_EQ(g_jostleTable.bins[b].count, counts[b]) << b;
    total += g_jostleTable.bins[b].count;
  }
  EXPECT_EQ(total, 42);
  // The contested receptions' tables: eight push rows of three, four shoulder rows and eight pull rows of
  // two.
  for (const JostleTable* t : {&g_jostleTable, &TRAP_pushTable, &TRAP_shoulderTable, &TRAP_pullTable})
    for (int32_t b = 0; b < JOSTLE_BINS; ++b)
      for (int32_t i = 0; i < t->bins[b].count; ++i) {
        const JostleRow& r = t->bins[b].rows[i];
        EXPECT_NE(r.carrierSequence, nullptr) << b << "/" << i;
        EXPECT_NE(r.defenderSequence, nullptr) << b << "/" << i;
        EXPECT_GT(r.carrierEndTime, 0.0f) << b << "/" << i;
        // The halves of a pair end within a few ticks of each other.
        EXPECT_LE(std::fabs(r.carrierEndTime - r.defenderEndTime), 24.0f) << b << "/" << i;
      }
  for (int32_t b = 0; b < JOSTLE_BINS; ++b) {
    EXPECT_EQ(TRAP_pushTable.bins[b].count, 3) << b;
    EXPECT_EQ(TRAP_pullTable.bins[b].count, 2) << b;
    EXPECT_EQ(TRAP_shoulderTable.bins[b].count, b < 4 ? 2 : 0) << b;
  }
  // The push pairs come short, medium and long.
  const JostleBin& ahead = TRAP_pushTable.bins[0];
  EXPECT_LT(ahead.rows[0].carrierEndTime, ahead.rows[1].carrierEndTime);
  EXPECT_LT(ahead.rows[1].carrierEndTime, ahead.rows[2].carrierEndTime);
  // The jostle's ends: every aggressive pair meets the ball on the first clip and marks the meeting on
  // the second, the clean ones flagged clean and the fouls foul; the automatic tackle travels forward.
  for (const char* side : {"LEFT", "RIGHT"})
    for (const char* kind : {"", "FOUL_", "FOUL_2_", "FOUL_3_", "FOUL_4_"}) {
      const std::string first = std::string("JOSTLE_AGGR_TACKLE_") + kind + side;
      const Sequence* a = find(first.c_str());
      const Sequence* b = find((first + "_2").c_str());
      ASSERT_NE(a, nullptr) << first;
      ASSERT_NE(b, nullptr) << first;
      EXPECT_NE(a->FindEvent(27), nullptr) << first;
      EXPECT_NE(b->FindEvent(14), nullptr) << first;
      EXPECT_NE(a->flags & (*kind != '\0' ? 0x40u : 0x20u), 0u) << first;
    }
  const auto* tackle = Animation::SEQ_asCanned(find("JOSTLE_AUTO_TACKLE_RIGHT_EVEN"));
  ASSERT_NE(tackle, nullptr);
  float distance = 0.0f, direction = 0.0f;
  tackle->GetDisplacement(0.0f, tackle->GetEndTime(), 0.0f, false, &distance, &direction);
  EXPECT_GT(distance, 48.0f);
  EXPECT_LT(std::fabs(direction), 0.05f);
  for (const char* name : {"JOSTLE_AUTO_TACKLE_RIGHT_EVEN_2", "JOSTLE_DRIBBLER_PUSH_RIGHT", "DEF_STUMBLE_FROM_JOSTLE_RIGHTA",
                           "DEF_STUMBLE_FROM_JOSTLE_LEFTA", "9SP_DEFENSE_JOSTLE_FWD_1"})
    EXPECT_GT(JOSTLE_endTime(find(name)), 0.0f) << name;
}

// The dribble's stride runs the way the body runs: a carrier running with his ball rolling ahead of him
// is seen running that way, and as fast whichever way the pitch he runs (the move group's travel
// direction is a heading, as its facing is; given relative to the facing, a run straight ahead was
// taken for a sideways one, at a sideways gait's speed, whenever he did not face +z).
TEST_F(SampleBankMoves, TheDribblesStrideRunsAlongTheCarriersHeading) {
  DRIBBLE_initTouchMoves(bank);
  ASSERT_NE(g_dribbleMoves.dribbleGroup, nullptr);
  const bool ownPool = Animation::g_sequenceInstancePool == nullptr;
  if (ownPool) Animation::SequenceInstanceMemPool::Create(16);
  for (float speed : {3.0f, 6.5f}) {
    float seen[2] = {0.0f, 0.0f};
    const float headings[2] = {0.0f, 0.3f};
    for (int k = 0; k < 2; ++k) {
      const float heading = headings[k];
      const float a = heading * 6.28318531f;
      g_ballSim = BallSim{};
      g_ballSim.livePos = {40.0f * std::sin(a), 0.0f, 40.0f * std::cos(a)};
      g_ballSim.velocity = {speed * std::sin(a), 0.0f, speed * std::cos(a)};
      g_ballSim.heading = heading;
      Animation::InstanceRef made;
      ASSERT_TRUE(Animation::SEQ_makeInstance<DribbleInstance>(&made, speed, speed, 0.0f, nullptr, nullptr, nullptr,
                                                               bank, bank));
      auto* d = static_cast<DribbleInstance*>(made.Get());
      d->position = {0.0f, 0.0f, 0.0f};
      d->heading = heading;
      d->SetWantedHeading(heading);
      d->decisionCountdown = 1000;  // no touch: the stride alone
      for (int t = 0; t < 20; ++t) d->Advance(1.0f);
      EXPECT_LT(std::fabs(Animation::SEQ_wrap(d->MoveDirection() - d->heading)), 0.01f) << speed << " at " << heading;
      seen[k] = d->Speed();
    }
    EXPECT_FLOAT_EQ(seen[1], seen[0]) << speed;
  }
  g_ballSim = BallSim{};
  DRIBBLE_clearTouchMoves();
  if (ownPool) Animation::SequenceInstanceMemPool::Destroy();
}

// A touch clip hands back to a stride that faces the way the clip left the body, whichever way he faces
// on the pitch: off the run's line by the clip's end move-turn only. Taken for a relative direction, the
// successor's heading turned the stride's facing towards +z after every clip, and its gait (and the
// speed the body shows to others) was a sideways or backwards one while it eased back.
TEST_F(SampleBankMoves, ATouchClipHandsBackToAStrideFacingTheWayTheBodyRuns) {
  DRIBBLE_initTouchMoves(bank);
  const DribbleTouchMove& turn = g_dribbleMoves.named[DM_TURN_67L];
  ASSERT_NE(turn.clip, nullptr);
  const auto* end = Animation::AsMoveGroupTarget(turn.clip->GetMotionTarget());
  ASSERT_NE(end, nullptr);
  const bool ownPool = Animation::g_sequenceInstancePool == nullptr;
  if (ownPool) Animation::SequenceInstanceMemPool::Create(16);
  for (float heading : {0.0f, 0.3f, -0.4f}) {
    g_ballSim = BallSim{};
    g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
    Animation::InstanceRef made;
    ASSERT_TRUE(Animation::SEQ_makeInstance<DribbleInstance>(&made, 7.0f, 7.0f, 0.0f, nullptr, nullptr, nullptr,
                                                             bank, bank));
    auto* d = static_cast<DribbleInstance*>(made.Get());
    d->position = {0.0f, 0.0f, 0.0f};
    d->heading = heading;
    d->SetWantedHeading(heading);
    d->StartTouch(&turn);
    ASSERT_TRUE(d->touchInstance) << heading;
    d->decisionCountdown = 1000;  // the stride alone once the clip is over
    for (int t = 0; t < 300 && d->touchInstance; ++t) d->Advance(1.0f);
    ASSERT_FALSE(d->touchInstance) << heading;
    // One run tick has eased the offset by at most 1/144 turn.
    EXPECT_LE(std::fabs(Animation::SEQ_wrap(d->headingOffset + end->HeadingOffset())), 1.0f / 144.0f + 1e-4f)
        << heading << ": end heading " << d->heading;
  }
  g_ballSim = BallSim{};
  DRIBBLE_clearTouchMoves();
  if (ownPool) Animation::SequenceInstanceMemPool::Destroy();
}

}  // namespace
#endif
