// The commentary that marks the time: a reminder shortly after a period has begun, the score in the
// last minutes of a half, the added time shown in the second half, a score update about every ten
// minutes of the second half and, once, a reminder that the user's side has made no substitution. The
// kick-off line is the restart triggers'. All are bare speech events whose words the data turns into
// lines.
#include <cmath>

#include "audio/game/director.h"
#include "audio/game/flag_words.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "match/analysis/match_facts.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/squads/subs.h"
#include "match/squads/team_sheet.h"

namespace {

int32_t now() { return g_aiEngine.matchTick; }
int32_t period() { return g_aiEngine.clock.currentPeriod; }

// A score with goals on both sides that is lopsided: one side has less than half the other's lead.
bool lopsided(int32_t a, int32_t b) { return b * 2 < a - 1 || a * 2 < b - 1; }

// The ball in the middle half of the pitch, away from both ends.
bool ballInMiddleHalf() { return std::fabs(g_ballSim.livePos.z) <= g_fieldGeometry.halfLength / 2.0f; }

// The late-score word of a half by the score (a home, b away); 0 for none.
int32_t lateWord(int32_t a, int32_t b, int32_t nil, int32_t level, int32_t oneUp, int32_t wide) {
  if (a == 0 && b == 0) return nil;
  if (a == 0) return 0;
  if (a == b) return level;
  if (b == 0) return a == 1 ? oneUp : 0;
  if (lopsided(a, b)) return wide;
  return a - b == 1 ? oneUp : 0;
}

// The second leg's second half: the aggregate level, and on away goals as well or not.
int32_t secondLegWord(int32_t a, int32_t b) {
  const TeamSheet* home = TEAMSHEET_get(0);
  const TeamSheet* away = TEAMSHEET_get(1);
  const int32_t homeBefore = home ? home->earlierLegGoals : 0, awayBefore = away ? away->earlierLegGoals : 0;
  if (homeBefore + a != awayBefore + b) return 0;
  return awayBefore + 2 * b == a + 2 * homeBefore ? 0x1000000 : 0x2000000;
}

}  // namespace

bool AiAUDIO_periodreminder() {
  const int32_t p = AiAUDIO_roundflags(), m = AiAUDIO_competitionflags();
  int32_t hi, lo;
  AiAUDIO_scorepair(&hi, &lo);
  int32_t w = 0;
  switch (period()) {
    case 1: w = hi > 4 && lo * 2 < hi ? 0x400000 : 0x200000; break;
    case 2: w = 0x80000; break;
    case 3: w = 0x100000; break;
    case 4: w = 0x800000; break;
    default: return true;
  }
  AiAUDIO_say(3, 6, p, 0, w, m, 0, 0);
  return true;
}

void AiAUDIO_latescore() {
  AiAudioContext& c = g_aiAudio;
  const int32_t p = AiAUDIO_roundflags(), m = AiAUDIO_competitionflags();
  const int32_t per = period();
  if (c.lateScoreTick != 0 || per == 4 || !ballInMiddleHalf() || g_aiEngine.clock.periodLength <= 0 || !AiAUDIO_inplay())
    return;
  const int32_t r = per == 2 || per == 3 ? 900 : 2700;
  const int32_t t = AiAUDIO_periodclock();
  if (t < r - 180 || t > r - 120 || now() - c.lastClockLineTick < 1500) return;
  const int32_t a = AiAUDIO_goals(0), b = AiAUDIO_goals(1);
  int32_t v = 0;
  if (per == 0) {
    v = lateWord(a, b, 0x40000, 0x8000, 0x4000, 0x20000);
  } else if (per == 1 && AiAUDIO_intournament() && g_aiAudioContext.leg == 2) {
    v = secondLegWord(a, b);
  } else if (per == 1) {
    v = lateWord(a, b, 8192, 256, 128, 4096);
  } else if (per == 2) {
    v = a == b ? 32 : 0;
  } else if (per == 3) {
    v = a == b ? 64 : 0;
  }
  if (v == 0) return;
  AiAUDIO_say(3, 6, p, 0, v, m, AiAUDIO_scoreflags(AiAUDIO_userteam()), 0);
  c.lateScoreTick = now();
  c.clockSeconds = t;
  c.lastClockLineTick = now();
}

void AiAUDIO_onaddedtime() {
  const AiAudioContext& c = g_aiAudio;
  const int32_t p = AiAUDIO_roundflags(), m = AiAUDIO_competitionflags();
  if (c.lateScoreTick != 0 && now() - c.lateScoreTick <= 399) return;
  if (!MATCH_isLateSecondHalf() || !ballInMiddleHalf()) return;
  const int32_t added = g_aiEngine.clock.stoppageSeconds;
  if (added < 60) return;
  const int32_t l = added < 90 ? 32 : added < 150 ? 128 : added < 210 ? 256 : added < 270 ? 512 : 0x8000;
  AiAUDIO_say(3, 6, p, l, 0, m, 0, 0);
}

void AiAUDIO_clockline() {
  AiAudioContext& c = g_aiAudio;
  if (std::fabs(g_ballSim.livePos.z) > 320.0f || now() - c.lastPhraseTick < 150 || g_aiEngine.clock.periodLength <= 0 ||
      !AiAUDIO_inplay())
    return;
  const int32_t per = period(), t = AiAUDIO_periodclock();
  int32_t slot = 6;
  if (per == 0 || per == 1) slot = t >= 480 && t <= 1380 ? 2 * per : t >= 1381 && t <= 2220 ? 2 * per + 1 : 6;
  else if (per == 2 || per == 3) slot = t >= 421 && t <= 540 ? per + 2 : 6;

  // Once a match: the user's side still has every substitution in the second half's later stages.
  if (!c.subReminderSaid && per == 1 && t > 60 * c.moodDelay && SUBS_getRemaining(AiAUDIO_userteam()) == 3) {
    c.subReminderSaid = 1;
    if (AiAUDIO_chance(25)) {
      AiAUDIO_say(112, 0);
      c.resultsWord |= 0x40000;
    }
  }

  if (per != 1 || slot == 6 || t - c.clockSeconds <= 600) return;
  int32_t hi, lo;
  AiAUDIO_scorepair(&hi, &lo);
  if (hi == 0) AiAUDIO_say(23, 4, 2, 0, 0, 1);
  else if (hi <= 5) AiAUDIO_say(23, 4, 2, 0, 0, int32_t(1u << (hi * (hi + 1) / 2 + lo)));
  c.clockSeconds = t;
  c.lastClockLineTick = now();
}
