/*
 * Picks the contact move for a queued kick, so that a receiver or carrier can strike the ball
 * directly. FIRSTTIME_chooseStrike snapshots the player and his live command in a Situation,
 * rejects cases where a strike must wait, then hands over to choosePass (passes and point kicks)
 * or chooseShot. Both walk a fixed order of candidates, mixing kick table searches with named
 * moves, and the first that passes its tests wins, so reordering the calls changes play. The
 * StrikeChoice is scratch space along the way: its contents count only when the call returns true.
 */
#include "ai/actions/states/first_time.h"

#include <cmath>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/interface.h"
#include "ai/actions/moves/kick_moves.h"
#include "ai/actions/moves/trap_moves.h"
#include "ai/actions/states/action_maths.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/strike.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/team/interface.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

float wrap(float a) { return Animation::SEQ_wrap(a); }
float absf(float v) { return v < 0.0f ? -v : v; }

// The higher of the ball's present height and its peak height, so a ball that is still low but
// rising already counts as a high one.
float ballTop() { return std::fmax(g_ballSim.livePos.y, BALL_getPeakHeight()); }
// The cast to unsigned comes before the remainder, so a negative stored value still gives 0 to 99.
int32_t flightRandom() { return static_cast<int32_t>(static_cast<uint32_t>(g_ballSim.flightRandom) % 100u); }
// A player who is not on the ball counts as having no touches, so a receiver passes the same
// untouched tests as a carrier before his first touch.
int32_t touches(AiPlayer* p) { return CARRIER_onBall(p) ? CARRIER_state(p)->touchCount : 0; }
bool touched(AiPlayer* p) { return touches(p) > 0; }
float distTo(const AiPlayer* p, const Vec3& at) { return std::sqrt(MATH_distSqXZ(p->Position(), &at)); }
float pressure(const AiPlayer* p) { return AiPlayer::GetOpponentPressure(p, 0, nullptr, nullptr, -1); }
Vec3 attackedGoal(const AiPlayer* p) {
  return {0.0f, 0.0f, AiPlayer::GetAttackDirSign(p) * g_fieldGeometry.halfLength};
}
float ballToGoal(const AiPlayer* p) {
  const Vec3 goal = attackedGoal(p);
  return std::sqrt(MATH_distSqXZ(&g_ballSim.livePos, &goal));
}
// The dribble's instance while it drives the player's body (his current gameplay instance), else null.
const DribbleInstance* currentDribble(const AiPlayer* p) {
  // This reads the actor's pending instance; one of another type gives null, which callers take as
  // no dribble to wait for.
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr ? DRIBBLE_asInstance(a->Pending().Get()) : nullptr;
}
bool playsTrap(const AiPlayer* p) {
  // The type hash is worked out once, on the first call, and kept for later ones.
  static const uint32_t kTrapInstanceId = Animation::SEQ_typeHash("TrapInstance");
  const Animation::MatchActor* a = ACTION_actor(p);
  const Animation::SequenceInstance* i = a != nullptr ? a->Pending().Get() : nullptr;
  return i != nullptr && i->TypeId() == kTrapInstanceId;
}

// No gameplay instance, or one past its first ticks: only the dribble's instance counts its ticks, so
// another instance (the trap's) is taken as none.
bool dribbleOlderThan(const AiPlayer* p, int32_t ticks) {
  // With a limit of 10, a dribble at tick 10 still fails and tick 11 passes.
  const DribbleInstance* d = currentDribble(p);
  return d == nullptr || d->tickCount > ticks;
}

// What a search needs of the player and his command.
struct Situation {
  AiPlayer* p;
  const ActionCommandSlot* slot;
  float speed;
  // Speed below 3. searchMove tests the same threshold for itself, so the two must change together
  // or the heading base and the chosen move set will disagree.
  bool standing;
  int32_t style;
  float base;          // the play heading the relative direction is taken from
  // Tested both as bits and as a whole value: choosePass compares it with exactly 4, which leaves
  // out the near point kick's 260 (4 plus 0x100).
  int32_t classFlags;  // 2 pass, 8 shot, 4 (or 260) point kick
  int32_t side;        // of the incoming ball: 0, 1 or 2
};

const ContactMove* cm(int32_t id) { return &g_contactMoves[id]; }

// A named move tested against the command's aim; openBelow tests only the window's top.
bool tryNamed(const Situation& s, StrikeChoice* c, int32_t id, int32_t alternate = -1, bool openBelow = false) {
  // The aim tested here is the command's own heading, not a direction relative to the run; a
  // negative alternate passes null, meaning there is no second move to try.
  return CONTACTMOVE_tryMove(s.p, s.slot->order.aimHeading, cm(id), c, alternate >= 0 ? cm(alternate) : nullptr,
                             openBelow);
}

// The kick the table answers for a request, in each of its timings until one meets the ball.
bool tryTimings(AiPlayer* p, uint32_t classFlags, float speed, float rel, int32_t foot, float curl, float power,
                StrikeChoice* c) {
  // Timings are tried in the order the table returns them. Each one overwrites the whole choice,
  // so after a failure it holds the last rejected clip and must not be read.
  const KickMoveEntry* found[KICKMOVE_CHOICES];
  const int32_t n = KICKMOVE_findTimings(classFlags, speed, rel, foot, curl, found, KICKMOVE_CHOICES);
  for (int32_t i = 0; i < n; ++i) {
    // A hard kick is not played with a touch clip meant for soft ones.
    if ((found[i]->flags & 0x40000u) != 0 && power > 17.0f) return false;
    *c = StrikeChoice{};
    // The choice has just been reset, so the clip and the relative direction have to be filled in
    // before the reach test runs on it.
    CONTACTMOVE_fill(found[i]->sequence, &c->move, nullptr);
    c->relativeDirection = rel;
    if (CONTACTMOVE_canMeetBall(p, c)) return true;
  }
  // Reached when the table has no entry or no timing meets the ball. The hard-kick test above ends
  // the search outright instead of going on to the next timing; the shot search passes a power of
  // 0 and so never trips it.
  return false;
}

// Turns the command's aim into the table's terms. Below speed 3 the run heading is replaced by the
// heading to the ball, and the speed is capped at 1.5, so 2.4 is searched as 1.5.
bool searchMove(const Situation& s, int32_t classFlags, StrikeChoice* c, int32_t side) {
  float speed = s.speed;
  const bool still = speed < 3.0f;
  if (still && speed > 1.5f) speed = 1.5f;
  const float base = still ? AiPlayer::GetHeadingToBall(s.p) : PLAYER_bodyMoveHeading(s.p);
  const float rel = wrap(s.slot->order.aimHeading - base);
  const int32_t foot = FIRSTTIME_searchFoot(s.p, side, rel);
  // Flag 0x2000 asks for the full-speed row from almost any movement. A speed of 2.4, already cut
  // to 1.5, becomes 7 here, but the direction still comes from the heading to the ball because
  // that base was chosen earlier.
  if ((classFlags & 0x2000) != 0 && speed > 0.5f) speed = 7.0f;
  return tryTimings(s.p, static_cast<uint32_t>(classFlags), speed, rel, foot, 0.0f, s.slot->order.launchSpeed, c);
}

// Heading the ball on across the run: not when the run and the ball come from either side of the aim
// and together turn it more than 0.5028 turn (only a forward run at speed is held to it).
bool headingChangeHolds(const Situation& s, int32_t style) {
  if (style != 0 || s.speed < 3.0f) return true;
  const float aim = s.slot->order.aimHeading;
  const float run = wrap(PLAYER_bodyMoveHeading(s.p) - aim);
  // The velocity is negated to give the direction the ball comes from, so both angles are measured
  // from the aim. With the run at 0.3 and the ball at -0.25 the signs differ and the sum is 0.55,
  // so the header is refused; at 0.3 and 0.2 they share a side and it is allowed.
  const float in = wrap(MATH_atan2(-g_ballSim.velocity.x, -g_ballSim.velocity.z) - aim);
  return (run < 0.0f) == (in < 0.0f) || absf(run) + absf(in) <= 0.5027778f;
}

// Style 1 has its own two headers and stops there. Styles 2 and 3 try theirs first, then fall
// through to the headers of style 0, since the heading test below passes any style but 0.
bool chooseHeader(const Situation& s, int32_t style, int32_t kickClass, StrikeChoice* c) {
  if (style == 1) return tryNamed(s, c, CM_4SP_BP_HEADER) || tryNamed(s, c, CM_0SP_HEADER_SHOT);
  if (style == 2 || style == 3) {
    if (tryNamed(s, c, style == 2 ? CM_4SP_SSL_HEADER : CM_4SP_SSR_HEADER) || tryNamed(s, c, CM_0SP_HEADER_SHOT))
      return true;
  }
  if (!headingChangeHolds(s, style)) return false;
  if (kickClass == 2)
    return tryNamed(s, c, CM_7SP_HEADER_PASS) || (s.speed < 7.0f && tryNamed(s, c, CM_3SP_CLOSE_HEADER_PASS));
  // Reached for every class but 2, so point kicks (4) and shots (8) share these headers. The 3SP
  // move is kept for speeds below 7.
  return tryNamed(s, c, CM_7SP_HEADER_SHOT_0_45) ||
         tryNamed(s, c, CM_7SP_HEADER_SHOT_90_135L, CM_7SP_HEADER_SHOT_90_135R) ||
         (s.speed < 7.0f && tryNamed(s, c, CM_3SP_HEADER_SHOT));
}

// Fails without a body or an active command, so the code that receives a Situation can use the
// slot without checking it again.
bool Setup(AiPlayer* p, Situation* s) {
  if (p == nullptr || p->actor == nullptr) return false;
  s->p = p;
  s->slot = ActionCommandSlot::Get(p);
  if (s->slot == nullptr || !s->slot->active) return false;
  s->speed = PLAYER_bodySpeed(p);
  s->standing = s->speed < 3.0f;
  s->style = AiPlayer::GetMoveStyle(p);
  // A standing player has no useful run heading, so his directions are taken from the line to the
  // ball.
  s->base = s->standing ? AiPlayer::GetHeadingToBall(p) : PLAYER_bodyMoveHeading(p);
  s->classFlags = FIRSTTIME_classFlags(p);
  s->side = FIRSTTIME_incomingSide(p);
  return true;
}

// Earlier steps take priority: a requested slide shot, the one-two, a touch volley, the general
// table searches, searches under pressure, and last the named moves for a pass or a point kick.
bool choosePass(const Situation& s, StrikeChoice* c) {
  AiPlayer* p = s.p;
  const KickOrder& o = s.slot->order;
  BallCarrierState* carrier = CARRIER_onBall(p) ? CARRIER_state(p) : nullptr;
  // The request is cleared only when a slide shot is found, so a failed attempt leaves it standing
  // for a later call.
  if (carrier != nullptr && carrier->slideShotRequested && FIRSTTIME_chooseSlideShot(p, c)) {
    carrier->slideShotRequested = 0;
    return true;
  }
  const int32_t flags = s.classFlags;
  // The taker of a running one-two meets the ball with the set play's own kick before anything else.
  const SetPlayState* play = SetPlayState::Instance();
  if (play != nullptr && play->phase == SETPLAY_TO_PARTNER && play->initiator == p &&
      searchMove(s, flags | 0x2000, c, s.side))
    return true;
  // Drawn before the pass test, so point kicks use up a draw as well. Moving it inside the
  // condition would change how many simulation draws are taken.
  const int32_t r = SIMRAND_range(576, 768);
  const bool pass = (flags & 2) != 0;
  // The distance limit varies from call to call: an aim point 600 away qualifies when the draw is
  // 601 or more, one nearer than 576 whatever the draw. A soft kick or a running trap qualifies at
  // any distance.
  const bool touchVolley = pass && (o.launchSpeed < 20.0f || static_cast<float>(r) > distTo(p, o.aimPoint) || playsTrap(p));
  // Before the first touch the search also carries 0x400. On success the carrier is marked as
  // playing a touch pass, which the general searches further down do not do.
  if (touchVolley && searchMove(s, flags | (touched(p) ? 0x100 : 0x500), c, s.side)) {
    if (carrier != nullptr) carrier->touchPass = 1;
    return true;
  }
  const AiPlayer* o1 = PLAYER_findNearestOpponent(p);
  // Flag 0x20 is searched first only for a player with attribute 12 below 2 and an opponent within
  // 240. The other order still follows, so this sets a preference and rules nothing out.
  const bool plainFirst = AiPlayer::GetAttributeRating(p, 12) >= 2 || o1 == nullptr || o1->actor == nullptr ||
                          distTo(p, *o1->Position()) > 240.0f;
  const int32_t first = plainFirst ? flags : flags | 0x20, second = plainFirst ? flags | 0x20 : flags;
  if (searchMove(s, first, c, s.side) || searchMove(s, second, c, s.side)) return true;
  // Side 0 drops the incoming side here, so the foot follows from the direction of the kick.
  if (distTo(p, o.aimPoint) < 1440.0f && searchMove(s, flags | 0x110, c, 0)) return true;
  const float pr = pressure(p);
  if (pr > 0.3f && flags == 4 && !touched(p)) {
    // These flags replace the command's class instead of adding to it: 0x1118 contains 0x8 and not
    // 4. If this search fails, the heavier pressure branch below is not tried, even above 0.8.
    if (searchMove(s, 0x1118, c, 0)) return true;
  } else if (pr > 0.8f && dribbleOlderThan(p, 10)) {
    // A pass under pressure searches with 0x110 only below launch speed 22; the 0x1110 search
    // after it has no speed limit but depends on the parity of the ball's flight value.
    if (o.launchSpeed < 22.0f && searchMove(s, flags | 0x110, c, s.side)) return true;
    if ((g_ballSim.flightRandom & 1) == 0 && searchMove(s, flags | 0x1110, c, s.side)) return true;
  }
  if (pass) {
    // A standing passer has one named move, so a failure here ends the choice.
    if (s.standing) return tryNamed(s, c, CM_0SP_VOLLEY_PASS);
    if (!touched(p) && chooseHeader(s, s.style, 2, c)) return true;
    // Styles 1 to 3 return from the switch whether or not a move fits; only the remaining styles
    // go on to the 7SP and 3SP moves below.
    switch (s.style) {
      case 1: return tryNamed(s, c, CM_4SP_BP_VOLLEY_PASS) || tryNamed(s, c, CM_0SP_VOLLEY_PASS);
      case 2: return tryNamed(s, c, CM_SSL_VOLLEY_PASS) || tryNamed(s, c, CM_0SP_VOLLEY_PASS);
      case 3: return tryNamed(s, c, CM_SSR_VOLLEY_PASS) || tryNamed(s, c, CM_0SP_VOLLEY_PASS);
      default: break;
    }
    if (tryNamed(s, c, CM_7SP_VOLLEY_PASS_45_135) ||
        tryNamed(s, c, AiPlayer::GetPreferredFoot(p) != 0 ? CM_7SP_VOLLEY_PASS_LFOOT_0 : CM_7SP_VOLLEY_PASS_RFOOT_0))
      return true;
    if ((o.launchSpeed < 20.0f || playsTrap(p)) &&
        (tryNamed(s, c, CM_7SP_CLOSE_TOUCH_PASS) || tryNamed(s, c, CM_7SP_TOUCH_PASS))) {
      if (carrier != nullptr) carrier->touchPass = 1;
      return true;
    }
    return s.speed < 7.0f && (tryNamed(s, c, CM_3SP_VOLLEY_PASS) || tryNamed(s, c, CM_3SP_CLOSE_VOLLEY_PASS));
  }
  // Point kicks.
  if (s.standing) return tryNamed(s, c, CM_0SP_CLEARING_VOLLEY) || tryNamed(s, c, CM_0SP_HEADER_SHOT);
  if (s.style == 0) {
    // Both the dive and the clearing volleys below hang on this test. A player without a team is
    // never counted as in his own area.
    const bool ownArea = p->team != nullptr && FIELD_inTeamPenaltyArea(p->team->side, p->Position(), 0.0f);
    const AiPlayer* last = g_ballSim.kicker;
    // With a human on the team, an untouched ball in his own area is enough. Otherwise he must be
    // under pressure above 0.1 and the last kicker must not be a team-mate.
    const bool dive = !touched(p) && ownArea &&
                      ((p->team != nullptr && p->team->humanCount > 0) ||
                       (pr > 0.1f && (last == nullptr || last->team != p->team)));
    if (dive && tryNamed(s, c, CM_7SP_DIVE_HEADER_CLEARANCE)) {
      // A dive across the ball's line cannot head it where it was aimed: a launched clearance is only
      // redirected on.
      if (!headingChangeHolds(s, 0) && o.mode == KICKORDER_LAUNCHED && carrier != nullptr)
        carrier->strikeUpdate.redirect = 1;
      return true;
    }
    // These volleys are skipped whenever a dive was called for, even if the dive did not fit; such
    // a player goes straight to the headers.
    if (!dive && (tryNamed(s, c, CM_7SP_CLEARING_VOLLEY, -1, true) || tryNamed(s, c, CM_7SP_CLOSE_VOLLEY_SHOT) ||
                  (s.speed < 7.0f && (tryNamed(s, c, CM_3SP_CLEARING_VOLLEY) || tryNamed(s, c, CM_3SP_CLOSE_VOLLEY_SHOT)))))
      return true;
  }
  return !touched(p) && chooseHeader(s, s.style, 4, c);
}

// Combines the named shot moves with the shot table search. The draw decides which goes first, and
// the table is searched at most once per call: at the start for 50 or less, otherwise at whichever
// exit is reached.
bool chooseShot(const Situation& s, StrikeChoice* c) {
  AiPlayer* p = s.p;
  const TeamSheetPlayer* e = p->Entry();
  if (e != nullptr && (e->flags & 0x4) != 0 && g_ballSim.livePos.y > 8.0f && tryNamed(s, c, CM_7SP_TASKELL_CLOSE_VOLLEY_SHOT))
    return true;
  const int32_t l = g_simRandPeriodic[4].value % 100;
  if (l <= 50 && FIRSTTIME_searchShotMove(p, c)) return true;
  if (s.standing) {
    if (FIRSTTIME_isBicycleKickAllowed(p)) {
      c->relativeDirection = wrap(s.slot->order.aimHeading - s.base);
      // Beyond 0.375 turn from the line to the ball he needs the 180 clip for his foot: an aim at
      // 0.4 takes it, one at 0.3 takes the plain bike shot.
      const int32_t bike = absf(c->relativeDirection) > 0.375f
                               ? (AiPlayer::GetPreferredFoot(p) != 0 ? CM_0SP_BIKE_180_LFOOT : CM_0SP_BIKE_180_RFOOT)
                               : CM_0SP_BIKE_SHOT;
      if (tryNamed(s, c, bike, -1, true)) return true;
    }
    if (tryNamed(s, c, CM_0SP_CLOSE_VOLLEY_SHOT) || tryNamed(s, c, CM_0SP_HEADER_SHOT)) return true;
    return l > 50 && FIRSTTIME_searchShotMove(p, c);
  }
  // A ball that neither is nor will be 8 high skips the volleys and headers, leaving just the
  // table search.
  if (ballTop() < 8.0f) return l > 50 && FIRSTTIME_searchShotMove(p, c);
  // Shared last step for a moving shooter: a header only within 960 of the goal and before his
  // first touch, then the table search if the draw put it last.
  auto headerStep = [&]() {
    if (ballToGoal(p) < 960.0f && !touched(p) && chooseHeader(s, s.style, 8, c)) return true;
    return l > 50 && FIRSTTIME_searchShotMove(p, c);
  };
  if (s.style != 0) return headerStep();
  if (!touched(p) && ballToGoal(p) < 672.0f) {
    Vec3 at{};
    const ContactMove* flair = cm(CM_7SP_FLAIR_SHOT);
    // The ball's height is judged at the clip's own contact tick, since that is when the foot
    // arrives; a clip without a contact event uses tick 0.
    BALL_getFuturePos(flair->contactEvent != nullptr ? flair->contactEvent->tick : 0, true, &at);
    // Any one of three things allows the flair shot: a flight value of 0 to 9 out of 100, a ball
    // above 40 at contact, or some pressure.
    if ((flightRandom() <= 9 || at.y > 40.0f || pressure(p) > 0.0f) && tryNamed(s, c, CM_7SP_FLAIR_SHOT)) return true;
  }
  // Reads the value stored with the ball, so choosing between the two pairs of clips uses up no
  // random draw.
  const bool even = (g_ballSim.flightRandom & 1) == 0;
  if (even ? tryNamed(s, c, CM_J_VOLLEY_SHOT_RLEG, CM_J_VOLLEY_SHOT_LLEG)
           : tryNamed(s, c, CM_7SP_VOLLEY_SHOT1_RLEG, CM_7SP_VOLLEY_SHOT1_LLEG))
    return true;
  if (tryNamed(s, c, CM_7SP_CLOSE_VOLLEY_SHOT)) return true;
  if (s.speed < 7.0f && (tryNamed(s, c, CM_3SP_VOLLEY_SHOT) || tryNamed(s, c, CM_3SP_CLOSE_VOLLEY_SHOT))) return true;
  return headerStep();
}

}  // namespace

int32_t FIRSTTIME_searchFoot(const AiPlayer* p, int32_t side, float relativeDirection) {
  // A known incoming side settles the foot before the direction is looked at, so side 1 gives the
  // left even for a kick aimed to the right.
  if (side == 1) return 0;
  if (side == 2) return 1;
  const int32_t sector = ANGLE_toOctant(relativeDirection);
  if (sector >= 1 && sector <= 3) return 0;
  if (sector >= 5) return 1;
  // Straight on or back he uses his own foot (the preferred foot reads 1 for a left-footed player).
  return AiPlayer::GetPreferredFoot(p) != 0 ? 0 : 1;
}

int32_t FIRSTTIME_shotFoot(int32_t shotFlags) { return (shotFlags & 0x10) != 0 ? 0 : -1; }

int32_t FIRSTTIME_incomingSide(AiPlayer* p) {
  // Once he has touched the ball it no longer comes in from a side.
  if (touched(p)) return 0;
  // The starting values mean no side, so a classifier that leaves them alone gives 0.
  int32_t side = 0, kind = 2;
  TRAP_classifyIncoming(p, &side, &kind);
  // The order matters when the two results disagree: kind 0 with side 2 gives 1, because the first
  // test wins.
  return side == 1 || kind == 0 ? 1 : side == 2 || kind == 1 ? 2 : 0;
}

int32_t FIRSTTIME_classFlags(AiPlayer* p) {
  const ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (slot == nullptr) return 0;
  const int32_t aim = slot->order.aimKind;
  if (aim == 0) return 2;
  if (aim == 2) return 8;
  const bool ownArea = p->team != nullptr && FIELD_inTeamPenaltyArea(p->team->side, p->Position(), 0.0f);
  // Either condition makes the point kick a near one. The goal condition needs pressure of exactly
  // zero or less, so the slightest pressure leaves only the aim distance to decide.
  const bool near = distTo(p, slot->order.aimPoint) < 1024.0f ||
                    (ballToGoal(p) < 800.0f && pressure(p) <= 0.0f && !ownArea);
  return near ? 260 : 4;
}

// The choice is not touched until the early refusals are past; from the reset on it is overwritten
// even when the result is false.
bool FIRSTTIME_chooseStrike(AiPlayer* p, StrikeChoice* c) {
  Situation s{};
  if (c == nullptr || !Setup(p, &s)) return false;
  // A touch the dribble may not leave yet (its hold, a fresh jostle, a pole clip past its start) is
  // played out before any strike.
  if (const DribbleInstance* d = currentDribble(p); d != nullptr && !d->CanInterrupt()) return false;
  // A moving player heading straight on does not strike a ball his nearest opponent reaches across him.
  if (!s.standing && s.style == 0) {
    const AiPlayer* o = PLAYER_findNearestOpponent(p);
    if (o != nullptr && o->actor != nullptr) {
      Vec3 ahead{};
      BALL_getFuturePos(8, true, &ahead);
      // The angle is measured at the opponent, between the ball 8 ticks ahead and the player. Near
      // 0.5 turn he stands between them; near 0 both lie on the same side of him. Above a third of
      // a turn he is taken to get there first.
      if (absf(wrap(ANGLE_headingXZ(o->Position(), &ahead) - ANGLE_headingXZ(o->Position(), p->Position()))) > 1.0f / 3.0f)
        return false;
    }
  }
  *c = StrikeChoice{};
  c->relativeDirection = wrap(s.slot->order.aimHeading - s.base);
  return (s.classFlags & 8) == 0 ? choosePass(s, c) : chooseShot(s, c);
}

// Searches with the caller's flags in place of the command's own class, but still needs an active
// command for the aim and launch speed.
bool FIRSTTIME_searchMove(AiPlayer* p, int32_t classFlags, StrikeChoice* c, int32_t side) {
  Situation s{};
  return c != nullptr && Setup(p, &s) && searchMove(s, classFlags, c, side);
}

// Only as many flags as the row holds are written, and an unknown key leaves all the outputs as
// they were, so the caller must check the result before using them.
bool FIRSTTIME_shotSearchRow(int32_t key, int32_t out[4], int32_t* count, bool* fallbacks) {
  static const struct {
    int32_t key;
    bool fallbacks;
    int32_t n, flags[4];
  } kRows[] = {
      {2, false, 2, {260, 4}},           {6, false, 2, {260, 4}},  {8, true, 3, {136, 40, 8}},
      {64, true, 3, {520, 40, 8}},       {68, true, 4, {776, 520, 40, 8}},
      {4, true, 2, {40, 8}},             {0, true, 2, {40, 8}},
  };
  for (const auto& r : kRows) {
    if (r.key != key) continue;
    for (int32_t i = 0; i < r.n; ++i) out[i] = r.flags[i];
    *count = r.n;
    *fallbacks = r.fallbacks;
    return true;
  }
  return false;
}

bool FIRSTTIME_searchShotMove(AiPlayer* p, StrikeChoice* c) {
  Situation s{};
  if (c == nullptr || !Setup(p, &s)) return false;
  const KickOrder& o = s.slot->order;
  Vec3 ahead{};
  BALL_getFuturePos(8, true, &ahead);
  // The direction runs from where the ball will be in 8 ticks to the aim point, not from the
  // command's aim heading as in searchMove, so it follows the ball's movement.
  const float heading = ANGLE_headingXZ(&ahead, &o.aimPoint);
  const float speed = s.speed > 7.0f ? 7.0f : s.speed;
  const float rel = wrap(heading - s.base);
  const int32_t shotFlags = o.shotFlags;
  const int32_t foot = FIRSTTIME_shotFoot(shotFlags);
  // Curl is 1 when exactly one of 0x10 and 0x80 is set and -1 when both or neither are: 0x10 alone
  // gives 1, 0x90 gives -1.
  const float curl = ((shotFlags & 0x10) != 0) != ((shotFlags & 0x80) != 0) ? 1.0f : -1.0f;
  int32_t flags[4] = {};
  int32_t n = 0;
  bool fallbacks = false;
  // The modifier bits are stripped before the lookup, since the row keys do not contain them. Shot
  // flags 0x98 lose 0x10 and 0x80 and become key 8, whose searches are 136, 40 and 8.
  if (!FIRSTTIME_shotSearchRow(shotFlags & ~(0x10 | 0x20 | 0x80 | 0x100), flags, &n, &fallbacks)) return false;
  auto tryFlags = [&](int32_t f, float atSpeed, float direction) {
    return tryTimings(p, static_cast<uint32_t>(f), atSpeed, direction, foot, curl, 0.0f, c);
  };
  for (int32_t i = 0; i < n; ++i) {
    const int32_t f = flags[i];
    // A low-ball flag is no use to a moving player once the ball is up.
    if ((f & 0x80) != 0 && !s.standing && ballTop() > 16.0f) continue;
    if (tryFlags(f, speed, rel)) return true;
    // Speeds between 5 and 6.5 get a second try at 3, so a running player can still use a slower
    // clip when none fits his real speed.
    if (speed > 5.0f && speed < 6.5f && tryFlags(f, 3.0f, rel)) return true;
    // The volley rows (flags with 0x8) fall through to their next flag; the others end at a failure.
    if ((f & 0x8) == 0) break;
  }
  // The fall-backs are for a ball already near the aim point (the ball's distance, not the player's).
  if (!fallbacks || MATH_distSqXZ(&g_ballSim.livePos, &o.aimPoint) >= 864.0f * 864.0f) return false;
  const float pr = pressure(p);
  // Under heavy pressure this one search decides the result, and the touch test below is not
  // reached.
  if (pr > 0.75f) return tryFlags(280, speed, rel);
  if (touched(p)) return false;
  float narrowed = rel;
  // A direction between about 113 and 158 degrees gets a second try at 90 degrees on the same
  // side, so 0.35 is retried as 0.25 and -0.35 as -0.25.
  if (absf(rel) > 0.3138889f && absf(rel) < 0.4388889f) narrowed = rel < 0.0f ? -0.25f : 0.25f;
  return tryFlags(0x1118, speed, rel) || (narrowed != rel && tryFlags(0x1118, speed, narrowed));
}

bool FIRSTTIME_chooseJumpHeader(AiPlayer* p, StrikeChoice* c, float maxDistance) {
  Situation s{};
  if (c == nullptr || !Setup(p, &s)) return false;
  Vec3 ahead{};
  BALL_getFuturePos(8, true, &ahead);
  if (ahead.y < 96.0f || distTo(p, ahead) > maxDistance) return false;
  // The header is aimed back where the ball came from, not at the command's aim, though a live
  // command is still required by Setup.
  const float wanted = MATH_atan2(-g_ballSim.velocity.x, -g_ballSim.velocity.z);
  for (int32_t id : {CM_HEADER_MISS_H, CM_HEADER_MISS_L, CM_2STEP_JUMP_HEADER_0_45, CM_2STEP_JUMP_HEADER_90_135L,
                     CM_2STEP_JUMP_HEADER_90_135R, CM_0SP_HEADER_SHOT}) {
    *c = StrikeChoice{};
    if (!CONTACTMOVE_selectMove(p, wanted, cm(id), c, nullptr, false)) continue;
    // Set after the move is selected and before the reach test, which is where the height window
    // is to be left out. The reset for each candidate keeps the flag from carrying over.
    c->skipHeightTest = 1;
    if (CONTACTMOVE_canMeetBall(p, c)) return true;
  }
  *c = StrikeChoice{};
  // The ordinary headers are the last resort; the reset just before brings back their normal
  // height test.
  return chooseHeader(s, s.style, 4, c);
}

// Takes its target from the field and needs no command, so unlike the other choosers it does not
// go through Setup.
bool FIRSTTIME_chooseSlideShot(AiPlayer* p, StrikeChoice* c) {
  if (p == nullptr || p->actor == nullptr || p->team == nullptr || c == nullptr) return false;
  const FieldGeometry& f = g_fieldGeometry;
  const float dir = AiPlayer::GetAttackDirSign(p);
  const float move = PLAYER_bodyMoveHeading(p);
  Vec3 aim{};
  // The product is negative in his own half whichever way his team attacks.
  if (p->Position()->z * dir < 0.0f) {
    // In his own half: wide of his own goal, just in front of its line.
    aim = {move < 0.0f ? -f.goalHalfWidth : f.goalHalfWidth, 0.0f, -dir * (f.halfLength - 60.0f)};
  } else {
    aim = {0.0f, 0.0f, dir * (f.halfLength + 120.0f)};
  }
  const float g = wrap(ANGLE_headingXZ(p->Position(), &aim) - move);
  // The sign of the turn picks the foot and its size the clip, with the split at 60 degrees: 0.1
  // turn gives the RFOOT 45L clip, 0.2 the RFOOT 90L, -0.1 the LFOOT 45R.
  const char* name = g > 1.0f / 6.0f ? "7SP_STRETCH_SLIDESHOT_RFOOT_90L"
                     : g > 0.0f      ? "7SP_STRETCH_SLIDESHOT_RFOOT_45L"
                     : g > -1.0f / 6.0f ? "7SP_STRETCH_SLIDESHOT_LFOOT_45R"
                                        : "7SP_STRETCH_SLIDESHOT_LFOOT_90R";
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  Animation::Sequence* seq = bank != nullptr ? bank->FindByName(name) : nullptr;
  // A missing bank or clip returns before the caller's choice is reset.
  if (seq == nullptr) return false;
  *c = StrikeChoice{};
  CONTACTMOVE_fill(seq, &c->move, nullptr);
  return CONTACTMOVE_canMeetBall(p, c);
}
