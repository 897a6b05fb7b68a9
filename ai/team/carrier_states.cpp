// The kicking behaviours of the computer's ball carrier (shoot, pass, long ball, cross, clear), the
// kick pattern they share and the small terms every behaviour reads. A behaviour plays as a human
// would: it points the pad's stick, holds a kick button until the power bar has built what it wants,
// and asks the carrier for the kick, pressed (phase 0) and then released (phase 1).
#include "ai/team/carrier_states.h"

#include <cmath>

#include "ai/kicks/commands/action_commands.h"
#include "ai/kicks/passing/pass_evaluator.h"
#include "ai/kicks/stoppages/situations.h"
#include "ai/team/attack_decision.h"
#include "ai/team/brain.h"
#include "ai/team/carrier_state_maths.h"
#include "ai/team/controller.h"
#include "ai/team/option_scorers.h"
#include "ai/team/set_play.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/determinism/random.h"
#include "match/determinism/state_hash.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

// The shot's first strike of a ball in the air waits this many ticks past the flight's best contact.
Tunable<int32_t> kShotT2PDiffTimeMin{"SHOT_T2P_DIFFTIME_MIN", 0, "ticks past the best contact before a first-time shot"};

using namespace carrier;

constexpr float kGoalHalfWidth = 201.408f;
// Headings here are in turns, so this is 20 degrees. It scales the skill-shaped aim draw and
// bounds the tripled error at level 0; the keeper's share in ShootState::Enter is added after it
// and is not bounded by it.
constexpr float kShotAimCap = 0.05555556f;
constexpr float kShotPowerCap = 0.3f;

// The goal's centre lies at x = 0, so the point's own x is already its sideways distance.
float goalCentreDistance(const CarrierContext& c, const Vec3& p) {
  const float dx = p.x, dz = c.analysis.targetGoalLineZ - p.z;
  return std::sqrt(dx * dx + dz * dz);
}

// The kick states' common evaluation guard: the behaviour is the running one with its kick struck, or
// the carrier is not on the ball.
bool kickOver(const CarrierContext& c, int32_t index) {
  // All three must hold: this behaviour is running, its kick is queued and the ball has been
  // struck. Being on the ball is not tested here; each Evaluate asks c.OnBall() itself.
  return c.currentState == index && c.kickQueued && c.kickStruck;
}

// Hashes the player's code rather than the pointer, since addresses differ between runs and
// machines; no player hashes as -1.
void hashPlayer(StateHasher& h, const AiPlayer* p) { h.I32(p ? PLAYER_code(p) : -1); }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Shared terms

namespace carrier {

float Wrap(float a) { return ANGLE_wrap(a); }
float AbsWrap(float a) { return std::fabs(ANGLE_wrap(a)); }
// Each call takes a draw from the match generator, so adding, dropping or reordering a call shifts
// the draws that follow and changes the match's course.
float Draw01() { return static_cast<float>(SIMRAND_get()) / 65535.0f; }
// Maps a draw of 0 to -1 and one of 65535 to 1.
float SignedDraw() { return static_cast<float>(SIMRAND_get()) * (2.0f / 65535.0f) - 1.0f; }

int32_t Traits(const AiPlayer* p) {
  const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
  return e ? e->flags : 0;
}
float Damping(const AiPlayer* p, int32_t attribute) { return OPTION_attributeDamping(p, attribute); }
float Facing(const AiPlayer* p) { return p && p->actor ? p->actor->heading : 0.0f; }
float GridFacing(const CarrierContext& c) { return c.analysis.grid ? c.analysis.grid->baseHeading : 0.0f; }

// Null means the descriptor is unset, so callers must test the pointer before reading it. The
// free-space descriptor hangs on the same flag as the primary; the relay has its own.
const TargetDescriptor* Primary(const CarrierContext& c) { return c.plan.hasTarget ? &c.plan.primary : nullptr; }
const TargetDescriptor* FreeSpace(const CarrierContext& c) { return c.plan.hasTarget ? &c.plan.freeSpace : nullptr; }
const TargetDescriptor* Relay(const CarrierContext& c) { return c.plan.relayActive ? &c.plan.relay : nullptr; }

namespace {
float towardGoal(const CarrierContext& c) {
  return c.carrier ? AiPlayer::GetHeadingToAttackGoal(c.carrier) : 0.0f;
}
}  // namespace

float ReferenceHeading(const CarrierContext& c) {
  const TargetDescriptor* d = Primary(c);
  return d ? d->refHeading : towardGoal(c);
}

float RunHeading(const CarrierContext& c) {
  // A play that asks for the relay while none is active falls through to the free-space heading
  // below.
  if (c.inputs.useRelay)
    if (const TargetDescriptor* r = Relay(c)) return r->heading;
  const TargetDescriptor* f = FreeSpace(c);
  return f ? f->heading : towardGoal(c);
}

float CellClearance(const CarrierContext& c, const TargetDescriptor& d) {
  // 4000 is both the answer without a cell and the ceiling on a recorded distance, so the scorers
  // that fade with clearance read either case as wide open.
  if (!d.cellInfo) return 4000.0f;
  // The cell keeps one nearest distance per grid view, so the view the opponents occupy decides
  // which of the two is theirs.
  const float v = c.analysis.opponentView == 1 ? d.cellInfo->nearestOtherDist : d.cellInfo->nearestOwnDist;
  return v < 4000.0f ? v : 4000.0f;
}

bool SetPlayRestartTaken() {
  const SetPlayState* s = SetPlayState::Instance();
  // Idle is ruled out first, so a returnAllowed still set while no play runs does not count as a
  // restart.
  if (s->phase == SETPLAY_IDLE) return false;
  return s->phase == SETPLAY_WAIT_PASS || s->phase == SETPLAY_TO_PARTNER || s->returnAllowed != 0;
}

// While the one-two waits for its pass or the ball is on its way to the partner, the behaviour that
// would have kicked chooses how the ball comes back instead: the play orders the partner's return.
void SetOneTwoReturn(int32_t returnKind) {
  // In other phases the call changes nothing, so a behaviour may repeat it every tick without
  // disturbing a return already under way.
  SetPlayState* s = SetPlayState::Instance();
  if (s->phase == SETPLAY_WAIT_PASS || s->phase == SETPLAY_TO_PARTNER) s->returnKind = returnKind;
}

float DistanceTo(const AiPlayer* p, const Vec3& point) {
  // Without a player the distance is 0, which reads as standing on the point.
  if (!p) return 0.0f;
  const Vec3* a = p->Position();
  const float dx = point.x - a->x, dz = point.z - a->z;
  return std::sqrt(dx * dx + dz * dz);
}

}  // namespace carrier

void CARRIER_logEnter(const CarrierContext& c, const char* behaviour) {
  // Indexed by plan kind up to PLAN_NONE, so the words must keep the order of the kinds and a new
  // kind needs its own entry. A kind outside the range prints as "none".
  static const char* const kPlans[] = {"keep", "keep", "hold", "pass", "cross", "shoot", "advance", "none"};
  auto plan = [](int32_t k) { return k >= 0 && k <= PLAN_NONE ? kPlans[k] : "none"; };
  const AiPlayer* p = c.carrier;
  STOPPAGE_playLog(2, "carrier %d/%d: %s (plan %s, then %s)", p && p->team ? p->team->index : 0, p ? p->index : -1,
                   behaviour, plan(c.plan.primaryKind), plan(c.plan.secondaryKind));
}

float CARRIER_skillRandom(float skill) { return CARRIER_skillShape(Draw01(), skill); }

// Bends an even draw r in 0..1 towards small errors: the share g of draws lands in 0..0.1 and the
// rest spreads over 0.1..1. With skill 0.5, g is 0.55, so r = 0.275 gives 0.05 and r = 0.775 gives
// 0.55. With skill 0, g is 0.1 and r comes back unchanged.
float CARRIER_skillShape(float r, float skill) {
  const float g = skill * 0.9f + 0.1f;
  if (r < g) return 0.1f * r / g;
  // A perfect skill leaves no room above g: the draw lands on its edge.
  if (g >= 1.0f) return 0.1f;
  return (r - g) / (1.0f - g) * 0.9f + 0.1f;
}

// Triples the error, then holds it within the cap on both sides. With a cap of 0.1, an error of
// 0.02 becomes 0.06 and one of 0.05 stops at 0.1.
float CARRIER_levelZeroError(float error, float cap) { return Clamp(error * 3.0f, -cap, cap); }

// The fields go in one after another, so two machines must hash them in the same order to agree. A
// new field that steers the kick belongs here too, or a divergence in it would go unseen until it
// moved something else.
void CarrierKick::Hash(StateHasher& h) const {
  h.I32(subKind);
  h.F32(runHeading);
  h.F32(aimHeading);
  h.F32(weight);
  h.F32(power);
  h.F32(aimError);
  h.F32(powerError);
  h.F32(commandHeading);
  h.U8(powerReached);
}

// Call it before the button is handled in the same tick: with powerReached cleared and nothing
// held, the press then starts again at once. Use it just for kinds that build power and release. A
// kind that enters with powerReached already set would be made to press a button it does not need.
void CARRIER_rebuildLostKick(CarrierKick& k, const CarrierContext& c, const VirtualPad& pad, int32_t command) {
  // Released, yet no command runs, no kick is queued and no button was held: the kick went nowhere (the
  // command was refused or dropped at its release). Power reached would otherwise stay set with no button
  // held, so the behaviour asked for the command again every tick and never released it: the carrier
  // dribbled on until another behaviour took over.
  if (k.powerReached && !c.CommandActive(command) && !c.kickQueued && !pad.IsAnyButtonHeld()) k.powerReached = 0;
}

// Runs one tick of the shared kick: steer along the run heading until the touch is due, then turn
// to the aim, hold the button until the power is built, and let go. The press request is repeated
// until the command is active. The release goes out on the tick the button is first not pressed
// again. Kinds that need no power pass release as false and enter with powerReached set, so they
// send the press request alone.
void CARRIER_kickPattern(CarrierKick& k, const CarrierContext& c, VirtualPad& pad, int32_t button, int32_t command,
                         int32_t pressValue, float lowPower, bool release, CarrierKickRequest request) {
  // Sampled once, before this tick's requests, so a command started below still counts as inactive
  // until the next tick. An active command also keeps the stick on the aim when the touch is no
  // longer due.
  const bool active = c.CommandActive(command);
  if (!active && !c.TouchDue()) {
    pad.SetStick(k.runHeading, 1.0f);
    return;
  }
  // The error was drawn once in Enter and is added afresh to the current aim, so refreshing the
  // aim while the kick is pending keeps the same miss.
  const float heading = Wrap(k.aimHeading + k.aimError);
  pad.SetStick(heading, 1.0f);
  // The button held on the tick before (the pad's held flags are that tick's presses).
  const bool heldBefore = pad.IsAnyButtonHeld();
  if (!k.powerReached) {
    // With no button held on the tick before, the power counts as 0 whatever the pad reports, so a
    // new press starts from nothing.
    const float held = heldBefore ? pad.Power() : 0.0f;
    // The button's tap power is taken off the target, so the hold has to build just the remainder.
    // The lower bound keeps a large negative error from asking for less than lowPower.
    const float wanted = Clamp(k.power + k.powerError, lowPower, 1.0f) - pad.TapPower(button);
    if (held <= wanted)
      pad.PressButton(button, pressValue);
    else
      k.powerReached = 1;
  }
  // The press goes before the release, so if both fall on the same tick the carrier gets them in
  // that order.
  if (!active && c.carrier) request(c.carrier, k, heading, pad.Power(), false);
  // Needs a button held on the tick before, which ties the release to the moment of letting go.
  // Once a kick is queued no second release is sent.
  if (release && k.powerReached && !c.kickQueued && heldBefore && c.carrier)
    request(c.carrier, k, heading, pad.Power(), true);
}

// ---------------------------------------------------------------------------------------------------
// Special-move chance

float SpecialMoveChance::Depth(const AiPlayer* carrier) {
  // Zero rules out depth as well as meaning "no carrier", so a holder without a team gets no help
  // from his position.
  if (!carrier || !carrier->team) return 0.0f;
  const FieldGeometry& f = g_fieldGeometry;
  // The goal line is picked by the team's side, and the distance from it is taken as a share of
  // the field's length. Below 0.4 the depth is 0; beyond that the square root lifts it, so a share
  // of 0.64 gives 0.8.
  const float own = f.goalLineZ[carrier->team->side == 1 ? 1 : 0];
  const float d = f.length > 0.0f ? std::fabs(carrier->Position()->z - own) / f.length : 0.0f;
  return d < 0.4f ? 0.0f : std::sqrt(d);
}

// One roll stands for a holder until another takes the ball or the depth moves by 0.1 or more.
// Without the memory a roll on every call would make the move near certain within moments, and
// would take a draw each time.
bool SpecialMoveChance::Fires(const AiPlayer* holder) {
  const float depth = Depth(holder);
  if (holder == holder_ && std::fabs(depth - depth_) < 0.1f) return result_ != 0;
  // Moving the way he faces gives 1, a quarter turn between the two gives 0.5, and moving straight
  // backwards gives 0.
  const float alignment = 1.0f - 2.0f * AbsWrap(PLAYER_bodyMoveHeading(holder) - Facing(holder));
  const float skill = static_cast<float>(AiPlayer::GetAttribute(holder, 7, false)) * 0.01f;
  holder_ = holder;
  depth_ = depth;
  // Attribute 80, depth 0.8 and full alignment give a chance of about 64 in 100.
  result_ = static_cast<float>(SIMRAND_get() % 100) <= skill * depth * alignment * 100.0f ? 1 : 0;
  return result_ != 0;
}

// The remembered holder, depth and result decide whether the next call draws from the generator,
// so they are match state and not a mere cache.
void SpecialMoveChance::Hash(StateHasher& h) const {
  hashPlayer(h, holder_);
  h.F32(depth_);
  h.U8(result_);
}

// ---------------------------------------------------------------------------------------------------
// ShootState

void ShootState::Reset() {
  score = 0.0f;
  kick.Clear();
  shotType = 0;
  keeperTerm = 0.25f;
  curl = timingJitter = curlShare = 0.0f;
  // The tunable is read here and not in Update, so a changed value takes effect from the next
  // Reset.
  strikeOffset = kShotT2PDiffTimeMin.Get();
}

bool ShootState::Evaluate(const CarrierContext& c, VirtualPad&, bool continuing) {
  // The score, power and shot type stay as they were chosen; both headings move to the reference,
  // since the run-up is over once the kick is pending.
  if (continuing) {
    kick.aimHeading = kick.runHeading = ReferenceHeading(c);
    return true;
  }
  score = 0.0f;
  if (!c.PlanIs(PLAN_SHOOT) || kickOver(c, CARRIER_STATE_SHOOT) || !c.OnBall()) return false;
  const TargetDescriptor* primary = Primary(c);
  if (!primary) return false;
  const PosAnaPlayerInfo* keeper = c.analysis.opposingKeeper;
  const float e = primary->distance;
  const float f = keeper ? keeper->distance : e;
  // How far away the keeper is compared with the target: near 1 he stands by it, small values mean
  // he has come out. Without a keeper it is 1, which rules out the lob.
  const float ratio = e > 0.0f ? f / e : 1.0f;
  bool lob = false;
  // A lob needs a target beyond 720 and a keeper less than half as far away. He must also be over
  // 80 from the ball and nearer the goal than it, so there is room to lift the ball over him.
  if (keeper && e > 720.0f && ratio < 0.5f) {
    const Vec3& ball = g_ballSim.livePos;
    const float kx = keeper->position.x - ball.x, kz = keeper->position.z - ball.z;
    lob = std::sqrt(kx * kx + kz * kz) > 80.0f && goalCentreDistance(c, ball) > goalCentreDistance(c, keeper->position);
  }
  shotType = lob ? 1 : 0;
  // At distance 864 a lob takes about 0.43 and a straight shot 0.6. The straight shot reaches its
  // ceiling of 0.85 at 1296, the lob its 0.75 at about 1685.
  kick.power = lob ? Clamp(e / 2592.0f + 0.1f, 0.1f, 0.75f) : Clamp(e / 1728.0f + 0.1f, 0.1f, 0.85f);
  kick.weight = 1.0f;
  kick.aimHeading = primary->refHeading;
  kick.runHeading = RunHeading(c);
  // Used in Update to choose when a falling ball is struck, as a share of the way from best
  // contact to landing. A ratio of 1 gives 0.25, 0.5 gives 0.5, and a third or less gives 0.75.
  keeperTerm = Clamp((1.0f - ratio) * 1.5f - 0.25f, 0.25f, 0.75f);
  // Curl bends a shot at the far part of the goal back in; a target near the centre gets none.
  const float tx = c.plan.target.x;
  // The curl begins about 60 from the centre and grows with distance, from nothing at 288 to its
  // full share at 1324.8. A target at x = 150 from 806.4 gives 0.5 x 0.745 x 0.25, about 0.093
  // turns.
  if (std::fabs(tx) > 0.3f * kGoalHalfWidth) {
    const float q = Clamp01((e - 288.0f) / 1036.8f);
    const float i = std::fabs(tx) / kGoalHalfWidth;
    float s = tx > 0.0f ? -1.0f : 1.0f;
    // The two sides attack opposite goals, so the same x lies on the other hand of the shooter and
    // the bend must change sign.
    if (c.carrier && c.carrier->team && c.carrier->team->side == 1) s = -s;
    curl = Wrap(q * i * s * 0.25f);
  } else {
    curl = 0.0f;
  }
  score = 1.0f;
  const ShotWindowAnalysis& shots = c.analysis.shots;
  // With the mouth not measured, the score stays 1 and the terms below decide alone.
  const int32_t w = c.plan.shotWindow;
  if (shots.valid && w >= 0 && w < shots.count) {
    const ShotWindow& win = shots.windows[w];
    // A blocked window scores higher the nearer its blocker: 1 up to 240, 0.5 at 480 and 0 from
    // 720. An open window starts at 1.
    score = win.blocker ? 1.0f - Clamp01((win.blockerDistance - 240.0f) * 0.002083333f) : 1.0f;
    // Narrow windows scale the score down; a width of 1/36 or more keeps it whole.
    score *= Clamp01(win.width * 36.0f);
  } else if (shots.valid) {
    // The mouth is measured and no window of it is open: a shot plan kept from an earlier decision
    // would otherwise score as if the whole goal were free.
    score = 0.0f;
  }
  // When the plan's second choice is a shot as well, the window's score stands. Otherwise the
  // terms below lower it while opponents are far off, leaving room for the other choice.
  if (c.plan.secondaryKind == PLAN_SHOOT) return true;
  if (primary->interval.count == 0) {
    const PosAnaPlayerInfo* cellOpponent = primary->cellOpponent;
    if (!c.analysis.clearRun || !cellOpponent || !cellOpponent->player || cellOpponent->player->role != 0) {
      const PosAnaPlayerInfo* n = c.analysis.nearestOpponent;
      // The nearest opponent counts in full within 32 and not at all from 192. The pressure input
      // takes over when it is the larger.
      const float k = n ? 1.0f - Clamp01((n->distance - 32.0f) * 0.00625f) : 0.0f;
      score *= std::fmax(k, c.inputs.pressure);
      return true;
    }
    // Full within a clearance of 128, fading to nothing at 528.
    score *= 1.0f - Clamp01((CellClearance(c, *primary) - 128.0f) * 0.0025f);
  } else {
    // The same fade made steeper: it reaches nothing at 368.
    score *= 1.0f - Clamp01((CellClearance(c, *primary) - 128.0f) * 0.004166667f);
  }
  return true;
}

// Draws the errors for the whole shot. They stay fixed until the next Enter, so Update steers
// towards one steady miss instead of jittering from tick to tick. The order of the draws is part
// of the match's determinism.
void ShootState::Enter(const CarrierContext& c, VirtualPad&) {
  CARRIER_logEnter(c, "shoot");
  // The block just reads and prints. It must take no draw from the generator, or the log level
  // would change the match.
  if (STOPPAGE_playLogLevel(2)) {
    // What the shot was chosen on: the distance and angle to the goal from the strike point (the angle
    // off the goal line's normal, in turns), the chosen window and all the open mouth, the decision's
    // desire and the behaviour's score, and whether the carrier has yet to take his first touch.
    const ShotWindowAnalysis& shots = c.analysis.shots;
    // Straight at the goal is heading 0 towards positive z and half a turn towards negative z, so
    // that is taken off first.
    const float offNormal = AbsWrap(shots.goalHeading - (c.analysis.targetGoalLineZ < 0.0f ? 0.5f : 0.0f));
    float open = 0.0f;
    for (int32_t i = 0; i < shots.count && i < SHOTWINDOW_MAX; ++i)
      if (!shots.windows[i].blocker) open += shots.windows[i].width;
    const int32_t w = c.plan.shotWindow;
    const float chosen = shots.valid && w >= 0 && w < shots.count ? shots.windows[w].width : 0.0f;
    STOPPAGE_playLog(2, "shot chosen from %.0f at %.3f: window %.4f of %.4f open, desire %.2f, score %.2f%s",
                     shots.goalDistance, offNormal, chosen, open, c.plan.desire, score,
                     c.firstTouchPending ? ", first touch" : "");
  }
  const float skill = c.difficulty.shotSkill;
  const float e1 = CARRIER_skillRandom(skill);
  const float s = Draw01() < 0.5f ? 1.0f : -1.0f;
  kick.aimError = s * e1 * kShotAimCap;
  // Not signed, unlike the aim error: a shot is struck harder than meant, by up to 0.3, and not
  // softer.
  kick.powerError = CARRIER_skillRandom(skill) * kShotPowerCap;
  // A finisher (trait 2) near goal and a long shooter (trait 4) from distance err less.
  const int32_t traits = Traits(c.carrier);
  const float d = c.analysis.shots.goalDistance;
  float damping = 1.0f;
  // Below 576 trait 2 alone counts. From 576 to 1080 either trait earns the smaller of the two
  // dampings. From 1080 either trait earns the damping of attribute 36.
  if (d < 576.0f) {
    if (traits & 2) damping = Damping(c.carrier, 15);
  } else if (d >= 1080.0f) {
    if (traits & 6) damping = Damping(c.carrier, 36);
  } else if (traits & 6) {
    damping = std::fmin(Damping(c.carrier, 15), Damping(c.carrier, 36));
  }
  kick.aimError *= damping;
  kick.powerError *= damping;
  // Comes after the damping, so the caps hold for the final product and a trait's benefit may
  // vanish in the clamp.
  if (c.difficulty.level == 0) {
    kick.aimError = CARRIER_levelZeroError(kick.aimError, kShotAimCap);
    kick.powerError = CARRIER_levelZeroError(kick.powerError, kShotPowerCap);
  }
  // Shifts the first-time strike by up to a fifth of the time between best contact and landing,
  // either way.
  timingJitter = Draw01() * 0.4f - 0.2f;
  // How much of the intended curl is applied. A perfect skill keeps at least 0.9 of it.
  curlShare = 1.0f - CARRIER_skillRandom(skill);
  if (const PosAnaPlayerInfo* keeper = c.analysis.opposingKeeper)
    kick.aimError += Draw01() * c.difficulty.actionErrorRate * AbsWrap(kick.aimHeading - keeper->heading) * 0.5f;
  kick.powerReached = 0;
}

void ShootState::Update(const CarrierContext& c, VirtualPad& pad) {
  AiPlayer* p = c.carrier;
  // Once the shot command runs the timing below is skipped, so a started shot does not fall back
  // to the run-up.
  bool ready = c.CommandActive(ACTIONCMD_SHOT);
  if (!ready) {
    const BallSim& b = g_ballSim;
    int32_t landing = -1;
    // The tests run left to right, so landing is filled in last and is read below just when all of
    // them held. A ball that is low, past its first touch or without a contact tick waits for an
    // ordinary touch.
    const bool inAir = c.firstTouchPending && BALL_getPeakHeight() > 64.0f && b.bestContactTick > 0 &&
                       (landing = BALL_getLandingTick(0)) > 0;
    if (inAir) {
      // With best contact at tick 20, landing at 40, no offset and a share of 0.5, the strike
      // falls on tick 30. The clamp keeps the jitter from moving it outside the two ends.
      const int32_t t0 = strikeOffset + b.bestContactTick;
      const float share = Clamp01(timingJitter + keeperTerm);
      const int32_t strike = static_cast<int32_t>(static_cast<float>(landing - t0) * share + static_cast<float>(t0));
      ready = b.flightAge >= strike;
    } else {
      ready = c.TouchDue();
    }
  }
  if (!ready) {
    pad.SetStick(kick.runHeading, kick.weight);
    return;
  }
  float heading = kick.aimHeading + kick.aimError;
  // Added once the ball is struck, so the curl bends the flight and does not spoil the aim the
  // kick was taken with.
  if (c.kickStruck) heading += curlShare * curl;
  heading = Wrap(heading);
  pad.SetStick(heading, kick.weight);
  CARRIER_rebuildLostKick(kick, c, pad, ACTIONCMD_SHOT);
  const bool heldBefore = pad.IsAnyButtonHeld();
  // The same hold as in CARRIER_kickPattern, but on button 6 and with a lower bound of 0.
  if (!kick.powerReached) {
    const float held = heldBefore ? pad.Power() : 0.0f;
    const float wanted = Clamp01(kick.power + kick.powerError) - pad.TapPower(6);
    if (held <= wanted)
      pad.PressButton(6, 1);
    else
      kick.powerReached = 1;
  }
  if (!p) return;
  // The lob is the same command with a flag, so both shot types share one button and one power
  // hold.
  const uint8_t lobFlag = shotType == 1 ? 1 : 0;
  if (!c.CommandActive(ACTIONCMD_SHOT)) AiPlayer::RequestShot(p, heading, pad.Power(), kick.weight, lobFlag, false);
  if (kick.powerReached && !c.kickQueued && heldBefore)
    AiPlayer::RequestShot(p, heading, pad.Power(), kick.weight, lobFlag, true);
}

void ShootState::Hash(StateHasher& h) const {
  CarrierState::Hash(h);
  kick.Hash(h);
  h.I32(shotType);
  h.F32(keeperTerm);
  h.F32(curl);
  h.F32(timingJitter);
  h.F32(curlShare);
  // Part of the hash because it moves the strike tick: machines with different tunable values
  // would otherwise drift apart unnoticed.
  h.I32(strikeOffset);
}

// ---------------------------------------------------------------------------------------------------
// PassState

namespace {

// Whether the player makes one of the attack decision's special runs, and its run order's target.
bool specialRunTarget(const AiPlayer* p, Vec3* target) {
  // The target is written just when the answer is true; on false the caller's value is left
  // untouched and must not be read.
  if (!p) return false;
  const AIManager* m = AIManager::Instance();
  if (!m) return false;
  const AttackDecision& a = m->attackDecision;
  bool special = (a.throughRunActive && a.throughRunner == p) || (a.gapRunActive && a.gapRunner == p) ||
                 (a.forwardRunActive && a.forwardRunner == p);
  for (const AiPlayer* r : a.boxRunners) special = special || r == p;
  // The run order is looked up just while the player's team run plan is 1, so an order left from
  // another plan is not taken for a current one.
  const RunOrder* order = p->teamRunPlan == 1 ? p->teamRunOrder.Get() : nullptr;
  if (!special || !order) return false;
  *target = order->target;
  return true;
}

// The grid's record of a team-mate of the carrier (null without a grid or when he is not listed).
const PosAnaPlayerInfo* gridRecord(const CarrierContext& c, const AiPlayer* p) {
  // The view must be 0 or 1 because it indexes the grid's player lists.
  const PosAnaGrid* g = c.analysis.grid;
  if (!g || !p || c.analysis.ownView < 0 || c.analysis.ownView > 1) return nullptr;
  for (const PosAnaPlayerInfo& r : g->players[c.analysis.ownView])
    if (r.player == p) return &r;
  return nullptr;
}

// Kind 1 goes to the runner's heading at full power and takes neither the drawn aim error nor the
// pad's power. Kinds 0 and 2 share a command and differ in its flag. Kind 3 does not come here, as
// Update hands it to the one-two first.
bool passRequest(AiPlayer* p, const CarrierKick& k, float heading, float power, bool release) {
  switch (k.subKind) {
    case 1: return AiPlayer::RequestCommand2(p, k.commandHeading, 1.0f, release);
    case 2: return AiPlayer::RequestCommand1(p, heading, power, 1, release);
    default: return AiPlayer::RequestCommand1(p, heading, power, 0, release);
  }
}

}  // namespace

void PassState::Reset() {
  score = 0.0f;
  kick.Clear();
}

bool PassState::Evaluate(const CarrierContext& c, VirtualPad&, bool continuing) {
  if (continuing) {
    kick.aimHeading = kick.runHeading = ReferenceHeading(c);
    return true;
  }
  score = 0.0f;
  if (!c.PlanIs(PLAN_PASS) || kickOver(c, CARRIER_STATE_PASS) || !c.OnBall()) return false;
  const TargetDescriptor* primary = Primary(c);
  if (!primary) return false;
  AiPlayer* p = c.carrier;
  const OptionContext& option = c.plan.snapshotA.context;
  AiPlayer* runner = c.plan.fromTactic ? option.runner : nullptr;
  // With a runner the distance is to where he stands now, not to the plan's target. It sets the
  // power and the score; closer than 160 there is no pass.
  const float d = runner ? DistanceTo(p, *runner->Position()) : primary->distance;
  if (d < 160.0f) return false;
  kick.aimHeading = primary->refHeading;
  kick.runHeading = RunHeading(c);
  // Command 2 goes the way of the plan's runner.
  kick.commandHeading = runner ? AiPlayer::GetHeadingToPlayer(p, runner) : kick.aimHeading;

  const float gridFacing = GridFacing(c);
  // A followed plan plays the through kind when the target has come nearer since the previous
  // plan, by a factor below 2.5. From 900 down to 600 the ratio is 1.5 and passes. The previous
  // heading must also lie within 30 degrees of the grid's facing. The test for a distance above 0
  // comes before the divisions.
  bool through = c.plan.follow && primary->distance < 640.0f && primary->distance > 0.0f &&
                 c.plan.previousDistance / primary->distance > 1.0f &&
                 c.plan.previousDistance / primary->distance < 2.5f &&
                 AbsWrap(c.plan.previousHeading - gridFacing) < 0.0833333f;
  bool toRunner = false;
  if (c.plan.fromTactic && runner) {
    const float offsideZ = c.analysis.offsideZ;
    // The runner must be within 480 of the offside line, more than 160 away and within 135 degrees
    // of the facing.
    if (c.difficulty.level > 0 && c.analysis.progress > 0.4f && std::fabs(runner->Position()->z - offsideZ) < 480.0f &&
        AIManager::GetPlayerGroupKind(runner) != 0 && option.runnerDistance > 160.0f &&
        AbsWrap(option.runnerHeading - option.gridFacing) < 0.375f) {
      toRunner = true;
    } else {
      // The first opponent is read after the count has been tested. He must be within 480 of the
      // runner and more than 120 degrees off the facing, with the pass itself less than a quarter
      // turn off it.
      if (AbsWrap(primary->heading - option.gridFacing) < 0.25f && option.opponentCount > 0 &&
          option.opponents[0].runnerDistance < 480.0f &&
          AbsWrap(option.opponents[0].runnerHeading - option.gridFacing) > 1.0f / 3.0f)
        through = true;
      Vec3 runTarget;
      if (specialRunTarget(runner, &runTarget)) {
        const PosAnaPlayerInfo* info = gridRecord(c, runner);
        const float gridDistance = info ? info->distance : DistanceTo(p, *runner->Position());
        const float direction = info ? info->heading : AiPlayer::GetHeadingToPlayer(p, runner);
        // For a special run any one of three is enough: the runner is near, he is more than a
        // quarter turn off the facing, or he is already as close to the offside line as his run's
        // target.
        if (gridDistance < 480.0f || AbsWrap(direction - gridFacing) > 0.25f ||
            std::fabs(runner->Position()->z - offsideZ) <= std::fabs(runTarget.z - offsideZ))
          through = true;
      }
    }
  }
  if (AIManager::GetPlayerGroupKind(p) == 0) through = false;
  // The order ranks the kinds: a restart overrides the rest, and the through kind overrides the
  // pass to the runner.
  if (SetPlayRestartTaken())
    kick.subKind = 3;
  else if (through)
    kick.subKind = 2;
  else if (toRunner)
    kick.subKind = 1;
  else
    kick.subKind = 0;
  // Full power at 1920, so a pass of 960 takes 0.5.
  kick.power = Clamp01(d * 0.0005208334f);
  // Whole up to 800, half at 1440 and nothing from 2080, then scaled by the pass weight.
  score = (1.0f - Clamp01((d - 800.0f) * 0.00078125f)) * c.inputs.passWeight;
  // With another kind as second choice, the pass must be urged by both a blocked path and
  // pressure; either at 0 removes it.
  if (c.plan.secondaryKind != PLAN_PASS) score *= c.inputs.blockedPath * c.inputs.pressure;
  return true;
}

void PassState::Enter(const CarrierContext& c, VirtualPad&) {
  CARRIER_logEnter(c, "pass");
  const float rate = c.difficulty.actionErrorRate;
  // Up to 10 degrees either way at an error rate of 1.
  kick.aimError = SignedDraw() * 0.02777778f * rate;
  kick.powerError = SignedDraw() * 0.1f * rate;
  if (c.difficulty.level == 0) {
    kick.aimError = CARRIER_levelZeroError(kick.aimError, 0.02777778f);
    kick.powerError = CARRIER_levelZeroError(kick.powerError, 0.1f);
  }
  // Kinds 2 and 3 hold no button: the first is sent as a press request alone, the second leaves
  // the kick to the one-two.
  kick.powerReached = kick.subKind >= 2 ? 1 : 0;
}

void PassState::Update(const CarrierContext& c, VirtualPad& pad) {
  if (kick.subKind == 3) {
    // The one-two takes the kick over: a pass at the runner.
    SetOneTwoReturn(SETPLAY_RETURN_PASS);
    return;
  }
  const bool toRunner = kick.subKind == 1;
  const int32_t command = toRunner ? ACTIONCMD_THROUGH_PASS : ACTIONCMD_PASS;
  const bool release = kick.subKind == 0 || kick.subKind == 1;
  if (release) CARRIER_rebuildLostKick(kick, c, pad, command);
  CARRIER_kickPattern(kick, c, pad, toRunner ? 1 : 0, command, 1, 0.01f, release, passRequest);
}

void PassState::Hash(StateHasher& h) const {
  CarrierState::Hash(h);
  kick.Hash(h);
}

// ---------------------------------------------------------------------------------------------------
// LongBallState

namespace {
bool longBallRequest(AiPlayer* p, const CarrierKick& k, float heading, float power, bool release) {
  // The lofted kind is sent at a fixed full power, though its button is still held to time the
  // release.
  if (k.subKind == 1) return AiPlayer::RequestCommand11(p, heading, 1.0f, release);
  return AiPlayer::RequestCommand10(p, heading, power, release);
}
}  // namespace

void LongBallState::Reset() {
  score = 0.0f;
  kick.Clear();
}

bool LongBallState::Evaluate(const CarrierContext& c, VirtualPad&, bool continuing) {
  if (continuing) {
    kick.aimHeading = kick.runHeading = ReferenceHeading(c);
    return true;
  }
  score = 0.0f;
  const bool advance = c.PlanIs(PLAN_ADVANCE);
  // Inside the clearance zone an advance plan belongs to ClearState, which requires that zone, so
  // the two do not compete for one plan.
  if (advance && c.inputs.clearanceZone) return false;
  if (!advance && !c.PlanIs(PLAN_PASS)) return false;
  if (kickOver(c, CARRIER_STATE_LONG_BALL)) return false;
  // Both attacking zones are left to CrossState, which needs one of them.
  if (c.analysis.attackingZone || c.analysis.wideAttackingZone || !c.OnBall()) return false;
  const TargetDescriptor* primary = Primary(c);
  // A target more than 120 degrees off the grid's facing is refused, so no long ball is played
  // backwards.
  if (!primary || AbsWrap(primary->refHeading - GridFacing(c)) > 1.0f / 3.0f) return false;
  kick.aimHeading = primary->refHeading;
  kick.runHeading = RunHeading(c);
  const float d = primary->distance;
  const OptionContext& option = c.plan.snapshotA.context;
  if (advance)
    kick.subKind = 0;
  else
    kick.subKind = c.plan.fromTactic && d < 1600.0f && option.runnerDistance > 480.0f &&
                           AbsWrap(option.runnerHeading - option.gridFacing) < 0.25f
                       ? 1
                       : 0;
  if (SetPlayRestartTaken()) kick.subKind = 2;
  const PassEvaluator* e = c.carrier && c.carrier->team ? PassEvaluator::ForTeam(c.carrier->team->index) : nullptr;
  // Without an evaluator for the team the ball is hit at full power; the floor of 0.2 holds for
  // short distances.
  kick.power = Clamp(e ? e->LobPowerForDistance(d, kick.aimHeading) : 1.0f, 0.2f, 1.0f);
  // For a pass plan the term is 0 up to 760, 0.25 at 960 and full from 1560, the reverse of
  // PassState, whose score falls with distance. An advance plan starts at 1.
  score = advance ? 1.0f : Clamp01((d - 960.0f) * 0.00125f + 0.25f) * c.inputs.longWeight;
  if (c.plan.secondaryKind != PLAN_PASS) score *= c.inputs.blockedPath * c.inputs.pressure;
  return true;
}

void LongBallState::Enter(const CarrierContext& c, VirtualPad&) {
  CARRIER_logEnter(c, "long ball");
  const float rate = c.difficulty.actionErrorRate;
  // Up to 8 degrees either way at an error rate of 1.
  kick.aimError = SignedDraw() * 0.02222222f * rate;
  kick.powerError = SignedDraw() * 0.1f * rate;
  if (c.difficulty.level == 0) {
    kick.aimError = CARRIER_levelZeroError(kick.aimError, 0.02222222f);
    kick.powerError = CARRIER_levelZeroError(kick.powerError, 0.1f);
  }
  kick.powerReached = kick.subKind >= 2 ? 1 : 0;
}

void LongBallState::Update(const CarrierContext& c, VirtualPad& pad) {
  if (kick.subKind == 2) {
    // The one-two takes the kick over: a ball kicked into the runner's path.
    SetOneTwoReturn(SETPLAY_RETURN_KICK);
    return;
  }
  const bool lofted = kick.subKind == 1;
  CARRIER_rebuildLostKick(kick, c, pad, lofted ? ACTIONCMD_LOFTED_THROUGH : ACTIONCMD_LOB);
  CARRIER_kickPattern(kick, c, pad, lofted ? 4 : 3, lofted ? ACTIONCMD_LOFTED_THROUGH : ACTIONCMD_LOB, 1, 0.01f, true,
                      longBallRequest);
}

void LongBallState::Hash(StateHasher& h) const {
  CarrierState::Hash(h);
  kick.Hash(h);
}

// ---------------------------------------------------------------------------------------------------
// CrossState

namespace {
// Kinds 0 and 2 pass the release flag on; the others are complete with the press, so Update must
// not ask them for a release.
bool crossRequest(AiPlayer* p, const CarrierKick& k, float heading, float power, bool release) {
  switch (k.subKind) {
    case 1: return AiPlayer::RequestCommand5(p, heading, power, k.weight);
    case 2: return AiPlayer::RequestCommand6(p, heading, power, k.weight, release);
    case 3: return AiPlayer::RequestCommand7(p, heading, power, k.weight);
    case 4: return AiPlayer::RequestCommand8(p, heading, power, k.weight);
    default: return AiPlayer::RequestCommand4(p, heading, power, k.weight, release);
  }
}
}  // namespace

void CrossState::Reset() {
  score = 0.0f;
  kick.Clear();
}

bool CrossState::Evaluate(const CarrierContext& c, VirtualPad&, bool continuing) {
  if (continuing) {
    kick.aimHeading = kick.runHeading = ReferenceHeading(c);
    return true;
  }
  score = 0.0f;
  if (!c.PlanIs(PLAN_CROSS) || kickOver(c, CARRIER_STATE_CROSS)) return false;
  if (!(c.analysis.attackingZone || c.analysis.wideAttackingZone) || !c.OnBall()) return false;
  const TargetDescriptor* primary = Primary(c);
  if (!primary) return false;
  kick.aimHeading = primary->refHeading;
  kick.runHeading = RunHeading(c);
  // The wide zone decides first. Outside it, a pass weight above 0.9 and a target nearer than 1280
  // choose kind 4, and the rest fall to kind 0.
  if (c.analysis.wideAttackingZone)
    kick.subKind = 2;
  else if (c.inputs.passWeight > 0.9f && primary->distance < 1280.0f)
    kick.subKind = 4;
  else
    kick.subKind = 0;
  const PassEvaluator* e = c.carrier && c.carrier->team ? PassEvaluator::ForTeam(c.carrier->team->index) : nullptr;
  kick.power = Clamp01(e ? e->CrossDistanceFraction(primary->distance) : 1.0f);
  score = c.inputs.passWeight;
  // Scaled by the blocked path alone; unlike the pass and the long ball, a cross does not need
  // pressure.
  if (c.plan.secondaryKind != PLAN_CROSS) score *= c.inputs.blockedPath;
  return true;
}

void CrossState::Enter(const CarrierContext& c, VirtualPad&) {
  CARRIER_logEnter(c, "cross");
  const float rate = c.difficulty.actionErrorRate;
  // Up to 5 degrees either way at an error rate of 1, the tightest of the kicks here.
  kick.aimError = SignedDraw() * 0.01388889f * rate;
  kick.powerError = SignedDraw() * 0.1f * rate;
  if (c.difficulty.level == 0) {
    kick.aimError = CARRIER_levelZeroError(kick.aimError, 0.01388889f);
    kick.powerError = CARRIER_levelZeroError(kick.powerError, 0.1f);
  }
  // A crosser (trait 8) errs less.
  if (Traits(c.carrier) & 8) {
    // Applied after the level 0 tripling and its cap, so a crosser keeps his advantage at that
    // level too. The shot damps before the cap.
    const float f = Damping(c.carrier, 6);
    kick.aimError *= f;
    kick.powerError *= f;
  }
  // The high crosses (commands 4 and 6) arm only on their release, so they build power first and let go,
  // as the pass and the long ball do; the low and ground crosses are armed at once and need no power.
  kick.powerReached = kick.subKind == 0 || kick.subKind == 2 ? 0 : 1;
}

void CrossState::Update(const CarrierContext& c, VirtualPad& pad) {
  const bool release = kick.subKind == 0 || kick.subKind == 2;
  // The command is found by adding the kind to ACTIONCMD_CROSS, so the cross commands must stay
  // consecutive and in the order of the kinds.
  if (release) CARRIER_rebuildLostKick(kick, c, pad, ACTIONCMD_CROSS + kick.subKind);
  CARRIER_kickPattern(kick, c, pad, 5, ACTIONCMD_CROSS + kick.subKind, static_cast<int32_t>(kick.power), 0.01f, release,
                      crossRequest);
}

void CrossState::Hash(StateHasher& h) const {
  CarrierState::Hash(h);
  kick.Hash(h);
}

// ---------------------------------------------------------------------------------------------------
// ClearState

void ClearState::Reset() {
  score = 0.0f;
  aimHeading = runHeading = 0.0f;
}

bool ClearState::Evaluate(const CarrierContext& c, VirtualPad&, bool continuing) {
  if (continuing) {
    aimHeading = runHeading = ReferenceHeading(c);
    return true;
  }
  score = 0.0f;
  // The same advance plan that LongBallState takes elsewhere on the pitch; the clearance zone
  // splits it between them.
  if (!c.PlanIs(PLAN_ADVANCE) || !c.inputs.clearanceZone || kickOver(c, CARRIER_STATE_CLEAR) || !c.OnBall()) return false;
  aimHeading = ReferenceHeading(c);
  runHeading = RunHeading(c);
  score = 1.0f;
  return true;
}

// Draws no errors, so a clearance goes exactly along its aim and leaves the generator untouched.
void ClearState::Enter(const CarrierContext& c, VirtualPad&) { CARRIER_logEnter(c, "clear"); }

void ClearState::Update(const CarrierContext& c, VirtualPad& pad) {
  // No button is held and no release follows: the request is repeated on each tick while the touch
  // is due or the command runs, following the current aim.
  if (c.CommandActive(ACTIONCMD_CLEARANCE) || c.TouchDue()) {
    pad.SetStick(aimHeading, 1.0f);
    if (c.carrier) AiPlayer::RequestCommand12(c.carrier, aimHeading);
  } else {
    pad.SetStick(runHeading, 1.0f);
  }
}

void ClearState::Hash(StateHasher& h) const {
  CarrierState::Hash(h);
  // The headings are hashed here directly, since this behaviour keeps no CarrierKick.
  h.F32(aimHeading);
  h.F32(runHeading);
}
