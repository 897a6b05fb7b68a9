// The sixteen command kinds: each turns its request (a heading, a power, flags) into the slot's kick
// order. The shot goes through the side's shot state; passes, through balls, crosses, lobs and
// clearances ask the side's pass evaluator for the receiver, the target and the flight time; the placed
// kinds take their target and time from the request. A kind issued again while it lives runs its Begin
// on the state the last issue left (a follow-up press).
#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/kicks/interface.h"
#include "ai/team/interface.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/players.h"

namespace {

// The manual pass: its length from the power (feet; x 16 gives pitch units) and its flight time
// (ticks): the shortest at power 0, the longest added at full power.
Tunable<float> kMinUserPassDist{"MIN_USER_PASS_DIST"};
Tunable<float> kMaxUserPassDist{"MAX_USER_PASS_DIST"};
Tunable<float> kMinUserPassTime{"MIN_USER_PASS_TIME"};
Tunable<float> kMaxUserPassTime{"MAX_USER_PASS_TIME"};
constexpr float kReplaceTurn = 1.0f / 9.0f;  // a fresh pass target further off than this is ignored
constexpr float kManualPassSpeed = 10.0f;    // the slowest manual pass, units per tick

AiPlayer* kickerOf(const ActionCommandSlot* slot) { return PLAYER_byCode(slot->player); }
int32_t teamOf(const AiPlayer* p) { return p && p->team ? p->team->index : -1; }
const Vec3& ball() { return g_ballSim.livePos; }
Vec3 bodyOf(const AiPlayer* p) { return p && p->actor ? p->actor->position : ball(); }

float distXZ(const Vec3& a, const Vec3& b) { return MATH_sqrt(MATH_distSqXZ(&a, &b)); }
Vec3 along(const Vec3& from, float heading, float d) {
  return {from.x + MATH_sin(heading) * d, 0.0f, from.z + MATH_cos(heading) * d};
}

// The table flight's launch speed from the ball (BALL_kickFromTable's solver).
float tableLaunchSpeed(const Vec3& target, int32_t time, bool low) {
  Vec3 v{};
  BALL_loftedLaunchVelocity(&ball(), &target, time, 0.0f, low, &v);
  return MATH_sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A mode-1 order's low kick: a first-time pass goes low half the time when short; any other when its
// table flight is slow, else half the time when it is not long.
uint8_t chooseLowKick(bool steer, const Vec3& target, int32_t time) {
  const float d = distXZ(ball(), target);
  if (steer) return d < 640.0f && SIMRAND_range(0, 100) < 50 ? 1 : 0;
  if (tableLaunchSpeed(target, time, false) < 14.0f) return 1;
  return d < 1280.0f && SIMRAND_range(0, 100) < 50 ? 1 : 0;
}

// The head of a mode-1 order.
void tableHead(KickOrder* o, const Vec3& from) {
  o->aimKind = 0;
  o->launchSpeed = tableLaunchSpeed(o->table.target, o->table.flightTime, o->table.lowKick != 0);
  o->aimHeading = ANGLE_headingXZ(&from, &o->table.target);
  o->aimPoint = o->table.target;
}

// The head of a mode-2 or mode-3 order.
void launchedHead(KickOrder* o, const Vec3& from) {
  o->aimKind = 1;
  o->launchSpeed = BALL_launchSpeedFor(&o->launched.target, o->launched.flightTime);
  o->aimHeading = ANGLE_headingXZ(&from, &o->launched.target);
  o->aimPoint = o->launched.target;
}

// The power of a lofted kick is capped by the kicker's long-balls attribute.
float capByLongBalls(const AiPlayer* p, float power) {
  static constexpr float kCurve[11] = {0.85f, 0.86f, 0.86f, 0.86f, 0.87f, 0.89f, 0.90f, 0.91f, 0.93f, 0.96f, 1.00f};
  const float cap = AIMATH_sampleCurve(AiPlayer::GetAttributeScaled(p, 9, false), kCurve, 11);
  return power < cap ? power : cap;
}

// The final fill of a lofted order: the curl and the flight time the evaluator adjusts; a spin it
// gives becomes the backspin multiplier (none keeps the one the kind chose).
void finishLaunched(PassEvaluator* e, KickOrder* o, int32_t extra) {
  float spin = 0.0f;
  e->FinishKick(&o->launched.target, &o->launched.flightTime, &o->launched.curl, &spin, extra);
  if (spin != 0.0f) o->launched.backspinMultiplier = spin;
}

// The fast-ball unlockable at the strike of a dribbler's lofted kick.
void fastBall(KickOrder* o, const AiPlayer* p) {
  // Read through the debug-key accessor, which answers absent online: the other machine could not know it.
  int32_t on = 0;
  if (!SHOT_debugKey(kInsaneBall, &on) || on == 0 || !p || p->actionState.state != ACTIONSTATE_DRIBBLE) return;
  o->launched.flightTime /= 2;
  o->launched.curl = 0.1f;
}

// The evaluator of the kicker's side, or null.
PassEvaluator* evaluatorOf(const AiPlayer* p) { return teamOf(p) < 0 ? nullptr : PassEvaluator::ForTeam(teamOf(p)); }

// A starting point for the evaluator's target: along the heading, 600 out, in 30 ticks.
void defaultTarget(const AiPlayer* p, float heading, Vec3* target, int32_t* ticks) {
  *target = along(bodyOf(p), heading, 600.0f);
  *ticks = 30;
}

class Kind : public ActionCommand {
 public:
  constexpr Kind(int32_t kickClass, int32_t passCategory) : kickClass_(kickClass), passCategory_(passCategory) {}
  void Update(KickOrder*, ActionCommandSlot*) const override {}
  void OnButton(ActionCommandSlot*, const CommandInput*) const override {}
  void Execute(KickOrder*, ActionCommandSlot*, StrikeCommandUpdate*) const override {}
  int32_t GetKickClass() const override { return kickClass_; }
  int32_t GetPassCategory() const override { return passCategory_; }

 private:
  int32_t kickClass_, passCategory_;
};

// ---------------------------------------------------------------------------------------------------
// Kind 0: the shot

class ShotKind final : public Kind {
 public:
  constexpr ShotKind() : Kind(4, 0) {}

  void Begin(KickOrder* o, ActionCommandSlot* slot, const CommandRequest* r, AiPlayer* p) const override {
    CommandState& s = slot->commandBody;
    TeamShotState* shot = TeamShotState::ForTeam(teamOf(p));
    if (!shot || !r) return;
    const bool followUp = r->followUp != 0;
    // A follow-up keeps the first press's immediate byte: the shot state's own flag is only written at a
    // release, so after a first-time shot it would still say so at the next shot's follow-up.
    const bool immediate = followUp ? s.steerFlag != 0 : r->steer != 0;
    const bool setPlay = r->setPlay != 0;
    if (!followUp) {
      s.presses = immediate ? 0 : 1;
      s.heading = r->heading;
      shot->NotePressTiming();
      shot->BeginPowerUp(p, s.heading, setPlay);
      if (immediate) shot->Release(p, s.heading, GetPlayerAnimValue(p), true, setPlay, r->extraFloat);
      s.armed = immediate ? 1 : 0;
    } else if (!immediate) {
      if (s.presses >= 1) s.heading = r->heading;
      shot->Release(p, s.heading, GetPlayerAnimValue(p), false, setPlay, r->extraFloat);
      s.armed = 1;
    } else {
      s.armed = 1;
    }
    s.power = r->power;
    s.steerFlag = immediate ? 1 : 0;
    s.setPlayFlag = setPlay ? 1 : 0;
    s.extraFloat = r->extraFloat;
    Fill(o, s, p, true);
  }
  void Update(KickOrder* o, ActionCommandSlot* slot) const override {
    const CommandState& s = slot->commandBody;
    AiPlayer* p = kickerOf(slot);
    if (TeamShotState* shot = TeamShotState::ForTeam(teamOf(p)))
      shot->Track(s.heading, s.power, s.steerFlag != 0, s.setPlayFlag != 0, s.extraFloat);
    Fill(o, s, p, false);
  }
  void OnButton(ActionCommandSlot* slot, const CommandInput* in) const override {
    CommandState& s = slot->commandBody;
    // Once the strike has begun only a first-time shot still takes the power.
    if (slot->committed) {
      if (s.steerFlag) s.power = in->power;
      return;
    }
    if (s.presses == 2) s.heading = in->heading;
    s.power = in->power;
    s.setPlayFlag = in->flag;
    if (TeamShotState* shot = TeamShotState::ForTeam(teamOf(kickerOf(slot)))) shot->SetStickHeading(in->heading);
  }
  void Execute(KickOrder* o, ActionCommandSlot* slot, StrikeCommandUpdate*) const override {
    Fill(o, slot->commandBody, kickerOf(slot), true);
  }

 private:
  // The head (and with the payload the whole order; the keeper flag is the strike's).
  static void Fill(KickOrder* o, const CommandState& s, const AiPlayer* p, bool payload) {
    TeamShotState* shot = TeamShotState::ForTeam(teamOf(p));
    if (!shot) return;
    o->mode = KICKORDER_SHOT;
    o->aimKind = 2;
    o->launchSpeed = 0.0f;
    o->aimPoint = {shot->GetAimX(), 48.0f, AiPlayer::GetAttackDirSign(p) * g_fieldGeometry.halfLength};
    o->aimHeading = shot->GetAimHeading();
    o->shotFlags = shot->GetShotFlags(s.power, s.steerFlag != 0);
    if (!payload) return;
    o->shot.aimedHeading = s.heading;
    o->shot.power = s.power;
    o->shot.shotTarget = o->aimPoint;
    o->passNote = 0;
  }
};

// ---------------------------------------------------------------------------------------------------
// Press logic shared by the kinds that re-aim

// Kinds 3, 4, 6, 10, 11: the first press waits for the follow-up, which arms the kick.
void pressLogic2(CommandState& s, const CommandRequest* r) {
  if (!r->followUp) {
    s.armed = 0;
    s.presses = 1 + (r->steer ? 1 : 0);
    s.heading = r->heading;
  } else {
    s.armed = 1;
    if (s.presses >= 1) s.heading = r->heading;
  }
  s.power = r->power;
  s.extra = r->extra;
}

// Kinds 5, 7, 8, 9, 12: armed at once.
void pressLogic3(CommandState& s, const CommandRequest* r) {
  s.armed = 1;
  s.presses = r->steer ? 2 : 0;
  s.heading = r->heading;
  s.power = r->power;
  s.extra = r->extra;
}

// The controller's input while the command lives: the heading when it follows the controller, then the
// origin and the power as the kind takes them.
void takeInput(ActionCommandSlot* slot, const CommandInput* in, bool origin, bool power) {
  if (slot->committed) return;
  CommandState& s = slot->commandBody;
  if (s.presses == 2) s.heading = in->heading;
  if (origin) s.origin = in->origin;
  if (power) s.power = in->power;
}

// ---------------------------------------------------------------------------------------------------
// Kinds 1 and 2: passes and through balls on the evaluator, and kind 11's lofted through ball

class EvaluatorPass final : public Kind {
 public:
  constexpr EvaluatorPass(int32_t kind, int32_t kickClass, int32_t category)
      : Kind(kickClass, category), kind_(kind) {}

  void Begin(KickOrder* o, ActionCommandSlot* slot, const CommandRequest* r, AiPlayer* p) const override {
    if (!r) return;
    CommandState& s = slot->commandBody;
    if (kind_ == ACTIONCMD_LOFTED_THROUGH) {
      pressLogic2(s, r);
    } else if (r->steer || r->setPlay) {
      s.presses = 2;
      s.armed = 1;
      s.heading = r->heading;
      s.power = kind_ == ACTIONCMD_THROUGH_PASS ? 0.5f : 0.0f;
    } else {
      // As the lofted kinds, but the heading of a first press follows the controller.
      pressLogic2(s, r);
      if (!r->followUp) s.presses = 2;
    }
    s.extra = r->extra;
    s.steerFlag = r->steer;
    if (kind_ != ACTIONCMD_LOFTED_THROUGH) s.setPlayFlag = r->setPlay;
    s.origin = r->origin;
    if (kind_ == ACTIONCMD_PASS && r->setPlay) SetPlayState::Begin(p, SETPLAY_RETURN_NONE);
    if (kind_ != ACTIONCMD_LOFTED_THROUGH && r->followUp && s.presses == 0) return;
    SetUp(o, s, p);
  }
  void Update(KickOrder* o, ActionCommandSlot* slot) const override {
    AiPlayer* p = kickerOf(slot);
    PassEvaluator* e = evaluatorOf(p);
    if (!e) return;
    const CommandState& s = slot->commandBody;
    PassEvaluator::SetAim(teamOf(p), s.heading, s.power);
    Vec3 t = Target(o);
    int32_t ticks = Time(o);
    const bool again = kind_ == ACTIONCMD_LOFTED_THROUGH ? s.presses > 1 : s.presses == 2;
    if (again) SetReceiver(o, Choose(e));
    e->ComputeTarget(&t, &ticks, nullptr, s.heading, 0);
    Store(o, t, ticks);
    Head(o, s, p);
  }
  void OnButton(ActionCommandSlot* slot, const CommandInput* in) const override {
    CommandState& s = slot->commandBody;
    const bool power = kind_ != ACTIONCMD_LOFTED_THROUGH && !s.steerFlag;
    takeInput(slot, in, true, power);
    if (slot->committed) return;
    AiPlayer* p = kickerOf(slot);
    if (kind_ == ACTIONCMD_PASS) {
      if (PassEvaluator* e = evaluatorOf(p)) e->aimCopy = in->heading;
    }
    if (kind_ == ACTIONCMD_THROUGH_PASS && s.setPlayFlag) {
      // A through ball of a set play goes the way of the one-two's return.
      if (SetPlayState::Instance()->phase != SETPLAY_IDLE) s.heading = SetPlayState::ReturnHeading(p);
    }
  }
  void Execute(KickOrder* o, ActionCommandSlot* slot, StrikeCommandUpdate*) const override {
    AiPlayer* p = kickerOf(slot);
    PassEvaluator* e = evaluatorOf(p);
    if (!e) return;
    const CommandState& s = slot->commandBody;
    PassEvaluator::SetAim(teamOf(p), s.heading, s.power);
    Vec3 t = Target(o);
    int32_t ticks = Time(o);
    e->ComputeTarget(&t, &ticks, nullptr, s.heading, 1);
    // A pass keeps its target when the fresh one lies far off it, seen from the ball; a through ball
    // always takes the fresh one.
    const Vec3 old = Target(o);
    const float off = ANGLE_wrap(ANGLE_headingXZ(&ball(), &t) - ANGLE_headingXZ(&ball(), &old));
    if (kind_ == ACTIONCMD_THROUGH_PASS || (off < kReplaceTurn && off > -kReplaceTurn)) Store(o, t, ticks);
    if (o->mode == KICKORDER_TABLE) {
      e->FinishKick(&o->table.target, &o->table.flightTime, &o->table.spin, &o->table.backspin, s.extra);
    } else {
      finishLaunched(e, o, s.extra);
      fastBall(o, p);
    }
    Head(o, s, p);
  }

 private:
  int32_t PassKind(const CommandState& s) const {
    if (kind_ == ACTIONCMD_LOFTED_THROUGH) return PASS_LOFTED_THROUGH;
    if (kind_ == ACTIONCMD_PASS) return s.setPlayFlag ? PASS_GROUND_DIRECT : PASS_GROUND;
    return s.setPlayFlag ? PASS_THROUGH_SETPLAY : PASS_THROUGH;
  }
  AiPlayer* Choose(PassEvaluator* e) const {
    AiPlayer* fallback = nullptr;
    AiPlayer* r = e->ChooseReceiver(&fallback);
    return r == nullptr && kind_ != ACTIONCMD_PASS ? fallback : r;
  }
  static Vec3 Target(const KickOrder* o) { return o->mode == KICKORDER_TABLE ? o->table.target : o->launched.target; }
  static int32_t Time(const KickOrder* o) {
    return o->mode == KICKORDER_TABLE ? o->table.flightTime : o->launched.flightTime;
  }
  static void Store(KickOrder* o, const Vec3& t, int32_t ticks) {
    if (o->mode == KICKORDER_TABLE) {
      o->table.target = t;
      o->table.flightTime = ticks;
    } else {
      o->launched.target = t;
      o->launched.flightTime = ticks;
    }
  }
  static void SetReceiver(KickOrder* o, const AiPlayer* r) {
    if (o->mode == KICKORDER_TABLE)
      o->table.receiver = PLAYER_code(r);
    else
      o->launched.receiver = PLAYER_code(r);
  }
  void Head(KickOrder* o, const CommandState& s, const AiPlayer*) const {
    if (o->mode == KICKORDER_TABLE)
      tableHead(o, s.origin);
    else
      launchedHead(o, s.origin);
  }
  void SetUp(KickOrder* o, const CommandState& s, AiPlayer* p) const {
    PassEvaluator* e = evaluatorOf(p);
    if (!e) return;
    const bool lofted = kind_ == ACTIONCMD_LOFTED_THROUGH;
    o->mode = lofted ? KICKORDER_LAUNCHED : KICKORDER_TABLE;
    e->Begin(PassKind(s), p, s.heading, s.power, 0);
    AiPlayer* r = Choose(e);
    Vec3 t{};
    int32_t ticks = 0;
    defaultTarget(p, s.heading, &t, &ticks);
    e->ComputeTarget(&t, &ticks, nullptr, s.heading, 0);
    o->passNote = 0;
    if (lofted) {
      o->launched = {};
      o->launched.target = t;
      o->launched.flightTime = ticks;
      o->launched.receiver = PLAYER_code(r);
      o->launched.curl = KICK_curlForTarget(p, &t);
      o->launched.backspinOn = 1;
      o->launched.backspinMultiplier = 1.1f;
    } else {
      o->table = {};
      o->table.target = t;
      o->table.flightTime = ticks;
      o->table.receiver = PLAYER_code(r);
      o->table.lowKick = chooseLowKick(s.steerFlag != 0, t, ticks);
    }
    Head(o, s, p);
  }

  int32_t kind_;
};

// ---------------------------------------------------------------------------------------------------
// Kind 3: the manual pass, as long and as slow as the power says

class ManualPass final : public Kind {
 public:
  constexpr ManualPass() : Kind(2, 2) {}

  void Begin(KickOrder* o, ActionCommandSlot* slot, const CommandRequest* r, AiPlayer* p) const override {
    if (!r) return;
    CommandState& s = slot->commandBody;
    pressLogic2(s, r);
    s.steerFlag = r->steer;
    s.origin = r->origin;
    Vec3 target{};
    int32_t time = 0;
    Choose(p, s, &target, &time);
    o->mode = KICKORDER_TABLE;
    o->table = {};
    o->table.target = target;
    o->table.flightTime = time;
    o->table.receiver = -1;
    o->table.lowKick = chooseLowKick(s.steerFlag != 0, target, time);
    o->passNote = 0;
    tableHead(o, s.origin);
  }
  void Update(KickOrder* o, ActionCommandSlot* slot) const override {
    SpeedFloor(o, slot->commandBody);
    tableHead(o, slot->commandBody.origin);
  }
  void OnButton(ActionCommandSlot* slot, const CommandInput* in) const override { takeInput(slot, in, true, true); }
  void Execute(KickOrder* o, ActionCommandSlot* slot, StrikeCommandUpdate*) const override {
    const CommandState& s = slot->commandBody;
    AiPlayer* p = kickerOf(slot);
    SpeedFloor(o, s);
    // The final fill adjusts the kick of the evaluation this kicker began (never another's).
    PassEvaluator* e = evaluatorOf(p);
    if (e && e->carrier == p)
      e->FinishKick(&o->table.target, &o->table.flightTime, &o->table.spin, &o->table.backspin, s.extra);
    o->table.receiver = -1;
    o->table.lowKick = chooseLowKick(s.steerFlag != 0, o->table.target, o->table.flightTime);
    tableHead(o, s.origin);
  }

  // The target and time for a power and heading from the kicker.
  static void Rule(const AiPlayer* p, float power, float heading, Vec3* target, int32_t* time) {
    const float maxDist = kMaxUserPassDist.Get() * 16.0f, minDist = kMinUserPassDist.Get() * 16.0f;
    const float d = static_cast<float>(static_cast<int32_t>(power * maxDist)) + minDist;
    *target = along(bodyOf(p), heading, d);
    *time = static_cast<int32_t>(power * kMaxUserPassTime.Get()) + static_cast<int32_t>(kMinUserPassTime.Get());
  }

 private:
  // The candidates around the heading (+-1/72 turn in 1/360 steps) and power (+-0.04 in 0.02 steps): the
  // one whose nearest team-mate the pass reaches best in the freest lane; the plain request when none
  // scores.
  static void Choose(const AiPlayer* p, const CommandState& s, Vec3* target, int32_t* time) {
    Rule(p, s.power, s.heading, target, time);
    const AiTeam* team = p ? p->team : nullptr;
    if (!team) return;
    const Vec3 from = bodyOf(p);
    float best = 0.0f;
    for (int32_t pw = -2; pw <= 2; ++pw) {
      float power = s.power + 0.02f * static_cast<float>(pw);
      power = power < 0.0f ? 0.0f : power > 1.0f ? 1.0f : power;
      for (int32_t hd = -5; hd <= 5; ++hd) {
        const float heading = ANGLE_wrap(s.heading + static_cast<float>(hd) / 360.0f);
        Vec3 t{};
        int32_t ticks = 0;
        Rule(p, power, heading, &t, &ticks);
        const AiPlayer* mate = NearestTeamMate(p, t);
        if (!mate) continue;
        const float score = PASS_laneSpaceValue(&from, &t, static_cast<float>(ticks), mate, 1.0f / 24.0f, false);
        if (score > best) {
          best = score;
          *target = t;
          *time = ticks;
        }
      }
    }
  }
  static const AiPlayer* NearestTeamMate(const AiPlayer* p, const Vec3& at) {
    const AiPlayer* best = nullptr;
    float bestD = 0.0f;
    for (int32_t i = 0; i < TEAM_countedPlayers(p->team); ++i) {
      const AiPlayer* q = p->team->players[i];
      if (!q || q == p || !q->actor) continue;
      const float d = MATH_distSqXZ(&q->actor->position, &at);
      if (!best || d < bestD) {
        best = q;
        bestD = d;
      }
    }
    return best;
  }
  // A pass slower than 10 units per tick is stretched along its heading.
  static void SpeedFloor(KickOrder* o, const CommandState& s) {
    const float need = kManualPassSpeed * static_cast<float>(o->table.flightTime);
    if (distXZ(s.origin, o->table.target) < need) o->table.target = along(s.origin, s.heading, need);
  }
};

// ---------------------------------------------------------------------------------------------------
// Kinds 4..9 (crosses), 10 (lob) and 12 (clearance): lofted balls on the evaluator

class LoftedKind final : public Kind {
 public:
  constexpr LoftedKind(int32_t kind, int32_t passKind, int32_t category)
      : Kind(1, category), kind_(kind), passKind_(passKind) {}

  void Begin(KickOrder* o, ActionCommandSlot* slot, const CommandRequest* r, AiPlayer* p) const override {
    if (!r) return;
    CommandState& s = slot->commandBody;
    const bool logic2 = kind_ == 4 || kind_ == 6 || kind_ == ACTIONCMD_LOB;
    if (logic2)
      pressLogic2(s, r);
    else
      pressLogic3(s, r);
    s.steerFlag = r->steer;
    s.origin = r->origin;
    if (kind_ == ACTIONCMD_LOB && r->followUp && s.presses == 0) return;
    SetUp(o, s, p);
  }
  void Update(KickOrder* o, ActionCommandSlot* slot) const override {
    AiPlayer* p = kickerOf(slot);
    PassEvaluator* e = evaluatorOf(p);
    if (!e) return;
    const CommandState& s = slot->commandBody;
    if (kind_ == ACTIONCMD_CLEARANCE) {
      finishLaunched(e, o, s.extra);
      Head(o, s, p);
      return;
    }
    PassEvaluator::SetAim(teamOf(p), s.heading, Power(p, s));
    if (kind_ != ACTIONCMD_LOB) return;
    if (s.presses > 1) o->launched.receiver = PLAYER_code(e->ChooseReceiver(nullptr));
    e->ComputeTarget(&o->launched.target, &o->launched.flightTime, nullptr, s.heading, 0);
    Head(o, s, p);
  }
  void OnButton(ActionCommandSlot* slot, const CommandInput* in) const override {
    const bool power = kind_ == 4 || kind_ == 6 || kind_ == ACTIONCMD_LOB;
    takeInput(slot, in, kind_ == ACTIONCMD_CLEARANCE, power);
  }
  void Execute(KickOrder* o, ActionCommandSlot* slot, StrikeCommandUpdate*) const override {
    AiPlayer* p = kickerOf(slot);
    PassEvaluator* e = evaluatorOf(p);
    if (!e) return;
    const CommandState& s = slot->commandBody;
    if (kind_ != ACTIONCMD_CLEARANCE) PassEvaluator::SetAim(teamOf(p), s.heading, Power(p, s));
    if (kind_ == ACTIONCMD_LOB) e->ComputeTarget(&o->launched.target, &o->launched.flightTime, nullptr, s.heading, 1);
    finishLaunched(e, o, s.extra);
    fastBall(o, p);
    Head(o, s, p);
  }

 private:
  float Power(const AiPlayer* p, const CommandState& s) const {
    return kind_ == ACTIONCMD_CLEARANCE ? 0.0f : capByLongBalls(p, s.power);
  }
  void Head(KickOrder* o, const CommandState& s, const AiPlayer* p) const {
    launchedHead(o, kind_ == ACTIONCMD_CLEARANCE ? s.origin : bodyOf(p));
  }
  void SetUp(KickOrder* o, const CommandState& s, AiPlayer* p) const {
    PassEvaluator* e = evaluatorOf(p);
    if (!e) return;
    const bool cross = kind_ >= ACTIONCMD_CROSS && kind_ < ACTIONCMD_LOB;
    o->mode = cross ? KICKORDER_VELOCITY : KICKORDER_LAUNCHED;
    o->launched = {};
    o->launched.receiver = -1;
    e->Begin(passKind_, p, s.heading, Power(p, s), 0);
    if (kind_ == ACTIONCMD_LOB) o->launched.receiver = PLAYER_code(e->ChooseReceiver(nullptr));
    Vec3 t{};
    int32_t ticks = 0;
    defaultTarget(p, s.heading, &t, &ticks);
    float apex = 0.0f;
    e->ComputeTarget(&t, &ticks, cross ? &apex : nullptr, s.heading, 0);
    o->launched.target = t;
    o->launched.flightTime = ticks;
    o->launched.apex = apex;
    o->launched.curl = KICK_curlForTarget(p, &t);
    o->passNote = 0;
    Head(o, s, p);
  }

  int32_t kind_, passKind_;
};

// ---------------------------------------------------------------------------------------------------
// Kind 13: the first-time redirect at ball contact

class Redirect final : public Kind {
 public:
  constexpr Redirect() : Kind(0, 0) {}

  void Begin(KickOrder* o, ActionCommandSlot* slot, const CommandRequest* r, AiPlayer* p) const override {
    if (!r) return;
    CommandState& s = slot->commandBody;
    s.armed = 1;
    s.presses = 0;
    s.heading = r->heading;
    float target = s.heading;
    if (PassEvaluator* e = evaluatorOf(p)) {
      e->Begin(PASS_GROUND, p, s.heading, 0.25f, 0);
      if (e->ChooseReceiver(nullptr) != nullptr) {
        Vec3 t{};
        int32_t ticks = 0;
        defaultTarget(p, s.heading, &t, &ticks);
        e->ComputeTarget(&t, &ticks, nullptr, s.heading, 0);
        const Vec3 body = bodyOf(p);
        target = ANGLE_headingXZ(&body, &t);
      }
    }
    s.strong = r->strong || Strong(p, target);
    const float out = ANGLE_wrap(ANGLE_wrap(g_ballSim.heading + 0.5f - target) * 0.5f + target);
    const float rise = s.strong ? 1.0f / 18.0f : 0.0f;
    o->mode = KICKORDER_DEFLECTION;
    o->deflection.deflectHeading = s.heading;
    BallDeflectRequest& d = o->deflection.deflectRequest;
    d = BallDeflectRequest{};
    d.normal = Unit(out, rise);
    d.surfaceDir = Unit(s.heading, rise);
    d.surfaceSpeed = s.strong ? 20.0f : 15.0f;
    d.restitution = 0.15f;
    d.retention = 0.05f;
    o->passNote = 0;
  }

 private:
  static Vec3 Unit(float heading, float rise) {
    const float c = MATH_cos(rise);
    return {MATH_sin(heading) * c, MATH_sin(rise), MATH_cos(heading) * c};
  }
  // In his own penalty area a defender strikes it hard when it goes at his goal or he is pressed.
  static bool Strong(const AiPlayer* p, float target) {
    if (!p || !p->team) return false;
    const Vec3 body = bodyOf(p);
    if (!GK_inOwnPenaltyArea(p, &body)) return false;
    const float goalZ = -AiPlayer::GetAttackDirSign(p) * g_fieldGeometry.halfLength;
    const Vec3 a{480.0f, 0.0f, goalZ}, b{-480.0f, 0.0f, goalZ};
    const float ha = ANGLE_headingXZ(&body, &a);
    const float span = ANGLE_wrap(ANGLE_headingXZ(&body, &b) - ha);
    const float off = ANGLE_wrap(target - ha);
    if ((span >= 0.0f) == (off >= 0.0f) && (off < 0.0f ? -off : off) <= (span < 0.0f ? -span : span)) return true;
    float d = 0.0f;
    const AiTeam* other = p->team->opponent;
    return other && TEAM_findNearestPlayer(&body, other->index, SKIP_NOBODY, &d) != nullptr && d <= 576.0f;
  }
};

// ---------------------------------------------------------------------------------------------------
// Kinds 14 and 15: a kick to a placed target

class PlacedKind final : public Kind {
 public:
  constexpr PlacedKind(bool launch) : Kind(launch ? 1 : 2, launch ? 4 : 7), launch_(launch) {}

  void Begin(KickOrder* o, ActionCommandSlot* slot, const CommandRequest* r, AiPlayer*) const override {
    if (!r) return;
    CommandState& s = slot->commandBody;
    s.armed = 1;
    s.presses = 0;
    s.target = r->target;
    s.flightTime = r->flightTime;
    s.extraFloat = launch_ ? r->spin : r->extraFloat;
    s.lowKick = r->lowKick;
    if (launch_) {
      o->mode = KICKORDER_LAUNCHED;
      o->launched = {};
      o->launched.receiver = -1;
    } else {
      o->mode = KICKORDER_TABLE;
      o->table = {};
      o->table.receiver = -1;
    }
    Refill(o, s);
    if (!launch_) {
      o->table.lowKick = chooseLowKick(s.lowKick != 0, o->table.target, o->table.flightTime);
      tableHead(o, ball());
    }
    o->passNote = 0;
  }
  void Update(KickOrder* o, ActionCommandSlot* slot) const override {
    if (launch_ && slot->committed) return;
    Refill(o, slot->commandBody);
  }
  void Execute(KickOrder* o, ActionCommandSlot* slot, StrikeCommandUpdate*) const override {
    AiPlayer* p = kickerOf(slot);
    if (launch_) {
      if (!slot->committed) Refill(o, slot->commandBody);
      fastBall(o, p);
      launchedHead(o, ball());
      return;
    }
    Refill(o, slot->commandBody);
    PassEvaluator* e = evaluatorOf(p);
    if (e && e->carrier == p)
      e->FinishKick(&o->table.target, &o->table.flightTime, &o->table.spin, &o->table.backspin,
                    static_cast<int32_t>(slot->commandBody.extraFloat));
    tableHead(o, ball());
  }

 private:
  void Refill(KickOrder* o, const CommandState& s) const {
    const int32_t time = static_cast<int32_t>(s.flightTime);
    if (launch_) {
      o->launched.target = s.target;
      o->launched.flightTime = time;
      o->launched.curl = s.extraFloat;
      launchedHead(o, ball());
    } else {
      o->table.target = s.target;
      o->table.flightTime = time;
      tableHead(o, ball());
    }
  }

  bool launch_;
};

const ShotKind kShot;
const EvaluatorPass kPass(ACTIONCMD_PASS, 2, 1);
const EvaluatorPass kThroughPass(ACTIONCMD_THROUGH_PASS, 2, 2);
const ManualPass kManualPass;
// The six crosses in their order: high, low, early high, early low, ground, early ground.
const LoftedKind kCrosses[6] = {
    LoftedKind(4, PASS_CROSS_HIGH, 3),     LoftedKind(5, PASS_CROSS_LOW, 3),
    LoftedKind(6, PASS_CROSS_DEEP_HIGH, 3), LoftedKind(7, PASS_CROSS_DEEP_LOW, 3),
    LoftedKind(8, PASS_CROSS_GROUND, 3),   LoftedKind(9, PASS_CROSS_DEEP_GROUND, 3),
};
const LoftedKind kLob(ACTIONCMD_LOB, PASS_LOB, 3);
const EvaluatorPass kLoftedThrough(ACTIONCMD_LOFTED_THROUGH, 1, 4);
const LoftedKind kClearance(ACTIONCMD_CLEARANCE, PASS_CLEARANCE, 3);
const Redirect kRedirect;
const PlacedKind kPlacedPass(false);
const PlacedKind kPlacedLaunch(true);

}  // namespace

const ActionCommand* ACTIONCMD_kind(int32_t kind) {
  static const ActionCommand* const kKinds[ACTIONCMD_KINDS] = {
      &kShot,       &kPass,       &kThroughPass, &kManualPass,    &kCrosses[0], &kCrosses[1],
      &kCrosses[2], &kCrosses[3], &kCrosses[4],  &kCrosses[5],    &kLob,        &kLoftedThrough,
      &kClearance,  &kRedirect,   &kPlacedPass,  &kPlacedLaunch,
  };
  return kind >= 0 && kind < ACTIONCMD_KINDS ? kKinds[kind] : nullptr;
}

