// The keeper's default state: he hands over to the save states when his record holds a committed move,
// to the with-ball state when he holds the ball and to the charge when the positioning sends him out;
// otherwise he stands on the line from his goal to the threat, as far out as the third of the pitch the
// threat is in asks, and sets his speed, facing, ready pose and footwork.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/interface.h"
#include "ai/defence/keeper_internal.h"
#include "ai/defence/keeper_states.h"
#include "ai/defence/tackle.h"
#include "ai/kicks/stoppages/situations.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/part_eval.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/players.h"

namespace {

// The three line distances, the predict range and the dead zones are scaled by 16 where they are
// read, so a line distance of 10 puts him 160 pitch units from his anchor.
Tunable<int32_t> kNearThird{"NEARTHIRD_LINEDISTANCE"};
Tunable<int32_t> kMiddleThird{"MIDDLETHIRD_LINEDISTANCE"};
Tunable<int32_t> kFarThird{"FARTHIRD_LINEDISTANCE"};
// Scaled by 8, not 16: the furthest the anchor slides along the goal line from its middle.
Tunable<int32_t> kAnchorWidth{"ANCHOR_WIDTH"};
// Kept in degrees and divided by 360 at use, since headings and angles here are in turns; 45
// becomes 0.125.
Tunable<float> kAnchorMaxAngle{"ANCHOR_MAX_BALL_ANGLE"};
Tunable<int32_t> kPredictRange{"BALL_PREDICT_RANGE"};
// In ticks; it caps how far ahead the threat's point is carried.
Tunable<float> kMaxPredictTime{"MAX_BALL_PREDICT_TIME"};
Tunable<int32_t> kDeadZoneX{"DEADZONE_X"};
Tunable<int32_t> kDeadZoneZ{"DEADZONE_Z"};
// A bit mask by team index: 1 roots the keeper of team 0, 2 that of team 1, 3 both.
Tunable<int32_t> kStupidGoalie{"STUPID_GOALIE"};
Tunable<int32_t> kChargeStripAngle{"CHARGE_STRIP_ANGLE"};

constexpr float kGoalHalfWidth = SAVE_POST_X;
constexpr float kPostClearance = 32.0f;

int32_t now() { return g_aiEngine.matchTick; }
int32_t gameState() { return g_aiEngine.gameState; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
float halfLength() { return g_fieldGeometry.halfLength; }
const Vec3& ball() { return g_ballSim.livePos; }
float heading(const Vec3& from, const Vec3& to) { return ANGLE_headingXZ(&from, &to); }

// Null on either side, or a player without a team, gives false. A player counts as his own
// team-mate, so a ball the keeper holds himself passes as his side's ball.
bool teamMate(const AiPlayer* a, const AiPlayer* b) {
  return a != nullptr && b != nullptr && a->team != nullptr && a->team == b->team;
}

// The keeper's team frame: his goal line at +half length.
float frameSign(const AiPlayer* k) { return GK_ownGoalZ(k) > 0.0f ? 1.0f : -1.0f; }
// A half turn about the centre spot, or nothing: x and z change sign together, so the same sign
// applied again leads back to the pitch. Height is left alone.
Vec3 toFrame(const AiPlayer* k, const Vec3& p) {
  const float s = frameSign(k);
  return {p.x * s, p.y, p.z * s};
}

const Animation::Sequence* named(const char* name) { return GK_findSequence(name); }

// A claim move (the keeper's strips of canned cell 10) with flag mask 1, each equally likely.
const Animation::Sequence* drawClaimMove() {
  // The search position is kept in the bank between FindFirst and FindNext, so no other search of
  // the same bank may start inside the loop.
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  if (bank == nullptr) return nullptr;
  const Animation::Sequence* choice = nullptr;
  int32_t k = 0;
  for (const Animation::Sequence* s = bank->FindFirst(1, 10, 1, false); s != nullptr; s = bank->FindNext()) {
    ++k;
    // The k-th strip found replaces the earlier choice with a chance of 1/k: of three strips the
    // last wins 1/3 and the first two share the rest evenly. Each strip costs one match random
    // number, so an extra call or a changed strip count shifts the draws that follow and must
    // happen alike on both machines.
    if (static_cast<int64_t>(k) * SIMRAND_get() < 65536) choice = s;
  }
  return choice;
}

// The ball-contact event of a claim move: its tick, angle and distance.
bool contactEvent(const Animation::Sequence* s, int32_t* tick, float* angle, float* distance) {
  // Reads the first event of type 27. On failure the three outputs stay untouched, so callers
  // preset them. The angle is stored as the bits of a float but the distance as a plain integer,
  // hence the two ways of reading them.
  SaveSequenceEvent e{};
  if (s == nullptr || !GK_findNthEvent(s, 27, 0, &e)) return false;
  *tick = e.tick;
  *angle = GK_eventFloat(e, 0);
  *distance = static_cast<float>(e.v[1]);
  return true;
}

// Aiming at his own position as well as asking for no speed leaves no old target to walk to later.
void stand(AiPlayer* k) {
  AiPlayer::SetMoveTarget(k, k->Position());
  AiPlayer::SetDesiredSpeed(k, 0.0f);
}

bool isPlayingMoveGroup(AiPlayer* k) { return MOVEGROUP_playing(k) != SEQUENCE_NONE; }
// His two run groups: the one with the ball in his hands and the one without.
bool isPlayingRunGroup(AiPlayer* k) {
  const uint16_t g = MOVEGROUP_playing(k);
  return g != SEQUENCE_NONE && (g == g_moveGroups.marking[0] || g == g_moveGroups.keeperWithBall);
}

// Kept per side rather than per player: the arrays below are indexed by the lowest bit of the team
// index.
struct KeeperReady {
  int32_t level;
};
KeeperReady g_ready[2];
// When the keeper last let the ball go and the flight it went on with.
struct KeeperRelease {
  int32_t tick;
  int32_t serial;
};
KeeperRelease g_release[2];

// The offset along his line that the wall leaves him: the goal-line x range the wall shadows, from the
// ball through the wall's outermost players.
float wallOffset(const AiPlayer* k, int32_t* wallCount) {
  // Casts a ray from the ball through each player in the wall to the keeper's goal line; the
  // lowest and highest crossing bound the shadow. The result is a world x, held to a third of the
  // goal's half width either side of the middle.
  const Vec3& b = ball();
  const float line = GK_ownGoalZ(k);
  // Starts inverted, so that lo stays above hi when nobody could be projected.
  float lo = 1e9f, hi = -1e9f;
  *wallCount = 0;
  for (int32_t i = 0; i < TEAM_countedPlayers(k->team); ++i) {
    const AiPlayer* q = k->team->players[i];
    if (q == nullptr || q->actionState.state != ACTIONSTATE_WALL) continue;
    ++*wallCount;
    const Vec3& at = *q->Position();
    const float dz = at.z - b.z;
    // A man level with the ball in z would divide by almost nothing and throw the crossing far
    // away. He still counts in wallCount.
    if (std::fabs(dz) < 1.0f) continue;
    const float x = b.x + (at.x - b.x) * (line - b.z) / dz;
    lo = std::fmin(lo, x);
    hi = std::fmax(hi, x);
  }
  if (lo > hi) return 0.0f;
  const float g = kGoalHalfWidth;
  float offset = 0.0f;
  // Whether the shadow covers the post at -g or the one at +g. Covering both leaves no open side
  // to prefer, so he stays central.
  const bool minus = lo <= -g && -g <= hi, plus = lo <= g && g <= hi;
  // With only the post at -g covered he takes the middle of the open part: a shadow ending at hi =
  // 0 gives g/2, which the limit below cuts to g/3.
  if (minus && plus) offset = 0.0f;
  else if (minus) offset = (hi + g) / 2.0f;
  else if (plus || (hi >= -g && lo <= g)) offset = b.x < 0.0f ? (hi + g) / 2.0f : (lo - g) / 2.0f;
  // Equals g/3.
  const float limit = g - 2.0f * g / 3.0f;
  return std::fmax(-limit, std::fmin(limit, offset));
}

void footwork(AiPlayer* k, const Vec3& target) {
  int32_t stance = 1;
  // Within 40 units of his place he counts as arrived and reports stance 1; beyond that the stance
  // follows the direction of the target relative to his body.
  if (distXZ(*k->Position(), target) >= 40.0f) {
    float a = heading(*k->Position(), target) - k->actor->heading;
    // Wraps the difference into 0 up to 1, so that the quadrant tests need no negative cases:
    // -0.25 becomes 0.75 and gives stance 2.
    a -= std::floor(a);
    // Four quarters of a turn centred on ahead, +1/4, behind and -1/4. The one ahead straddles the
    // wrap at 0 and is therefore the fallback, 8.
    stance = a > 0.125f && a <= 0.375f ? 4 : a > 0.375f && a <= 0.625f ? 16 : a > 0.625f && a <= 0.875f ? 2 : 8;
  }
  GK_reportStance(k, stance);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Shared body helpers

Animation::MatchActor* GK_actor(const AiPlayer* keeper) { return ACTION_actor(keeper); }

// A keeper without an animated body is never busy, so callers that wait for a clip to end do not
// wait for ever.
bool GK_bodyBusy(const AiPlayer* keeper) {
  const Animation::MatchActor* a = GK_actor(keeper);
  return a != nullptr && a->inClip != 0;
}

const Animation::Sequence* GK_findSequence(const char* name) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  return bank != nullptr && name != nullptr ? bank->FindByName(name) : nullptr;
}

bool GK_playSequence(AiPlayer* keeper, const Animation::Sequence* s, float h, float rate, float blend, bool mirror,
                     KeeperEndCallback callback) {
  Animation::MatchActor* a = GK_actor(keeper);
  // Only canned sequences can be played here. The cast result is tested before the sequence's
  // blend curve is read, so a name that was not found ends in false rather than a crash.
  Animation::CannedSequence* canned = Animation::SEQ_asCanned(const_cast<Animation::Sequence*>(s));
  if (a == nullptr || canned == nullptr) return false;
  Animation::InstanceRef made;
  if (!Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(&made, canned, rate, 0.0f, mirror)) return false;
  // The keeper himself goes along as the user data, which is how the end callback gets him back.
  a->Play(made, h, blend, callback, keeper, 0, s->motion.blendCurve, 0);
  return true;
}

bool GK_feetPlanted(const AiPlayer* keeper) {
  // Without an animated body he stands on both feet.
  Animation::MatchActor* a = GK_actor(keeper);
  if (a == nullptr) return true;
  const float* pose = a->GetWorldPose();
  if (pose == nullptr) return true;
  const Vec3& root = *keeper->Position();
  // Each ankle must lie within 32 units of his position on the ground plane and below a height of
  // 16; one foot stretched out or raised is enough to fail.
  for (int32_t joint : {POSE_JOINT_LEFT_ANKLE, POSE_JOINT_RIGHT_ANKLE}) {
    const Vec3 foot = POSE_jointPosition(pose, joint);
    if (MATH_distSqXZ(&foot, &root) > 32.0f * 32.0f || foot.y >= 16.0f) return false;
  }
  return true;
}

void GK_setLastRelease(AiPlayer* keeper, int32_t tick, int32_t serial) {
  // One slot per side, so the next release of that side overwrites it.
  if (keeper == nullptr || keeper->team == nullptr) return;
  g_release[keeper->team->index & 1] = {tick, serial};
}
int32_t GK_getLastReleaseTick(const AiPlayer* keeper) {
  return keeper != nullptr && keeper->team != nullptr ? g_release[keeper->team->index & 1].tick : 0;
}
int32_t GK_getReleaseSerial(const AiPlayer* keeper) {
  return keeper != nullptr && keeper->team != nullptr ? g_release[keeper->team->index & 1].serial : 0;
}

float GK_eventFloat(const SaveSequenceEvent& e, int32_t i) {
  float f = 0.0f;
  // The event stores the float's bits in an integer; copying them avoids both a numeric conversion
  // and an illegal pointer cast.
  std::memcpy(&f, &e.v[i], sizeof f);
  return f;
}

void GK_setReady(AiPlayer* keeper, bool flag) { keeper->keeperIdleShown = flag ? 1 : 0; }
void GK_setReadyLevel(AiPlayer* keeper, int32_t level) {
  // Written both to the player and to his side's slot; go through this function so that the two
  // stay equal.
  keeper->keeperIdleKind = level;
  if (keeper->team != nullptr) g_ready[keeper->team->index & 1].level = level;
}

// ---------------------------------------------------------------------------------------------------
// Threat and positioning

void KEEPER_findThreat(KeeperThreat* out, AiPlayer* keeper) {
  *out = KeeperThreat{nullptr, ball(), 0};
  // A held ball is the threat where it is now, unless he is charging: then the point is the ball's
  // place at the contact tick of a freshly drawn claim move, so that he runs to where his hands
  // would meet it. Drawing that move uses up match random numbers.
  if (AiPlayer* holder = g_ballSim.holder) {
    out->player = holder;
    if (keeper->actionState.argA == KEEPER_MOVE_CHARGE) {
      int32_t tick = 0;
      float angle = 0.0f, distance = 0.0f;
      if (contactEvent(drawClaimMove(), &tick, &angle, &distance)) BALL_getFuturePos(tick, true, &out->point);
    }
    return;
  }
  // With nobody on the ball, the next scheduled touch becomes the threat, unless the ball is
  // predicted to go out first: a touch in 30 ticks with the ball out in 20 leaves the ball's
  // present place and no player.
  if (GK_scheduledTouchInReach()) {
    out->ticks = GK_scheduledTouchTick() - now();
    const int32_t other = GK_eventAhead(BALL_EV_OUT, nullptr, nullptr);
    if (!(other > 0 && other < out->ticks)) {
      out->player = GK_scheduledTouchPlayer();
      out->point = GK_scheduledTouchPoint();
    }
  }
}

void KEEPER_anticipatePoint(Vec3* out, const KeeperThreat* threat, const AiPlayer* keeper, int32_t percent) {
  *out = threat->point;
  // With no anticipation asked the point stays exactly where the threat is.
  if (percent < 1) return;
  // The time ahead starts at the tunable limit, is cut to the next scheduled touch, shrinks as the
  // ball nears him and loses the ticks the threat's point already lies ahead. With 40 ticks, a
  // range of 640 and the ball 320 away, 20 remain; a threat 5 ticks ahead leaves 15, and 50
  // percent at a speed of 6 along x moves the point 45.
  float time = kMaxPredictTime.Get();
  AiPlayer* touchPlayer = nullptr;
  int32_t touchTick = 0;
  if (BALL_getScheduledTouch(&touchPlayer, &touchTick, nullptr) && static_cast<float>(touchTick - now()) < time)
    time = static_cast<float>(touchTick - now());
  const float range = static_cast<float>(kPredictRange.Get()) * 16.0f;
  const float d = distXZ(*keeper->Position(), ball());
  // Close to the ball he trusts the prediction less, in proportion to the distance. The range test
  // also guards the division.
  if (range > 0.0f && d < range) time = time * d / range;
  const float left = time - static_cast<float>(threat->ticks);
  if (left <= 0.0f) return;
  const Vec3& v = g_ballSim.velocity;
  const float p = static_cast<float>(percent) * 0.01f;
  out->x += p * left * std::fmin(v.x, 8.0f);
  out->z += p * left * std::fmin(v.z, 8.0f);
}

// Picks a point on the goal line, the anchor, and steps the given distance from it towards the
// anticipated threat. The work is done in his team frame, where his goal line is at +half length,
// and turned back at the end.
void KEEPER_anchorPosition(const KeeperThreat* threat, const AiPlayer* keeper, float distance, Vec3* out) {
  Vec3 p{};
  KEEPER_anticipatePoint(&p, threat, keeper, kAnticipation.Get());
  // A prediction beyond either goal line would make him face a point behind the goal, so the
  // unpredicted point is used.
  if (std::fabs(p.z) > halfLength()) p = threat->point;
  const Vec3 f = toFrame(keeper, p);
  const float l = halfLength();
  // 0 for a threat on the goal line, 0.25 of a turn for one straight in front of the goal.
  const float angle = MATH_atan2(l - f.z, std::fabs(f.x));
  float anchor = static_cast<float>(kAnchorWidth.Get()) * 8.0f;
  const float maxAngle = kAnchorMaxAngle.Get() / 360.0f;
  // The anchor keeps its full width for wide threats and shrinks to the middle as the threat comes
  // central. With a limit of 0.125 an angle of 0.1875 leaves half of it. The test against 0.25
  // keeps the divisor from being zero.
  if (angle > maxAngle) anchor = maxAngle < 0.25f ? anchor * std::fmax(0.0f, 0.25f - angle) / (0.25f - maxAngle) : 0.0f;
  // The anchor slides to the side the threat is on.
  if (f.x < 0.0f) anchor = -anchor;
  const Vec3 base{anchor, 0.0f, l};
  const float h = heading(base, f);
  Vec3 r{};
  MATH_pointAtHeading(&base, distance, h, &r);
  const float s = frameSign(keeper);
  *out = {r.x * s, 0.0f, r.z * s};
}

// The point must already be in the keeper's team frame, since its z is compared with +half length
// only. Wide means beyond the dead zone in x and inside a narrow wedge along the goal line, whose
// angle is set by the z dead zone over the pitch's half width.
bool KEEPER_isThreatWide(const Vec3* p) {
  const float l = halfLength();
  return std::fabs(p->x) > static_cast<float>(kDeadZoneX.Get()) * 16.0f && p->z < l &&
         MATH_atan2(std::fabs(p->x), l - p->z) >
             0.25f - MATH_atan2(static_cast<float>(kDeadZoneZ.Get()) * 16.0f, g_fieldGeometry.halfWidth);
}

// Returns the move code and writes the place in pitch coordinates. The first branch that fits
// decides, from a human calling him out, through the thirds of the pitch, to the charge; a place
// that is neither of the two ways out then gets its code from how far off and which way he must
// move.
int32_t KEEPER_choosePosition(const KeeperThreat* threat, AiPlayer* keeper, Vec3* outTarget) {
  const float l = halfLength();
  // A sixth of the length either side of the centre splits the pitch into thirds: a length of 6000
  // gives borders at -1000 and +1000.
  const float third = g_fieldGeometry.length / 6.0f;
  const Vec3 t = toFrame(keeper, threat->point);
  const Vec3 k = toFrame(keeper, *keeper->Position());
  const int32_t state = keeper->actionState.state;
  const bool ownHalf = k.z > 0.0f;
  int32_t code = KEEPER_MOVE_NORMAL;
  Vec3 target{};
  const bool farThird = t.z < -third;
  const bool ownThird = t.z > third;
  // A human in control brings him out only from his own half, and not while he is collecting a
  // ball, so that the collection is not broken off.
  if (GK_getKeeperController(keeper) != nullptr && ownHalf && state != ACTIONSTATE_KEEPER_COLLECT_RUN &&
      state != ACTIONSTATE_KEEPER_COLLECT) {
    KEEPER_anticipatePoint(&target, threat, keeper, kAnticipation.Get());
    FIELD_clampToPitch(&target);
    target.y = 0.0f;
    code = KEEPER_MOVE_CALLED_OUT;
  } else if (farThird) {
    KEEPER_anchorPosition(threat, keeper, static_cast<float>(kFarThird.Get()) * 16.0f, &target);
  } else if (!ownThird) {
    KEEPER_anchorPosition(threat, keeper, static_cast<float>(kMiddleThird.Get()) * 16.0f, &target);
  } else if (KEEPER_isThreatWide(&t)) {
    const float s = frameSign(keeper);
    // Against a threat close to the goal line he goes 48 beyond the half width on the threat's
    // side and 48 in front of the line. The side is taken in the team frame and turned back by s.
    target = {(t.x < 0.0f ? -1.0f : 1.0f) * (kGoalHalfWidth + 48.0f) * s, 0.0f, (l - 48.0f) * s};
  } else if (teamMate(threat->player, keeper)) {
    KEEPER_anchorPosition(threat, keeper, static_cast<float>(kNearThird.Get()) * 16.0f, &target);
  } else if (threat->player != nullptr && KEEPER_shouldCharge(keeper, threat)) {
    KEEPER_anticipatePoint(&target, threat, keeper, kAnticipation.Get());
    // If his way out and his own place lie within 10 degrees of each other as seen from the ball,
    // he is already in its path and goes straight for the ball.
    if (ANGLE_absWrap(heading(ball(), target) - heading(ball(), *keeper->Position())) < 1.0f / 36.0f) target = ball();
    code = KEEPER_MOVE_CHARGE;
  } else {
    float distance = static_cast<float>(kNearThird.Get()) * 16.0f;
    const Vec3 b = toFrame(keeper, ball());
    // With two or more unmarked attackers and the ball in his area within 480 of the goal line he
    // stays 48 off his anchor, as coming out would leave the goal to the free man.
    if (GK_getUnmarkedAttackers(keeper) > 1 && GK_inOwnPenaltyArea(keeper, &ball()) && b.z > l - 288.0f - 192.0f) {
      distance = 48.0f;
    } else if (threat->player != nullptr && std::fabs(threat->player->Position()->x) < 528.0f) {
      const bool shot = (g_ballSim.kickKind & 1) != 0 && BALL_getFlightKickType() != 4;
      // The nearer the threat is to the goal line, the further out he comes. At three quarters of
      // the half length that is 0.75 * 864 * 0.4 = 259.2, but only 64.8 once the shot is on its
      // way.
      distance = std::fabs(threat->player->Position()->z) / l * 864.0f * (shot ? 0.1f : 0.4f);
      // For an untouched free kick that rises above 128 he stays deeper, with the ball able to
      // drop behind him.
      if (SETPIECE_isFreeKickUntouched() && BALL_getPeakHeight() > 128.0f) distance *= 0.6f;
    }
    KEEPER_anchorPosition(threat, keeper, distance, &target);
  }
  // Called out and charge keep their code and target, because the caller switches state on them.
  if (code != KEEPER_MOVE_CALLED_OUT && code != KEEPER_MOVE_CHARGE) {
    const Vec3 tf = toFrame(keeper, target);
    const bool ownBall = teamMate(g_ballSim.holder, keeper);
    bool pull = false;
    if (tf.z - k.z > 480.0f) {
      // He stands more than 480 further out than his place.
      if (ownBall) code = KEEPER_MOVE_FACE_TARGET;
      else {
        pull = ownThird && ownHalf && GK_inOwnPenaltyArea(keeper, keeper->Position());
        code = KEEPER_MOVE_NORMAL;
      }
    } else if (ownBall || farThird) {
      code = distXZ(*keeper->Position(), target) <= 48.0f ? KEEPER_MOVE_CLOSE : KEEPER_MOVE_SUPPORT;
    } else {
      pull = ownThird;
      const float speed = GK_actor(keeper) != nullptr ? GK_actor(keeper)->speed : 0.0f;
      const float moveHeading = GK_actor(keeper) != nullptr ? GK_actor(keeper)->GetMoveHeading() : keeper->actor->heading;
      // His place lies 135 degrees or more away from the way he is moving: the code changes so
      // that he takes the turn at another speed from the table in GK_playUpdate.
      code = ANGLE_absWrap(heading(*keeper->Position(), target) - moveHeading) >= 0.375f && speed > 0.75f
                 ? KEEPER_MOVE_CLOSE
                 : KEEPER_MOVE_NORMAL;
    }
    // When he is over 5 degrees off the line from the threat to his place, he aims halfway between
    // that place and the nearest point of the line, so that he covers the goal sooner. With the
    // place 300 along the line and the nearest point at 200 he heads for 250.
    if (pull) {
      const Vec3& from = threat->point;
      if (ANGLE_absWrap(heading(from, target) - heading(from, *keeper->Position())) > 1.0f / 72.0f) {
        Vec3 foot{};
        AIMATH_perpendicularFoot(&foot, &from, &target, keeper->Position());
        const float along = (foot.x - from.x) * (target.x - from.x) + (foot.z - from.z) * (target.z - from.z);
        const float len = (target.x - from.x) * (target.x - from.x) + (target.z - from.z) * (target.z - from.z);
        // The nearest point counts only if it falls strictly between the threat and his place;
        // otherwise he would be drawn past the threat or behind his place.
        if (along > 0.0f && along < len) {
          target.x = (target.x + foot.x) * 0.5f;
          target.z = (target.z + foot.z) * 0.5f;
        }
      }
    }
  }
  // Behind his line and outside a post he keeps outside it.
  if (std::fabs(keeper->Position()->z) > l && FIELD_isOnPitch(&target, 0.0f) &&
      std::fabs(keeper->Position()->x) > kGoalHalfWidth) {
    target.x = (keeper->Position()->x < 0.0f ? -1.0f : 1.0f) * (kGoalHalfWidth + kPostClearance);
  }
  *outTarget = target;
  return code;
}

// Compares depth alone; how far either stands to the side does not matter.
bool KEEPER_isHolderNearerGoal(const AiPlayer* keeper, const AiPlayer* holder) {
  return holder != nullptr &&
         std::fabs(GK_ownGoalZ(keeper) - holder->Position()->z) < std::fabs(GK_ownGoalZ(keeper) - keeper->Position()->z);
}

// 0 while the ball is outside his own third. An opponent on the ball who faces within a quarter
// turn of the goal's middle, with an attacker unmarked, gives 4 below 503.52 units and 3 below
// 1007.04; otherwise a shot alert gives 3 and its absence 2.
int32_t KEEPER_readyLevel(AiPlayer* keeper) {
  const Vec3 b = toFrame(keeper, ball());
  if (!(b.z > g_fieldGeometry.length / 6.0f)) return 0;
  const AiPlayer* h = g_ballSim.holder;
  if (h != nullptr && !teamMate(h, keeper) && GK_getUnmarkedAttackers(keeper) >= 1) {
    const float d = distXZ(*h->Position(), *keeper->Position());
    const Vec3 goal{0.0f, 0.0f, GK_ownGoalZ(keeper)};
    if (d < 1007.04f && ANGLE_absWrap(h->actor->heading - heading(*h->Position(), goal)) < 0.25f)
      return d < 503.52f ? 4 : 3;
  }
  return GK_getShotAlert(keeper) != 0 ? 3 : 2;
}

// ---------------------------------------------------------------------------------------------------
// Claims

bool KEEPER_canClaimBall(AiPlayer* keeper, float* inOut) {
  if (*inOut < 0.0f) *inOut = 0.0f;
  const BallSim& b = g_ballSim;
  if (b.lastToucher == nullptr || b.lastToucher == keeper) return false;
  // A loose ball he was the last to hold is not picked up again at once, except when he has just
  // got up.
  if (b.holder == nullptr && b.prevHolder == keeper && keeper->actionState.previousState != ACTIONSTATE_KEEPER_GET_UP)
    return false;
  if (GK_record(keeper).delayedReaction.countdown > 0) return false;
  int32_t tick = 0;
  float angle = 0.0f, distance = 0.0f;
  // Each call draws a new claim move, so both the answer and the match random sequence depend on
  // how often this is asked.
  if (!contactEvent(drawClaimMove(), &tick, &angle, &distance)) return false;
  Vec3 at{};
  BALL_getFuturePos(tick, true, &at);
  const Vec3& k = *keeper->Position();
  Vec3 hand{};
  // Where his hands will be: the move's contact distance from him, towards the ball's place at the
  // contact tick.
  MATH_pointAtHeading(&k, distance, heading(k, at), &hand);
  // Only for balls along the ground: both the height at contact and the peak of the flight must
  // stay below 24.
  if (at.y >= 24.0f || BALL_getPeakHeight() >= 24.0f) return false;
  // A squared distance: below 64.0f means closer than 8 units, below 64.0f * 64.0f closer than 64.
  // A ball that arrives nearer to him than his hands reach is accepted as well.
  const float handToBall = MATH_distSqXZ(&hand, &at);
  if (handToBall < 64.0f || MATH_distSqXZ(&at, &k) < MATH_distSqXZ(&hand, &k)) return true;
  if (distXZ(ball(), k) < 64.0f && handToBall < 64.0f * 64.0f) return true;
  const AiPlayer* t = b.lastToucher;
  float strikeHeading = 0.0f;
  int32_t strikeTick = 0, strikeClass = 0;
  // The last toucher's strike must point within 45 degrees of the keeper, or be of class 4, for
  // the ball to be claimed on its way.
  if (t != keeper && AiPlayer::GetStrikeInfo(const_cast<AiPlayer*>(t), &strikeTick, &strikeHeading, &strikeClass) &&
      (ANGLE_absWrap(strikeHeading - heading(*t->Position(), k)) < 0.125f || strikeClass == 4) && handToBall < 128.0f)
    return true;
  return false;
}

// True tells GK_playUpdate that this tick is used up; false lets it go on to his positioning.
bool KEEPER_tryClaimBall(AiPlayer* keeper, float) {
  const BallSim& b = g_ballSim;
  Vec3 contact = ball();
  int32_t tick = 0;
  float angle = 0.0f, distance = 0.0f;
  // This draw is separate from the one in KEEPER_canClaimBall and may pick another strip; without
  // one the ball's present place stands in for the contact.
  if (contactEvent(drawClaimMove(), &tick, &angle, &distance)) BALL_getFuturePos(tick, true, &contact);
  const float l = halfLength();
  bool mayGoOn = true;
  const AiPlayer* t = b.lastToucher;
  if (teamMate(t, keeper)) {
    const float z = std::fabs(contact.z);
    // After a team-mate's touch he goes for the ball only near the goal line, and only if it is
    // crossing or well past the team-mate. With a half length of 3000, a contact at 2940 passes
    // when the team-mate is at 2880, since 2928 is enough.
    mayGoOn = z >= l - 64.0f && (z > l + 16.0f || z >= std::fabs(t->Position()->z) + 48.0f);
  }
  if (mayGoOn && t != nullptr && b.holder != nullptr) {
    // The angle grows with the last toucher's attribute 5 and shrinks with the keeper's attribute
    // 14, up to a quarter turn. Values of 80 and 40 with a tunable of 30 degrees give 60 degrees,
    // 0.167 of a turn. The floor of 1 guards the division.
    const float limit = std::fmin(0.25f, static_cast<float>(AiPlayer::GetAttribute(t, 5, false)) /
                                             std::fmax(1.0f, static_cast<float>(AiPlayer::GetAttribute(keeper, 14, false))) *
                                             static_cast<float>(kChargeStripAngle.Get()) / 360.0f);
    if (ANGLE_absWrap(keeper->actor->heading - heading(*t->Position(), ball())) > limit ||
        distXZ(*keeper->Position(), ball()) < distXZ(*t->Position(), ball())) {
      const bool inArea = FIELD_inTeamPenaltyArea(keeper->team->side, &contact, 128.0f);
      const int32_t kind = inArea ? 5 : 1;
      const bool started = TACKLE_start(keeper, kind);
      // Outside the area the tick counts as used even when the tackle did not start; inside it
      // only a started one does.
      return started || kind == 1;
    }
    return false;
  }
  // A ball at 160 or higher is out of reach for what follows.
  if (!mayGoOn || ball().y >= 160.0f) return false;
  if (FIELD_inTeamPenaltyArea(keeper->team->side, &contact, 128.0f)) {
    // Inside the area he must face the ball within the strip angle, otherwise he carries on
    // positioning and turns towards it first.
    if (ANGLE_absWrap(keeper->actor->heading - AiPlayer::GetHeadingToBall(keeper)) <
        static_cast<float>(kChargeStripAngle.Get()) / 360.0f) {
      TACKLE_start(keeper, 5);
      return true;
    }
    return false;
  }
  return !GK_bodyBusy(keeper) && KEEPER_tryPickUpBall(keeper);
}

// ---------------------------------------------------------------------------------------------------
// Ending a save

bool KEEPER_endSave(bool recover, AiPlayer* keeper) {
  // True means he is on his feet and runs on; the plan flags and the ball he may hold are then
  // left as they are. In every other case the plan is wiped, the ball let go and false returned.
  if (recover && GK_feetPlanted(keeper)) {
    // Back on his feet after a save he blends into his run over 6 ticks.
    if (!isPlayingMoveGroup(keeper) && g_moveGroups.marking[0] != SEQUENCE_NONE)
      MOVEGROUP_switch(keeper, g_moveGroups.marking[0], 6.0f);
    GK_setReadyLevel(keeper, 0);
    return true;
  }
  GK_setSavePlanned(keeper, 0);
  GK_setMoveCommitted(keeper, 0);
  GK_setCollectPlanned(keeper, 0);
  GK_setStepPhase(keeper, 0);
  GK_setHoldingBall(keeper, 0);
  // Serial 0 records that no flight goes with this release.
  GK_setLastRelease(keeper, now(), 0);
  if (g_ballSim.holder == keeper) BALL_release(keeper, true);
  const int32_t state = keeper->actionState.state;
  // Only these two states are ended here; in another state the change is left to the caller.
  if (state == ACTIONSTATE_KEEPER_SAVE_STEP || state == ACTIONSTATE_KEEPER_COLLECT_RUN)
    AiPlayer::SetActionState(keeper, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
  return false;
}

void KEEPER_cancelReaction(AiPlayer* keeper) {
  if (GK_getReactionActive(keeper)) GK_record(keeper).reactionActive = 0;
}

// Turns his movement to the way he already faces, so that a slow keeper does not start off along
// an old heading. False when he has no body, plays no move group or goes faster than 2.
bool KEEPER_settleMoveGroup(AiPlayer* keeper) {
  Animation::MatchActor* a = GK_actor(keeper);
  if (a == nullptr || !isPlayingMoveGroup(keeper) || a->speed > 2.0f) return false;
  a->moveHeadingTarget = a->facing;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// The state

void GK_playUpdate(AiPlayer* k) {
  if (k == nullptr || k->team == nullptr || k->actor == nullptr) return;
  BallSim& b = g_ballSim;
  // The flag may outlive the ball leaving his hands, so it is cleared before anything below can
  // read it.
  if (b.holder != k) GK_setHoldingBall(k, 0);
  GK_passControlForRestart(k);
  k->actor->maxSpeed = 9.5f;
  PlayerActionState& s = k->actionState;
  if (s.phase == 0) {
    GK_setReady(k, true);
    s.phase = 1;
  }
  // 2. The ball is his.
  if (b.holder == k) {
    GK_setReady(k, true);
    AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_WITH_BALL, true, 0, 0);
    GK_setPickUpFlag(k, 0);
    return;
  }
  // 3. A committed save or collection.
  if (GK_getMoveCommitted(k)) {
    GK_setReady(k, true);
    // A committed move that begins with a step goes to the step state; otherwise the contact list
    // is built first and then the save state entered.
    if (GK_getStepPhase(k)) {
      AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_SAVE_STEP, true, 0, 0);
    } else {
      GK_buildContactList(k);
      AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_SAVE, true, 0, 0);
    }
    GK_setSaveStartTick(k, 0);
    return;
  }
  const int32_t gs = gameState();
  // 4. His own side's penalty.
  if ((gs == AI_GS_PENALTY || gs == AI_GS_SHOOTOUT_KICK) && teamMate(g_aiEngine.restartTaker, k)) {
    stand(k);
    return;
  }
  if (gs != AI_GS_PENALTY && gs != AI_GS_SHOOTOUT_KICK && gs != AI_GS_LATE_PLAY && gs != AI_GS_IN_PLAY)
    GK_setPenaltyChoice(k, 2);
  // 5. The debug switch that leaves a side's keeper rooted.
  if ((kStupidGoalie.Get() >> (k->team->index & 31)) & 1) {
    stand(k);
    const Animation::Sequence* g = named("G_STAND");
    const Animation::MatchActor* a = GK_actor(k);
    if (g != nullptr && a != nullptr && a->GetCurrentSequence() != g)
      GK_playSequence(k, g, k->actor->heading, 1.0f, 8.0f, false, nullptr);
    return;
  }
  // 6. No plan survives outside play.
  if (gs != AI_GS_FREEKICK && gs != AI_GS_LATE_PLAY && gs != AI_GS_IN_PLAY && gs != AI_GS_SETPIECE_B) {
    KEEPER_cancelReaction(k);
    GK_setSavePlanned(k, 0);
    GK_setMoveCommitted(k, 0);
    GK_setCollectPlanned(k, 0);
    GK_setStepPhase(k, 0);
  }
  // 7. A planned save not started yet.
  if (GK_getSavePlanned(k) && !GK_getMoveCommitted(k) && !teamMate(b.holder, k)) {
    // Two kinds of planned save: a positioned one waits for its start tick, while a reaction,
    // below, waits for its end tick.
    if (!GK_getReactionActive(k)) {
      // Until the start tick he is held on the spot the save was planned from, since its contact
      // is worked out from there.
      if (now() < GK_getSaveStartTick(k)) {
        AiPlayer::SetMoveTarget(k, GK_getSaveOrigin(k));
        AiPlayer::PlaceAt(k, GK_getSaveOrigin(k));
        return;
      }
      // The contact moment has passed without the move starting, so the plan is dropped.
      if (now() >= GK_getContactTick(k)) {
        KEEPER_endSave(false, k);
        return;
      }
      // A save with a step plays the step first and leaves the save itself for later. The
      // committed flag makes step 3 hand over on the next tick.
      if (const char* step = GK_getStepSequence(k)) {
        GK_setStepPhase(k, 1);
        GK_setMoveCommitted(k, 1);
        GK_playSequence(k, named(step), GK_getSaveHeading(k), 1.0f, 10.0f, false, KEEPER_stepEndCallback);
        return;
      }
      GK_setMoveCommitted(k, 1);
      GK_setStepPhase(k, 0);
      STOPPAGE_playLog(2, "keeper %d/%d starts %s, contact in %d", k->team->index, k->index,
                       GK_getSaveSequence(k) != nullptr ? GK_getSaveSequence(k) : "-", GK_getContactTick(k) - now());
      // The blend may not outlast the time to contact: 6 ticks left give a blend of 6, 25 give 10.
      const float blend = static_cast<float>(std::min(GK_getContactTick(k) - now(), 10));
      GK_playSequence(k, named(GK_getSaveSequence(k)), GK_getSaveHeading(k), 1.0f, blend, false, KEEPER_saveEndCallback);
      GK_setAnimHeading(k, GK_getSaveHeading(k));
      GK_setAnimOrigin(k, k->Position());
      return;
    }
    int32_t touchTick = 0;
    AiPlayer* toucher = nullptr;
    const int32_t third = GK_eventAhead(BALL_EV_FIRST_BOUNCE, nullptr, nullptr);
    // The reaction is dropped when someone will touch the ball before its first bounce, or when
    // the ball is on another flight than the one he reacted to. A touch in 8 ticks with the bounce
    // in 20 cancels it.
    if ((BALL_getScheduledTouch(&toucher, &touchTick, nullptr) && touchTick - now() < (third > 0 ? third : 0)) ||
        b.flightSerial != GK_getReactionFlight(k)) {
      GK_setSavePlanned(k, 0);
      KEEPER_cancelReaction(k);
      return;
    }
    if (now() >= GK_getReactionEndTick(k)) {
      GK_setMoveCommitted(k, 1);
      GK_setStepPhase(k, 0);
      KEEPER_cancelReaction(k);
      GK_playSequence(k, named(GK_getSaveSequence(k)), k->actor->heading, 1.0f, 10.0f, false, KEEPER_saveEndCallback);
      GK_setAnimHeading(k, k->actor->heading);
      // The reaction's contacts are placed from where he starts it.
      GK_setAnimOrigin(k, k->Position());
      // Ties the plan to the flight now in the air.
      GK_setPlanFlight(k, b.flightSerial);
    }
    return;
  }
  // 8. A loose ball: a collection, or one lying on his line. When neither comes of it he goes on to take
  // his place against the ball on its way: a keeper who waited here for the whole of a pass or a dribble
  // stood wherever the last holder had left him when the shot came.
  if (b.holder == nullptr && !GK_bodyBusy(k) && GK_record(k).delayedReaction.countdown <= 0 &&
      (b.flightSerial != 0 || b.bounceCount > 0) && b.flightAge > 5 &&
      (gs == AI_GS_IN_PLAY || gs == AI_GS_LATE_PLAY)) {
    GK_planCollect(k, 1);
    // A collection committed, or the ball taken at his feet: the next tick hands over.
    if (GK_getMoveCommitted(k) || b.holder == k) return;
    if (GK_ballLooseOnLine(k)) {
      AiPlayer::GainBallControl(k, 0);
      return;
    }
  }
  // 9. Where to stand, by game state.
  GK_setPlayMoveFlag(k, 0);
  Vec3 target = *k->Position();
  Vec3 face = ball();
  float speed = 0.0f;
  const float l = halfLength();
  // The ball is in his half when its z has the same sign as his goal line.
  const bool ballInHalf = (ball().z < 0.0f) == (GK_ownGoalZ(k) < 0.0f);
  if (gs == AI_GS_CORNER && ballInHalf) {
    // At a corner he stands 64 in front of the line and 96 from the middle, on the side away from
    // the ball.
    const float line = ball().z < 0.0f ? -l + 64.0f : l - 64.0f;
    target = {ball().x > 0.0f ? -96.0f : 96.0f, 0.0f, line};
    speed = 4.5f;
  } else if (gs == AI_GS_FREEKICK && (g_aiEngine.matchFlags & AI_MF_RESTART_SETUP) && ballInHalf) {
    k->actor->maxSpeed = 7.5f;
    int32_t wall = 0;
    float offset = wallOffset(k, &wall);
    // Behind a wall of five or more he keeps to the middle of the goal.
    if (wall > 4) offset = 0.0f;
    const Vec3 spot{offset, 0.0f, GK_ownGoalZ(k)};
    // He stands 96 out from the chosen spot on the line, towards the ball.
    MATH_pointAtHeading(&spot, 96.0f, heading(spot, ball()), &target);
    speed = 4.5f;
    GK_setPlayMoveFlag(k, 1);
  } else if (gs == AI_GS_IN_PLAY || gs == AI_GS_SETPIECE_B) {
    float claim = 0.0f;
    // The cheap question comes first; only a ball he can claim starts a tackle or a pick-up.
    if (KEEPER_canClaimBall(k, &claim) && KEEPER_tryClaimBall(k, claim)) return;
    KeeperThreat threat{};
    KEEPER_findThreat(&threat, k);
    // A threat behind a goal line is brought 48 inside it, as the angles in the positioning assume
    // a point in front of the goal.
    if (std::fabs(threat.point.z) > l) threat.point.z = (threat.point.z < 0.0f ? -1.0f : 1.0f) * (l - 48.0f);
    const int32_t code = KEEPER_choosePosition(&threat, k, &target);
    if (code == KEEPER_MOVE_CALLED_OUT || code == KEEPER_MOVE_CHARGE) {
      // The code goes along so that the charge state can tell a human's call from his own
      // decision.
      AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_CHARGE, false, code, 0);
      KEEPER_settleMoveGroup(k);
      return;
    }
    // Indexed by the move code, so a code that gets this far must lie between 0 and 4; a new one
    // needs an entry here.
    static constexpr float kSpeeds[] = {0.0f, 1.5f, 7.0f, 9.5f, 9.5f};
    speed = kSpeeds[code];
    face = code == KEEPER_MOVE_FACE_TARGET ? target : threat.point;
  } else {
    // These three states hand him to the idle walk; any other state left over just keeps him
    // standing.
    if (gs == AI_GS_STOPPAGE || gs == AI_GS_SETPIECE_A || gs == AI_GS_SETPIECE_C) {
      stand(k);
      AiPlayer::SetActionState(k, ACTIONSTATE_IDLE_WALK, false, 0, 0);
      return;
    }
    stand(k);
    return;
  }
  // 10. Movement.
  if (GK_getShotAlert(k) && ANGLE_absWrap(heading(*k->Position(), target) - k->actor->heading) > 0.25f)
    GK_setReadyLevel(k, 2);
  AiPlayer::SetMoveTarget(k, &target);
  AiPlayer::SetDesiredSpeed(k, speed);
  if (Animation::MatchActor* a = GK_actor(k)) a->wantedFacing = heading(*k->Position(), face);
  // The heading a save would be played at: straight at the ball while a delayed reaction counts
  // down, otherwise towards what he is watching.
  GK_setSaveHeading(k, GK_record(k).delayedReaction.countdown > 0 ? AiPlayer::GetHeadingToBall(k)
                                                                   : heading(*k->Position(), face));
  // 11. Ready pose.
  const float current = GK_actor(k) != nullptr ? GK_actor(k)->speed : 0.0f;
  // The pose and its level change only while he moves slower than 3.
  if (current < 3.0f) {
    const bool ownBall = teamMate(b.holder, k);
    const float d = distXZ(ball(), *k->Position());
    // Two distances keep the pose from flickering: against an opponent's ball it comes on below
    // 2640 and goes off beyond 2880, and between them it stays as it was. With his own side on the
    // ball they are 1200 and 1440.
    if (d < (ownBall ? 1200.0f : 2640.0f)) GK_setReady(k, true);
    // Only his own run drops the pose; in any other group (after a turn, say) it waits until he is back
    // in it.
    else if (isPlayingRunGroup(k) && d > (ownBall ? 1440.0f : 2880.0f)) GK_setReady(k, false);
    if (!GK_getShotAlert(k)) {
      // No level is needed when the ball is loose, his own side has it, or the holder is already
      // nearer the goal line than he is.
      const bool calm = b.holder == nullptr || ownBall || KEEPER_isHolderNearerGoal(k, b.holder);
      GK_setReadyLevel(k, calm ? 0 : KEEPER_readyLevel(k));
    }
    // Runs last so that a free kick overrides the level chosen above.
    if (gs == AI_GS_FREEKICK) GK_setReadyLevel(k, 2);
  }
  // 12. Footwork.
  footwork(k, target);
}

// The take-ball row, which nothing enters: he takes control of the ball every tick.
void GK_state24Update(AiPlayer* k) {
  if (k != nullptr) AiPlayer::GainBallControl(k, 0);
}
