// The keeper comes off his line for balls entering his area: the predicted flight is scanned tick by tick
// and, at each tick, the 85 collection moves are tried in table order; the first he can reach in time
// whose contact point meets the ball is installed in his record as a collection plan.
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/states/set_piece_support.h"
#include "ai/defence/chase.h"
#include "ai/kicks/buttons/pad_geometry.h"
#include "ai/kicks/stoppages/situations.h"
#include "ai/defence/keeper.h"
#include "ai/defence/keeper_internal.h"
#include "ai/defence/keeper_record.h"
#include "ai/defence/keeper_states.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/players.h"

namespace {

// Both box sizes count in steps of 16 units: GK_inHandlingBox multiplies the width by 8 for each
// side of the long axis and the length by 16 for the depth.
Tunable<int32_t> kBoxWidth{"CHARGE_STRIP_BOX_WIDTH"};
Tunable<int32_t> kBoxLength{"CHARGE_STRIP_BOX_LENGTH"};
// Ticks by which he must beat an opponent's touch at a height of 32 or less; a higher touch uses a
// fixed 5 instead.
Tunable<int32_t> kAmnesty{"KEEPER_INTERCEPTION_AMNESTY_FRAMES"};
Tunable<int32_t> kHomeFlamboyant{"HOME_GOALIE_FLAMBOYANT"};
Tunable<int32_t> kAwayFlamboyant{"AWAY_GOALIE_FLAMBOYANT"};
Tunable<int32_t> kFlamboyantThreshold{"FLAMBOYANT_AGGRESSION_THRESHOLD"};

constexpr float kPostDiameter = 9.6f;
// These three feed only the coarse test in GK_cannotReachInTime; the exact timing of a move is
// worked out in rowPasses.
constexpr float kReactionTicks = 8.0f;
constexpr float kReach = 190.0f;
constexpr float kRunSpeed = 7.5f;
// The kick styles of a touch played to the feet (30: dribble and trap touches) and of any deliberate
// pass (256).
constexpr int32_t kStyleFeetPass = 30, kStyleAnyPass = 256;

int32_t now() { return g_aiEngine.matchTick; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
float halfLength() { return g_fieldGeometry.halfLength; }

// The scheduled touch seen by the last GK_scheduledTouchInReach.
struct ScheduledTouchView {
  AiPlayer* player;
  Vec3 point;
  int32_t tick;
};
// One view shared by both keepers. It is overwritten only when GK_scheduledTouchInReach succeeds,
// so after a refusal it still holds an older touch.
ScheduledTouchView g_touch{};

// Row order is priority, because the scan installs the first row that passes. Moving a row
// therefore changes his choices. A sequence name does not identify a row: GOALIE_FREE_NOHANDS
// stands here three times and KEEPER_FREESAVE5_LEFT_L twice, with different flags. Headings are in
// turns relative to the approach heading, and left and right versions mostly differ in their sign.
constexpr CollectMove kMoves[COLLECT_MOVE_COUNT] = {
    {"GOALIE_FREE_NOHANDS", -0.063753f, 12, 0, 0, 0, 0x0, 10, 10},
    {"GOALIE_FREE_NOHANDS", -0.063753f, 12, 0, 0, 0, 0x8, 10, 10},
    {"GOALIE_FREE_NOHANDS", -0.063753f, 12, 0, 0, 0, 0x4, 10, 10},
    {"KEEPER_FREESAVE_RELAX_FORWARD", -0.018533f, 107, -0.010956f, 295, 10, 0x9, 37, 9},
    {"KEEPER_FREESAVE_RELAX_LEFT_1", 0.208881f, 86, 0.194112f, 134, 8, 0x9, 37, 9},
    {"KEEPER_FREESAVE_RELAX_LEFT45", 0.258067f, 190, 0.24885f, 332, 7, 0x9, 52, 9},
    {"KEEPER_FREESAVE_RELAX_RIGHT_1", -0.208881f, 86, -0.194112f, 134, 8, 0x9, 37, 9},
    {"KEEPER_FREESAVE_RELAX_RIGHT45", -0.258067f, 190, -0.24885f, 332, 7, 0x9, 52, 9},
    {"0SP_FREESAVE_FOOTTRAP_PICK_UP", -0.074987f, 20, -0.027222f, 93, 0, 0x9, 8, 9},
    {"5SP_FREESAVE_FOOTTRAP_PICK_UP", 0.00571f, 85, -0.006668f, 166, 1, 0x9, 15, 9},
    {"KEEPER_SMOTHER_FWD", 0.000768f, 104, 0.000768f, 104, 0, 0x5, 12, 9},
    {"KEEPER_SMOTHER_45L", 0.130792f, 123, 0.130792f, 123, 1, 0x5, 11, 9},
    {"KEEPER_SMOTHER_45R", -0.130792f, 123, -0.130792f, 123, 1, 0x5, 11, 9},
    {"KEEPER_SMOTHER_90L", 0.242045f, 98, 0.242045f, 98, 4, 0x5, 14, 9},
    {"KEEPER_SMOTHER_90R", -0.24678f, 99, -0.24678f, 99, 6, 0x5, 14, 9},
    {"KEEPER_SMOTHER_135L", 0.347682f, 106, 0.347682f, 106, 4, 0x5, 16, 9},
    {"KEEPER_SMOTHER_135R", -0.347682f, 106, -0.347682f, 106, 4, 0x5, 16, 9},
    {"KEEPER_FREESAVE_ONLINE_LEFT", 0.125004f, 55, 0.125004f, 55, 0, 0x1, 16, 2},
    {"KEEPER_FREESAVE_ONLINE_RIGHT", -0.125004f, 55, -0.125004f, 55, 0, 0x1, 16, 2},
    {"KEEPER_FREESAVE1_LEFT_L", 0.068244f, 118, 0.045343f, 296, 32, 0x1, 18, 2},
    {"KEEPER_FREESAVE1_RIGHT_R", -0.068244f, 118, -0.045343f, 296, 32, 0x1, 18, 2},
    {"KEEPER_FREESAVE2_LEFT_L", -0.254457f, 70, -0.151342f, 202, 115, 0x1, 18, 2},
    {"KEEPER_FREESAVE2_RIGHT_R", 0.254457f, 70, 0.151342f, 202, 115, 0x1, 18, 2},
    {"KEEPER_FREESAVE3_LEFT_L", -0.139801f, 62, -0.139801f, 62, 109, 0x1, 19, 2},
    {"KEEPER_FREESAVE3_RIGHT_R", 0.139801f, 62, 0.139801f, 62, 109, 0x1, 19, 2},
    {"KEEPER_FREESAVE5_LEFT_L", -0.141471f, 92, -0.106863f, 116, 6, 0x1, 15, 9},
    {"KEEPER_FREESAVE5_RIGHT_R", 0.141471f, 92, 0.106863f, 116, 6, 0x1, 15, 9},
    {"KEEPER_FREESAVE7_LEFT_L", -0.08856f, 44, -0.153461f, 80, 33, 0x1, 13, 2},
    {"KEEPER_FREESAVE7_RIGHT_R", 0.08856f, 44, 0.153461f, 80, 33, 0x1, 13, 2},
    {"KEEPER_FREESAVE8_LEFT_L", -0.036593f, 56, -0.087465f, 99, 7, 0x1, 16, 11},
    {"KEEPER_FREESAVE8_RIGHT_R", 0.036593f, 56, 0.087465f, 99, 7, 0x1, 16, 11},
    {"KEEPER_FREESAVE9_LEFT_L", -0.0998f, 125, -0.087948f, 200, 138, 0x9, 34, 2},
    {"KEEPER_FREESAVE9_RIGHT_R", 0.0998f, 125, 0.087948f, 200, 138, 0x9, 34, 2},
    {"KEEPER_FREESAVE10_LEFT_B", 0.004051f, 98, -0.001628f, 275, 31, 0x1, 19, 2},
    {"KEEPER_FREESAVE10_RIGHT_B", -0.004051f, 98, 0.001628f, 275, 31, 0x1, 19, 2},
    {"KEEPER_FREESAVE11_LEFT_B", -0.022084f, 107, -0.051485f, 109, 5, 0x1, 28, 9},
    {"KEEPER_FREESAVE11_RIGHT_CLOSE", -0.093687f, 56, -0.15934f, 49, 7, 0x1, 9, 9},
    {"KEEPER_FREESAVE11_LEFT_CLOSE", -0.093687f, 56, -0.15934f, 49, 7, 0x1, 9, 9},
    {"KEEPER_FREESAVE11_RIGHT_B", 0.022084f, 107, 0.051485f, 109, 5, 0x1, 28, 9},
    {"KEEPER_FREESAVE12_LEFT_B", 0.030751f, 126, 0.020426f, 207, 131, 0x1, 39, 2},
    {"KEEPER_FREESAVE12_RIGHT_B", -0.030751f, 126, -0.02104f, 207, 131, 0x1, 39, 2},
    {"KEEPER_FREESAVE13_LEFT_B", -0.376429f, 64, -0.251347f, 95, 102, 0x1, 23, 2},
    {"KEEPER_FREESAVE13_RIGHT_B", 0.376429f, 64, 0.251347f, 95, 102, 0x1, 23, 2},
    {"KEEPER_FREESAVE14_LEFT_B", 0.175982f, 48, 0.208018f, 84, 33, 0x1, 22, 2},
    {"KEEPER_FREESAVE14_RIGHT_B", -0.175982f, 48, -0.208018f, 84, 33, 0x1, 22, 2},
    {"KEEPER_FREESAVE15_LEFT_B", -0.237473f, 57, -0.201919f, 127, 12, 0x1, 21, 2},
    {"KEEPER_FREESAVE15_RIGHT_B", 0.237473f, 57, 0.201919f, 127, 12, 0x1, 21, 2},
    {"KEEPER_FREESAVE16_LEFT_B", -0.174709f, 45, -0.190916f, 69, 111, 0x1, 20, 2},
    {"KEEPER_FREESAVE16_RIGHT_B", 0.174709f, 45, 0.190916f, 69, 111, 0x1, 20, 2},
    {"KEEPER_FREESAVE18_LEFT_B", -0.059939f, 65, -0.084013f, 112, 2, 0x1, 19, 11},
    {"KEEPER_FREESAVE18_RIGHT_B", 0.059939f, 65, 0.084013f, 112, 2, 0x1, 19, 11},
    {"KEEPER_FREESAVE19_LEFT_B", -0.460823f, 77, -0.460735f, 84, 135, 0x1, 18, 2},
    {"KEEPER_FREESAVE19_RIGHT_B", 0.460823f, 77, 0.460735f, 84, 135, 0x1, 18, 2},
    {"KEEPER_FREESAVE21_LEFT_F", 0.027048f, 94, 0.035075f, 280, 29, 0x1, 10, 2},
    {"KEEPER_FREESAVE21_RIGHT_F", -0.027048f, 94, -0.035075f, 280, 29, 0x1, 10, 2},
    {"KEEPER_FREESAVE23_LEFT_F", -0.001518f, 105, -0.000934f, 214, 137, 0x1, 25, 2},
    {"KEEPER_FREESAVE23_RIGHT_F", 0.001518f, 105, 0.000934f, 214, 137, 0x1, 25, 2},
    {"KEEPER_FREESAVE25_LEFT_F", -0.099877f, 76, -0.099877f, 76, 110, 0x1, 20, 2},
    {"KEEPER_FREESAVE25_RIGHT_F", 0.099877f, 76, 0.099877f, 76, 110, 0x1, 20, 2},
    {"KEEPER_FREESAVE30_RIGHT_F", -0.034279f, 91, -0.040874f, 100, 4, 0x1, 10, 9},
    {"KEEPER_FREESAVE30_LEFT_F", 0.034279f, 91, 0.040874f, 100, 4, 0x1, 10, 9},
    {"KEEPER_FREESAVE31", -0.043213f, 58, -0.08573f, 103, 2, 0x41, 13, 11},
    {"KEEPER_FREESAVE32_LEFT_B", 0.108686f, 8, 0.025589f, 42, 5, 0x1, 19, 2},
    {"KEEPER_FREESAVE32_LEFT_F", 0.019548f, 57, 0.016552f, 92, 6, 0x1, 19, 2},
    {"KEEPER_FREESAVE32_LEFT_L", 0.140869f, 48, 0.093255f, 75, 8, 0x1, 19, 2},
    {"KEEPER_FREESAVE32_RIGHT_R", -0.14371f, 48, -0.100034f, 75, 9, 0x1, 19, 2},
    {"KEEPER_FREESAVEB_1_BACK", -0.03785f, 164, 0, 0, 141, 0x15, 34, 1},
    {"KEEPER_FREESAVEB_1_LEFT", 0.14067f, 178, 0, 0, 141, 0x15, 31, 1},
    {"KEEPER_FREESAVEB_1_RIGHT", -0.14067f, 178, 0, 0, 141, 0x15, 31, 1},
    {"KEEPER_FREESAVEB_1_FWD", -0.005332f, 164, 0, 0, 139, 0x15, 28, 1},
    {"KEEPER_FREESAVEB_2_BACK", 0.028375f, 148, 0, 0, 133, 0x15, 33, 1},
    {"KEEPER_FREESAVEB_2_LEFT", 0.129648f, 123, 0, 0, 132, 0x15, 21, 1},
    {"KEEPER_FREESAVEB_2_RIGHT", -0.130637f, 122, 0, 0, 133, 0x15, 21, 1},
    {"KEEPER_FREESAVEB_2_FWD", 0.038395f, 103, 0, 0, 133, 0x15, 17, 1},
    {"KEEPER_FREESAVEB_3_FWD", -0.020608f, 125, 0, 0, 138, 0x15, 21, 1},
    {"KEEPER_FREESAVEC_1_BACK", 0.122622f, 64, 0, 0, 129, 0x25, 29, 3},
    {"KEEPER_FREESAVEC_1_LEFT", 0.261258f, 89, 0, 0, 127, 0x25, 21, 3},
    {"KEEPER_FREESAVEC_1_RIGHT", -0.259856f, 90, 0, 0, 128, 0x25, 21, 3},
    {"KEEPER_FREESAVEC_1_FWD", 0.422663f, 38, 0, 0, 129, 0x25, 31, 3},
    {"KEEPER_FREESAVEC_2_BACK", 0.491402f, 91, 0, 0, 145, 0x25, 20, 1},
    {"KEEPER_FREESAVEC_2_LEFT", 0.249105f, 126, 0, 0, 146, 0x25, 26, 0},
    {"KEEPER_FREESAVEC_2_RIGHT", -0.250021f, 125, 0, 0, 147, 0x25, 26, 0},
    {"KEEPER_FREESAVEC_2_FWD", -0.491357f, 63, 0, 0, 146, 0x25, 28, 1},
    {"KEEPER_FREESAVE5_LEFT_L", -0.141471f, 92, -0.106863f, 116, 6, 0x45, 15, 9},
    {"KEEPER_FREESAVE5_RIGHT_R", 0.141471f, 92, 0.106863f, 116, 6, 0x45, 15, 9},
};

// Either flag makes a row "high": it gets the tighter height tolerance and may be used after the
// bound that ends the other rows.
constexpr uint32_t kHigh = COLLECT_HIGH_CATCH | COLLECT_HIGH_LINE;

// Not the opposite of teamMates: both return false when a player or his team is missing.
bool opponents(const AiPlayer* a, const AiPlayer* b) {
  return a != nullptr && b != nullptr && a->team != nullptr && b->team != nullptr && a->team != b->team;
}
// True for a player compared with himself, so callers that mean another man must exclude the
// keeper themselves.
bool teamMates(const AiPlayer* a, const AiPlayer* b) {
  return a != nullptr && b != nullptr && a->team != nullptr && a->team == b->team;
}

// The last kick was a pass by his own side that he may not pick up, or a ball his side last touched
// played to the feet: he may only use rows without hands.
bool ownSidePass(const AiPlayer* keeper, bool anyPass) {
  // With a known kicker, that man must be another player of his side and handling must be barred;
  // anyPass then widens the test from feet touches to deliberate passes. Without a kicker only the
  // last toucher and the feet style count, the keeper himself included, and anyPass has no effect.
  const BallSim& b = g_ballSim;
  const int32_t style = BALL_getLastKickStyle();
  if (b.kicker != nullptr) {
    return teamMates(b.kicker, keeper) && b.kicker != keeper && GK_isHandlingBarred(keeper) &&
           (style == kStyleFeetPass || (anyPass && style == kStyleAnyPass));
  }
  return teamMates(b.lastToucher, keeper) && style == kStyleFeetPass;
}

// Everything one planning call fixes before its scan.
struct Scan {
  // Fixed for the whole call except v, the ball's horizontal travel over the last tick, which the
  // scan must refresh before it tries the rows of a new tick.
  AiPlayer* keeper;
  int32_t mayLeave;
  bool goal;
  bool claim, lowOnly, flamboyant, flamboyantFar;
  uint32_t exemption;
  int32_t bound;
  float v;
};

// Tests one row against the ball at p, t ticks ahead. The cheap filters on flags, zones and height
// run first, then the geometry places the start of the move and the run to it is timed. The
// outputs are written only when it returns true.
bool rowPasses(const Scan& s, const CollectMove& m, int32_t t, const Vec3& p, bool inBox, int32_t urgency,
               Vec3* outStart, float* outApproach) {
  const float l = halfLength();
  const float az = std::fabs(p.z);
  const bool high = (m.flags & kHigh) != 0;
  // The contact must fall at least one tick before t: a row with contact at tick 12 can serve from
  // t = 13.
  if (m.contactTick > t - 1) return false;
  if (std::fabs(p.y - m.contactHeight) > (high ? 3.2f : 16.0f)) return false;
  // Line rows are for a predicted goal only, with the ball within 144 units of the goal line.
  if ((m.flags & COLLECT_HIGH_LINE) && (!s.goal || az < l - 144.0f)) return false;
  if ((m.flags & COLLECT_HANDS) && !inBox) return false;
  // An equality of two flags that cuts both ways: after a barred pass from his own side only rows
  // without hands survive, and in all other cases only rows with hands.
  if (ownSidePass(s.keeper, true) == ((m.flags & COLLECT_HANDS) != 0)) return false;
  if (high && s.lowOnly) return false;
  // When he claims but is not flamboyant, a ball more than 576 units out from the goal line is
  // left to the high rows.
  if (s.claim && !s.flamboyant && az < l - 576.0f && !high) return false;
  // Without leave to come out and with no goal coming, a row must be marked quick. Otherwise the
  // time at hand decides: urgency 2, the unhurried case, drops the quick rows, and any other value
  // drops the relaxed ones.
  if (!s.goal && s.mayLeave == 0) {
    if (!(m.flags & COLLECT_QUICK)) return false;
  } else if (urgency == 2 ? (m.flags & COLLECT_QUICK) != 0 : (m.flags & COLLECT_RELAXED) != 0) {
    return false;
  }
  // Together these tests keep the high catch in a band. It is refused nearer than 144 units to the
  // goal line; farther out it needs both a claim and the exemption given under threat; and beyond
  // 576 units it also needs a flamboyant keeper.
  if (!s.claim && high && az < l - 144.0f) return false;
  if ((m.flags & COLLECT_HIGH_CATCH) && az > l - 144.0f) return false;
  if (s.claim && high && (m.flags & s.exemption) == 0 && az < l - 144.0f) return false;
  if (high && !s.flamboyantFar && az < l - 576.0f) return false;
  if (t > s.bound && !high) return false;

  const Vec3& ball = g_ballSim.livePos;
  // The heading the move is laid along. A high catch faces the centre of the pitch, a ball slower
  // than 2 units a tick is approached straight from where he stands, an "along" row runs with the
  // flight (half a turn from facing the ball), and the rest face the ball's present position.
  float a;
  if (m.flags & COLLECT_HIGH_CATCH) {
    const Vec3 centre{0.0f, 0.0f, 0.0f};
    a = ANGLE_headingXZ(&p, &centre);
  } else if (s.v < 2.0f) {
    a = ANGLE_headingXZ(s.keeper->Position(), &p);
  } else if (m.flags & COLLECT_ALONG) {
    if (!s.goal && s.v > 4.0f) return false;
    a = ANGLE_headingXZ(&p, &ball) + 0.5f;
  } else {
    a = ANGLE_headingXZ(&p, &ball);
  }
  a = ANGLE_wrap(a);

  Vec3 start{};
  // Works backwards from the contact: the start lies the contact distance behind p, so that
  // playing the move from there brings the contact point onto the ball. For KEEPER_SMOTHER_FWD
  // that is 104 units back.
  MATH_pointAtHeading(&p, -m.contactDistance, a + m.contactHeading, &start);
  if (GK_isTightToPost(&start)) return false;
  Vec3 end{};
  MATH_pointAtHeading(&start, m.endDistance, a + m.endHeading, &end);
  // The end of the move must also stay inside the goal line by the ball's radius and inside the
  // handling box, even for rows without hands. A row with no end distance is tested at its start.
  if (std::fabs(end.z) > l - g_ballSim.radius || !GK_inHandlingBox(s.keeper, &end)) return false;

  const Vec3& k = *s.keeper->Position();
  const float d = distXZ(k, start);
  const float h = ANGLE_headingXZ(&k, &start);
  // He may start short of the ideal spot, as 3 units a tick can be made up during the move, or 2
  // when it travels more than 0.375 turns away from the direction to the start. With contact at
  // tick 12 and the start 100 units off, 36 are made up and the run is timed over the other 64.
  const float rate = std::fabs(ANGLE_wrap(a + m.contactHeading - h)) > 0.375f ? 2.0f : 3.0f;
  float extra = 0.0f;
  if (d > rate * static_cast<float>(m.contactTick)) {
    Vec3 part{};
    MATH_pointAtHeading(&k, d - rate * static_cast<float>(m.contactTick), h, &part);
    extra = GK_timeToReach(s.keeper, &part, 8.0f);
  }
  // Run plus move must take strictly less than the ball's time, so an exact tie is refused.
  if (!(static_cast<float>(m.contactTick) + extra < static_cast<float>(t))) return false;
  *outStart = start;
  *outApproach = a;
  return true;
}

// Writes the plan into the keeper's record, over any earlier one. The collect tick counts from the
// start of the move, while the contact tick is a match tick; callers compare the latter with
// scheduled touches.
void install(AiPlayer* keeper, const CollectMove& m, int32_t t, const Vec3& p, const Vec3& start, float a) {
  GK_setCollectOrigin(keeper, &start);
  GK_setCollectPlanned(keeper, 1);
  GK_setSaveSequence(keeper, m.sequence);
  GK_setCollectTick(keeper, m.contactTick);
  GK_setContactTick(keeper, now() + t);
  GK_setContactPoint(keeper, &p);
  GK_setAnimOrigin(keeper, &start);
  GK_recordReachTicks(keeper, m.sequence, t);
  GK_setSaveKind(keeper, !(m.flags & COLLECT_HANDS) ? GK_KIND_COLLECT_NO_HANDS
                         : (m.flags & kHigh)        ? GK_KIND_COLLECT_HIGH
                                                    : GK_KIND_CATCH);
  GK_setMoveCommitted(keeper, 1);
  // Ties the plan to the present flight through its serial number.
  GK_setPlanFlight(keeper, g_ballSim.flightSerial);
  GK_setFollowUp(keeper, m.followUp);
  GK_setSaveStanceMask(keeper, 1);
  GK_setCollectHeading(keeper, a);
  GK_setCollectSpeed(keeper, 8.0f);
  STOPPAGE_playLog(2, "keeper %d/%d comes for the ball: %s, contact in %d at %.0f %.0f %.0f", keeper->team->index,
                   keeper->index, m.sequence, t, p.x, p.y, p.z);
}

// Clears the flags that make a plan count but leaves its points, ticks and sequence in the record.
// Those must not be read unless a plan flag is set.
void withdraw(AiPlayer* keeper) {
  GK_setSavePlanned(keeper, 0);
  GK_setMoveCommitted(keeper, 0);
  GK_setCollectPlanned(keeper, 0);
  GK_setStepPhase(keeper, 0);
}

}  // namespace

const CollectMove* GK_collectMoves() { return kMoves; }

bool GK_isHandlingBarred(const AiPlayer* keeper) {
  return keeper != nullptr && keeper->team != nullptr && keeper->team->outfieldTouchFlag != 0;
}

// The edges count as inside; a point behind his goal line does not.
bool GK_inHandlingBox(const AiPlayer* keeper, const Vec3* p) {
  const float halfWidth = static_cast<float>(kBoxWidth.Get()) * 8.0f;
  const float depth = static_cast<float>(kBoxLength.Get()) * 16.0f;
  const float goal = GK_ownGoalZ(keeper);
  const float in = goal > 0.0f ? goal - p->z : p->z - goal;
  return std::fabs(p->x) <= halfWidth && in >= 0.0f && in <= depth;
}

// Absolute values fold both goals and all four posts into one test: within 28.8 units of a post
// along both axes.
bool GK_isTightToPost(const Vec3* p) {
  const float near = 3.0f * kPostDiameter;
  return std::fabs(std::fabs(p->z) - halfLength()) < near && std::fabs(std::fabs(p->x) - SAVE_POST_X) < near;
}

// A quick filter that ignores turning and acceleration. The first 8 ticks are lost to reaction, so
// anything sooner is out of reach even at his feet. For 20 ticks, 12 remain: 12 * 7.5 + 190 gives
// 280 units as the farthest point.
bool GK_cannotReachInTime(const AiPlayer* keeper, const Vec3* point, int32_t ticks) {
  const float left = static_cast<float>(ticks) - kReactionTicks;
  if (left < 0.0f) return true;
  return distXZ(*keeper->Position(), *point) - kReach > kRunSpeed * left;
}

// The tests run from the goal line outwards and the first that fits wins: 1 in the nearer three
// quarters of the goal area's depth, 0.4 in the last quarter, 0.1 out to 432 units, and 0 beyond.
// A landing in the other half or too wide gives 0 before that.
float GK_freeKickComeOutChance(const AiPlayer* keeper, const Vec3* landing) {
  const float kz = keeper->Position()->z;
  if ((landing->z < 0.0f) != (kz < 0.0f)) return 0.0f;
  const float l = halfLength();
  if (std::fabs(landing->x) >= g_fieldGeometry.goalAreaHalfWidth - 96.0f) return 0.0f;
  const float z = std::fabs(landing->z);
  const float depth = g_fieldGeometry.goalAreaDepth;
  if (z > l - 0.75f * depth) return 1.0f;
  if (z > l - depth) return 0.4f;
  if (z > l - 432.0f) return 0.1f;
  return 0.0f;
}

// Works for any player, not just a keeper; the scan also times the opposing chaser with it. A
// limit of zero or less falls back on the actor's own top speed, so the player then needs an
// actor.
float GK_timeToReach(const AiPlayer* keeper, const Vec3* point, float speedLimit) {
  const float w = speedLimit > 0.0f ? speedLimit : keeper->actor->maxSpeed;
  return CHASE_timeToReach(keeper, distXZ(*keeper->Position(), *point), ANGLE_headingXZ(keeper->Position(), point), w);
}

// The argument is ignored: the man released is the one in g_touch, so a successful
// GK_scheduledTouchInReach must come first. A man already dribbling or trapping is left alone,
// since he has the ball to deal with.
void GK_releaseReceiver(AiPlayer*) {
  AiPlayer* r = g_touch.player;
  if (r == nullptr) return;
  const int32_t state = r->actionState.state;
  if (state == ACTIONSTATE_DRIBBLE || state == ACTIONSTATE_TRAP) return;
  AiPlayer::SetActionState(r, ACTIONSTATE_PLAY, false, 0, 0);
}

bool GK_isFlamboyant(const AiPlayer* keeper) {
  if (keeper == nullptr || keeper->team == nullptr) return false;
  if ((keeper->team->index == 0 ? kHomeFlamboyant.Get() : kAwayFlamboyant.Get()) != 0) return true;
  return AiPlayer::GetAttribute(keeper, 2, false) >= kFlamboyantThreshold.Get();
}

// Refuses a touch more than 160 units beyond the goal line, or more than 15 ticks after the ball
// goes out: with the ball out in 20 ticks, a touch in 35 is accepted and one in 36 is not.
bool GK_scheduledTouchInReach() {
  ScheduledTouchView t{};
  if (!BALL_getScheduledTouch(&t.player, &t.tick, &t.point)) return false;
  if (std::fabs(t.point.z) > halfLength() + 160.0f) return false;
  const int32_t out = GK_eventAhead(BALL_EV_OUT, nullptr, nullptr);
  if (out > 0 && t.tick - now() > out + 15) return false;
  g_touch = t;
  return true;
}
// The three getters are meaningful only after GK_scheduledTouchInReach has returned true.
AiPlayer* GK_scheduledTouchPlayer() { return g_touch.player; }
Vec3 GK_scheduledTouchPoint() { return g_touch.point; }
int32_t GK_scheduledTouchTick() { return g_touch.tick; }

// First come the reasons to stay, then the window of ticks, then the scan. The result is left in
// the keeper's record, and the early returns do not clear an older plan, so a caller that reads
// GK_getCollectPlanned afterwards may see that one. GK_chargeUpdate passes mayLeave 0, which
// limits him to quick rows unless a goal is predicted.
void GK_planCollect(AiPlayer* keeper, int32_t mayLeave) {
  if (keeper == nullptr || keeper->team == nullptr || keeper->actor == nullptr || keeper->team->opponent == nullptr)
    return;
  if (g_aiEngine.gameState != AI_GS_IN_PLAY) return;
  BallSim& b = g_ballSim;
  const float l = halfLength();
  const float g = SAVE_POST_X;
  const Vec3 ball = b.livePos;
  const Vec3& k = *keeper->Position();
  // The flight's events are needed up to the end of the longest window.
  Vec3 far{};
  // The position itself is not used; the call stands before the event queries because they depend
  // on the prediction reaching this far.
  BALL_getFuturePos(92, true, &far);
  const bool goal = GK_eventAhead(BALL_EV_GOAL, nullptr, nullptr) > 0;
  const int32_t strike = GK_frameStrikeAhead(nullptr, nullptr);
  const float height = std::fmax(ball.y, b.apexHeight);
  const bool freeKick = SETPIECE_isFreeKickUntouched();
  const Vec3* landing = b.ring.bounceListCount > 0 || b.landingTick0 >= 0 ? BALL_getLandingPos(0) : nullptr;

  const bool freeKickClaim = keeper->actionState.state == ACTIONSTATE_KEEPER_CHARGE && freeKick && height > 96.0f &&
                             landing != nullptr && distXZ(*landing, k) < 128.0f;
  // A repeatable roll that changes every 30 ticks, so calls in between agree. At tick 210, q is 7
  // and r is 0.49: a chance of 0.4 keeps him home, while a chance of 1 lets him come whatever the
  // roll.
  if (SETPIECE_getKickSerial() == b.flightSerial && height > 128.0f && !goal && strike <= 0 && landing != nullptr) {
    const int32_t q = now() / 30;
    const float r = static_cast<float>((q * q) % 100) * 0.01f;
    if (GK_freeKickComeOutChance(keeper, landing) < r) return;
  }

  // A holder whose touch started this flight has knocked the ball away from him; any other holder has it.
  if (b.holder != nullptr && b.holder->contact.lastTouchSerial != b.flightSerial) return;
  if ((ball.z < 0.0f) != (k.z < 0.0f)) return;
  const int32_t entry = GK_eventAhead(BALL_EV_PENALTY_AREA, nullptr, nullptr);
  // No entry ahead is fine only if the ball is already in a penalty area; the scan then starts
  // from the present.
  if (entry <= 0 && !FIELD_inPenaltyArea(&ball)) return;
  Vec3 outAt{};
  const int32_t out = GK_eventAhead(BALL_EV_OUT, &outAt, nullptr);
  // A fast ball about to go out well wide of the goal is left to run.
  if (out > 0 && out < 60 && std::fabs(outAt.x) > g + 96.0f && BALL_getSpeed() > 25.0f) return;
  const int32_t start = entry > 0 ? entry : 0;

  // end closes the scan for all rows, bound closes it for the rows that are not high. They differ
  // only when an opponent's touch sets the window.
  int32_t end = 60, bound = 60;
  bool fixedEnd = false, mateFlag = false;
  int32_t mateTouch = 0;
  if (GK_scheduledTouchInReach()) {
    // A touch of his own is no receiver's: it neither bounds nor refuses his plan, and his plan does not
    // release him (that would restart his own state).
    AiPlayer* receiver = g_touch.player;
    // The keeper is excluded by hand because teamMates counts a man as his own mate.
    const bool mate = receiver != keeper && teamMates(receiver, keeper);
    const int32_t ahead = g_touch.tick - now();
    // A team-mate still taking up a set piece position limits the window as an opponent does. For
    // a touch above 32 units in 40 ticks, bound becomes 35 while end starts at 40, so a high catch
    // can still be tried in the last ticks before the touch.
    if (opponents(receiver, keeper) || (mate && receiver->actionState.state == ACTIONSTATE_SETPIECE_POSITION)) {
      bound = ahead - (g_touch.point.y <= 32.0f ? kAmnesty.Get() : 5);
      end = ahead;
      const float peak = BALL_getPeakHeight();
      if (freeKick) {
        if (peak < 96.0f) end -= 5;
        else if (GK_getConsideredFlight(keeper) == b.flightSerial && freeKickClaim) end -= b.flightSerial % 10;
      } else if (peak < 80.0f) {
        end -= 5;
      }
      if (end <= 0) return;
      fixedEnd = true;
    } else if (mate) {
      // A team-mate's ball is left to him when it is more than 864 units from the goal line, or
      // when the keeper would have to average over 9.5 units a tick to be there: 300 units in 30
      // ticks is 10, so he stays.
      if (std::fabs(g_touch.point.z) <= l - 864.0f) return;
      if (FIELD_isOnPitch(&g_touch.point, 0.0f) && ahead > 0 &&
          distXZ(k, g_touch.point) / static_cast<float>(ahead) > 9.5f)
        return;
      mateFlag = true;
      mateTouch = g_touch.tick;
    }
  }

  // The step trades precision for cost: each tick sampled may try all the rows. A ball soon out is
  // scanned tick by tick, a long flight every third tick. A window fixed by a touch keeps its end
  // here, but its step still changes.
  int32_t step = 2;
  const int32_t o = out > 0 ? out : 0;
  if (o > 0 && o < end && !fixedEnd) end = bound = o;
  if (o > 90) {
    step = 3;
    if (!fixedEnd) end = bound = 90;
  } else if (o > 0 && o < 30) {
    step = 1;
    if (!fixedEnd) end = bound = 30;
  }
  // Stops short of a strike on the frame, since the ball leaves its line there. This overrides
  // even a window fixed by a touch.
  if (strike > 0 && strike < end) end = bound = strike - 2;
  if (end <= 0 || end >= 90) {
    end = bound = 90;
    step = 3;
  }
  AiPlayer* touchPlayer = nullptr;
  int32_t touchTick = 0;
  // A touch over 200 ticks away gives 60 ticks from the entry in steps of 5, which is 12 samples.
  if (BALL_getScheduledTouch(&touchPlayer, &touchTick, nullptr) && touchTick - now() > 200) {
    end = bound = start + 60;
    step = 5;
  }

  Scan s{};
  s.keeper = keeper;
  s.mayLeave = mayLeave;
  s.goal = goal;
  s.bound = bound;
  const AiTeam* opp = keeper->team->opponent;
  const AiPlayer* nearest = opp->nearestToBall;
  const float goalSign = GK_ownGoalZ(keeper) > 0.0f ? 1.0f : -1.0f;
  // With no nearest opponent known he assumes a threat.
  const bool threat = nearest == nullptr || nearest->Position()->z * goalSign >= l - 864.0f;
  // The inputs of the human who calls the keeper: 11 claims, 13 stays low.
  const bool pad11 = KEEPER_IsLinkedPadInput11Active(keeper);
  const bool pad13 = KEEPER_IsLinkedPadInput13Active(keeper);
  // The human's input outranks the threat test, and 11 outranks 13 when both are held. Input 11
  // without a threat still gives no exemption, so it does not open the high catch far from the
  // line.
  s.claim = pad11 ? true : pad13 ? false : threat;
  s.lowOnly = pad13 && !pad11;
  s.exemption = threat ? static_cast<uint32_t>(COLLECT_HIGH_CATCH) : 0u;
  s.flamboyant = GK_isFlamboyant(keeper);
  s.flamboyantFar = threat && s.flamboyant;

  // Read before the scan, so it tells of a plan from an earlier call.
  const bool planned = GK_getCollectPlanned(keeper) != 0;
  bool installed = false;
  // Ticks are tried in time order and the first success ends the scan, so an earlier contact beats
  // a better placed row later. With entry at 12 and step 2, the first tick tried is 14.
  for (int32_t t = start + step; t <= end; t += step) {
    Vec3 p{}, before{};
    BALL_getFuturePos(t, true, &p);
    BALL_getFuturePos(t - 1, true, &before);
    // Skips a ball around the crossbar or out of his range, but goes on, because a later tick may
    // still suit.
    if ((std::fabs(std::fabs(p.z) - l) < kPostDiameter && p.y > g_fieldGeometry.goalHeight - kPostDiameter) ||
        GK_cannotReachInTime(keeper, &p, t))
      continue;
    s.v = distXZ(before, p);
    // Past the goal line no later tick can serve; the break still reaches the handling of a
    // team-mate's touch below.
    if (std::fabs(p.z) > l) break;
    // Once the ball leaves the area planning ends outright, even if it would come back in later.
    if (t > start && !FIELD_inPenaltyArea(&p)) {
      if (planned && mateFlag) GK_releaseReceiver(keeper);
      return;
    }
    // A ball at his own feet, or one his side plays to his feet, he simply takes. His own touch counts
    // when he made it dribbling or trapping: the state he kicked from, not the pass record, which holds
    // the last pass struck by anybody.
    const AiPlayer* kicker = b.kicker;
    const int32_t kickedFrom = b.kickerActionState;
    if ((kicker == keeper && (kickedFrom == ACTIONSTATE_DRIBBLE || kickedFrom == ACTIONSTATE_TRAP)) ||
        (kicker != nullptr && ownSidePass(keeper, false) && (b.lastToucher == kicker || b.lastToucher == keeper)) ||
        (kicker == nullptr && ownSidePass(keeper, false))) {
      GK_setHoldingBall(keeper, 0);
      AiPlayer::GainBallControl(keeper, 0);
      return;
    }
    const bool inBox = GK_inHandlingBox(keeper, &p);
    // 2 means ample time, and is also the value when the opponents have no chaser. Values 0 and 1
    // act alike in this scan.
    int32_t urgency = 2;
    if (goal || mayLeave == 0) {
      urgency = 0;
    } else if (const AiPlayer* chaser = opp->chaser) {
      // d is how many ticks after the ball the chaser arrives: needing 50 for a point at t = 20
      // gives 30, so urgency 0. Under 5 the tick is given up, unless the ball is out before then.
      // A ball above 136 units is still contested when the chaser would be up to 14 ticks early.
      const int32_t ticks = static_cast<int32_t>(GK_timeToReach(chaser, &p, 9.0f));
      const int32_t d = ticks - t;
      if (p.y > 136.0f && d > -15 && d < 0) {
        urgency = 0;
      } else if (d < 5) {
        if (!(o > 0 && o < t)) continue;
        urgency = 0;
      } else if (d < 60) {
        urgency = 0;
      } else {
        urgency = d <= 140 ? 1 : 2;
      }
    }
    // For a lifted ball from a crossing position he does not go to a point more than 480 units
    // away unless he has ample time.
    if (ball.y > b.radius + 0.5f && BALL_getFlightKickType() != 4 && !freeKick && kicker != nullptr &&
        GK_isCrossingPosition(kicker) && distXZ(p, k) > 480.0f && urgency != 2)
      continue;
    for (const CollectMove& m : kMoves) {
      Vec3 startPoint{};
      float a = 0.0f;
      if (!rowPasses(s, m, t, p, inBox, urgency, &startPoint, &a)) continue;
      install(keeper, m, t, p, startPoint, a);
      installed = true;
      break;
    }
    if (installed) break;
  }
  if (installed) {
    if (mateFlag) {
      // Both are match ticks. If his contact comes before 20 ticks past the team-mate's touch, the
      // team-mate is called off so that the two do not go for the same ball; if later, the keeper
      // gives up the plan just installed.
      if (GK_getContactTick(keeper) < mateTouch + 20) GK_releaseReceiver(keeper);
      else withdraw(keeper);
    }
    return;
  }
  // Nothing new was found, but an older plan that meets the ball before the team-mate still
  // stands, so the team-mate is released for it.
  if (planned && mateFlag && GK_getContactTick(keeper) < mateTouch) GK_releaseReceiver(keeper);
}

// Wide and deep in the attack of this player: more than 1056 units from the long axis and within
// 1104 of the goal line he attacks.
bool GK_isCrossingPosition(const AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return false;
  const Vec3& at = *p->Position();
  const float l = halfLength();
  const float attacked = AiPlayer::GetAttackDirSign(p) * l;
  if (std::fabs(at.x) <= 1056.0f || std::fabs(attacked - at.z) > 1104.0f) return false;
  return !(std::fabs(at.x) < SAVE_POST_X && std::fabs(attacked - at.z) < g_fieldGeometry.goalAreaDepth);
}
