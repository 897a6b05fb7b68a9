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
    if (kind_ == ACTIONCMD_SHOT && request) {
      // The shot model follows the shot from the press: a fresh press starts its power-up, every press
      // releases it (the stand-in arms at once).
      s.steerFlag = request->steer;
      TeamShotState* st = ShotState(player);
      if (st && (!request->followUp || !st->IsShooter(player))) {
        st->NotePressTiming();
        st->BeginPowerUp(player, s.heading, s.setPlayFlag != 0);
      }
      if (st) st->Release(player, s.heading, GetPlayerAnimValue(player), s.steerFlag != 0, s.setPlayFlag != 0,
                          static_cast<float>(s.extra));
    }
    Aim(order, slot, false, player);
  }
  void Update(KickOrder* order, ActionCommandSlot* slot) const override {
    const CommandState& s = slot->commandBody;
    if (kind_ == ACTIONCMD_SHOT)
      if (TeamShotState* st = ShotState(nullptr, slot))
        st->Track(s.heading, s.power, s.steerFlag != 0, s.setPlayFlag != 0, static_cast<float>(s.extra));
    if (slot->commandBody.presses == 2) Aim(order, slot, false);
  }
  void OnButton(ActionCommandSlot* slot, const CommandInput* input) const override {
    CommandState& s = slot->commandBody;
    if (s.presses != 2) return;
    s.heading = input->heading;
    if (kind_ == ACTIONCMD_SHOT)
      if (TeamShotState* st = ShotState(nullptr, slot)) st->SetStickHeading(input->heading);
    if (input->power > 0.0f) s.power = input->power;
  }
  void Execute(KickOrder* order, ActionCommandSlot* slot, StrikeCommandUpdate*) const override {
    if (slot->commandBody.presses == 2 || EvaluatorKind(slot) != 0) Aim(order, slot, true);
  }
  int32_t GetKickClass() const override { return kRows[kind_].kickClass; }
  int32_t GetPassCategory() const override { return kRows[kind_].passCategory; }

 private:
  static AiPlayer* SlotPlayer(const ActionCommandSlot* slot) {
    return slot && slot->player >= 0 ? TEAM_getPlayer(slot->player / TEAM_PLAYERS, slot->player % TEAM_PLAYERS)
                                     : nullptr;
  }
  static TeamShotState* ShotState(const AiPlayer* p, const ActionCommandSlot* slot = nullptr) {
    if (!p) p = SlotPlayer(slot);
    return p && p->team ? TeamShotState::ForTeam(p->team->index) : nullptr;
  }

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
      case KICKORDER_SHOT: {
        // Aimed where the shot model aims: its x on the attacked goal line, at 48 high.
        order->shot.aimedHeading = s.heading;
        order->shot.power = s.power;
        if (TeamShotState* st = ShotState(kicker)) {
          order->aimPoint = {st->GetAimX(), 48.0f, AiPlayer::GetAttackDirSign(kicker) * g_fieldGeometry.halfLength};
          order->aimHeading = st->GetAimHeading();
          order->shotFlags = st->GetShotFlags(s.power, s.steerFlag != 0);
        }
        order->shot.shotTarget = order->aimPoint;
        break;
      }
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

// The side tactics' position tests are not built: no point counts as a cross position.
bool TEAMAI_isCrossPosition(const AiPlayer*, const Vec3*) { return false; }
bool TEAMAI_isWideCrossPosition(const AiPlayer*, const Vec3*) { return false; }
