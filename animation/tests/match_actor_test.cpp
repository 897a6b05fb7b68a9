/*
 * Checks MatchActor against small sequence banks assembled in memory, so that expected speeds,
 * distances and ticks can be worked out by hand from the clip lengths and displacements given
 * here. Both fixtures open a bank, build an actor over it and delete the actor before ending the
 * bank. The tests set public fields such as desiredSpeed and idleFlags, step the actor with
 * Update, then read back the playing sequence, position and counters. Random draws and turn clips
 * come in through hooks whose state lives in globals that the first fixture's SetUp resets.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "animation/branching_touch.h"
#include "animation/canned_instance.h"
#include "animation/contact.h"
#include "animation/match_actor.h"
#include "animation/move_group.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/tests/bank_fixture.h"
#include "platform/memory/mem.h"
#include "testkit/sequence_bank_writer.h"

using namespace Animation;

namespace {

// Positions in Body()'s sequence list, passed to bank->At(). Reordering that list means
// renumbering these.
enum : uint16_t { kTurnClip = 3, kIdlePlain = 4, kIdleSpecial = 5, kIdleGroup = 6, kIdleRestricted = 7 };

// An idle stands still, so its displacement is zero. Its weight is not a clip field but the value
// of an event of kind 38 at tick 0.
testkit::BankSequence Idle(const char* name, uint32_t flags, uint32_t weight, int16_t length) {
  testkit::BankSequence s = testkit::bankClip(name, length, 0.0f, 0.0f);
  s.category = kIdleCategory;
  s.flags = flags;
  s.events = {testkit::bankIntEvent(38, 0, {weight})};
  return s;
}

// Walking loops at 1 and 2 units a tick, running loops at 4 and 8; a turn clip; four idles.
testkit::BankImage Body() {
  testkit::BankImage img;
  // Later entries refer to these by position: the speed blends use 0, 1, 8 and 9, and the move
  // groups 10 and 11. A new sequence is therefore easiest to add at the very end.
  img.sequences = {testkit::bankClip("walk_a", 20, 0.0f, 20.0f), testkit::bankClip("walk_b", 20, 0.0f, 40.0f),
                   testkit::bankClip("DEFAULT_IDLE", 30, 0.0f, 0.0f), testkit::bankClip("turn", 12, 0.0f, 6.0f),
                   Idle("idle_plain", 0x2, 5, 40), Idle("idle_special", 0x2002, 5, 80),
                   Idle("idle_group", 0x2200, 5, 40), Idle("idle_restricted", 0x3, 5, 40),
                   testkit::bankClip("run_a", 16, 0.0f, 64.0f), testkit::bankClip("run_b", 16, 0.0f, 128.0f)};
  img.sequences.push_back(testkit::bankSpeedBlend("walk", {{0, 0.0f, -1.0f}, {1, 0.0f, -1.0f}}));
  img.sequences.push_back(testkit::bankSpeedBlend("run", {{8, 0.0f, -1.0f}, {9, 0.0f, -1.0f}}));
  testkit::BankMoveKey walk;
  // Ten clips come first, so the "walk" blend sits at 10 and "run" at 11.
  walk.index = 10;
  walk.maxSpeed = -1.0f;
  testkit::BankMoveKey run = walk;
  run.index = 11;
  img.sequences.push_back(testkit::bankMoveGroup("PLAYER_WALK_MG", {walk}));
  img.sequences.push_back(testkit::bankMoveGroup("PHASE_MOVEGROUP", {run}));
  return img;
}

// Scripted draws, handed out in order and started over at the end. A test that depends on which
// draw is which must also set g_randomAt back to 0.
std::vector<uint32_t> g_random;
size_t g_randomAt = 0;
uint32_t NextRandom() { return g_random.empty() ? 0u : g_random[g_randomAt++ % g_random.size()]; }

int g_turnsMade = 0;
// The turn hook gets no bank argument, so MakeTurn reaches the fixture's bank through this global.
SequenceBank* g_bank = nullptr;
// Counts the clips made, which lets a test tell a turn that was prepared from one that was
// actually played.
void MakeTurn(InstanceRef* out, MatchActor*, float, float, float) {
  ++g_turnsMade;
  SEQ_makeInstance<CannedSequenceInstance>(out, SEQ_asCanned(g_bank->At(kTurnClip)), 1.0f, 0.0f, false);
}
// A blend of 4 ticks shows up on the channel as a weight rate of 1 / 4 = 0.25.
void TurnBlend(const SequenceInstance*, float* blend, int32_t* curve) {
  *blend = 4.0f;
  *curve = 1;
}

class MatchActorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Suites in one binary share the heap, so it is set up only if no earlier suite has done it.
    if (MEM_getheap(0) == nullptr) MEM_initdefault();
  }
  void SetUp() override {
    const char* error = nullptr;
    bank = g_bank = bank_fixture::Open(24, Body(), &error);
    ASSERT_NE(bank, nullptr) << error;
    // The idle table is global and its entries point at a bank's sequences, so it is rebuilt for
    // the bank just opened.
    MatchActor::BuildIdleTable(bank);
    g_random = {};
    g_randomAt = 0;
    g_turnsMade = 0;
    MatchActorHooks hooks{};
    hooks.random = NextRandom;
    MATCHACTOR_setHooks(&hooks);
    actor = new MatchActor(nullptr, bank);
  }
  void TearDown() override {
    // The actor plays sequences that belong to the bank, so it has to go first.
    delete actor;
    MATCHACTOR_setHooks(nullptr);
    bank_fixture::End(bank);
  }
  const Sequence* Playing() const { return actor->GetCurrentSequence(); }
  SequenceBank* bank = nullptr;
  MatchActor* actor = nullptr;
};

TEST_F(MatchActorTest, StartsWalkingWithTheBanksGroupsAndTheIdleTable) {
  ASSERT_NE(actor->walkMoveGroup, nullptr);
  ASSERT_NE(actor->phaseMoveGroup, nullptr);
  EXPECT_EQ(Playing(), actor->walkMoveGroup);
  // At the start the two disagree: the walk group plays while currentMoveGroup still names the
  // phase group. The first timed update brings them together, which the walk-to-run test allows
  // for.
  EXPECT_EQ(actor->currentMoveGroup, actor->phaseMoveGroup);
  // DEFAULT_IDLE is not counted, since only the four clips made by Idle() are given the idle
  // category.
  ASSERT_EQ(g_idleCount, 4);
  // idle_restricted was written with flags 0x3: bit 0 turns into the restricted mark and is taken
  // out, which leaves 0x2.
  EXPECT_EQ(g_idleTable[3].restricted, 1);
  EXPECT_EQ(g_idleTable[3].flags, 0x2u);
  EXPECT_EQ(g_idleTable[1].weight, 5);
}

TEST_F(MatchActorTest, ApproachingATargetCapsTheSpeedAndHeadingsAreQuantised) {
  // With 9 wanted, the speed climbs from 0 near distance 6 to the full 9 at 166, and 86, the
  // midpoint, gives 4.5. At 6.5 it is still exactly 0, where a straight ramp would give about
  // 0.03.
  struct Case {
    float distance, expected;
  } cases[] = {{0.0f, 0.0f}, {6.0f, 0.0f}, {6.5f, 0.0f}, {86.0f, 4.5f}, {166.0f, 9.0f}, {400.0f, 9.0f}};
  actor->desiredSpeed = 9.0f;
  for (const Case& c : cases) {
    const Vec3 target = {0.0f, 0.0f, c.distance};
    actor->SetMoveTarget(&target, 1);
    actor->Update(0.0f, false);
    EXPECT_NEAR(actor->targetSpeed, c.expected, 1e-4f) << c.distance;
  }
  // Facings snap to the nearest sixteenth of a turn: 0.03 * 16 = 0.48 goes to 0, 0.04 * 16 = 0.64
  // to 1 (0.0625), and 0.1 * 16 = 1.6 to 2 (0.125).
  struct Facing {
    float wanted, expected;
  } facings[] = {{0.03f, 0.0f}, {0.04f, 0.0625f}, {-0.04f, -0.0625f}, {0.1f, 0.125f}};
  for (const Facing& f : facings) {
    actor->wantedFacing = f.wanted;
    actor->Update(0.0f, false);
    EXPECT_FLOAT_EQ(actor->facingTarget, f.expected) << f.wanted;
  }
}

TEST_F(MatchActorTest, WalkTurnsToRunAfterElevenUpdatesAndBackAfterThirtyOne) {
  const Vec3 far = {0.0f, 0.0f, 10000.0f};
  actor->SetMoveTarget(&far, 0);
  // 5 is beyond the walk loops' top of 2 but within the run loops' 4 to 8.
  actor->desiredSpeed = 5.0f;
  actor->Update(1.0f, false);  // the body learns which group it plays
  ASSERT_EQ(actor->currentMoveGroup, actor->walkMoveGroup);
  // The learning update above does not count towards the eleven: ten more leave the walk playing
  // and the next one switches.
  for (int i = 0; i < 10; ++i) actor->Update(1.0f, false);
  EXPECT_EQ(Playing(), actor->walkMoveGroup);
  actor->Update(1.0f, false);
  EXPECT_EQ(Playing(), actor->phaseMoveGroup);
  EXPECT_EQ(actor->switchCount, 0);

  // 1 is below the slowest run loop. No learning update is needed this time, as currentMoveGroup
  // already names the group being played.
  actor->desiredSpeed = 1.0f;
  ASSERT_EQ(actor->currentMoveGroup, actor->phaseMoveGroup);
  for (int i = 0; i < 30; ++i) actor->Update(1.0f, false);
  EXPECT_EQ(Playing(), actor->phaseMoveGroup);
  actor->Update(1.0f, false);
  EXPECT_EQ(Playing(), actor->walkMoveGroup);
}

TEST_F(MatchActorTest, AMoveGroupUpdateOfNoTimeRunsNoBaseUpdate) {
  const float before = actor->Pending()->GetTime();
  actor->SetHeading(0.25f);
  // Zero time must leave the clock alone for both values of the second argument. The 2-tick update
  // at the end proves that the clock can move at all.
  actor->Update(0.0f, true);
  actor->Update(0.0f, false);
  EXPECT_FLOAT_EQ(actor->Pending()->GetTime(), before);
  actor->Update(2.0f, false);
  EXPECT_GT(actor->Pending()->GetTime(), before);
}

TEST_F(MatchActorTest, IdlesAreChosenByWeightAmongTheEligibleOnes) {
  InstanceRef idle;
  actor->idleFlags = 0;  // nothing weighted can match: the default idle
  actor->ChooseIdle(&idle, false);
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->GetSequence(), bank->FindByName("DEFAULT_IDLE"));

  // Special set 2 takes only idles flagged 0x2000 and not 0x200, whatever the pick.
  for (uint32_t pick = 0; pick < 12; ++pick) {
    // The third draw picks the idle, after the ones for rate and mirroring. Twelve picks run well
    // past the single eligible weight of 5, so picks beyond the total are covered too.
    g_random = {0, 0, pick};
    g_randomAt = 0;
    actor->idleFlags = 0x2;
    actor->ChooseSpecialIdle(&idle, 2);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->GetSequence(), bank->At(kIdleSpecial)) << pick;
    // Choosing from a special set must leave the actor's own flags as they were.
    EXPECT_EQ(actor->idleFlags, 0x2u);
  }
  // Flag 2 alone: the plain idle; the restricted one needs bit 0, the special sets and the group their
  // own flags.
  struct Case {
    // Every idle weighs 5, and the expected winners follow running totals in bank order. With 0x3,
    // plain takes 0 to 4 and restricted 5 to 9, so 7 is restricted. With 0x2202, plain, special
    // and group take 0 to 14 in fives, so 12 is the group.
    uint32_t flags, pick;
    uint16_t expected;
  } cases[] = {{0x2, 0, kIdlePlain}, {0x2, 4, kIdlePlain}, {0x3, 7, kIdleRestricted}, {0x2202, 12, kIdleGroup}};
  for (const Case& c : cases) {
    // A first draw of 15 gives the rate of 1.0 checked below; a draw of 0 gives 0.85, as in the
    // standing-body test.
    g_random = {15, 0, c.pick};
    g_randomAt = 0;
    actor->idleFlags = c.flags;
    actor->ChooseIdle(&idle, false);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->GetSequence(), bank->At(c.expected)) << c.flags << " " << c.pick;
    EXPECT_FLOAT_EQ(idle->Rate(), 1.0f);
  }
}

TEST_F(MatchActorTest, AStandingBodyIdlesAndTheFirstIdleStartsAtARandomPointWithoutBlending) {
  actor->idleFlags = 0x2;
  actor->ResetLocomotion(true);
  // 33 lies inside the 40-tick plain idle, so the start tick equals the draw.
  g_random = {0, 0, 0, 33};  // rate, mirror, pick, start
  actor->desiredSpeed = 0.0f;
  const Vec3 here = {0.0f, 0.0f, 0.0f};
  actor->SetMoveTarget(&here, 1);
  actor->Update(1.0f, false);
  EXPECT_EQ(Playing(), bank->At(kIdlePlain));
  // Started at tick 33, then one update at the idle's rate (0.85).
  EXPECT_NEAR(actor->Pending()->GetTime(), 33.85f, 1e-4f);
  // Full weight after a single update means the idle did not fade in over the walk.
  EXPECT_GE(actor->Channel()->Current().weight, 1.0f);
  EXPECT_EQ(actor->Handler(), &MatchActor::IdleTransition);
  EXPECT_EQ(actor->firstIdle, 0);
  EXPECT_EQ(actor->idleDelay, 40);  // 60 at least, lowered to the idle's playable end
  // Walking again replaces the idle with the walk cycle.
  actor->desiredSpeed = 2.0f;
  const Vec3 far = {0.0f, 0.0f, 5000.0f};
  actor->SetMoveTarget(&far, 1);
  actor->Update(1.0f, false);
  EXPECT_EQ(Playing(), actor->walkMoveGroup);
}

TEST_F(MatchActorTest, SlidesTakeTheirProfileByLength) {
  // ends is the starting velocity as a multiple of the mean one: 10 units in 5 ticks average 2, so
  // the slide starts at 0.75 * 2 = 1.5. Slides of 4 ticks or less here stay plain, and half a tick
  // is raised to 1.
  struct Case {
    float duration;
    uint8_t profile;
    float ends, slideTime;
  } cases[] = {{4.0f, 0, 0.0f, 4.0f}, {5.0f, 1, 0.75f, 5.0f}, {7.0f, 1, 0.6f, 7.0f}, {0.5f, 0, 0.0f, 1.0f}};
  for (const Case& c : cases) {
    actor->SetLocomotion(10.0f, 0.0f, c.duration, false, true);
    EXPECT_EQ(actor->slideProfile, c.profile) << c.duration;
    EXPECT_FLOAT_EQ(actor->slideTime, c.slideTime) << c.duration;
    if (c.profile) {
      EXPECT_FLOAT_EQ(actor->slideStartVelocity.x, c.ends * 10.0f / c.duration) << c.duration;
    }
  }
  // A profiled slide covers the plain slide's distance (over a clip that stands still).
  actor->PlayClip(bank->FindByName("DEFAULT_IDLE"), 0.0f, 1.0f, 0.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
  actor->SetLocomotion(0.0f, 0.0f, 1.0f, false, false);
  actor->Update(1.0f, false);
  EXPECT_EQ(MatchActor::GetChannelSequence(actor), bank->FindByName("DEFAULT_IDLE"));  // once the channel plays it
  EXPECT_EQ(MatchActor::GetChannelSequence(nullptr), nullptr);
  // Taken after the clip has reached the channel, so that only the slide is measured.
  const float x0 = actor->Position()[0];
  // 16 units over 8 ticks: the profile changes the speed along the way, but the eight steps must
  // still add up to 16.
  actor->SetLocomotion(16.0f, 0.0f, 8.0f, false, true);
  for (int i = 0; i < 8; ++i) actor->Update(1.0f, false);
  EXPECT_NEAR(actor->Position()[0] - x0, 16.0f, 1e-3f);
}

TEST_F(MatchActorTest, ATurnClipPlaysOnceTheDirectionSettles) {
  // The struct starts out with no hooks set, so the random hook is given again beside the two turn
  // hooks.
  MatchActorHooks hooks{};
  hooks.random = NextRandom;
  hooks.createTurn = MakeTurn;
  hooks.turnBlend = TurnBlend;
  MATCHACTOR_setHooks(&hooks);
  const Vec3 a = {0.0f, 0.0f, 1000.0f}, b = {1000.0f, 0.0f, 0.0f};
  actor->desiredSpeed = 1.0f;
  // The direction keeps changing: turn clips are made but none plays.
  for (int i = 0; i < 4; ++i) {
    // The targets go b, a, b, a, a quarter turn apart, so no update sees the same direction twice
    // running. The last is a, which is why asking for a once more below counts as settled.
    actor->SetMoveTarget(i % 2 == 0 ? &b : &a, 0);
    actor->Update(1.0f, false);
    EXPECT_EQ(Playing(), actor->walkMoveGroup) << i;
  }
  EXPECT_EQ(g_turnsMade, 4);
  actor->SetMoveTarget(&a, 0);
  actor->Update(1.0f, false);  // the same direction again: settled
  EXPECT_EQ(Playing(), bank->At(kTurnClip));
  // Once played, the turn is no longer held as a waiting instance.
  EXPECT_FALSE(actor->turnInstance);
  EXPECT_EQ(actor->Channel()->Current().curve, 1);
  EXPECT_FLOAT_EQ(actor->Channel()->Current().weightRate, 0.25f);
}

TEST_F(MatchActorTest, PredictionsFollowTheClipOrTheSpeed) {
  actor->PlayClip(bank->At(kTurnClip), 0.0f, 1.0f, 0.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
  ASSERT_EQ(Playing(), bank->At(kTurnClip));
  EXPECT_TRUE(actor->inClip);
  EXPECT_FALSE(actor->moveGroupInstance);
  float distance = 0.0f, heading = 1.0f;
  Vec3 at;
  // The turn clip covers 6 units in 12 ticks. Ten ticks would be 5, so the expected 6 shows that
  // PredictMove goes to the clip's end, while PredictPosition below goes by time: 6 ticks give 3.
  actor->PredictMove(10, &at, &distance, &heading, 0.5f, true);
  EXPECT_NEAR(distance, 6.0f, 1e-3f);  // the clip's own displacement at low speed
  EXPECT_NEAR(at.z, 6.0f, 1e-3f);
  actor->PredictPosition(6.0f, &at);
  EXPECT_NEAR(at.z, 3.0f, 1e-3f);
}

}  // namespace

namespace {

TEST(IdleTable, KeepsTheFirstFortyIdlesOfABank) {
  if (MEM_getheap(0) == nullptr) MEM_initdefault();
  // This bank is loaded without the fixture, so the registry is emptied by hand before and after.
  g_sequenceBankRegistry.Reset();
  testkit::BankImage img;
  for (int i = 0; i < kIdleTableSize + 2; ++i) img.sequences.push_back(Idle("idle", 0x2, 1, 10));
  const auto bytes = testkit::writeSequenceBank(img);
  SequenceBank* bank = SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr);
  ASSERT_NE(bank, nullptr);
  MatchActor::BuildIdleTable(bank);
  EXPECT_EQ(g_idleCount, kIdleTableSize);
  // The last slot holds the fortieth idle, so the two surplus ones were dropped and did not
  // overwrite earlier entries.
  EXPECT_EQ(g_idleTable[kIdleTableSize - 1].sequence, bank->At(kIdleTableSize - 1));
  SequenceBank::Delete(bank);
  g_sequenceBankRegistry.Reset();
}

}  // namespace

namespace {

// The body's prediction for a touch of a contact pole or a branching touch: what is left of the clip up
// to its playable end, along the way it travels, however fast and however far ahead it is asked.
enum : uint16_t { kLowA = 4, kLowB, kDash, kPole, kTop };

// Four entries come before the pole members, which is what makes kLowA 4. One walk loop is enough
// here, so both move groups share the same key.
testkit::BankImage Touches() {
  testkit::BankImage img;
  img.sequences = {testkit::bankClip("walk_a", 20, 0.0f, 20.0f)};
  img.sequences.push_back(testkit::bankSpeedBlend("walk", {{0, 0.0f, -1.0f}}));
  testkit::BankMoveKey walk;
  walk.index = 1;
  walk.maxSpeed = -1.0f;
  img.sequences.push_back(testkit::bankMoveGroup("PLAYER_WALK_MG", {walk}));
  img.sequences.push_back(testkit::bankMoveGroup("PHASE_MOVEGROUP", {walk}));
  // Pole members of 20 ticks straight ahead at 0.5 and 1.5 a tick for contact values 1 and 3.
  auto member = [](const char* name, float dz, float value) {
    testkit::BankSequence s = testkit::bankClip(name, 20, 0.0f, dz);
    s.events = {testkit::bankFloatEvent(42, 0, {value}), testkit::bankFloatEvent(21, 0, {0.0f, 0.1f, 0.1f})};
    return s;
  };
  img.sequences.push_back(member("low_a", 10.0f, 1.0f));
  img.sequences.push_back(member("low_b", 30.0f, 3.0f));
  // A fast touch: 10 a tick for 10 ticks, the last 2 of them blending out.
  img.sequences.push_back(testkit::bankClip("dash", 10, 0.0f, 100.0f, 2));
  img.sequences.push_back(testkit::bankGroup("pole", 3, {kLowA, kLowB}));
  // A group holding another group: the contact pole is made from "top" and has to find its pole
  // one level down.
  img.sequences.push_back(testkit::bankGroup("top", 3, {kPole}));
  return img;
}

class MatchActorTouchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (MEM_getheap(0) == nullptr) MEM_initdefault();
  }
  void SetUp() override {
    const char* error = nullptr;
    bank = bank_fixture::Open(16, Touches(), &error);
    ASSERT_NE(bank, nullptr) << error;
    actor = new MatchActor(nullptr, bank);
  }
  void TearDown() override {
    delete actor;
    bank_fixture::End(bank);
  }
  struct Prediction {
    float distance, heading;
    Vec3 at;
  };
  // Only the look-ahead varies between calls; the speed and the last flag stay fixed, so
  // differences in the answer come from the ticks asked or the clip's progress.
  Prediction Predict(int32_t ticks) {
    Prediction r{};
    actor->PredictMove(ticks, &r.at, &r.distance, &r.heading, 0.5f, true);
    return r;
  }
  SequenceBank* bank = nullptr;
  MatchActor* actor = nullptr;
};

TEST_F(MatchActorTouchTest, AContactPoleIsPredictedToItsPolesEnd) {
  InstanceRef ref;
  ASSERT_TRUE(SEQ_makeInstance<ContactPoleInstance>(&ref, static_cast<ContactPoleSequence*>(bank->At(kTop)), 2.0f,
                                                    0.0f, 1.0f, 0.0f, false));
  ASSERT_NE(static_cast<ContactPoleInstance*>(ref.Get())->Pole(), nullptr);
  actor->Play(ref, 0.25f, 0.0f, nullptr, nullptr, 0, 0, 0);
  // Contact value 2 is halfway between the members: 1 a tick over the 20 ticks, facing +x.
  Prediction p = Predict(10);
  EXPECT_NEAR(p.distance, 20.0f, 1e-3f);
  EXPECT_NEAR(p.heading, 0.25f, 1e-5f);
  EXPECT_NEAR(p.at.x, 20.0f, 1e-3f);
  EXPECT_NEAR(p.at.z, 0.0f, 1e-3f);
  // Neither 10 nor 500 ticks changes the answer: it stops at the pole's end.
  EXPECT_NEAR(Predict(500).distance, 20.0f, 1e-3f);
  // Five ticks at 1 unit a tick are used up, leaving 15 of the 20.
  actor->Channel()->Advance(5.0f);
  EXPECT_NEAR(Predict(10).distance, 15.0f, 1e-3f);
}

TEST_F(MatchActorTouchTest, ABranchingTouchIsPredictedToItsClipsEndWithoutRunningOn) {
  InstanceRef ref;
  ASSERT_TRUE(SEQ_makeInstance<BranchingTouch>(&ref, SEQ_asCanned(bank->At(kDash)), bank, nullptr));
  actor->Play(ref, 0.0f, 0.0f, nullptr, nullptr, 0, 0, 0);
  // Played end at tick 8: 80 units, whatever the speed (a canned clip this fast would run on).
  Prediction p = Predict(10);
  EXPECT_NEAR(p.distance, 80.0f, 1e-3f);
  EXPECT_NEAR(p.heading, 0.0f, 1e-5f);
  EXPECT_NEAR(p.at.z, 80.0f, 1e-3f);
  EXPECT_NEAR(Predict(100).distance, 80.0f, 1e-3f);

  InstanceRef canned;
  // The same clip as a plain canned instance is the counter-check: its prediction exceeds 80, so
  // the stop at 80 comes from the branching touch and not from the clip.
  ASSERT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&canned, SEQ_asCanned(bank->At(kDash)), 1.0f, 0.0f, false));
  actor->Play(canned, 0.0f, 0.0f, nullptr, nullptr, 0, 0, 0);
  EXPECT_GT(Predict(10).distance, 80.0f);
}

// A prediction reads the playing clip's kept samples (its root and heading at its time, the segments it
// has played whole): its answer must be the clip's own, and the clip's later steps those of the same clip
// playing unasked, mirrored or not.
TEST(MatchActorPrediction, ReadingThePlayingClipsSamplesChangesNeitherTheAnswerNorTheSteps) {
  if (MEM_getheap(0) == nullptr) MEM_initdefault();
  testkit::BankImage img = Touches();
  // Two segments, the second from tick 16 under the first's 4-tick fade and an eighth of a turn on; the
  // root moves (4, 20) over the 30 ticks.
  testkit::BankSequence clip = testkit::bankClip("two_parts", 30, 4.0f, 20.0f, 4);
  clip.segments[0].lengthTicks = 20;
  clip.segments[0].animEndAndBlend = 20;
  // Copied once the first segment's lengths are set, so the second differs only in the fields
  // below. It runs from 16 to 16 + 14 = 30, overlapping the first by 4 ticks.
  testkit::BankSegment second = clip.segments[0];
  second.startTick = 16;
  second.lengthTicks = 14;
  second.animEndAndBlend = 14;
  second.headingOffset = 2048;
  clip.segments.push_back(second);
  img.sequences.push_back(clip);
  const char* error = nullptr;
  SequenceBank* bank = bank_fixture::Open(16, img, &error);
  ASSERT_NE(bank, nullptr) << error;
  Sequence* seq = bank->FindByName("two_parts");
  const CannedSequence* c = SEQ_asCanned(seq);
  ASSERT_NE(c, nullptr);
  for (bool mirror : {false, true}) {
    // One actor is queried before every step and the other never. Both are locals of the loop
    // body, so they are gone before the bank is ended.
    MatchActor asked(nullptr, bank), plain(nullptr, bank);
    asked.PlayClip(seq, 0.1f, 1.0f, 0.0f, 0.0f, mirror, nullptr, nullptr, 0, 0, 0);
    plain.PlayClip(seq, 0.1f, 1.0f, 0.0f, 0.0f, mirror, nullptr, nullptr, 0, 0, 0);
    // 26 steps pass the second segment's start at 16 and the first one's end at 20, yet stay short
    // of the clip's 30 ticks.
    for (int tick = 0; tick < 26; ++tick) {
      // Fetched afresh each tick and read before Update, so the time and heading are those the
      // prediction worked from.
      const SequenceInstance* p = asked.Pending().Get();
      ASSERT_NE(p, nullptr);
      const float now = p->GetTime();
      float distance = 0.0f, heading = 0.0f, clipDistance = 0.0f, clipDirection = 0.0f;
      asked.PredictMove(10, nullptr, &distance, &heading, 0.5f, false);
      c->GetDisplacement(now, c->GetEndTime(), now, false, &clipDistance, &clipDirection);
      // Exact equality is intended here and below: a sample that was disturbed even slightly would
      // slip through a tolerance.
      EXPECT_EQ(distance, clipDistance) << mirror << " " << tick;
      EXPECT_EQ(heading, SEQ_wrap(p->GetHeading() + clipDirection)) << mirror << " " << tick;
      asked.Update(1.0f, false);
      plain.Update(1.0f, false);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(asked.Position()[i], plain.Position()[i]) << mirror << " " << tick;
      EXPECT_EQ(asked.GetHeading(), plain.GetHeading()) << mirror << " " << tick;
    }
  }
  bank_fixture::End(bank);
}

}  // namespace
