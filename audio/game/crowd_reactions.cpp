// The crowd's reactions to match events: the pitch effect of each event placed in the stereo field
// (kick, pass, header, trap, bounce, net, woodwork, whistle, slide, collision, the goalkeeper's
// handling), and the stands as a partisan crowd would be: cheers, applause, "oh"s, boos, jeers and anger
// by which side it favours, the score, the clock and where it happens, with short delays between the
// parts of a reaction and a memory of what happened a moment before. Cosmetic only: the draws come from
// the presentation's generator and nothing here writes match state. Game thread only.
#include <cmath>
#include <cstring>

#include "audio/game/audio_system.h"
#include "audio/game/chants.h"
#include "audio/game/director.h"
#include "audio/game/match_events.h"
#include "audio/game/sfx_manager.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "database/match_squads.h"
#include "foundation/tunables/game_keys.h"
#include "match/analysis/stats.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/rules/clock.h"
#include "match/rules/officials.h"
#include "match/rules/rules.h"
#include "match/squads/team_sheet.h"

namespace Aems {

namespace {

// These values go straight to PlaySfx, PlaySfxDelayed and PlaySfxGuarded as sound ids, so an entry
// cannot be renumbered or shifted to close a gap.
enum Sound : int {
  SFX_KICK = 0,
  SFX_BOUNCE = 2,
  SFX_CHEST = 3,
  SFX_HEAD = 4,
  SFX_CATCH = 5,
  SFX_NET = 6,
  SFX_PASS = 7,
  SFX_POST = 8,
  SFX_PUNCH = 9,
  SFX_SLIDE = 10,
  SFX_TRAP = 11,
  SFX_WHISTLE = 12,
  SFX_COLLISION = 13,
  SFX_CHEER = 21,
  SFX_APPLAUSE = 22,
  SFX_BOOS = 23,
  SFX_OH = 25,
  SFX_JEERS = 26,
  SFX_ANGRY = 30,
  SFX_SHOT_BEGIN = 34,
  SFX_PAUSE_END = 37,
  SFX_DUCKER_BEGIN = 38,
  SFX_DUCKER_END = 39,
  SFX_NIS_BOOM = 47,
  SFX_NIS_ACTION = 48,
};

SfxManager& manager() { return SfxManager::Get(); }
// The memory is a member of the manager, not a static of its own. What one handler writes here, a
// handler for a later event reads, so several reactions depend on the order in which events
// arrive.
CrowdReactions& memory() { return SfxManager::Get().reactions; }
const AiAudioTournamentContext& context() { return g_aiAudioContext; }

// ---------------------------------------------------------------------------------------------------
// Who the crowd is for

// A crowd split evenly favours nobody: every side is "favoured" and none is "the other".
bool neutral() { return context().supportBalanced != 0 || context().homeCrowdShare == 50; }
// A share of exactly 50 gives 0 here although such a crowd is neutral, and supportBalanced is not
// looked at. A caller that must tell a neutral crowd apart has to ask neutral() as well.
int32_t favouredSide() { return context().homeCrowdShare >= 50 ? 0 : 1; }
bool favoured(int32_t side) { return neutral() || side == favouredSide(); }
// The exact opposite of favoured(). With a partisan crowd a team of -1 counts as "other", because
// -1 never equals the favoured side; callers for whom an unknown team matters test team >= 0
// first.
bool other(int32_t side) { return !neutral() && side != favouredSide(); }
int32_t teamOf(const AiPlayer* p) { return p && p->team ? p->team->index : -1; }
bool bigMatch() { return context().finalGame != 0; }
bool finalOrSpecial() { return context().finalGame != 0 || context().specialOccasion != 0; }
bool qualifier() { return context().gameMode >= 1 && context().gameMode <= 8; }

// ---------------------------------------------------------------------------------------------------
// Score and clock

int32_t goals(int32_t side) { return side == 0 || side == 1 ? AiAUDIO_goals(side) : 0; }
// A side of -1 gives 0, since goals() answers 0 for both -1 and 2.
int32_t lead(int32_t side) { return goals(side) - goals(1 - side); }
int32_t minutes() { return MATCH_getClockMinutes(); }
int32_t period() { return g_aiEngine.clock.currentPeriod; }
int32_t state() { return Audio::GameState(); }
// Periods count from 0, so this is the second half. It has no upper limit, and the periods of
// extra time (2 and 3) do not qualify.
bool lateSecondPeriod(int32_t from) { return period() == 1 && minutes() >= from; }

int32_t shootoutGoals(int32_t side) {
  const TeamSheet* s = TEAMSHEET_get(side);
  return s ? s->stats[STAT_SHOOTOUT_GOALS] : 0;
}
// Level goals are split by the shootout: 1-1 with 4-3 in the shootout is true. If that is level
// too the answer is false, so false means "not ahead", not "behind".
bool homeAhead() {
  return goals(0) > goals(1) || (goals(0) == goals(1) && shootoutGoals(0) > shootoutGoals(1));
}
// In a final the window is minute 35 onwards of the first period and 75 to 84 of the second;
// minute 85 no longer counts. In another match it is minute 75 of the second period onwards.
bool lateInMatch() {
  const int32_t m = minutes();
  if (bigMatch()) return (period() == 0 && m >= 35) || (period() == 1 && m >= 75 && m <= 84);
  return period() == 1 && m >= 75;
}

// ---------------------------------------------------------------------------------------------------
// Where on the pitch

const Vec3* positionOf(const AiPlayer* p) { return p && p->actor ? &p->actor->position : nullptr; }
bool outfield(const AiPlayer* p) { return p && p->role != 0; }

// The third lines lie a sixth of the pitch either side of halfway; s is the side the player attacks
// from (0 towards +z).
float thirdLine(int32_t s) { return (s == 0 ? -2.0f : 2.0f) * g_fieldGeometry.halfLength / 6.0f; }
// With a halfLength of 600 the lines lie at -200 and +200. For s = 0 this is true below z = 200,
// for s = 1 from z = -200 upwards.
bool outsideAttackingThirdAt(float z, int32_t s) { return (thirdLine(s) + z >= 0.0f) == (s != 0); }
// With the same halfLength of 600, s = 0 has its own third below z = -200 and s = 1 from z = 200
// upwards.
bool insideOwnThirdAt(float z, int32_t s) { return (z - thirdLine(s) >= 0.0f) == (s != 0); }
// Reads the team's side, which gives the direction of play, whereas teamOf() reads its index,
// which says whom the crowd supports. The two must not be exchanged.
int32_t attackSide(const AiPlayer* p) { return p && p->team ? p->team->side : 0; }
// A player without a position gives false, so the negated call is true for him as well. Where a
// real position matters the caller tests it too, as onNearMiss does.
bool outsideAttackingThird(const AiPlayer* p) {
  const Vec3* at = positionOf(p);
  return at && outsideAttackingThirdAt(at->z, attackSide(p));
}
bool insideOwnThird(const AiPlayer* p) {
  const Vec3* at = positionOf(p);
  return at && insideOwnThirdAt(at->z, attackSide(p));
}
// Height is left out: this is the distance along the ground.
float distXZ(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}
float pressureOn(const AiPlayer* p) { return AiPlayer::GetOpponentPressure(p, 2, nullptr, nullptr, -1); }

// A player is a star by his team sheet's rating.
bool isStar(int32_t side, int32_t playerId) {
  TeamSheet* sheet = TEAMSHEET_get(side);
  const TeamSheetPlayer* e = sheet ? sheet->FindPlayerById(playerId) : nullptr;
  return e && e->styleRating >= 75;
}
bool isStar(const AiPlayer* p) { return p && isStar(teamOf(p), p->playerId); }
// Own goals are not credited to the player, and the loop stops at STATS_GOALS_MAX even if
// goalCount is larger.
int32_t goalsOfScorer(int32_t playerId) {
  const MatchStats& m = g_matchStats;
  int32_t n = 0;
  for (int32_t i = 0; i < m.goalCount && i < STATS_GOALS_MAX; ++i)
    n += m.goals[i].scorerId == playerId && !(m.goals[i].flags & GOAL_OWN);
  return n;
}

// ---------------------------------------------------------------------------------------------------
// Sounds

struct Place {
  int32_t angle, distance;
};
Place placeOf(const Vec3* at) {
  Place p{0, 0};
  // The out arguments are distance first, then angle, the reverse of the order in Place and in the
  // play() calls.
  Audio::ListenerPanDistance(at ? &at->x : nullptr, &p.distance, &p.angle);
  return p;
}

void play(int id, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0) { PlaySfx(id, a, b, c, d); }
void later(float seconds, int id, int32_t a = 0, int32_t b = 0) { PlaySfxDelayed(seconds, id, a, b); }
// Kind 1 is used for the end of a decided match, kind 2 for the end of any other period and kind 0
// for every other whistle here.
void whistle(const Vec3* at, int32_t kind) {
  const Place p = placeOf(at);
  play(SFX_WHISTLE, p.angle, p.distance, kind);
}
void cheer(int32_t level) { play(SFX_CHEER, level); }
void applause(int32_t level) { play(SFX_APPLAUSE, level); }
void boos(int32_t level) { play(SFX_BOOS, level); }
void oh(int32_t level, int32_t kind) { play(SFX_OH, level, kind); }
void jeers(int32_t level) { play(SFX_JEERS, level); }
void angry() { play(SFX_ANGRY); }
// Passing true forces the fade, so the chants give way wherever the ball is.
void chantsInterruption() { Audio::Chants::FadeForAction(true); }
void stopHomeGoalLoop() { StopLoop(LOOP_HOME_GOAL); }
bool loopBusy(int type) { return manager().loops[type] != nullptr; }

const MatchEventRecord* record(void* payload) { return static_cast<const MatchEventRecord*>(payload); }
const FoulRecord* foul(void* payload) { return static_cast<const FoulRecord*>(payload); }
// Copies the bytes instead of casting, so the payload needs no particular alignment. A null
// payload reads as 0, which matches no presentation step.
int32_t word(void* payload) {
  int32_t w = 0;
  if (payload) std::memcpy(&w, payload, sizeof w);
  return w;
}

// ---------------------------------------------------------------------------------------------------
// The reactions

// The leading team passing the ball around late on. From a strike (event 85) or a first touch of it
// (events 81 and 82).
void passingReaction(const AiPlayer* p, bool strike) {
  CrowdReactions& r = memory();
  const int32_t passes = g_playPhase.chainCount;
  const int32_t team = teamOf(p);
  const bool early = lateInMatch() && state() != AI_GS_SETPIECE_B && outsideAttackingThird(p) && team >= 0;
  // A run has to be picked up at exactly three passes. At 2-0 in minute 80, pass 3 starts it and
  // sets olePending, after which passes 4, 5 and so on continue it; a chain first seen here at 5
  // passes does not start one.
  const bool run = early && lead(team) >= 2 && passes >= 3 && (r.olePending || passes == 3);
  if (!run) {
    // A strike forgets the run only when the run itself has stopped, a touch whenever it is not one.
    if (!strike || early) r.olePending = r.lastPassCount = 0;
    return;
  }
  // A strike and the touch that receives it both come here, so a chain count that has already been
  // handled gets no second reaction.
  if (passes <= r.lastPassCount) return;
  if (favoured(team)) {
    cheer(strike && bigMatch() ? 2 : 1);
    r.oleFlag = 1;
  } else if (!(r.olePending && !Audio::Chance(75))) {
    // The first reaction of a run needs no draw, because olePending is still 0; later ones depend
    // on Chance(75). In a final the strike gets a faint cheer instead of boos, but the receiving
    // touch is still booed.
    if (strike) {
      if (bigMatch()) cheer(0);
      else boos(2);
    } else {
      boos(2);
      if (Audio::Chance(55)) angry();
    }
    r.oleFlag = 1;
  }
  // Noted even when the draw kept the crowd quiet, so the same pass cannot draw again.
  r.olePending = 1;
  r.lastPassCount = passes;
}

void onPeriodEnding(const PeriodEndPayload* e) {
  const Vec3* at = e ? &e->refereePosition : nullptr;
  const bool decided = e && e->decided != 0;
  if (decided) {
    whistle(at, 1);
    later(1.0f, SFX_APPLAUSE, 2);
  } else {
    whistle(at, 2);
  }
  const bool ahead = homeAhead();
  // A score that is level in goals and shootout counts as not ahead. At 1-1 a crowd for side 1
  // therefore applauds, while a crowd for side 0 stays quiet.
  if ((ahead && favouredSide() == 0) || (!ahead && favouredSide() == 1) || neutral()) {
    if (decided) cheer(2);
    applause(2);
  } else if (qualifier() && goals(1) - goals(0) >= 2 && !decided) {
    // Reached only by a crowd for side 0 whose team trails by two or more: a neutral crowd or one
    // for side 1 has already applauded.
    boos(2);
  }
}

void onSubstitution(const SubstitutionPayload* s) {
  CrowdReactions& r = memory();
  // The side is used as an index and in 1 - team below, so anything but 0 or 1 is dropped here.
  if (!s || s->side < 0 || s->side > 1) return;
  const int32_t team = s->side;
  if (other(team)) {
    if (lateSecondPeriod(75) && goals(team) - goals(1 - team) >= 2) {
      later(1.5f, SFX_BOOS, 2);
    } else if (r.chaseId != 0 && r.chaseId == s->outId) {
      // The player going off is the one the crowd has been chasing since he fouled a star. He is
      // matched by id, and the three parts follow half a second apart.
      later(1.5f, SFX_BOOS, 2);
      later(2.0f, SFX_JEERS, 2);
      later(2.5f, SFX_BOOS, 2);
      // The pointer, the id and the block are cleared together; a remaining id would bring the
      // same send-off at a later substitution.
      r.chasePlayer = nullptr;
      r.chaseId = 0;
      r.chanceBlock = 0;
    }
    return;
  }
  const bool notBehind = lead(team) >= 0 || neutral();
  // At 1-1 in minute 75 a player rated 75, or one with two goals, gets the cheer. At 0-1 he gets
  // the plain applause below, unless the crowd is neutral.
  if (lateSecondPeriod(75) && notBehind && (isStar(team, s->outId) || goalsOfScorer(s->outId) >= 2)) {
    cheer(2);
    later(0.5f, SFX_APPLAUSE, 2);
  } else {
    applause(1);
  }
}

void onNearMiss(const NearMissPayload* n) {
  SfxManager& m = manager();
  // The reaction distance of a near miss is never below 3.
  if (m.shotMissedDistance < 3) m.shotMissedDistance = 3;
  const int32_t least = m.shotMissedDistance;
  if (!n || !n->player) return;
  const AiPlayer* p = n->player;
  const int32_t team = teamOf(p);
  // These are in steps of 16 world units, as the comparison with the goal's size further down
  // shows.
  const int32_t a = n->wide, b = n->high;
  const Vec3* at = positionOf(p);
  const bool threatening = !outsideAttackingThird(p) && at && FIELD_inPenaltyArea(at);
  if (favoured(team)) {
    // This needs a deficit of more than two: at 0-3 a miss from the penalty area ends in anger, at
    // 0-2 it is judged by distance like any other.
    if (lateSecondPeriod(75) && threatening && goals(1 - team) - goals(team) > 2) {
      oh(2, 2);
      later(1.0f, SFX_ANGRY);
    } else if (a < least && b < least) {
      oh(2, 2);
      chantsInterruption();
    } else if (a < 5 && b < 5) {
      // With the least distance at 3, a miss by 2 and 2 gets the "oh" alone, 4 and 1 adds this
      // applause, and 6 and 1 falls through to the mild applause. At a least distance of 5 or more
      // this branch is never reached.
      oh(2, 2);
      later(1.0f, SFX_APPLAUSE, 1);
      chantsInterruption();
    } else {
      applause(1);
    }
    return;
  }
  const FieldGeometry& f = g_fieldGeometry;
  if (16.0f * float(a) < f.goalHalfWidth && 16.0f * float(b) < 0.5f * f.goalHeight) {
    jeers(1);
  } else if (threatening) {
    // The stronger jeers go to a miss from the penalty area that was not close; a close one has
    // been caught by the test above and gets level 1.
    jeers(2);
    chantsInterruption();
  } else {
    jeers(1);
  }
}

void onPeriodStart(const PeriodStartPayload* s) {
  SfxManager& m = manager();
  play(SFX_PAUSE_END);
  stopHomeGoalLoop();
  m.paused = 0;
  // The loops start with the first period, and loopsStarted keeps a repeated event from starting
  // them again.
  if (s && s->period == 0 && !m.loopsStarted) m.StartMatchLoops();
  applause(2);
}

void onPossibleFoul(const FoulRecord* f) {
  CrowdReactions& r = memory();
  if (!f) return;
  // The offender and the victim are kept for onFoulDecision, whose payload is read just for the
  // code and the side: the victim decides whether a star was fouled, the offender is the man to
  // chase.
  r.chancePlayer = f->offender;
  if (f->kind == FOUL_KIND_HANDBALL) {
    // A handball has no victim, so the one left from an earlier foul must not be taken for this
    // one's.
    r.chanceWord = nullptr;
    return;
  }
  const int32_t team = teamOf(f->offender);
  // neutral() has to be asked separately because other() is false for both teams when the crowd is
  // neutral.
  if (other(team) || neutral()) oh(0, 0);
  r.chanceWord = f->victim;
}

void onBallOut(const MatchEventRecord* e) {
  CrowdReactions& r = memory();
  const AiPlayer* p = e ? e->player : nullptr;
  if (!p || !lateSecondPeriod(75) || state() == AI_GS_SETPIECE_B) return;
  const int32_t team = teamOf(p), l = lead(team);
  // The event's own position is used here, not the player's. pendingApplause was armed by an
  // earlier throw-in or corner signal and is spent once.
  if (l >= 1 && l <= 3 && favoured(team) && outfield(p) && insideOwnThirdAt(e->position.z, attackSide(p)) &&
      r.pendingApplause) {
    applause(2);
    r.pendingApplause = 0;
  }
}

void onRestartSignalled(int32_t id, const MatchEventRecord* e) {
  SfxManager& m = manager();
  CrowdReactions& r = memory();
  whistle(e ? &e->spot : nullptr, 0);
  // Any of the three still running means a recent clearance, slide or diving save, which entitles
  // a later ball out of play to applause.
  if (m.applauseTimers[0] || m.applauseTimers[1] || m.reactionWindow) r.pendingApplause = 1;
  if (id != MEV_CORNER_SIGNALLED) return;
  const AiPlayer* h = g_ballSim.holder;
  if (h && insideOwnThird(h)) {
    const int32_t team = teamOf(h);
    // Giving away a corner under pressure is applauded whichever side did it, with an extra cheer
    // when it was the other side. Without pressure the crowd scolds its own team and jeers the
    // other.
    if (pressureOn(h) > 0.01f) {
      later(0.25f, SFX_APPLAUSE, 2);
      if (other(team)) {
        cheer(1);
        later(0.5f, SFX_APPLAUSE, 1);
      }
    } else if (favoured(team)) {
      angry();
      // Takes back what was armed at the top of this method: a needless corner earns no later
      // applause.
      r.pendingApplause = 0;
    } else {
      jeers(2);
      later(0.5f, SFX_APPLAUSE, 1);
    }
  }
  chantsInterruption();
}

void onGoalKickSignalled(const MatchEventRecord* e) {
  whistle(e ? &e->spot : nullptr, 0);
  const int32_t s = state();
  const bool practiceDrill = g_aiEngine.practiceMode == 2;
  const int32_t team = teamOf(g_aiEngine.restartTaker);
  // The test for team >= 0 is needed because other(-1) is true for a partisan crowd, so a missing
  // restart taker would otherwise be jeered.
  if (s == AI_GS_LATE_PLAY && !practiceDrill && team >= 0 && other(team)) {
    jeers(2);
    later(0.5f, SFX_APPLAUSE, 1);
    return;
  }
  if ((s == AI_GS_LATE_PLAY || s == AI_GS_PENALTY) && !practiceDrill && team >= 0 && favoured(team)) {
    oh(2, 2);
    return;
  }
  // Ends both waits early. Applause still pending from a diving save or a slide is played now, and
  // each is played at most once because the call clears its flag.
  ApplauseTimerA();
  ApplauseTimerB();
}

void onKeeperTouch(const MatchEventRecord* e) {
  const AiPlayer* p = e ? e->player : nullptr;
  if (!p) return;
  if (p->actionState.state == 46) {
    const Place at = placeOf(positionOf(p));
    PlaySfxGuarded(SFX_COLLISION, at.angle, at.distance);
    PlaySfxGuarded(SFX_COLLISION, at.angle, at.distance);
  }
  if (e->flags & 0x4) {
    if (insideOwnThird(p)) {
      if (favoured(teamOf(p))) applause(1);
      else oh(0, 2);
    } else if (!outsideAttackingThird(p)) {
      oh(0, 2);
    }
  } else if (e->flags & 0x2) {
    // Together the two tests leave out the middle third, where this touch gets no reaction.
    if (insideOwnThird(p) || !outsideAttackingThird(p)) oh(0, 2);
  }
}

void onFirstTouch(int32_t id, const MatchEventRecord* e) {
  SfxManager& m = manager();
  CrowdReactions& r = memory();
  if (!e) return;
  const Place at = placeOf(&e->ballPosition);
  play(id == MEV_HIGH_BALL_TOUCH ? SFX_CHEST : SFX_TRAP, at.angle, at.distance, int32_t(e->speed));
  // Any first touch closes the window that a clearance opened in onStrike, so a throw-in or corner
  // after it no longer counts as following that clearance.
  m.reactionWindow = 0;
  const AiPlayer* p = e->player;
  const int32_t side = e->side;
  const bool keeper = p && p->role == 0;
  const bool header = ((r.lastStrikeFlags | e->flags) & 0x8) != 0;
  const Vec3* pos = positionOf(p);
  // Measured from where the ball was last struck, as onStrike remembered it. A player without a
  // position is not near.
  const bool near = pos && distXZ(r.strikePosition, *pos) <= 960.0f;
  const AiPlayer* before = g_ballSim.prevHolder;
  if (keeper && !(e->flags & 0x2) && header && near && favoured(side) && before && favoured(teamOf(before))) applause(1);
  // Without the pass bit the ball did not arrive by a pass, so the leading team's run of passes
  // ends here.
  if (!(e->flags & 0x2)) {
    r.olePending = r.lastPassCount = 0;
    return;
  }
  // The mark comes from the strike, not from this touch. Returning here means the touch does not
  // also count towards the run of passes.
  if (r.strikeByte && favoured(side)) {
    applause(1);
    return;
  }
  if (keeper) {
    if (!other(side)) {
      if (header && near) applause(1);
    } else if (lateSecondPeriod(60) && state() != AI_GS_SETPIECE_B && !near && lead(side) > 0) {
      // From minute 60 the other side's keeper is booed for taking a ball played from more than
      // 960 units away while his team leads.
      boos(2);
    }
  } else if (p) {
    passingReaction(p, false);
  }
}

void onStrike(const MatchEventRecord* e) {
  CrowdReactions& r = memory();
  if (!e) return;
  const AiPlayer* p = e->player;
  const Place at = placeOf(&e->position);
  const int32_t flags = e->flags;
  // 1. A pass may be part of the leading team's run of passes.
  if ((flags & 0x2) && p) passingReaction(p, true);
  // 2. The sound of the strike; a throw or a restart touch (bits 8 and 9, or a throw-in) has none.
  const bool silent = (flags & 0x300) != 0 || state() == AI_GS_THROWIN;
  // The header bit is tested before the pass bit, so a headed pass sounds like a header. It is
  // also heard when silent is set, and it leaves keeperKick as it was.
  if (flags & 0x8) {
    play(SFX_HEAD, at.angle, at.distance, 50, int32_t(BALL_getSpeed()));
  } else if (flags & 0x2) {
    if (!silent) play(SFX_PASS, at.angle, at.distance, e->value);
  } else {
    if (!silent) play(SFX_KICK, at.angle, at.distance, e->value);
    // Set by plain kicks, not by passes or headers. It stays until the next plain kick or a
    // MEV_CONTEST and keeps step 5 quiet meanwhile.
    r.keeperKick = p && p->role == 0;
  }
  // 3. A clearance from deep opens the window in which a restart earns applause.
  if ((flags & 0xB) && outfield(p) && state() == AI_GS_IN_PLAY && insideOwnThird(p)) manager().reactionWindow = 180;
  // 4. A shot, unless the last stoppage asked for none.
  if ((flags & 0x4) && !Audio::IsSmallStadium() && !r.noShot) {
    if (outfield(p) && AiAUDIO_distancetogoal(p) < 2400.0f) later(0.25f, SFX_SHOT_BEGIN, 2);
  } else {
    // The first strike after a foul decision or a corner ends the suppression, whatever kind it
    // is. A shot straight from the free kick is therefore silent and the next one is heard again.
    r.noShot = 0;
  }
  // 5. A favoured player's touch that the strike's byte marks.
  if (e->bytes[0] && p && favoured(teamOf(p)) && !r.keeperKick && outfield(p)) {
    const Vec3* pos = positionOf(p);
    if (pos && FIELD_inGoalArea(pos)) {
      // Clearing from the goal area itself earns the loud answer; a marked touch anywhere else
      // gets polite applause.
      cheer(2);
      later(0.5f, SFX_APPLAUSE, 2);
    } else {
      later(0.5f, SFX_APPLAUSE, 1);
    }
  }
  // 6. The strike remembered.
  r.lastStrikeFlags = flags;
  r.striker = p;
  const Vec3* pos = positionOf(p);
  // The player's position is preferred and the event's is the fallback. onFirstTouch measures its
  // 960 units from here.
  r.strikePosition = pos ? *pos : e->position;
  r.strikeByte = e->bytes[1];
}

void onPossessionChanged(const MatchEventRecord* e) {
  SfxManager& m = manager();
  CrowdReactions& r = memory();
  const AiPlayer* h = g_ballSim.holder;
  // A change of possession is ignored while a goalkeeper holds the ball, or when the zone word
  // lacks bit 0x1000.
  if (!e || (h && h->role == 0) || !(e->zoneFlags & 0x1000) || !e->player) return;
  const AiPlayer* p = e->player;
  // Counts from the last reaction, not the last change of possession: a change in the middle third
  // plays nothing and leaves the tick alone.
  const bool spaced = Audio::MatchTick() - r.lastReactionTick > m.reactionSpacing;
  if (!spaced) return;
  if (!outsideAttackingThird(p)) {
    if (favoured(e->side)) applause(1);
    else oh(0, 0);
    r.lastReactionTick = Audio::MatchTick();
  } else if (insideOwnThird(p) && outfield(p)) {
    if (favoured(e->side)) applause(0);
    else oh(0, 0);
    r.lastReactionTick = Audio::MatchTick();
  }
}

void onRestartWhistle(const MatchEventRecord* e) {
  CrowdReactions& r = memory();
  stopHomeGoalLoop();
  const Vec3* at = e ? &e->spot : nullptr;
  // Later periods whistle at every restart. In period 0 the whistle is heard once, with
  // firstWhistle silencing the rest, and not at all when kIntervenePeriodSecond is not 0.
  if (period() > 0) {
    whistle(at, 0);
  } else if (period() == 0 && kIntervenePeriodSecond.Get() == 0 && !r.firstWhistle) {
    whistle(at, 0);
    r.firstWhistle = 1;
  }
}

// Makes the offender of the last possible foul the crowd's target. The id is kept beside the
// pointer because onSubstitution compares ids, while onFoulDecision compares pointers.
void chase(CrowdReactions& r) {
  r.chanceBlock = 1;
  r.chasePlayer = r.chancePlayer;
  r.chaseId = r.chancePlayer ? r.chancePlayer->playerId : 0;
}

void onFoulDecision(const FoulDecisionPayload* d) {
  SfxManager& m = manager();
  CrowdReactions& r = memory();
  // Blown before the payload is checked, so a decision without one still whistles and resets the
  // state below.
  whistle(REFEREE_position(), 0);
  // The slide turned out to be a foul, so the applause waiting for it is dropped together with its
  // timer and player.
  m.applausePending[1] = 0;
  m.applauseTimers[1] = 0;
  r.slidePlayer = nullptr;
  r.noShot = 1;
  if (!d) return;
  const int32_t kind = d->code, side = d->offendingSide;
  // cardFlag is set by onContactResult for the hardest contact, so that event must have arrived
  // before the decision for the star reaction to happen.
  const bool star = r.chanceWord && r.cardFlag == 1 && isStar(r.chanceWord);
  // True when the man being chased is now the one who was fouled. The crowd then enjoys it instead
  // of merely applauding.
  const bool chasedFoul = r.chasePlayer && r.chasePlayer == r.chanceWord;
  switch (kind) {
    case 0:
    case 1:
      // With a star as victim the answer builds up: anger at once, anger again after 1 second and
      // boos after 1.5, and the offender is chased from now on.
      if (other(side)) {
        angry();
        if (star) {
          chase(r);
          later(1.0f, SFX_ANGRY);
          later(1.5f, SFX_BOOS, 2);
        }
      } else {
        applause(1);
        if (chasedFoul) {
          jeers(2);
          later(0.25f, SFX_APPLAUSE, 1);
        }
      }
      break;
    case 2:
    case 3:
    case 4:
      if (other(side)) {
        angry();
        later(0.5f, SFX_BOOS, 2);
        // Kept for OnPresentationStep, which answers the same decision a second time at step 1 or
        // 2 and then clears it.
        r.againstOther = 1;
        r.lastFoulKind = kind;
        if (star) {
          // A second yellow or a red ends the chase before it began.
          if (kind == 2) {
            chase(r);
          } else {
            r.chanceBlock = 0;
            r.chasePlayer = nullptr;
            r.chaseId = 0;
          }
          later(1.0f, SFX_ANGRY);
          later(1.5f, SFX_BOOS, 2);
        }
      } else {
        applause(1);
        r.againstOther = 0;
        r.lastFoulKind = kind;
        if (chasedFoul) {
          cheer(2);
          later(0.5f, SFX_JEERS, 2);
          later(1.0f, SFX_BOOS, 2);
        }
      }
      // Codes 2 to 4 interrupt the chants; codes 0 and 1 let them go on.
      chantsInterruption();
      break;
    default: break;
  }
}

void onContactResult(const FoulRecord* f) {
  CrowdReactions& r = memory();
  // Cleared before anything can return, so a mild contact cannot inherit the mark of an earlier
  // hard one.
  r.cardFlag = 0;
  if (!f) return;
  // The level is the typed record's 16-bit reaction word; the player is its victim.
  const int16_t level = int16_t(f->reaction);
  if (level == 0) return;
  if (level != 3) {
    oh(0, 2);
    return;
  }
  if (f->victim) {
    if (favoured(teamOf(f->victim))) {
      jeers(2);
      later(0.5f, SFX_APPLAUSE, 1);
    } else {
      angry();
      later(0.5f, SFX_BOOS, 2);
    }
  }
  r.cardFlag = 1;
}

void onSlide(const FoulRecord* f) {
  SfxManager& m = manager();
  const AiPlayer* p = f ? f->offender : nullptr;
  if (!p) return;
  const Place at = placeOf(positionOf(p));
  play(SFX_SLIDE, at.angle, at.distance);
  // This asks for team index 0, not for the side the crowd favours. The applause waits on timer B
  // and is played by ApplauseTimerB, unless a foul decision cancels it first.
  if (teamOf(p) == 0) {
    memory().slidePlayer = p;
    m.applauseTimers[1] = 180;
    m.applausePending[1] = 1;
  }
}

void onGoal(const GoalRecord* g) {
  SfxManager& m = manager();
  if (!g) return;
  // The record's home byte names the side the goal counts for; an own goal is scored by the other one.
  const bool own = g->ownGoal != 0;
  // Home byte 1 with no own goal gives 0. Home byte 1 with an own goal gives 1, the side whose
  // player put it in. For an own goal forCrowd therefore means the crowd's own team has done the
  // damage.
  const int32_t scorerTeam = (g->scorerIsHome != 0) != own ? 0 : 1;
  const bool forCrowd = neutral() || scorerTeam == favouredSide();
  if (own) {
    if (forCrowd) {
      oh(2, 2);
      later(0.5f, SFX_ANGRY);
      later(1.0f, SFX_BOOS, 2);
    } else {
      cheer(2);
      later(0.5f, SFX_JEERS, 2);
      later(1.0f, SFX_APPLAUSE, 2);
    }
  } else if (forCrowd) {
    const int32_t f = favouredSide();
    // Three cases raise the loop's second argument to 1: level scores from minute 75 of the second
    // period, a one-goal lead for the favoured side in period 3, and a final with homeStadium set.
    const bool decisive = (goals(0) == goals(1) && lateSecondPeriod(75)) || (lead(f) == 1 && period() == 3) ||
                          (bigMatch() && DB::GetMatchDataProvider()->Values().homeStadium);
    StartLoop(LOOP_HOME_GOAL, 2, decisive ? 1 : 0);
    // Makes the next MEV_COMMENTARY_AUDIBLE clear this flag instead of starting the ducker, so the
    // first line after the goal does not duck the crowd.
    m.homeGoalFlag = 1;
  } else {
    oh(2, 2);
    later(0.5f, SFX_CHEER, 2);
    later(1.0f, SFX_ANGRY);
  }
  chantsInterruption();
}

}  // namespace

// Ends the wait that follows a diving save by a favoured keeper. The flag is cleared before
// playing, so a second call is silent.
void ApplauseTimerA() {
  SfxManager& m = manager();
  m.applauseTimers[0] = 0;
  if (m.applausePending[0]) {
    m.applausePending[0] = 0;
    applause(1);
  }
}

// The counterpart for a slide. The sliding player is forgotten even when no applause is pending.
void ApplauseTimerB() {
  SfxManager& m = manager();
  m.applauseTimers[1] = 0;
  memory().slidePlayer = nullptr;
  if (m.applausePending[1]) {
    m.applausePending[1] = 0;
    applause(1);
  }
}

void OnKeeperEvent(void* payload) {
  SfxManager& m = manager();
  const MatchEventRecord* e = record(payload);
  if (!e) return;
  // The keeper's report: the handling kind at 8, the hold word at 12, its flag word at 20 (the record's
  // side slot), the ball's speed and position.
  const AiPlayer* k = e->player;
  // In this report the record's side slot holds flag bits, so e->side must not be read as a team;
  // the team comes from the player.
  const int32_t kind = e->flags, hold = e->value, flags = e->side;
  const Place at = placeOf(&e->ballPosition);
  const int32_t speed = int32_t(e->speed);
  const int32_t team = teamOf(k);
  if (k && team >= 0) {
    const Vec3* kp = positionOf(k);
    // Without a position the distance is made huge, so no reaction that depends on distance can
    // fire.
    const float d = kp ? distXZ(g_aiAudio.kickOrigin, *kp) : 1.0e9f;
    const bool fav = favoured(team);
    // An ordinary first save is judged by how far out the kick was: 1500 units gives the "oh",
    // 2000 applause and 2200 nothing. For a favoured keeper the kick must also carry the shot bit
    // 0x4.
    if (hold == 0 && !(flags & 0x2000) && m.shotTimer == 0) {
      if (fav) {
        if (g_aiAudio.kickFlags & 0x4) {
          if (d <= 1680.0f) oh(2, 1);
          else if (d <= 2160.0f) applause(1);
        }
      } else if (d <= 1680.0f) {
        oh(2, 1);
        later(1.0f, SFX_APPLAUSE, 1);
      } else if (d <= 2160.0f) {
        applause(0);
      }
    } else if (!fav) {
      oh(2, 1);
      later(1.0f, SFX_APPLAUSE, 1);
    } else {
      if ((flags & 0x2000) && state() == AI_GS_LATE_PLAY && !loopBusy(LOOP_HOME_GOAL)) StartLoop(LOOP_HOME_GOAL, 2, 0);
      oh(2, 1);
      // shotTimer still runs from this crowd's previous save, so a second one in quick succession
      // earns a cheer and applause on top.
      if (m.shotTimer > 0) {
        later(0.5f, SFX_CHEER, 2);
        later(1.0f, SFX_APPLAUSE, 2);
      }
    }
  }
  // The handling sound does not depend on the reaction above and is played even when the record
  // names no player.
  switch (kind) {
    case 0:
    case 1:
    case 3:
    case 5: play(SFX_PUNCH, at.angle, at.distance, 50, speed); break;
    case 2:
    case 4: play(SFX_CATCH, at.angle, at.distance, speed); break;
    case 6: play(SFX_KICK, at.angle, at.distance, 50); break;
    case 7: play(SFX_CHEST, at.angle, at.distance, speed); break;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12: play(SFX_TRAP, at.angle, at.distance, speed); break;
    default: break;
  }
  // Must stay after the tests above: set earlier, it would make every first save look like a
  // repeated one.
  if (k && team >= 0 && favoured(team)) m.shotTimer = 200;
}

void OnPresentationStep(int32_t step) {
  CrowdReactions& r = memory();
  switch (step) {
    case 1:
    case 2:
      // Nothing happens here unless onFoulDecision has remembered a code from 2 to 4; code 2 gets
      // the milder answers.
      if (r.lastFoulKind == 2) {
        if (r.againstOther) {
          cheer(2);
          later(0.25f, SFX_APPLAUSE, 1);
        } else {
          if (Audio::Chance(50)) angry();
          later(0.25f, SFX_BOOS, 2);
        }
      } else if (r.lastFoulKind == 3 || r.lastFoulKind == 4) {
        if (r.againstOther) {
          if (Audio::Chance(50)) jeers(1);
          later(0.25f, SFX_CHEER, 2);
          later(0.5f, SFX_APPLAUSE, 2);
        } else {
          angry();
          later(0.5f, SFX_BOOS, 2);
        }
      }
      // Forgetting the decision keeps a second step 1 or 2 from repeating the reaction.
      r.againstOther = 0;
      r.lastFoulKind = 0;
      break;
    case 3: later(0.5f, SFX_APPLAUSE, 1); break;
    case 38: cheer(1); break;
    case 39: boos(2); break;
    case 48:
    case 50:
      // The start is skipped while the loop's slot is taken, so steps 48 and 50 cannot start it
      // twice. Step 50 passes 1 as the loop's argument.
      if (!loopBusy(LOOP_NIS_ARGUE)) StartLoop(LOOP_NIS_ARGUE, step == 50 ? 1 : 0);
      break;
    case 49:
    case 51: StopLoop(LOOP_NIS_ARGUE); break;
    case 52:
    case 54:
      if (!loopBusy(LOOP_NIS_CELEBRATE)) StartLoop(LOOP_NIS_CELEBRATE, step == 54 ? 1 : 0);
      break;
    case 53:
    case 55: StopLoop(LOOP_NIS_CELEBRATE); break;
    case 65:
      // The beds are stopped here for a final or special occasion alone, and the same condition
      // guards both places that start them again.
      if (finalOrSpecial()) {
        StopLoop(LOOP_CROWD_RAM);
        StopLoop(LOOP_CROWD_STREAM);
        stopHomeGoalLoop();
      }
      // Remembers that a restart is due. Step 76 performs it, step 73 cancels it, and
      // MEV_CUTSCENE_SKIPPED performs it if the scene never reached either.
      r.loopRestart = 1;
      break;
    case 66: play(SFX_NIS_BOOM); break;
    case 67: play(SFX_NIS_ACTION); break;
    case 73: r.loopRestart = 0; break;
    case 76:
      if (finalOrSpecial()) {
        StartCrowdBeds();
      }
      r.loopRestart = 0;
      break;
    default: break;
  }
}

namespace {

// The payload's type depends on the id, but e is cast for every id. It may be read just in cases
// whose payload really is a MatchEventRecord; the others cast for themselves.
void answerMatchEvent(int32_t id, void* payload) {
  SfxManager& m = manager();
  CrowdReactions& r = memory();
  const MatchEventRecord* e = record(payload);
  switch (id) {
    case MEV_OFFSIDE_WHISTLE:
      whistle(e ? &e->spot : nullptr, 0);
      if (e && teamOf(e->player) == 0 && qualifier()) boos(2);
      break;
    case MEV_PERIOD_ENDING: onPeriodEnding(static_cast<const PeriodEndPayload*>(payload)); break;
    case MEV_SUBSTITUTION_MADE: onSubstitution(static_cast<const SubstitutionPayload*>(payload)); break;
    case MEV_NEAR_MISS: onNearMiss(static_cast<const NearMissPayload*>(payload)); break;
    case MEV_CONTACT_FALL:
      if (const AiPlayer* p = payload ? foul(payload)->offender : nullptr) {
        const Place at = placeOf(positionOf(p));
        play(SFX_COLLISION, at.angle, at.distance);
      }
      break;
    case MEV_PERIOD_START: onPeriodStart(static_cast<const PeriodStartPayload*>(payload)); break;
    case MEV_GOAL_KICK_NEAR_MISS:
      oh(1, 2);
      chantsInterruption();
      break;
    case MEV_POSSIBLE_FOUL: onPossibleFoul(payload ? foul(payload) : nullptr); break;
    case MEV_BALL_OUT_OF_PLAY: onBallOut(e); break;
    case MEV_THROW_IN_SIGNALLED:
    case MEV_CORNER_SIGNALLED: onRestartSignalled(id, e); break;
    case MEV_GOAL_KICK_SIGNALLED: onGoalKickSignalled(e); break;
    case MEV_BALL_HIT_POST:
    case MEV_BALL_HIT_BAR: {
      const BallHitPayload* hit = static_cast<const BallHitPayload*>(payload);
      if (!hit) break;
      const Place at = placeOf(&hit->position);
      play(SFX_POST, at.angle, at.distance, int32_t(hit->speed));
      later(0.25f, SFX_OH, 2, 2);
      chantsInterruption();
      break;
    }
    case MEV_BALL_BOUNCE_SOUND:
      if (e && !e->held) {
        const Place at = placeOf(&e->ballPosition);
        // The strength comes from the simulated ball's vertical speed, taken without its sign, not
        // from the speed in the event. A held ball makes no bounce sound.
        play(SFX_BOUNCE, at.angle, at.distance, int32_t(std::fabs(g_ballSim.velocity.y)));
      }
      break;
    case MEV_BALL_HIT_NET: {
      const BallHitPayload* hit = static_cast<const BallHitPayload*>(payload);
      if (!hit) break;
      const Place at = placeOf(&hit->position);
      play(SFX_NET, at.angle, at.distance, int32_t(hit->speed));
      break;
    }
    case MEV_KEEPER_TOUCH:
    case MEV_KEEPER_DIVE_OFF_TARGET: onKeeperTouch(e); break;
    case MEV_HEADER:
    case MEV_HEADER_2:
    case MEV_HEADER_3:
      if (e) {
        const Place at = placeOf(&e->ballPosition);
        play(SFX_HEAD, at.angle, at.distance, 50, int32_t(e->speed));
      }
      break;
    // Ends the mark of a goalkeeper's kick, so step 5 of onStrike can applaud again.
    case MEV_CONTEST: r.keeperKick = 0; break;
    case MEV_HIGH_BALL_TOUCH:
    case MEV_LOW_BALL_TOUCH: onFirstTouch(id, e); break;
    case MEV_BALL_STRUCK: onStrike(e); break;
    case MEV_KEEPER_SAVE:
      OnKeeperEvent(payload);
      chantsInterruption();
      break;
    case MEV_KICKOFF_TAKEN:
      // Period 4 is left out, and a missing payload reads as 0 and so gets no cheer.
      if (word(payload) == 1 && bigMatch() && period() < 4) {
        cheer(2);
        applause(2);
      }
      break;
    case MEV_PENALTY_RUN_UP:
      stopHomeGoalLoop();
      whistle(e ? &e->spot : nullptr, 0);
      if (e && e->player) {
        if (favoured(teamOf(e->player))) cheer(2);
        else boos(2);
      }
      chantsInterruption();
      break;
    case MEV_POSSESSION_CHANGED: onPossessionChanged(e); break;
    case MEV_FREE_KICK_READY: whistle(e ? &e->spot : nullptr, 0); break;
    case MEV_CORNER_READY: {
      const Place at = placeOf(REFEREE_position());
      // Called directly because later() passes on two arguments and the whistle needs a third, its
      // kind.
      PlaySfxDelayed(1.0f, SFX_WHISTLE, at.angle, at.distance, 0);
      r.noShot = 1;
      break;
    }
    case MEV_RESTART_WHISTLE: onRestartWhistle(e); break;
    case MEV_FOUL_DECISION: onFoulDecision(static_cast<const FoulDecisionPayload*>(payload)); break;
    case MEV_FOUL_PLAYED_ON:
      if (payload) {
        if (favoured(foul(payload)->offendingSide)) applause(1);
        else angry();
      }
      break;
    case MEV_CONTACT_RESULT: onContactResult(payload ? foul(payload) : nullptr); break;
    case MEV_ORDINARY_TACKLE: onSlide(payload ? foul(payload) : nullptr); break;
    case MEV_GOAL: onGoal(static_cast<const GoalRecord*>(payload)); break;
    case MEV_KEEPER_DIVING_SAVE:
      if (!e || !e->player) break;
      if (favoured(teamOf(e->player))) {
        // Arms timer A for applause that follows later, unless a goal kick signal brings it
        // forward.
        m.applauseTimers[0] = 360;
        m.applausePending[0] = 1;
      }
      if (e->flags & 0x4) {
        if (favoured(teamOf(e->player))) applause(1);
        else oh(2, 1);
      }
      break;
    case MEV_ATTACKING_TOUCH:
      if (e && e->bytes[2] && state() != AI_GS_SETPIECE_B) applause(1);
      break;
    case MEV_SKILL_MOVE_ENDED:
      if (e && e->player && e->bytes[0] && pressureOn(e->player) > 0.3f && !outsideAttackingThird(e->player)) {
        if (favoured(teamOf(e->player))) cheer(2);
        else oh(1, 2);
      }
      break;
    case MEV_CUTSCENE_SKIPPED:
      // A skipped scene may never send step 76, so the beds stopped at step 65 are brought back
      // here. Clearing the flag keeps a second skip from starting them again.
      if (r.loopRestart && finalOrSpecial()) {
        StartCrowdBeds();
        r.loopRestart = 0;
      }
      break;
    case MEV_HIGHLIGHT_REEL: break;
    case MEV_PRESENTATION_STEP: OnPresentationStep(word(payload)); break;
    case MEV_COMMENTARY_AUDIBLE:
      if (m.homeGoalFlag) m.homeGoalFlag = 0;
      else if (m.duckerOn == 1) play(SFX_DUCKER_BEGIN);
      break;
    case MEV_COMMENTARY_FINISHED:
      if (m.duckerOn == 1) play(SFX_DUCKER_END);
      break;
    case MEV_FRONT_END_SOUND: PlayFrontEndSfx(word(payload)); break;
    case MEV_MATCH_WON_BY_SIDE0: {
      const TeamSheet* home = TEAMSHEET_get(0);
      if (((home && home->userSide) || neutral()) && context().specialOccasion) StartLoop(LOOP_HOME_GOAL, 2, 0);
      break;
    }
    case MEV_MATCH_NOT_WON_BY_SIDE0: {
      const TeamSheet* away = TEAMSHEET_get(1);
      // A defeat by two or more in game modes 1 to 8 is booed before the away celebration is
      // considered, even if that would have applied.
      if (qualifier() && goals(1) - goals(0) >= 2) {
        boos(2);
      } else if ((neutral() || (away && away->userSide)) && context().specialOccasion && Audio::FinalWhistleSaid()) {
        StartLoop(LOOP_HOME_GOAL, 2, 0);
      }
      break;
    }
    default: break;
  }
}

}  // namespace

// While the sounds are disabled the event is dropped whole, so the crowd's memory does not advance
// either.
void OnMatchEvent(int32_t id, void* payload) {
  if (!Enabled()) return;
  // The previous cause is put back afterwards, so an event raised while another is being answered
  // does not leave its own id behind.
  const int32_t outer = ReactionCause();
  SetReactionCause(id);
  answerMatchEvent(id, payload);
  SetReactionCause(outer);
}

}  // namespace Aems
