// Moving human controllers between team-mates. Every switch goes through CONTROL_switchPlayer, which
// moves a controller to a free player or exchanges two controllers of the same team.
#include <cmath>

#include "ai/defence/interface.h"
#include "ai/actions/interface.h"
#include "ai/kicks/interface.h"
#include "match/ball/ball.h"
#include "match/players/controllers.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"


namespace {

int32_t now() { return g_aiEngine.matchTick; }

int32_t notifySwitched(HumanController* c) {
  return CONTROL_onSwitched(c);
}

// A switchValue of -1 leaves the controller's tick and value from an earlier switch untouched.
void stampSwitch(HumanController* c, int32_t switchValue) {
  if (switchValue == -1) return;
  c->switchTick = now();
  c->switchValue = switchValue;
}

}  // namespace

// Returns 0 without changing anything when a player is missing, both are the same, their teams
// differ, or from has no controller. Otherwise the result is that of the last notification sent:
// for an exchange with notifyBoth, c's result replaces c2's. Both directions of the player and
// controller links are rewritten before a notification goes out, so CONTROL_onSwitched sees the
// finished arrangement.
int32_t CONTROL_switchPlayer(AiPlayer* from, AiPlayer* to, bool notifyBoth, uint8_t reason, int32_t switchValue) {
  if (!from || !to || from == to || from->team != to->team || !from->controller) return 0;
  HumanController* c = from->controller;
  // Read before to->controller is overwritten below; a controller found here decides between a
  // plain move and an exchange.
  HumanController* c2 = to->controller;
  int32_t result = 0;
  to->controller = c;
  stampSwitch(c, switchValue);
  to->controlTick = now();
  to->controlReason = reason;
  c->player = to;
  if (!c2) {
    from->controller = nullptr;
    result = notifySwitched(c);
  } else {
    // Two humans on one team: the controllers change places.
    from->controller = c2;
    c2->player = from;
    result = notifySwitched(c2);
    // In an exchange the displaced controller c2 is notified in any case, the arriving one just
    // when the caller asks for both.
    if (notifyBoth) result = notifySwitched(c);
  }
  // Two players without a team pass the equality test above, so the team can still be null here.
  if (to->team) to->team->subSuggestionDirty = 1;
  return result;
}

// Prefers an outfield player near the ball and falls back to the wider free search. When neither
// finds anyone, the controller stays with the leaving player. The -1 passed on keeps the
// controller's switch stamp as it was.
void CONTROL_moveFromLeavingPlayer(AiPlayer* p, uint8_t reason) {
  if (!p || !p->team || !p->controller) return;
  const int32_t team = p->team->index;
  // The leaving player has the controller, so the free searches never give him back.
  AiPlayer* to = TEAM_findNearestFreeOutfield(&g_ballSim.livePos, team, -1);
  if (!to) to = TEAM_findNearestFree(&g_ballSim.livePos, team, -1);
  if (to && to != p) CONTROL_switchPlayer(p, to, true, reason, -1);
}

// Counts the team's controllers in slot order, with n wrapped into the team's human count. With
// two humans, n = 3 gives the second one, and so does n = -1: the remainder -1 is raised by 2 to
// 1. Returns null when the slots hold fewer of the team's controllers than humanCount says.
HumanController* CONTROLLER_findNthOfTeam(int32_t n, int32_t team) {
  const AiTeam* t = TEAM_get(team);
  if (!t || t->humanCount <= 0) return nullptr;
  int32_t want = n % t->humanCount;
  if (want < 0) want += t->humanCount;
  for (int32_t i = 0; i < CONTROLLER_SLOTS; ++i) {
    HumanController* s = CONTROLLER_get(i);
    if (!s || !s->player || s->player->team != t) continue;
    if (want-- == 0) return s;
  }
  return nullptr;
}

// If p already has a different controller, CONTROL_switchPlayer exchanges the two, so no human is
// left without a player.
void CONTROL_giveToPlayer(int32_t n, AiPlayer* p) {
  if (!p || !p->team) return;
  HumanController* c = CONTROLLER_findNthOfTeam(n, p->team->index);
  if (!c || c == p->controller || !c->player) return;
  CONTROL_switchPlayer(c->player, p, true, 0, -1);
}

// Takes the controller of the human-controlled team-mate farthest from p, who is the one least
// likely to be missed near him. The controller of keep is left alone; false means there was no
// other to take.
bool CONTROL_pullToPlayer(AiPlayer* p, AiPlayer* keep) {
  if (!p || p->controller || !p->team || p->team->humanCount <= 0) return false;
  AiTeam* t = p->team;
  AiPlayer* best = nullptr;
  // Below any distance, so a candidate standing exactly at p's place still counts.
  float far = -1.0f;
  const int32_t n = TEAM_countedPlayers(t);
  for (int32_t i = 0; i < n; ++i) {
    AiPlayer* q = t->players[i];
    if (!q->controller || q == keep) continue;
    const Vec3* a = q->Position();
    const Vec3* b = p->Position();
    const float d = MATH_approxDist2D(a->x - b->x, a->z - b->z);
    if (d > far) {
      far = d;
      best = q;
    }
  }
  if (!best) return false;
  CONTROL_switchPlayer(best, p, true, 0, -1);
  return true;
}

// With several humans on the team, the kicker keeps his controller and another human's is pulled
// over. With a single human nobody is protected, so the kicker's own controller can follow the
// ball to p.
void CONTROL_pullOnBallGain(AiPlayer* p) {
  if (!p || p->controller || !p->team) return;
  AiPlayer* k = g_ballSim.kicker;
  if (k && k->team == p->team && p->team->humanCount > 1)
    CONTROL_pullToPlayer(p, k);
  else
    CONTROL_pullToPlayer(p, nullptr);
}

// Slots are served in order and each switch takes effect at once, so a later slot searches among
// the players the earlier ones have left free.
void CONTROL_giveAllToBall() {
  for (int32_t i = 0; i < CONTROLLER_SLOTS; ++i) {
    HumanController* s = CONTROLLER_get(i);
    AiPlayer* q = s ? s->player : nullptr;
    if (!q || !q->team) continue;
    AiPlayer* r = TEAM_findNearestFreeAllowing(&g_ballSim.livePos, q->team->index, q->role, true);
    if (r && r != q) CONTROL_switchPlayer(q, r, true, 0, -1);
  }
}

// ---------------------------------------------------------------------------------------------------
// Choosing a team-mate by direction, and the automatic switch

namespace {

// Distances are in pitch units and largestAngle is a fraction of a full turn, so 2/9 is 80
// degrees. The shift divides the distance error before scoring: 4 makes 16 units count as one
// point, 3 makes it 8 units.
struct DirectionalRow {
  float preferredAway, preferredOwn, minimum, maximum, largestAngle;
  int32_t shift;
};
// Indexed by the kind given to PLAYER_findDirectionalTeammate; kind 7 shares row 1.
constexpr DirectionalRow kDirectional[6] = {
    {512.0f, 512.0f, 96.0f, 2400.0f, 2.0f / 9.0f, 4},     {3200.0f, 720.0f, 720.0f, 4800.0f, 7.0f / 36.0f, 4},
    {3200.0f, 2400.0f, 1920.0f, 5600.0f, 1.0f / 9.0f, 4}, {512.0f, 512.0f, 480.0f, 2400.0f, 1.0f / 6.0f, 3},
    {2080.0f, 2080.0f, 720.0f, 3840.0f, 0.25f, 4},        {400.0f, 400.0f, 32.0f, 16000.0f, 0.125f, 3},
};


bool moveDirection(AiPlayer* p, float* d) { return p->controller && CONTROLLER_getMoveDirection(p->controller, d); }

float approxBetween(const Vec3* a, const Vec3* b) { return MATH_approxDist2D(b->x - a->x, b->z - a->z); }


// The free team-mate closest to the last toucher, leaving out p. The starting limit is a squared
// distance, about 956 units, so null comes back when nobody is nearer than that.
AiPlayer* nearestToToucher(AiPlayer* p) {
  AiPlayer* toucher = g_ballSim.lastToucher;
  if (!toucher) return nullptr;
  AiPlayer* best = nullptr;
  float bestSq = 914724.3125f;
  for (int32_t i = 0; i < TEAM_countedPlayers(p->team); ++i) {
    AiPlayer* q = p->team->players[i];
    if (q == p || q == toucher || q->controller) continue;
    const float sq = MATH_distSqXZ(toucher->Position(), q->Position());
    if (sq < bestSq) {
      bestSq = sq;
      best = q;
    }
  }
  return best;
}

// Outside play: the free outfield player nearest the centre spot.
AiPlayer* formationFallback(AiPlayer* p) {
  for (int32_t pass = 0; pass < 2; ++pass) {
    AiPlayer* best = nullptr;
    float bestScore = 0.0f;
    for (int32_t i = 0; i < TEAM_countedPlayers(p->team); ++i) {
      AiPlayer* q = p->team->players[i];
      if (q->role == 0 || (q->controller && q != p) || (pass == 0 && q == p)) continue;
      const Vec3* at = q->Position();
      const float score = std::sqrt(at->x * at->x + at->z * at->z);
      // The first candidate is accepted whatever its distance, since bestScore starts at 0 and
      // nothing could beat it.
      if (!best || score < bestScore) {
        best = q;
        bestScore = score;
      }
    }
    if (best && best != p) return best;
  }
  return p;
}

}  // namespace

// Steps through the three receivers, or the three markers for the defending team, so repeated
// calls cycle. Returns p himself when there is nobody to go to, which CONTROL_autoSwitch reads as
// no change.
AiPlayer* THROWIN_nextReceiver(AiPlayer* p) {
  ThrowInLists lists{};
  if (!p || !p->team || !THROWIN_getLists(&lists) || !lists.thrower->team) return p;
  const bool throwing = p->team == lists.thrower->team;
  AiPlayer* const* list = throwing ? lists.receivers : lists.markers;
  // The thrower may be listed among his own receivers; he hands any controller straight on, so he is
  // never the one to switch to.
  const auto takes = [&](const AiPlayer* q) {
    return q && q != lists.thrower && q->team == p->team && !q->controller;
  };
  int32_t at = -1;
  for (int32_t i = 0; i < 3; ++i)
    if (list[i] == p) at = i;
  for (int32_t k = 0; k < 3; ++k) {
    // From index 1 the order tried is 2, 0, and then 1, which is passed over as p's own place. A
    // player outside the list starts at index 0.
    const int32_t i = at < 0 ? k : (at + 1 + k) % 3;
    if (i != at && takes(list[i])) return list[i];
  }
  // The thrower's role matters for his own team alone; the other side has nobody to leave out.
  const int32_t skipRole = throwing ? lists.thrower->role : SKIP_NOBODY;
  AiPlayer* nearest = TEAM_findNearestFreePlayer(&g_ballSim.livePos, p->team->index, skipRole);
  return nearest ? nearest : p;
}

// Starts 480 units inside the goal line of the half p stands in, on the pitch's long axis. A
// deflected stick moves the point by up to 512 units across and 320 along.
void PLAYER_getStickAimPoint(AiPlayer* p, Vec3* out) {
  const float z = g_fieldGeometry.halfLength - 480.0f;
  *out = {0.0f, 0.0f, p->Position()->z >= 0.0f ? z : -z};
  float d = 0.0f;
  if (moveDirection(p, &d)) {
    float s = 0.0f, c = 0.0f;
    MATH_sinCos(d * 6.28318530718f, &s, &c);
    out->x += s * 512.0f;
    out->z += c * 320.0f;
  }
}

// Searches a cone of 45 degrees to either side of d and takes the nearest free team-mate. The
// starting limit is squared, so he must be within about 693 units of p.
AiPlayer* TEAM_findTeammateInDirection(AiPlayer* p, float d) {
  if (!p || !p->team) return nullptr;
  AiPlayer* best = nullptr;
  float bestSq = 480000.0f;
  const AiPlayer* toucher = g_ballSim.lastToucher;
  for (int32_t i = 0; i < TEAM_countedPlayers(p->team); ++i) {
    AiPlayer* q = p->team->players[i];
    if (q == p || q == toucher || q->controller) continue;
    if (std::fabs(ANGLE_wrap(AiPlayer::GetHeadingToPlayer(p, q) - d)) > 0.125f) continue;
    const float sq = MATH_distSqXZ(p->Position(), q->Position());
    if (sq < bestSq) {
      bestSq = sq;
      best = q;
    }
  }
  return best;
}

// Filters team-mates by distance and angle from origin, then takes the lowest score. anyAngle
// lifts the angle limit but keeps the distance limits.
AiPlayer* PLAYER_findDirectionalTeammate(AiPlayer* p, const Vec3* origin, float heading, int32_t kind, float x,
                                         bool anyAngle) {
  if (!p || !p->team || !origin) return nullptr;
  const DirectionalRow& row = kDirectional[kind == 7 ? 1 : kind >= 0 && kind < 6 ? kind : 0];
  float preferred;
  // A human-controlled player replaces the caller's heading with that of his stick's aim point,
  // and nearer team-mates score better.
  if (kind == 4 && p->controller) {
    Vec3 aim;
    PLAYER_getStickAimPoint(p, &aim);
    heading = AiPlayer::GetHeadingTo(p, &aim);
    preferred = 0.0f;
  } else if (kind == 7) {
    preferred = x * 4.0f;
  } else {
    const float ownGoal = p->team->side == 1 ? 0.0f : 0.5f;
    // A heading within 60 degrees of the side's reference heading uses the own distance, others
    // the away distance.
    preferred = std::fabs(ANGLE_wrap(heading - ownGoal)) <= 1.0f / 6.0f ? row.preferredOwn : row.preferredAway;
  }
  AiPlayer* best = nullptr;
  float bestScore = 2097152.0f;
  for (int32_t i = 0; i < TEAM_countedPlayers(p->team); ++i) {
    AiPlayer* s = p->team->players[i];
    // Skipping p's own role also removes p himself. Role 0 is considered for kind 0 alone.
    if (s->searchExcluded || s->role == p->role || (s->role == 0 && kind != 0)) continue;
    const float u = approxBetween(origin, s->Position());
    if (u < row.minimum || u > row.maximum) continue;
    const float a = std::fabs(ANGLE_wrap(ANGLE_headingXZ(origin, s->Position()) - heading));
    if (a > row.largestAngle && !anyAngle) continue;
    // The distance error is cut to whole points while the angle adds at most half a point, so the
    // angle separates candidates at similar distances. For kind 0, 600 units against a preferred
    // 512 gives 88 >> 4 = 5, and an angle of 0.1 makes 5.1.
    float score = a + static_cast<float>(static_cast<int32_t>(std::fabs(u - preferred)) >> row.shift);
    if (s->role == 0) score *= 1.5f;
    if (score < bestScore) {
      bestScore = score;
      best = s;
    }
  }
  return best;
}

// Returns 0 when nothing is done, 1 when another player was chosen and 2 when p is still the best
// choice. The game state picks the search, and a failed search falls through to the chase code in
// play or to the formation choice outside it.
int32_t CONTROL_autoSwitch(AiPlayer* p, bool apply) {
  if (!p || !p->team) return 0;
  const int32_t gs = g_aiEngine.gameState;
  if (g_ballSim.holder == p || (gs == AI_GS_GOALKICK && p->role == 0)) return 0;
  AiPlayer* q = nullptr;
  float d = 0.0f;
  AiPlayer* toucher = g_ballSim.lastToucher;
  if (g_aiEngine.restartTaker && (gs == AI_GS_CORNER || gs == AI_GS_GOALKICK || gs == AI_GS_FREEKICK)) {
    const bool stick = moveDirection(p, &d);
    // Without a stick direction the body's heading stands in, and the angle limit is dropped so
    // that it cannot rule anybody out.
    if (!stick) d = p->actor ? p->actor->heading : 0.0f;
    q = PLAYER_findDirectionalTeammate(p, p->Position(), d, 5, 0.0f, !stick);
  } else if (gs == AI_GS_THROWIN) {
    q = THROWIN_nextReceiver(p);
  } else if (toucher && toucher->team == p->team && toucher->controller) {
    if (moveDirection(p, &d)) {
      q = TEAM_findTeammateInDirection(p, d);
      // The second try looks from the toucher's place instead of p's and widens the cone from 45
      // to 80 degrees.
      if (!q) q = PLAYER_findDirectionalTeammate(p, toucher->Position(), d, 0, 0.0f, false);
    } else {
      q = nearestToToucher(p);
    }
  }
  if (!q) {
    if (gs == AI_GS_IN_PLAY)
      return CHASE_switchHumanPlayer(p, false, 1.0f) ? 1 : 0;
    q = formationFallback(p);
  }
  if (q == p) return 2;
  if (apply) CONTROL_switchPlayer(p, q, true, 0, -1);
  return 1;
}

AiPlayer* PLAYER_findNearestOpponent(const AiPlayer* p) {
  if (!p || !p->team || !p->team->opponent) return nullptr;
  return TEAM_findNearestPlayerAny(p->Position(), p->team->opponent->index, SKIP_NOBODY, nullptr);
}

// Tries an opponent close in front, then the opposing goalkeeper, then a team-mate. Opponents are
// judged against the way p's body is moving, while heading steers just the team-mate search.
AiPlayer* PLAYER_findTargetAhead(AiPlayer* p, float heading) {
  if (!p || !p->team || !p->team->opponent) return nullptr;
  const AiTeam* them = p->team->opponent;
  AiPlayer* t = g_ballSim.holder == p ? PLAYER_findNearestOpponent(p) : them->onBallPlayer;
  AiPlayer* k = them->goalkeeper;
  const float moving = PLAYER_bodyMoveHeading(p);
  const auto angleTo = [&](const AiPlayer* q) {
    return std::fabs(ANGLE_wrap(AiPlayer::GetHeadingToPlayer(p, q) - moving));
  };
  float b = 0.0f;
  if (t) {
    b = approxBetween(p->Position(), t->Position());
    const float a = angleTo(t);
    // The cone narrows with distance: 80 degrees under 144 units, 60 degrees under 384. An
    // opponent 200 units away at 70 degrees is therefore refused.
    if ((b < 144.0f && a < 2.0f / 9.0f) || (b < 384.0f && a < 1.0f / 6.0f)) return t;
  }
  if (k && FIELD_inTeamPenaltyArea(them->side, p->Position(), 0.0f) && (!t || b > 144.0f)) return k;
  AiPlayer* s = PLAYER_findDirectionalTeammate(p, p->Position(), heading, 0, 0.0f, false);
  // A team-mate found along heading must also lie within 80 degrees of the body's movement.
  return s && angleTo(s) < 2.0f / 9.0f ? s : nullptr;
}
