// The commentary on saves: one set of flag words that says what kind of save it was, whether the keeper
// held the ball, how far the shot came from and what the save means for the score and the tournament;
// penalty saves, the goalkeeper's own events, and the kick-off that ends a goal's aftermath.
#include <cmath>
#include <initializer_list>

#include "audio/game/director.h"
#include "audio/game/flag_words.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "match/analysis/match_facts.h"
#include "match/analysis/stats.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/squads/team_sheet.h"

namespace {

int32_t now() { return g_aiEngine.matchTick; }
const FieldGeometry& field() { return g_fieldGeometry; }
// Tick 0 stands for something that has not happened and fails. With a tick of 1000 and a window of
// 50, tick 1049 is still inside and 1050 is not.
bool within(int32_t tick, int32_t window) { return tick != 0 && now() - tick < window; }
void rate(const AiPlayer* p, int32_t points, int32_t counter) { PLAYPHASE_addPoints(points, counter == 1, p); }
bool english() { return AiAUDIO_languageis("eng"); }

// Zero is what within() reads as not happened, so a run or delivery from before this save cannot
// colour the next one.
void clearRunsAndDeliveries() {
  AiAudioContext& c = g_aiAudio;
  c.dribbleTick = c.beatenDefenderTick = c.noDefenderTick = c.beatenKeeperTick = 0;
  c.cornerDeliveryTick = c.throwInDeliveryTick = c.freeKickDeliveryTick = c.goalKickInterceptTick = 0;
}

// The shooter of a save: the ball's previous holder, or the other team's last toucher.
AiPlayer* shooterOf(const AiPlayer* k) {
  AiPlayer* s = g_ballSim.prevHolder;
  if (s && s != k) return s;
  const int32_t other = 1 - AiAUDIO_teamof(k);
  return other == 0 || other == 1 ? g_ballSim.lastTeamToucher[other] : nullptr;
}

int32_t goalsOf(const AiPlayer* p) {
  const int32_t t = AiAUDIO_teamof(p);
  return t >= 0 ? AiAUDIO_goals(t) : 0;
}

// The saves the match has counted for a side's goalkeeper on its sheet.
int32_t sheetSaves(int32_t team) {
  const TeamSheet* sheet = TEAMSHEET_get(team);
  return sheet ? sheet->stats[STAT_SAVES] : 0;
}

bool statusIn(int32_t s, std::initializer_list<int32_t> set) {
  for (int32_t v : set)
    if (s == v) return true;
  return false;
}

}  // namespace

bool AiAUDIO_penaltysave(int32_t hold, int32_t kind, AiPlayer* k) {
  AiAudioContext& c = g_aiAudio;
  // In a decided shoot-out, or on a kick that had to be scored, nothing is said and no save tick
  // is stamped; shootoutEndState just moves from 0 to 2.
  if (g_rules.shootout.flags & (SHOOTOUT_DECIDED | SHOOTOUT_MUST_SCORE)) {
    if (c.shootoutEndState == 0) c.shootoutEndState = 2;
    return false;
  }
  if (within(c.lastSaveTick, 50)) return false;
  c.lastSaveTick = now();
  c.lastSaveTeam = int16_t(AiAUDIO_teamof(k));
  AiAUDIO_clearphrases();
  switch (kind) {
    case 0: AiAUDIO_addphrase(1508, 1, 16, 2, 2, 0x200000); break;
    case 1: AiAUDIO_addphrase(1504, 1, 16, 2, 2, 0x20000); break;
    case 3: AiAUDIO_addphrase(1498, 1, 16, 2, 2, 2048); break;
    case 4: AiAUDIO_addphrase(1497, 1, 16, 2, 2, 1024); break;
    case 5: AiAUDIO_addphrase(1495, 1, 16, 2, 2, 256); break;
    case 6: AiAUDIO_addphrase(1502, 1, 16, 2, 2, 0x8000); break;
    case 7: AiAUDIO_addphrase(1506, 1, 16, 2, 2, 0x80000); break;
    default:
      if (hold == 0) {
        AiAUDIO_addphrase(1499, 1, 16, 2, 2, 4096);
        AiAUDIO_addphrase(1500, 1, 16, 2, 2, 8192);
      } else if (hold == 1 || hold == 2) {
        AiAUDIO_addphrase(1501, 1, 16, 2, 2, 0x4000);
      } else {
        AiAUDIO_addphrase(1500, 1, 16, 2, 2, 8192);
      }
      break;
  }
  return AiAUDIO_playphrases();
}

// The counters are kept for each save by a keeper with a team; then come the filters, the
// penalties, the flag words and finally the lines. A return on the way, penalties apart, leaves
// lastSaveTick alone, so that event does not start the 150-tick silence.
void AiAUDIO_onsave(AiPlayer* k, int32_t kind, int32_t hold, int32_t) {
  AiAudioContext& c = g_aiAudio;
  const BallSim& b = g_ballSim;
  if (!k || !k->team) return;
  AiPlayer* s = shooterOf(k);
  const int32_t keeperTeam = k->team->index;
  const int32_t shooterTeam = s ? AiAUDIO_teamof(s) : 1 - keeperTeam;
  const int32_t score = shooterTeam == 0 || shooterTeam == 1 ? AiAUDIO_scoreflags(shooterTeam) : 0;
  const int32_t time = AiAUDIO_timeflags();
  c.missRun = 0;
  c.lastThroughBallTick = 0;
  ++c.teams[keeperTeam].saves;

  const int32_t state = g_aiEngine.gameState;
  // A save is commented on in play, outside a goal's aftermath (AiAUDIO_onkickoff ends that by
  // restoring 2), and no sooner than 150 ticks after the last one stamped.
  if (c.lastScoringTeam != 2 || (state != AI_GS_IN_PLAY && state != AI_GS_LATE_PLAY) || c.inFoulSequence ||
      within(c.lastSaveTick, 150))
    return;
  const bool inBox = AiAUDIO_inpenaltyarea(k);
  // A ball from the keeper's own side is a pass back, not a save. It leaves here whether or not a
  // line was said, so the code below deals with opponents' balls.
  if (s && s->team == k->team) {
    if ((c.kickFlags & 0x8) && inBox && s == b.prevHolder && s != c.offender)
      AiAUDIO_say(15, 3, 1, 0x2000000, 0);
    else if (kind == 10 && (c.kickFlags & 0x2) && inBox && !AiAUDIO_inpenaltyarea(s))
      AiAUDIO_say(15, 3, 1, (c.kickFlags & 0x8) ? 0x2000001 : 1, 0);
    return;
  }
  const int32_t before = g_playPhase.previousPhase;
  const bool holds = b.holder == k;
  // Turned away here: a ball the keeper has just had himself, a loose one still heading over the
  // goal line, one that follows phase 7, a keeper's ball from phase 8 or 9, and a stop by someone
  // who is not his team's goalkeeper.
  if ((b.prevHolder == k && holds) || b.prevPrevHolder == k || (b.ballFlags & 0x2) || (!b.holder && BALL_willCrossGoalLine()) ||
      before == 7 || (AiAUDIO_iskeeper(s) && (before == 8 || before == 9)) || k->team->goalkeeper != k)
    return;
  if (AiAUDIO_inshootout() || before == 4 || g_aiEngine.restartState == AI_GS_PENALTY) {
    // Points and the taker's saved count come before AiAUDIO_penaltysave, so they are kept even if
    // it decides to say nothing.
    rate(k, 10, 1);
    if (AiAudioPlayerRecord* r = AiAUDIO_playerrecord(s)) ++r->saved;
    AiAUDIO_penaltysave(hold, kind, k);
    return;
  }

  // Saves in a row, by the keeper's side's save tally on its sheet.
  const int32_t tally = sheetSaves(keeperTeam);
  // The run moves when the sheet's tally has grown by exactly one since the last look and is at
  // least 2. Tally 2 to 3 after 300 ticks adds one; after 400 ticks the run restarts at 1.
  if (tally > 1 && tally == c.lastSaveTally + 1) {
    c.consecutiveSaves = within(c.lastSaveTick, 350) ? int16_t(c.consecutiveSaves + 1) : int16_t(1);
  }
  c.lastSaveTally = int16_t(tally);

  // The shot.
  bool throughBall = false;
  if (c.kicker && AiAUDIO_inattackingthird(c.kicker) && (c.kickFlags & 0x3C)) {
    BALL_markOnTarget();
    throughBall = (c.kickFlags & 0x8) != 0;
  }
  const float d = AiAUDIO_distancetogoal(s);
  const bool onTarget = g_playPhase.kickKind4Seen != 0;
  // The limit of 2400 is shared with longRange, so a shot save is either long range, from beyond
  // 1680, or not, and close range is a part of the latter. At exactly 1680 it is not long; at 2401
  // it is no shot save.
  const bool shotSave = before != 2 && ((c.kickFlags & 0x4) || onTarget) && d <= 2400.0f;
  if (shotSave) {
    RATING_onSave(kind, k, s, hold);
    if (AiAudioPlayerRecord* r = AiAUDIO_playerrecord(s)) ++r->saved;
  }
  const bool longRange = d > 1680.0f && d <= 2400.0f;
  const bool closeRange = d <= 1056.0f;
  bool crossUnderPressure = false;
  if (c.kicker && s) {
    const float ox = c.kickOrigin.x;
    const AiPlayer* n = TEAM_findNearestPlayer(AiAUDIO_position(k), 1 - keeperTeam, 0, nullptr);
    // The crosser himself is not a challenger. No second search is made, so if he is nearest to
    // the keeper the cross counts as unpressed.
    if (n == c.kicker) n = nullptr;
    crossUnderPressure = MATCH_isCrossIntoBox(s, &ox, k) && n && AiAUDIO_inattackingthird(n) && AiAUDIO_inpenaltyarea(n) &&
                         AiAUDIO_distance(AiAUDIO_position(n), AiAUDIO_position(k)) <= 240.0f;
  }
  const bool freeKick = before == 3;
  const float forward = AiAUDIO_sideof(s) == 0 ? 1.0f : -1.0f;
  // The sign turns the gain into progress towards the goal attacked. A gain of -300 for side 1
  // becomes 300, which is more than 239, so that player is not fresh on the ball.
  const bool freshOnBall = s && s == c.lastPlayed && float(c.holderGainZ) * forward <= 239.0f;
  const bool loose = !b.holder && !BALL_willGoOutOfPlay();

  int32_t a = 0, w2 = 0, b2 = 0;
  bool saySeven = false, skipRecords = !shotSave, skipConsecutive = false;
  if (AiAUDIO_recentlongball(s)) {
    a = 0x40000000;
    b2 = 0x10000000;
  }
  if (AiAUDIO_recentoneonone(s)) {
    a += int32_t(0x80000000u);
    b2 += 0x20000000;
  }
  if (AiAUDIO_recentrepeat(s) && closeRange) b2 += 0x40000000;

  // The kind table for kinds 0 to 4; false when nothing at all is to be said.
  auto kindTable = [&]() -> bool {
    // Kinds 0, 1 and 3 need the ball free of a holder, and 2 and 4 need it in the keeper's hands;
    // a mismatch returns false and the whole save goes unsaid. Kinds from 5 up pass with no word
    // added.
    if (kind >= 5) return true;
    if (kind == 0 || kind == 1 || kind == 3) {
      if (b.holder) return false;
      w2 = before == 2 ? 0x1004000 : 0x4000;
      return true;
    }
    if (!holds) return false;
    if (before == 2) a += 0x8;
    else if (crossUnderPressure) w2 = 1;
    else if (!shotSave) {
      a += 0x40;
      skipConsecutive = true;
    } else saySeven = true;
    return true;
  };
  bool speak = true;
  if (kind == 5) {
    if (b.holder || within(c.lastSaveTick, 25)) return;
    if (shotSave) {
      w2 = 8192;
      if (freeKick) a += 0x200000;
      else if (throughBall) w2 = 8208;
    }
  } else if (kind == 6) {
    if (b.holder) return;
    if (shotSave) {
      w2 = 0x40000;
      if (freeKick) a += 0x200000;
      if (english() && hold == 2) a += 1;
    }
  } else if (kind == 8) {
    if (!holds) return;
    w2 = freshOnBall ? 0x18000000 : 0x8000000;
    skipRecords = true;
  } else if (kind == 9 || kind == 11) {
    if (!holds) return;
    if (crossUnderPressure) a += 0x8000;
    else if (kind == 9) w2 = 0x20000;
    else if (!shotSave) saySeven = true;
    skipRecords = true;
  } else if (before == 2) {
    speak = kindTable();
  } else if (s == c.kicker && longRange && !crossUnderPressure && before != 3 && before != 5) {
    if (!shotSave) {
      speak = kindTable();
    } else {
      const bool firm = (holds && hold != 2) || kind == 2 || BALL_getPeakHeight() <= 96.0f;
      // Kinds 0, 1, 3 and 4 get 0x10000 however the ball came. Kind 2 gets 0x8000, and so does
      // kind 7 held with hold 1; kind 7 with hold 2 needs a peak height of 96 or less for it.
      w2 = kind != 0 && kind != 1 && kind != 3 && kind != 4 && firm ? 0x8000 : 0x10000;
    }
  } else if (!shotSave || crossUnderPressure) {
    speak = kindTable();
  } else if (!longRange) {
    switch (kind) {
      case 0:
        if (b.holder) return;
        w2 = 0x20000000;
        if (freeKick) a += 0x20000000;
        else if (throughBall) w2 = 0x20000200;
        else if (loose) w2 = int32_t(0xA0000000u);
        break;
      case 1:
        if (b.holder) return;
        w2 = 0x80000;
        if (freeKick) a += 0x10000000;
        else if (throughBall) w2 = 0x80100;
        else if (loose) w2 = 0x880000;
        break;
      case 2:
      case 7:
        if (!holds) return;
        // The through ball is one added bit: 2048 + 128 = 2176 and 1024 + 64 = 1088. Kind 7 then
        // adds 0x2000000 to whichever word was chosen.
        if (hold == 2) w2 = throughBall ? 2176 : 2048;
        else if (hold == 1) w2 = throughBall ? 1088 : 1024;
        if ((hold == 1 || hold == 2) && !throughBall && freeKick) a += 0x2000000;
        if (hold == 0) {
          if (kind == 2) w2 = throughBall ? 0x4000020 : 0x4000000;
          else if (freeKick) a += 0x400000;
        }
        if (kind == 7) w2 += 0x2000000;
        break;
      case 3:
        if (b.holder) return;
        a += 0x400;
        if (loose) a += 0x4000;
        if (throughBall) w2 = 256;
        break;
      case 4:
        if (!holds) return;
        a += 0x80;
        break;
      default: break;  // kinds outside 0..11 take no line of their own
    }
    if (english() && hold == 2) a = 1;
    if (!throughBall && BALL_getSpeed() >= 35.0f && !freeKick && hold >= 1) w2 += 0x1000;
  }
  if (!speak) return;

  // Needs the ball to have been loose after the last save; that flag is read here and overwritten
  // just below. Given the 150-tick filter at the top, the window admits saves 150 to 249 ticks
  // apart.
  if (!skipConsecutive && shotSave && !longRange && hold != 0 && c.consecutiveSaves > 1 && within(c.lastSaveTick, 250) &&
      c.ballLooseAtLastSave) {
    if (loose) a += 0x2;
    else if (holds && c.consecutiveSaves == 2 && kind != 8 && kind != 9 && kind != 11) a += 0x4;
  }
  c.ballLooseAtLastSave = loose;
  if (closeRange && shotSave && s == c.kicker && !throughBall && kind != 8 && kind != 9 && kind != 11) {
    if (!b.holder) a += 0x20;
    else if (holds) a += 0x10;
    if (hold != 0 && holds && (c.kickFlags & 0x30)) w2 += 8;
  }
  if (!holds && !BALL_willGoOutOfPlay()) skipRecords = true;

  // The record words.
  const int32_t j = sheetSaves(keeperTeam);
  const int32_t dGoals = AiAUDIO_goals(keeperTeam) - goalsOf(s);
  int32_t bw = 0;
  if (longRange || hold == 0) {
    if (hold == 0) {
      if (c.heldShotWord & 0x4) bw = 0x20000;
      if (c.heldShotWord & 0x8) bw += 0x40000000;
    }
    if (longRange && hold != 2 && kind == 2) b2 += 8;
  } else {
    const AiAudioPlayerRecord* sr = AiAUDIO_playerrecord(s);
    const AiAudioPlayerRecord* kr = AiAUDIO_playerrecord(k);
    const bool early = AiAUDIO_isearly();
    const int32_t period = g_aiEngine.clock.currentPeriod;
    if (c.heldShotWord & 0x2) bw = 0x1000000;
    if (c.heldShotWord & 0x10) bw += 0x8000;
    b2 += c.consecutiveSaves == 2 ? 0x20 : c.consecutiveSaves == 3 ? 0x40 : c.consecutiveSaves > 3 ? 0x80 : 0;
    if (sr && sr->saved > 3 && sr->goals == 0 && shotSave) bw += 0x2000000;
    if (sr) bw += sr->goals == 3 ? 0x4000000 : sr->goals == 4 ? 0x8000000 : sr->goals == 5 ? 0x10000000 : sr->goals > 5 ? 0x20000000 : 0;
    // Sums of a base bit and one for the time: 0x60 is 0x20 + 0x40 early on, 0xA0 is 0x20 + 0x80
    // once currentPeriod is above 0. The next line works alike from 0x200.
    if (AiAUDIO_teamcounters(shooterTeam) == 1) bw += early ? 0x60 : period > 0 ? 0xA0 : 0x20;
    if (j == 1 && c.teams[keeperTeam].saves == 1) bw += goalsOf(s) == 0 ? (early ? 0x600 : period > 0 ? 0xA00 : 0x200) : 0x300;
    if (period > 0 && AiAUDIO_playercounters(s) == 1 && !AiAUDIO_islate() && !AiAUDIO_inextratime()) bw += 0x800000;
    if (period == 0 && g_aiEngine.clock.periodSeconds < 20) b2 += 2;
    if (within(c.beatenDefenderTick, 200)) bw += 0x2000;
    if (within(c.goalKickInterceptTick, 250)) bw += 0x10000;
    // Without an opponent record the two counts are set equal, so neither side appears a man up.
    const int32_t mine = TEAM_countedPlayers(k->team), theirs = k->team->opponent ? TEAM_countedPlayers(k->team->opponent) : mine;
    if (mine < theirs) bw += 0x40000;
    if (mine > theirs) bw += 0x80000;
    // More than three saves for each goal the shooter's side has: against 2 goals the seventh save
    // is the first to count.
    if (goalsOf(s) > 1 && goalsOf(s) * 3 < j) bw += 0x100000;
    if (c.foulGiven && c.foulGivenTeam == shooterTeam && within(c.foulGivenTick, 1500)) b2 += 0x10;
    if (s == c.kicker && std::fabs(c.kickOrigin.z) >= field().halfLength - 288.0f && std::fabs(c.kickOrigin.x) >= 560.0f) b2 += 4;
    // The tally j belongs to the team's sheet, not to the man, so these comparisons of saves and
    // goals are withheld from a substitute keeper.
    if (!(kr && kr->substitute)) {
      const int32_t theirSaves = shooterTeam == 0 || shooterTeam == 1 ? c.teams[shooterTeam].saves : 0;
      if (j < goalsOf(s) && goalsOf(s) >= 4) b2 += 1;
      if (dGoals < 0 && j > theirSaves && j > 4) bw += 0x200000;
      if (dGoals > 0 && j > theirSaves && j > 4) bw += 0x400000;
    }
    if (hold == 2 && kind != 7 && holds) bw += 0x4000;
    if (j > 2 && goalsOf(s) == 0) {
      const int32_t theirSaves = shooterTeam == 0 || shooterTeam == 1 ? c.teams[shooterTeam].saves : 0;
      const bool both = AiAUDIO_goals(keeperTeam) == 0 && theirSaves != 0;
      if (period == 0 && !early) bw += both ? 0xA : 0x8;
      else if (period > 0) bw += both ? 0x5 : 0x4;
    }
  }

  // What the save means for the tournament and the score.
  const AiAudioTournamentContext& t = g_aiAudioContext;
  const bool goalsScored = AiAUDIO_goals(0) + AiAUDIO_goals(1) > 0;
  int32_t l = 0, q = 0, y = 0;
  if (shotSave && !longRange && hold != 0 && goalsScored && AiAUDIO_intournament()) {
    const int32_t f = t.firstStageStatus[keeperTeam], s2 = t.secondStageStatus[keeperTeam], s3 = t.thirdStageStatus[keeperTeam];
    const bool level = AiAUDIO_goals(0) == AiAUDIO_goals(1);
    // l chooses the line's third argument and q the remark; both must be set for the line at the
    // end. cupType 2 judges by the stage statuses, the second leg by the aggregate, the rest by
    // the goals needed.
    if (t.cupType == 2) {
      l = 4;
      if (s3 == 3 || s3 == 4) q = 0x80000;
      else if (f == 6) q = 0x40000;
      else if (AiAUDIO_inshootout() || !level || !statusIn(s2, {3, 4}) || !statusIn(s3, {5, 9})) {
        if (dGoals == 1 && statusIn(f, {3, 4}) && statusIn(s2, {5, 9})) q = 0x8000;
        else if (dGoals == 1 && statusIn(f, {1, 2, 7, 8}) && statusIn(s2, {5, 9})) q = 0x4000;
        else if (!AiAUDIO_inshootout() && level && statusIn(s2, {1, 2, 7, 8}) && statusIn(s3, {5, 9})) q = 0x4000;
      } else {
        q = 0x8000;
      }
    } else if (g_aiEngine.clock.currentPeriod == 0 && t.leg == 2) {
      l = 2;
      if (dGoals >= 0) {
        const int32_t mine = t.aggregateScores[keeperTeam], theirs = t.aggregateScores[1 - keeperTeam];
        // A keeper's side 2-3 down on aggregate gives 0x800, level gives 0x1000, ahead 0x2000. If
        // it trails in this match q stays 0 and the line is dropped.
        q = mine < theirs ? 0x800 : mine == theirs ? 0x1000 : 0x2000;
      }
    } else {
      const int32_t n = AiAUDIO_goalsneeded(keeperTeam);
      if (n != -1) {
        l = 2;
        const int32_t g = AiAUDIO_goals(keeperTeam);
        // With 2 goals needed, having 2 gives 0x200 and having 1 gives 0x100; a result of -1 rules
        // the remark out.
        if (g == n) q = 0x200;
        else if (n >= 1 && g == n - 1) q = 0x100;
      }
    }
  }
  // A tournament remark lets the score remark be considered as well; otherwise that is a coin
  // toss, rolled only when q is 0.
  if (shotSave && !longRange && hold != 0 && goalsScored && (q || AiAUDIO_chance(50))) {
    if (AiAUDIO_islate() || AiAUDIO_inextratime()) {
      // Late on and a goal down, two saves give 1 and three give 0x40. Earlier in the match the
      // remark needs a tally of 3 or more whatever the score.
      y = dGoals == 0 ? 0x10 : dGoals == -1 ? (j < 3 ? 1 : 0x40) : dGoals < -1 ? 2 : dGoals == 1 ? 4 : j > 2 ? 8 : 0;
    } else if (!AiAUDIO_isearly() && j > 2) {
      y = dGoals == 0 ? 0x200 : dGoals < -1 ? 0x20 : dGoals == 1 ? 0x80 : dGoals > 1 ? 0x100 : 0;
    }
  }

  if (saySeven) {
    AiAUDIO_say(7, 2, 1, 512);
  } else {
    AiAUDIO_say(21, 5, 1, a, w2, time, score);
    if (!skipRecords) AiAUDIO_say(45, 5, 1, bw, b2, score, 0);
    if (y) AiAUDIO_say(22, 1, y);
    if (l && q) AiAUDIO_say(45, 5, l, 0, q, 0, 0);
  }
  c.lastSaveTick = now();
  c.lastSaveTeam = int16_t(keeperTeam);
  clearRunsAndDeliveries();
  c.lastPlayed = nullptr;
  c.holderGainZ = 0;
  c.holderWord = 0;
}

void AiAUDIO_onkeeperevent(AiPlayer* p, int32_t kind) {
  AiAudioContext& c = g_aiAudio;
  const int32_t state = g_aiEngine.gameState;
  if (kind == 2 || c.lastScoringTeam != 2 || (state != AI_GS_IN_PLAY && state != AI_GS_LATE_PLAY)) return;
  // f means a kick flagged 0x4 by the other side, or a previous phase of 3. Kind 1 is handled
  // regardless, kind 0 needs f; a null p drops the line but the kicker is still cleared.
  bool f = c.kicker && (c.kickFlags & 0x4) && (!p || AiAUDIO_teamof(p) != AiAUDIO_teamof(c.kicker));
  if (g_playPhase.previousPhase == 3) f = true;
  if (kind == 1 || (kind == 0 && f)) {
    if (p && AiAUDIO_inownthird(p)) {
      int32_t word = 0;
      int32_t phrase = 0;
      if (g_playPhase.previousPhase == 3 && PLAYER_hasShotOnTarget(p) && MATCH_getShotOnTargetCount() > 1) {
        phrase = 848, word = 8192;
      } else if (f && !BALL_willCrossGoalLine() && !(g_ballSim.ballFlags & 0x2) && c.goalFollowUpTick == 0) {
        phrase = 847, word = 4096;
      }
      if (phrase) {
        AiAUDIO_notephrase(phrase);
        AiAUDIO_say(1, 5, 1, word, 0, 0, 0);
        AiAUDIO_countmiss(p);
      }
    }
    c.previousKicker = c.kicker;
    c.kicker = nullptr;
    MATCH_clearShotOnTarget();
  }
}

void AiAUDIO_onkickoff() {
  AiAudioContext& c = g_aiAudio;
  clearRunsAndDeliveries();
  c.lastThroughBallTick = 0;
  c.passRunCount = c.boxPassCount = 0;
  c.keeperFoulPlayer = c.sendingOffPlayer = nullptr;
  c.zoneTicks = 0;
  // Back to 2, which lets AiAUDIO_onsave and AiAUDIO_onkeeperevent speak again after a goal.
  c.lastScoringTeam = 2;
  c.clockSeconds = AiAUDIO_periodclock();
  c.lastClockLineTick = now();
  // A kick-off this early opens a period; one that comes later, as after a goal, gets no opening
  // line.
  if (g_aiEngine.clock.periodSeconds < 2) {
    const int32_t p = AiAUDIO_roundflags(), m = AiAUDIO_competitionflags();
    const int32_t period = g_aiEngine.clock.currentPeriod;
    int32_t hi, lo;
    AiAUDIO_scorepair(&hi, &lo);
    // The lopsided word needs more than 4 goals and over twice the other side's: 5-2 qualifies,
    // 5-3 does not.
    if (period == 0) AiAUDIO_say(3, 6, p, 0x40000, 0, m, 0, 0);
    else if (period == 1) AiAUDIO_say(3, 6, p, 0x80000, hi > 4 && lo * 2 < hi ? 0x400000 : 0, m, 0, 0);
  }
  c.kickOffTick = now();
}
