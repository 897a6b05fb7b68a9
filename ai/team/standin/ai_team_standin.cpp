// Stand-in of the team AI until it exists: one player of each team goes for the ball (the first to
// reach it, or the nearest to the opponent who has it), and everybody else keeps his place in the
// team's shape (each as a positioning order that PLAY follows; now and then a forward makes a run), which follows the ball up and across the pitch and stands higher while the team has the
// ball. A player's top speed comes from his pace.
#include <algorithm>
#include <cmath>

#include "ai/team/interface.h"
#include "ai/actions/standin/standin.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/players/players.h"
#include "match/squads/formation.h"
#include "match/squads/team_sheet.h"
#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "match/players/player_tick.h"

namespace {

// The chaser is chosen afresh this often, so that two players at much the same distance do not take
// turns.
constexpr int32_t kChaserTicks = 6;

AiPlayer* g_chaser[2];
int32_t g_chosenAt[2];

bool ours(const AiPlayer* p, const AiTeam* t) { return p && p->team == t; }

void choose(int32_t team) {
  AiTeam* t = TEAM_get(team);
  if (!t) return;
  const AiPlayer* holder = g_ballSim.holder;
  AiPlayer* pick = nullptr;
  if (ours(holder, t)) {
    pick = nullptr;
  } else if (holder && holder == holder->team->goalkeeper) {
    // Nobody crowds a goalkeeper with the ball in his hands.
    pick = nullptr;
  } else if (holder) {
    pick = TEAM_findNearestPlayer(holder->Position(), team, 0, nullptr);
  } else {
    pick = t->firstToBall && t->firstToBall != t->goalkeeper ? t->firstToBall
                                                             : TEAM_findNearestPlayer(&g_ballSim.livePos, team, 0, nullptr);
  }
  g_chaser[team] = pick;
  g_chosenAt[team] = g_aiEngine.matchTick;
}

// The order of a player who goes for the ball: where he meets the loose ball, or just ahead of the
// opponent who has it, at full speed.
void chaserOrder(AiPlayer* p, PositioningOrder* o) {
  const AiPlayer* holder = g_ballSim.holder;
  Vec3 at = g_ballSim.livePos;
  if (holder && holder->team != p->team && holder->actor) {
    const Vec3 h = *holder->Position();
    const Vec3& v = holder->actor->velocity;
    at = {h.x + v.x * 6.0f, 0.0f, h.z + v.z * 6.0f};
  } else {
    int32_t ticks = 0;
    CHASE_getInterceptPoint(p, 150, &at.x, &at.z, &ticks);
  }
  at.y = 0.0f;
  FIELD_clampToPitch(&at);
  o->target = at;
  o->speed = p->actor->maxSpeed;
}

// Everybody else keeps his place in the shape: walking when near it, running when far.
void shapeOrder(AiPlayer* p, PositioningOrder* o) {
  Vec3 place = *p->Position();
  FORMATION_playerPlace(p, 0, &place);
  Vec3 onside;
  PLAYER_adjustPlaceOnside(p, &place, &onside);
  FIELD_clampToPitch(&onside);
  o->target = onside;
  const float far = std::sqrt(MATH_distSqXZ(p->Position(), &onside));
  o->speed = far > 480.0f ? p->actor->maxSpeed : std::fmin(3.0f, p->actor->maxSpeed);
}

void writeOrders(int32_t team) {
  AiTeam* t = TEAM_get(team);
  if (!t) return;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (!p || !p->actor || p == t->goalkeeper || p == g_ballSim.holder) continue;
    PositioningOrder o{};
    o.facePoint = g_ballSim.livePos;
    o.accel = 0.4f;
    o.moveMode = 1;
    if (g_chaser[team] == p)
      chaserOrder(p, &o);
    else
      shapeOrder(p, &o);
    AiPlayer::SetPositioningOrder(p, &o);
  }
}

// While the team has the ball, its most advanced outfield player off the ball makes a run at the goal
// now and then.
void startRuns(int32_t team) {
  AiTeam* t = TEAM_get(team);
  const AiPlayer* holder = g_ballSim.holder;
  if (!t || !holder || holder->team != t || g_aiEngine.gameState != AI_GS_IN_PLAY) return;
  if ((g_aiEngine.matchTick + team * 75) % 150 != 0) return;
  const float dir = t->side == 1 ? -1.0f : 1.0f;
  AiPlayer* runner = nullptr;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (!p || !p->actor || p == t->goalkeeper || p == holder || p->controller) continue;
    if (p->actionState.state != ACTIONSTATE_PLAY) continue;
    if (!runner || p->Position()->z * dir > runner->Position()->z * dir) runner = p;
  }
  if (!runner) return;
  Vec3 to = *runner->Position();
  to.z += dir * 480.0f;
  to.x *= 0.8f;
  FIELD_clampToPitch(&to);
  AiPlayer::StartRunToPoint(runner, &to, 100);
}

}  // namespace

void AIManager::MatchStart() {
  g_chaser[0] = g_chaser[1] = nullptr;
  g_chosenAt[0] = g_chosenAt[1] = -kChaserTicks;
}

void AIManager::Update() {
  const int32_t tick = g_aiEngine.matchTick;
  for (int32_t team = 0; team < 2; ++team) {
    AiTeam* t = TEAM_get(team);
    AiPlayer* c = g_chaser[team];
    const AiPlayer* holder = g_ballSim.holder;
    // A change of who has the ball, or a chaser who left the pitch, calls for a new choice at once.
    const bool keeperHolds = holder && holder == holder->team->goalkeeper;
    const bool stale = (c && (c->team != t || !c->actor)) ||
                       (holder && (ours(holder, t) || keeperHolds) != (c == nullptr)) || (!holder && !c);
    if (stale || tick - g_chosenAt[team] >= kChaserTicks) choose(team);
    writeOrders(team);
    startRuns(team);
  }
}

AiPlayer* AIManager::GetChaser(int32_t team) { return team == 0 || team == 1 ? g_chaser[team] : nullptr; }

bool TeamStrategy::GetPlayerTarget(AiPlayer* p, bool attack, Vec3* out) {
  if (!p || !p->team || !out) return false;
  static const float kDepth[4] = {0.95f, 0.62f, 0.34f, 0.1f};
  const FieldGeometry& f = g_fieldGeometry;
  const int32_t line = POSITION_line(p->role);
  const int32_t lane = POSITION_lane(p->role);
  const float own = p->team->side == 1 ? 1.0f : -1.0f;
  const float baseZ = own * kDepth[line < 0 || line > 3 ? 2 : line] * f.halfLength;
  const float baseX = (static_cast<float>(lane < 0 || lane > 4 ? 2 : lane) - 2.0f) * f.halfWidth * 0.32f;
  const Vec3& b = g_ballSim.livePos;
  // The shape closes up around the ball and moves up the pitch with it.
  float z = baseZ * 0.6f + b.z * 0.45f - own * (attack ? 380.0f : -60.0f);
  float x = baseX * 0.85f + b.x * 0.25f;
  const float limitZ = f.halfLength - 120.0f;
  z = std::clamp(z, -limitZ, limitZ);
  x = std::clamp(x, -(f.halfWidth - 100.0f), f.halfWidth - 100.0f);
  *out = {x, 0.0f, z};
  return true;
}

// The stand-in orders no runs.
bool TEAMAI_isOnRun(const AiPlayer*) { return false; }

float TEAMAI_getSpeedFactor(AiPlayer* p) {
  const float pace = static_cast<float>(AiPlayer::GetAttribute(p, 11, true));
  const float fatigue = p ? std::clamp(p->fatigueFactor, 0.8f, 1.0f) : 1.0f;
  return (5.4f + std::clamp(pace, 0.0f, 100.0f) * 0.022f) * fatigue;
}

// The stand-in's shape is worked out afresh at every call: nothing to start again.
void TeamStrategy::Init(int32_t) {}

// The phase-move row of the action-state table runs the player actions' stand-in until it is built.
void PHASEMOVE_update(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void PHASEMOVE_exit(AiPlayer*) {}

// The stand-in has no team controllers and no computer team manager: nobody is suggested for a
// substitution.
void TeamController::Create(AiTeam*) {}
void TeamController::Shutdown(AiTeam*) {}
void TeamController::SetupMatch(AiTeam*) {}
void TeamController::Reset(AiTeam*) {}
void TeamController::ReviewMentality(AiTeam*) {}
void TeamController::Update(AiTeam*) {}
void CPUMANAGER_setState(AiTeam*, int32_t) {}
void CPUMANAGER_update(AiTeam*) {}
void CPUMANAGER_updateDifficulty(AiTeam*) {}
float CPUMANAGER_getSubstitutionScore(int32_t, int32_t) { return 1000000.0f; }

// The team controller is not built: the computer sides' virtual pads are never pushed.
bool VirtualPad::GetStickDirection(int32_t, float*) { return false; }
float VirtualPad::GetStickMagnitude(int32_t) { return 0.0f; }
bool VirtualPad::GetPadFlag(int32_t) { return false; }
int32_t VirtualPad::GetNeutralTicks(int32_t) { return 0; }
