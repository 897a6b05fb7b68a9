/*
 * Plays a scripted ball tick by tick and checks where it goes, first through CineBallFlight alone,
 * then through CineBallController, which takes kicks, holds and hand events from a
 * ScriptedSequence and moves the flight it was given. Controller tests fill a BallScript, then
 * call Init, Bind and Advance in that order. Script entries are looked up in half-open time
 * windows, so the final test pins down how the lookups treat window edges, ties and misses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "animation/cine_ball.h"
#include "animation/sequence.h"

using namespace Animation;

namespace {

// Event words are integers, so a float parameter has to be stored by its bit pattern; memcpy does
// this without breaking the aliasing rules.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

class CineBallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The constants belong to the class, not to one flight, so they are set again before each test
    // builds its ball.
    CineBallFlight::SetPhysics(0.005f, 0.004f, -0.12f, 0.02f, 0.152587890625f, 0.976f);
    flight_ = std::make_unique<CineBallFlight>();
    flight_->Init();
  }
  std::unique_ptr<CineBallFlight> flight_;
};

TEST_F(CineBallTest, AGroundKickArrivesAfterItsTicks) {
  const Vec3 start = {10.0f, 0.0f, -20.0f};
  flight_->SetPosition(&start);
  const Vec3 target = {310.0f, 0.0f, 380.0f};
  flight_->Kick(&target, 40.0f, true, 0.0f);
  // Forty steps of one tick use up exactly the 40 ticks given to Kick, over a ground distance of
  // 500 (300 along x, 400 along z).
  for (int i = 0; i < 40; ++i) flight_->Advance(1.0f);
  Vec3 at;
  flight_->GetPosition(&at);
  EXPECT_NEAR(at.x, target.x, 0.05f);
  EXPECT_NEAR(at.y, 0.0f, 1e-6f);
  EXPECT_NEAR(at.z, target.z, 0.05f);
  // The ball must still be rolling on arrival, not have stopped at the target.
  EXPECT_GT(flight_->GetSpeed(), 0.0f);
}

TEST_F(CineBallTest, ALoftedKickRisesAndReachesItsTarget) {
  const Vec3 target = {0.0f, 50.0f, 600.0f};
  flight_->Kick(&target, 30.0f, false, 0.0f);
  EXPECT_GT(flight_->LaunchVelocity().y, 0.0f);
  for (int i = 0; i < 30; ++i) flight_->Advance(1.0f);
  EXPECT_NEAR(flight_->Current().y, 50.0f, 0.05f);
  EXPECT_NEAR(flight_->Current().z, 600.0f, 0.05f);
}

TEST_F(CineBallTest, AKickOfNoTimeIsAPlacementAndANegativeLoftedKickNothing) {
  const Vec3 target = {5.0f, 20.0f, 7.0f};
  flight_->Kick(&target, 0.0f, false, 0.003f);
  Vec3 at, v;
  flight_->GetPosition(&at);
  flight_->GetVelocity(&v);
  EXPECT_FLOAT_EQ(at.x, 5.0f);
  EXPECT_FLOAT_EQ(at.y, 20.0f);
  // Dividing the distance by a time of 0 would give infinities or NaN here.
  EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
  const Vec3 far = {500.0f, 0.0f, 0.0f};
  flight_->Kick(&far, -3.0f, false, 0.0f);
  flight_->GetPosition(&at);
  EXPECT_FLOAT_EQ(at.x, 5.0f);
}

TEST_F(CineBallTest, APathRunOutRestartsFromWhereTheBallIsWithTheLaunchVelocity) {
  const Vec3 v = {0.5f, 0.0f, 0.0f};
  flight_->SetVelocity(&v);
  // The path lasts through 998 steps; the next one runs it out and puts the cursor back to 0.
  for (int i = 0; i < 998; ++i) flight_->Advance(1.0f);
  const float before = flight_->Current().x;
  flight_->Advance(1.0f);
  EXPECT_FLOAT_EQ(flight_->Cursor(), 0.0f);
  EXPECT_NEAR(flight_->Path(0).position.x, flight_->Current().x, 1e-3f);
  EXPECT_GE(flight_->Current().x, before);
  EXPECT_FLOAT_EQ(flight_->Path(0).velocity.x, 0.5f);
}

TEST_F(CineBallTest, ABallRollingOnTheGroundTurnsAboutItsRollAxis) {
  const Vec3 v = {0.0f, 0.0f, 4.0f};
  flight_->SetVelocity(&v);
  for (int i = 0; i < 10; ++i) flight_->Advance(1.0f);
  const Quat& q = flight_->Orientation();
  EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-4f);
  // A w near 1 would mean the ball had hardly turned, which the unit length check alone would let
  // through.
  EXPECT_LT(q.w, 0.999f);
  // Rolling along +Z turns about the X axis only.
  EXPECT_NEAR(q.y, 0.0f, 1e-5f);
  EXPECT_NEAR(q.z, 0.0f, 1e-5f);
}

TEST_F(CineBallTest, ASurfaceBouncesTheBallBackAndOneItIsLeavingIsIgnored) {
  const Vec3 v = {0.0f, 0.0f, 3.0f};
  const Vec3 p = {0.0f, 30.0f, 0.0f};
  flight_->SetPosition(&p);
  flight_->SetVelocity(&v);
  SequenceEvent wall{};
  wall.type = 55;
  wall.layout = 17;
  // Normal -Z, a still surface, restitution 0.5, full retention.
  const float values[9] = {0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 1.0f};
  // The surface values start at word 3, so the normal fills words 3 to 5 and the restitution lands
  // in word 10.
  for (int i = 0; i < 9; ++i) wall.v[3 + i] = Bits(values[i]);
  Vec3 before;
  flight_->GetVelocity(&before);
  flight_->BounceOffSurface(&wall);
  // Speed into the wall is reversed and halved: 3 along +Z becomes -1.5.
  EXPECT_NEAR(flight_->LaunchVelocity().z, -0.5f * before.z, 1e-4f);
  const float bounced = flight_->LaunchVelocity().z;
  flight_->BounceOffSurface(&wall);  // now moving away from it
  EXPECT_FLOAT_EQ(flight_->LaunchVelocity().z, bounced);
}

// A ball sequence built in place.
struct BallScript {
  ScriptedSequence seq;
  ScriptTrack tracks[2] = {};
  SequenceEvent events[2] = {};
  BallScript() {
    seq.tracks = tracks;
    seq.ownEvents = events;
  }
};

TEST_F(CineBallTest, ControllerKicksFromTheBaseAlongTheMirroredHeading) {
  BallScript s;
  s.tracks[0] = {2, 22, 300.0f, 0.25f, 0.0f, 0.0f, true};
  s.seq.trackCount = 1;
  CineBallController c;
  c.Init(flight_.get());
  const Vec3 base = {100.0f, 0.0f, 50.0f};
  c.Bind(&s.seq, 0.0f, &base, true, &base, 0.0f, 0.0f);
  EXPECT_TRUE(c.Pending());
  c.Advance(2.0f, nullptr);  // [0, 2): nothing yet
  EXPECT_TRUE(c.Pending());
  c.Advance(1.0f, nullptr);  // [2, 3): the kick, along heading -0.25 (mirrored)
  EXPECT_FALSE(c.Pending());
  EXPECT_EQ(c.GetMode(), CineBallController::kFlying);
  // Three ticks have passed, so 19 more reach tick 22, the kick's end. Mirrored, its distance of
  // 300 runs towards -X: 100 - 300 = -200, with z unchanged.
  for (int i = 0; i < 19; ++i) c.Advance(1.0f, nullptr);
  EXPECT_NEAR(c.Ball().x, -200.0f, 0.1f);
  EXPECT_NEAR(c.Ball().z, 50.0f, 0.1f);
}

TEST_F(CineBallTest, AMirroredShotTakesHandEventsFromTheOtherHand) {
  BallScript s;
  SequenceEvent& e = s.events[0];
  e.type = 57;
  e.tick = 3;
  e.layout = 9;
  e.v[0] = 10;                            // held until tick 10
  // Offsets are signed 16-bit values in units of 1/1024, x in the low half and y in the high half:
  // 512 gives 0.5, and 0xFC00 is -1024, giving -1.
  e.v[1] = 512u | (uint32_t(0xFC00) << 16);  // x 0.5, y -1
  e.v[2] = 2048u;                         // z 2
  s.seq.ownEventCount = 1;
  struct Case {
    bool mirror;
    int32_t mode;
    float z;
  } cases[] = {{false, CineBallController::kLeftHand, 2.0f}, {true, CineBallController::kRightHand, -2.0f}};
  for (const Case& k : cases) {
    CineBallController c;
    c.Init(flight_.get());
    const Vec3 base = {0.0f, 0.0f, 0.0f};
    c.Bind(&s.seq, 0.0f, &base, k.mirror, &base, 0.0f, 0.0f);
    c.Advance(4.0f, nullptr);
    EXPECT_EQ(c.GetMode(), k.mode) << k.mirror;
    EXPECT_FLOAT_EQ(c.HandOffset().x, 0.5f);
    EXPECT_FLOAT_EQ(c.HandOffset().y, -1.0f);
    EXPECT_FLOAT_EQ(c.HandOffset().z, k.z);
    EXPECT_FLOAT_EQ(c.HoldTime(), 7.0f);  // from the event at tick 3 to tick 10
  }
}

TEST_F(CineBallTest, AHoldKeepsTheBallStillAndThenDropsIt) {
  BallScript s;
  SequenceEvent& e = s.events[0];
  e.type = 54;
  e.tick = 0;
  e.layout = 8;
  e.v[0] = 4;
  s.seq.ownEventCount = 1;
  CineBallController c;
  c.Init(flight_.get());
  const Vec3 base = {0.0f, 40.0f, 0.0f};
  c.Bind(&s.seq, 0.0f, &base, false, &base, 0.0f, 0.0f);
  c.Advance(1.0f, nullptr);
  EXPECT_EQ(c.GetMode(), CineBallController::kHeld);
  EXPECT_FLOAT_EQ(c.HoldTime(), 4.0f);
  // These steps bring the time to 4, where the ball is still held. The next step releases it, and
  // the one after shows it falling.
  for (int i = 0; i < 3; ++i) c.Advance(1.0f, nullptr);
  EXPECT_FLOAT_EQ(c.Ball().y, 40.0f);
  c.Advance(1.0f, nullptr);
  EXPECT_EQ(c.GetMode(), CineBallController::kFlying);
  c.Advance(1.0f, nullptr);
  EXPECT_LT(c.Ball().y, 40.0f);
}

TEST(ScriptedSequenceFinders, PickTheNthAndTheLatestInAHalfOpenWindow) {
  BallScript s;
  s.tracks[0].startTick = 5;
  s.tracks[1].startTick = 5;
  s.seq.trackCount = 2;
  s.events[0].type = 56;
  s.events[0].tick = 4;
  s.events[1].type = 56;
  s.events[1].tick = 6;
  s.seq.ownEventCount = 2;
  // The index counts from 0, so 1 is the second of two tracks starting at tick 5 and 2 finds
  // nothing.
  EXPECT_EQ(s.seq.FindTrack(5.0f, 6.0f, 1), &s.tracks[1]);
  EXPECT_EQ(s.seq.FindTrack(5.0f, 6.0f, 2), nullptr);
  // The window's end is excluded, so a track starting at 5 is not in [0, 5).
  EXPECT_EQ(s.seq.FindTrack(0.0f, 5.0f, 0), nullptr);
  EXPECT_EQ(s.seq.FindLatestTrack(0.0f, 10.0f), &s.tracks[0]);  // the first of equal ones
  EXPECT_EQ(s.seq.FindLatestEvent(56, 0.0f, 10.0f), &s.events[1]);
  // Ending the window at 6 shuts out the event at tick 6, leaving the one at tick 4 as the latest.
  EXPECT_EQ(s.seq.FindLatestEvent(56, 0.0f, 6.0f), &s.events[0]);
  EXPECT_EQ(s.seq.FindLatestEvent(55, 0.0f, 10.0f), nullptr);
}

}  // namespace
