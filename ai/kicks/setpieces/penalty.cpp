/*
 * Runs a penalty from placing the taker to the celebrations, with the outcome staged before the
 * ball is struck. The taker's and keeper's updates are phase machines that meet in one shared
 * record, wiped by the taker's first update. While the taker waits, a pulsing sweet spot moves the
 * power thresholds; his choice of kick then fixes a result class, and starting his kick clip puts
 * the keeper into his own state. The keeper's reaction turns class, aim and dive zone into a save
 * mode, a dive clip, a ball target and an arrival tick, and the strike is held back until these
 * exist. The ball is launched to arrive on that tick, when the keeper plays it if the mode calls
 * for it. As the clips end, their callbacks pick follow-up clips or send the men back to play.
 */
#include "ai/kicks/setpieces/penalty.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/idle_walk.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/stoppages/situations.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/mirelin.h"
#include "match/analysis/notify.h"
#include "match/analysis/stats.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/setpieces/restart.h"

// One record serves both men, so it holds one penalty at a time. The taker's first update replaces
// it as a whole; anything set earlier, such as an aim or a composure, is lost there.
PenaltyState g_penalty;

namespace {

// When present, every penalty has this result class (a test switch).
Tunable<int32_t> kForcedResult{"PK_RESULT"};
// The pulse period in ticks: the maximum holds at kicker composure 1 and the minimum at 0, with a
// straight blend between. A calm taker gets a slower pulse.
Tunable<float> kPulseMin{"PK_SWEETSPOTMINPULSEPERIOD"};
Tunable<float> kPulseMax{"PK_SWEETSPOTMAXPULSEPERIOD"};
// The wild threshold swings between these two as the pulse runs: best at the top of the cosine,
// worst half a period later.
Tunable<float> kSweetBest{"PK_SWEETSPOTBESTVALUE"};
Tunable<float> kSweetWorst{"PK_SWEETSPOTWORSTVALUE"};
// The range of the taker-against-keeper attribute sum that is mapped to 0..1; that fraction then
// blends the two composite factors declared next.
Tunable<float> kCompositeRangeMin{"PK_UNSTOPPABLE_ATTRIBUTES_MIN"};
Tunable<float> kCompositeRangeMax{"PK_UNSTOPPABLE_ATTRIBUTES_MAX"};
Tunable<float> kCompositeFactorMin{"PK_COMPOSITE_ATTRIBUTES_MIN"};
Tunable<float> kCompositeFactorMax{"PK_COMPOSITE_ATTRIBUTES_MAX"};
// How strongly the computer taker's chance of a wild kick is raised: the first applies at full
// composure, the second at none.
Tunable<float> kWildAdjustMin{"PK_WILDPROBABILITYCOMPOSUREADJUSTMIN"};
Tunable<float> kWildAdjustMax{"PK_WILDPROBABILITYCOMPOSUREADJUSTMAX"};
// Just the differences between neighbouring values enter the thresholds (wild less unstoppable,
// unstoppable less blockable), so adding the same amount to all three changes nothing.
Tunable<float> kGapWild{"PK_POWERTHRESHOLD_FINESSE_WILD"};
Tunable<float> kGapUnstoppable{"PK_POWERTHRESHOLD_FINESSE_UNSTOPPABLE"};
Tunable<float> kGapBlockable{"PK_POWERTHRESHOLD_FINESSE_BLOCKABLE"};
// Flight ticks at result value 0 (SLOW) and 1 (FAST), by kind and height: [kind][low][fast].
Tunable<float> kBallSpeed[3][2][2] = {
    {{Tunable<float>{"PK_BALLSPEED_FINESSEHIGH_SLOW"}, Tunable<float>{"PK_BALLSPEED_FINESSEHIGH_FAST"}},
     {Tunable<float>{"PK_BALLSPEED_FINESSELOW_SLOW"}, Tunable<float>{"PK_BALLSPEED_FINESSELOW_FAST"}}},
    {{Tunable<float>{"PK_BALLSPEED_DRIVENHIGH_SLOW"}, Tunable<float>{"PK_BALLSPEED_DRIVENHIGH_FAST"}},
     {Tunable<float>{"PK_BALLSPEED_DRIVENLOW_SLOW"}, Tunable<float>{"PK_BALLSPEED_DRIVENLOW_FAST"}}},
    {{Tunable<float>{"PK_BALLSPEED_CHIPHIGH_SLOW"}, Tunable<float>{"PK_BALLSPEED_CHIPHIGH_FAST"}},
     {Tunable<float>{"PK_BALLSPEED_CHIPLOW_SLOW"}, Tunable<float>{"PK_BALLSPEED_CHIPLOW_FAST"}}},
};
// Indexed by kick kind, as the speeds are. The sign is for a right-footed taker; the strike
// negates it for a left-footed one.
Tunable<float> kSideSpin[3] = {Tunable<float>{"PK_BALLSIDESPIN_FINESSE"}, Tunable<float>{"PK_BALLSIDESPIN_DRIVEN"},
                               Tunable<float>{"PK_BALLSIDESPIN_CHIP"}};
Tunable<float> kBackSpin[3] = {Tunable<float>{"PK_BALLBACKSPIN_FINESSE"}, Tunable<float>{"PK_BALLBACKSPIN_DRIVEN"},
                               Tunable<float>{"PK_BALLBACKSPIN_CHIP"}};
// The playback rate of the dive clip for save modes below 2. The dive's start tick is worked out
// from the same rate, so the two uses must keep the same condition.
Tunable<float> kSaveSpeed{"PK_SAVESPEED_MULTIPLIER"};
// Ticks from the start of the keeper's timeline until a human keeper's stick is read in place of
// the first guess.
Tunable<float> kKeeperDelay{"PK_KEEPERDECISION_DELAYFRAMES"};
Tunable<float> kInOffPost{"PK_INOFFPOST_CHANCE"};
Tunable<float> kOutOffPost{"PK_OUTOFFPOST_CHANCE"};

// The kick's back-spin stands in for this key during the launch only (declared with the ball kicks).
constexpr const char* kAutoBackspinKey = "AUTO_BACKSPIN_MULTIPLIER";

constexpr int32_t kHumanWait = 500;        // a human who never presses shoots after this
constexpr int32_t kHumanWaitFirst = 1000;  // ... and this much more while the engine is not set up
constexpr int32_t kComputerWait = 360;     // a computer taker's wait at the ball
constexpr float kClipBlend = 20.0f;
constexpr float kFollowUpBlend = 20.0f;
constexpr float kStepAside = 64.0f;        // a keeper this far off his line's centre has stepped aside
constexpr int32_t kTurnWait = 10;          // ticks a placed taker is given to turn to the ball
// Under pressure the pads pulse once a second.
constexpr int32_t kPressurePulseTicks = 50;
constexpr int32_t kPressureRumbleKind = 3, kPressureRumbleTicks = 10;
constexpr int32_t kTakerTouchLockout = 2;  // the taker's body keeps off his own kick this long at least

// Zone boxes: fractions of the goal half-width (x from, x to) and of its height (top, bottom).
struct ZoneBox {
  // x0 is below x1, but top is above bottom, so a height is top less bottom.
  float x0, x1, top, bottom;
};
// Zones 0 and 1 are high and low on the negative side, 2 is the centre, 3 and 4 are high and low
// on the positive side. With the fallback half-width 201.408 and height 136.96, zone 0 spans x
// from about -181.3 to -67.1 and y from about 68.5 to 123.3.
constexpr ZoneBox kZones[PENALTY_ZONE_COUNT] = {
    {-0.9f, -0.3333f, 0.9f, 0.5f}, {-0.9f, -0.3333f, 0.5f, 0.1f}, {-0.3333f, 0.3333f, 0.9f, 0.2f},
    {0.3333f, 0.9f, 0.9f, 0.5f},   {0.3333f, 0.9f, 0.5f, 0.1f},
};
// Swaps sides and keeps the height: 0 with 3, 1 with 4, while the centre maps to itself. Applying
// it twice gives the zone back.
constexpr int32_t kMirrorZone[PENALTY_ZONE_COUNT] = {3, 4, 2, 0, 1};

// The kick clips by style and kind; the four rows of a group are LEFT m0, RIGHT m1, RIGHT m0, LEFT m1.
constexpr const char* kKickNames[3][3][2] = {
    {{"PK1_LF_FINESSE_LEFT", "PK1_LF_FINESSE_RIGHT"}, {"PK1_LF_DRIVEN_LEFT", "PK1_LF_DRIVEN_RIGHT"},
     {"PK1_LF_CHIP_LEFT", "PK1_LF_CHIP_RIGHT"}},
    {{"PK2_LF_FINESSE_LEFT", "PK2_LF_FINESSE_RIGHT"}, {"PK2_LF_DRIVEN_LEFT", "PK2_LF_DRIVEN_RIGHT"},
     {"PK2_LF_CHIP_LEFT", "PK2_LF_CHIP_RIGHT"}},
    {{"PK3_LF_FINESSE_LEFT", "PK3_LF_FINESSE_RIGHT"}, {"PK3_LF_DRIVEN_LEFT", "PK3_LF_DRIVEN_RIGHT"},
     {"PK3_LF_CHIP_LEFT", "PK3_LF_CHIP_RIGHT"}},
};
// A left-footed taker uses the clips as they are and a right-footed one uses them mirrored.
// Mirroring also swaps the side of the shot, so a right-footer aiming left needs the RIGHT clip
// mirrored.
struct KickRow {
  int32_t name;  // 0 LEFT, 1 RIGHT
  bool mirror;
};
constexpr KickRow kKickRows[4] = {{0, false}, {1, true}, {1, false}, {0, true}};

// The keeper's reaction table, [aim][dive][class].
PenaltyReaction g_reactions[5][5][4];
bool g_reactionsBuilt = false;

// Fills one aim and dive cell for the four result classes, in the order blockable, reachable,
// unstoppable, wild.
void setRow(int32_t aim, int32_t dive, const PenaltyReaction (&classes)[4]) {
  for (int32_t c = 0; c < 4; ++c) g_reactions[aim][dive][c] = classes[c];
}

// Built on first use and kept. The loop gives a miss to the 16 cells where aim and dive are on
// different sides or just one of them is central; the nine calls after it fill the rest, so no
// cell is left without names.
void buildReactions() {
  if (g_reactionsBuilt) return;
  // A miss has one clip, so both name slots carry it and the random pick between them makes no
  // difference. The code 13 later travels in the save event's flags.
  auto miss = [](const char* name) { return PenaltyReaction{name, name, 13}; };
  for (int32_t aim = 0; aim < 5; ++aim)
    for (int32_t dive = 0; dive < 5; ++dive) {
      const char* name = nullptr;
      const bool aimLeft = aim <= 1, aimRight = aim >= 3, diveLeft = dive <= 1, diveRight = dive >= 3;
      if (aimLeft && dive == 2) name = "PK_LC_MISS";
      else if (aimLeft && diveRight) name = "PK_LR_MISS";
      else if (aim == 2 && diveLeft) name = "PK_CL_MISS";
      else if (aim == 2 && diveRight) name = "PK_CR_MISS";
      else if (aimRight && diveLeft) name = "PK_RL_MISS";
      else if (aimRight && dive == 2) name = "PK_RC_MISS";
      if (name != nullptr) setRow(aim, dive, {miss(name), miss(name), miss(name), miss(name)});
    }
  // Class 3, the wild kick, is a miss in these rows too. A cell holds block clips just for the
  // classes in which that dive can reach the ball, which is why the save mode decision lowers the
  // result class when it grants a save the class would not allow.
  setRow(0, 0, {{"PK_AA_BLOCK_1", "PK_AA_BLOCK_3", 3}, {"PK_AA_BLOCK", "PK_AA_BLOCK_4", 5}, miss("PK_AA_MISS"),
                miss("PK_AA_MISS")});
  setRow(0, 1, {{"PK_AA_BLOCK_2", "PK_AA_BLOCK_3", 1}, miss("PK_AB_MISS"), miss("PK_AB_MISS"), miss("PK_AB_MISS")});
  setRow(1, 0, {{"PK_BB_BLOCK_2", "PK_BB_BLOCK_2", 0}, miss("PK_BA_MISS"), miss("PK_BA_MISS"), miss("PK_BA_MISS")});
  setRow(1, 1, {{"PK_BB_BLOCK_3", "PK_BB_BLOCK_4", 5}, {"PK_BB_BLOCK", "PK_BB_BLOCK_1", 0}, miss("PK_BB_MISS"),
                miss("PK_BB_MISS")});
  // The centre against the centre is the one cell with block clips for class 2, so a central save
  // need not lower an unstoppable kick to find one.
  setRow(2, 2, {{"PK_CC_BLOCK", "PK_CC_BLOCK_2", 5}, {"PK_CC_BLOCK_1", "PK_CC_BLOCK_3", 5},
                {"PK_CC_BLOCK_3", "PK_CC_BLOCK_4", 5}, miss("PK_CC_MISS")});
  setRow(3, 3, {{"PK_DD_BLOCK_2", "PK_DD_BLOCK_4", 1}, {"PK_DD_BLOCK", "PK_DD_BLOCK_3", 1}, miss("PK_DD_MISS"),
                miss("PK_DD_MISS")});
  setRow(3, 4, {{"PK_DD_BLOCK_1", "PK_DD_BLOCK_2", 0}, miss("PK_DE_MISS"), miss("PK_DE_MISS"), miss("PK_DE_MISS")});
  setRow(4, 3, {{"PK_EE_BLOCK_1", "PK_EE_BLOCK_3", 0}, miss("PK_ED_MISS"), miss("PK_ED_MISS"), miss("PK_ED_MISS")});
  setRow(4, 4, {{"PK_EE_BLOCK_4", "PK_EE_BLOCK_3", 5}, {"PK_EE_BLOCK", "PK_EE_BLOCK_2", 0}, miss("PK_EE_MISS"),
                miss("PK_EE_MISS")});
  g_reactionsBuilt = true;
}

// The taker's follow-ups: name and variant count, [celebrate][intensity].
struct FollowUp {
  // The stem of the clip name; a number from 1 to the variant count is appended. Raising a count
  // without a clip of that number gives a name that finds no clip, and no follow-up then plays.
  const char* name;
  int32_t variants;
};
constexpr FollowUp kShooterFollowUps[2][3] = {
    {{"PK_SHOOTER_UPSET_LOW", 5}, {"PK_SHOOTER_UPSET_MED", 2}, {"PK_SHOOTER_UPSET_HIGH", 2}},
    {{"PK_SHOOTER_CELEB_LOW", 3}, {"PK_SHOOTER_CELEB_MED", 2}, {"PK_SHOOTER_CELEB_HIGH", 1}},
};
constexpr const char* kEndPoses[4] = {"ON_LEFTSIDE", "ON_RIGHTSIDE", "ALLFOURS", "STANDING"};
// The event of a dive clip naming its end pose (its text), and of a save (the save event).
constexpr int32_t kEndPoseEvent = 4;
constexpr int32_t kSaveEvent = 55;
constexpr int32_t kCelebrationEndEvent = 32;
// How long the keeper's distraction clips (in the keeper table's order) may run before he reacts.
constexpr int32_t kDistractionLimits[10] = {8, 8, 6, 6, 4, 4, 8, 8, 8, 8};

int32_t now() { return g_aiEngine.matchTick; }
// Gives 0 when there is no player or team, so the result can index per-side data without a check,
// but it does not show that a side was found.
int32_t sideOf(const AiPlayer* p) { return p != nullptr && p->team != nullptr ? p->team->index & 1 : 0; }
// Covers 0 to 1 with both ends included. Each call takes a draw from the simulation's random
// stream, so adding, dropping or reordering calls changes the draws that follow.
float uniform() { return static_cast<float>(SIMRAND_get() & 0xFFFF) / 65535.0f; }
float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
bool isChip() { return g_penalty.kickKind == PENALTY_KICK_CHIP; }
// Turns an unset or unknown kind into a driven kick, which keeps the three-entry tables from being
// read out of range.
int32_t kindIndex(int32_t kind) { return kind >= 0 && kind <= 2 ? kind : PENALTY_KICK_DRIVEN; }

Animation::Sequence* clip(const char* name) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  return bank != nullptr && name != nullptr ? bank->FindByName(name) : nullptr;
}

// Null when the taker, his team, the opponents or their goalkeeper is missing; callers then fall
// back on an attribute of 0.5 or leave out the keeper's part.
AiPlayer* opposingKeeper(const AiPlayer* taker) {
  const AiTeam* t = taker != nullptr && taker->team != nullptr ? taker->team->opponent : nullptr;
  return t != nullptr ? t->goalkeeper : nullptr;
}

// The goal line the kick goes to: the end of the penalty spot.
float goalLineZ() {
  // The sign of the ball's z picks the end. If the ball lies exactly at z 0 the keeper's recorded
  // start decides, and with that at 0 as well the positive end is taken.
  const float z = g_ballSim.livePos.z != 0.0f ? g_ballSim.livePos.z : g_penalty.keeperStart.z;
  return z < 0.0f ? -g_fieldGeometry.halfLength : g_fieldGeometry.halfLength;
}
// Zone x is mirrored at the negative-Z end, so that a zone is the same corner seen from the spot.
float endSign() { return goalLineZ() < 0.0f ? -1.0f : 1.0f; }

float goalHalfWidth() { return g_fieldGeometry.goalHalfWidth > 0.0f ? g_fieldGeometry.goalHalfWidth : 201.408f; }
float goalHeight() { return g_fieldGeometry.goalHeight > 0.0f ? g_fieldGeometry.goalHeight : 136.96f; }

// Sends an event with the player's side and position and the ball's present position. A null
// player is allowed and leaves the position zeroed.
void fire(MatchEventId id, AiPlayer* p) {
  MatchEventRecord r{};
  r.player = p;
  r.side = sideOf(p);
  if (p != nullptr) r.position = *p->Position();
  r.ballPosition = g_ballSim.livePos;
  MATCHEVENT_fire(id, &r);
}

// ---------------------------------------------------------------------------------------------------
// The sweet spot

void armPower(int32_t side) {
  // A power of 0.001 marks the shot as armed but not yet pressed. It stays under the 0.01 that the
  // wait's time-out takes as no press.
  POWERUP_setKind(side, POWERUP_KIND_SHOT);
  POWERUP_setPower(side, 0.001f);
}

// Runs once per taker update until the kick is chosen, and ends by recomputing the thresholds. It
// comes before the phase switch, so the kick is judged by the sweet spot of the same tick.
void sweetSpotStep(const AiPlayer* taker, const AiPlayer* keeper) {
  PenaltyState& s = g_penalty;
  const int32_t side = sideOf(taker);
  if (POWERUP_getPower(side) < 0.002f) armPower(side);
  // The first step after the record is wiped: both duel values go to 1 and the pulse starts at its
  // best value.
  if (!s.sweetSpotReady) {
    s.sweetSpotReady = 1;
    s.kickerComposure = s.keeperReach = 1.0f;
    s.pulseOffset = 0.0f;
    s.pulsePeriod = kPulseMax.Get();
    s.pulseCounter = 0;
    s.sweetValue = kSweetBest.Get();
  }
  s.pulseCounter += 1;
  const float c = s.kickerComposure;
  // The angle is counted in turns, so one swing lasts one period. With period 60 and no offset,
  // counter 30 gives a cosine of -1, x of 0 and the worst value; counter 60 brings back the best.
  s.pulsePeriod = kPulseMax.Get() * c + (1.0f - c) * kPulseMin.Get();
  const float x = s.pulsePeriod > 0.0f
                      ? (MATH_cos((static_cast<float>(s.pulseCounter) + s.pulseOffset) / s.pulsePeriod) + 1.0f) * 0.5f
                      : 1.0f;
  s.sweetValue = kSweetBest.Get() * x + (1.0f - x) * kSweetWorst.Get();
  PENALTY_computeThresholds(taker, keeper);
}

// ---------------------------------------------------------------------------------------------------
// The keeper's reaction

PenaltySaveEvent saveEventOf(const Animation::Sequence* dive) {
  // Reads where and when the dive clip meets the ball, and how it sends it back. The values are
  // for the unmirrored clip; the caller flips the angle and the sideways rebound for a mirrored
  // dive.
  PenaltySaveEvent e{};
  e.rebound = {0.0f, 2.0f, 6.0f};
  const Animation::SequenceEvent* ev = dive != nullptr ? dive->FindEvent(kSaveEvent) : nullptr;
  if (ev == nullptr) {
    // A dive without its save event meets the ball 20 ticks in, straight in front of the keeper.
    e.contactTick = 20;
    e.distance = 24;
    e.height = 40;
    return e;
  }
  e.contactTick = ev->tick;
  e.angle = ev->Float(0);
  e.distance = static_cast<uint16_t>(ev->v[1]);
  e.height = static_cast<uint16_t>(ev->v[2]);
  e.rebound = {ev->Float(3), ev->Float(4), ev->Float(5)};
  return e;
}

// A box corner of the zone, scaled to the goal, in the goal's frame (x before the end's sign).
float zoneX(int32_t zone, bool outer) {
  // The outer edge is the one nearer the post: x0 for zones 0 and 1, x1 for the others. With the
  // fallback half-width zone 3 gives about 181.3 outer and 67.1 inner.
  const ZoneBox& b = kZones[zone];
  const float x = (zone <= 1 ? (outer ? b.x0 : b.x1) : (outer ? b.x1 : b.x0)) * goalHalfWidth();
  return x;
}

// Where the ball goes for the save mode; the arrival tick with it.
void placeBallTarget(int32_t mode) {
  // Needs the keeper's start, heading, save event, flight ticks and dive zone already set, and the
  // result class as the save mode left it.
  PenaltyState& s = g_penalty;
  const float hw = goalHalfWidth(), gh = goalHeight();
  const float sign = endSign();
  const int32_t aim = s.aimZone >= 0 && s.aimZone < PENALTY_ZONE_COUNT ? s.aimZone : PENALTY_ZONE_CENTRE;
  // The tick from which the dive's contact time is counted. With a keeper start of 500, a flight
  // of 30 and a contact at 20, the ball arrives at 550.
  const int32_t base = s.keeperStartTick + s.flightTicks;
  Vec3 t{0.0f, 0.0f, goalLineZ()};
  const auto atHands = [&]() {
    Vec3 p{};
    // The point is found from where the keeper stood when he reacted, not from where he is now, so
    // it matches a dive that starts there. A mirrored dive has its angle already negated.
    MATH_pointAtHeading(&s.keeperStart, static_cast<float>(s.saveEvent.distance),
                        ANGLE_wrap(s.saveEvent.angle + s.keeperHeading), &p);
    p.y = static_cast<float>(s.saveEvent.height);
    return p;
  };
  if (mode == PENALTY_SAVE || mode == PENALTY_SAVE_CHIP_CAUGHT || mode == PENALTY_SAVE_SCATTERED ||
      mode == PENALTY_SAVE_REBOUND) {
    // For a save the ball is sent to his hands at the clip's contact tick. A scattered one is
    // shifted by up to 24 sideways and 8 in height, so that it misses the exact spot and can
    // strike his body.
    t = atHands();
    s.arrivalTick = base + s.saveEvent.contactTick;
    if (mode == PENALTY_SAVE_SCATTERED) {
      t.y += SIMRAND_float(-8.0f, 8.0f);
      t.x += SIMRAND_float(-24.0f, 24.0f);
    }
  } else if (mode == PENALTY_SAVE_GOAL) {
    s.arrivalTick = base + s.saveEvent.contactTick;
    // He dived to the right zone and is still beaten: the ball keeps the line of his hands but its
    // target is moved back to the goal line, so it passes through to the goal.
    if (s.diveZone == aim) {
      t = atHands();
      t.z = goalLineZ();
    } else {
      const ZoneBox& b = kZones[aim];
      const float width = (b.x1 - b.x0) * hw, height = (b.top - b.bottom) * gh;
      // The offsets are folded to positive distances and taken inward from the outer edge and from
      // the top or bottom edge, so shots crowd toward the corner. The spread is a quarter of the
      // box.
      const float dx = std::fabs(SIMRAND_gaussian(0.0f, width * 0.25f, nullptr));
      const float dy = std::fabs(SIMRAND_gaussian(0.0f, height * 0.25f, nullptr));
      float x = 0.0f, y = 0.0f;
      if (aim == PENALTY_ZONE_CENTRE) {
        x = SIMRAND_gaussian(0.0f, width * 0.25f, nullptr);
        if (x < b.x0 * hw) x = b.x0 * hw;
        if (x > b.x1 * hw) x = b.x1 * hw;
        // Down the middle the height follows the power: a value of 0.5 gives 64, and 1.0 gives
        // 120, still under the fallback bar height of 136.96.
        y = s.resultValue * 112.0f + 8.0f;
      } else {
        const float outer = zoneX(aim, true), inner = zoneX(aim, false);
        x = aim <= 1 ? outer + dx : outer - dx;
        // A draw that runs past the inner edge goes back to the outer edge, not to the edge it
        // crossed; the height below is treated the same way.
        if (aim <= 1 ? x > inner : x < inner) x = outer;
        const bool top = aim == 0 || aim == 3;
        y = top ? b.top * gh - dy : b.bottom * gh + dy;
        if (y > b.top * gh || y < b.bottom * gh) y = top ? b.top * gh : b.bottom * gh;
      }
      t.x = x * sign;
      t.y = y;
    }
    // A blockable goal is never sent in off the post. For the other classes this replaces the
    // target chosen above.
    if (s.resultClass > 0 && uniform() < kInOffPost.Get()) {
      // In off the post.
      const float r = uniform();
      if (aim == PENALTY_ZONE_CENTRE) {
        t.x = (r - 0.5f) * 64.0f;
        t.y = gh - 11.2f;
      } else {
        // The line is 4.8 inside the half-width, about 196.6 with the fallback. An unstoppable
        // kick may be up to 24 further in.
        const float x = hw - 4.8f - (s.resultClass == PENALTY_RESULT_UNSTOPPABLE ? uniform() * 24.0f : 0.0f);
        t.x = (aim <= 1 ? -x : x) * sign;
        t.y = aim == 0 || aim == 3 ? gh - 11.2f - r * 32.0f : r * 32.0f;
      }
    }
    t.z = goalLineZ();
  } else {
    // Wild: wide of the post on the aim side, or over the bar from the centre.
    s.arrivalTick = base + 75;
    if (aim == PENALTY_ZONE_CENTRE) {
      t.y = 152.0f;
      t.x = (uniform() - 0.5f) * 128.0f;
    } else {
      t.y = aim == 1 || aim == 4 ? static_cast<float>(SIMRAND_range(0, 31)) : static_cast<float>(SIMRAND_range(96, 175));
      // Half-width plus 32 is about 233.4 with the fallback, clear of the post; over the bar the
      // height is 152 against 136.96.
      t.x = (aim <= 1 ? -(hw + 32.0f) : hw + 32.0f) * sign;
    }
    if (!isChip() && uniform() < kOutOffPost.Get()) {
      // Off the post (or the bar) and out.
      s.arrivalTick += SIMRAND_range(0, 5) - 1;
      const float r = uniform();
      if (aim == PENALTY_ZONE_CENTRE) {
        t.x = (uniform() - 0.5f) * 128.0f;
        t.y = gh - 6.4f + r * 16.0f;
      } else {
        const bool top = aim == 0 || aim == 3;
        const float x = uniform() * 16.0f + hw + (top ? 0.0f : 1.6f);
        t.x = (aim <= 1 ? -x : x) * sign;
        t.y = top ? gh - 6.4f - r * 32.0f : r * 32.0f;
      }
    }
    t.z = goalLineZ();
  }
  s.ballTarget = t;
}

// The offset is how many ticks late the dive is, handed on as the clip's start so that it catches
// up with its timeline.
void startDive(AiPlayer* keeper, int32_t offset) {
  PenaltyState& s = g_penalty;
  // Set before the checks, so a keeper without an actor or a clip is not tried again on every
  // tick.
  s.diveStarted = 1;
  Animation::MatchActor* a = keeper != nullptr ? ACTION_actor(keeper) : nullptr;
  Animation::Sequence* dive = clip(s.diveName);
  if (a == nullptr || dive == nullptr) return;
  const int32_t mode = s.saveMode;
  // A rate that is not positive, or a clip whose contact is at tick 0 or earlier, plays at normal
  // speed.
  float speed = mode < 2 ? kSaveSpeed.Get() : 1.0f;
  if (!(speed > 0.0f) || s.saveEvent.contactTick <= 0) speed = 1.0f;
  a->PlayClip(dive, s.keeperHeading, speed, static_cast<float>(offset), kClipBlend, s.mirror != 0,
              &PENALTY_chooseKeeperFollowUp, keeper, 0, 0, 0);
}

// The tick the dive starts so that its save event meets the ball at the arrival tick.
int32_t diveStartTick() {
  const PenaltyState& s = g_penalty;
  float speed = s.saveMode < 2 ? kSaveSpeed.Get() : 1.0f;
  if (!(speed > 0.0f)) speed = 1.0f;
  const float tc = static_cast<float>(s.saveEvent.contactTick);
  return s.keeperStartTick + s.flightTicks + static_cast<int32_t>(tc - tc / speed);
}

// The keeper plays the ball at the arrival tick.
void playBall(AiPlayer* keeper) {
  PenaltyState& s = g_penalty;
  s.ballPlayed = 1;
  // A copy is turned and scaled here, so the record's own rebound stays as the clip gave it.
  Vec3 rebound = s.saveEvent.rebound;
  if (s.saveMode == PENALTY_SAVE_REBOUND) {
    // Turns the rebound by up to a ninth of a turn, 40 degrees, to either side and scales its
    // height by 0.5 to 2, so a parried ball does not come back the same way each time.
    const float turn = SIMRAND_float(-1.0f / 9.0f, 1.0f / 9.0f);
    const float c = MATH_cos(turn), sn = MATH_sin(turn);
    const Vec3 r = rebound;
    rebound.x = r.x * c + r.z * sn;
    rebound.z = -r.x * sn + r.z * c;
    rebound.y *= SIMRAND_float(0.5f, 2.0f);
  }
  float heading = s.keeperHeading;
  const float startX = s.keeperStart.x;
  // A keeper who started at least 4 off centre has the rebound bent a little when the aim lies on
  // the opposite side of that offset. With f at 48 the change is 0.035 turn, about 12.6 degrees,
  // and it grows with the offset.
  if (std::fabs(startX) >= 4.0f) {
    const float f = std::fabs(heading) < 0.2f ? startX : -startX;
    const int32_t aim = s.aimZone;
    const bool toPositive = aim == 3 || aim == 4 || (aim == 2 && rebound.x > 0.0f);
    const bool toNegative = aim == 0 || aim == 1 || (aim == 2 && rebound.x < 0.0f);
    if ((toNegative && f > 0.0f) || (toPositive && f < 0.0f)) heading += f * (1.0f / 48.0f) * 0.035f;
  }
  // The rebound is in the keeper's frame: x to his left, z toward the pitch.
  const float c = MATH_cos(heading), sn = MATH_sin(heading);
  const Vec3 world{rebound.x * c + rebound.z * sn, rebound.y, -rebound.x * sn + rebound.z * c};
  const float speed = std::sqrt(world.x * world.x + world.y * world.y + world.z * world.z);
  // Read before the ball is played and given to the keeper, since the event's spot must be that of
  // the man who had it before him.
  AiPlayer* previous = g_ballSim.holder != nullptr ? g_ballSim.holder : g_ballSim.lastToucher;
  bool launched = false;
  // A rebound of zero length has no direction to divide out, so the ball is not pushed at all;
  // possession and the events still follow.
  if (speed > 0.0f) {
    BallDeflectRequest r{};
    r.normal = {world.x / speed, world.y / speed, world.z / speed};
    r.surfaceDir = r.normal;
    r.surfaceSpeed = speed;
    r.restitution = 0.4f;
    r.retention = 0.8f;
    launched = BALL_kickToPoint(keeper, &r, 0.0f, 1.0f, false, false, 0.0f, -1.0f);
    if (!launched) {
      // The ball already leaves his hands' surface: it is pushed along the rebound.
      BALL_kickWithVelocity(keeper, &world, 0.0f, 0.0f, 0, 0);
      launched = true;
    }
  }
  BALL_giveToPlayer(keeper, false);
  BALL_release(keeper, false);
  MatchEventRecord e{};
  e.player = keeper;
  e.flags = s.reactionCode;
  e.value = s.resultClass != 0 ? 2 : 0;
  e.zoneFlags = s.diveZone >= 3 ? 1 : 0;
  e.side = sideOf(keeper);
  e.position = *keeper->Position();
  e.speed = BALL_getSpeed();
  e.ballPosition = g_ballSim.livePos;
  e.spot = previous != nullptr ? *previous->Position() : g_ballSim.livePos;
  e.bytes[0] = 0x20;  // 8192 >> 8: the keeper's save kind
  MATCHEVENT_fire(MEV_KEEPER_SAVE, &e);
  MATCHEVENT_fire(MEV_KEEPER_SAVE_REPORT, &e);
  (void)launched;
}

// ---------------------------------------------------------------------------------------------------
// The taker

void controlTaker(AiPlayer* p) {
  // Does nothing for a side without humans or a man who already has a controller, so it can be
  // called on every tick. The pull is a second try for when the first call left him without one.
  if (p->controller != nullptr || p->team == nullptr || p->team->humanCount <= 0) return;
  CONTROL_giveToPlayer(g_rules.shootout.pair, p);
  if (p->controller == nullptr) CONTROL_pullToPlayer(p, nullptr);
}

bool humanTaker(const AiPlayer* p) { return p->controller != nullptr; }

// Sets both the animation's facing target and the body's own heading, because the check of whether
// he faces the ball reads the animation when there is one and the body when there is not.
void faceBody(AiPlayer* p, const Vec3& at) {
  if (Animation::MatchActor* a = ACTION_actor(p)) a->FacePoint(&at);
  if (p->actor != nullptr) {
    const Vec3& pos = p->actor->position;
    p->actor->heading = MATH_atan2(at.x - pos.x, at.z - pos.z);
  }
}

bool facing(const AiPlayer* p, const Vec3& at) {
  if (p->actor == nullptr) return true;
  const Vec3& pos = p->actor->position;
  const float want = MATH_atan2(at.x - pos.x, at.z - pos.z);
  const Animation::MatchActor* a = ACTION_actor(p);
  const float have = a != nullptr ? a->GetHeading() : p->actor->heading;
  // Within 1/24 of a turn, 15 degrees, counts as facing. The difference is wrapped first, so
  // headings just either side of the half turn compare as close.
  return std::fabs(ANGLE_wrap(want - have)) <= 1.0f / 24.0f;
}

// The taker stands at his run-up's start with the heading: whatever run he was on ends there, and his
// body starts afresh in its walk, standing.
void standAtRunUpStart(AiPlayer* p, float heading) {
  const Vec3& start = g_penalty.runUpStart;
  AiPlayer::PlaceAt(p, &start);
  AiPlayer::SetMoveTarget(p, &start);
  AiPlayer::SetDesiredSpeed(p, 0.0f);
  if (p->actor != nullptr) {
    BODY_setHeading(p->actor, heading);
    p->actor->velocity = {0.0f, 0.0f, 0.0f};
  }
  if (Animation::MatchActor* a = ACTION_actor(p)) {
    a->SetHeading(heading);
    a->wantedFacing = heading;
    ACTION_playMoveGroup(p, clip("PLAYER_WALK_MG"), 0.0f);
    a->SetMoveTarget(&start, 1);
  }
}

// The taker is at his run-up's start; one something moved off it is put back there.
bool atRunUpStart(AiPlayer* p, float within) {
  // Gives true in either case, because standing him there puts him on the spot at once. Both his
  // distance to his move target and his distance to the start are tested, as either may have been
  // changed since he was placed.
  if (AiPlayer::GetDistanceToMoveTarget(p) > within || MATH_distSqXZ(p->Position(), &g_penalty.runUpStart) > within * within) {
    const Animation::MatchActor* a = ACTION_actor(p);
    standAtRunUpStart(p, a != nullptr ? a->GetHeading() : p->actor != nullptr ? p->actor->heading : 0.0f);
  }
  return true;
}

// Must follow the wipe of the record, since it writes the run-up style, foot, distance, angle and
// start that later phases read.
void placeTaker(AiPlayer* p) {
  PenaltyState& s = g_penalty;
  AiEngineState& e = g_aiEngine;
  s.runUpStyle = SIMRAND_range(0, 2);
  s.aimZone = -1;
  e.restartTaker = p;
  g_rules.setPiecePlayer = p;
  if (p->actionState.state == ACTIONSTATE_PENALTY_TAKER) g_rules.shootout.kicker = p;
  g_setPieceRestart.restartReady = 0;
  p->restartPending = true;
  BALL_giveToPlayer(p, false);
  s.leftFoot = AiPlayer::GetPreferredFoot(p) == 1 ? 1 : 0;
  // The kind is not chosen yet, so the run-up is measured from the style's finesse LEFT clip and
  // kept for whichever kick follows.
  PENALTY_getRunUp(clip(kKickNames[s.runUpStyle][PENALTY_KICK_FINESSE][0]), s.leftFoot != 0, &s.runUpDistance,
                   &s.runUpAngle);
  // He faces along the line from the pitch's centre through the spot, toward the goal, and stands back
  // from the spot by his run-up.
  const Vec3 spot = g_ballSim.livePos;
  const float h = MATH_atan2(spot.x, spot.z);
  Vec3 start{};
  // The negative distance steps back from the spot. With the fallback run-up of 120 and 0.06 turn,
  // a spot on the axis at the positive end and a right-footed taker, he stands about 112 behind
  // the ball and 44 to the negative x side.
  MATH_pointAtHeading(&spot, -s.runUpDistance, ANGLE_wrap(h - s.runUpAngle), &start);
  start.y = 0.0f;
  s.runUpStart = start;
  standAtRunUpStart(p, h);
  STOPPAGE_setFocusPoint(&start);
  fire(MEV_PENALTY_SETUP, p);
  controlTaker(p);
}

// The kick kind and aim of the taker, then the result.
void chooseKick(AiPlayer* p) {
  // Runs once, when the wait ends. It needs the thresholds of the current tick, and leaves kind,
  // aim, result value and class for the rest of the kick.
  PenaltyState& s = g_penalty;
  const int32_t side = sideOf(p);
  if (humanTaker(p)) {
    int32_t kind = s.humanKind;
    // A kind set through the aim call wins; without one (-1) the kind of power button decides,
    // with anything but chip or pass giving a driven kick.
    if (kind < 0) {
      const int32_t power = POWERUP_getKind(side);
      kind = power == POWERUP_KIND_CHIP ? PENALTY_KICK_CHIP : power == POWERUP_KIND_PASS ? PENALTY_KICK_FINESSE
                                                                                          : PENALTY_KICK_DRIVEN;
    }
    s.kickKind = kind;
    s.aimZone = PENALTY_getStickZone(p);
  } else {
    // Half the computer's kicks are finesse, three in ten driven and two in ten chips.
    const float r = static_cast<float>(SIMRAND_get() & 0xFFFF) / 65536.0f;
    if (r < 0.5f) {
      s.kickKind = PENALTY_KICK_FINESSE;
      s.aimZone = SIMRAND_get() % 5;
      POWERUP_setKind(side, POWERUP_KIND_PASS);
    } else if (r < 0.8f) {
      s.kickKind = PENALTY_KICK_DRIVEN;
      s.aimZone = SIMRAND_get() % 5;
      POWERUP_setKind(side, POWERUP_KIND_SHOT);
    } else {
      // A chip is never aimed low.
      constexpr int32_t kChipZones[3] = {0, 3, 2};
      s.kickKind = PENALTY_KICK_CHIP;
      s.aimZone = kChipZones[SIMRAND_get() % 3];
      POWERUP_setKind(side, POWERUP_KIND_CHIP);
      POWERUP_setChipBaseline(0);
    }
    // The state word changes its meaning here: until now it was the waiting time-out, from here
    // the tick at which a computer's power begins to climb.
    p->actionState.argA = now();
  }
  s.resultClass = PENALTY_decideResult(p, opposingKeeper(p));
  // Kept apart because the keeper's reaction may change the result class and may run twice; each
  // run has to start from the class decided here.
  s.decidedClass = s.resultClass;
}

// A computer taker's power climbs along the penalty curve to the result value.
bool powerUp(AiPlayer* p) {
  PenaltyState& s = g_penalty;
  const int32_t side = sideOf(p);
  if (humanTaker(p)) return true;
  const int32_t kind = POWERUP_getKind(side);
  // Without a positive rate the curve never climbs: the power goes to the result value at once.
  if (!(POWERUP_penaltyCurve(kind, 1) > 0.0f)) {
    POWERUP_setPower(side, s.resultValue);
    return true;
  }
  const float v = POWERUP_penaltyCurve(kind, now() - p->actionState.argA);
  if (v >= s.resultValue) {
    POWERUP_setPower(side, s.resultValue);
    return true;
  }
  POWERUP_setPower(side, v);
  return false;
}

// Puts the keeper into his state and starts the kick clip. The taker's state word now becomes the
// contact tick, which both the strike and the keeper's timeline read.
void startKick(AiPlayer* p) {
  PenaltyState& s = g_penalty;
  if (AiPlayer* k = opposingKeeper(p)) AiPlayer::SetActionState(k, ACTIONSTATE_PENALTY_KEEPER, true, 0, 0);
  bool mirror = false;
  const char* name = PENALTY_kickClip(s.runUpStyle, s.kickKind, s.aimZone, s.leftFoot != 0, &mirror);
  Animation::Sequence* kick = clip(name);
  const Animation::SequenceEvent* contact = kick != nullptr ? kick->FindEvent(27) : nullptr;
  // A clip without contact event 27 is treated as touching the ball 24 ticks in.
  const int32_t contactTick = contact != nullptr ? contact->tick : 24;
  p->actionState.argA = now() + contactTick;
  const float toBall = AiPlayer::GetHeadingToBall(p);
  const float heading = ANGLE_wrap(toBall - s.runUpAngle);
  Animation::MatchActor* a = ACTION_actor(p);
  if (a != nullptr && kick != nullptr) {
    a->PlayClip(kick, heading, 1.0f, 0.0f, kClipBlend, mirror, &PENALTY_chooseShooterFollowUp, p, 0, 0, 0);
    const float sgn = s.leftFoot ? 1.0f : -1.0f;
    const float distance = contact != nullptr ? static_cast<float>(contact->ContactX()) : s.runUpDistance;
    // The stored run-up angle already carries the foot's sign, and the next step multiplies by
    // that sign again; the extra factor here cancels it. The event's own angle is unsigned by foot
    // and needs none.
    const float angle = contact != nullptr ? contact->ContactY() : s.runUpAngle * sgn;
    Vec3 at{};
    MATH_pointAtHeading(p->Position(), distance, ANGLE_wrap(heading + sgn * angle), &at);
    const Vec3& ball = g_ballSim.livePos;
    // Spreads the gap between where the clip's foot would land and where the ball lies over the
    // ticks to contact, so that he meets the ball even if he stands slightly off.
    a->SetLocomotion(ball.x - at.x, ball.z - at.z, static_cast<float>(contactTick > 0 ? contactTick : 1), false, false);
  }
  // The taker is at the ball as every restart's taker is when he runs up: the presentation starts
  // recording play for its replays from here.
  MATCHEVENT_fire(MEV_RUN_UP_REACHED, nullptr);
}

// Needs the ball target and arrival tick, so it may run just once the keeper's reaction has been
// chosen.
void strike(AiPlayer* p) {
  PenaltyState& s = g_penalty;
  const int32_t side = sideOf(p);
  const int32_t kind = kindIndex(s.kickKind);
  BALL_releaseWithEvent(p);
  Mirelin& db = Mirelin::Instance();
  // The tunable is global, so its former value is kept and put back after the launch, or the key
  // removed if it was absent. Otherwise this kick's back-spin would affect later kicks.
  float kept = 0.0f;
  const bool had = db.GetFloatIf(kAutoBackspinKey, &kept);
  db.SetFloat(kAutoBackspinKey, kBackSpin[kind].Get());
  float spin = kSideSpin[kind].Get();
  if (s.leftFoot) spin = -spin;
  // The flight is whatever is left until the arrival tick, at least 1, so an arrival already due
  // does not give a zero or negative flight.
  const int32_t ticks = s.arrivalTick - now() > 1 ? s.arrivalTick - now() : 1;
  BALL_launchKick(p, &s.ballTarget, ticks, spin, 4, false, true);
  if (had) db.SetFloat(kAutoBackspinKey, kept);
  else db.Remove(kAutoBackspinKey);
  s.kickDone = 1;
  // His follow-through is no touch of the ball he has just struck.
  CONTACT_setTouchLockout(p, now() + kTakerTouchLockout, g_ballSim.flightSerial);
  // The play log's account of the kick: what the taker chose and the result model gave, the duel's two
  // values, and the keeper's guess, dive and the outcome staged for them.
  STOPPAGE_playLog(2, "penalty by %d/%d: kind %d aim %d value %.2f class %d>%d (T %.2f %.2f %.2f) comp %.2f reach %.2f",
                   side, p->index, s.kickKind, s.aimZone, static_cast<double>(s.resultValue), s.decidedClass,
                   s.resultClass, static_cast<double>(s.blockableThreshold), static_cast<double>(s.unstoppableThreshold),
                   static_cast<double>(s.wildThreshold), static_cast<double>(s.kickerComposure),
                   static_cast<double>(s.keeperReach));
  STOPPAGE_playLog(2, "penalty keeper: guess %d dive %d mode %d %s from %d, ball in %d at %.0f %.0f", s.guessedZone,
                   s.diveZone, s.saveMode, s.diveName, s.diveStartTick - now(), s.arrivalTick - now(),
                   static_cast<double>(s.ballTarget.x), static_cast<double>(s.ballTarget.y));
  POWERUP_setActive(side, false);
  const bool onTarget = s.saveMode != PENALTY_SAVE_WILD;
  STATS_recordStruckShot(side, p->index, &g_ballSim.livePos, onTarget);
  MatchEventRecord r{};
  r.player = p;
  r.flags = 4;
  float v = BALL_getSpeed() * 2.0f;
  // Twice the ball speed, held to 0..100: a speed of 30 gives 60, and anything from 50 up gives
  // 100.
  r.value = static_cast<int32_t>(v < 0.0f ? 0.0f : v > 100.0f ? 100.0f : v);
  r.side = side;
  r.position = *p->Position();
  r.ballPosition = g_ballSim.livePos;
  MATCHEVENT_fire(MEV_BALL_STRUCK, &r);
  MATCHEVENT_fire(g_aiEngine.gameState == AI_GS_SHOOTOUT_KICK ? MEV_RESTART_TAKEN_LATE : MEV_RESTART_TAKEN, nullptr);
  fire(MEV_PENALTY_TAKEN, p);
}

// A player of role 0 may stay whatever the game state; others need a penalty state, live play or
// the pending restart's state.
bool takerMayStay(const AiPlayer* p) {
  const AiEngineState& e = g_aiEngine;
  const int32_t gs = e.gameState;
  const bool ours = gs == AI_GS_PENALTY || gs == AI_GS_SHOOTOUT_KICK || gs == AI_GS_LATE_PLAY || gs == AI_GS_IN_PLAY ||
                    gs == e.restartState;
  if (p->role == 0) return true;
  if (!ours) return false;
  // Once the kick is in play a set piece flagged anew means the play has moved on.
  return !((gs == AI_GS_LATE_PLAY || gs == AI_GS_IN_PLAY) && (e.matchFlags & AI_MF_SETPIECE) != 0);
}

// ---------------------------------------------------------------------------------------------------
// The follow-ups

int32_t takerCelebrationMode() {
  // After a shoot-out the winner decides for the taker, whatever became of his own kick. Otherwise
  // the game state alone tells a goal from a miss.
  const AiEngineState& e = g_aiEngine;
  if (GuiIsAfterShootout() && e.restartState == AI_GS_STOPPAGE) {
    const AiPlayer* taker = e.restartTaker;
    return taker != nullptr && sideOf(taker) == g_rules.shootout.winner ? PENALTY_FOLLOW_SCORED
                                                                        : PENALTY_FOLLOW_SAVED;
  }
  return e.gameState == AI_GS_SETPIECE_C ? PENALTY_FOLLOW_SCORED : PENALTY_FOLLOW_SAVED;
}

// Gives 0 to 2, or -1 when no follow-up clip is wanted and the taker goes back to play.
int32_t shooterIntensity() {
  const AiEngineState& e = g_aiEngine;
  if (GuiIsAfterShootout() && e.restartState == AI_GS_STOPPAGE) return 2;
  if (e.restartState == AI_GS_SHOOTOUT_KICK) {
    const ShootoutState& so = g_rules.shootout;
    // Counts the kicks before this one: pair 1 with the second side's flag gives 3, still under
    // the more-than-3 test, so the draw is 0 to 2. From pair 2 on it is 1 to 2 unless the first
    // pair's rule applies.
    const int32_t kicks = so.pair * 2 + (so.flags & SHOOTOUT_SIDE_NEXT ? 1 : 0);
    if ((so.flags & (SHOOTOUT_CAN_WIN | SHOOTOUT_MUST_SCORE)) != 0 || kicks > 3) return SIMRAND_range(1, 2);
    if (kicks < 2) return SIMRAND_range(0, 1);
    return SIMRAND_range(0, 2);
  }
  if (e.gameState == AI_GS_SETPIECE_C) return -1;
  const MatchStats& st = g_matchStats;
  if (st.goalCount <= 0) return 2;
  const GoalEntry& g = st.goals[st.goalCount - 1];
  // The score after the latest goal sets the strength: level gives 2, one apart 1 or 2, two apart
  // 0 or 1, and more gives 0.
  const int32_t margin = std::abs(static_cast<int32_t>(g.homeGoals) - static_cast<int32_t>(g.awayGoals));
  if (margin == 0) return 2;
  if (margin == 1) return SIMRAND_range(1, 2);
  if (margin == 2) return SIMRAND_range(0, 1);
  return 0;
}

// Writes heading and blend time just when the instance was made. On false the caller's result
// stays empty, so a missing clip simply ends the sequence.
bool playFollowUp(Animation::InstanceRef* result, const char* name, bool mirror, float* heading, float* blendTime,
                  float facing) {
  Animation::Sequence* s = clip(name);
  Animation::CannedSequence* c = s != nullptr ? Animation::SEQ_asCanned(s) : nullptr;
  if (c == nullptr || !Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(result, c, 1.0f, 0.0f, mirror))
    return false;
  if (heading != nullptr) *heading = facing;
  if (blendTime != nullptr) *blendTime = kFollowUpBlend;
  return true;
}

// An absent or unknown text counts as standing (3). Left and right must stay at 0 and 1, because
// the keeper's follow-up swaps them by flipping the lowest bit.
int32_t poseIndexOf(const char* text) {
  for (int32_t i = 0; i < 4; ++i)
    if (text != nullptr && std::strcmp(text, kEndPoses[i]) == 0) return i;
  return 3;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Queries and settings

void PENALTY_setKickerComposure(float value) {
  PenaltyState& s = g_penalty;
  const float c = clamp01(value);
  if (c != s.kickerComposure) {
    // The pulse carries on from where it is, at the new period.
    const float period = kPulseMax.Get() * c + (1.0f - c) * kPulseMin.Get();
    const float counter = static_cast<float>(s.pulseCounter);
    // Solves for the offset that keeps the same point of the swing. At counter 30, offset 0 and
    // period 60 the swing is at one half; for a period of 100 the offset becomes 20, and 50 over
    // 100 is one half again. Without it the threshold would jump whenever composure changed.
    if (s.pulsePeriod > 0.0f) s.pulseOffset = period * (counter + s.pulseOffset) / s.pulsePeriod - counter;
    s.pulsePeriod = period;
  }
  s.kickerComposure = c;
}
float PENALTY_getKickerComposure() { return g_penalty.kickerComposure; }
void PENALTY_setKeeperReach(float value) { g_penalty.keeperReach = clamp01(value); }
float PENALTY_getKeeperReach() { return g_penalty.keeperReach; }

void PENALTY_setAim(AiPlayer*, float width, float height, int32_t kind) {
  PenaltyState& s = g_penalty;
  s.aimWidth = width;
  s.aimHeight = height;
  s.humanKind = kindIndex(kind);
}

// The angle is in turns from the line to the goal, positive toward zones 0 and 1. An angle of
// 0.125 gives zone 0 and 0.3, pulled back past sideways, zone 1; -0.3 gives 4. Nearly straight
// ahead or straight back is the centre, and a chip has just the high corners.
int32_t PENALTY_zoneForStick(float magnitude, bool hasDirection, float angle, int32_t kind) {
  if (!hasDirection || !(magnitude >= 0.5f)) return PENALTY_ZONE_CENTRE;
  const float a = ANGLE_wrap(angle);
  if (std::fabs(a) > 0.45f || std::fabs(a) < 0.05f) return PENALTY_ZONE_CENTRE;
  if (kind == PENALTY_KICK_CHIP) return a > 0.0f ? 0 : 3;
  if (a > 0.25f) return 1;
  if (a > 0.0f) return 0;
  if (a < -0.25f) return 4;
  return 3;
}

int32_t PENALTY_getStickZone(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return PENALTY_ZONE_CENTRE;
  float stick = 0.0f;
  const bool has = AiPlayer::GetMoveDirection(p, &stick);
  // Measured from the line to the goal, positive toward the goal's negative-x side at the +Z end.
  const float toGoal = goalLineZ() < 0.0f ? 0.5f : 0.0f;
  // A keeper's stick is read as for a driven kick, so he can choose the low corners even when the
  // taker chips.
  const int32_t kind = p->actionState.state == ACTIONSTATE_PENALTY_KEEPER ? PENALTY_KICK_DRIVEN : g_penalty.humanKind;
  return PENALTY_zoneForStick(AiPlayer::GetStickMagnitude(p), has, ANGLE_wrap(toGoal - stick), kind);
}

void PENALTY_computeThresholds(const AiPlayer* taker, const AiPlayer* keeper) {
  PenaltyState& s = g_penalty;
  const float a = keeper != nullptr ? AiPlayer::GetAttributeScaled(keeper, 13, false) : 0.5f;
  const float s16 = taker != nullptr ? AiPlayer::GetAttributeScaled(taker, 16, false) : 0.5f;
  const float s15 = taker != nullptr ? AiPlayer::GetAttributeScaled(taker, 15, false) : 0.5f;
  const float e = s15 + s16 - a;
  const float lo = kCompositeRangeMin.Get(), hi = kCompositeRangeMax.Get();
  // An empty or reversed range cannot be divided by, so it becomes a plain step at its upper end.
  const float r = hi > lo ? clamp01((e - lo) / (hi - lo)) : (e >= hi ? 1.0f : 0.0f);
  const float f = (1.0f - r) * kCompositeFactorMin.Get() + r * kCompositeFactorMax.Get();
  const float wild = kGapWild.Get(), unstoppable = kGapUnstoppable.Get(), blockable = kGapBlockable.Get();
  s.wildThreshold = s.sweetValue;
  // A better taker widens the unstoppable band. For a sweet value of 0.9, factor 0.1, attributes
  // 0.8 and 0.5 against a keeper's 0.3 and a gap of 0.1, the sum is 1.0 and this threshold is 0.9
  // - (0.1 + 0.1) = 0.7.
  s.unstoppableThreshold = s.wildThreshold - (f * e + (wild - unstoppable));
  // Continuing those numbers with a gap of 0.14: 0.5 times 0.1 times 1.2 is 0.06, so the blockable
  // threshold is 0.7 - 0.2 = 0.5.
  s.blockableThreshold = s.unstoppableThreshold - ((s15 - a) * f * 1.2f + (unstoppable - blockable));
  PENALTY_setSweetSpot(s.unstoppableThreshold, s.wildThreshold - s.unstoppableThreshold);
}

int32_t PENALTY_decideResult(AiPlayer* taker, AiPlayer* keeper) {
  PenaltyState& s = g_penalty;
  // This value stands for a forced class, which returns before any power is read; the flight speed
  // and a computer's power climb still need one.
  s.resultValue = 0.98f;
  if (kForcedResult.Exists()) {
    const int32_t forced = kForcedResult.Get();
    return forced < 0 ? 0 : forced > 3 ? 3 : forced;
  }
  const float t1 = s.blockableThreshold, t2 = s.unstoppableThreshold, t3 = s.wildThreshold;
  const auto classOf = [&](float v) {
    return v < t1 ? PENALTY_RESULT_BLOCKABLE : v < t2 ? PENALTY_RESULT_REACHABLE
                                           : v < t3 ? PENALTY_RESULT_UNSTOPPABLE
                                                    : PENALTY_RESULT_WILD;
  };
  // A human's class comes straight from his power against the thresholds, with no draw. The draws
  // below are for a computer taker.
  if (taker != nullptr && taker->controller != nullptr) {
    const float v = POWERUP_getPower(sideOf(taker));
    s.resultValue = v;
    return classOf(v);
  }
  const float a = keeper != nullptr ? AiPlayer::GetAttributeScaled(keeper, 13, false) : 0.5f;
  const float s16 = taker != nullptr ? AiPlayer::GetAttributeScaled(taker, 16, false) : 0.5f;
  const float s15 = taker != nullptr ? AiPlayer::GetAttributeScaled(taker, 15, false) : 0.5f;
  const float c = s.kickerComposure;
  // The chance of not kicking wild. An attribute of 0.5 gives 0.935; with no composure adjustment,
  // the draws 0.94 to 1.00, 7 of the 101, are wild.
  float p = (s15 * 10.0f + 88.5f) * 0.01f;
  const float adj = kWildAdjustMin.Get() * c + (1.0f - c) * kWildAdjustMax.Get();
  p = clamp01(p - adj * (1.0f - p));
  const float k = static_cast<float>(SIMRAND_get() % 101) * 0.01f;
  if (k > p) {
    s.resultValue = t3 + SIMRAND_float(0.2f, 0.9f) * (1.0f - t3);
    return PENALTY_RESULT_WILD;
  }
  // One kick in twenty of those left is a weak one, far below the blockable threshold.
  if (static_cast<float>(SIMRAND_get() & 0xFFFF) * (1.0f / 65535.0f) < 0.05f) {
    s.resultValue = t1 * 0.05f;
    return PENALTY_RESULT_BLOCKABLE;
  }
  // The spread is the unstoppable band's width at full composure and one and a half times that at
  // none.
  const float spread = (t3 - t2) * ((1.0f - c) * 0.5f + 1.0f);
  float q = (s15 + s16 - a) * 0.1f - 0.1f;
  q = q < -0.1f ? -0.1f : q > 0.1f ? 0.1f : q;
  // The mean sits near the unstoppable threshold, moved by at most 0.1 for the attributes, and is
  // held to the band's middle so that a strong taker does not drift toward wild.
  const float mean = std::fmin(t2 + q, (t2 + t3) * 0.5f);
  float v = SIMRAND_gaussian(mean, spread, nullptr);
  // Folded back below the unstoppable threshold; the fold divides by T2, so it needs a positive one.
  if (v >= t3 && t2 > 0.0f) v = t2 - ((1.0f - t3) / t2) * (v - t3);
  v = clamp01(v);
  if (v >= t3) {
    s.resultValue = (t2 + t1) * 0.5f;
    return PENALTY_RESULT_BLOCKABLE;
  }
  s.resultValue = v;
  return classOf(v);
}

int32_t PENALTY_decideSaveMode(int32_t aim, int32_t dive, int32_t resultClass) {
  PenaltyState& s = g_penalty;
  const bool chip = s.kickKind == PENALTY_KICK_CHIP, finesse = s.kickKind == PENALTY_KICK_FINESSE;
  const float reach = s.keeperReach;
  // How far the dive is from the aim: 0 the same zone, 1 the same side at the other height, 2 when
  // just one is the centre, 3 opposite sides. The centre is tested first, because aim 1 and dive 2
  // also differ by one.
  int32_t b = aim == dive ? 0 : (aim == PENALTY_ZONE_CENTRE || dive == PENALTY_ZONE_CENTRE) ? 2
                                : std::abs(aim - dive) == 1                                 ? 1
                                                                                            : 3;
  float d = 0.0f, c = 0.0f;
  const auto sideChance = [&](int32_t zone) {
    float e = zone == 0 || zone == 3 ? 0.1f : 0.2f;
    if (finesse) e *= 2.0f;
    if (chip) e *= 3.0f;
    return e;
  };
  switch (resultClass) {
    // Both chances stay 0 here, and as the draw never exceeds 1 a dive to the right side gives a
    // plain save.
    case PENALTY_RESULT_BLOCKABLE:
      if (b >= 2) return PENALTY_SAVE_GOAL;
      break;
    case PENALTY_RESULT_REACHABLE:
      if (b == 1) {
        if (uniform() < sideChance(dive) * reach) {
          // Lowering the class makes the reaction table give a block: aim 0 with dive 1 has block
          // clips in class 0 but a miss in class 1.
          s.resultClass = PENALTY_RESULT_BLOCKABLE;
          d = 0.4f;
        } else {
          return PENALTY_SAVE_GOAL;
        }
      } else if (b >= 2) {
        return PENALTY_SAVE_GOAL;
      }
      c = 0.2f;
      break;
    case PENALTY_RESULT_UNSTOPPABLE: {
      if (b == 3) return PENALTY_SAVE_GOAL;
      if (b == 2) {
        // A dive one step wrong toward or from the centre gets a small chance, at most 0.3, to
        // count as near. That helps against a chip alone, since the next test gives any other kick
        // a goal.
        if (!(uniform() < reach * 0.3f)) return PENALTY_SAVE_GOAL;
        b = 1;
      }
      if (b == 1) {
        if (!chip) return PENALTY_SAVE_GOAL;
        // The dive is moved to the aim so that a catching clip exists there. A corner needs class
        // 1 for that; the centre has block clips in class 2 and keeps it.
        if (aim != PENALTY_ZONE_CENTRE) s.resultClass = PENALTY_RESULT_REACHABLE;
        s.diveZone = aim;
        return PENALTY_SAVE_CHIP_CAUGHT;
      }
      if (dive == PENALTY_ZONE_CENTRE) {
        if (chip) {
          s.resultClass = PENALTY_RESULT_REACHABLE;
          d = 0.0f;
          c = 0.02f;
        } else {
          d = 0.1f;
          c = 0.2f;
        }
        break;
      }
      // He guessed the exact corner of an unstoppable kick: a low finesse has 0.4 times his reach
      // of being saved, a high driven one 0.1 times.
      float e = dive == 0 || dive == 3 ? 0.1f : 0.2f;
      if (finesse) e *= 2.0f;
      if (chip) {
        s.resultClass = PENALTY_RESULT_REACHABLE;
        d = c = 0.0f;
      } else if (uniform() < e * reach) {
        s.resultClass = PENALTY_RESULT_REACHABLE;
        d = 0.2f;
        c = 0.3f;
      } else {
        return PENALTY_SAVE_GOAL;
      }
      break;
    }
    default:
      return PENALTY_SAVE_WILD;
  }
  if (chip) {
    d = 0.0f;
    c *= 0.1f;
  }
  // One draw is split in three: with d 0.2 and c 0.3, below 0.2 scatters, above 0.7 rebounds, and
  // the rest is a plain save.
  const float u = uniform();
  if (u < d) return PENALTY_SAVE_SCATTERED;
  if (u > 1.0f - c) return PENALTY_SAVE_REBOUND;
  return PENALTY_SAVE;
}

const PenaltyReaction& PENALTY_reactionRow(int32_t aim, int32_t dive, int32_t resultClass) {
  buildReactions();
  const auto in = [](int32_t v, int32_t n) { return v < 0 ? 0 : v >= n ? n - 1 : v; };
  return g_reactions[in(aim, 5)][in(dive, 5)][in(resultClass, 4)];
}

const char* PENALTY_kickClip(int32_t style, int32_t kind, int32_t aim, bool leftFoot, bool* mirror) {
  const int32_t st = style < 0 ? 0 : style > 2 ? 2 : style;
  const int32_t k = kindIndex(kind);
  // A central kick uses the LEFT clip for either foot: row 0 as it is for a left-footer, row 3
  // mirrored for a right-footer.
  const int32_t sideFlag = aim == 3 || aim == 4 ? 1 : aim == 0 || aim == 1 ? 0 : (leftFoot ? 0 : 1);
  const int32_t row = sideFlag * 2 + (leftFoot ? 0 : 1);
  if (mirror != nullptr) *mirror = kKickRows[row].mirror;
  return kKickNames[st][k][kKickRows[row].name];
}

void PENALTY_getRunUp(const Animation::Sequence* kick, bool leftFoot, float* distance, float* angle) {
  const float s = leftFoot ? 1.0f : -1.0f;
  const Animation::SequenceEvent* contact = kick != nullptr ? kick->FindEvent(27) : nullptr;
  // Without the clip the taker stands a short, slightly angled run-up from the ball.
  *distance = contact != nullptr ? static_cast<float>(contact->ContactX()) : 120.0f;
  *angle = s * (contact != nullptr ? contact->ContactY() : 0.06f);
}

// May run twice for one kick, first on the guess and again when a human keeper picks another zone,
// so it starts from the decided class and the guessed zone and rewrites all it produces.
void PENALTY_chooseKeeperReaction(AiPlayer* keeper) {
  PenaltyState& s = g_penalty;
  // 1. A keeper who stepped off his line's centre and dives the other way.
  int32_t cls = s.decidedClass;
  int32_t dive = s.guessedZone;
  const int32_t aim = s.aimZone >= 0 && s.aimZone < PENALTY_ZONE_COUNT ? s.aimZone : PENALTY_ZONE_CENTRE;
  // The sign is turned with the end, so that the same side as seen from the spot gives the same
  // sign at both goals.
  const float x = s.keeperStart.z > 0.0f ? -s.keeperStart.x : s.keeperStart.x;
  if (cls < PENALTY_RESULT_WILD) {
    const bool aimNeg = aim <= 1, aimPos = aim >= 3, diveNeg = dive <= 1, divePos = dive >= 3;
    if (x > kStepAside) {
      if (diveNeg && aimNeg) cls = PENALTY_RESULT_UNSTOPPABLE;
      else if (divePos && aimPos && cls > 0) cls -= 1;
    } else if (x < -kStepAside) {
      if (divePos && aimPos) cls = PENALTY_RESULT_UNSTOPPABLE;
      else if (diveNeg && aimNeg && cls > 0) cls -= 1;
    }
  }
  s.resultClass = cls;
  s.diveZone = dive;
  // 2. The save mode and the dive.
  const int32_t mode = PENALTY_decideSaveMode(aim, dive, cls);
  s.celebrationMode = mode;
  s.saveMode = mode;
  // A mirrored dive takes the row of the mirrored zones: aim 0 and dive 1 read the row for 3 and
  // 4, and playing that clip mirrored brings it back to the real side. The class and dive zone are
  // read after the mode decision, which may have changed both.
  const int32_t rowAim = s.mirror ? kMirrorZone[aim] : aim;
  const int32_t rowDive = s.mirror ? kMirrorZone[s.diveZone] : s.diveZone;
  const PenaltyReaction& row = PENALTY_reactionRow(rowAim, rowDive, s.resultClass);
  const char* name = SIMRAND_get() & 1 ? row.nameB : row.nameA;
  std::snprintf(s.diveName, sizeof s.diveName, "%s", name);
  s.reactionCode = row.code;
  Animation::Sequence* diveClip = clip(s.diveName);
  s.saveEvent = saveEventOf(diveClip);
  if (s.mirror) {
    s.saveEvent.angle = -s.saveEvent.angle;
    s.saveEvent.rebound.x = -s.saveEvent.rebound.x;
  }
  // 3. The flight.
  const int32_t kind = kindIndex(s.kickKind);
  // The centre counts as high when the speed pair is picked.
  const int32_t low = aim == 1 || aim == 4 ? 1 : 0;
  const float v = s.resultValue;
  // A straight blend by result value: with 60 ticks slow and 30 fast, a value of 0.5 gives 45. A
  // higher value leans to the fast figure.
  s.flightTicks = static_cast<int32_t>((1.0f - v) * kBallSpeed[kind][low][0].Get() + v * kBallSpeed[kind][low][1].Get());
  // 5. Where and when the ball arrives.
  placeBallTarget(mode);
  // A scattered save may meet his body rather than his hands.
  if (mode == PENALTY_SAVE_SCATTERED && keeper != nullptr) keeper->bodyBallOff = false;
  // Releases the waiting strike, so it must come after the target and arrival tick are written.
  s.reactionChosen = 1;
  // 4. The dive starts when its save event would otherwise come too late.
  s.diveStartTick = diveStartTick();
  // Cleared so that a second choice can start its own dive over the first one.
  s.diveStarted = 0;
  if (now() >= s.diveStartTick) startDive(keeper, now() - s.diveStartTick);
}

bool PENALTY_isPressureKick(const AiPlayer* taker) {
  if (taker == nullptr || taker->team == nullptr) return false;
  // In a shoot-out the flags alone decide. Otherwise it must be late, past the second period's
  // start or two thirds through an earlier one (after 1800 of 2700 seconds), and the taker's side
  // level or one behind.
  if (taker->actionState.state == ACTIONSTATE_PENALTY_TAKER)
    return (g_rules.shootout.flags & (SHOOTOUT_CAN_WIN | SHOOTOUT_MUST_SCORE)) != 0;
  const AiClock& c = g_aiEngine.clock;
  const bool late = c.currentPeriod > 1 || (c.currentPeriod <= 1 && c.periodSeconds * 3 > c.periodLength * 2);
  if (!late) return false;
  const TeamSheet* mine = TEAMSHEET_get(sideOf(taker));
  const TeamSheet* theirs = TEAMSHEET_get(sideOf(taker) ^ 1);
  if (mine == nullptr || theirs == nullptr) return false;
  const int32_t diff = mine->stats[STAT_GOALS] - theirs->stats[STAT_GOALS];
  return diff == 0 || diff == -1;
}

// ---------------------------------------------------------------------------------------------------
// The action states

void PENALTY_takerUpdate(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return;
  PlayerActionState& st = p->actionState;
  if (!takerMayStay(p)) {
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
    return;
  }
  PenaltyState& s = g_penalty;
  const int32_t side = sideOf(p);
  AiPlayer* keeper = opposingKeeper(p);
  // The extra word marks that the wipe was done. It has to precede the sweet spot step and the
  // placing, since both write into the fresh record.
  if (st.phase == 0 && st.argB == 0) {
    // First call: the kick's record starts afresh.
    armPower(side);
    POWERUP_setPower(side ^ 1, 0.0f);
    s = PenaltyState{};
    s.aimZone = -1;
    s.humanKind = -1;
    s.kickerComposure = s.keeperReach = 1.0f;
    s.mirror = static_cast<uint8_t>(SIMRAND_get() & 1);
    st.argB = 1;
  }
  // Several phases can pass in one call, as the cases fall through; a return inside a case means
  // the same phase is tried again on the next update.
  if (st.phase < 9) controlTaker(p);
  if (st.phase < 6) sweetSpotStep(p, keeper);
  if (now() % kPressurePulseTicks == 0 && PENALTY_isPressureKick(p)) {
    // A kick that matters is felt in the taker's hands, and in a human keeper's.
    AiPlayer::Vibrate(p, kPressureRumbleKind, 0.0f, kPressureRumbleTicks);
    if (keeper != nullptr) AiPlayer::Vibrate(keeper, kPressureRumbleKind, 0.0f, kPressureRumbleTicks);
  }
  switch (st.phase) {
    case 0:
      placeTaker(p);
      st.phase = 1;
      return;
    case 1: {
      const Vec3 spot = g_ballSim.livePos;
      if (!atRunUpStart(p, 16.0f)) return;
      faceBody(p, spot);
      // A body standing still does not turn on its own: after a moment it is turned to the ball.
      if (!facing(p, spot) && st.ticksInState > kTurnWait) {
        if (Animation::MatchActor* a = ACTION_actor(p)) a->SetHeading(AiPlayer::GetHeadingToBall(p));
      }
      if (!facing(p, spot)) return;
      st.phase = 2;
      [[fallthrough]];
    }
    case 2:
      faceBody(p, g_ballSim.livePos);
      st.phase = 3;
      [[fallthrough]];
    case 3: {
      faceBody(p, g_ballSim.livePos);
      if (!atRunUpStart(p, 48.0f)) return;
      p->restartPending = false;
      // A timer from before this state (the restart set-up's entry word) is no timer.
      if (st.argA == 0 || st.argA < st.startTick) {
        // From here the state word is the time-out: 500 ticks, or 1500 while the engine's set-up
        // flag is missing.
        st.argA = now() + kHumanWait + ((g_aiEngine.engineFlags & AI_EF_SETUP) == 0 ? kHumanWaitFirst : 0);
      }
      fire(MEV_PENALTY_RUN_UP, p);
      st.phase = 4;
      [[fallthrough]];
    }
    case 4:
      // The taker is not released until the keeper's own restart wait is over. The tick counter
      // restarts here, so a computer's 360 ticks are counted from this moment.
      if (keeper != nullptr && keeper->restartPending) return;
      g_setPieceRestart.restartReady = 1;
      st.phase = 5;
      st.ticksInState = 0;
      [[fallthrough]];
    case 5:
      // The ready flag holds the kick until something clears it. Two time-outs do so here: the
      // human one, if the power is still at its armed level, and the computer taker's wait.
      if (g_setPieceRestart.restartReady != 0) {
        if (p->team->humanCount > 0 && now() > st.argA && POWERUP_getPower(side) < 0.01f)
          g_setPieceRestart.restartReady = 0;
        else if (!humanTaker(p) && st.ticksInState >= kComputerWait)
          g_setPieceRestart.restartReady = 0;
        if (g_setPieceRestart.restartReady != 0) return;
      }
      chooseKick(p);
      st.phase = 6;
      [[fallthrough]];
    case 6:
      if (!powerUp(p)) return;
      st.phase = 7;
      [[fallthrough]];
    case 7:
      startKick(p);
      st.phase = 8;
      [[fallthrough]];
    case 8:
      // The kick waits for the keeper's reaction, which fixes where the ball goes.
      if (now() < st.argA || !s.reactionChosen) return;
      // By now the contact tick is reached and the reaction chosen, so the target and arrival tick
      // are valid.
      strike(p);
      st.phase = 9;
      return;
    default: {
      // A taker whose kick clip has ended (or never played) goes back to play once the ball is in play.
      const Animation::MatchActor* a = ACTION_actor(p);
      if ((a == nullptr || a->GetCurrentSequence() == nullptr) && g_aiEngine.gameState == AI_GS_IN_PLAY)
        PENALTY_returnToPlay(p);
      return;
    }
  }
}

void PENALTY_keeperUpdate(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return;
  PenaltyState& s = g_penalty;
  PlayerActionState& st = p->actionState;
  if (st.phase < 3 && p->controller == nullptr && p->team->humanCount > 0) CONTROL_giveToPlayer(g_rules.shootout.pair, p);
  switch (st.phase) {
    case 0:
      s.guessedZone = KEEPER_getPenaltyGuess(sideOf(p));
      // A guess outside the five zones becomes the centre, so it can index the tables.
      if (s.guessedZone < 0 || s.guessedZone >= PENALTY_ZONE_COUNT) s.guessedZone = PENALTY_ZONE_CENTRE;
      s.keeperStartTick = now();
      st.phase = 1;
      [[fallthrough]];
    case 1: {
      if (const Animation::MatchActor* a = ACTION_actor(p)) {
        const Animation::Sequence* cur = a->GetCurrentSequence();
        // A distraction clip still within its limit is cut short by the reaction; one past it is
        // left to finish, and the keeper stays in this phase until it does.
        for (int32_t i = 0; cur != nullptr && i < 10; ++i)
          if (g_moveGroups.penaltyKeeper[i] != SEQUENCE_NONE && cur->index == g_moveGroups.penaltyKeeper[i] &&
              a->GetSequenceTime() > static_cast<float>(kDistractionLimits[i]))
            return;
      }
      // His timeline starts with the kick clip. When his reaction comes only after the kick's contact
      // (the taker waits for it there), the timeline moves by the wait: counted from the clip's start,
      // the ball would arrive before it was struck and cross the eleven yards in a tick.
      const AiPlayer* t = g_aiEngine.restartTaker;
      const bool taking = t != nullptr && (t->actionState.state == ACTIONSTATE_PENALTY_TAKER ||
                                           t->actionState.state == ACTIONSTATE_PENALTY_TAKER_B);
      // With a start at 500, contact due at 524 and the reaction at 530, the start moves to 506,
      // so the flight is counted as if the kick had been 6 ticks later.
      if (taking && t->actionState.phase == 8 && now() > t->actionState.argA)
        s.keeperStartTick += now() - t->actionState.argA;
      s.keeperStart = *p->Position();
      s.keeperHeading = AiPlayer::GetHeadingToBall(p);
      PENALTY_chooseKeeperReaction(p);
      st.phase = 2;
      [[fallthrough]];
    }
    case 2:
      if (!s.diveStarted && now() >= s.diveStartTick) startDive(p, now() - s.diveStartTick);
      if (!s.keeperDecided) {
        // Until the delay is over he follows the first guess, and his dive may already have begun.
        if (static_cast<float>(now() - s.keeperStartTick) < kKeeperDelay.Get()) return;
        // Once the ball is struck it flies to the stored target, so choosing again would move the
        // target and arrival tick away from the real flight.
        if (p->controller != nullptr && !s.kickDone) {
          const int32_t zone = PENALTY_getStickZone(p);
          if (zone != s.guessedZone) {
            s.guessedZone = zone;
            PENALTY_chooseKeeperReaction(p);
          }
        }
        s.keeperDecided = 1;
      }
      st.phase = 3;
      [[fallthrough]];
    case 3: {
      if (!s.diveStarted && now() >= s.diveStartTick) startDive(p, now() - s.diveStartTick);
      // The outcome of the kick is staged: until the arrival tick no body meets the ball, so the goal
      // goes in past his dive and the save is made by his play of the ball, not by an arm or a leg on
      // the way. Only the scattered save is left to his body.
      if (s.kickDone && now() <= s.arrivalTick && s.saveMode != PENALTY_SAVE_SCATTERED)
        CONTACT_suspendBallContacts(s.arrivalTick - now() + 1);
      if (!s.kickDone || now() < s.arrivalTick) return;
      // The save mode, not the celebration mode: the taker's follow-up, which starts when his kick
      // clip ends and often before the ball arrives, overwrites that one with 1 or 3.
      const int32_t mode = s.saveMode;
      if (!s.ballPlayed && (mode == PENALTY_SAVE || mode == PENALTY_SAVE_REBOUND || mode == PENALTY_SAVE_CHIP_CAUGHT))
        playBall(p);
      // Reached whether or not he played the ball: goals, wild kicks and scattered saves pass
      // through without a touch staged here.
      st.phase = 4;
      [[fallthrough]];
    }
    default: {
      const Animation::MatchActor* a = ACTION_actor(p);
      if (a == nullptr || a->GetCurrentSequence() == nullptr || clip(s.diveName) == nullptr)
        AiPlayer::SetActionState(p, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Follow-ups

Animation::InstanceRef* PENALTY_chooseShooterFollowUp(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                                      Animation::InstanceRef*, float* heading, float* blendTime,
                                                      int32_t*, Animation::NextHandler*, void* player) {
  // The result is emptied first, so each early return ends the taker's clips instead of leaving an
  // old instance.
  result->Reset();
  auto* p = static_cast<AiPlayer*>(player);
  if (p == nullptr) return result;
  const int32_t intensity = shooterIntensity();
  if (g_aiEngine.gameState == AI_GS_IN_PLAY || intensity < 0) {
    PENALTY_returnToPlay(p);
    return result;
  }
  const int32_t mode = takerCelebrationMode();
  g_penalty.celebrationMode = mode;
  const FollowUp& f = kShooterFollowUps[mode == PENALTY_FOLLOW_SCORED ? 1 : 0][intensity > 2 ? 2 : intensity];
  char name[40];
  std::snprintf(name, sizeof name, "%s%d", f.name, static_cast<int>(SIMRAND_range(1, f.variants)));
  const bool mirror = (SIMRAND_get() & 1) != 0;
  playFollowUp(result, name, mirror, heading, blendTime, actor != nullptr ? actor->GetHeading() : 0.0f);
  return result;
}

Animation::InstanceRef* PENALTY_chooseKeeperFollowUp(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                                     Animation::InstanceRef*, float* heading, float* blendTime,
                                                     int32_t*, Animation::NextHandler*, void* player) {
  result->Reset();
  auto* k = static_cast<AiPlayer*>(player);
  if (k == nullptr || k->team == nullptr) return result;
  const AiEngineState& e = g_aiEngine;
  // Mode 1: the keeper celebrates (his side won the shoot-out, or no goal); 3: he is upset.
  int32_t mode = PENALTY_FOLLOW_SAVED;
  if (GuiIsAfterShootout() && e.restartState == AI_GS_STOPPAGE)
    mode = sideOf(k) == g_rules.shootout.winner ? PENALTY_FOLLOW_SAVED : PENALTY_FOLLOW_SCORED;
  else
    mode = e.gameState == AI_GS_SETPIECE_C ? PENALTY_FOLLOW_SCORED : PENALTY_FOLLOW_SAVED;
  const Animation::Sequence* dive = clip(g_penalty.diveName);
  const Animation::SequenceEvent* pose = dive != nullptr ? dive->FindEvent(kEndPoseEvent) : nullptr;
  int32_t poseIndex = poseIndexOf(pose != nullptr ? pose->text : nullptr);
  // A mirrored dive ends on the other side, so left and right swap (0 with 1); on all fours and
  // standing stay as they are.
  if (g_penalty.mirror && poseIndex < 2) poseIndex ^= 1;
  if (e.gameState == AI_GS_IN_PLAY) {
    AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_GET_UP, false, poseIndex, 0);
    return result;
  }
  int32_t shown = poseIndex;
  bool mirror = false;
  if (poseIndex < 2) {
    // Half the time the other side's clip is shown mirrored, which ends in the same pose and gives
    // a second variant.
    if (SIMRAND_get() & 1) {
      shown = poseIndex ^ 1;
      mirror = true;
    }
  } else if (poseIndex == 2) {
    mirror = (SIMRAND_get() & 1) != 0;
  } else {
    const float h = actor != nullptr ? actor->GetHeading() : 0.0f;
    const bool positiveZ = k->Position()->z > 0.0f, upset = mode == PENALTY_FOLLOW_SCORED;
    // The side he turns to depends on his end and on his mood: at the positive end a celebrating
    // keeper is mirrored for a negative heading, an upset one for a heading of 0 or more.
    mirror = positiveZ != upset ? h < 0.0f : h >= 0.0f;
  }
  char name[40];
  std::snprintf(name, sizeof name, mode == PENALTY_FOLLOW_SCORED ? "%s_UPSET1" : "%s_CELEB1", kEndPoses[shown]);
  AiPlayer::SetActionState(k, ACTIONSTATE_IDLE_WALK, false, 0, 0);
  playFollowUp(result, name, mirror, heading, blendTime, actor != nullptr ? actor->GetHeading() : 0.0f);
  return result;
}

void PENALTY_returnToPlay(AiPlayer* p) {
  if (p == nullptr || p->actor == nullptr) return;
  // A man already in the idle walk keeps that state; he is just given somewhere to go.
  if (p->actionState.state != ACTIONSTATE_IDLE_WALK) AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
  Animation::MatchActor* a = ACTION_actor(p);
  float speed = a != nullptr ? a->speed : 0.0f;
  const float heading = a != nullptr ? a->GetMoveHeading() : p->actor->heading;
  float distance = 0.0f, endSpeed = 0.0f;
  // He is sent on along his present direction to where the predicted run would take him, so that
  // he leaves the kick without stopping or turning. The target is then held inside the pitch.
  PLAYER_predictRun(p, 120.0f, speed, &distance, &endSpeed);
  Vec3 target{};
  MATH_pointAtHeading(p->Position(), distance, heading, &target);
  target.y = 0.0f;
  FIELD_clampToPitch(&target);
  AiPlayer::SetMoveTarget(p, &target);
  const float top = a != nullptr ? a->maxSpeed : p->actor->maxSpeed;
  // The speed is kept between a tiny positive value and his top speed, so he never starts off from
  // exactly zero.
  if (speed > top) speed = top;
  if (speed < 0.001f) speed = 0.001f;
  if (a != nullptr) a->speed = speed;
}

// True as soon as one player of either side is past the end marker of his current clip; the others
// need not have finished. Clips without the marker are passed over.
bool PENALTY_isCelebrationDone() {
  for (int32_t side = 0; side < 2; ++side) {
    const AiTeam* t = TEAM_get(side);
    for (int32_t i = 0; t != nullptr && i < TEAM_countedPlayers(t); ++i) {
      const Animation::MatchActor* a = ACTION_actor(t->players[i]);
      const Animation::Sequence* s = a != nullptr ? a->GetCurrentSequence() : nullptr;
      const Animation::SequenceEvent* marker = s != nullptr ? s->FindEvent(kCelebrationEndEvent) : nullptr;
      if (marker != nullptr && a->GetSequenceTime() >= static_cast<float>(marker->tick)) return true;
    }
  }
  return false;
}
