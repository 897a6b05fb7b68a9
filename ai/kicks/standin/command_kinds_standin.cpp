// Stand-in of the sixteen command kinds until the kinds and the shot exist: each kind fills its order
// in the mode, classes and categories it will have, aimed plainly along the pressed heading (a placed
// kind at its target), and re-aims from the controller while its heading follows it. The passes,
// through balls, crosses, lobs and clearances ask their side's pass evaluator for the receiver, the
// target and the flight time (a cross also for its apex); where it leaves them as they are, the plain
// aim stays.
#include "ai/defence/interface.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/kicks/interface.h"
#include "match/ball/ball.h"
#include "match/core/geometry.h"
#include "match/ball/field.h"
#include "match/players/players.h"
#include "foundation/tunables/game_keys.h"
#include "match/analysis/stats.h"
#include "match/core/engine_state.h"
#include "match/determinism/random.h"
#include "platform/core/sys.h"

#include <cmath>

namespace {

struct KindRow {
  int32_t mode, kickClass, passCategory;
};
constexpr KindRow kRows[ACTIONCMD_KINDS] = {
    {KICKORDER_SHOT, 4, 0},     {KICKORDER_TABLE, 2, 1},    {KICKORDER_TABLE, 2, 2},    {KICKORDER_TABLE, 2, 2},
    {KICKORDER_VELOCITY, 1, 3}, {KICKORDER_VELOCITY, 1, 3}, {KICKORDER_VELOCITY, 1, 3}, {KICKORDER_VELOCITY, 1, 3},
    {KICKORDER_VELOCITY, 1, 3}, {KICKORDER_VELOCITY, 1, 3}, {KICKORDER_LAUNCHED, 1, 3}, {KICKORDER_LAUNCHED, 1, 4},
    {KICKORDER_LAUNCHED, 1, 3}, {KICKORDER_DEFLECTION, 0, 0}, {KICKORDER_TABLE, 2, 7},  {KICKORDER_LAUNCHED, 1, 4},
};

class StandinKind : public ActionCommand {
 public:
  constexpr explicit StandinKind(int32_t kind) : kind_(kind) {}

  void Begin(KickOrder* order, ActionCommandSlot* slot, const CommandRequest* request, AiPlayer* player) const override {
    CommandState& s = slot->commandBody;
    const bool placed = kind_ == ACTIONCMD_PLACED_PASS || kind_ == ACTIONCMD_PLACED_LAUNCH;
    s.armed = 1;
    if (request) {
      s.heading = request->heading;
      s.power = request->power;
      s.target = request->target;
      s.flightTime = request->flightTime;
    }
    s.presses = placed || kind_ == ACTIONCMD_REDIRECT ? 0 : 2;
    if (kind_ == ACTIONCMD_REDIRECT) return;  // the redirect leaves the order's head as it is
    order->mode = kRows[kind_].mode;
    order->aimKind = kind_ == ACTIONCMD_SHOT ? 2 : kind_ <= ACTIONCMD_MANUAL_PASS ? 0 : 1;
    order->shotFlags = 0;
    order->passNote = 0;
    if (request) s.setPlayFlag = request->setPlay;
    Aim(order, slot, false, player);
  }
  void Update(KickOrder* order, ActionCommandSlot* slot) const override {
    if (slot->commandBody.presses == 2) Aim(order, slot, false);
  }
  void OnButton(ActionCommandSlot* slot, const CommandInput* input) const override {
    CommandState& s = slot->commandBody;
    if (s.presses != 2) return;
    s.heading = input->heading;
    if (input->power > 0.0f) s.power = input->power;
  }
  void Execute(KickOrder* order, ActionCommandSlot* slot, StrikeCommandUpdate*) const override {
    if (slot->commandBody.presses == 2 || EvaluatorKind(slot) != 0) Aim(order, slot, true);
  }
  int32_t GetKickClass() const override { return kRows[kind_].kickClass; }
  int32_t GetPassCategory() const override { return kRows[kind_].passCategory; }

 private:
  // The pass kind the command asks its evaluator for; 0 for a kind that does not ask.
  int32_t EvaluatorKind(const ActionCommandSlot* slot) const {
    const bool setPlay = slot->commandBody.setPlayFlag != 0;
    switch (kind_) {
      case ACTIONCMD_PASS: return setPlay ? PASS_GROUND_DIRECT : PASS_GROUND;
      case ACTIONCMD_THROUGH_PASS: return setPlay ? PASS_THROUGH_SETPLAY : PASS_THROUGH;
      case ACTIONCMD_LOB: return PASS_LOB;
      case ACTIONCMD_LOFTED_THROUGH: return PASS_LOFTED_THROUGH;
      case ACTIONCMD_CLEARANCE: return PASS_CLEARANCE;
      default: break;
    }
    // The six cross commands in their order: high, low, early high, early low, ground, early ground.
    constexpr int32_t kCrosses[6] = {PASS_CROSS_HIGH,     PASS_CROSS_LOW,    PASS_CROSS_DEEP_HIGH,
                                     PASS_CROSS_DEEP_LOW, PASS_CROSS_GROUND, PASS_CROSS_DEEP_GROUND};
    return kind_ >= ACTIONCMD_CROSS && kind_ < ACTIONCMD_CROSS + 6 ? kCrosses[kind_ - ACTIONCMD_CROSS] : 0;
  }

  // Along the heading, 240 units and up to 1800 more with the power; a placed kind at its target; the
  // evaluator's target and receiver for the kinds that ask it.
  void Aim(KickOrder* order, ActionCommandSlot* slot, bool final, AiPlayer* issuer = nullptr) const {
    const CommandState& s = slot->commandBody;
    const Vec3& ball = g_ballSim.livePos;
    Vec3 target = s.target;
    if (kind_ != ACTIONCMD_PLACED_PASS && kind_ != ACTIONCMD_PLACED_LAUNCH) {
      const float d = 240.0f + 1800.0f * (s.power < 0.0f ? 0.0f : s.power > 1.0f ? 1.0f : s.power);
      target = {ball.x + MATH_sin(s.heading) * d, 0.0f, ball.z + MATH_cos(s.heading) * d};
    }
    order->aimPoint = target;
    order->aimHeading = MATH_atan2(target.x - ball.x, target.z - ball.z);
    int32_t time = s.flightTime > 0.0f ? static_cast<int32_t>(s.flightTime) : 40;
    int32_t receiver = -1;
    float curl = 0.0f, spin = 0.0f, crossApex = 0.0f;
    // While the command is issued the slot does not name its player yet.
    AiPlayer* kicker = issuer != nullptr ? issuer
                       : slot->player >= 0 ? TEAM_getPlayer(slot->player / TEAM_PLAYERS, slot->player % TEAM_PLAYERS)
                                           : nullptr;
    const int32_t passKind = EvaluatorKind(slot);
    PassEvaluator* e = passKind != 0 && kicker != nullptr && kicker->team != nullptr
                           ? PassEvaluator::ForTeam(kicker->team->index)
                           : nullptr;
    if (e != nullptr) {
      e->Begin(passKind, kicker, s.heading, kind_ == ACTIONCMD_CLEARANCE ? 0.0f : s.power, s.extra);
      AiPlayer* fallback = nullptr;
      AiPlayer* r = e->ChooseReceiver(&fallback);
      if (r == nullptr) r = fallback;
      Vec3 t = target;
      int32_t ticks = time;
      e->ComputeTarget(&t, &ticks, &crossApex, s.heading, final ? 1 : 0);
      // At the strike a ground pass keeps its aim when the fresh target lies far off the old one.
      const Vec3& old = order->aimPoint;
      const bool keep = final && kind_ == ACTIONCMD_PASS &&
                        !(std::fabs(ANGLE_wrap(ANGLE_headingXZ(&ball, &t) - ANGLE_headingXZ(&ball, &old))) < 1.0f / 9.0f);
      if (r != nullptr && r != kicker && r->team != nullptr) receiver = r->team->index * TEAM_PLAYERS + r->index;
      if (keep) {
        target = old;
        time = order->table.flightTime;
        receiver = order->table.receiver;
      } else {
        target = t;
        time = ticks > 0 ? ticks : time;
      }
      if (final) e->FinishKick(&target, &time, &curl, &spin, 0);
    }
    switch (order->mode) {
      case KICKORDER_TABLE:
        order->table.target = target;
        order->table.flightTime = time;
        order->table.receiver = receiver;
        order->table.spin = curl;
        order->table.backspin = 0.0f;
        break;
      case KICKORDER_LAUNCHED:
      case KICKORDER_VELOCITY:
        order->launched.target = target;
        order->launched.flightTime = time;
        order->launched.apex = crossApex > 0.0f ? crossApex : 160.0f;  // a cross's own apex
        order->launched.receiver = receiver;
        order->launched.curl = curl;
        order->launched.backspinOn = kind_ == ACTIONCMD_LOFTED_THROUGH || spin != 0.0f ? 1 : 0;
        order->launched.backspinMultiplier = spin != 0.0f ? spin : kind_ == ACTIONCMD_LOFTED_THROUGH ? 1.1f : 0.0f;
        break;
      case KICKORDER_SHOT:
        order->shot.aimedHeading = order->aimHeading;
        order->shot.power = s.power;
        order->shot.shotTarget = target;
        break;
      default:
        break;
    }
  }

  int32_t kind_;
};

const StandinKind kKinds[ACTIONCMD_KINDS] = {
    StandinKind(0),  StandinKind(1),  StandinKind(2),  StandinKind(3),  StandinKind(4),  StandinKind(5),
    StandinKind(6),  StandinKind(7),  StandinKind(8),  StandinKind(9),  StandinKind(10), StandinKind(11),
    StandinKind(12), StandinKind(13), StandinKind(14), StandinKind(15),
};

}  // namespace

const ActionCommand* ACTIONCMD_kind(int32_t kind) {
  return kind >= 0 && kind < ACTIONCMD_KINDS ? &kKinds[kind] : nullptr;
}

namespace {

// Until the shot model's direction error exists, a shot misses its aim by a bell-shaped error whose
// spread (turns) grows as the shooter's accuracy (shot accuracy, long-shot accuracy beyond 864 units)
// falls and as an opponent presses him: 0.02 for a perfect, unpressed shooter, 0.07 at worst. Without
// it every shot of the stand-in went where it was aimed, and every one was on target.
float aimError(const AiPlayer* shooter, float distance) {
  const int32_t attribute = distance > 864.0f ? 36 : 15;
  const float accuracy = AiPlayer::GetAttributeScaled(shooter, attribute, false);
  const float pressure = AiPlayer::GetOpponentPressure(shooter, 0, nullptr, nullptr, -1);
  const float spread = 0.035f + 0.035f * (1.0f - std::fmin(std::fmax(accuracy, 0.0f), 1.0f)) + 0.03f * pressure;
  // Three uniform draws make a bell of spread 1.
  float sum = 0.0f;
  for (int32_t i = 0; i < 3; ++i) sum += SIMRAND_float(0.0f, 1.0f);
  return spread * 2.0f * (sum - 1.5f);
}

}  // namespace

// The shot model is not built: the shot goes along its aimed heading, turned by the stand-in's direction
// error, to the goal line it attacks, as hard as its power says, on the launched kick.
bool SHOT_take(AiPlayer* shooter, float aimedHeading, int32_t, float power, float, int32_t keeperFlag) {
  if (!shooter || !shooter->team) return false;
  const Vec3& ball = g_ballSim.livePos;
  const float goalZ = AiPlayer::GetAttackDirSign(shooter) * g_fieldGeometry.halfLength;
  aimedHeading += aimError(shooter, std::sqrt(ball.x * ball.x + (goalZ - ball.z) * (goalZ - ball.z)));
  const float c = MATH_cos(aimedHeading);
  // Along the heading as far as the goal line, or 2400 when the heading does not reach it.
  float d = c * (goalZ - ball.z) > 0.0f ? (goalZ - ball.z) / c : 2400.0f;
  if (d > 2400.0f) d = 2400.0f;
  const Vec3 target{ball.x + MATH_sin(aimedHeading) * d, 0.0f, ball.z + c * d};
  const float p = power < 0.0f ? 0.0f : power > 1.0f ? 1.0f : power;
  const float speed = 18.0f + 12.0f * p;
  int32_t time = static_cast<int32_t>(d / speed) + 1;
  if (time > 120) time = 120;
  const bool onTarget = std::fabs(target.x) < g_fieldGeometry.goalHalfWidth;
  STATS_recordShotAt(shooter->team->index, shooter->index, &ball, onTarget);
  BALL_launchKick(shooter, &target, time, 0.0f, KICK_KIND_SHOT, false, false);
  GK_reactToKick(shooter, static_cast<float>(keeperFlag), GK_KICK_SHOT, 0.0f, 1.0f);
  return true;
}
