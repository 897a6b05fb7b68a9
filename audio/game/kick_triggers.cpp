// The commentary that follows the ball from a kick until somebody holds it again: the struck ball and the
// look at its flight a few ticks later, the pass that arrives or is cut out, and the holder who carries
// the ball forward past the defence.
#include <cmath>

#include "audio/game/director.h"
#include "audio/game/flag_words.h"
#include "audio/game/phrase_ids.h"
#include "audio/game/play_evaluation.h"
#include "audio/game/triggers.h"
#include "match/analysis/match_facts.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/players.h"

namespace {

int32_t now() { return g_aiEngine.matchTick; }
const FieldGeometry& field() { return g_fieldGeometry; }
int32_t phase() { return g_playPhase.phase; }
int32_t previousPhase() { return g_playPhase.previousPhase; }
void rate(const AiPlayer* p, int32_t points, int32_t counter) { PLAYPHASE_addPoints(points, counter == 1, p); }

// The phrase is noted before its event is sent. The second argument of AiAUDIO_say is the number
// of words that follow it, so each helper here is tied to its own word count.
void say(int32_t phrase, int32_t code, int32_t a, int32_t b) {
  AiAUDIO_notephrase(phrase);
  AiAUDIO_say(code, 2, a, b);
}
void say3(int32_t phrase, int32_t code, int32_t a, int32_t b, int32_t c) {
  AiAUDIO_notephrase(phrase);
  AiAUDIO_say(code, 3, a, b, c);
}
void say4(int32_t phrase, int32_t code, int32_t a, int32_t b, int32_t c, int32_t d) {
  AiAUDIO_notephrase(phrase);
  AiAUDIO_say(code, 4, a, b, c, d);
}
// Fixed to event 1, which takes five words. These lines fill the first three and leave the last
// two at 0.
void say5(int32_t phrase, int32_t a, int32_t b, int32_t c) {
  AiAUDIO_notephrase(phrase);
  AiAUDIO_say(1, 5, a, b, c, 0, 0);
}

// The sign of a team's attack along z.
float forwardOf(const AiPlayer* p) { return AiAUDIO_sideof(p) == 0 ? 1.0f : -1.0f; }

// Multiplying by the attack sign lets one test serve both sides: a side 1 player at z = -500 gives
// 500 and is in the opponents' half. A player exactly on the halfway line is not, and a player
// without a position answers false.
bool inOpponentsHalf(const AiPlayer* p) {
  const Vec3* at = AiAUDIO_position(p);
  return at && at->z * forwardOf(p) > 0.0f;
}

bool sameTeam(const AiPlayer* a, const AiPlayer* b) { return a && b && a->team && a->team == b->team; }

// Compares squares, so no root is needed and the limit itself still counts as within. Height is
// ignored, and a missing point answers false.
bool exactlyWithin(const Vec3* a, const Vec3* b, float d) {
  if (!a || !b) return false;
  const float dx = a->x - b->x, dz = a->z - b->z;
  return dx * dx + dz * dz <= d * d;
}

// The player of a team nearest the ball, any role.
AiPlayer* nearestToBall(int32_t team) {
  // A team number other than 0 or 1 gives null, as may an empty search, so callers test the result
  // before using its position.
  return team == 0 || team == 1 ? TEAM_findNearestPlayer(&g_ballSim.livePos, team, SKIP_NOBODY, nullptr) : nullptr;
}

// (approximate distance, dx, dz) from the kick origin to a point.
void fromOrigin(const Vec3* to, float out[3]) {
  // Cleared first so that a null point reads as distance 0, which the pass routines reject as too
  // short.
  out[0] = out[1] = out[2] = 0.0f;
  if (to) MATH_deltaAndApproxDistXZ(&g_aiAudio.kickOrigin, to, out);
}

// The ball was loose too long for the kick to be the pass that reached the new holder.
bool looseTooLong() { return now() - g_aiAudio.kickTick > 100; }

// Remembers when a ball from a set piece reached a team-mate in the attacking third. The phase
// before the present one tells which kind it was, and an interception sets these ticks back to 0.
void stampDelivery() {
  AiAudioContext& c = g_aiAudio;
  switch (previousPhase()) {
    case 2: c.cornerDeliveryTick = now(); break;
    case 5: c.throwInDeliveryTick = now(); break;
    case 3: c.freeKickDeliveryTick = now(); break;
    default: break;
  }
}

// Plays from the candidates gathered by AiAUDIO_addphrase. The tick moves on only when something
// was really played, so the quiet gaps tested in the pass routines are measured from spoken lines
// and not from attempts.
bool playedLine() {
  if (AiAUDIO_phrasecount(1) == 0) return false;
  if (AiAUDIO_playphrases()) {
    g_aiAudio.lastPassLineTick = now();
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The struck ball

void AiAUDIO_onballstruck(AiPlayer* p, int32_t flags) {
  AiAudioContext& c = g_aiAudio;
  const FieldGeometry& f = field();
  // Must be copied before the new kicker is stored below, or the earlier one is lost.
  c.previousKicker = c.kicker;
  // Drops a flight check still waiting from the kick before, which would otherwise judge this ball
  // with that kick's delay.
  c.deferredCallback = nullptr;
  c.kicker = p;
  c.kickFlags = flags;
  c.crossWord = 0;
  c.throughBallKicker = nullptr;
  c.throughBallTick = 0;
  c.heldShotWord = 0;
  const Vec3* at = AiAUDIO_position(p);
  // A kicker without a position leaves the ball's own place as the origin, so later distances
  // still have a starting point.
  c.kickOrigin = at ? *at : g_ballSim.livePos;
  c.deferredStart = now();
  c.kickTick = now();
  // The resets above have to happen without a kicker too: AiAUDIO_kickorigin then answers null,
  // and the pass routines have no kicker to credit.
  if (!p) return;

  // A keeper stands in for himself here. For an outfield kicker this is the opponent nearest the
  // ball, used below to tell whether he kicked under pressure, and it can be null.
  AiPlayer* nearest = AiAUDIO_iskeeper(p) ? p : p->team && p->team->opponent ? nearestToBall(p->team->opponent->index) : nullptr;
  const float toGoalLine = f.halfLength - std::fabs(c.kickOrigin.z);
  c.headingForLine = c.longBallFollowed = 0;
  c.longBallRepeat = 0;
  // Kicks with flag 0x8 that follow one another keep these values, because the flight check
  // compares each with the one before. A kick without the flag ends the series.
  if (!(flags & 0x8)) c.longBallTurn = c.longBallTurnCopy = c.longBallTick = 0;

  const bool opponentsHalf = inOpponentsHalf(p);
  if (opponentsHalf && (flags & 0x10)) {
    say(Phrase::kStrikeFromDistance, 12, 1, 8192);
    return;
  }
  if (opponentsHalf && (flags & 0x20)) {
    say(Phrase::kStrikeVolley, 12, 1, 32768);
    return;
  }
  // Nothing is said yet. The direction and height of the ball decide the line, so the choice is
  // left to the flight check.
  if (flags & 0x8) {
    PLAYPHASE_setPhase(1);
    AiAUDIO_setdeferred(AiAUDIO_checkkickflight, 16);
    return;
  }
  if (flags & 0x800) {
    // The other flags are dropped, so the kick counts as a plain 0x8 kick from here on. Its line
    // is chosen at once and no flight check is set.
    c.kickFlags = 0x8;
    PLAYPHASE_setPhase(1);
    c.longBallFollowed = 1;
    if (BALL_willCrossGoalLine() || BALL_willGoOutOfPlay())
      c.headingForLine = 1;
    else
      say(Phrase::kLongBallForward, 12, 1, 16);
    return;
  }
  const float ox = std::fabs(c.kickOrigin.x), oz = std::fabs(c.kickOrigin.z);
  // A cross: struck from wide, within 1920 of the goal line, by an outfield player, and on its way
  // into one of the two areas.
  if (AiAUDIO_inattackingthird(p) && (BALL_willEnterGoalArea() || BALL_willEnterPenaltyArea()) && toGoalLine < 1920.0f &&
      ox > 1056.0f && !AiAUDIO_iskeeper(p)) {
    // Without flag 0x1 the word starts at 1. With it, the word is 2, plus 8 from 1440 or more off
    // the goal line. A player other than crosserNamed adds 4, so a 0x1 cross from 1500 out by such
    // a player gives 2 + 8 + 4 = 14.
    int32_t w = !(flags & 0x1) ? 1 : toGoalLine >= 1440.0f ? 2 | 8 : 2;
    if (p != c.crosserNamed) w |= 4;
    c.crossWord = w;
    AiAUDIO_setdeferred(AiAUDIO_checkkickflight, 12);
  } else if (AiAUDIO_inownthird(p) && oz > f.penaltyLine - 400.0f &&
             (AiAUDIO_iskeeper(p) || (nearest && exactlyWithin(AiAUDIO_position(nearest), &g_ballSim.livePos, 400.0f)))) {
    // A possible clearance: from deep in the own third, by the keeper or with an opponent within
    // 400 of the ball. The longer delay puts off the verdict until more of the flight is known.
    AiAUDIO_setdeferred(AiAUDIO_checkkickflight, 37);
  } else if ((flags & 0x4) && opponentsHalf) {
    AiAUDIO_setdeferred(AiAUDIO_checkkickflight, 5);
  } else if ((flags & 0x1) && AiAUDIO_inmiddlethird(p)) {
    AiAUDIO_setdeferred(AiAUDIO_checkkickflight, 37);
  }
}

const Vec3* AiAUDIO_kickorigin() { return g_aiAudio.kicker ? &g_aiAudio.kickOrigin : nullptr; }

// Runs after the delay set in AiAUDIO_onballstruck and judges the kick by its predicted first
// bounce. The order of the branches matters: 0x8 kicks, then phase 8, then kicks from deep near a
// goal line, and last the crosses and midfield balls. Each of the first three returns, so a kick
// is judged by one branch.
bool AiAUDIO_checkkickflight() {
  AiAudioContext& c = g_aiAudio;
  const FieldGeometry& f = field();
  AiPlayer* k = c.kicker;
  // Somebody already has the ball or play has stopped, so there is no flight to judge. Direction 2
  // means undecided and keeps the next kick from being compared with this one.
  if (g_ballSim.holder || !k || !AiAUDIO_inplay()) {
    c.landingDirection = c.previousLandingDirection = 2;
    return true;
  }
  const BallRingEntry* landing = BALL_getFirstBounceEntry();
  if (!landing) return true;
  const Vec3 at{landing->x, landing->y, landing->z};
  float d[3];
  fromOrigin(&at, d);
  const float dx = d[1], dz = d[2];
  // Read before it is overwritten below, since the 0x8 branch compares the two directions.
  const int32_t previous = c.previousLandingDirection;
  // 1 is toward positive z, 0 toward negative z, 2 is undecided. The ball must travel more along z
  // than across, and by more than 320: dx = 200 with dz = -900 gives 0, while dx = 900 with dz =
  // 500 gives 2.
  const int32_t dir = std::fabs(dz) > std::fabs(dx) && std::fabs(dz) > 320.0f && d[0] >= 160.0f ? (dz > 0.0f ? 1 : 0) : 2;
  c.landingDirection = dir;
  c.previousLandingDirection = dir;
  const float oz = c.kickOrigin.z, ox = c.kickOrigin.x;
  const float landZ = oz + dz;

  if (c.kickFlags & 0x8) {
    if (BALL_getPeakHeight() < 104.0f) return true;
    if (dir == 2 || (c.kickFlags & 0x4) || BALL_willGoOutOfPlay() || BALL_willCrossGoalLine()) return true;
    // Side 0 attacks toward positive z, so its own goal lies in direction 0, and side 1's in
    // direction 1.
    const int32_t towardOwnGoal = AiAUDIO_sideof(k) == 0 ? 0 : 1;
    // Within 150 ticks of the last such ball, 4 means the same direction and 3 the opposite one.
    // Otherwise 2 means toward the kicker's own goal and 1 away from it. Side 0 sending a first
    // ball toward positive z gets 1.
    if (c.longBallTick != 0 && now() - c.longBallTick < 150)
      c.longBallRepeat = dir == previous ? 4 : 3;
    else
      c.longBallRepeat = dir == towardOwnGoal ? 2 : 1;
    c.longBallTurn = dir == previous ? 1 : 2;
    c.longBallTurnCopy = c.longBallTurn;
    // Stamped before a line is chosen, so a ball that ends up without one still counts as the
    // earlier ball for the next comparison.
    c.longBallTick = now();
    // When the star line answers true it takes the place of the long-ball lines below.
    if (AiAUDIO_inownthird(k) && d[0] >= 192.0f && AiAUDIO_starskill(k, 8)) return true;
    if (c.longBallRepeat == 3)
      say(Phrase::kLongBallBackAgain, 12, 1, 2048);
    else if (c.longBallRepeat == 4)
      say(Phrase::kLongBallSameWayAgain, 12, 1, 64);
    else if (c.longBallRepeat == 1 && c.longBallTurn == 1)
      say(Phrase::kLongBallOnwards, 12, 1, 128);
    else if (c.longBallRepeat == 1 && AiAUDIO_inattackingthird(k))
      say(Phrase::kLongBallFromAttack, 12, 1, 512);
    else if (c.longBallRepeat == 1 && FIELD_inPenaltyArea(&c.kickOrigin))
      say(Phrase::kLongBallFromBox, 12, 1, 1024);
    else
      say(Phrase::kLongBallOther, 12, 1, 256);
    return true;
  }

  if (phase() == 8) {
    int32_t word;
    if (BALL_willGoOutOfPlay()) {
      // For a ball going out, a landing point beyond the goal line gives 2, anything else 4.
      word = std::fabs(at.z) > f.halfLength ? 2 : 4;
    } else {
      // Points from the kicker's end toward the other one, so depth grows past the halfway line
      // whichever end the kick came from.
      const float far = oz >= 0.0f ? -1.0f : 1.0f;
      const float depth = at.z * far;  // how far into the other half
      const bool wide = std::fabs(at.x) > f.halfWidth / 2.0f + 320.0f;
      // Three bands of depth, each with a wide and a central word. If halfLength were 5000, a
      // depth of 2000 would leave 3000 to the goal line, more than 2400, and give 288 wide or 40
      // central. A depth of 3000 would leave 2000 and give 160 or 33.
      if (depth <= 960.0f)
        word = wide ? 96 : 32;
      else if (f.halfLength - depth > 2400.0f)
        word = wide ? 288 : 40;
      else
        word = wide ? 160 : 33;
    }
    AiAUDIO_say(14, 4, 4, word, 0, 0);
    return true;
  }

  if (std::fabs(oz) > f.penaltyLine - 288.0f && phase() != 3) {
    // A low ball or one going out is no clearance worth a line, and the return also keeps it from
    // being treated as a cross below.
    if (BALL_getPeakHeight() < 128.0f || BALL_willGoOutOfPlay()) return true;
    // Landing beyond a line this far short of the halfway line, on the far side.
    auto beyond = [&](float shortOf) { return oz > 0.0f ? landZ < shortOf : landZ > -shortOf; };
    if (AiAUDIO_iskeeper(k)) {
      // The ball need not cross the halfway line: from z = 3000 a landing at z = 600 passes, as
      // 600 < 720, and one at z = 800 does not.
      if (beyond(720.0f)) {
        PLAYPHASE_setPhase(7);
        say(Phrase::kKeeperClearsLong, 7, 1, 4);
      }
      return true;
    }
    int32_t phrase = 0, word = 0;
    // The closer to his own goal the kick began, the shorter it may fall. A landing 800 short of
    // the halfway line is enough from the penalty area (limit 960) but not from outside it (limit
    // 720).
    if (std::fabs(ox) < f.goalConstants[0] + 16.0f && std::fabs(oz) >= f.halfLength - 80.0f && beyond(1200.0f)) {
      phrase = Phrase::kClearanceFromGoalLine, word = 8;
    } else if (FIELD_inPenaltyArea(&c.kickOrigin) && beyond(960.0f)) {
      phrase = Phrase::kClearanceFromBox, word = 4;
    } else if (beyond(720.0f)) {
      phrase = Phrase::kClearanceLong, word = 2;
    }
    // The points and the change to phase 7 go with a line. A clearance that falls short leaves
    // both alone.
    if (phrase) {
      say5(phrase, 1, word, 0);
      rate(k, 2, 1);
      PLAYPHASE_setPhase(7);
    }
    return true;
  }

  // Ends here even when a cross word was set for the kick, so such a ball starts no cross result.
  if ((c.kickFlags & 0x4) && inOpponentsHalf(k)) return true;
  if (c.crossWord) {
    const int32_t kp = phase();
    // A cross counts only if a team-mate other than the kicker is in the area being attacked. The
    // search stops at the first one found.
    bool mateInBox = false;
    if (const AiTeam* t = k->team)
      for (int32_t i = 0; i < TEAM_countedPlayers(t) && !mateInBox; ++i) {
        const AiPlayer* m = t->players[i];
        mateInBox = m && m != k && AiAUDIO_inattackingthird(m) && AiAUDIO_inpenaltyarea(m);
      }
    // The ball must also come down in the opponents' half, and phases 2, 3 and 5, the set pieces
    // stamped by stampDelivery, are left out.
    if (mateInBox && landZ * forwardOf(k) > 0.0f && kp != 2 && kp != 3 && kp != 5) {
      c.kickResultFlags = c.crossWord;
      AiAUDIO_addtimer(AiAUDIO_kickresulttimer, 0);
    }
  } else if ((c.kickFlags & 0x1) && AiAUDIO_inmiddlethird(k) && BALL_getFlightKickType() == 5) {
    // Kept for AiAUDIO_passintercepted, which words a deep interception differently when the ball
    // came from this kicker's side.
    c.throughBallKicker = k;
    c.throughBallTick = now();
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Passes

bool AiAUDIO_passhadtarget(const AiPlayer* interceptor, const AiPlayer* passer, const float* pass) {
  // Answers whether the cut-out pass was meant for somebody: an outfield team-mate of the passer,
  // further on than the interceptor and close to the line of the pass.
  if (!interceptor || !passer || !passer->team || !pass) return false;
  const Vec3* i = AiAUDIO_position(interceptor);
  if (!i) return false;
  const Vec3& o = g_aiAudio.kickOrigin;
  // The pass is given as (dx, dz), the same order as the heading to each team-mate below. Swapping
  // one of them would make the difference meaningless.
  const float passHeading = MATH_atan2(pass[0], pass[1]);
  // Starts above the limit tested at the end, so finding no suitable team-mate answers false.
  float best = 1.0f;
  const AiTeam* t = passer->team;
  for (int32_t n = 0; n < TEAM_countedPlayers(t); ++n) {
    const AiPlayer* m = t->players[n];
    const Vec3* at = AiAUDIO_position(m);
    if (!m || m == passer || AiAUDIO_iskeeper(m) || !at) continue;
    // Absolute values let this work toward either goal: the target must be at least 96 nearer the
    // goal line than the interceptor.
    if (std::fabs(at->z) < std::fabs(i->z) + 96.0f) continue;
    const float d = AiAUDIO_distance(&o, at);
    if (d < 96.0f || d > 2400.0f) continue;
    const float diff = ANGLE_absWrap(MATH_atan2(at->x - o.x, at->z - o.z) - passHeading);
    if (diff < best) best = diff;
  }
  return best < 0.125f;
}

// A ball from wide into the middle: kicked from more than 1056 off the centre line to a receiver
// in the penalty area less than 768 from it.
bool AiAUDIO_isboxpass(const AiPlayer* passer, const AiPlayer* receiver) {
  const Vec3* r = AiAUDIO_position(receiver);
  return passer && r && passer == g_ballSim.prevHolder && AiAUDIO_inattackingthird(passer) &&
         std::fabs(g_aiAudio.kickOrigin.x) > 1056.0f && AiAUDIO_inattackingthird(receiver) && FIELD_inPenaltyArea(r) &&
         std::fabs(r->x) < 768.0f;
}

bool AiAUDIO_onholderchange(AiPlayer* h) {
  AiAudioContext& c = g_aiAudio;
  const int32_t before = previousPhase();
  // Phases 1 and 7 are those set for long balls and clearances, which are handled at the kick
  // itself. A kicker who collects his own ball has made no pass.
  if (!h || c.inFoulSequence || before == 1 || before == 7 || before == 8 || !AiAUDIO_inplay() || h == c.kicker) return false;
  const AiPlayer* previous = g_ballSim.prevHolder;
  // For 200 ticks after a foul line, a loose ball picked up in a penalty area is noted as a phrase
  // without an event being sent.
  if ((!c.kicker || !previous || AiAUDIO_iskeeper(previous)) && now() - c.lastFoulLineTick < 201 && !AiAUDIO_iskeeper(h) &&
      AiAUDIO_inpenaltyarea(h)) {
    if (AiAUDIO_inownthird(h))
      AiAUDIO_notephrase(Phrase::kBoxDefended);
    else if (AiAUDIO_inattackingthird(h))
      AiAUDIO_notephrase(Phrase::kBoxAttacked);
    return false;
  }
  AiPlayer* passer = c.kicker ? c.kicker : nullptr;
  // After a corner, throw-in or free kick the passer is the last holder. In open play it is the
  // recorded kicker, who must also be the last holder, or the ball did not come straight from him.
  if (before == 2 || before == 3 || before == 5) passer = g_ballSim.prevHolder;
  if (!passer || passer != g_ballSim.prevHolder) return false;
  return sameTeam(h, passer) ? AiAUDIO_passcompleted(h, passer) : AiAUDIO_passintercepted(passer, h);
}

// Tests run from the most particular pass to the most ordinary, and the first that fits usually
// ends the search. Passes that get through gather candidate phrases instead. The result is true
// when the pass has been dealt with and false when it leaves no line.
bool AiAUDIO_passcompleted(AiPlayer* r, AiPlayer* p) {
  AiAudioContext& c = g_aiAudio;
  const Vec3* at = AiAUDIO_position(r);
  if (!r || !p || !at) return false;
  float v[3];
  fromOrigin(at, v);
  const float dist = v[0], dx = v[1], dz = v[2];
  const bool alongZ = std::fabs(dz) > std::fabs(dx);
  const bool forward = dz * forwardOf(p) > 0.0f;
  const int32_t before = previousPhase();
  if (dist <= 80.0f || p != g_ballSim.prevHolder || looseTooLong()) return false;
  // A back pass: the team's keeper-in-play mark says an outfield player has had the ball since he let it go.
  if (AiAUDIO_iskeeper(r) && AiAUDIO_inpenaltyarea(r) && !AiAUDIO_inpenaltyarea(p) && r->team->outfieldTouchFlag != 0) {
    say3(Phrase::kKeeperTakesBackPass, 15, 1, 1, 0);
    return true;
  }
  if (AiAUDIO_iskeeper(p)) {
    if (!(c.kickFlags & 0x200)) return false;
    // A long ball must also go more along the pitch than across. A throw of dx = 1600 and dz = 700
    // fails that and takes the shorter pass line below.
    if (dist >= 1600.0f && std::fabs(dz) >= std::fabs(dx)) {
      say(Phrase::kKeeperPassLong, 7, 1, 32768);
      return true;
    }
    if (dist >= 560.0f) {
      say(Phrase::kKeeperPassShort, 7, 1, 8192);
      return true;
    }
    return false;
  }
  if (AiAUDIO_iskeeper(r) || AiAUDIO_iskeeper(g_ballSim.prevHolder)) return false;
  const bool rAttacking = AiAUDIO_inattackingthird(r);
  if (rAttacking) stampDelivery();
  // Counts passes received outside the own third less than 250 ticks apart. Passes at ticks 1000,
  // 1100 and 1200 count 1, 2, 3. One at 1500 comes too late and sets 0, and the pass after it
  // starts again at 1.
  if (AiAUDIO_inownthird(r)) {
    c.passRunCount = 0;
  } else if (c.passRunCount == 0) {
    c.passRunCount = 1;
    c.passRunTick = now();
  } else if (now() - c.passRunTick >= 250) {
    c.passRunCount = 0;
  } else {
    ++c.passRunCount;
    c.passRunTick = now();
  }
  const bool rInBox = FIELD_inPenaltyArea(at);
  if (rAttacking && rInBox) {
    rate(p, 3, 0);
    if (before == 2) {
      AiAUDIO_say(14, 4, 1, 0, 131072, 0);
      return true;
    }
    if (before == 3) return false;
    if (before == 5) {
      AiAUDIO_say(14, 4, 16, 4096, 0, 0);
      return true;
    }
    // Only the phase changes here. The false result leaves the moment without a pass line.
    if (AiAUDIO_isboxpass(p, r) && (before == 0 || before == 6 || before == 1)) {
      PLAYPHASE_setPhase(10);
      return false;
    }
  }
  // A ball of more than 480 from outside the attacking third to a central receiver in it, still
  // short of the penalty area.
  if (dist > 480.0f && rAttacking && !rInBox && !AiAUDIO_inattackingthird(p) && std::fabs(at->x) < 1056.0f && before != 5) {
    AiAUDIO_say(15, 3, 1, 2048, 0);
    return true;
  }
  if (rAttacking && dist > 1440.0f) {
    rate(p, 1, 0);
    if (before == 5) {
      say4(Phrase::kThrowInLong, 14, 16, 8192, 0, 0);
      return true;
    }
    // The receiver is free when the opponent nearest the ball is more than 400 from him.
    const AiPlayer* n = r->team && r->team->opponent ? TEAM_findNearestToBall(r->team->opponent->index, 0) : nullptr;
    if (!AiAUDIO_inattackingthird(p) && n && AiAUDIO_distance(AiAUDIO_position(n), at) > 400.0f) {
      say3(Phrase::kPassFreeRun, 15, 1, 1024, 0);
      return true;
    }
    // Naming the receiver does not end the routine, so a pass line may still follow.
    if (AiAUDIO_distancetogoal(r) < 1584.0f) AiAUDIO_nameplayer(r, true);
  }
  if (AiAUDIO_inownthird(p) && inOpponentsHalf(r) && dist > 1120.0f && before != 5) {
    say3(Phrase::kPassLongFromDefence, 15, 1, 8, 0);
    return true;
  }
  if (c.kickFlags & 0x400) {
    say(Phrase::kPassSplitsDefence, 12, 1, 4);
    c.lastPassLineTick = now();
    rate(p, 1, 0);
    return true;
  }
  // The star line counts as the pass line, so its tick is stamped to hold back the next one.
  if (!rAttacking && alongZ && forward && dist > 1120.0f && before != 5 && AiAUDIO_starskill(p, 4)) {
    c.lastPassLineTick = now();
    return true;
  }

  // From here on phrases are gathered as candidates and played together, so leftovers from an
  // earlier moment must go first.
  AiAUDIO_clearphrases();
  // Compares the whole word, not one bit: a kick with flag 0x2 and another flag takes the branch
  // further down, unless it came from a throw-in.
  if (c.kickFlags == 2 || before == 5) {
    ++c.boxPassCount;
    if (c.passRunCount > 2 && dist >= 240.0f && !rInBox && now() - c.lastPassLineTick < 300) {
      AiAUDIO_addphrase(Phrase::kPassMove, 1, 15, 3, 1, 512, 0);
      rate(p, 1, 0);
      if (playedLine()) return true;
    }
    if (!AiAUDIO_inownthird(r) && before != 5) {
      const Vec3* from = AiAUDIO_position(p);
      // The ball has to go from one side of the middle to the other, with both players more than
      // 160 off the centre line. The passer's present place is used, not the kick origin.
      const bool acrossMiddle =
          from && ((from->x > 160.0f && at->x < -160.0f) || (from->x < -160.0f && at->x > 160.0f));
      if (!alongZ && std::fabs(dz) < 160.0f && std::fabs(dx) >= 960.0f && acrossMiddle) {
        AiAUDIO_addphrase(Phrase::kPassSquare, 1, 15, 3, 1, 131072, 0);
      } else if (alongZ && forward) {
        const bool tooSoon = now() - c.lastFoulLineTick < 250 || now() - c.lastPassLineTick < 250;
        if (!tooSoon && dist > 960.0f) {
          // The phrase follows the length: over 960 is a forward pass, from 1120 pressure on the
          // receiver can change it, and from 1440 it is a through ball that also earns the passer
          // 2 points. A pass of 1200 under pressure takes kPassUnderPressure.
          if (dist < 1120.0f) {
            AiAUDIO_addphrase(Phrase::kPassForward, 1, 15, 3, 1, 32, 0);
          } else if (dist < 1440.0f) {
            if (AiPlayer::GetOpponentPressure(r, 0, nullptr, nullptr, -1) > 0.0f)
              AiAUDIO_addphrase(Phrase::kPassUnderPressure, 1, 15, 3, 1, 256, 0);
            else
              AiAUDIO_addphrase(Phrase::kPassForward, 1, 15, 3, 1, 32, 0);
          } else {
            AiAUDIO_addphrase(Phrase::kPassThroughBall, 1, 15, 3, 1, 128, 0);
            rate(p, 2, 0);
          }
          if (dist >= 1120.0f) c.lastThroughBallTick = now();
        }
      }
    }
    return playedLine();
  }
  if (now() - c.lastFoulLineTick < 250 || now() - c.lastPassLineTick < 250) return false;
  if ((c.kickFlags & 0x1) && inOpponentsHalf(r) && !rInBox && alongZ && forward && dist >= 1120.0f)
    AiAUDIO_addphrase(Phrase::kPassForwardRun, 1, 15, 3, 1, 4096, 0);
  // A fallback, added when no better candidate was found.
  if (AiAUDIO_phrasecount(1) == 0 && c.shortTouch) AiAUDIO_addphrase(Phrase::kPassAfterHeldShot, 1, 12, 2, 1, 8);
  return playedLine();
}

bool AiAUDIO_passintercepted(AiPlayer* p, AiPlayer* i) {
  AiAudioContext& c = g_aiAudio;
  // The passing run and the delivery marks belong to the side that lost the ball, so they end here
  // before the checks below can return without a line.
  c.passRunCount = c.boxPassCount = 0;
  c.cornerDeliveryTick = c.throwInDeliveryTick = c.freeKickDeliveryTick = c.goalKickInterceptTick = 0;
  c.lastPlayed = nullptr;
  c.holderWord = 0;
  const Vec3* at = AiAUDIO_position(i);
  if (!p || !i || !at) return false;
  float v[3];
  fromOrigin(at, v);
  const float dist = v[0], dx = v[1], dz = v[2];
  const int32_t before = previousPhase();
  if (dist <= 80.0f || looseTooLong() || AiAUDIO_iskeeper(i)) return false;
  const int32_t w = AiAUDIO_speechname(i);
  // Marks a ball won by a side other than the one in foulGivenTeam. The mark is used up by the
  // first such interception, even if no line comes of it. Added to the word 512 it gives 0x100200.
  int32_t foulBit = 0;
  if (c.foulGiven && c.foulGivenTeam != AiAUDIO_teamof(i)) {
    foulBit = 0x100000;
    c.foulGiven = 0;
  }
  const bool iInBox = FIELD_inPenaltyArea(at);
  const float pass[2] = {dx, dz};
  if (AiAUDIO_inattackingthird(i) && iInBox) AiAUDIO_notephrase(Phrase::kBoxAttacked);
  if (AiAUDIO_inownthird(i) && iInBox) {
    const float ox = c.kickOrigin.x;
    if (before != 2 && MATCH_isCrossIntoBox(c.kicker, &ox, i)) AiAUDIO_notephrase(Phrase::kCrossCleared);
    // The lines for an aimed ball need one of the passer's side within 720 of the ball. Without
    // one, just a corner gets a line in this block.
    const AiPlayer* mate = nearestToBall(AiAUDIO_teamof(p));
    if (mate && exactlyWithin(AiAUDIO_position(mate), &g_ballSim.livePos, 720.0f)) {
      if ((c.kickFlags & 0x2) && dist >= 320.0f && AiAUDIO_passhadtarget(i, p, pass)) {
        say5(Phrase::kInterceptedAimed, 1, foulBit + 512, w);
        return true;
      }
      AiAUDIO_notephrase(Phrase::kCrossWonBack);
    }
    if (before == 2) {
      say5(Phrase::kCrossWonBack, 1, foulBit + 0x24000, w);
      return true;
    }
  }
  if (AiAUDIO_iskeeper(p) && AiAUDIO_inownthird(p) && AiAUDIO_inattackingthird(i)) {
    // Stamped before the area test, so an interception inside the penalty area is remembered
    // although this branch says nothing about it.
    c.goalKickInterceptTick = now();
    if (!iInBox) {
      if (c.kickFlags & 0x200)
        say(Phrase::kGoalKickWonBackHigh, 7, 1, 16384);
      else
        say(Phrase::kGoalKickWonBack, 7, 1, 16);
      return true;
    }
  }
  const AiPlayer* previous = g_ballSim.prevHolder;
  // If the last holder was a keeper or one of the interceptor's own side, the ball was not won
  // from an opponent's pass.
  if (AiAUDIO_iskeeper(previous) || sameTeam(previous, i)) return false;
  if (before == 5 && !iInBox) {
    say4(Phrase::kThrowInWonBack, 14, 16, 0, 2, 0);
    return true;
  }
  if (AiAUDIO_iskeeper(p)) return false;
  AiAUDIO_clearphrases();
  if (before == 2 && !iInBox) {
    AiAUDIO_addphrase(Phrase::kCornerCleared, 1, 14, 4, 1, 0, 2, 0);
    rate(p, -1, 0);
  } else if (before != 5) {
    // The interceptor gains 2 and the passer loses 1 whether or not a line is played.
    rate(i, 2, 1);
    rate(p, -1, 0);
    const bool ownThird = AiAUDIO_inownthird(i);
    if (((c.kickFlags & 0x2) || before == 3) && dist > 640.0f && AiAUDIO_passhadtarget(i, p, pass)) {
      if (ownThird)
        AiAUDIO_addphrase(Phrase::kInterceptedInOwnThird, 1, 1, 5, 1, foulBit + 256, w, 0, 0);
      else
        AiAUDIO_addphrase(Phrase::kInterceptedForward, 1, 1, 5, 1, foulBit + 128, w, 0, 0);
    } else if ((c.kickFlags & 0x2) && AiAUDIO_inownhalf(p) && dist >= 1280.0f && std::fabs(dz) > std::fabs(dx) && !iInBox) {
      AiAUDIO_addphrase(Phrase::kPassInterceptedLong, 1, 15, 3, 1, 16384, 0);
    } else if (ownThird) {
      // A through ball noted by the flight check comes first. Otherwise one of the passer's side
      // must be within 720 of the ball.
      const AiPlayer* mate = nearestToBall(AiAUDIO_teamof(p));
      if (c.throughBallKicker && sameTeam(c.throughBallKicker, p))
        AiAUDIO_addphrase(Phrase::kInterceptedDeep, 1, 1, 5, 1, foulBit + 0x200000, w, 0, 0);
      else if (mate && exactlyWithin(AiAUDIO_position(mate), &g_ballSim.livePos, 720.0f))
        AiAUDIO_addphrase(Phrase::kInterceptedDeep, 1, 1, 5, 1, foulBit + 0x14000, w, 0, 0);
    } else if (AiAUDIO_inattackingthird(i)) {
      AiAUDIO_addphrase(Phrase::kInterceptedAttacking, 1, 1, 5, 1, foulBit + 0xC000, w, 0, 0);
    }
    // Two wordings are offered side by side for a midfield interception, but only after 300 quiet
    // ticks and once the period is more than 300 old.
    if (now() - c.lastFoulLineTick > 300 && now() - c.lastPassLineTick > 300 && dist > 480.0f &&
        AiAUDIO_inmiddlethird(i) && AiAUDIO_periodclock() > 300) {
      AiAUDIO_addphrase(Phrase::kInterceptedMidfield, 1, 1, 5, 1, foulBit + 0x44000, w, 0, 0);
      AiAUDIO_addphrase(Phrase::kMidfieldInterceptionAlt, 1, 1, 5, 1, foulBit + 0x4000, w, 0, 0);
    }
  }
  if (now() - c.lastFoulLineTick > 200 && now() - c.lastPassLineTick > 200 && c.shortTouch && inOpponentsHalf(i) && !iInBox)
    AiAUDIO_addphrase(Phrase::kPassAfterHeldShot, 1, 12, 2, 1, 8);
  return playedLine();
}

// ---------------------------------------------------------------------------------------------------
// The holder's run

void AiAUDIO_onholderrun(AiPlayer* h) {
  AiAudioContext& c = g_aiAudio;
  const FieldGeometry& f = field();
  // The position and velocity are read straight from the actor below, so a holder without one has
  // to be turned away here.
  if (!h || c.inFoulSequence || !h->team || !h->team->opponent || !h->actor) return;
  AiAUDIO_clearphrases();
  const bool keeper = AiAUDIO_iskeeper(h);
  // Cleared when an outfield player has the ball, which lets the line about a keeper far from his
  // area be said again.
  if (!keeper) c.keeperOut = 0;
  const float anim = GetPlayerAnimValue(h);
  c.stillTicks = anim == 0.0f ? c.stillTicks + AiAUDIO_tickstep() : 0;
  const int32_t onBall = g_playPhase.holderTicks;
  const int32_t opponents = h->team->opponent->index;
  const Vec3& at = h->actor->position;
  if (onBall >= 51 && onBall <= 249 && c.zoneTicks > 399 && !keeper) {
    const AiPlayer* n = TEAM_findNearestPlayer(&at, opponents, 0, nullptr);
    // Between 51 and 249 ticks on the ball, with zoneTicks at 400 or more, the run is followed
    // only if an opponent is within 112 or the holder is in the opponents' part of the middle
    // third.
    if (!(n && AiAUDIO_distance(AiAUDIO_position(n), &at) <= 112.0f) && !(AiAUDIO_inmiddlethird(h) && inOpponentsHalf(h)))
      return;
  }
  const Vec3& vel = h->actor->velocity;
  if (!(std::fabs(vel.z) >= std::fabs(vel.x)) || anim < 4.0f) return;
  // Moving back from the goal line ends the earlier break, so getting clear again can name the
  // holder again.
  if (std::fabs(at.z) < std::fabs(c.runLastZ)) c.beatenDefenderTick = c.noDefenderTick = 0;
  c.runLastZ = at.z;

  const int32_t result = AiAUDIO_classifyrun(h);
  // A classified run takes precedence over the tests below. Its result picks which ticks are
  // stamped, and 10 stamps both the defender and the keeper marks.
  if (result != 0 && onBall >= 100 && AiAUDIO_inattackingthird(h)) {
    c.lastPlayed = h;
    rate(h, 3, 0);
    switch (result) {
      case 4: c.dribbleTick = now(); break;
      case 5: c.beatenDefenderTick = now(); break;
      case 6: c.noDefenderTick = now(); break;
      case 9: c.beatenKeeperTick = now(); break;
      case 10: c.noDefenderTick = c.beatenKeeperTick = now(); break;
      default: break;
    }
    AiAUDIO_nameplayer(h, true);
    return;
  }
  const AiPlayer* theirKeeper = h->team->opponent->goalkeeper;
  const bool central = std::fabs(at.x) < f.width / 4.0f;
  const float forward = forwardOf(h);
  if (!AiAUDIO_findgoalside(opponents, nullptr, nullptr, 2, 60)) {
    // Tested before the tick is stamped below, so the holder is named when the break begins and
    // not again while it lasts.
    if (c.noDefenderTick == 0 && central) AiAUDIO_nameplayer(h, true);
    c.lastPlayed = h;
    c.noDefenderTick = now();
  } else if (!AiAUDIO_findgoalside(opponents, theirKeeper, nullptr, 8, 70) && onBall >= 100) {
    if (c.beatenDefenderTick == 0 && central && c.lastPhraseId != 1541 && c.lastPhraseId != 1542) AiAUDIO_nameplayer(h, true);
    c.lastPlayed = h;
    c.beatenDefenderTick = now();
  } else if (AiPlayer* one = h != c.lastRunPlayer && onBall > 49 ? AiAUDIO_findgoalside(opponents, theirKeeper, nullptr, 1, 50) : nullptr;
             one && !AiAUDIO_findgoalside(opponents, one, theirKeeper, 8, 80)) {
    const uint16_t last = c.lastPhraseId;
    if (central && last != 1525 && last != 1528 && last != 1541 && last != 1542) {
      // Stops this branch from being taken again for the same holder. It is set only when he is
      // named, so a run out wide can still be named once it turns central.
      c.lastRunPlayer = h;
      AiAUDIO_nameplayer(h, true);
    }
    c.lastPlayed = h;
  } else if (keeper && !AiAUDIO_inpenaltyarea(h) && onBall > 100 && !c.keeperOut && !(g_ballSim.ballFlags & 0x20)) {
    // The keeper's gain is measured from a z beyond the penalty line, and he must now be at least
    // 320 short of that line. keeperOut then holds the line back from being repeated.
    if (std::fabs(float(c.holderGainZ)) > f.penaltyLine && std::fabs(at.z) < f.penaltyLine - 320.0f) {
      AiAUDIO_say(7, 2, 1, 4096);
      c.lastPlayed = nullptr;
      c.holderGainZ = 0;
      c.keeperOut = 1;
    }
  } else if (keeper && inOpponentsHalf(h) && onBall > 200) {
    PLAYPHASE_setPhase(6);
    if (c.lastPlayed != h) {
      c.holderGainZ = 0;
      c.lastPlayed = h;
      AiAUDIO_say(7, 2, 1, 8);
    }
  } else if (!keeper && !AiAUDIO_inpenaltyarea(h) && h->injured && !AiAUDIO_inownthird(h) && onBall > 75) {
    // An injured holder is marked as dealt with but no line is said, and taking this branch keeps
    // the run lines below from being used for him.
    if (c.lastPlayed != h) {
      c.lastPlayed = h;
      c.holderGainZ = 0;
    }
  } else if ((at.z - float(c.holderGainZ)) * forward < 800.0f || vel.z * forward < 0.0f) {
    // Too little ground gained, or running back. For side 1 starting at z = 1000 and now at 300
    // the gain is 700, under 800. Clearing lastPlayed in the own half lets a later run by the same
    // holder be spoken.
    if (keeper || AiAUDIO_inownhalf(h)) c.lastPlayed = nullptr;
  } else if (onBall < 151 || !AiAUDIO_inattackingthird(h) || AiAUDIO_distancetogoal(h) < 1680.0f) {
    if (anim >= 7.0f && onBall > 150 && !AiAUDIO_inattackingthird(h)) AiAUDIO_starskill(c.kicker, 9);
  } else if (onBall > 200 && c.lastPlayed != h) {
    // A gain of 800 or more that has lasted over 200 ticks in the attacking third. lastPlayed
    // keeps it to one mention while the same holder goes on.
    PLAYPHASE_setPhase(6);
    rate(h, 2, 0);
    c.lastPlayed = h;
    AiAUDIO_nameplayer(h, true);
  }
}
