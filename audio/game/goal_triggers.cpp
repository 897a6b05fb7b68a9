// The commentary on goals: how the goal came about and what the score now means (held for the goal
// summary and the follow-up), own goals, goals by goalkeepers and penalty goals at once, and the
// follow-up some seconds later that names the score.
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "audio/game/director.h"
#include "audio/game/flag_words.h"
#include "audio/game/phrase_ids.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "ai/team/interface.h"
#include "match/analysis/match_facts.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/squads/team_sheet.h"

namespace {

int32_t now() { return g_aiEngine.matchTick; }
const FieldGeometry& field() { return g_fieldGeometry; }
// The counter argument becomes a flag that is true for exactly 1, so a caller that passes 0 adds
// the points with the flag off.
void rate(const AiPlayer* p, int32_t points, int32_t counter) { PLAYPHASE_addPoints(points, counter == 1, p); }
// A tick of 0 counts as not having happened, so clearing a timer to 0 makes this false at once.
// The window is strict: with a window of 200, an event 199 ticks old passes and one 200 ticks old
// does not.
bool within(int32_t tick, int32_t window) { return tick != 0 && now() - tick < window; }

// The centre of the goal a team defends.
Vec3 ownGoal(const AiPlayer* p) {
  // Side 0 defends the negative z end and so attacks towards positive z. The sign tests on z
  // further down rely on this.
  return {0.0f, 0.0f, AiAUDIO_sideof(p) == 0 ? -field().halfLength : field().halfLength};
}

// A snapshot of the geometry and play state at the moment of the goal, so that both ways of
// choosing a description judge it by the same measures.
struct GoalFacts {
  Vec3 from;          // where the scorer struck it
  float d1, d2, d3;   // from there to the goal; crossing to the keeper; from there to the keeper
  bool offKeeper;     // the ball came off the conceding player
  int32_t playKind, holderTicks;
};

// k is the conceding goalkeeper and may be null; s is the scorer.
GoalFacts factsOf(const AiPlayer* k, const AiPlayer* s) {
  const AiAudioContext& c = g_aiAudio;
  const BallSim& b = g_ballSim;
  GoalFacts f{};
  // If the scorer is also the recorded kicker, the stored origin of the kick is used, because he
  // may have moved since striking the ball. Otherwise his present position serves, and the ball's
  // own position if he has none.
  const Vec3* at = s == c.kicker ? &c.kickOrigin : AiAUDIO_position(s);
  f.from = at ? *at : b.livePos;
  // With a goalkeeper the goal is the one he defends. Without one it is the goal at the end the
  // scorer attacks.
  const Vec3 goal = k ? ownGoal(k) : Vec3{0.0f, 0.0f, AiAUDIO_sideof(s) == 0 ? field().halfLength : -field().halfLength};
  f.d1 = AiAUDIO_distance(&f.from, &goal);
  const Vec3* kp = AiAUDIO_position(k);
  // Without a goalkeeper position d2 and d3 stay 0, which makes tests such as d2 > 400 fail
  // instead of reporting a shot far from him.
  f.d2 = kp ? AiAUDIO_distance(&b.outPoint, kp) : 0.0f;
  f.d3 = kp ? AiAUDIO_distance(&f.from, kp) : 0.0f;
  // True on situation flag 3, or when nobody holds the ball and k was its previous holder. It
  // stays false when k is null or is himself the scorer.
  f.offKeeper = s != k && k && (g_playPhase.situationFlag == 3 || (!b.holder && b.prevHolder == k));
  f.playKind = g_playPhase.phase;
  f.holderTicks = g_playPhase.holderTicks;
  return f;
}

bool inGoalArea(const Vec3& p) { return FIELD_inGoalArea(&p); }

// Own goals the team's players have scored in the match.
int32_t ownGoalsOf(int32_t team) {
  // A team without a sheet gives 0, and empty entries are skipped.
  TeamSheet* sheet = TEAMSHEET_get(team);
  int32_t n = 0;
  for (int32_t i = 0; sheet && i < sheet->Count(); ++i)
    if (const TeamSheetPlayer* e = sheet->GetPlayer(i)) n += e->secondCounters[0];
  return n;
}

}  // namespace

// Both arguments are goal counts taken after the goal, so a difference of 0 is an equaliser and 1
// a one-goal lead. At 2-1 the difference is 1 and passes; at 3-1 it is 2 and fails, as does any
// score that leaves the scoring side behind.
bool AiAUDIO_isclosegamelate(int32_t conceding, int32_t scoring) {
  const int32_t d = scoring - conceding;
  if (d < 0 || d > 1) return false;
  if (!AiAUDIO_islate() && !AiAUDIO_inextratime()) return false;
  if (g_aiEngine.clock.periodKind == 4) return false;
  const AiAudioTournamentContext& t = g_aiAudioContext;
  // The second leg of a tournament tie with a cupType above 2 is excluded even when the score on
  // the day is close.
  return !(AiAUDIO_intournament() && t.cupType > 2 && t.leg == 2);
}

// Sets the follow-up 200, 250 or 300 ticks ahead. In a shoot-out outside extra time the tick stays
// 0, which AiAUDIO_goalfollowup reads as nothing pending.
void AiAUDIO_schedulegoalfollowup() {
  AiAudioContext& c = g_aiAudio;
  c.goalFollowUpTick = 0;
  if (!AiAUDIO_inshootout() || AiAUDIO_inextratime()) c.goalFollowUpTick = now() + 200 + 50 * int32_t(AiAUDIO_rand() % 3u);
}

// Returns a phrase number from a ladder of tests in which the first match wins, so the order is
// part of the result: moving a general test above a special one would hide the special one.
// AiAUDIO_ongoal uses it for close late goals, in place of the description it has already chosen.
int32_t AiAUDIO_describegoal(AiPlayer* k, AiPlayer* s) {
  const AiAudioContext& c = g_aiAudio;
  const BallSim& b = g_ballSim;
  const GoalFacts f = factsOf(k, s);
  const float speed = BALL_getSpeed(), peak = BALL_getPeakHeight();
  const float height = b.outPoint.y, x = std::fabs(b.outPoint.x), bar = field().goalHeight, half = field().goalHalfWidth;
  const int32_t deflection = g_playPhase.situationFlag;
  const bool holderLong = b.holder && f.holderTicks > 149;
  const bool fromDistance = f.d1 >= 1680.0f || !AiAUDIO_inattackingthird(s);
  const bool notRecentHolder = k != b.prevHolder && k != b.prevPrevHolder;
  if (f.playKind == 2) return 189;
  if (f.offKeeper) return 203;
  if (f.playKind == 1) return 192;
  if (within(c.beatenKeeperTick, 150)) return 186;
  if (within(c.noDefenderTick, 200) && AiAUDIO_languageis("ger")) return 205;
  if (f.playKind == 11 && f.holderTicks < 151) return 190;
  if (deflection == 2) return 201;
  if (deflection == 1) return 204;
  // Both outcomes return here, so the tests below see just goals struck from nearer than 1680 and
  // inside the attacking third.
  if (fromDistance) return f.d2 > 400.0f && f.d3 > 160.0f && c.beatenWide ? 198 : 191;
  if (s == c.lastPlayed && (f.from.z * (AiAUDIO_sideof(s) == 0 ? 1.0f : -1.0f)) < 160.0f && c.holderGainZ * (AiAUDIO_sideof(s) == 0 ? 1 : -1) < 160)
    return 199;
  if (holderLong || (f.playKind == 6 && !TEAMAI_isOnRun(s))) return 188;
  if (k == b.prevPrevHolder && s == c.keeperFoulPlayer) return 208;
  if (c.kicker && (c.kickFlags & 0x30)) return 194;
  if (inGoalArea(f.from)) return 187;
  // High and wide at once: at least two thirds of the bar's height and at least halfway from the
  // centre of the goal to a post. With a bar at 240 and a half width of 360, that means 160 up and
  // 180 across.
  if (height >= bar * 2.0f / 3.0f && x >= half / 2.0f && speed > 12.0f) return 209;
  if (height <= bar / 4.0f && speed > 12.0f) return 200;
  if (speed < 4.0f && peak < 32.0f && height < 16.0f) return 207;
  // Gives the same phrase as the long-range test, now for a nearer shot, and asks in addition for
  // speed and that the goalkeeper was not one of the last two holders.
  if (speed >= 15.0f && f.d2 >= 480.0f && f.d3 > 160.0f && notRecentHolder && c.beatenWide) return 198;
  if (height > bar - 32.0f) return 196;
  if (x > half - 32.0f) return 197;
  if (speed > 35.0f) return 195;
  return 193;
}

void AiAUDIO_penaltygoal(AiPlayer* k, AiPlayer* s) {
  AiAudioContext& c = g_aiAudio;
  const BallSim& b = g_ballSim;
  // The ratings come before the shoot-out check, so the kick that decides a shoot-out still counts
  // for both players.
  rate(k, -1, 1);
  rate(s, 5, 0);
  if (AiAUDIO_inshootout() && (g_rules.shootout.flags & SHOOTOUT_DECIDED)) {
    // The state moves from 0 to 1 and no further, so a later stage set elsewhere is not
    // overwritten.
    if (c.shootoutEndState == 0) c.shootoutEndState = 1;
    return;
  }
  AiAUDIO_clearphrases();
  const int32_t team = AiAUDIO_teamof(s);
  // A scorer without a valid team is treated as 0-0, which avoids asking for the goals of a
  // negative team index.
  const int32_t scored = team >= 0 ? AiAUDIO_goals(team) : 0, other = team >= 0 ? AiAUDIO_goals(1 - team) : 0;
  int32_t w = 0, v = 0;
  if (AiAUDIO_isclosegamelate(other, scored)) {
    w += 0x400000;
    v = 2;
  }
  const int32_t deflection = g_playPhase.situationFlag;
  const float bar = field().goalHeight, speed = BALL_getSpeed();
  if (deflection == 2) {
    w += 0x4000000;
    v += 0x100;
  } else if (deflection == 1) {
    w += 0x10000000;
    v += 0x100;
  } else if (deflection == 3 || (!b.holder && k && b.prevHolder == k)) {
    w += 0x8000000;
    v += 0x80;
  } else if (b.outPoint.y >= bar * 2.0f / 3.0f && std::fabs(b.outPoint.x) >= field().goalHalfWidth / 2.0f && speed > 10.0f) {
    w += 0x40000000;
    v += 0x200;
  } else if (b.outPoint.y < 32.0f && speed >= 20.0f) {
    w += 0x2000000;
    v += 0x40;
  } else if (w == 0) {
    // The plain wording is used when neither the late flag nor a way of scoring applies; v then
    // stays 0.
    w = 0x2000;
  }
  if (!AiAUDIO_inshootout()) {
    // The phase of the period: the first half of either half-pair is 0; a second half is 1 until 70 per
    // cent of it has gone, then 2. A period without a length is in its phase 0 (the share divides by it).
    const AiClock& clock = g_aiEngine.clock;
    // Worked in 64 bits so the products cannot overflow. With a period length of 2700, second 1890
    // gives 18900 on both sides and is phase 1, while second 1891 is phase 2.
    int32_t phase = 0;
    if ((clock.currentPeriod == 1 || clock.currentPeriod == 3) && clock.periodLength > 0)
      phase = int64_t(clock.periodSeconds) * 10 <= int64_t(clock.periodLength) * 7 ? 1 : 2;
    // The rows run from two or more behind to two or more ahead, seen from the scorer's side, and
    // the columns are the phases. Going 2-1 up in phase 1 picks row 3, column 1, which is 131072,
    // and kArgument puts it in a[2]. The other three arguments stay 0.
    static const int32_t kWords[5][3] = {{8, 32, 16}, {4096, 16384, 8192}, {64, 256, 128}, {32768, 131072, 65536}, {1, 4, 2}};
    static const int32_t kArgument[5] = {1, 0, 1, 2, 3};  // a3, a2, a3, a4, a5 counted from a2
    const int32_t d = scored - other;
    const int32_t row = d <= -2 ? 0 : d == -1 ? 1 : d == 0 ? 2 : d == 1 ? 3 : 4;
    int32_t a[4] = {0, 0, 0, 0};
    a[kArgument[row]] = kWords[row][phase];
    AiAUDIO_say(24, 5, 2, a[0], a[1], a[2], a[3]);
  }
  AiAUDIO_say(16, 2, 4, w);
  AiAUDIO_say(41, 2, 1, v);
}

// Clears what was held for the last goal, records the new one, then branches: penalties, own goals
// and goals by goalkeepers return early, and the rest go on to a description and a score phrase.
// The speech about the score is left to AiAUDIO_goalfollowup, which reads the fields set here.
void AiAUDIO_ongoal(AiPlayer* k, AiPlayer* s) {
  AiAudioContext& c = g_aiAudio;
  const BallSim& b = g_ballSim;
  const bool own = g_aiEngine.ownGoalScorer != nullptr;
  // For an own goal the beaten goalkeeper is the scorer's own team-mate, so k is replaced before
  // any distance is measured. This runs before the null check below and so tests s itself.
  if (own && s && s->team) k = s->team->goalkeeper;
  // These resets come before the early return, so a goal that is not commented on still wipes the
  // description and phrases of the one before.
  c.missRun = 0;
  c.goalDescription = Phrase::kGoalPlain;
  c.goalScorePhrase = c.goalSecondPhrase = kAiAudioNoPhrase;
  c.throwInIntoGoalSeen = 0;
  c.goalScorer = nullptr;
  AiAUDIO_resettimers();
  if (!s || !s->team || c.inFoulSequence) return;

  c.ownGoal = own;
  // Left null for an own goal, which keeps the follow-up from praising the player for his tally.
  if (!own) c.goalScorer = s;
  c.lastGoalTick = now();
  c.goalClock = AiAUDIO_periodclock();
  // An own goal counts for the other team, so scoring means the side that benefits, not the side
  // of s.
  const int32_t scoring = own ? 1 - s->team->index : s->team->index;
  // The old value must be saved before the next line overwrites it.
  c.previousScoringTeam = c.lastScoringTeam;
  c.lastScoringTeam = int16_t(scoring);
  const int32_t cGoals = AiAUDIO_goals(scoring), dGoals = AiAUDIO_goals(1 - scoring);
  const int32_t lead = cGoals - dGoals;
  if (std::abs(lead) > c.biggestLead) c.biggestLead = int16_t(std::abs(lead));
  if (lead >= 1) {
    const int16_t conceding = int16_t(1 - scoring);
    // Once a team leads, any of these marks held by its opponent changes from a team index to 2,
    // which matches neither team. An early lead that has been overturned is thereby no longer
    // credited to the side that had it.
    for (int16_t* r : {&c.firstGoalTeam, &c.ownGoalLeadTeam, &c.penaltyLeadTeam})
      if (*r == conceding) *r = 2;
  }
  const bool closeLate = AiAUDIO_isclosegamelate(dGoals, cGoals);
  const GoalFacts f = factsOf(k, s);
  AiAUDIO_schedulegoalfollowup();
  AiAUDIO_countgoal(s);

  if (AiAUDIO_inshootout() || g_aiEngine.restartState == AI_GS_PENALTY) {
    // A lead of exactly one means this goal broke a level score; the same test serves the other
    // marks for taking the lead.
    if (g_aiEngine.restartState == AI_GS_PENALTY && cGoals == dGoals + 1) c.penaltyLeadTeam = int16_t(scoring);
    c.goalDescription = Phrase::kGoalPenalty;
    ++c.teams[scoring].penaltyGoals;
    // In extra time the penalty is still recorded above, but the penalty lines are skipped.
    if (!AiAUDIO_inextratime()) AiAUDIO_penaltygoal(k, s);
    return;
  }
  RATING_onGoal(k, s, uint32_t(f.d1));
  AiAUDIO_clearphrases();

  if (own) {
    if (cGoals == dGoals + 1) c.ownGoalLeadTeam = int16_t(scoring);
    // The ball counts as coming off an opponent on situation flag 4, or when the recorded kicker
    // is from the other team and no player of the conceding team is the recorded holder.
    const bool offOther = g_playPhase.situationFlag == 4 ||
                          (c.kicker && AiAUDIO_teamof(c.kicker) != AiAUDIO_teamof(k) &&
                           (!c.holder || AiAUDIO_teamof(c.holder) != AiAUDIO_teamof(k)));
    if (k != b.holder && (s != k || k != c.kicker) && offOther) {
      c.goalDescription = Phrase::kOwnGoalDeflected;
      AiAUDIO_clearcategory(1);
      AiAUDIO_notephrase(Phrase::kOwnGoalNoted);
      if (closeLate) {
        AiAUDIO_clearphrases();
        c.goalDescription = Phrase::kLateOwnGoal;
      }
      return;
    }
    c.goalDescription = Phrase::kOwnGoal;
    // From the team's second own goal of the match, category 2 is cleared as well.
    if (ownGoalsOf(s->team->index) >= 2) AiAUDIO_clearcategory(2);
    AiAUDIO_addphrase(Phrase::kOwnGoalLine, 3, 9, 1, 1);
    AiAUDIO_clearcategory(1);
    AiAUDIO_notephrase(Phrase::kOwnGoalNoted);
    return;
  }

  if (cGoals == dGoals + 1) {
    const AiTeam* mine = s->team;
    const AiTeam* theirs = mine->opponent;
    // Without an opponent the counts are made equal, so neither the fewer-players nor the
    // more-players mark is set.
    const int32_t a = TEAM_countedPlayers(mine), o = theirs ? TEAM_countedPlayers(theirs) : a;
    if (a < o) c.fewerPlayersGoalTeam = int16_t(scoring);
    if (a > o) c.morePlayersGoalTeam = int16_t(scoring);
  }
  if (dGoals == 0 && cGoals == 1 && g_aiEngine.clock.currentPeriod == 0 && AiAUDIO_isearly()) c.firstGoalTeam = int16_t(scoring);
  if (cGoals == dGoals + 1 && AiAUDIO_islate()) c.lateGoalTeam = int16_t(scoring);

  // How the goal came about.
  const float forward = AiAUDIO_sideof(s) == 0 ? 1.0f : -1.0f;
  const int32_t deflection = g_playPhase.situationFlag;
  const float speed = BALL_getSpeed();
  int32_t d = Phrase::kGoalPlain;
  // An empty branch below is a decision too: it keeps the plain description and stops the second
  // ladder from running. Play kind 2 and a goal within 250 ticks of a save end that way.
  bool decided = true;
  if (f.playKind == 2) {
  } else if (AiAUDIO_iskeeper(s) && s != k && f.playKind != 3) {
    AiAUDIO_clearcategory(1);
    if (b.outPoint.z * forward > 0.0f) {
      // The first match wins, so a close late goal outranks the first goal of the match. A lead
      // below -2 means still at least three behind, as at 1-4; at 1-3 the general phrase stays.
      int32_t phrase = Phrase::kGoalKeeperOther;
      if (closeLate) phrase = Phrase::kGoalKeeperScores;
      else if (cGoals + dGoals == 1) phrase = Phrase::kGoalKeeperFirst;
      else if (lead >= 3) phrase = Phrase::kGoalKeeperBig;
      else if (lead < -2) phrase = Phrase::kGoalKeeperConsolation;
      AiAUDIO_notephrase(phrase);
    } else {
      // The ball went out at the goalkeeper's own end, so it is described as an own goal although
      // the engine named no own-goal scorer.
      c.goalDescription = Phrase::kOwnGoal;
      AiAUDIO_notephrase(Phrase::kOwnGoalNoted);
    }
    return;
  } else if (within(c.lastSaveTick, 250)) {
  } else if (f.offKeeper) {
    d = Phrase::kGoalDeflected;
  } else if (f.playKind == 1) {
    d = Phrase::kGoalLongBall;
  } else if (f.playKind == 3) {
    d = Phrase::kGoalFreeKick;
  } else {
    decided = false;
  }
  if (!decided) {
    // Multiplying by the attacking direction makes a gain towards the opponents' goal positive for
    // both sides.
    const bool gainedShort = c.holderGainZ * int32_t(forward) < 160;
    if (f.d1 >= 2160.0f || !AiAUDIO_inattackingthird(s)) {
      // The distance limit is 2160 here, against 1680 in AiAUDIO_describegoal. A long shot that
      // fails this inner test stays plain and does not fall through to the later branches.
      if (f.d2 > 400.0f && f.d3 > 160.0f && c.beatenWide) d = Phrase::kGoalFromDistance;
    } else if ((k == b.prevHolder || k == b.prevPrevHolder) && s == c.keeperFoulPlayer) {
      // Zeroing the ticks makes the later within() tests on them fail, so the beaten-defender test
      // further down cannot turn this solo goal into a build-up goal.
      c.beatenDefenderTick = c.noDefenderTick = 0;
      d = Phrase::kGoalSolo;
    } else if ((b.holder && f.holderTicks >= 50) || (f.playKind == 6 && !TEAMAI_isOnRun(s))) {
      d = Phrase::kGoalRun;
    } else if (c.advantage) {
    } else if (within(c.beatenKeeperTick, 150)) {
      d = Phrase::kGoalSolo;
    } else if (s->team->opponent && TEAM_countedPlayers(s->team) == 10 && TEAM_countedPlayers(s->team->opponent) == 11 &&
               (lead == 1 || lead == 0)) {
    } else if (f.playKind == 11 && f.holderTicks < 151) {
    } else if (deflection == 2 || deflection == 1) {
      d = Phrase::kGoalRebound;
    } else if (within(c.frameTicks[0], 200) || within(c.frameTicks[1], 200)) {
    } else if (c.kicker && (c.kickFlags & 0x30)) {
      d = Phrase::kGoalSolo;
    } else if (std::fabs(f.from.z) >= field().halfLength - 288.0f && std::fabs(f.from.x) >= 560.0f) {
    } else if (within(c.noDefenderTick, 200)) {
    } else if (!s->injured && s == c.lastPlayed && gainedShort) {
      d = Phrase::kGoalBuildUp;
    } else if (inGoalArea(f.from)) {
    } else if (speed <= 4.0f && BALL_getPeakHeight() < 32.0f && b.outPoint.y < 16.0f) {
      d = Phrase::kGoalTapIn;
    } else if (speed >= 12.0f && f.d2 >= 480.0f && f.d3 > 160.0f && k != b.prevHolder && k != b.prevPrevHolder && c.beatenWide) {
      d = Phrase::kGoalFromDistance;
    } else if (c.kicker && (c.kickFlags & 0x1) && BALL_getPeakHeight() >= 128.0f && k && k->actor &&
               std::fabs(k->actor->position.z) > std::fabs(c.kickOrigin.z + 48.0f) &&
               std::fabs(c.kickOrigin.x) > std::fabs(k->actor->position.x) + 32.0f && f.d1 < 640.0f) {
      // A lofted finish: the ball rose to 128 or more from a kick under 640 from goal, struck more
      // than 32 wider than the goalkeeper stands.
      d = Phrase::kGoalSolo;
    }
  }
  // The scorer's part in the move.
  const TeamSheetPlayer* entry = s->Entry();
  const AiAudioPlayerRecord* record = AiAUDIO_playerrecord(s);
  // What follows can replace the description chosen above. Sheet slot 3, an injured scorer or one
  // whose run has already been mentioned keeps it; a missing entry or record does not prevent the
  // change.
  if (!(entry && entry->slot == 3) && !s->injured && !(record && record->runSaid)) {
    if (c.lastPlayedBefore && c.lastPlayedBefore != s && !AiAUDIO_iskeeper(s) && f.holderTicks <= 149) {
      // Another player's touch before a hold of under 150 ticks makes it a team move, even over a
      // description such as a rebound.
      d = Phrase::kGoalBuildUp;
    } else if (!within(c.dribbleTick, 200) && (!within(c.cornerDeliveryTick, 350) || f.playKind == 2) &&
               (!within(c.freeKickDeliveryTick, 350) || f.playKind == 3) && !within(c.goalKickInterceptTick, 250) &&
               !within(c.lastThroughBallTick, 200)) {
      // An equaliser in the second half, before the late stage, by the team in heavyDefeatTeam is
      // kept from becoming a build-up goal in the last test below.
      const bool levelSecondHalf = g_aiEngine.clock.currentPeriod == 1 && !AiAUDIO_islate() && !AiAUDIO_inshootout() &&
                                   lead == 0 && scoring == c.heavyDefeatTeam;
      if (s == c.sendingOffPlayer && AiAUDIO_chance(70)) {
        d = Phrase::kGoalSolo;
      } else if (!within(c.throwInDeliveryTick, 250) && AiAUDIO_periodclock() >= 20 && !levelSecondHalf &&
                 within(c.beatenDefenderTick, 200) && s == c.lastPlayed && c.holderGainZ * int32_t(forward) < 1600) {
        d = Phrase::kGoalBuildUp;
      }
    }
  }
  c.goalDescription = d;

  // What the score now means.
  static const int32_t kScoreLate[5] = {1225, 1228, 1227, 1226, 1229};
  // Both tables are indexed by the lead from the scoring side's view, from two or more behind to
  // two or more ahead. A goal for 2-1 has lead 1 and row 3, giving 1226 late in the game and 1231
  // otherwise.
  static const int32_t kScore[5] = {1252, 1251, 1232, 1231, 1222};
  const int32_t row = lead <= -2 ? 0 : lead == -1 ? 1 : lead == 0 ? 2 : lead == 1 ? 3 : 4;
  c.goalScorePhrase = AiAUDIO_islate() ? kScoreLate[row] : kScore[row];
  AiAUDIO_clearcategory(1);
  if (closeLate) {
    // A close late goal drops the queued phrases and takes its description from the other ladder;
    // the score phrase set above is kept for the follow-up.
    AiAUDIO_clearphrases();
    c.goalDescription = AiAUDIO_describegoal(k, s);
  }
}

// ---------------------------------------------------------------------------------------------------
// The follow-up

namespace {

// Both ends of the range are inclusive, and word is the flag sent along with the phrase.
struct MinuteLine {
  int32_t from, to, phrase, word;
};
// The ranges do not overlap, so at most one line fits a goal. A clock of 110 gives phrase 1689
// with word 128; a clock of 1100 falls in a gap and leaves the choice to the score tables.
constexpr MinuteLine kMinuteLines[] = {
    {0, 50, 1703, 0x200000},      {51, 79, 1686, 16},          {101, 139, 1689, 128},      {161, 199, 1692, 1024},
    {221, 259, 1693, 2048},       {281, 319, 1694, 4096},      {341, 379, 1695, 8192},     {401, 439, 1696, 0x4000},
    {461, 499, 1697, 0x8000},     {521, 559, 1698, 0x10000},   {581, 619, 1682, 1},        {701, 739, 1683, 2},
    {821, 859, 1684, 4},          {1001, 1039, 1685, 8},       {1181, 1219, 1687, 32},     {1481, 1519, 1688, 64},
    {1781, 1819, 1690, 256},      {2081, 2119, 1691, 512},     {2301, 2499, 1700, 0x40000}, {2701, 3299, 1699, 0x20000},
    {3701, 4299, 1702, 0x100000}, {4701, 5299, 1701, 0x80000},
};

void noteScorePhrases() {
  const AiAudioContext& c = g_aiAudio;
  if (c.goalScorePhrase != kAiAudioNoPhrase) AiAUDIO_notephrase(c.goalScorePhrase);
  if (c.goalSecondPhrase != kAiAudioNoPhrase) AiAUDIO_notephrase(c.goalSecondPhrase);
}

}  // namespace

// Does nothing until the scheduled tick has come and the ball is in play. If play is stopped at
// that tick the follow-up stays pending and is made on a later call.
void AiAUDIO_goalfollowup() {
  AiAudioContext& c = g_aiAudio;
  if (c.goalFollowUpTick == 0 || !AiAUDIO_inplay() || now() < c.goalFollowUpTick) return;
  c.clockSeconds = AiAUDIO_periodclock();
  c.lastClockLineTick = now();
  // Any value other than 0 or 1 falls back to team 0, so the goal counts below get a valid index.
  const int32_t scoring = c.lastScoringTeam == 0 || c.lastScoringTeam == 1 ? c.lastScoringTeam : 0;
  const int32_t mine = AiAUDIO_goals(scoring), theirs = AiAUDIO_goals(1 - scoring);
  const int32_t hi = mine > theirs ? mine : theirs, lo = mine > theirs ? theirs : mine;
  // Past second 2639 of the first period nothing is said, but the pending tick is still cleared at
  // the end.
  if (g_aiEngine.clock.currentPeriod == 0 && AiAUDIO_periodclock() > 2639) {
  } else if (AiAUDIO_islate()) {
    if (!c.ownGoal && c.goalScorePhrase != kAiAudioNoPhrase) noteScorePhrases();
  } else if (c.ownGoal) {
    const int32_t lead = mine - theirs;
    // The lead belongs to the side that gained from the own goal: level, one ahead, further ahead,
    // or still behind.
    const int32_t w = lead == 0 ? 0x2000000 : lead == 1 ? 0x8000000 : lead > 1 ? 0x4000000 : 0x10000000;
    AiAUDIO_say(23, 4, 1, w, 0, 0);
    c.resultsWord |= 0x10000;
  } else if (c.goalSecondPhrase != kAiAudioNoPhrase ||
             (c.goalScorePhrase != kAiAudioNoPhrase && AiAUDIO_chance(20))) {
    noteScorePhrases();
  } else if (hi > 5 || lo > 5) {
    // The score is one-sided when the higher count is more than double the lower. At 6-2, 4 < 6
    // holds and the word depends on whether the latest scorers lead; at 6-3, 6 < 6 fails and the
    // shared word is used.
    const int32_t w = lo * 2 < hi ? (mine == hi ? 0x1000000 : 0x800000) : 0x400000;
    AiAUDIO_say(23, 4, 1, w, 0, 0);
  } else if (hi > 0) {
    AiAUDIO_clearphrases();
    if (hi == 1 && lo == 0) {
      // The minute of the goal, on a 45-minute half.
      const int32_t clock = c.goalClock;
      for (const MinuteLine& m : kMinuteLines)
        if (clock >= m.from && clock <= m.to) AiAUDIO_addphrase(m.phrase, 1, 23, 4, 1, m.word, 0, 0);
    }
    // Reached with no phrase for every score but 1-0, and for a 1-0 whose minute falls in a gap.
    if (AiAUDIO_phrasecount(1) == 0) {
      if (hi > 1 && lo > 0 && mine == lo && mine < hi) {
        // For a side that has scored but still trails. The index counts through the scores row by
        // row: 2-1 gives 0, 3-1 gives 1, 3-2 gives 2 and 5-4 gives 9, so the highest bit used is
        // 28.
        const int32_t j = (hi - 2) * (hi - 1) / 2 + lo - 1;
        AiAUDIO_addphrase(Phrase::kScoreTableB + j, 1, 23, 4, 1, 0, 1 << (19 + j), 0);
      } else {
        // The same triangular numbering with level scores and nil included: 1-0 gives 0, 1-1 gives
        // 1, 2-0 gives 2 and 5-5 gives 19. Counts above 5 were handled earlier, which keeps the
        // shift in range. 5-0 has index 14 but sends bit 29 in place of bit 14.
        const int32_t k = hi * (hi + 1) / 2 + lo - 1;
        AiAUDIO_addphrase(Phrase::kScoreTableA + k, 1, 23, 4, 1, 0, hi == 5 && lo == 0 ? 0x20000000 : 1 << k, 0);
      }
    }
    AiAUDIO_playphrases();
    c.resultsWord |= 0x10000;
    // A scorer who had no goal before this match and now has more than one.
    const TeamSheetPlayer* e = c.goalScorer ? c.goalScorer->Entry() : nullptr;
    // Also requires that the scorer's team is not behind.
    if (e && e->goals == 0 && e->firstCounters[3] > 1 && mine == hi) AiAUDIO_say(105, 1, c.goalScorer->playerId);
  }
  // Cleared on every path that gets past the first check, so each scheduled follow-up is used up
  // once, even when no line was chosen.
  c.goalFollowUpTick = 0;
}
