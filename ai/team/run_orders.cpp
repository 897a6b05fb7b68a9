// The run orders' phase machines: a support run beside the carrier, a forward run down the flank, a box
// run to a slot's spot for a cross, and the deep runs behind the defence (through, gap, switch,
// outside and wide runs).
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/team/brain.h"
#include "ai/team/run_maths.h"
#include "ai/team/run_order.h"
#include "ai/team/strategy.h"
#include "match/analysis/posana.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

using runmaths::clampf;
using runmaths::kTargetMargin;
using runmaths::now;
using runmaths::pos;
using runmaths::signOf;

namespace {

// Box runners: the finish delay factor by kind (2..6), the limit of a jittered target's z.
constexpr float kBoxFinishFactor[5] = {1.0f, 1.083f, 0.75f, 0.5f, 0.4166f};
constexpr float kBoxJitterZ = 2960.0f;
constexpr int32_t kCallGesture = 60;
constexpr int32_t kSupportGesture = 45;

float dist(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
AttackDecision& decision() { return AIManager::Instance()->attackDecision; }
float attackSign(const AiPlayer* p) { return AiPlayer::GetAttackDirSign(p); }
float goalLineZ(const AiPlayer* p) { return attackSign(p) * g_fieldGeometry.halfLength; }
// z starts as the opponents' goal line, and that value stands when the player has no team to ask
// about.
float offsideLine(const AiPlayer* p) {
  float z = goalLineZ(p);
  if (p && p->team) TEAM_getOffsideLine(p->team->index, &z);
  return z;
}
// z held on this side of the opponents' offside line.
float holdOnside(const AiPlayer* p, float z) {
  // Multiplying by the attack sign makes "further forward" positive for both directions. With sign
  // -1, a line at -1500 and z at -1700, the product is 200, so -1500 comes back.
  const float off = offsideLine(p);
  return attackSign(p) * (z - off) > 0.0f ? off : z;
}
void clampTarget(Vec3* t) {
  FIELD_clampXZ(&t->x, &t->z, kTargetMargin);
  t->y = 0.0f;
}
// The opponents' deepest outfield player's z (their own goal line when they have none).
float deepestOpponentZ(const AiPlayer* p) {
  const AiTeam* o = p && p->team ? p->team->opponent : nullptr;
  const float s = attackSign(p);
  float best = goalLineZ(p);
  // Without this flag the goal line used as the default would beat every outfield player, since
  // none is deeper. The first one found replaces it whatever his depth.
  bool found = false;
  for (int32_t i = 0; o && i < TEAM_countedPlayers(o); ++i) {
    const AiPlayer* q = o->players[i];
    if (!q || !q->actor || q->role == 0 || q == o->goalkeeper) continue;
    if (!found || s * q->actor->position.z > s * best) best = q->actor->position.z;
    found = true;
  }
  return best;
}
// Another team-mate on a run is bound within r of the point: his run's target or his formation target.
bool mateRunsNear(const AiPlayer* p, const Vec3& point, float r) {
  const AiTeam* t = p->team;
  for (int32_t i = 0; t && i < TEAM_countedPlayers(t); ++i) {
    const AiPlayer* q = t->players[i];
    // The player himself gets a null order here and is skipped, as is a team-mate whose
    // teamRunPlan is not 1.
    const RunOrder* o = q != p ? RUNORDER_get(q) : nullptr;
    if (!o) continue;
    if (dist(o->target, point) < r) return true;
    const Vec3* home = t->attackStrategy ? t->attackStrategy->GetPlayerTarget(q) : nullptr;
    if (home && dist(*home, point) < r) return true;
  }
  return false;
}
// Another team-mate on a run stands within r of the point.
bool mateRunsAt(const AiPlayer* p, const Vec3& point, float r) {
  const AiTeam* t = p->team;
  for (int32_t i = 0; t && i < TEAM_countedPlayers(t); ++i) {
    const AiPlayer* q = t->players[i];
    if (q != p && RUNORDER_get(q) && dist(pos(q), point) < r) return true;
  }
  return false;
}
float fullSpeed(const AiPlayer* p) { return AiPlayer::GetSpeedFactor(p); }
// The flag lets callers ask for the gesture every tick while it is started once. It can start
// again only after stopGesture clears the flag.
void showGesture(AiPlayer* p, uint8_t* shown, int32_t ticks) {
  if (*shown) return;
  AiPlayer::PlayArmUpGesture(p, ticks);
  *shown = 1;
}
void stopGesture(AiPlayer* p, uint8_t* shown) {
  if (!*shown) return;
  AiPlayer::EndArmUpGesture(p);
  *shown = 0;
}
// An eight-way (or n-way) step of the given length at a random heading.
void jitter(Vec3* v, int32_t ways, float length) {
  // Headings are fractions of a full turn, so k = 2 of 8 ways is 0.25, a quarter turn. Only x and
  // z are changed.
  const int32_t k = SIMRAND_get() % ways;
  Vec3 out;
  MATH_pointAtHeading(v, length, static_cast<float>(k) / static_cast<float>(ways), &out);
  v->x = out.x;
  v->z = out.z;
}

}  // namespace

// --- common ----------------------------------------------------------------------------------------------

bool RunOrder::IsOver(const AiPlayer* p) const {
  return !p || p->actionState.phase == RUN_PHASE_DONE || p->actionState.state != ACTIONSTATE_PLAY;
}

// Counts ticks up to the curve's value for the player's attribute and returns true on the first
// tick past it. A value of 12.7 is cut to 12, so the thirteenth call succeeds. The counter is then
// zeroed for the next phase's wait, which is why a phase left early has to zero ticks itself.
bool RunOrder::Delay(const AiPlayer* p, int32_t curve, int32_t attribute) {
  ++ticks;
  if (ticks <= static_cast<int32_t>(AIMATH_evalCurve(curve, AiPlayer::GetAttributeScaled(p, attribute, false)))) return false;
  ticks = 0;
  return true;
}

// A loose ball (no holder) does not cancel the run by itself as long as the team still counts as
// in possession; a holder from the other team does.
bool RunOrder::IsCancelledCommon(const AiPlayer* p, bool keeper) const {
  if (!p || !p->team) return true;
  const AiPlayer* h = g_ballSim.holder;
  if (g_aiEngine.gameState != AI_GS_IN_PLAY || !TEAM_hasPossession(p->team)) return true;
  if (p->actionState.state != ACTIONSTATE_PLAY || p->teamRunPlan != 1) return true;
  if (h && h->team != p->team) return true;
  // Only orders that pass keeper as true also stop when their own goalkeeper, or a player with
  // role 0, has the ball.
  return keeper && h && (h == p->team->goalkeeper || h->role == 0);
}

// An order still lying in the slot is hidden unless teamRunPlan is 1, so callers must treat null
// as "not on a run".
RunOrder* RUNORDER_get(AiPlayer* p) { return p && p->teamRunPlan == 1 ? p->teamRunOrder.Get() : nullptr; }
const RunOrder* RUNORDER_get(const AiPlayer* p) { return p && p->teamRunPlan == 1 ? p->teamRunOrder.Get() : nullptr; }

// cls_ tells which member of order_ holds the current order. Reading another member would give
// another class's fields, so access goes through this switch.
RunOrder* RunOrderSlot::Get() {
  switch (cls_) {
    case RUNCLASS_SUPPORT: return &order_.support;
    case RUNCLASS_FORWARD: return &order_.forward;
    case RUNCLASS_BOX: return &order_.box;
    case RUNCLASS_DEEP: return &order_.deep;
    default: return nullptr;
  }
}
const RunOrder* RunOrderSlot::Get() const { return const_cast<RunOrderSlot*>(this)->Get(); }

// Fills the slot with a fresh order of the class that the kind belongs to. Clear runs before the
// kind is checked, so a kind out of range returns null after the slot has been cleared. The phase
// is not set here: it lives in the runner's actionState.
RunOrder* RunOrderSlot::Give(AiPlayer* runner, int32_t kind, const Vec3& target, AiPlayer* supported) {
  Clear();
  if (kind < 0 || kind >= RUN_KINDS) return nullptr;
  if (kind == RUN_SUPPORT) {
    cls_ = RUNCLASS_SUPPORT;
    order_.support = SupportRun{};
  } else if (kind == RUN_FORWARD) {
    cls_ = RUNCLASS_FORWARD;
    order_.forward = ForwardRun{};
  } else if (kind <= RUN_BOX_LAST) {
    // The class is chosen by order of value: support and forward are tested first, then anything
    // up to RUN_BOX_LAST is a box run and the rest are deep. New kinds must keep to that order.
    cls_ = RUNCLASS_BOX;
    order_.box = BoxRun{};
  } else {
    cls_ = RUNCLASS_DEEP;
    order_.deep = DeepRun{};
  }
  RunOrder* o = Get();
  o->runner = runner;
  o->kind = kind;
  o->supported = supported;
  // All three points start equal, so code that eases working or start toward target has a valid
  // beginning.
  o->target = o->start = o->working = target;
  return o;
}

// An empty slot reports itself cancelled, which makes Update end the run.
bool RunOrderSlot::IsCancelled(const AiPlayer* p) const {
  switch (cls_) {
    case RUNCLASS_SUPPORT: return order_.support.IsCancelled(p);
    case RUNCLASS_FORWARD: return order_.forward.IsCancelled(p);
    case RUNCLASS_BOX: return order_.box.IsCancelled(p);
    case RUNCLASS_DEEP: return order_.deep.IsCancelled(p);
    default: return true;
  }
}

// Returns true when the run is over. When it ends through cancellation or an empty slot, out has
// not been written, so the caller must not use it.
bool RunOrderSlot::Update(AiPlayer* p, RunMove* out) {
  if (IsCancelled(p)) return true;
  switch (cls_) {
    case RUNCLASS_SUPPORT: {
      SupportRun& s = order_.support;
      const bool over = s.Update(p, out);
      // Wide enough for long enough: the run becomes one down the wing (a new order over this one).
      if (!over && s.wideTicks > 30) {
        const float hw = g_fieldGeometry.halfWidth;
        const Vec3& at = pos(p);
        // The point is halfway between the runner and his touchline, level with the offside line.
        // At x 1000 with a half width of 2200 it lies at x 1600.
        const Vec3 point{0.5f * (at.x + signOf(at.x) * hw), 0.0f, offsideLine(p)};
        // Reset before the new order is given, because that may overwrite the storage s refers to;
        // s must not be touched afterwards. It also means that a run refused because of a
        // team-mate needs another 31 good ticks before the next try.
        s.wideTicks = 0;
        if (!mateRunsNear(p, point, 288.0f)) decision().GiveRunOrder(p, RUN_WIDE, point);
      }
      return over;
    }
    case RUNCLASS_FORWARD: return order_.forward.Update(p, out);
    case RUNCLASS_BOX: return order_.box.Update(p, out);
    case RUNCLASS_DEEP: return order_.deep.Update(p, out);
    default: return true;
  }
}

// --- support run -----------------------------------------------------------------------------------------

void SupportRun::SetTarget(const Vec3& point) {
  target = start = working = point;
  if (runner) runner->actionState.phase = 1;
}

// Phase 0 is the reaction wait and phase 1 the movement. Phase 4 marks arrival within 144 of the
// target and lasts a single tick, since the next call falls to the default and ends the run.
int32_t SupportRun::Phase(AiPlayer* p, int32_t phase) {
  const AiPlayer* lt = g_ballSim.lastToucher;
  const bool lost = lt != supported || (supported && supported->role == 0 && (g_ballSim.ballFlags & 0x20u) != 0);
  switch (phase) {
    case 0:
      if (lost) {
        ticks = 0;
        return RUN_PHASE_DONE;
      }
      return Delay(p, 8, 34) ? 1 : 0;
    case 1:
      if (lost) {
        ticks = 0;
        return RUN_PHASE_DONE;
      }
      // The limit is written back into target, so a line that drops pulls the target back with it,
      // but a line that moves up again does not push it forward.
      target.z = holdOnside(p, target.z);
      return dist(pos(p), target) < 144.0f ? 4 : 1;
    default: return RUN_PHASE_DONE;
  }
}

void SupportRun::Output(AiPlayer* p, int32_t phase, RunMove* out) {
  const AttackDecision& ad = decision();
  // The target is led by 30 times the smoothed velocity, so he runs to where support will be
  // needed. A z velocity of 5 moves the aim 150 units. The lead can carry it past the offside line
  // or off the pitch, hence the two limits that follow.
  Vec3 aim{target.x + ad.smoothedVelocity.x * 30.0f, 0.0f, target.z + ad.smoothedVelocity.z * 30.0f};
  aim.z = holdOnside(p, aim.z);
  clampTarget(&aim);
  const Vec3& at = pos(p);
  distanceSq = MATH_distSqXZ(&at, &aim);
  const float d = std::sqrt(distanceSq);
  out->movePoint = aim;
  out->lookPoint = g_ballSim.livePos;
  out->faceBall = true;
  if (phase == 0) {
    out->speed = 1.5f;
  } else if (phase == 1) {
    const AiPlayer* c = supported;
    bool crossing = false;
    if (c && c->actor && ad.tempo > 0.3f) {
      const Vec3 ahead{c->actor->position.x + ad.smoothedVelocity.x * 30.0f, 0.0f,
                       c->actor->position.z + ad.smoothedVelocity.z * 30.0f};
      // A negative product means that his way to the aim runs against the smoothed velocity.
      // Together with being within 400 of the carrier's led position, that counts as crossing his
      // path.
      const float dot = (aim.x - at.x) * ad.smoothedVelocity.x + (aim.z - at.z) * ad.smoothedVelocity.z;
      crossing = dist(at, ahead) < 400.0f && dot < 0.0f;
    }
    // The pace falls in steps as he closes in, so that he does not overrun the aim: full speed
    // beyond 960, 7 at a distance of 300, and walking pace at 1.5 inside 32.
    float speed = 1.5f;
    if (d >= 480.0f) speed = d > 960.0f ? fullSpeed(p) : 8.0f;
    else if (d >= 288.0f) speed = 7.0f;
    else if (d >= 96.0f) speed = 4.5f;
    else if (d >= 32.0f) speed = 3.0f;
    if (crossing) {
      // Across the carrier's path the lane avoidance may raise his pace to get round or behind him;
      // where it leaves it he keeps his own, so that he never stops in front of the carrier.
      AIManager::AvoidCarrierLane(p, &out->movePoint, &speed);
      out->speed = speed < 4.5f ? speed : 4.5f;
      out->lookPoint = pos(c);
    } else {
      out->speed = speed;
      if (d >= 480.0f) out->lookPoint = target;
    }
  } else {
    out->speed = d < 32.0f ? 1.5f : 3.0f;
  }
}

// Counts consecutive ticks in which the runner is wide and moving with the carrier; one tick that
// fails any condition sets the count back to zero. RunOrderSlot::Update reads the count and turns
// the run into a wide one.
void SupportRun::TryWideRun(AiPlayer* p) {
  const AttackDecision& ad = decision();
  const TeamStrategy* s = p->team ? p->team->attackStrategy : nullptr;
  const int32_t type = s ? s->GetCurrentLineType(p) : -1;
  const bool midLine = type >= 2 && type <= 4 && !(s && s->IsChangingLine(p));
  const PosAnaPlayerInfo* r = ad.grid ? ad.grid->GetOwnPlayerInfo(p) : nullptr;
  // Headings are in turns, so 0.1388889 is 50 degrees to either side. The wrap keeps headings just
  // either side of zero close together.
  const bool alongCarrier = r && std::fabs(ANGLE_wrap(r->heading - ad.velocityHeading)) < 0.1388889f;
  if (ad.tempo > 0.5f && ad.goalwardMotion > 0.0f && !midLine && std::fabs(pos(p).x) > 960.0f && alongCarrier)
    ++wideTicks;
  else
    wideTicks = 0;
}

bool SupportRun::Update(AiPlayer* p, RunMove* out) {
  const int32_t phase = p->actionState.phase;
  if (phase != 0 && phase != 1 && phase != 4) return true;
  // The new phase is stored before Output runs, and Output still fills the move on the tick that
  // ends the run.
  const int32_t next = Phase(p, phase);
  p->actionState.phase = next;
  Output(p, next, out);
  if (next == RUN_PHASE_DONE) return true;
  TryWideRun(p);
  return false;
}

// --- forward run -----------------------------------------------------------------------------------------

bool ForwardRun::BeyondOffside(const AiPlayer* p) const { return attackSign(p) * (pos(p).z - offsideLine(p)) >= 0.0f; }

// The product is negative only when runner and ball are on opposite sides of the pitch's long
// axis. Either of them exactly on it counts as no change.
bool ForwardRun::BallSideChanged(const AiPlayer* p) const { return pos(p).x * g_ballSim.livePos.x < 0.0f; }

// True once the runner has moved over 32 from start, is further forward than it and is at least as
// wide. With start at x 900, a runner at x 1000 or -1000 passes the width test.
bool ForwardRun::InsideOfCarrier(const AiPlayer* p) const {
  const Vec3& at = pos(p);
  return dist(at, start) > 32.0f && attackSign(p) * (at.z - start.z) > 0.0f && std::fabs(at.x) >= std::fabs(start.x);
}

// Moves the target for this tick as well as answering whether the run should stop, so it must be
// called once per tick at most.
bool ForwardRun::DriftSaysStop(AiPlayer* p) {
  AttackDecision& ad = decision();
  const float s = attackSign(p);
  const AiPlayer* h = g_ballSim.holder;
  const PosAnaPlayerInfo* r = ad.grid ? ad.grid->GetOwnPlayerInfo(p) : nullptr;
  // With no grid or no valid bin the clearance is 1.0, which skips the block that shifts the
  // target with the ball.
  const float clearance = r && r->bin >= 0 && r->bin < ad.grid->dirCount ? ad.grid->bins[r->bin].frontWeight : 1.0f;
  if (h && h == g_ballSim.lastToucher && clearance < 0.5f) {
    const Vec3& v = g_ballSim.velocity;
    target.x = clampf(target.x + 0.5f * v.x, -2128.0f, 2128.0f);
    if (s * v.z > 0.0f) target.z += v.z;
    const float margin = 240.0f;
    // Stops the run when the ball is within 240 of a touchline and the runner is more than 240
    // away from the holder along the pitch.
    if (g_fieldGeometry.halfWidth - std::fabs(g_ballSim.livePos.x) < margin && h->actor &&
        std::fabs(pos(p).z - h->actor->position.z) > margin)
      return true;
  }
  // Aims 160 short of the deepest outfield opponent: attacking toward positive z with him at 1800,
  // the target is 1640.
  target.z = deepestOpponentZ(p) - s * 160.0f;
  clampTarget(&target);
  // Published on the shared attack decision, after clamping, for other code to read.
  ad.forwardRunTarget = target;
  if (supported && std::fabs(pos(p).z - pos(supported).z) > 1600.0f) return true;
  return mateRunsAt(p, target, 288.0f);
}

// Phase 0 waits, phase 2 takes him outward, phase 3 holds him ready or sends him forward, and
// phase 4 winds the run down. Phase 2 is skipped when he already passes InsideOfCarrier as the
// wait ends.
int32_t ForwardRun::Phase(AiPlayer* p, int32_t phase) {
  const bool leave = BeyondOffside(p) || BallSideChanged(p);
  switch (phase) {
    case 0:
      if (leave) {
        // Phase 4 counts with the same ticks, so the unfinished wait must not shorten it. Phases 2
        // and 3 need no reset, because Delay zeroed the counter when phase 0 completed.
        ticks = 0;
        return 4;
      }
      start = target;
      // Rebuilt every tick of the wait, so start keeps 96 ahead of the supported player until the
      // run begins; its z then stays fixed.
      start.z = pos(supported).z + attackSign(p) * 96.0f;
      working = pos(p);
      if (!Delay(p, 9, 34)) return 0;
      if (InsideOfCarrier(p)) {
        showGesture(p, &flag, kCallGesture);
        return 3;
      }
      return 2;
    case 2:
      if (leave) return 4;
      if (InsideOfCarrier(p)) {
        showGesture(p, &flag, kCallGesture);
        return 3;
      }
      return DriftSaysStop(p) ? 4 : 2;
    case 3:
      if (leave) return 4;
      if (dist(pos(p), target) < 144.0f || DriftSaysStop(p)) return 4;
      return 3;
    case 4: {
      const float aim = deepestOpponentZ(p) + attackSign(p) * 96.0f;
      // Closes 3% of the gap each tick: from 1500 toward 1600 the first step reaches 1503.
      target.z += 0.03f * (aim - target.z);
      return Delay(p, 13, 35) ? RUN_PHASE_DONE : 4;
    }
    default: return RUN_PHASE_DONE;
  }
}

void ForwardRun::Output(AiPlayer* p, int32_t phase, RunMove* out) {
  const Vec3& at = pos(p);
  const float s = attackSign(p);
  out->lookPoint = g_ballSim.livePos;
  out->faceBall = true;
  switch (phase) {
    case 0:
      out->movePoint = start;
      out->speed = 3.0f;
      break;
    case 2: {
      // The slack lies between 48 and 144. At a sideways distance of 300 it is 90, giving a point
      // 90 outward and about 27 forward. As the point is measured from his present position, he
      // does not reach it; only Phase ends this movement.
      const float slack = clampf(std::fabs(at.x - start.x), 160.0f, 480.0f) * 0.3f;
      out->movePoint = Vec3{at.x + signOf(at.x) * slack, 0.0f, at.z + s * 0.03125f * slack * 9.5f};
      out->lookPoint = out->movePoint;
      out->speed = fullSpeed(p);
      out->faceBall = false;
      break;
    }
    case 3: {
      start.x += 0.02f * (target.x - start.x);
      // He is kept 38 ahead of the supported player while start.x eases 2% a tick toward the
      // target.
      working = Vec3{start.x, 0.0f, pos(supported).z + s * 38.0f};
      out->movePoint = working;
      out->faceBall = false;
      // Near start he holds back at 4.5 until the supported player has a kick queued; then he
      // sprints with his eyes on the target.
      if (dist(at, start) < 320.0f && !(supported && AiPlayer::IsKickQueued(supported))) {
        out->speed = 4.5f;
      } else {
        out->lookPoint = target;
        out->speed = fullSpeed(p);
      }
      break;
    }
    case 4:
      out->movePoint = target;
      out->speed = 4.5f;
      break;
    default:
      out->movePoint = target;
      out->speed = 3.0f;
      break;
  }
  clampTarget(&out->movePoint);
}

bool ForwardRun::Update(AiPlayer* p, RunMove* out) {
  const int32_t phase = p->actionState.phase;
  if (phase != 0 && phase != 2 && phase != 3 && phase != 4) return true;
  const int32_t next = Phase(p, phase);
  p->actionState.phase = next;
  Output(p, next, out);
  return next == RUN_PHASE_DONE;
}

// --- box run ---------------------------------------------------------------------------------------------

bool BoxRun::InBoxPhaseKind() const { return kind >= RUN_BOX_FIRST && kind <= RUN_BOX_FIRST + 3; }

void BoxRun::SetBoxTarget(const AiPlayer* p, bool withJitter) {
  const AttackDecision& ad = decision();
  Vec3 t = ad.GetBoxSpot(Slot());
  const float s = attackSign(p);
  const Vec3 goal{0.0f, 0.0f, goalLineZ(p)};
  // Without a supported player the distance is taken as 800, which gives no shift in the next
  // step.
  const float far = supported ? dist(pos(supported), goal) : 800.0f;
  // The spot moves toward goal by up to 160 as the supported player gets further from it: nothing
  // at 800, 80 at 1200 and the full 160 from 1600 on.
  t.z += s * 160.0f * clampf((far - 800.0f) * 0.00125f, 0.0f, 1.0f);
  if (!withJitter) {
    t.z += static_cast<float>(SIMRAND_get()) / 65536.0f * (earlierZ - t.z);
  } else if (SIMRAND_get() % 9 != 8) {
    jitter(&t, 8, 144.0f);
  }
  earlierZ = target.z;
  clampTarget(&t);
  target = working = t;
  // A non-zero value also tells Update that the order already has a target.
  jitterTick = now();
}

void BoxRun::SetFarPostTarget(const AiPlayer* p) {
  Vec3 t = decision().GetBoxSpot(Slot());
  t.z = attackSign(p) * kBoxJitterZ;
  clampTarget(&t);
  target = t;
  const float d = dist(pos(p), target);
  // The nearer he is, the longer he waits, so that he does not arrive early: 90 ticks at no
  // distance, 45 at 400 and none from 800 on.
  delay = 90 - static_cast<int32_t>((d < 800.0f ? d : 800.0f) * 0.00125f * 90.0f);
}

void BoxRun::Gesture(AiPlayer* p, float d) {
  const AttackDecision& ad = decision();
  if (d > 32.0f || ((kind == 4 || kind == 5) && !ad.boxPhase)) {
    stopGesture(p, &flag);
    return;
  }
  const AiPlayer* h = g_ballSim.holder;
  if (!h || h != ad.carrier) return;
  // Not while a marker stands close by him.
  for (int32_t side = 0; side < 2; ++side) {
    const AiTeam* t = TEAM_get(side);
    for (int32_t i = 0; t && i < TEAM_countedPlayers(t); ++i) {
      const AiPlayer* q = t->players[i];
      if (q && q->markObject == p && dist(pos(q), pos(p)) < 240.0f) return;
    }
  }
  showGesture(p, &flag, kSupportGesture);
}

// Phase 2 goes to the spot, 3 to the far post, 6 waits at the spot, 5 follows a slot exchange and
// 4 winds down. A box event alone keeps the first four box kinds running; the last kind needs
// boxPhase itself.
int32_t BoxRun::Phase(AiPlayer* p, int32_t phase) {
  AttackDecision& ad = decision();
  const bool on = ad.boxPhase != 0;
  const bool runNow = on || ad.boxEvent != 0;
  const bool toFarPost = ad.boxSwitch && !on && (kind == 2 || kind == 3);
  const bool leave = (!on && !InBoxPhaseKind()) || !runNow;
  const Vec3& at = pos(p);
  switch (phase) {
    case 0:
      if (!(on && InBoxPhaseKind()) || !runNow) {
        ticks = 0;
        return 4;
      }
      return Delay(p, 10, 34) ? 2 : 0;
    case 2:
      // Tested before leave, because both can be true at once (boxPhase and boxEvent both 0) and
      // the far post must win.
      if (toFarPost) {
        SetFarPostTarget(p);
        return 3;
      }
      if (leave) return 4;
      return dist(at, working) < 32.0f ? 6 : 2;
    case 3:
      if (dist(at, target) < 32.0f) {
        // The switch is over once he has arrived, so he goes back to his ordinary spot through
        // phase 2.
        if (!ad.boxSwitch) {
          SetBoxTarget(p, true);
          return 2;
        }
        if (++ticks > 45) {
          ticks = 0;
          SetFarPostTarget(p);
          jitter(&target, 6, 144.0f);
          clampTarget(&target);
        }
      }
      return leave ? 4 : 3;
    case 4: {
      if (toFarPost) {
        SetFarPostTarget(p);
        return 3;
      }
      // With the ball this far from either goal line there is nothing left to wait for in the box,
      // so the run ends at once.
      if (std::fabs(g_ballSim.livePos.z) < 1840.0f) return RUN_PHASE_DONE;
      if (now() - jitterTick >= 45) {
        jitter(&target, 8, 144.0f);
        target.z = clampf(target.z, -kBoxJitterZ, kBoxJitterZ);
        clampTarget(&target);
        jitterTick = now();
      }
      const int32_t k = kind - RUN_BOX_FIRST;
      // The wait is the curve's value scaled by kind, with the index held inside the table. A
      // curve value of 60 for kind 4 gives 60 * 0.75 = 45 ticks.
      const float wait = AIMATH_evalCurve(14, AiPlayer::GetAttributeScaled(p, 35, false)) * kBoxFinishFactor[k < 0 ? 0 : k > 4 ? 4 : k];
      return ++ticks > static_cast<int32_t>(wait) ? RUN_PHASE_DONE : 4;
    }
    case 5:
    case 6: {
      if (ad.boxSwitch && !on) {
        SetFarPostTarget(p);
        return 3;
      }
      if (leave) return 4;
      if (phase == 5) {
        if (dist(at, target) < 32.0f && ++ticks > 60) {
          ticks = 0;
          return 6;
        }
        return 5;
      }
      // A runner who has been carried well away from his spot goes back to running there instead
      // of shuffling toward it.
      if (dist(at, working) > 480.0f) return 2;
      if (SwapSlots(p)) return 5;
      if (dist(at, target) < 32.0f && ++ticks > 45) {
        ticks = 0;
        SetBoxTarget(p, true);
      }
      flag = dist(at, working) < 16.0f ? flag | 2 : flag & ~2;
      return 6;
    }
    default: return RUN_PHASE_DONE;
  }
}

// Now and then exchanges the slots of two waiting box runners. Every runner in phase 6 calls it,
// but only the one with the lowest kind gets as far as the random draw. Only kinds and boxRunners
// change here; the targets move when a later call sets them.
bool BoxRun::SwapSlots(AiPlayer* p) {
  AttackDecision& ad = decision();
  const bool on = ad.boxPhase != 0;
  // The draw is the lowest waiting slot's, once a tick for the whole box.
  AiPlayer* list[ATTACK_BOX_SLOTS];
  int32_t n = 0;
  const AiTeam* t = p->team;
  for (int32_t i = 0; t && i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    RunOrder* o = RUNORDER_get(q);
    if (!o || o->kind < RUN_BOX_FIRST || o->kind > RUN_BOX_LAST || q->actionState.phase != 6) continue;
    if ((o->kind == 4 || o->kind == 5) && !on) continue;
    if (n < ATTACK_BOX_SLOTS) list[n++] = q;
  }
  if (n < 2) return false;
  AiPlayer* first = list[0];
  for (int32_t i = 1; i < n; ++i)
    if (RUNORDER_get(list[i])->kind < RUNORDER_get(first)->kind) first = list[i];
  if (first != p) return false;
  // One chance in 800 per tick while boxPhase is on, one in 100 otherwise.
  if (SIMRAND_get() % (on ? 800 : 100) != 0) return false;
  // A shuffle of the waiting runners; the first two exchange their slots.
  for (int32_t i = n - 1; i > 0; --i) {
    const int32_t j = SIMRAND_get() % (i + 1);
    AiPlayer* s = list[i];
    list[i] = list[j];
    list[j] = s;
  }
  RunOrder* a = RUNORDER_get(list[0]);
  RunOrder* b = RUNORDER_get(list[1]);
  const int32_t k = a->kind;
  a->kind = b->kind;
  b->kind = k;
  // The shared table must match the exchanged kinds, or other code would find the wrong runner in
  // a slot.
  ad.boxRunners[a->kind - RUN_BOX_FIRST] = list[0];
  ad.boxRunners[b->kind - RUN_BOX_FIRST] = list[1];
  // The pair may be two other runners, so the exchange can happen and still return false for the
  // caller.
  return p == list[0] || p == list[1];
}

void BoxRun::Output(AiPlayer* p, int32_t phase, RunMove* out) {
  target.z = holdOnside(p, target.z);
  // The working point closes 7% of the gap each tick (7 of 100), so a jittered or exchanged target
  // does not jerk the runner about.
  working.x += 0.07f * (target.x - working.x);
  working.z += 0.07f * (target.z - working.z);
  const Vec3& at = pos(p);
  out->lookPoint = g_ballSim.livePos;
  out->faceBall = true;
  out->movePoint = working;
  const float d = dist(at, working);
  switch (phase) {
    case 0: out->speed = 4.5f; break;
    case 2:
    case 3:
      // The far post delay counts down here, one per tick, and he stays where he is meanwhile.
      if (phase == 3 && delay > 0) {
        --delay;
        out->movePoint = out->lookPoint = at;
        out->speed = 3.0f;
        break;
      }
      Gesture(p, d);
      if (d < 96.0f) {
        out->speed = 4.5f;
      } else if (d < 480.0f) {
        out->speed = 7.0f;
      } else {
        // From 480 out he sprints straight at the target, since the eased working point may still
        // lag behind it.
        out->movePoint = target;
        out->speed = fullSpeed(p);
        out->faceBall = false;
      }
      break;
    case 5:
    case 6:
      Gesture(p, d);
      out->speed = 4.5f;
      break;
    default:
      stopGesture(p, &flag);
      out->movePoint = target;
      out->speed = 3.0f;
      break;
  }
  clampTarget(&out->movePoint);
}

bool BoxRun::Update(AiPlayer* p, RunMove* out) {
  const int32_t phase = p->actionState.phase;
  if (phase != 0 && (phase < 2 || phase > 6)) return true;
  // The order is given without a spot: it finds its own on its first tick.
  if (jitterTick == 0) SetBoxTarget(p, true);
  const int32_t next = Phase(p, phase);
  p->actionState.phase = next;
  Output(p, next, out);
  if (next == RUN_PHASE_DONE) stopGesture(p, &flag);
  return next == RUN_PHASE_DONE;
}

// --- deep runs -------------------------------------------------------------------------------------------

bool DeepRun::Blocked(const AiPlayer* p) const {
  const float s = attackSign(p);
  // A runner exactly level with the line is not blocked, unlike in ForwardRun::BeyondOffside.
  if (s * (pos(p).z - offsideLine(p)) > 0.0f) return true;
  if (supported && supported->actor) {
    const Vec3& v = decision().smoothedVelocity;
    // If the supported player, led by 50 times the smoothed velocity, comes within 320 of the
    // target, the two would end up in the same space.
    const Vec3 ahead{supported->actor->position.x + v.x * 50.0f, 0.0f, supported->actor->position.z + v.z * 50.0f};
    if (dist(target, ahead) < 320.0f) return true;
  }
  return kind == RUN_SWITCH && std::fabs(g_ballSim.livePos.z) > 2080.0f;
}

// Phase 0 waits, phase 3 runs and phase 4 winds down. A block during the wait goes straight to
// phase 4, while in phase 3 it only uses up the allowance counted in delay.
int32_t DeepRun::Phase(AiPlayer* p, int32_t phase) {
  const AttackDecision& ad = decision();
  switch (phase) {
    case 0:
      if (Blocked(p)) {
        ticks = 0;
        return 4;
      }
      if (!Delay(p, 11, 34)) return 0;
      working = pos(p);
      return 3;
    case 3: {
      if (!Blocked(p)) {
        // Follows the line on each unblocked tick, staying 96 short of it: with the line at 1500
        // and attack sign 1, the target is 1404.
        target.z = offsideLine(p) - attackSign(p) * 96.0f;
        const Vec3& at = pos(p);
        const float dx = target.x - at.x, dz = target.z - at.z;
        const float len = std::sqrt(dx * dx + dz * dz);
        const float vl = std::sqrt(ad.smoothedVelocity.x * ad.smoothedVelocity.x + ad.smoothedVelocity.z * ad.smoothedVelocity.z);
        // This is the cosine of the angle between his way and the carrier's, so 0.5 means 60
        // degrees. If either length is zero it is set to 0, which avoids a division by zero and
        // leaves the lane clear.
        const float dot = len > 0.0f && vl > 0.0f ? (dx * ad.smoothedVelocity.x + dz * ad.smoothedVelocity.z) / (len * vl) : 0.0f;
        // Running along the carrier's lane while he drives on at pace spoils his run.
        const bool laneClear = !(ad.tempo > 0.6f && dot > 0.5f);
        if (len > 320.0f && laneClear) return 3;
      }
      // Counts ticks that are blocked, within 320 of the target or in the carrier's lane. Good
      // ticks do not reset it, so the 181st such tick ends the run even if they were spread out.
      if (++delay > 180) {
        delay = 0;
        ticks = 0;
        return 4;
      }
      return 3;
    }
    case 4: return Delay(p, 15, 35) ? RUN_PHASE_DONE : 4;
    default: return RUN_PHASE_DONE;
  }
}

void DeepRun::Output(AiPlayer* p, int32_t phase, RunMove* out) {
  const Vec3& at = pos(p);
  // The move point is taken from his present position: half of the remaining width and a fixed 112
  // along the pitch. From x 400 to a target at 1000 it lies at 700, so he bends toward the line.
  out->movePoint = Vec3{at.x + 0.5f * (target.x - at.x), 0.0f, at.z + signOf(target.z - at.z) * 112.0f};
  out->lookPoint = g_ballSim.livePos;
  out->faceBall = true;
  if (phase == 3) {
    const float d = dist(at, target);
    // Close to the target he slows so as not to run offside, until the supported player has a kick
    // queued.
    if (d < 320.0f && !(supported && AiPlayer::IsKickQueued(supported))) {
      out->speed = 4.5f;
    } else {
      const AiPlayer* lt = g_ballSim.lastToucher;
      // Bit 0 of flag limits the call for the ball to once per order, made when he is nearly there
      // and the last toucher is still over 960 away.
      if (!(flag & 1) && d < 720.0f && lt && dist(at, pos(lt)) > 960.0f) {
        AiPlayer::PlayArmUpGesture(p, kSupportGesture);
        flag |= 1;
      }
      out->lookPoint = target;
      out->speed = fullSpeed(p);
      out->faceBall = false;
    }
  } else {
    out->speed = phase == 4 ? 4.5f : 3.0f;
  }
  clampTarget(&out->movePoint);
}

bool DeepRun::Update(AiPlayer* p, RunMove* out) {
  const int32_t phase = p->actionState.phase;
  // Any other phase, RUN_PHASE_DONE included, ends the run without writing out.
  if (phase != 0 && phase != 3 && phase != 4) return true;
  const int32_t next = Phase(p, phase);
  p->actionState.phase = next;
  Output(p, next, out);
  return next == RUN_PHASE_DONE;
}
