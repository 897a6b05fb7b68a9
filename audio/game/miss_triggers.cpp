// The commentary on shots that miss: the ball over a goal line, how wide or high the shot went and who
// missed it, what the miss means for the score and the tournament, hits of the goal frame, and penalty
// misses in play and in the shoot-out.
#include <cmath>
#include <initializer_list>

#include "audio/game/audio_system.h"
#include "audio/game/director.h"
#include "audio/game/flag_words.h"
#include "audio/game/phrase_ids.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "match/analysis/match_facts.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/rules/rules.h"

namespace {

int32_t now() { return g_aiEngine.matchTick; }
const FieldGeometry& field() { return g_fieldGeometry; }
// Tick 0 stands for "has not happened", so it fails for every window. The window's end is
// excluded: with a window of 200, an event 199 ticks old counts and one 200 ticks old does not.
bool within(int32_t tick, int32_t window) { return tick != 0 && now() - tick < window; }
void rate(const AiPlayer* p, int32_t points, int32_t counter) { PLAYPHASE_addPoints(points, counter == 1, p); }

bool statusIn(int32_t s, std::initializer_list<int32_t> set) {
  for (int32_t v : set)
    if (s == v) return true;
  return false;
}

// The team attacking the end where the ball is.
int32_t attackingTeamAtBall() {
  // A ball at z above 0 is at the end that side 0 attacks; z of exactly 0 counts with the other
  // end. The -1 result means no matching team exists, so callers must not index with it unchecked.
  const float z = g_ballSim.livePos.z;
  for (int32_t t = 0; t < 2; ++t)
    if (const AiTeam* team = TEAM_get(t))
      if ((team->side == 0) == (z > 0.0f)) return t;
  return -1;
}

// Uses up the build-up to a shot, so that a later miss does not pick lines from an old dribble or
// delivery. Call it after the last test that reads these fields. lastSaveTick and the frame ticks
// are left alone.
void clearRunsAndDeliveries() {
  AiAudioContext& c = g_aiAudio;
  c.dribbleTick = c.beatenDefenderTick = c.noDefenderTick = c.beatenKeeperTick = 0;
  c.cornerDeliveryTick = c.throwInDeliveryTick = c.freeKickDeliveryTick = c.goalKickInterceptTick = 0;
  c.lastPlayed = nullptr;
  c.holderGainZ = 0;
  c.holderWord = 0;
}

// S's goals plus one would leave a second leg level on aggregate and on away goals.
bool oneGoalLevelsTie(int32_t team) {
  const AiAudioTournamentContext& t = g_aiAudioContext;
  if (t.leg != 2) return false;
  int32_t goals[2] = {AiAUDIO_goals(0), AiAUDIO_goals(1)};
  // The extra goal must first level the aggregate; aggregateScores holds the goals from before
  // this match, so today's are added to it.
  if (goals[team] + 1 + t.aggregateScores[team] != goals[1 - team] + t.aggregateScores[1 - team]) return false;
  goals[team] += 1;
  // Team 0's first-leg goals and team 1's goals today count double, as the away goals. Example:
  // team 0 lost the first leg 1-2 and it is 1-1 now. One more for team 0 gives 2 + 1 = 3 against 1
  // + 2 = 3, then 2 + 2 * 1 = 4 against 2 + 2 * 1 = 4, so the result is true.
  return goals[0] + 2 * t.aggregateScores[0] == t.aggregateScores[1] + 2 * goals[1];
}

// One stakes line: category 5, code 39 (L, 0, Q, G, the team word).
struct Stakes {
  int32_t g, teamWord;
  // The 5 after the code is the number of words that follow it; the other addphrase calls here
  // keep the same layout, so the count must change with the words.
  void operator()(int32_t phrase, int32_t l, int32_t q) const { AiAUDIO_addphrase(phrase, 5, 39, 5, l, 0, q, g, teamWord); }
};

// The first period of a second leg: the tie as it stood before this match.
void firstLegLines(int32_t team, int32_t d, const Stakes& add) {
  // At most one line is added. The trailing case is tested first, so a side that is level today
  // but behind from before gets 637, not 638. A side losing today without being behind from before
  // gets nothing.
  const AiAudioTournamentContext& t = g_aiAudioContext;
  const int32_t mine = t.aggregateScores[team], theirs = t.aggregateScores[1 - team];
  if (d <= 0 && mine < theirs) add(637, 2, 0x4000);
  else if (d == 0) add(638, 2, 0x8000);
  else if (d >= 1 && mine > theirs) add(639, 2, 0x10000);
}

// The goals the team still needs (category 5, code 39 with kind 2).
void goalsNeededLines(int32_t team, const Stakes& add) {
  const int32_t n = AiAUDIO_goalsneeded(team), g = AiAUDIO_goals(team);
  if (n != -1) {
    // n is compared as a total to reach, not as goals still to come, and -1 means there is no
    // figure. With n = 3, a team on 0 or 1 goals gets 630, on 2 goals 631, and on 3 or more
    // neither.
    if (n >= 2 && g <= n - 2) add(630, 2, 2048);
    else if (n >= 1 && g == n - 1) add(631, 2, 4096);
  }
  // Tested apart from the target above, so 632 can be queued beside 630 or 631.
  if (oneGoalLevelsTie(team)) add(632, 2, 8192);
}

// The stakes of a missed shot in a tournament match (category 5, code 39 (L, 0, Q, G, the team word)).
void missedShotStakes(const AiPlayer* s, int32_t g, int32_t teamWord) {
  const AiAudioTournamentContext& t = g_aiAudioContext;
  const int32_t team = AiAUDIO_teamof(s);
  if (team < 0 || !AiAUDIO_intournament()) return;
  // The goal difference is seen from the shooter's team: negative means it is behind.
  const int32_t d = AiAUDIO_goals(team) - AiAUDIO_goals(1 - team);
  const int32_t f = t.firstStageStatus[team], s2 = t.secondStageStatus[team], s3 = t.thirdStageStatus[team];
  const Stakes add{g, teamWord};
  if (t.cupType == 2) {
    // The chain stops at its first match, so the order is a priority: a third status of 3 or 4
    // hides the cases below it, whatever the score. Behind by one goal gives 634, but by two or
    // more 633, under the same statuses.
    if (statusIn(s3, {3, 4})) add(635, 4, 0x80000);
    else if (f == 6) add(636, 4, 0x100000);
    else if (!AiAUDIO_inshootout() && d == 0 && statusIn(f, {1, 2, 7, 8}) && statusIn(s2, {5, 9})) add(633, 4, 0x20000);
    else if (d == -1 && statusIn(s2, {1, 2, 7, 8}) && statusIn(s3, {5, 9})) add(634, 4, 0x40000);
    else if (d <= -2 && statusIn(s2, {1, 2, 7, 8}) && statusIn(s3, {5, 9})) add(633, 4, 0x20000);
  } else if (g_aiEngine.clock.currentPeriod == 0 && t.leg == 2) {
    firstLegLines(team, d, add);
  } else {
    goalsNeededLines(team, add);
  }
}

// The stakes of a frame hit that went out (category 5, code 39 (L, 0, Q, 0, the team word)).
void missedChanceStakes(const AiPlayer* s, int32_t teamWord) {
  const AiAudioTournamentContext& t = g_aiAudioContext;
  const int32_t team = AiAUDIO_teamof(s);
  if (team < 0 || !AiAUDIO_intournament()) return;
  const int32_t d = AiAUDIO_goals(team) - AiAUDIO_goals(1 - team);
  const int32_t f = t.firstStageStatus[team], s2 = t.secondStageStatus[team], s3 = t.thirdStageStatus[team];
  // The G word stays 0 because a frame hit does not work out the long ball, one-on-one or repeat
  // value that a missed shot passes in.
  const Stakes add{0, teamWord};
  const bool open = !AiAUDIO_inshootout() && d == 0;
  if (t.cupType == 2) {
    if (statusIn(s3, {3, 4})) add(635, 4, 0x80000);
    else if (statusIn(f, {5, 6})) add(636, 4, 0x100000);
    else if (open && statusIn(s2, {5, 6, 9}) && statusIn(f, {1, 2, 7, 8})) add(633, 4, 0x20000);
    else if (d == -1 && statusIn(s2, {1, 2, 7, 8}) && statusIn(s3, {5, 9})) add(634, 4, 0x40000);
    else if (open && statusIn(f, {1, 2, 7, 8}) && statusIn(s2, {5, 9})) add(634, 4, 0x40000);
    else if (d < 0 && statusIn(s3, {5, 9}) && statusIn(s2, {1, 2, 7, 8})) add(633, 4, 0x20000);
  } else if (g_aiEngine.clock.currentPeriod == 0 && t.leg == 2) {
    firstLegLines(team, d, add);
  } else {
    goalsNeededLines(team, add);
  }
}

// A statistic line on a shooter who keeps missing: his misses, or now and then his team's, counted in
// words; false when the count has no phrase or the line could not be stored.
bool statisticLine(int32_t team, int32_t misses) {
  // Below 7 team misses the line is about the player; from 7 on, a chance of 50 decides between
  // him and his team. The phrase is looked up before anything is queued, so a count without a
  // phrase leaves the queue as it was.
  const int32_t teamMisses = AiAUDIO_teammisses(team);
  const bool player = teamMisses < 7 || AiAUDIO_chance(50);
  int32_t phrase = -1, code = 0, flag = 0;
  AiAUDIO_countphrase(player ? misses : teamMisses, &phrase, &code, &flag);
  if (phrase < 0) return false;
  if (!AiAUDIO_addphrase(player ? Phrase::kMissCountPlayer : Phrase::kMissCountTeam, 3, 48, 1, player ? 4 : 8)) return false;
  // The statistic replaces the category 2 lines queued so far. They are dropped once the lead line
  // has been stored, so a refusal above still leaves the caller its ordinary lines.
  AiAUDIO_clearcategory(2);
  AiAUDIO_addphrase(phrase, 4, code, 1, flag);
  if (AiAUDIO_chance(60)) AiAUDIO_addphrase(Phrase::kMissCountAgain, 5, 49, 1, 2);
  return true;
}

// The score line after a miss (category 4, code 11 with 2 to the power (phrase - 1360)).
void addScoreLine(int32_t phrase) { AiAUDIO_addphrase(phrase, 4, 11, 1, 1 << (phrase - 1360)); }

}  // namespace

// Only queues its line: the caller clears the queue before and plays it after. A ball over the bar
// between the posts gets 1490, and everything else, including one both wide and high, gets 1494.
void AiAUDIO_penaltymissed(AiPlayer* k) {
  const Vec3& at = g_ballSim.outPoint;
  rate(k, -15, 0);
  if (std::fabs(at.x) < field().goalHalfWidth && at.y > field().goalHeight)
    AiAUDIO_addphrase(1490, 1, 16, 2, 1, 8);
  else
    AiAUDIO_addphrase(1494, 1, 16, 2, 1, 128);
}

void AiAUDIO_shootoutmiss() {
  AiAudioContext& c = g_aiAudio;
  // A frame hit may already have moved the kicker to previousKicker, so that one is charged when
  // kicker is null.
  rate(c.kicker ? c.kicker : c.previousKicker, -15, 0);
  if (g_rules.shootout.flags & (SHOOTOUT_DECIDED | SHOOTOUT_MUST_SCORE)) {
    // With the shoot-out decided or at a must-score kick, no miss lines are played here. The end
    // state is set to 3 only from 0, so a state set earlier is kept.
    if (c.shootoutEndState == 0) c.shootoutEndState = 3;
    return;
  }
  // Unlike the penalty in play, this clears and plays the queue itself, because its caller does
  // neither.
  AiAUDIO_clearphrases();
  const Vec3& at = g_ballSim.outPoint;
  if (std::fabs(at.x) >= field().goalHalfWidth) {
    AiAUDIO_addphrase(1494, 1, 16, 2, 1, 128);
    AiAUDIO_addphrase(671, 1, 41, 2, 2, 2048);
  } else if (at.y > field().goalHeight) {
    AiAUDIO_addphrase(1490, 1, 16, 2, 1, 8);
    AiAUDIO_addphrase(672, 1, 41, 2, 2, 4096);
  } else {
    AiAUDIO_addphrase(1494, 1, 16, 2, 1, 128);
  }
  AiAUDIO_playphrases();
}

// Queues the lines for a miss from play: how it missed (category 1), the player and the build-up
// (2), the score (4) and the stakes (5). The caller clears the queue before and plays it after, so
// an early return still leaves the lines queued up to there.
void AiAUDIO_missedshotlines(AiPlayer* s) {
  AiAudioContext& c = g_aiAudio;
  const FieldGeometry& f = field();
  const BallSim& b = g_ballSim;
  const int32_t team = AiAUDIO_teamof(s);
  if (team < 0) return;
  const int32_t time = AiAUDIO_timeflags(), teamWord = AiAUDIO_scoreflags(team);
  // Counts misses in a row by one team: two by team 0 give 1 then 2, and one by team 1 starts
  // again at 1. A frame hit sets it back to 0.
  c.missRun = team == c.missTeam ? int16_t(c.missRun + 1) : int16_t(1);
  c.missTeam = int16_t(team);
  const Vec3 goal{0.0f, 0.0f, b.livePos.z > 0.0f ? f.halfLength : -f.halfLength};
  const float dist = AiAUDIO_distance(&c.kickOrigin, &goal);
  const float ox = std::fabs(c.kickOrigin.x), oz = std::fabs(c.kickOrigin.z);
  // The distance outside the post, negative when the ball went out between the posts.
  const float w = std::fabs(b.outPoint.x) - f.goalHalfWidth;
  const float bar = f.goalHeight;
  const int32_t d = AiAUDIO_goals(team) - AiAUDIO_goals(1 - team);
  int32_t kind;
  // Kinds 0 to 3 grade a wide ball, and 999 marks one between the posts until its height is
  // checked. The limits depend on where the kick was taken: 150 wide is kind 1 from outside the
  // attacking third, but kind 3 from close in front of goal, where limits are tighter.
  if (std::fabs(b.outPoint.x) < f.goalHalfWidth) {
    kind = 999;
  } else if (!AiAUDIO_inattackingthird(s)) {
    kind = w <= 112.0f ? 0 : w < 224.0f ? 1 : 2;
  } else if (oz >= f.halfLength - 576.0f && ox < f.goalHalfWidth) {
    kind = w < 64.0f ? 0 : w <= 128.0f ? 1 : 3;
  } else if (oz >= f.halfLength - 400.0f && ox < 480.0f) {
    kind = w <= 64.0f ? 0 : w < 144.0f ? 1 : 3;
  } else if (ox < 1056.0f) {
    kind = w < 80.0f ? 0 : w < 160.0f ? 1 : 2;
  } else if (oz < f.halfLength - 288.0f) {
    kind = w < 96.0f ? 0 : w < 192.0f ? 1 : 2;
  } else {
    kind = w <= 112.0f ? 0 : w < 224.0f ? 1 : 2;
  }
  // Height overrides the width grade: over the bar is 4 between the posts and 5 outside them. A
  // ball exactly at bar height is not over, so 999 can remain; it gets a category 1 line only
  // through play kind 1 or a strike.
  if (b.outPoint.y > bar) kind = kind == 999 ? 4 : 5;
  c.missKind = int16_t(kind);
  const bool closeMiss = kind == 0 || (kind == 4 && b.outPoint.y < bar + 48.0f);
  // True for a ball well wide, or both high and wide. It suppresses many of the milder lines below
  // and opens a few others.
  bool bigChance = kind == 2 || kind == 3 || kind == 5;
  // Rated before the English line below can change bigChance, so the points follow the kind alone:
  // 1 for a close miss, 0 for one higher over the bar, -3 for kinds 2, 3 and 5, and -1 for the
  // rest.
  rate(s, kind == 0 ? 1 : kind == 4 ? (closeMiss ? 1 : 0) : (kind == 2 || kind == 3 || kind == 5) ? -3 : -1, 0);

  // Both bits may be set together, and each phrase adds its own lower bit: 1358 after a long ball
  // sends 0x100000 + 0x400 = 0x100400.
  int32_t wWord = 0;
  if (AiAUDIO_recentlongball(s)) wWord += 0x100000;
  if (AiAUDIO_recentoneonone(s)) wWord += 0x200000;
  const int32_t playKind = g_playPhase.phase;
  const bool strike = (c.kickFlags & 0x30) != 0;
  auto miss = [&](int32_t phrase, int32_t add) { AiAUDIO_addphrase(phrase, 1, 10, 3, wWord + add, time, teamWord); };
  if (kind == 4) {
    if (playKind == 1 || (s == b.prevHolder && s == c.kicker && (c.kickFlags & 0x8))) miss(1349, 2);
    else if (strike) miss(1381, 0x10000);
    else if (b.outPoint.y > bar + 48.0f && dist >= 2160.0f && playKind != 2) miss(1359, 0x800);
    else if (b.outPoint.y > bar + 48.0f) miss(1378, 0x2000);
    else miss(1357, 0x200);
  } else if (kind == 5) {
    if (strike) miss(1381, 0x10000);
    else if (dist >= 2160.0f && playKind != 2) miss(1359, 0x800);
    else miss(1351, 8);
  } else if (playKind == 1) {
    miss(1350, 4);
  } else if (strike) {
    miss(1381, 0x10000);
  } else if (kind != 0 && kind != 999 && dist >= 2160.0f && playKind != 2) {
    miss(1359, 0x800);
  } else if (kind == 0) {
    miss(1358, 0x400);
  } else if (kind == 1) {
    miss(1380, 0x8000);
  } else if (kind == 2 || kind == 3) {
    miss(1379, 0x4000);
  }
  if (AiAUDIO_languageis("eng") && closeMiss && (within(c.beatenDefenderTick, 200) || within(c.noDefenderTick, 200))) {
    // The line chosen above is thrown away, so 1348 stands alone in category 1. Setting bigChance
    // then makes this narrow miss follow the same branches as a bad one.
    AiAUDIO_clearphrases();
    miss(1348, 1);
    bigChance = true;
  }

  // Holds a single value, unlike wWord: a long ball hides a one-on-one, which in turn hides a
  // repeat.
  const int32_t g = AiAUDIO_recentlongball(s) ? 1 : AiAUDIO_recentoneonone(s) ? 2 :
                    (AiAUDIO_recentrepeat(s) && dist <= 1056.0f) ? 4 : 0;
  auto player = [&](int32_t phrase, int32_t a, int32_t bw) { AiAUDIO_addphrase(phrase, 2, 39, 5, 1, a, bw, g, teamWord); };
  // Play kind 3 gets one player line by closeness and distance, with no stakes or score line.
  if (playKind == 3) {
    if (closeMiss) player(608, 2048, 0);
    else if (dist < 2160.0f) player(607, 1024, 0);
    else player(600, 8, 0);
    return;
  }
  if (c.heldShotWord & 0x2) player(654, 0, 32);
  if ((c.heldShotWord & 0x8) && bigChance) player(616, 0x80000, 0);
  if (c.heldShotWord & 0x20) player(617, 0x100000, 0);
  if (kind == 3) player(609, 4096, 0);
  if (kind == 2) player(600, 8, 0);
  if (within(c.noDefenderTick, 200)) player(619, 0, 1);
  else if (!bigChance && dist < 2160.0f && kind == 0) player(608, 2048, 0);
  if (BALL_getSpeed() >= 38.0f && playKind != 1) player(610, 8192, 0);
  if (s->injured) player(611, 0x4000, 0);
  if (g_aiEngine.clock.currentPeriod == 0) {
    if (!bigChance && AiAUDIO_playercounters(s) == 1) player(605, 256, 0);
    if (AiAUDIO_teamcounters(team) == 1) {
      if (AiAUDIO_teamcounters(1 - team) != 0) player(603, 64, 0);
      else player(604, 128, 0);
    }
  }
  if (c.foulGivenTeam == team && within(c.foulGivenTick, 1500)) player(597, 1, 0);
  if (s == c.lastPlayed) {
    if (within(c.noDefenderTick, 200)) player(619, 0, 1);
    else if (within(c.beatenDefenderTick, 200)) player(606, 512, 0);
    else if (!bigChance && within(c.dribbleTick, 300)) player(598, 2, 0);
  }
  if (within(c.cornerDeliveryTick, 300) && w > 128.0f) player(599, 4, 0);
  if (within(c.goalKickInterceptTick, 250)) player(613, 0x10000, 0);
  // Must stay below the tests of the dribble, beaten defender, corner and goal kick ticks, which
  // would all fail after it. The save test can follow because its tick is not cleared.
  clearRunsAndDeliveries();
  if (within(c.lastSaveTick, 300)) player(612, 0x8000, 0);
  const AiAudioPlayerRecord* r = AiAUDIO_playerrecord(s);
  const int32_t total = AiAUDIO_playercounters(s);
  // A missing record reads as no misses and no goals, so 621 can still be queued from the counter
  // alone.
  const int32_t second = r ? r->misses : 0, goals = r ? r->goals : 0;
  if (!AiAUDIO_isearly() && AiAUDIO_goals(team) == 0 && c.teams[1 - team].saves == 0 && AiAUDIO_teamcounters(team) > 2)
    player(614, 0x20000, 0);
  if (total == second && total > 2) player(620, 0x400000, 0);
  if (goals == 0 && total > 4 && !bigChance) player(621, 0x800000, 0);
  if (dist < 2160.0f) {
    // Misses and goals are two separate chains, so each may add a line: 5 misses and 2 goals give
    // 624 and 627. These lines are kept for shots from closer than 2160.
    if (second >= 8) player(625, 0x8000000, 0);
    else if (second >= 4) player(624, 0x4000000, 0);
    else if (second == 2 && !AiAUDIO_islate()) player(623, 0x2000000, 0);
    else if (second == 1 && total >= 2 && !bigChance && !AiAUDIO_islate()) player(622, 0x1000000, 0);
    if (goals >= 6 && !bigChance) player(629, int32_t(0x80000000u), 0);
    else if (goals >= 3 && !bigChance) player(628, 0x40000000, 0);
    else if (goals == 2) player(627, 0x20000000, 0);
    else if (goals == 1) player(626, 0x10000000, 0);
  }
  // statisticLine must be tested last because it changes the queue. When it succeeds, the stakes
  // and score lines are skipped, since it has filled categories 4 and 5 itself.
  if (goals == 0 && second > 2 && bigChance && AiAUDIO_chance(34) && statisticLine(team, second)) return;
  if (s == c.kicker && oz >= f.halfLength - 288.0f && ox >= 560.0f && !bigChance) player(650, 0, 2);
  const bool lopsided = AiAUDIO_goals(team) > 4 && AiAUDIO_goals(team) > 2 * AiAUDIO_goals(1 - team);
  if (bigChance && d <= 0 && c.missRun > 1 && !lopsided) player(652, 0, 8);
  if (Audio::IsRaining() && !bigChance) {
    if (g_aiEngine.clock.currentPeriod > 0) player(653, 0, 16);
    else player(655, 0, 64);
  } else if (AiAUDIO_chance(25) && BALL_getPeakHeight() >= 160.0f && !bigChance) {
    if (dist >= 1920.0f) player(657, 0, 256);
    else if (dist >= 480.0f) player(656, 0, 128);
  }
  if (AiAUDIO_goals(0) + AiAUDIO_goals(1) > 0) missedShotStakes(s, g, teamWord);
  // A queued stakes line always goes on to the score line; without one, a chance of 60 ends the
  // commentary here.
  if (AiAUDIO_phrasecount(5) == 0 && AiAUDIO_chance(60)) return;
  if (g_aiEngine.clock.currentPeriod >= 1) {
    // Zero means no phrase fits. Leading by exactly one goal has none after a close or a bad miss,
    // but late in the match it gets 1366.
    int32_t phrase;
    if (AiAUDIO_islate()) phrase = d == 0 ? 1365 : d == -1 ? 1364 : d < -1 ? 1367 : 1366;
    else if (bigChance) phrase = d == 0 ? 1371 : d == -1 ? 1370 : d < -1 ? 1369 : d >= 2 ? 1368 : 0;
    else if (closeMiss) phrase = d == 0 ? 1362 : d == -1 ? 1363 : d < -1 ? 1361 : d >= 2 ? 1360 : 0;
    else phrase = d == 0 ? 1373 : d == -1 ? 1372 : d < -1 ? 1375 : 1374;
    if (phrase) addScoreLine(phrase);
  }
  // A stakes line is not kept without a score line to go before it.
  if (AiAUDIO_phrasecount(4) == 0) AiAUDIO_clearcategory(5);
}

// Returns true when it has handled the ball as a missed shot, even if no line is left to play;
// false lets the caller say its ordinary line.
bool AiAUDIO_checkmissedshot() {
  AiAudioContext& c = g_aiAudio;
  const BallSim& b = g_ballSim;
  if (c.inFoulSequence || BALL_willCrossGoalLine() || b.holder) return false;
  AiPlayer* k = b.kicker;
  const int32_t playKind = g_playPhase.phase;
  // The ball's kicker, the audio's kicker and the previous holder must be one player, so a touch
  // by somebody else in between rules out a miss. The ball must also go out less than 1136 from
  // the centre.
  if (!k || AiAUDIO_teamof(k) != attackingTeamAtBall() || k != c.kicker || k != b.prevHolder || AiAUDIO_iskeeper(k) ||
      AiAUDIO_inownhalf(k) || (c.kickFlags & 0x1000) || playKind == 5 || std::fabs(b.outPoint.x) >= 1136.0f)
    return false;
  if (playKind == 2 || playKind == 7) return false;
  if (playKind != 4 && BALL_getSpeed() <= 4.0f) return false;
  // Without kickKind4Seen the kick must look like a shot: not from wider than 1056 inside the
  // attacking third, and going out less than 480 from the centre. Play kind 3 is excused from
  // both.
  if (!g_playPhase.kickKind4Seen) {
    if (AiAUDIO_inattackingthird(k) && std::fabs(c.kickOrigin.x) > 1056.0f && playKind != 3) return false;
    if (std::fabs(b.outPoint.x) >= 480.0f && playKind != 3) return false;
  }
  if (within(c.lastSaveTick, 50)) return false;
  AiAUDIO_countmiss(k);
  AiAUDIO_clearphrases();
  if (playKind == 4 || g_aiEngine.restartState == AI_GS_PENALTY) {
    AiAUDIO_penaltymissed(k);
  } else {
    AiAUDIO_missedshotlines(k);
    // The lines are built and then dropped, so the rating, miss run and cleared build-up still
    // take effect. The true result also keeps the caller from adding its ordinary line.
    if (c.nearMiss) AiAUDIO_clearphrases();
  }
  AiAUDIO_playphrases();
  return true;
}

void AiAUDIO_onballoverline() {
  AiAudioContext& c = g_aiAudio;
  const int32_t attacking = attackingTeamAtBall();
  if (attacking == 0 || attacking == 1) ++c.teams[1 - attacking].saves;
  // The throw-in flag is good for one crossing: it is cleared whether or not the ball went between
  // the posts.
  if (c.throwInIntoGoalSeen && std::fabs(g_ballSim.livePos.x) < field().goalHalfWidth) {
    c.throwInIntoGoalSeen = 0;
    AiAUDIO_say(2, 2, 16, 0x200000);
    return;
  }
  c.throwInIntoGoalSeen = 0;
  const int32_t deflection = g_playPhase.situationFlag;
  // Situation flags 1 and 2 end the handling here, after the count and the throw-in flag have been
  // updated.
  if (deflection == 1 || deflection == 2) return;
  if (AiAUDIO_inshootout())
    AiAUDIO_shootoutmiss();
  else if (!AiAUDIO_checkmissedshot())
    AiAUDIO_say(14, 4, 4, 0, 4, c.restartPosition);
}

// Adds the player, stakes and score lines to a frame hit that goes out. onFrame has already queued
// the category 1 line and plays the queue afterwards.
void AiAUDIO_missedchancelines(AiPlayer* s) {
  AiAudioContext& c = g_aiAudio;
  const int32_t team = AiAUDIO_teamof(s);
  if (team < 0) return;
  const int32_t teamWord = AiAUDIO_scoreflags(team);
  auto add = [teamWord](int32_t phrase, int32_t a, int32_t b) { AiAUDIO_addphrase(phrase, 2, 39, 5, 1, a, b, 0, teamWord); };
  if (s->injured) add(611, 0x4000, 0);
  if (s == c.lastPlayed) {
    if (within(c.noDefenderTick, 200)) add(619, 0, 1);
    else if (within(c.beatenDefenderTick, 200)) add(606, 512, 0);
    else if (within(c.dribbleTick, 300)) add(598, 2, 0);
  }
  if (within(c.lastSaveTick, 300)) add(612, 0x8000, 0);
  if (within(c.goalKickInterceptTick, 250)) add(613, 0x10000, 0);
  const AiAudioPlayerRecord* r = AiAUDIO_playerrecord(s);
  // Needs a record, where the missed shot treats a missing one as zero goals.
  if (r && r->goals == 0 && AiAUDIO_playercounters(s) > 4) add(621, 0x800000, 0);
  const FieldGeometry& f = field();
  if (s == c.kicker && std::fabs(c.kickOrigin.z) >= f.halfLength - 288.0f && std::fabs(c.kickOrigin.x) >= 560.0f) add(650, 0, 2);
  // Follows the last test of the run and delivery ticks and comes before the early returns, so
  // each of them leaves the ticks used up.
  clearRunsAndDeliveries();
  if (g_playPhase.phase == 3) {
    // For play kind 3 the player lines above are dropped and 608 stands in for them.
    AiAUDIO_clearcategory(2);
    add(608, 2048, 0);
    return;
  }
  if (AiAUDIO_goals(0) + AiAUDIO_goals(1) == 0) return;
  missedChanceStakes(s, teamWord);
  if (AiAUDIO_phrasecount(5) == 0 && AiAUDIO_chance(50)) return;
  const int32_t d = AiAUDIO_goals(team) - AiAUDIO_goals(1 - team);
  if (AiAUDIO_islate()) addScoreLine(d == 0 ? 1365 : d == -1 ? 1364 : d < -1 ? 1367 : 1366);
  else if (g_aiEngine.clock.currentPeriod >= 1 && d != 1) addScoreLine(d == 0 ? 1362 : d == -1 ? 1363 : d < -1 ? 1361 : 1360);
  if (AiAUDIO_phrasecount(4) == 0) AiAUDIO_clearcategory(5);
}

namespace {

// The two frame events, alike but for their lines: index 0 the post (63), 1 the bar (64).
void onFrame(int32_t index, int32_t word) {
  AiAudioContext& c = g_aiAudio;
  const BallSim& b = g_ballSim;
  // Reset before the state checks, so even a hit that gets no commentary breaks the run of misses.
  c.missRun = 0;
  c.passRunCount = 0;
  const int32_t state = g_aiEngine.gameState;
  if ((state != AI_GS_IN_PLAY && state != AI_GS_LATE_PLAY) || b.holder) return;
  if (index == 1 && AiAUDIO_iskeeper(b.prevHolder)) return;
  // Both tests must run before this hit is stamped below, or it would find itself. A second hit
  // 100 ticks after the first is a repeat; one 50 ticks after is also too soon and gets no lines.
  const bool repeat = within(c.frameTicks[0], 350) || within(c.frameTicks[1], 350);
  const bool tooSoon = within(c.lastSaveTick, 51) || within(c.frameTicks[0], 51) || within(c.frameTicks[1], 51);
  c.frameTicks[index] = now();
  const bool crossing = BALL_willCrossGoalLine();
  const bool leaving = BALL_willGoOutOfPlay();
  // The bar always counts as airborne; a post hit needs the ball above the ground or a word of at
  // least 8.
  const bool airborne = index == 1 || b.livePos.y > 0.0f || word >= 8;
  if (AiAUDIO_inshootout() && !crossing) {
    if (g_rules.shootout.flags & (SHOOTOUT_DECIDED | SHOOTOUT_MUST_SCORE)) {
      if (c.shootoutEndState == 0) c.shootoutEndState = 3;
    } else if (!tooSoon) {
      AiAUDIO_clearphrases();
      if (leaving) {
        AiAUDIO_addphrase(index ? 1487 : 1491, 1, 16, 2, 1, index ? 1 : 16);
        AiAUDIO_addphrase(674, 2, 41, 2, 2, 0x4000);
      } else {
        AiAUDIO_addphrase(index ? 1488 : 1492, 1, 16, 2, 1, index ? 2 : 32);
        AiAUDIO_addphrase(673, 2, 41, 2, 2, 8192);
      }
      AiAUDIO_playphrases();
    }
    return;
  }
  if (!crossing) {
    AiPlayer* last = b.kicker;
    const int32_t attacking = attackingTeamAtBall();
    // If the audio has no kicker of its own, the ball's kicker is taken, provided he plays for the
    // attacking team.
    if (last && AiAUDIO_teamof(last) == attacking && airborne && !c.kicker) c.kicker = last;
  }
  if (!c.kicker || AiAUDIO_teamof(c.kicker) != attackingTeamAtBall()) return;
  // A ball that will cross the line gets no frame lines here, but the kicker is still retired
  // below.
  if (!crossing && g_playPhase.phase != 5 && !tooSoon) {
    rate(c.kicker, 2, 0);
    AiAUDIO_countmiss(c.kicker);
    AiAUDIO_clearphrases();
    const int32_t time = AiAUDIO_timeflags(), teamWord = AiAUDIO_scoreflags(AiAUDIO_teamof(c.kicker));
    if (g_playPhase.phase == 4 || g_aiEngine.restartState == AI_GS_PENALTY) {
      if (leaving) {
        AiAUDIO_addphrase(index ? 1487 : 1491, 1, 16, 2, 1, index ? 1 : 16);
        AiAUDIO_addphrase(674, 1, 41, 2, 2, 0x4000);
      } else {
        AiAUDIO_addphrase(index ? 1489 : 1493, 1, 16, 2, 1, index ? 4 : 64);
      }
    } else if (airborne) {
      if (leaving) {
        if (repeat) AiAUDIO_addphrase(1382, 1, 10, 3, 0x20000, time, teamWord);
        else AiAUDIO_addphrase(index ? 1353 : 1355, 1, 10, 3, index ? 32 : 128, time, teamWord);
        AiAUDIO_missedchancelines(c.kicker);
      } else if (repeat) {
        AiAUDIO_addphrase(1383, 1, 10, 3, 0x40000, time, teamWord);
      } else {
        AiAUDIO_addphrase(index ? 1354 : 1356, 1, 10, 3, index ? 64 : 256, time, teamWord);
      }
    }
    AiAUDIO_playphrases();
  }
  // With kicker null, AiAUDIO_checkmissedshot refuses this shot if the ball then goes out, so it
  // is not counted and described twice. previousKicker keeps the player for the shoot-out's
  // rating.
  c.previousKicker = c.kicker;
  c.kicker = nullptr;
}

}  // namespace

void AiAUDIO_onframe63(int32_t word) { onFrame(0, word); }
void AiAUDIO_onframe64(int32_t word) { onFrame(1, word); }
