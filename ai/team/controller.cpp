// The team controller's attack context and phase choice, and the virtual pad.
#include "ai/team/controller.h"

#include <cmath>
#include <cstring>
#include <new>

#include "ai/actions/states/carrier_state.h"
#include "ai/kicks/commands/power_up.h"
#include "ai/team/attacking_play.h"
#include "ai/team/brain.h"
#include "ai/team/mentality.h"
#include "ai/team/tactic_manager.h"
#include "match/analysis/posana.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/determinism/state_hash.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"

namespace {

// Attack-phase weights: for phase p and depth zone z five samples of urgency at 0, 0.25, .. 1.
constexpr float kPhaseTable[ATTACK_PHASES][ATTACK_DEPTH_ZONES][5] = {
    {{0, 0, 0.3f, 0.05f, 0.01f},
     {0, 0, 0.5f, 0.2f, 0.1f},
     {0, 0.2f, 0.8f, 0.5f, 0.3f},
     {0.1f, 0.3f, 1, 0.6f, 0.5f},
     {1, 1, 1, 1, 1}},
    {{0, 0, 0, 0.1f, 1},
     {0, 0, 0.15f, 0.3f, 1},
     {0, 0, 0.15f, 0.3f, 1},
     {0, 0, 0.1f, 0.3f, 1},
     {0, 0, 0.01f, 0.05f, 0.5f}},
    {{1, 0.5f, 0, 0, 0},
     {1, 0.6f, 0.1f, 0, 0},
     {1, 0.7f, 0.3f, 0.1f, 0},
     {1, 0.6f, 0.1f, 0.05f, 0},
     {0.5f, 0.2f, 0.05f, 0.01f, 0}},
    {{}, {}, {}, {}, {1, 1, 1, 1, 1}},
    {{}, {0.4f, 0.2f, 0.1f, 0.01f, 0}, {1, 0.6f, 0.3f, 0.05f, 0}, {1, 0.6f, 0.3f, 0.05f, 0}, {}},
    {{}, {0.4f, 0.2f, 0.1f, 0.01f, 0}, {1, 0.6f, 0.3f, 0.05f, 0}, {1, 0.6f, 0.3f, 0.05f, 0}, {}},
    {{}, {}, {}, {}, {}},
    {{}, {}, {}, {}, {}},
};
// Ticks a phase is kept before MaybeChoosePhase draws again, counted from phaseTick and indexed by
// phase. Phase 2, the one a cleared context starts in, has the shortest hold, 180.
constexpr int32_t kPhaseHold[ATTACK_PHASES] = {300, 300, 180, 300, 350, 350, 400, 400};

// Per button: the power kind of its hold, its power-bar command and whether the bar shows its power.
struct ButtonRow {
  // Handed to POWERUP_compute, so it decides how fast a hold of this button builds power.
  int32_t powerKind;
  int32_t barCommand;
  // When false, the bar is still told the command but not the power.
  bool showsPower;
};
constexpr ButtonRow kButtons[PAD_BUTTONS] = {{1, 2, false}, {1, 2, false}, {1, 2, true}, {2, 1, true},
                                             {2, 1, false}, {2, 1, true},  {3, 4, true}};

// Each side's controller and the three objects it owns, in storage of their own sizes: nothing is
// allocated while a match runs.
struct Seat {
  // Raw aligned bytes: the objects are built here with placement new, so their destructors must be
  // called by hand and nothing may be freed.
  alignas(TeamController) unsigned char controller[sizeof(TeamController)];
  alignas(VirtualPad) unsigned char pad[sizeof(VirtualPad)];
  alignas(AttackingPlay) unsigned char play[sizeof(AttackingPlay)];
  alignas(TeamMentality) unsigned char mentality[sizeof(TeamMentality)];
};
// Indexed by team. A seat holds one live controller at a time, which is why Create destroys the
// old one before building in the same bytes.
Seat g_seats[2];

int32_t now() { return g_aiEngine.matchTick; }
float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
// True while the player dribbles or traps the ball, false for null. Update runs the attacking play
// only under this condition.
bool onBallState(const AiPlayer* p) {
  return p && (p->actionState.state == ACTIONSTATE_DRIBBLE || p->actionState.state == ACTIONSTATE_TRAP);
}

// The power a button held for that long gives for the kind of kick. The kinds are the power-up's own
// buttons: 1 a pass and 2 a lofted kick build at the pass rate, 3 a shot at the shot state's, as a
// human's shot button does.
float powerForHold(const AiPlayer* p, int32_t ticks, int32_t kind) {
  float power = 0.0f;
  POWERUP_compute(p, 0, ticks, kind, &power, nullptr);
  return power;
}

// Turns the team sheet's mentality word into the half of the urgency that doesn't depend on play:
// word 1 gives 1, word 2 gives 0, and another word or a missing sheet gives 0.5.
float mentalityFactorOf(int32_t team) {
  const TeamSheet* sheet = TEAMSHEET_get(team);
  const int32_t word = sheet ? sheet->mentality : 0;
  return word == 1 ? 1.0f : word == 2 ? 0.0f : 0.5f;
}

// Null for a side other than 0 or 1, a missing team or a team without a controller. The static pad
// queries rely on this to answer with neutral values.
const TeamController* controllerOf(int32_t side) {
  const AiTeam* t = side == 0 || side == 1 ? TEAM_get(side) : nullptr;
  return t ? t->controller : nullptr;
}
const VirtualPad* padOf(int32_t side) {
  const TeamController* c = controllerOf(side);
  return c ? c->Pad() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Virtual pad

VirtualPad::VirtualPad() {
  Reset(nullptr);
  // Reset leaves the tap powers alone, so they need their own first value here.
  for (float& t : tapPower_) t = 0.0f;
}

// Only records a request: the button counts as held after the next Update, and must be pressed
// again every tick to stay held.
void VirtualPad::PressButton(int32_t b, int32_t value) {
  if (b < 0 || b >= PAD_BUTTONS) return;
  // A button that was not held last tick starts a new kick, so the power left from the previous
  // one is dropped at once, before a behaviour can read it in this tick.
  if (!held_[b]) power_ = 0.0f;
  pressed_[b] = true;
  buttonValue_ = value;
}

bool VirtualPad::IsAnyButtonHeld() const {
  for (bool h : held_)
    if (h) return true;
  return false;
}

// A request for the coming Update. Several calls in one tick overwrite each other, and the last
// one wins.
void VirtualPad::SetStick(float heading, float weight) {
  stickRequested_ = true;
  stickHeadingRequest_ = heading;
  stickWeightRequest_ = weight;
}

void VirtualPad::SetSecondStickDirection(float heading) {
  secondStickRequested_ = true;
  secondHeadingRequest_ = heading;
  secondWeightRequest_ = 1.0f;
}

bool VirtualPad::GetStickDirection(float* outHeading) const {
  // Weight 0 means a neutral stick; Update stores exactly 0 then, so the equality test holds. The
  // caller's heading is left untouched.
  if (stickWeight_ == 0.0f) return false;
  if (outHeading) *outHeading = stickHeading_;
  return true;
}

bool VirtualPad::GetSecondStick(float* outHeading) const {
  if (secondWeight_ == 0.0f) return false;
  if (outHeading) *outHeading = secondHeading_;
  return true;
}

// Drops pending requests as well as current state, so nothing asked for before the reset shows up
// in the next Update. With a player the neutral stick faces the way his body moves, otherwise 0.
void VirtualPad::Reset(AiPlayer* player) {
  for (int32_t b = 0; b < PAD_BUTTONS; ++b) pressed_[b] = held_[b] = false;
  buttonValue_ = 0;
  power_ = 0.0f;
  holdTicks_ = 0;
  stickRequested_ = secondStickRequested_ = false;
  stickWeight_ = secondWeight_ = 0.0f;
  stickHeading_ = player ? PLAYER_bodyMoveHeading(player) : 0.0f;
  secondHeading_ = 0.0f;
  stickIdleTicks_ = secondStickTicks_ = 0;
  moveFlagRequest_ = moveFlag_ = false;
  stickWeightRequest_ = stickWeight_;
  stickHeadingRequest_ = stickHeading_;
  secondWeightRequest_ = secondWeight_;
  secondHeadingRequest_ = secondHeading_;
}

// Turns the requests made since the last call into the state the queries return, then clears them.
// It must run after the behaviours have made their requests, once a tick, since the hold and idle
// counters count calls.
void VirtualPad::Update(AiPlayer* player) {
  bool anyPressed = false;
  for (int32_t b = 0; b < PAD_BUTTONS; ++b) {
    // The power of a one-tick hold. The loop stops at the first pressed button, so the tap powers
    // of later buttons keep their earlier values during a press.
    if (player) tapPower_[b] = powerForHold(player, 1, kButtons[b].powerKind);
    if (!pressed_[b]) continue;
    anyPressed = true;
    // Counted before use: the first tick of a press is a hold of 1, the tenth a hold of 10. If
    // several buttons are pressed, the lowest index sets the power.
    holdTicks_ += 1;
    power_ = clamp01(powerForHold(player, holdTicks_, kButtons[b].powerKind));
    break;
  }
  // One tick without a press ends the hold, and the next press builds from 1 again.
  if (!anyPressed) holdTicks_ = 0;
  for (int32_t b = 0; b < PAD_BUTTONS; ++b) {
    held_[b] = pressed_[b];
    pressed_[b] = false;
  }

  if (stickRequested_) {
    stickWeight_ = stickWeightRequest_;
    stickHeading_ = ANGLE_wrap(stickHeadingRequest_);
    stickRequested_ = false;
    stickIdleTicks_ = 0;
  } else {
    // Without a request the stick springs back to neutral. Its heading follows the body, so code
    // that reads the heading alone still gets the player's own direction.
    stickWeight_ = 0.0f;
    stickHeading_ = player ? PLAYER_bodyMoveHeading(player) : 0.0f;
    ++stickIdleTicks_;
  }
  if (secondStickRequested_) {
    secondWeight_ = secondWeightRequest_;
    secondHeading_ = ANGLE_wrap(secondHeadingRequest_);
    // Counts consecutive ticks of use and returns to 0 when unused, the reverse of
    // stickIdleTicks_, which counts ticks without a request.
    ++secondStickTicks_;
    secondStickRequested_ = false;
  } else {
    secondWeight_ = secondHeading_ = 0.0f;
    secondStickTicks_ = 0;
  }
  // The flag lasts one tick unless it is requested again.
  moveFlag_ = moveFlagRequest_;
  moveFlagRequest_ = false;

  if (!player) return;
  // The dribble reads the stick through the player's move direction; the kick power goes into the
  // carrier's view only for a computer player, whose input is the pad's.
  if (onBallState(player) && player->controller == nullptr && IsAnyButtonHeld())
    CARRIER_state(player)->kickPower = power_;
  const int32_t side = player->team ? player->team->index : -1;
  // Only the lowest held button reaches the bar, the same one whose power was computed above.
  for (int32_t b = 0; b < PAD_BUTTONS; ++b) {
    if (!held_[b]) continue;
    POWERUP_setKind(side, kButtons[b].barCommand);
    if (kButtons[b].showsPower) POWERUP_setPower(side, power_);
    break;
  }
}

// Pending requests are fed in along with the settled state, because they decide what the next
// Update does. A new field that affects play belongs here too.
void VirtualPad::Hash(StateHasher& h) const {
  for (int32_t b = 0; b < PAD_BUTTONS; ++b) {
    h.U8(pressed_[b]);
    h.U8(held_[b]);
    h.F32(tapPower_[b]);
  }
  h.I32(buttonValue_);
  h.F32(power_);
  h.I32(holdTicks_);
  h.U8(stickRequested_);
  h.U8(secondStickRequested_);
  h.F32(stickWeightRequest_);
  h.F32(stickHeadingRequest_);
  h.F32(secondWeightRequest_);
  h.F32(secondHeadingRequest_);
  h.F32(stickWeight_);
  h.F32(stickHeading_);
  h.F32(secondWeight_);
  h.F32(secondHeading_);
  h.I32(stickIdleTicks_);
  h.I32(secondStickTicks_);
  h.U8(moveFlagRequest_);
  h.U8(moveFlag_);
}

bool VirtualPad::GetStickDirection(int32_t side, float* outHeading) {
  const VirtualPad* pad = padOf(side);
  return pad && pad->GetStickDirection(outHeading);
}
float VirtualPad::GetStickMagnitude(int32_t side) {
  const VirtualPad* pad = padOf(side);
  return pad ? pad->stickWeight_ : 0.0f;
}
bool VirtualPad::GetPadFlag(int32_t side) {
  const VirtualPad* pad = padOf(side);
  return pad && pad->moveFlag_;
}
// Comes from the attacking play, not the pad; false when the side has no controller or play.
bool VirtualPad::GetSprintFlag(int32_t side) {
  const TeamController* c = controllerOf(side);
  return c && c->Play() && c->Play()->SprintStarted();
}
float VirtualPad::GetPower(int32_t side) {
  const VirtualPad* pad = padOf(side);
  return pad ? pad->power_ : 0.0f;
}
// 0 also stands for a side without a pad, which reads the same as a stick moved in the last
// Update.
int32_t VirtualPad::GetNeutralTicks(int32_t side) {
  const VirtualPad* pad = padOf(side);
  return pad ? pad->stickIdleTicks_ : 0;
}

// ---------------------------------------------------------------------------------------------------
// Controller

TeamController::TeamController(int32_t team, int32_t tacticSource)
    : team_(team),
      playIdle_(1),
      carrier_(nullptr),
      lastToucherSeen_(nullptr),
      context_{},
      pad_(nullptr),
      play_(nullptr),
      tacticSource_(tacticSource),
      mentality_(nullptr) {
  FillContext(-1);
  // For another team number the three owned pointers stay null, hence the null checks before their
  // use in the other methods.
  if (team != 0 && team != 1) return;
  Seat& s = g_seats[team];
  // The pad has to exist before the play, which is handed its pointer.
  pad_ = new (s.pad) VirtualPad();
  play_ = new (s.play) AttackingPlay(team, TacticManager::Get(), pad_);
  mentality_ = new (s.mentality) TeamMentality(team);
}

TeamController::~TeamController() {
  if (pad_) pad_->~VirtualPad();
  if (play_) play_->~AttackingPlay();
  if (mentality_) mentality_->~TeamMentality();
  pad_ = nullptr;
  play_ = nullptr;
  mentality_ = nullptr;
}

// Finds the side by comparing the record with both teams, and uses that index as the team number
// and the tactic source. A record that is neither team's gets no controller.
void TeamController::Create(AiTeam* team) {
  for (int32_t i = 0; i < 2; ++i) {
    if (!team || TEAM_get(i) != team) continue;
    if (team->controller) Destroy(team);
    team->controller = new (g_seats[i].controller) TeamController(i, i);
  }
}

// Clearing the pointer makes a second call harmless and lets controllerOf report the side as
// having none.
void TeamController::Destroy(AiTeam* team) {
  if (!team || !team->controller) return;
  team->controller->~TeamController();
  team->controller = nullptr;
}

AiTeam* TeamController::TeamRecord() const { return TEAM_get(team_); }

// For example phase 0 in zone 3 at urgency 0.5 falls on the third sample and weighs 1. A phase or
// zone out of range weighs 0, so it can't be drawn.
float TeamController::PhaseWeight(int32_t phase, int32_t zone, float urgency) {
  if (phase < 0 || phase >= ATTACK_PHASES || zone < 0 || zone >= ATTACK_DEPTH_ZONES) return 0.0f;
  return AIMATH_sampleCurve(urgency, kPhaseTable[phase][zone], 5);
}

int32_t TeamController::PhaseHoldTicks(int32_t phase) {
  return phase >= 0 && phase < ATTACK_PHASES ? kPhaseHold[phase] : 0;
}

void TeamController::FillContext(int32_t phaseTick) {
  // Unset values read as all-ones (both flags set, zones -1, the mentality factor and the urgency not
  // a number) until the first analysis; the smoothed values, levels and the holding count start at 0.
  std::memset(&context_, 0xff, sizeof context_);
  // memset would leave -1 here, which is no valid index into the phase tables.
  context_.phase = 2;
  context_.phaseTick = phaseTick;
  context_.smoothedBallX = context_.smoothedBallZ = 0.0f;
  context_.stallLevel = context_.turnLevel = context_.pressure = 0.0f;
  context_.holdingTicks = 0;
}

void TeamController::ClearContext() { FillContext(-1); }

// Forgetting the last toucher makes the next touch in play count as a new possession, which
// refreshes the mentality factor and the phase.
void TeamController::Reset() {
  playIdle_ = 1;
  carrier_ = lastToucherSeen_ = nullptr;
  FillContext(now());
  if (pad_) pad_->Reset(nullptr);
  if (play_) play_->Reset();
  if (mentality_) mentality_->ResetForHalf();
}

void TeamController::UpdateMentality() {
  const AiTeam* t = TeamRecord();
  if (!t || t->humanCount > 0 || !mentality_) return;
  mentality_->Update();
}

// One tick of a side without human players: pick the carrier, refresh the context and phase, run
// the play, then settle the pad. With a human on the side nothing here runs, the pad included.
void TeamController::Update() {
  AiTeam* t = TeamRecord();
  if (!t || t->humanCount > 0) return;
  const BallSim& ball = g_ballSim;
  AiPlayer* lastToucher = ball.lastToucher;
  // When the ball was last touched by nobody or by the other side, the side's current player is its
  // player on the ball, as the team analysis has just named him: its holder, the goal-side defender
  // against an opposing holder, or its chaser of a loose ball. Its own last toucher may be long gone.
  AiPlayer* carrier = lastToucher && lastToucher->team == t ? lastToucher : t->onBallPlayer;
  // holdingTicks belongs to one carrier. It isn't cleared when he merely loses hold of the ball,
  // so it adds up his holding time until the carrier changes.
  if (carrier != carrier_) context_.holdingTicks = 0;
  carrier_ = carrier;

  const AiEngineState& e = g_aiEngine;
  if (e.gameState == AI_GS_IN_PLAY && carrier) {
    // The restart's kick puts the ball in play during the players' step, after this update, so the
    // first two ticks after the change are the two that follow the change's own tick.
    const bool restart = e.previousGameState != AI_GS_IN_PLAY && now() - e.stateChangeTick <= 2;
    if (restart) {
      lastToucherSeen_ = lastToucher;
      RestartContext(carrier, e.previousGameState == AI_GS_KICKOFF);
    } else if (lastToucher != lastToucherSeen_) {
      // The previous toucher decides: after an opponent's touch, or none on record, the context
      // starts afresh. A pass between two players of this side only updates lastToucherSeen_ and
      // keeps the running phase.
      if (lastToucher && (!lastToucherSeen_ || lastToucherSeen_->team != t)) NewCarrierContext(carrier);
      lastToucherSeen_ = lastToucher;
    }
    if (ball.holder == carrier) ++context_.holdingTicks;
    AnalyseContext(carrier);
    // The mean of the two, so a turn level of 0.6 with a factor of 0.5 gives 0.55. It must be set
    // before the phase choice, which samples the weights at it.
    context_.urgency = (context_.turnLevel + context_.mentalityFactor) / 2.0f;
    MaybeChoosePhase(carrier);
  }

  playIdle_ = 1;
  if (onBallState(carrier) && play_) {
    playIdle_ = 0;
    // Runs before the pad's Update, so the buttons and stick the play asks for take effect in this
    // same tick.
    play_->Update(carrier, &context_);
  }
  // Runs without a carrier too, so that the stick goes neutral and held buttons are let go.
  if (pad_) pad_->Update(carrier);
}

// The order matters: the analysis supplies zones and turn level, the urgency needs the turn level
// and the factor, and the choice needs them all. The factor is read from the sheet here and in
// NewCarrierContext only, and holds in between.
void TeamController::RestartContext(AiPlayer* carrier, bool fromKickOff) {
  context_.mentalityFactor = mentalityFactorOf(team_);
  AnalyseContext(carrier);
  context_.urgency = (context_.turnLevel + context_.mentalityFactor) / 2.0f;
  ChoosePhase(carrier, fromKickOff);
}

void TeamController::NewCarrierContext(AiPlayer* carrier) {
  context_.mentalityFactor = mentalityFactorOf(team_);
  AnalyseContext(carrier);
  context_.urgency = (context_.turnLevel + context_.mentalityFactor) / 2.0f;
  ChoosePhase(carrier, false);
}

void TeamController::AnalyseContext(AiPlayer* carrier) {
  const PosAnaGrid* grid = POSANA_getEngineGrid();
  const AiTeam* t = TeamRecord();
  if (!carrier || !t) return;
  const FieldGeometry& f = g_fieldGeometry;
  // The zones are measured from the grid's centre, or from the ball when there is no grid.
  const Vec3 origin = grid ? grid->centre : g_ballSim.livePos;
  AttackContext& c = context_;

  c.lateralZone = origin.x > 0.6f * f.halfWidth ? 0 : origin.x < -0.6f * f.halfWidth ? 2 : 1;
  const float length = 2.0f * f.halfLength;
  // The goal this side attacks: side 0 plays towards positive z.
  const float goalZ = t->side == 0 ? f.halfLength : -f.halfLength;
  const float depth = std::fabs(goalZ - origin.z);
  // Zones count up towards the attacked goal. With a length of 10000 the limits are 864, 4000,
  // 6000 and 9136, so a distance of 5000 is zone 2, and zone 0 is the last 864 units before the
  // side's own goal line.
  c.depthZone = depth < 864.0f             ? 4
                : depth < 0.4f * length    ? 3
                : depth < 0.6f * length    ? 2
                : depth <= length - 864.0f ? 1
                                           : 0;

  // The opponents the grid lists, seen from the grid's side.
  const int32_t view = grid && grid->team == team_ ? 1 : 0;
  bool opponentNear = false;
  float weighted = 0.0f;
  if (grid) {
    for (const PosAnaPlayerInfo& r : grid->players[view]) {
      if (!r.player || r.player->team == t) continue;
      if (r.distance < 800.0f) opponentNear = true;
      if (r.distance < 480.0f && grid->bins && r.bin >= 0 && r.bin < grid->dirCount) {
        // 1 up to 160 units away, falling to 0 at 480. At 320 it is 0.5, which with a front weight
        // of 1 adds 0.005, exactly what the pressure loses per analysis.
        const float closeness = clamp01(1.0f - (r.distance - 160.0f) * 0.003125f);
        weighted += 0.01f * closeness * grid->bins[r.bin].frontWeight;
      }
    }
  }
  // Clearing is forced in zone 0 and ruled out from zone 2 up. In zone 1 it takes an opponent
  // within 800 units and a carrier of group kind 0 in slots 2 to 4.
  if (c.depthZone == 0) {
    c.mustClear = 1;
  } else if (c.depthZone >= 2) {
    c.mustClear = 0;
  } else {
    const int32_t lane = AIManager::GetPlayerSlotValue(carrier);
    c.mustClear = opponentNear && AIManager::GetPlayerGroupKind(carrier) == 0 && lane >= 2 && lane <= 4 ? 1 : 0;
  }
  // Either the range test passes or the origin is in zone 4 within 768 units of the pitch's long
  // axis.
  c.shootingPosition = AiPlayer::IsInAttackingRange(carrier, nullptr) ||
                               (std::fabs(origin.x) < (1056.0f + 480.0f) / 2.0f && c.depthZone == 4)
                           ? 1
                           : 0;

  const bool holder = g_ballSim.holder == carrier;
  const float d = holder && grid ? std::fabs(ANGLE_wrap(PLAYER_bodyMoveHeading(carrier) - grid->baseHeading)) : 0.0f;
  const Vec3& ball = g_ballSim.livePos;
  // Moves 1% of the gap per analysis, so the smoothed position trails the ball and the distance
  // between them tells how far play has moved lately.
  c.smoothedBallX += (ball.x - c.smoothedBallX) * 0.01f;
  if (!holder) {
    const float e = std::fabs(ball.x - c.smoothedBallX);
    // A ball within 640 units of its smoothed x raises the level, by 0.0005 at 320; beyond that it
    // drops by 0.01, much faster than it can rise.
    c.stallLevel += e < 640.0f ? (1.0f - e / 640.0f) * 0.001f : -0.01f;
  } else {
    // Adds 0.0005 when d is 0 or 0.5 and takes off 0.0005 at 0.25; 0.125 and 0.375 leave it
    // unchanged.
    c.stallLevel += 0.001f * (4.0f * std::fabs(0.25f - d) - 0.5f);
  }
  c.stallLevel = clamp01(c.stallLevel);
  c.smoothedBallZ += (ball.z - c.smoothedBallZ) * 0.01f;
  // Without the ball held, a gap of 0 in z adds 0.01, 320 changes nothing and 640 takes off 0.01.
  // For a holder d = 0 takes off 0.0005, 0.25 changes nothing and 0.5 adds 0.0005.
  if (!holder)
    c.turnLevel -= 0.003125f * (std::fabs(ball.z - c.smoothedBallZ) - 320.0f) * 0.01f;
  else
    c.turnLevel += 0.001f * (2.0f * d - 0.5f);
  c.turnLevel = clamp01(c.turnLevel);
  // Opponents add pressure only while the carrier holds the ball; otherwise it just fades.
  c.pressure = clamp01(holder ? c.pressure - 0.005f + weighted : c.pressure - 0.005f);
}

void TeamController::ChoosePhase(AiPlayer*, bool restartBias) {
  AttackContext& c = context_;
  int32_t chosen = c.phase;
  // Clearing beats shooting, and both skip the random draw.
  if (c.mustClear) {
    chosen = ATTACKPHASE_CLEAR;
  } else if (c.shootingPosition) {
    chosen = ATTACKPHASE_SHOOT;
  } else {
    bool available[ATTACK_PHASES];
    for (bool& a : available) a = true;
    const float halfWidth = g_fieldGeometry.halfWidth;
    // Both the current zone and the smoothed x must be out wide, so a brief trip to the flank
    // doesn't open phases 4 and 5. Phase 5 is then open on the positive x side, phase 4 on the
    // other.
    const bool wide = (c.lateralZone == 0 || c.lateralZone == 2) && std::fabs(c.smoothedBallX) > 0.7f * halfWidth;
    if (!wide) {
      available[4] = available[5] = false;
    } else if (c.smoothedBallX > 0.0f) {
      available[4] = false;
    } else {
      available[5] = false;
    }
    float weight[ATTACK_PHASES];
    float sum = 0.0f;
    for (int32_t p = 0; p < ATTACK_PHASES; ++p) {
      weight[p] = available[p] ? PhaseWeight(p, c.depthZone, c.urgency) : 0.0f;
      // Makes phase 2 likelier, not certain. In zone 2 at urgency 0.5, away from the flanks, the
      // weights 0.8, 0.15 and 0.3 become 0.8, 0.15 and 1, lifting its share from 24% to about 51%.
      if (p == 2 && restartBias) weight[p] = 1.0f;
      sum += weight[p];
    }
    // If no phase has weight, the current one stays and no random number is used up.
    if (sum > 0.0f) {
      const float r = static_cast<float>(SIMRAND_get()) / 65535.0f;
      float running = 0.0f;
      // Walks the running shares until they pass r. With shares 0.64, 0.12 and 0.24, a draw of 0.7
      // passes phase 0 and stops at phase 1, where the sum is 0.76.
      for (int32_t p = 0; p < ATTACK_PHASES; ++p) {
        if (weight[p] <= 0.0f) continue;
        running += weight[p] / sum;
        chosen = p;  // a draw at the very top (r = 1) keeps the last phase with weight
        if (running > r) break;
      }
    }
  }
  // Drawing the same phase again keeps its old start tick, except at a biased restart, so an
  // expired hold stays expired and the next tick draws again.
  if (chosen != c.phase || restartBias) c.phaseTick = now();
  c.phase = chosen;
}

void TeamController::MaybeChoosePhase(AiPlayer* carrier) {
  const AttackContext& c = context_;
  // A phase survives only while its hold lasts, no clearance is due, and being in a shooting
  // position agrees with being in the shooting phase, so entering or leaving that position forces
  // a new choice at once.
  bool keep = now() - c.phaseTick <= PhaseHoldTicks(c.phase) && !c.mustClear &&
              (c.shootingPosition != 0) == (c.phase == ATTACKPHASE_SHOOT);
  switch (c.phase) {
    // Further conditions on the ball's place: a phase also ends early when play leaves the zones
    // it is meant for, such as phase 4 on reaching lateral zone 0.
    case 0: keep = keep && c.depthZone > 1; break;
    case 4: keep = keep && c.lateralZone != 0; break;
    case 5: keep = keep && c.lateralZone != 2; break;
    case 6:
    case 7: keep = keep && c.depthZone <= 1; break;
    default: break;
  }
  if (!keep) ChoosePhase(carrier, false);
}

void TeamController::Hash(StateHasher& h) const {
  h.I32(team_);
  h.I32(playIdle_);
  h.Player(carrier_);
  h.Player(lastToucherSeen_);
  const AttackContext& c = context_;
  h.I32(c.phase);
  h.I32(c.phaseTick);
  h.U8(c.mustClear);
  h.U8(c.shootingPosition);
  h.I32(c.lateralZone);
  h.I32(c.depthZone);
  h.F32(c.smoothedBallX);
  h.F32(c.stallLevel);
  h.F32(c.smoothedBallZ);
  h.F32(c.turnLevel);
  h.F32(c.pressure);
  h.I32(c.holdingTicks);
  h.F32(c.mentalityFactor);
  h.F32(c.urgency);
  h.I32(tacticSource_);
  // A presence flag goes in before each owned object, so a missing one differs from one that is
  // there.
  h.U8(pad_ != nullptr);
  if (pad_) pad_->Hash(h);
  h.U8(mentality_ != nullptr);
  if (mentality_) mentality_->Hash(h);
  h.U8(play_ != nullptr);
  if (play_) play_->Hash(h);
}

void CONTROLLER_hashRecords(StateHasher& h) {
  // Both sides are fed in fixed order, each with its own presence flag.
  for (int32_t t = 0; t < 2; ++t) {
    const TeamController* c = controllerOf(t);
    h.U8(c != nullptr);
    if (c) c->Hash(h);
  }
}
