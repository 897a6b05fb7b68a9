// Where each player looks, which idles his body may play, and the indicator rows drawn under him. The
// look target is chosen again only after a countdown, so that heads do not flick about every tick; a
// shot toward a player's end turns his head to the ball at once.
#include <algorithm>
#include <bit>
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/team/interface.h"
#include "match/analysis/notify.h"
#include "match/ball/ball.h"
#include "match/rules/clock.h"
#include "match/players/controllers.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/analysis/stats.h"
#include "match/squads/subs.h"

namespace {

// Row flags of the action state that this pass reads.
constexpr uint32_t kNoHeadTarget = 0x4;
constexpr uint32_t kNoTurnClips = 0x200;
constexpr uint32_t kNoTurnOption = 0x400;
constexpr uint32_t kNoIdles = 0x800;
constexpr uint32_t kHeadOnBall = 0x1000;
constexpr uint32_t kHeadPoseSource = 0x2000;

int32_t gameState() { return g_aiEngine.gameState; }
int32_t actionState(const AiPlayer* p) { return p->actionState.state; }
uint32_t stateFlags(AiPlayer* p) { return ACTION_stateFlags(p); }
bool penaltyState() { return gameState() == AI_GS_PENALTY || gameState() == AI_GS_SHOOTOUT_KICK; }
int32_t sign(float v) { return v > 0.0f ? 1 : v < 0.0f ? -1 : 0; }
float octagonal(const Vec3* a, const Vec3* b) { return MATH_approxDist2D(a->x - b->x, a->z - b->z); }
float uniform() { return static_cast<float>(SIMRAND_get()) / 65535.0f; }

// The mode-6 point of the update that chose it; later updates of that mode look at the live ball.
struct MarkPoint {
  const AiPlayer* player;
  int32_t tick;
  Vec3 point;
};
// A single slot serves all players. A point counts only when both player and tick match, so the
// null player and tick -1 set here match nobody.
MarkPoint g_markPoint{nullptr, -1, {}};

// Goals of each team, as the rules count them.
void goalsOf(int32_t team, int32_t* ours, int32_t* theirs) {
  // Any team index other than 0 is read as the away side.
  int32_t home = 0, away = 0;
  RULES_getScores(&home, &away);
  *ours = team == 0 ? home : away;
  *theirs = team == 0 ? away : home;
}

// An indicator row lives one tick; its four values are floats, kept in the row's words bit for bit.
void post(AiPlayer* p, int32_t kind, float a, float b, float c, float d) {
  const int32_t v[4] = {std::bit_cast<int32_t>(a), std::bit_cast<int32_t>(b), std::bit_cast<int32_t>(c),
                        std::bit_cast<int32_t>(d)};
  NOTIFY_add(p, kind, 1, v);
}

}  // namespace

// Runs for each player just before PLAYER_updateBody in the team pass, so the turn-clip switch set
// here already governs PLAYER_steer in the same tick.
void PLAYER_updateLookAndIdles(AiPlayer* p) {
  if (!p || !p->actor) return;
  PlayerBody* b = p->actor;
  const uint32_t f = stateFlags(p);
  b->turnClipsEnabled = (f & kNoTurnClips) ? 0 : 1;
  b->turnOption = (f & kNoTurnOption) ? 0 : 1;
  if (!(f & kNoHeadTarget) && !p->headLookOverride && !p->lookSuppressed) {
    Vec3 target = g_ballSim.livePos;
    // A row with kHeadOnBall skips the chooser altogether: the target stays the live ball
    // position, without the chooser's minimum height, and the look countdown stands still.
    const bool have = (f & kHeadOnBall) || PLAYER_chooseLookTarget(p, &target);
    if (have) ACTION_setHeadTarget(p, &target, (f & kHeadPoseSource) != 0, 0.25f, 0.25f);
  }
  // The penalty states keep idles even where the row forbids them. Elsewhere the early return
  // leaves idleFlags as they were.
  if ((f & kNoIdles) && !penaltyState()) {
    b->idlesEnabled = 0;
    return;
  }
  // Enabled first and withdrawn below when the body is within 480 units of the landing point (480
  // squared is 230400). The flags are refreshed either way.
  b->idlesEnabled = 1;
  PLAYER_setIdleFlags(p);
  // Nobody idles where the ball is about to come down.
  if (gameState() == AI_GS_IN_PLAY && MATH_distSqXZ(&b->position, &g_ballSim.landingPos1) < 230400.0f)
    b->idlesEnabled = 0;
}

// Returns false when the head should get no target this tick. The caller must fill *out
// beforehand, because LOOK_PLAYER without a player returns true and leaves the point as it was.
bool PLAYER_chooseLookTarget(AiPlayer* p, Vec3* out) {
  if (!p || !p->actor || !out) return false;
  const BallSim& ball = g_ballSim;
  // These exits come before the countdown is touched, so a nearly still ball freezes the current
  // choice instead of using it up.
  if (g_aiEngine.clock.periodKind == 4 || ball.speedXZ < 1.0f) return false;
  if (gameState() != AI_GS_IN_PLAY) {
    *out = g_aiEngine.restartSpot;
  } else {
    const Vec3& pos = p->actor->position;
    p->lookCountdown -= 1;
    // A shot or long ball toward his own end turns the player's head to the ball straight away.
    if (actionState(p) != 28 && (ball.ballFlags & 0x100)) {
      // A sixth of the length is the distance from the halfway line to the edge of the middle
      // third: with a length of 6000 the middle third runs from -1000 to 1000.
      const float third = g_fieldGeometry.length / 6.0f;
      if (ball.kicker == p) {
        p->lookMode = LOOK_BALL;
        // Renewed on every update while the ball flag lasts, so the countdown cannot run out
        // meanwhile. Once the flag clears, it falls 4, 3, 2, 1, 0 and the fifth update chooses
        // afresh.
        p->lookCountdown = 5;
      } else if (sign(ball.ring.launchPos.z) == sign(pos.z) &&
                 std::fabs(ball.ring.launchPos.z) > std::fabs(g_fieldGeometry.thirdLineZ[0]) && std::fabs(pos.z) > third) {
        p->lookMode = LOOK_BALL;
        p->lookCountdown = 5;
      }
    }
    if (p->lookCountdown < 1) {
      // Gives 50 to 99 ticks. It is drawn before the cases split, so every new choice uses this
      // draw, even where the duration is then replaced.
      const int32_t r = SIMRAND_get() % 50 + 50;
      const float dx = pos.x - ball.livePos.x, dy = pos.y - ball.livePos.y, dz = pos.z - ball.livePos.z;
      const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
      // The goalkeeper and a player in state 2 keep these defaults: the ball, for the full
      // duration.
      p->lookMode = LOOK_BALL;
      p->lookCountdown = r;
      p->lookPlayer = nullptr;
      const bool keeper = p->team && p->team->goalkeeper == p;
      if (!keeper && actionState(p) != 2) {
        // Only the far case below reads this value, but it is drawn for all of them. Moving the
        // draw would shift the random sequence for everything that draws later.
        const float u = uniform();
        if (p->markObject && p->markObject->actor) {
          const Vec3& q = p->markObject->actor->position;
          p->lookMode = LOOK_MARK_AND_BALL;
          // A better attribute means more frequent checks: 0.5 gives 5 ticks, while 1.0 gives 0
          // and so a new choice on the very next update.
          p->lookCountdown = static_cast<int32_t>((1.0f - AiPlayer::GetAttributeScaled(p, 35, false)) * 10.0f);
          p->lookPlayer = nullptr;
          // The weight of the marked player is 0.9 at the ball, 0.95 at 480 units and 1.0 from 960
          // on. With the mark at x 1000 and the ball at x 0, a player 480 away looks at x 950.
          const float w = std::clamp(AiPlayer::GetDistanceToBall(p) / 960.0f, 0.0f, 1.0f) * 0.1f + 0.9f;
          g_markPoint = {p, g_aiEngine.matchTick,
                         {q.x * w + ball.livePos.x * (1.0f - w), q.y, q.z * w + ball.livePos.z * (1.0f - w)}};
        } else if (dist <= 1440.0f) {
          p->lookMode = LOOK_BALL;
          p->lookCountdown = r;
          p->lookPlayer = PLAYER_findNearestOpponent(p);
          const float g = p->lookPlayer ? octagonal(&pos, p->lookPlayer->Position()) : 9999.0f;
          const bool mateHolds = ball.holder && ball.holder->team == p->team;
          // The order of the tests matters: the random draw happens only when a team-mate holds
          // the ball more than 480 away, so reordering them changes how many numbers are used.
          if (mateHolds && dist > 480.0f && uniform() < 0.5f && p->lookPlayer && g < 480.0f) {
            p->lookMode = LOOK_PLAYER;
            p->lookCountdown = r / 2;
          }
        } else {
          // Unless a case below replaces it, this mode ends in the default branch and returns
          // false, so no head target is set until the countdown runs out.
          p->lookMode = LOOK_NONE;
          const bool ours = TEAM_hasPossession(p->team);
          // One draw is split into bands: below a the ball, from a to bnd the nearest opponent,
          // above that nothing. A draw of 0.2 picks the ball in possession but the opponent
          // otherwise. A ball higher than 112 is watched whatever the draw.
          const float a = ours ? 0.25f : 0.125f, bnd = ours ? 0.4f : 0.35f;
          if (u < a || ball.livePos.y > 112.0f) {
            p->lookMode = LOOK_BALL;
            p->lookCountdown = r / 2;
          } else if (u < bnd) {
            p->lookMode = LOOK_PLAYER;
            p->lookCountdown = r / 2;
            p->lookPlayer = PLAYER_findNearestOpponent(p);
          }
        }
      }
    }
    switch (p->lookMode) {
      case LOOK_BALL: *out = ball.livePos; break;
      case LOOK_LANDING: *out = ball.landingPos1; break;
      case LOOK_PLAYER:
        if (p->lookPlayer) *out = *p->lookPlayer->Position();
        break;
      case LOOK_OBJECT:
        if (!p->lookObject) return false;
        *out = *p->lookObject->Position();
        break;
      case LOOK_MARK_AND_BALL:
        *out = g_markPoint.player == p && g_markPoint.tick == g_aiEngine.matchTick ? g_markPoint.point : ball.livePos;
        break;
      default: return false;
    }
  }
  // Keeps the gaze off the ground: a ball lying at height 10 is looked at as if it were at 80.
  if (out->y < 80.0f) out->y = 80.0f;
  return true;
}

void PLAYER_setIdleFlags(AiPlayer* p) {
  if (!p || !p->actor) return;
  PlayerBody* b = p->actor;
  const int32_t gs = gameState();
  const int32_t st = actionState(p);
  // The flags are rebuilt from zero on every call, except in state 26 during a penalty, which
  // keeps those it had and gets none added below.
  if (!(penaltyState() && st == 26)) b->idleFlags = 0;
  const Vec3& spot = g_aiEngine.restartSpot;
  const auto farFlags = [&]() { return 0x10u | (p->stamina < 0.5f ? 0x8u : 0u); };
  switch (gs) {
    case AI_GS_KICKOFF:
      if (g_aiEngine.practiceMode != 0) {
        b->idleFlags |= 0x220;
      } else {
        b->idleFlags |= st == 8 ? 0x40u : st == 9 ? 0x80u : 0x20u;
        int32_t ours = 0, theirs = 0;
        if (p->team) goalsOf(p->team->index, &ours, &theirs);
        // Needs a deficit of two goals: 0-2 sets the flag, 1-2 does not. Without a team both
        // counts stay 0.
        if (theirs - ours >= 2) b->idleFlags |= 0x200;
      }
      break;
    case AI_GS_THROWIN: {
      const float o = octagonal(&b->position, &spot);
      if (st == 3 && o <= 1200.0f) {
        // Assigned rather than added, and returned at once, so the general throw-in flags below do
        // not mix in.
        b->idleFlags = g_aiEngine.practiceMode != 0 ? 0x205u : 0x5u;
        return;
      }
      b->idleFlags |= 0x3;
      // Within 720 units the total is 0x7. Farther out it is 0x13, or 0x1b when stamina is below
      // 0.5.
      b->idleFlags |= o <= 720.0f ? 0x4u : farFlags();
      break;
    }
    case AI_GS_CORNER:
    case AI_GS_FREEKICK: b->idleFlags |= 0x6; break;
    case AI_GS_GOALKICK:
    case AI_GS_IN_PLAY:
      b->idleFlags |= 0x3;
      // 518400 is 720 squared, the same limit as at a throw-in.
      b->idleFlags |= MATH_distSqXZ(&b->position, &spot) < 518400.0f ? 0x4u : farFlags();
      break;
    case AI_GS_PENALTY:
    case AI_GS_SHOOTOUT_KICK:
      if (st == 11 || st == 12)
        b->idleFlags |= 0x400;
      else if (st != 26)
        b->idleFlags |= 0x204;
      break;
    default: break;
  }
}

// The suggestion belongs to the team: the first player asked after it is marked dirty does the
// search, and the others only compare their index with the result. Even the suggested player gets
// true only with a yellow card or stamina below 0.5.
bool PLAYER_isSubstitutionSuggested(AiPlayer* p) {
  if (!p || !p->team) return false;
  AiTeam* t = p->team;
  if (t->subSuggestionDirty) {
    // Cleared before the time and substitution checks, so a request that comes too early is used
    // up and the old suggestion stays until the team is marked again.
    t->subSuggestionDirty = 0;
    const AiClock& c = g_aiEngine.clock;
    if (static_cast<float>(c.matchSeconds) > 0.6f * 2.0f * static_cast<float>(c.periodLength) &&
        SUBS_getRemaining(t->index) > 0) {
      int32_t best = 0;
      int32_t pick = -1;
      const int32_t n = TEAM_countedPlayers(t);
      // Slot 0 is passed over. The lowest score wins, and on a tie the earlier slot keeps it.
      for (int32_t i = 1; i < n; ++i) {
        AiPlayer* q = t->players[i];
        if (!q || q->substitutionRequested) continue;
        const TeamSheetPlayer* e = q->Entry();
        if (e && e->substituted) continue;
        const int32_t score = CPUMANAGER_getSubScore(t->index, q->index);
        // Only scores under a million count: the manager scores a player it would never take off that high.
        if (score >= 1000000) continue;
        if (pick < 0 || score < best) {
          best = score;
          pick = q->index;
        }
      }
      // With nobody to suggest the last suggestion stands.
      if (pick >= 0) t->subSuggestionIndex = pick;
    }
  }
  if (t->subSuggestionIndex != p->index) return false;
  const TeamSheetPlayer* e = p->Entry();
  if (e && e->yellowCard) return true;
  return p->stamina < 0.5f;
}

// Posts a marker row of kind 1 or 2 and then the status row of kind 0. Each early return after a
// marker drops only the status row.
void PLAYER_postIndicators(AiPlayer* p) {
  if (!p || !p->actor || !p->team) return;
  AiTeam* t = p->team;
  const BallSim& ball = g_ballSim;
  const int32_t h = t->humanCount;
  const int32_t gs = gameState();
  const bool special = gs == AI_GS_PENALTY || gs == AI_GS_SHOOTOUT_KICK || gs == AI_GS_LATE_PLAY;
  const AiPlayer* taker = g_aiEngine.restartTaker;
  if (p->actor->position.x > 13000.0f) return;  // parked off the pitch
  if (h > 1 && special && p != taker && p->role != 0) return;
  float s = 0.0f;
  if (p->controller) {
    s = PLAYER_isSubstitutionSuggested(p) ? 1.0f : 0.0f;
    const bool onBall = ball.holder == p || ball.lastToucher == p;
    post(p, onBall ? 2 : 1, static_cast<float>(CONTROLLER_getIndex(p->controller)), p->stamina * 100.0f, 0.0f, s);
    if (h > 1) {
      // With several humans on a team only the team's ball player shows the status row.
      const AiPlayer* b = ball.holder ? ball.holder : ball.lastToucher ? ball.lastToucher : ball.kicker;
      if (b && b->team == t) {
        // If the other side has the ball, the choice falls to this team's own last toucher. If
        // there is none either, every human-controlled player goes on to the status row.
        if (b != p) return;
      } else if (const AiPlayer* last = ball.lastTeamToucher[t->index]) {
        if (last != p) return;
      }
    }
  } else {
    if (h > 0) return;
    // A goalkeeper facing the other team's taker loses only his marker; the status row at the end
    // is still posted.
    const bool hide = special && p->role == 0 && taker && taker->team != t;
    if (!hide) {
      if (ball.lastToucher && ball.lastToucher->team == t) {
        if (ball.holder != p && ball.lastToucher != p) return;
        post(p, 2, 25.0f, p->stamina * 100.0f, 0.0f, 0.0f);
      } else {
        // The marker row goes to the team-mate closest to the ball among those challenging for it, else
        // to the goal-side defender.
        AiPlayer* marker = nullptr;
        float best = 0.0f;
        const int32_t n = TEAM_countedPlayers(t);
        for (int32_t i = 0; i < n; ++i) {
          AiPlayer* q = t->players[i];
          if (!q || !q->actor) continue;
          const int32_t st = q->actionState.state;
          if (st != 29 && st != 33 && st != 39) continue;
          const float d = MATH_distSqXZ(&q->actor->position, &ball.livePos);
          if (!marker || d < best) {
            marker = q;
            best = d;
          }
        }
        // Every player of the team runs the same scan and so finds the same marker, which leaves
        // one of them to go on. The goal-side test decides only when nobody is in a challenging
        // state.
        if (marker ? marker != p : !TEAM_isGoalSideDefender(t->index, p, 0)) return;
        post(p, 1, 25.0f, p->stamina * 100.0f, 0.0f, 0.0f);
      }
    }
    s = 0.0f;
  }
  post(p, 0, p->stamina, STATS_hasYellowCard(p) ? 1.0f : 0.0f, p->injured ? 1.0f : 0.0f, s);
}
