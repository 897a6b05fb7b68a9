// The direct free-kick shot: kick types and signature takers, the aim of the two sticks, the computer's
// target, the miss model, the DRIVEN and FINESSE solvers, the kick clip and its run-up, the late dip.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/setpieces/freekick.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/system/tunable.h"
#include "match/analysis/difficulty.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/determinism/state_hash.h"
#include "match/players/controllers.h"
#include "match/players/players.h"
#include "match/setpieces/restart.h"

// In degrees, SHORT curves from 5 to 75 with a straight band of 20, and LONG from 0 to 15 with a
// band of 7.5. Each type's startCurve equals its straightBand, so a newly selected type starts on
// the edge of the band and counts as curved. The finesseSpinCut entries are negative, and
// DFK_solveStrike negates them again.
const KickTypeRecord FREEKICK_kickTypes[2] = {
    {1.0f / 72.0f, 5.0f / 24.0f, 1.0f / 18.0f, 1.0f / 18.0f, 0.055f, -0.015f, 0.0075f, 0.66f, "SHORT"},
    {0.0f, 1.0f / 24.0f, 1.0f / 48.0f, 1.0f / 48.0f, 0.025f, -0.025f, 0.01f, 1.0f, "LONG"},
};

const SignatureTaker FREEKICK_signatureTakers[FREEKICK_SIGNATURE_TAKERS] = {
    {250, "MORWENT", 0},
    {1040, "TOLVERAN", 1},
    {28130, "FELIPANDRO", 1},
};

FreeKickRecord g_freeKick;

namespace {

// The miss model's tables: the base miss chance at 5..50 yards and the half-width of the target offset
// (yards) at a miss chance of 0.2..1.0; the height spread at the widest entry and the lowest target.
Tunable<float> kMissChance[10] = {
    Tunable<float>{"DIRECTFK_MISS_CHANCE_AT_5Y"},  Tunable<float>{"DIRECTFK_MISS_CHANCE_AT_10Y"},
    Tunable<float>{"DIRECTFK_MISS_CHANCE_AT_15Y"}, Tunable<float>{"DIRECTFK_MISS_CHANCE_AT_20Y"},
    Tunable<float>{"DIRECTFK_MISS_CHANCE_AT_25Y"}, Tunable<float>{"DIRECTFK_MISS_CHANCE_AT_30Y"},
    Tunable<float>{"DIRECTFK_MISS_CHANCE_AT_35Y"}, Tunable<float>{"DIRECTFK_MISS_CHANCE_AT_40Y"},
    Tunable<float>{"DIRECTFK_MISS_CHANCE_AT_45Y"}, Tunable<float>{"DIRECTFK_MISS_CHANCE_AT_50Y"},
};
Tunable<float> kWidthSpread[5] = {
    Tunable<float>{"DIRECTFK_WIDTH_SPREAD_AT_20PERCENT"}, Tunable<float>{"DIRECTFK_WIDTH_SPREAD_AT_40PERCENT"},
    Tunable<float>{"DIRECTFK_WIDTH_SPREAD_AT_60PERCENT"}, Tunable<float>{"DIRECTFK_WIDTH_SPREAD_AT_80PERCENT"},
    Tunable<float>{"DIRECTFK_WIDTH_SPREAD_AT_100PERCENT"},
};
// In yards. DFK_spreadForChance scales it by the interpolated width over the widest table entry,
// so it is reached in full only at a miss chance of 1.
Tunable<float> kMaxHeightSpread{"DIRECTFK_PLAYER_MAX_HEIGHT_SPREAD"};
// In yards above the ground. DFK_applyInaccuracy lifts any lower target to it.
Tunable<float> kLowKickLimit{"DIRECTFK_LOW_KICK_LIMIT"};

constexpr float kYard = 48.0f;
constexpr int32_t kShotAccuracy = 15;
constexpr int32_t kShotPower = 16;

const FieldGeometry& field() { return g_fieldGeometry; }
// A reference into the live simulation, not a copy. A caller that needs the spot to stay fixed
// while the ball state is changed copies it, as DFK_solveStrike does.
const Vec3& ball() { return g_ballSim.livePos; }
float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
float lerp(float a, float b, float t) { return a + (b - a) * t; }
// Equal ends give 0 instead of a division by zero.
float inverseLerpClamped(float a, float b, float v) { return b != a ? clamp01((v - a) / (b - a)) : 0.0f; }
float distXZ(const Vec3& a, const Vec3& b) { return MATH_length2D(b.x - a.x, b.z - a.z); }
// Heading 0 points along +z and a quarter turn along +x, because x is passed as the sine side.
float headingTo(const Vec3& a, const Vec3& b) { return MATH_atan2(b.x - a.x, b.z - a.z); }
int32_t attribute(const AiPlayer* p, int32_t i) { return AiPlayer::GetAttribute(p, i, false); }

// The centre of the goal line of the end the ball is in.
Vec3 ballEndGoal() { return {0.0f, 0.0f, ball().z > 0.0f ? field().halfLength : -field().halfLength}; }

// Null when the bank is not there; FREEKICK_pickKickSequence then falls back to a fixed stance.
Animation::Sequence* findClip(const char* name) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  return bank != nullptr ? bank->FindByName(name) : nullptr;
}

// A trial flight made on the match's ball and undone afterwards: the ball, its prediction ring and the
// generator (a rolling ball's hops draw from it) are as before, and no touch, serial, statistic or
// event is left behind.
class TrialFlight {
 public:
  // Starts a fresh flight from the ball's present position. The event ticks go back to -1 so that
  // whatever entersGoal finds afterwards belongs to this trial and not to an earlier prediction.
  // The requested ticks are limited to the ring's size.
  TrialFlight(const Vec3& v, float spin, int32_t ticks) {
    saved_ = g_ballSim;
    random_ = SIMRAND_getState();
    BallSim& b = g_ballSim;
    BallPredictRing& r = b.ring;
    b.flightAge = 0;
    b.apexHeight = -1.0f;
    b.bounceCount = 0;
    b.apexTick = b.landingTick1 = b.landingTick0 = b.bestContactTick = -1;
    b.retarget.serial = 0;
    r.pos = r.launchPos = b.livePos;
    r.vel = r.launchVel = b.velocity = v;
    b.spinSide = r.launchSpinSide = r.spinSide = spin;
    b.spinBack = r.launchSpinBack = r.spinBack = 0.0f;
    r.flightStartTick = g_aiEngine.matchTick;
    r.predictedTicks = 0;
    r.firstEventTick = -1;
    r.collisionMode = r.collisionData = r.collisionCountdown = 0;
    r.bounces = 0;
    r.crossingCount = r.bounceListCount = r.apexCount = 0;
    r.startSlot = 0;
    r.freeEntries = BALL_RING_SIZE;
    r.aheadCount = 0;
    r.lastSlot = -1;
    for (int16_t& t : r.eventTick) t = -1;
    r.atRest = 0;
    BALL_extendPrediction(&b, &r, std::min(ticks, BALL_RING_SIZE));
  }
  // Runs at the end of the enclosing scope, so the prediction has to be examined while the object
  // is still alive.
  ~TrialFlight() {
    g_ballSim = saved_;
    SIMRAND_setState(random_);
  }
  TrialFlight(const TrialFlight&) = delete;
  TrialFlight& operator=(const TrialFlight&) = delete;

 private:
  // Static, so only one trial may be alive at a time: a second one would overwrite the first one's
  // saved ball and the real state would be lost.
  static BallSim saved_;
  SimRandState random_{};
};
BallSim TrialFlight::saved_;

constexpr int32_t kTrialTicks = 240;

// Whether the current prediction crosses the goal line into the goal within the ring: a flight that
// leaves over the bar or wide of a post does not count as reaching the goal line.
bool entersGoal() {
  // The event tick is turned into an offset from the ball's current age; a negative ring index
  // means the event lies outside the stored prediction.
  const BallPredictRing& r = g_ballSim.ring;
  const int32_t t = r.eventTick[BALL_EV_GOAL];
  return t >= 0 && BALL_ringIndex(&r, t - g_ballSim.flightAge) >= 0;
}

}  // namespace

// The table values go in from index 1, which leaves entry 0 at zero. Interpolation therefore
// starts from no miss chance at distance 0 and no spread at chance 0.
void FREEKICK_matchStart() {
  g_freeKick = FreeKickRecord{};
  for (int32_t i = 0; i < 10; ++i) g_freeKick.missTable[i + 1] = kMissChance[i].Get();
  for (int32_t i = 0; i < 5; ++i) g_freeKick.widthTable[i + 1] = kWidthSpread[i].Get();
  g_gameFlowFlags = 0;
}

// Covers the state that steers the match. The display part of the record is left out of the hash,
// so no match decision should be made to depend on it.
void FREEKICK_hashRecords(StateHasher& h) {
  const FreeKickRecord& r = g_freeKick;
  h.I32(r.aimStage);
  h.Vec(r.target);
  for (float m : r.missTable) h.F32(m);
  for (float w : r.widthTable) h.F32(w);
  h.I32(g_gameFlowFlags);
}

// ---------------------------------------------------------------------------------------------------
// Kick types

int32_t DFK_classifySpot() {
  // The goal is that of the ball's half, not the one the taker attacks. Room is tested at a point
  // 480 units (10 yards) beyond the ball on the line from the goal. That test comes first, so a
  // distant ball without room is class 2, not 1.
  const Vec3 g = ballEndGoal();
  const Vec3& b = ball();
  const float d = distXZ(g, b);
  Vec3 behind = b;
  if (d > 0.0f) MATH_pointAtHeading(&b, 480.0f, headingTo(g, b), &behind);
  if (!FIELD_isOnPitch(&behind, -48.0f)) return 2;
  return d > 1776.0f ? 1 : 0;
}

// Only a near spot grants type changes, two of them. Class 2 is SHORT even for a signature taker
// with the long flag. The signature row and the change count must be set before the forced
// selection, which picks the clip from the one and announces the other.
void FREEKICK_initKickType(AiPlayer* taker) {
  FreeKickScratch* s = FREEKICK_view(taker);
  const int32_t spot = DFK_classifySpot();
  s->signature = -1;
  for (int32_t i = 0; i < FREEKICK_SIGNATURE_TAKERS; ++i)
    if (FREEKICK_signatureTakers[i].playerId == taker->playerId) s->signature = i;
  s->typeChangesLeft = spot == 0 ? 2 : 0;
  int32_t type = FREEKICK_TYPE_SHORT;
  if (spot == 1 || (spot == 0 && s->signature >= 0 && FREEKICK_signatureTakers[s->signature].longFlag == 1))
    type = FREEKICK_TYPE_LONG;
  FREEKICK_selectKickType(taker, type, true, 1);
}

void FREEKICK_selectKickType(AiPlayer* taker, int32_t n, bool forced, int32_t flag) {
  if (n != FREEKICK_TYPE_SHORT && n != FREEKICK_TYPE_LONG) return;
  FreeKickScratch* s = FREEKICK_view(taker);
  // An unforced request for the present type costs nothing; a real change spends one of the
  // remaining changes. Forced selections bypass both checks and leave the count alone.
  if (!forced) {
    if (n == s->kickType || s->typeChangesLeft <= 0) return;
    s->typeChangesLeft -= 1;
  }
  const KickTypeRecord& k = FREEKICK_kickTypes[n];
  s->kickType = n;
  s->curve = k.startCurve;
  // Drawn once per accepted selection and kept until the next, so repeated solves for the same
  // type use the same roll. Each draw also advances the match generator, so an extra selection
  // would alter a replay.
  s->spinRoll = SIMRAND_gaussian(0.0f, k.spinSpread, nullptr);
  // Worked out on the unsigned curve, before the foot flag mirrors it. SHORT gives (20 - 5) / 70 =
  // 0.21, zone 0; LONG gives 0.5, zone 1.
  const float z = clamp01((k.startCurve - k.minCurve) / (k.maxCurve - k.minCurve));
  s->zone = std::clamp(static_cast<int32_t>(3.0f * z), 0, 2);
  if (s->shared.footFlag == 0) s->curve = -s->curve;
  // The clip choice and run-up read the type, zone and signed curve, so all three are written
  // first.
  FREEKICK_pickKickSequence(taker);
  int32_t payload[3] = {n, s->typeChangesLeft, flag & 0xFF};
  MATCHEVENT_fire(MEV_FREE_KICK_TYPE, payload);
}

// With the foot flag clear the range is mirrored: SHORT runs from -5/24 to -1/72 instead of 1/72
// to 5/24. Lower stays below upper either way, as the clamp in FREEKICK_aimStep needs.
void DFK_curveRange(const FreeKickScratch* s, float* lower, float* upper) {
  const KickTypeRecord& k = FREEKICK_kickTypes[s->kickType == FREEKICK_TYPE_LONG ? 1 : 0];
  *upper = s->shared.footFlag != 0 ? k.maxCurve : -k.minCurve;
  *lower = *upper - (k.maxCurve - k.minCurve);
}

int32_t DFK_curveZone(float lower, float upper, float curve, int32_t footFlag) {
  float z = upper != lower ? clamp01((curve - lower) / (upper - lower)) : 0.0f;
  // Mirrored curves are flipped so that the zone grows with the size of the curve for either foot.
  // For SHORT with the flag clear, -1/18 lies 0.79 along the range, becomes 0.21 and gives zone 0,
  // the same as +1/18 with the flag set. A full curve gives 3 and is clamped to 2.
  if (footFlag == 0) z = 1.0f - z;
  return std::clamp(static_cast<int32_t>(3.0f * z), 0, 2);
}

// ---------------------------------------------------------------------------------------------------
// Aim

void FREEKICK_aimStep(AiPlayer* taker) {
  FreeKickScratch* s = FREEKICK_view(taker);
  const FieldGeometry& f = field();
  const Vec3& b = ball();
  const float lineZ = b.z > 0.0f ? f.halfLength : -f.halfLength;
  // The aim may pass each post by 240 units (5 yards). The sign swaps the two points at the other
  // end, so the heading from left to right grows at both ends and width stays positive for the
  // clamp below.
  const float p = (f.goalHalfWidth + 240.0f) * (b.z > 0.0f ? 1.0f : -1.0f);
  const Vec3 left{-p, 0.0f, lineZ}, right{p, 0.0f, lineZ};
  const float h0 = headingTo(b, left);
  const float width = ANGLE_wrap(headingTo(b, right) - h0);
  // The highest aim passes 48 units (one yard) over the bar, measured at the distance of the
  // goal's centre.
  const float maxElevation = MATH_atan2(f.goalHeight + 48.0f, distXZ(b, ballEndGoal()));
  float lower = 0.0f, upper = 0.0f;
  DFK_curveRange(s, &lower, &upper);
  if (taker->controller != nullptr) {
    float x = 0.0f, y = 0.0f;
    PAD_getLeftStickAxes(taker->controller, &x, &y);
    // Values beyond 1 are taken as raw stick counts and both axes are scaled together.
    if (std::fabs(x) > 1.0f || std::fabs(y) > 1.0f) x /= 128.0f, y /= 128.0f;
    // Full deflection turns the aim by 1/1440 turn (a quarter degree) per call. The clamp works on
    // the offset from the left limit, so a heading that wraps round, as at the -z end, is still
    // limited correctly.
    if (std::fabs(x) > 0.1f)
      s->shared.aimHeading = ANGLE_wrap(std::clamp(ANGLE_wrap(s->shared.aimHeading - x / 1440.0f - h0), 0.0f, width) + h0);
    // Divided by the width so that the full height takes as many calls to cross as the full width:
    // with a width of 0.1 turn, 144 calls at full stick for either. A zero width would divide by
    // zero and is skipped.
    if (std::fabs(y) > 0.1f && width != 0.0f)
      s->shared.aimElevation = std::clamp(s->shared.aimElevation - y * maxElevation / (1440.0f * std::fabs(width)), 0.0f,
                                          maxElevation);
    float cx = 0.0f, cy = 0.0f;
    PAD_getRightStickAxes(taker->controller, &cx, &cy);
    if (std::fabs(cx) > 1.0f || std::fabs(cy) > 1.0f) cx /= 128.0f, cy /= 128.0f;
    if (std::fabs(cx) < 0.1f) cx = 0.0f;
    if (std::fabs(cy) < 0.1f) cy = 0.0f;
    // Half a degree per call at full stick, so SHORT's 70 degrees take 140 calls from end to end.
    s->curve = std::clamp(s->curve + cx / 720.0f, lower, upper);
    // Once a layoff partner is set the stick can no longer change the type, because the layoff is
    // played with the forced SHORT type.
    if (FREEKICK_layoffPartnerOf(taker) == nullptr) {
      if (cy > 0.8f) FREEKICK_selectKickType(taker, FREEKICK_TYPE_SHORT, false, 1);
      else if (cy < -0.8f) FREEKICK_selectKickType(taker, FREEKICK_TYPE_LONG, false, 1);
      // The type may just have changed, and the zone at the end must be measured in the new range.
      DFK_curveRange(s, &lower, &upper);
    }
    FREEKICK_walkToRunUp(taker);
  }
  if (s->isDirect && s->partnerAvailable) {
    // A human calls by button. A computer taker rolls only in the first ticks of the state, about
    // one chance in ten per roll; the order of the tests keeps the generator untouched in all
    // other cases.
    const bool calls = taker->controller != nullptr ? AiPlayer::WasPadInput13Pressed(taker)
                                                    : taker->actionState.ticksInState <= 1 && SIMRAND_range(0, 100) <= 9;
    if (calls) FREEKICK_callLayoffPartner(taker, 1);
  }
  s->zone = DFK_curveZone(lower, upper, s->curve, s->shared.footFlag);
}

void DFK_kickClipName(int32_t style, int32_t zone, bool straight, int32_t kickType, char* out, int32_t size) {
  // A straight shot is ZONE1 whatever its curve zone, zone 2 becomes ZONE3, and zones 0 and 1
  // share ZONE2. A curved FINESSE shot of type SHORT in zone 2 is thus
  // "SP_FREEKICK_FINESSE_ZONE3_SHORT".
  const int32_t z = straight ? 1 : zone == 2 ? 3 : 2;
  std::snprintf(out, static_cast<size_t>(size), "SP_FREEKICK_%s_ZONE%d_%s", style == FREEKICK_STYLE_DRIVEN ? "DRIVEN" : "FINESSE",
                static_cast<int>(z), FREEKICK_kickTypes[kickType == FREEKICK_TYPE_LONG ? 1 : 0].name);
}

void FREEKICK_pickKickSequence(AiPlayer* taker) {
  FreeKickScratch* s = FREEKICK_view(taker);
  // A signature name is the plain name (at most 34 characters), "_" and at most 16 more.
  char name[64] = "SP_FREE_KICK_ISF_SHORT";
  Animation::Sequence* seq = nullptr;
  switch (s->kickKind) {
    case FREEKICK_KIND_LOFTED:
      std::snprintf(name, sizeof name, "%s", s->kickType != 0 ? "SP_FREE_KICK_ISF_FINESSE_RUN" : "SP_FREE_KICK_ISF_FINESSE");
      break;
    case FREEKICK_KIND_SHORT_PASS:
      std::snprintf(name, sizeof name, "%s", s->kickType != 0 ? "SP_FREE_KICK_ISF_SHORT_RUN" : "SP_FREE_KICK_ISF_SHORT");
      break;
    case FREEKICK_KIND_SHOT: {
      // The straight flag is written by DFK_solveStrike, so the name follows the most recent
      // solve, while the zone comes from the aim or the type selection.
      DFK_kickClipName(s->shotStyle, s->zone, s->straight != 0, s->kickType, name, sizeof name);
      if (s->signature >= 0 && s->signature < FREEKICK_SIGNATURE_TAKERS) {
        char signed_[80];
        std::snprintf(signed_, sizeof signed_, "%s_%s", name, FREEKICK_signatureTakers[s->signature].name);
        seq = findClip(signed_);
      }
      break;
    }
    default: break;
  }
  // Reached with a clip only when the signature version was found; otherwise the plain name is
  // used.
  if (seq == nullptr) seq = findClip(name);
  // A set foot flag asks for the clip's variant 1; a clip without that variant is used as it is.
  if (seq != nullptr && s->shared.footFlag != 0) {
    if (Animation::Sequence* v = seq->GetVariant(1)) seq = v;
  }
  s->kickSequence = CARRIER_sequenceRef(seq);
  Vec3 spot{};
  SETPIECE_getKickSpot(&spot);
  // The heading from the ball back to the taker. With an aim of 0 and a curve of 1/18 he starts
  // behind the ball towards -x and runs in at 20 degrees towards +x, less the clip's own contact
  // angle. The contact's X is the distance he must start from the ball for the foot to meet it.
  const float h = ANGLE_wrap(s->curve + s->shared.aimHeading + 0.5f);
  const Animation::SequenceEvent* e = nullptr;
  if (seq != nullptr && seq->FindContactEvent(&e)) {
    s->runUpHeading = ANGLE_wrap(h - e->ContactY() - 0.5f);
    MATH_pointAtHeading(&spot, static_cast<float>(e->ContactX()), h, &s->runUpPoint);
  } else {
    // Without the clip's contact the taker stands a stride behind the ball, facing along the aim.
    s->runUpHeading = ANGLE_wrap(h - 0.5f);
    MATH_pointAtHeading(&spot, 24.0f, h, &s->runUpPoint);
  }
  s->runUpPoint.y = 0.0f;
}

void DFK_humanAimTarget(AiPlayer* taker, Vec3* out) {
  const FreeKickScratch* s = FREEKICK_view(taker);
  Vec3 spot{};
  SETPIECE_getKickSpot(&spot);
  const float goalZ = AiPlayer::GetAttackDirSign(taker) * field().halfLength;
  const float c = MATH_cos(s->shared.aimHeading);
  // Distance along the aim, not along z: 960 units from the line and 60 degrees off it give 960 /
  // 0.5 = 1920, and the height is taken over that longer way. An aim almost parallel to the line,
  // or away from it, gives distance 0 and so the kick spot itself.
  float dist = std::fabs(c) > 1e-4f ? (goalZ - spot.z) / c : 0.0f;
  if (dist < 0.0f) dist = 0.0f;
  MATH_pointAtHeading(&spot, dist, s->shared.aimHeading, out);
  out->y = MATH_tan(s->shared.aimElevation) * dist;
}

namespace {

// Needs both the global target and the strike point in place. The aim elevation comes from the
// intended target, the strike elevation from the one after the miss model, both seen from the kick
// spot.
void elevations(FreeKickScratch* s) {
  Vec3 spot{};
  SETPIECE_getKickSpot(&spot);
  s->shared.aimElevation = MATH_atan2(g_freeKick.target.y, distXZ(spot, g_freeKick.target));
  s->strikeElevation = MATH_atan2(s->strikePoint.y, distXZ(spot, s->strikePoint));
}

}  // namespace

void DFK_takeHumanTarget(AiPlayer* taker) {
  FreeKickScratch* s = FREEKICK_view(taker);
  // The miss is applied to a copy, so the solver's aim point stays the target the human chose. The
  // two headings are measured from where the taker stands, the elevations from the kick spot.
  s->strikePoint = g_freeKick.target;
  DFK_applyInaccuracy(taker, &s->strikePoint, attribute(taker, kShotAccuracy), attribute(taker, kShotPower));
  s->aimPoint = g_freeKick.target;
  s->shared.aimHeading = headingTo(*taker->Position(), g_freeKick.target);
  s->strikeHeading = headingTo(*taker->Position(), s->strikePoint);
  elevations(s);
}

void DFK_chooseCpuTarget(AiPlayer* taker) {
  FreeKickScratch* s = FREEKICK_view(taker);
  const FieldGeometry& f = field();
  const AiPlayer* keeper = TEAM_opposingKeeper(taker);
  // With no keeper, a point on the attacked side stands in, because only the signs of his position
  // are used.
  const Vec3 k = keeper != nullptr ? *keeper->Position() : Vec3{0.0f, 0.0f, AiPlayer::GetAttackDirSign(taker)};
  const float sz = k.z > 0.0f ? 1.0f : k.z < 0.0f ? -1.0f : 0.0f;
  const float sx = k.x > 0.0f ? 1.0f : k.x < 0.0f ? -1.0f : 0.0f;
  // The side away from the keeper, just inside the post. A keeper exactly in the middle gives a
  // sign of 0 and a target in the centre of the goal.
  Vec3 t{-sx * f.goalHalfWidth * 0.94f, 0.0f, sz * f.halfLength};
  // About one shot in four goes low, the others just under the bar.
  t.y = SIMRAND_range(0, 100) < 25 ? 0.0f : f.goalHeight * 0.94f;
  g_freeKick.target = t;
  s->strikePoint = t;
  DFK_applyInaccuracy(taker, &s->strikePoint, attribute(taker, kShotAccuracy), attribute(taker, kShotPower));
  s->shotStyle = SIMRAND_range(0, 100) >= 20 ? FREEKICK_STYLE_FINESSE : FREEKICK_STYLE_DRIVEN;
  const KickTypeRecord& kt = FREEKICK_kickTypes[s->kickType == FREEKICK_TYPE_LONG ? 1 : 0];
  s->curve = SIMRAND_float(kt.minCurve, kt.maxCurve);
  if (s->shared.footFlag == 0) s->curve = ANGLE_wrap(-s->curve);
  // The middle of the power band, where DFK_solveStrike changes neither speed nor spin.
  const float power = (s->powerBandLow + s->powerBandHigh) * 0.5f;
  Vec3 v{};
  // Solved twice: first at the missed target for the strike heading, then at the intended one for
  // the aim heading. Each solve rebuilds the spin from the roll, so nothing accumulates, and the
  // spin, flight time and straight flag left in the view are those of the second.
  s->aimPoint = s->strikePoint;
  DFK_solveStrike(taker, power, &v, false);
  s->strikeHeading = MATH_atan2(v.x, v.z);
  s->aimPoint = g_freeKick.target;
  DFK_solveStrike(taker, power, &v, false);
  s->shared.aimHeading = MATH_atan2(v.x, v.z);
  elevations(s);
}

// ---------------------------------------------------------------------------------------------------
// The miss model

float DFK_missChance(const AiPlayer* taker, const Vec3* target, int32_t shotAccuracy, int32_t shotPower, float* outBase) {
  const Vec3& at = *taker->Position();
  const float d = distXZ(at, *target) / kYard;
  // At 22 yards the row is 4 and t is 0.4, so the base is 0.6 of the 20-yard entry plus 0.4 of the
  // 25-yard one.
  const float fifths = std::floor(d / 5.0f);
  const int32_t i = std::clamp(static_cast<int32_t>(fifths), 0, 9);
  const float t = (d - 5.0f * fifths) / 5.0f;
  const float* M = g_freeKick.missTable;
  // Past 50 yards the index stays on the last pair while t runs on with d / 5: the base chance swings
  // between the 45- and 50-yard entries every five yards.
  const float m = (1.0f - t) * M[i] + t * M[i + 1];
  // Attributes of 80 and 70 average 75 and leave c at 25, which cuts the chance to hit by 25 /
  // 300. With a base miss of 0.2 the hit chance is 0.8 * 0.917 = 0.73, so q is 0.27 before the
  // difficulty term lowers it.
  const int32_t c = 100 - (shotAccuracy + shotPower) / 2;
  const float q = 1.0f - (1.0f - m) * (1.0f - static_cast<float>(c) / 300.0f) - 0.25f * DIFFICULTY_getLeadScaledValue(taker);
  // The cosine of the angle between the shot and the pitch's long axis. Straight on, the hit
  // chance is kept; at 60 degrees it is halved, so the 0.27 above becomes 0.63.
  const float a = MATH_cos(MATH_atan2(at.x - target->x, at.z - target->z));
  const float r = 1.0f - (1.0f - q) * std::fabs(a);
  if (outBase != nullptr) *outBase = m;
  return std::clamp(r, 0.01f, 0.99f);
}

void DFK_spreadForChance(float x, float* outWidth, float* outHeight) {
  // A chance of 0.5 gives row 2 and t 0.5, halfway between the entries for 0.4 and 0.6.
  const float fifths = std::floor(5.0f * x);
  const int32_t i = std::clamp(static_cast<int32_t>(fifths), 0, 4);
  const float t = (x - fifths / 5.0f) * 5.0f;
  const float* W = g_freeKick.widthTable;
  const float w = (1.0f - t) * W[i] + t * W[i + 1];
  *outWidth = kYard * w;
  // Without the widest entry there is no scale for the height: no height spread.
  *outHeight = W[5] != 0.0f ? kYard * kMaxHeightSpread.Get() * w / W[5] : 0.0f;
}

void DFK_applyInaccuracy(AiPlayer* taker, Vec3* target, int32_t shotAccuracy, int32_t shotPower) {
  const float x = DFK_missChance(taker, target, shotAccuracy, shotPower, nullptr);
  const Vec3 g = ballEndGoal();
  const Vec3& b = ball();
  const float ax = std::fabs(g.x - b.x), az = std::fabs(g.z - b.z);
  float width = 0.0f, height = 0.0f;
  // Close to goal the offsets are small fixed ones, independent of the taker's attributes and the
  // tables. Up to 400 units to the side of the goal's centre the shot does not stray sideways at
  // all; the table spread applies only outside both boxes.
  if (ax < 400.0f && az < 1280.0f) {
    width = 0.0f;
    height = 4.0f;
  } else if (ax < 800.0f && az < 1280.0f) {
    width = 4.0f;
    height = 8.0f;
  } else {
    DFK_spreadForChance(x, &width, &height);
  }
  target->x += SIMRAND_float(-width, width);
  target->y += SIMRAND_float(-height, height);
  // Applied after the random offset, so a low target with a downward offset still ends at the
  // limit.
  const float low = kLowKickLimit.Get() * kYard;
  if (target->y < low) target->y = low;
}

// ---------------------------------------------------------------------------------------------------
// The launch

void BALL_solveShotLaunch(const Vec3* from, const Vec3* target, float curl, float speed, float maxY, Vec3* out) {
  const float d = distXZ(*from, *target);
  const int32_t ticks = BALL_timeForDistance(d, speed);
  Vec3 v{};
  BALL_tableLaunchVelocity(from, target, curl, ticks, &v);
  // Replaces the table's vertical speed with the one that meets the target's height after the same
  // ticks. The cap touches only this component, so a capped shot keeps its direction over the
  // ground but arrives lower than aimed. A maxY of 0 or less means no cap.
  v.y = BALL_vyForHeightChange(from->y, target->y, static_cast<float>(ticks));
  if (maxY > 0.0f) v.y = std::min(v.y, maxY);
  *out = v;
}

// The Möller-Trumbore test. The position along the ray is not checked, so a triangle behind the
// origin or past the end of dir also counts; DFK_pathHitsWall first makes sure that the crossing
// lies within its segment.
bool DFK_rayHitsTriangle(const Vec3* o, const Vec3* d, const Vec3* a, const Vec3* b, const Vec3* c) {
  const Vec3 e1{b->x - a->x, b->y - a->y, b->z - a->z}, e2{c->x - a->x, c->y - a->y, c->z - a->z};
  const Vec3 p{d->y * e2.z - d->z * e2.y, d->z * e2.x - d->x * e2.z, d->x * e2.y - d->y * e2.x};
  const float det = e1.x * p.x + e1.y * p.y + e1.z * p.z;
  if (std::fabs(det) < 0.0001f) return false;
  const float inv = 1.0f / det;
  const Vec3 t{o->x - a->x, o->y - a->y, o->z - a->z};
  const float u = (t.x * p.x + t.y * p.y + t.z * p.z) * inv;
  if (u < 0.0f || u > 1.0f) return false;
  const Vec3 q{t.y * e1.z - t.z * e1.y, t.z * e1.x - t.x * e1.z, t.x * e1.y - t.y * e1.x};
  const float v = (d->x * q.x + d->y * q.y + d->z * q.z) * inv;
  return v >= 0.0f && v <= 1.0f && u + v <= 1.0f;
}

bool DFK_pathHitsWall() {
  // Without this flag no wall is considered and every path counts as clear.
  if ((g_aiEngine.engineFlags & AI_EF_RESTART_PAIRED) == 0) return false;
  const SetPieceRestart& r = g_setPieceRestart;
  Vec3 e0 = r.wall[2], e1 = r.wall[3];
  const float len = distXZ(e0, e1);
  if (len < 1e-3f) {
    // A wall of one: 30 either side of him across the line from the ball.
    const float h = headingTo(ball(), r.wall[2]) + 0.25f;
    MATH_pointAtHeading(&r.wall[2], 30.0f, h, &e0);
    MATH_pointAtHeading(&r.wall[2], -30.0f, h, &e1);
  } else {
    // Widens the wall by 30 units at each end, beyond the positions of its outermost men.
    const float ux = (e0.x - e1.x) / len, uz = (e0.z - e1.z) / len;
    e0.x += ux * 30.0f, e0.z += uz * 30.0f;
    e1.x -= ux * 30.0f, e1.z -= uz * 30.0f;
  }
  // An upright rectangle 128 units high, tested as two triangles that share the diagonal from a to
  // c.
  const Vec3 a{e0.x, 0.0f, e0.z}, b{e1.x, 0.0f, e1.z}, c{e1.x, 128.0f, e1.z}, d{e0.x, 128.0f, e0.z};
  // The wall's plane: its normal across the line.
  const Vec3 n{-(b.z - a.z), 0.0f, b.x - a.x};
  Vec3 prev{};
  BALL_getFuturePos(0, false, &prev);
  // The path is checked as joined segments of five ticks, so no part between two samples is
  // skipped.
  for (int32_t tick = 5; tick <= BALL_RING_SIZE; tick += 5) {
    Vec3 next{};
    if (BALL_getFuturePos(tick, true, &next) == 0) break;
    const Vec3 dir{next.x - prev.x, next.y - prev.y, next.z - prev.z};
    const float denom = n.x * dir.x + n.z * dir.z;
    if (denom != 0.0f) {
      // The fraction of this segment at which it meets the wall's plane. With 100 units to go and
      // 60 per segment t is 1.67 and the search goes on; the next segment gives 0.67 and is
      // tested. A negative t means the plane is already behind the ball, so it can no longer be
      // met.
      const float t = (n.x * (a.x - prev.x) + n.z * (a.z - prev.z)) / denom;
      if (t < 0.0f) return false;
      if (t <= 1.0f && (DFK_rayHitsTriangle(&prev, &dir, &a, &b, &c) || DFK_rayHitsTriangle(&prev, &dir, &a, &c, &d)))
        return true;
    }
    // After 30 ticks a ball under 8 units counts as coming down, and the rest of the path is not
    // examined.
    if (tick > 30 && next.y < 8.0f) break;
    prev = next;
  }
  return false;
}

void DFK_solveStrike(AiPlayer* taker, float power, Vec3* outVelocity, bool human) {
  FreeKickScratch* s = FREEKICK_view(taker);
  *outVelocity = Vec3{};
  if (s->shotStyle == FREEKICK_STYLE_NONE) return;
  const KickTypeRecord& k = FREEKICK_kickTypes[s->kickType == FREEKICK_TYPE_LONG ? 1 : 0];
  const Vec3 spot = ball();
  const float dist = distXZ(spot, s->aimPoint);
  const float maxXZ = g_ballSim.maxVelocityXZ, maxY = g_ballSim.maxVelocityY;
  const float absCurve = std::fabs(s->curve);
  // The foot decides the direction of the spin. Inside the straight band it is reversed, and the
  // flag set here also selects the ZONE1 clip.
  float sign = s->shared.footFlag == 0 ? 1.0f : -1.0f;
  s->straight = 0;
  if (absCurve < k.straightBand) {
    sign = -sign;
    s->straight = 1;
  }
  Vec3 v{};
  float speedUsed = maxXZ;
  if (s->shotStyle == FREEKICK_STYLE_DRIVEN) {
    // Fastest at the edge of the band, 1.2 times the ball's limit, falling to 0.875 times at full
    // curve. Only the roll's size is used for the spin; its direction comes from the sign.
    const float t = inverseLerpClamped(0.0f, k.maxCurve - k.straightBand, std::fabs(absCurve - k.straightBand));
    const float speed = lerp(0.55f * maxXZ, 1.2f * maxXZ, 1.0f - 0.5f * t);
    s->spin = std::fabs(s->spinRoll) * sign;
    BALL_solveShotLaunch(&spot, &s->aimPoint, s->spin, speed, maxY, &v);
    if (s->kickType != FREEKICK_TYPE_SHORT) v = {v.x * 1.15f, v.y * 1.15f, v.z * 1.15f};
    speedUsed = speed;
  } else if (s->shotStyle == FREEKICK_STYLE_FINESSE) {
    // The extra spin is zero at the edge of the band. Outside, it grows to finesseSpinAdd at full
    // curve; inside, it grows to the size of finesseSpinCut at the smallest curve, positive
    // because the entry is negative. Unlike DRIVEN, the roll keeps its own sign here.
    float add = 0.0f;
    if (absCurve > k.straightBand)
      add = lerp(0.0f, k.finesseSpinAdd, inverseLerpClamped(k.straightBand, k.maxCurve, absCurve));
    else
      add = -lerp(0.0f, k.finesseSpinCut, 1.0f - inverseLerpClamped(k.minCurve, k.straightBand, absCurve));
    // 20 to 50 yards. Nearer shots get less spin and a lower apex: halfway, at 1680 units, SHORT's
    // spin factor is 0.83.
    const float t2 = inverseLerpClamped(960.0f, 2400.0f, dist);
    s->spin = lerp(k.nearSpinFactor, 1.0f, t2) * sign * (s->spinRoll + add);
    const float apex = lerp(field().goalHeight + 32.0f, field().goalHeight + 64.0f, t2);
    const float capXZ = 1.3f * maxXZ, capY = 1.25f * maxY;
    float cap = std::min(0.65f * maxXZ, capY);
    const float step = (capY - cap) * 0.05f;
    // The lowest vertical cap whose flight reaches a goal line without meeting the wall; the highest
    // tried when none does.
    for (int32_t n = 0; n <= 20; ++n, cap += step) {
      // The last try uses the exact upper limit rather than the sum of twenty rounded steps.
      if (n == 20) cap = capY;
      BALL_apexLaunchVelocity(&spot, &s->aimPoint, s->spin, apex, false, capXZ, cap, &v);
      // Lives for one pass, so both tests below read its prediction and the real ball is back
      // before the next try, also when the loop breaks.
      const TrialFlight trial(v, s->spin, kTrialTicks);
      if (entersGoal() && !DFK_pathHitsWall()) break;
      // The starting cap is already the highest allowed, so further passes would repeat the same
      // flight.
      if (step <= 0.0f) break;
    }
    // No horizontal speed means the apex solver gave no usable launch; the table solver is used
    // instead.
    if (v.x == 0.0f && v.z == 0.0f) BALL_solveShotLaunch(&spot, &s->aimPoint, s->spin, capXZ, cap, &v);
    speedUsed = capXZ;
  }
  if (human) {
    // The human's aim turns the flight (its length and height kept).
    const float h = MATH_length2D(v.x, v.z);
    v.x = MATH_sin(s->shared.aimHeading) * h;
    v.z = MATH_cos(s->shared.aimHeading) * h;
  }
  // Taken before the power factor, from the solver's speed. DFK_lateDip times its dip by it.
  s->flightTicks = BALL_timeForDistance(dist, speedUsed);
  const float centre = (s->powerBandLow + s->powerBandHigh) * 0.5f;
  float factor = 1.0f;
  // Power above the middle of the band adds speed and takes spin away; power below does the
  // opposite. Inside the band the deviation counts half. With a band of 0.4 to 0.6, power 0.9
  // gives speed 1.06 and spin 0.9 times, and power 0.1 gives 0.9 and 1.2 times.
  if (power >= centre) {
    float o = power - centre;
    if (power <= s->powerBandHigh) o *= 0.5f;
    s->spin *= 1.0f - 0.25f * o;
    factor = 1.0f + 0.15f * o;
  } else {
    float u = centre - power;
    if (power >= s->powerBandLow) u *= 0.5f;
    s->spin *= 1.0f + 0.5f * u;
    factor = 1.0f - 0.25f * u;
  }
  v = {v.x * factor, v.y * factor, v.z * factor};
  // Raises the flight only; the speed over the ground and the heading stay the same.
  if (human && s->highPower) v.y *= 1.15f;
  s->solvedHeading = MATH_atan2(v.x, v.z);
  *outVelocity = v;
}

bool DFK_lateDip(AiPlayer* taker) {
  FreeKickScratch* s = FREEKICK_view(taker);
  // A different flight serial means that the ball has been played since the kick, and the dip must
  // not touch the new flight.
  if (s->kickKind != FREEKICK_KIND_SHOT || s->shotStyle != FREEKICK_STYLE_FINESSE ||
      s->shared.kickSerial != g_ballSim.flightSerial)
    return true;
  // Two thirds of the way: of 60 flight ticks the dip waits 39. False asks the caller to come
  // again.
  if (g_aiEngine.matchTick - s->kickTick < static_cast<int32_t>(0.66f * static_cast<float>(s->flightTicks))) return false;
  AiPlayer* keeper = TEAM_opposingKeeper(taker);
  const bool keeperFree = keeper == nullptr || GK_getSavePlanned(keeper) == 0 || GK_getStepPhase(keeper) == 2 ||
                          GK_getStepPhase(keeper) == 3;
  // A keeper with a save planned, in a step phase other than 2 or 3, cancels the dip for good.
  if (!keeperFree) return true;
  const KickTypeRecord& k = FREEKICK_kickTypes[s->kickType == FREEKICK_TYPE_LONG ? 1 : 0];
  // The more spin, the harder the dip: for SHORT a spin of 0.0275 is half of 0.055 and gives 1.6
  // times gravity, with 2.2 times as the most.
  const float t = inverseLerpClamped(0.0f, std::max(k.finesseSpinAdd, k.finesseSpinCut), std::fabs(s->spin));
  BallSim& b = g_ballSim;
  BALL_setPhysicsOverride(b.airResistanceY, b.airResistanceXZ, b.gravity * lerp(1.0f, 2.2f, t));
  // Copied because the kick rewrites the ball's state. The ball keeps its velocity; only the
  // gravity and the side spin, a fifth more, bend the rest of the flight.
  const Vec3 v = b.velocity;
  BALL_kickWithVelocity(taker, &v, b.spinSide * 1.2f, b.spinBack, 0, 0x2000);
  // The serial is read after the kick, so that the set piece follows the relaunched flight as its
  // own kick.
  SETPIECE_recordKickSerial(g_ballSim.flightSerial);
  // The keeper's save belongs to the dipping flight: his plan goes on rather than ending at the new touch.
  if (keeper != nullptr) GK_setPlanFlight(keeper, g_ballSim.flightSerial);
  BALL_clearPhysicsOverride();
  return true;
}
