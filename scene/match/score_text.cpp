// The score and clock texts and the small scene callbacks (scene/match/score_text.h).
#include "scene/match/score_text.h"

#include <cstring>

#include "foundation/system/asynchloader.h"
#include "scene/graph/models.h"
#include "scene/match/fonts.h"
#include "scene/match/render_data.h"

namespace {

// Keeps the finished texts beside the raw counts they were made from, so an update can tell by
// comparison whether to format again. The getters return pointers into this one object, so a later
// update changes the text under a caller that kept the pointer.
struct ScoreTexts {
  char score[8];
  char home[3];
  char away[3];
  char clock[8];
  char minutes[4];
  char seconds[3];
  char teamNames[2][64];
  int32_t homeGoals, awayGoals, clockSeconds;
  SGSM::PartModel* storedPart;
};
ScoreTexts g_texts;

// The value must not be negative: its remainder would be negative too, giving a character below
// '0'.
char digit(int32_t value) { return static_cast<char>('0' + value % 10); }

// A count shown by its last two digits; a negative one as 0.
int32_t lastTwoDigits(int32_t goals) { return goals < 0 ? 0 : goals % 100; }

}  // namespace

void SCORETEXT_init() {
  // The assignment below clears the whole struct, so the stored part is carried across it by hand.
  SGSM::PartModel* stored = g_texts.storedPart;
  g_texts = ScoreTexts{};
  g_texts.storedPart = stored;
  std::strcpy(g_texts.score, "-");
  std::strcpy(g_texts.clock, "-");
  for (int side = 0; side < 2; ++side) {
    const char* name = g_matchRenderData.sides[side].name;
    // Copies at most 63 bytes; the zeroed struct supplies the terminator.
    std::memcpy(g_texts.teamNames[side], name, strnlen(name, sizeof g_texts.teamNames[side] - 1));
  }
  // The clock is clamped to zero or more before it is compared, so -1 makes the first shown update
  // format it.
  g_texts.homeGoals = g_texts.awayGoals = g_texts.clockSeconds = -1;
}

void SCORETEXT_updateClock() {
  const MatchRenderData& d = g_matchRenderData;
  if (!d.timeShown) return;
  const int32_t s = d.clock[0] < 0 ? 0 : d.clock[0];
  if (s != g_texts.clockSeconds) {
    // Three minute digits, wrapping at 1000 minutes: 7505 seconds gives m100 = 1, m10 = 2, m1 = 5
    // and the text "125:05", seven bytes with its terminator.
    const int32_t m1 = (s / 60) % 10, m10 = (s / 600) % 10, m100 = (s / 6000) % 10;
    const char s10 = digit((s % 60) / 10), s1 = digit(s % 10);
    char minutes[4] = {};
    if (m100 >= 1) minutes[0] = digit(m100), minutes[1] = digit(m10), minutes[2] = digit(m1);
    else if (m10 < 1) minutes[0] = digit(m1);
    else minutes[0] = digit(m10), minutes[1] = digit(m1);
    // All four bytes are copied, so no digit of a longer earlier text is left behind.
    std::memcpy(g_texts.minutes, minutes, sizeof minutes);
    const size_t n = std::strlen(minutes);
    std::memcpy(g_texts.clock, minutes, n);
    g_texts.clock[n] = ':';
    g_texts.clock[n + 1] = s10;
    g_texts.clock[n + 2] = s1;
    g_texts.clock[n + 3] = 0;
    g_texts.seconds[0] = s10;
    g_texts.seconds[1] = s1;
    g_texts.seconds[2] = 0;
    g_texts.clockSeconds = s;
  }
  // Stands outside the seconds test, so a goal shows even while the clock stands still.
  if (d.sides[0].goals != g_texts.homeGoals || d.sides[1].goals != g_texts.awayGoals) SCORETEXT_updateScore();
}

void SCORETEXT_updateScore() {
  const int32_t h = g_matchRenderData.sides[0].goals, a = g_matchRenderData.sides[1].goals;
  const int32_t hh = lastTwoDigits(h), aa = lastTwoDigits(a);
  const char homeTens = hh / 10 ? digit(hh / 10) : ' ';
  // For 3 goals to 112, hh is 3 and aa is 12, which makes the score " 3 - 12".
  const char away[2] = {aa / 10 ? digit(aa / 10) : digit(aa), aa / 10 ? digit(aa) : ' '};
  const char score[8] = {homeTens, digit(hh), ' ', '-', ' ', away[0], away[1], 0};
  std::memcpy(g_texts.score, score, sizeof score);
  // Unlike the score text, the separate home and away texts carry no padding: a single digit is
  // followed directly by the terminator.
  const char home[3] = {hh / 10 ? homeTens : digit(hh), hh / 10 ? digit(hh) : '\0', 0};
  std::memcpy(g_texts.home, home, sizeof home);
  const char awayText[3] = {away[0], away[1] == ' ' ? '\0' : away[1], 0};
  std::memcpy(g_texts.away, awayText, sizeof awayText);
  // Stores the raw counts because the clock update compares raw counts; storing 12 for 112 would
  // format the score again on every call.
  g_texts.homeGoals = h;
  g_texts.awayGoals = a;
}

const char* HUD_getScoreText() { return g_texts.score; }
const char* SCORETEXT_getHome() { return g_texts.home; }
const char* SCORETEXT_getAway() { return g_texts.away; }
const char* SCORETEXT_getClock() { return g_texts.clock; }
const char* SCORETEXT_getMinutes() { return g_texts.minutes; }
const char* SCORETEXT_getSeconds() { return g_texts.seconds; }
const char* SCORETEXT_getTeamName(int side) { return side == 0 || side == 1 ? g_texts.teamNames[side] : ""; }

void RM_storeSceneInstance(SGSM::ModelInstance* instance) {
  // Only a plain pointer is kept, without ownership. A null instance, or one without parts, clears
  // the earlier one.
  g_texts.storedPart = instance && instance->partCount > 0 ? instance->parts[0] : nullptr;
}

SGSM::PartModel* RM_getStoredPartModel() { return g_texts.storedPart; }

void RM_releaseFontFile() {
  if (System::AsynchLoader* loader = System::AsynchLoader::Instance()) loader->ReleaseByName("data/futuraxk.pfb");
}

// The lambdas drop the arguments a routine does not take, so that every entry has the one callback
// signature.
SCORETEXT_SCENEFN SCORETEXT_findSceneCallback(const char* name) {
  static const struct {
    const char* name;
    SCORETEXT_SCENEFN callback;
  } kCallbacks[] = {
      {"FONTS_resetQueue", [](void*, void*) { FONTS_resetQueue(); }},
      {"FONTS_flushQueue", [](void*, void*) { FONTS_flushQueue(); }},
      {"SCORETEXT_init", [](void*, void*) { SCORETEXT_init(); }},
      {"SCORETEXT_updateClock", [](void*, void*) { SCORETEXT_updateClock(); }},
      {"RM_storeSceneInstance", [](void* instance, void*) { RM_storeSceneInstance(static_cast<SGSM::ModelInstance*>(instance)); }},
      {"RM_releaseFontFile", [](void*, void*) { RM_releaseFontFile(); }},
  };
  for (const auto& c : kCallbacks)
    if (name && std::strcmp(c.name, name) == 0) return c.callback;
  return nullptr;
}
