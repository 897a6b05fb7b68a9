// The results ticker of the other grounds (scene/hud/score.h).
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>

#include "match/core/event_bus.h"
#include "scene/core/sgr.h"
#include "scene/hud/hud.h"
#include "scene/hud/score.h"
#include "scene/hud/text.h"

namespace {

// Shows up to four results from other matches, one after another. An MEV_OTHER_RESULTS event makes
// onOtherResults fetch the records and start with the first; SCOREPOPUP_render then draws the
// layout, whose callbacks queue the current texts, and SCOREPOPUP_advance counts the time, moves
// on and stops after the last. The state is shared through g_ticker, and SCOREPOPUP_sceneInit has
// to come first because it builds the layout and registers the handler.
constexpr int32_t kRecords = 4;
constexpr float kSecondsShown = 10.0f;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

struct Ticker {
  HudSheet page;  // "Effects::ScorePopupTextures"
  HudLayout layout;
  bool built = false;
  // In each record, values 0 and 1 are the home and away goals, and 2 and 3 are the numbers passed
  // to the teamName link.
  int32_t records[kRecords][6] = {};
  int32_t count = 0;
  int32_t index = 0;
  float shown = 0;
  bool running = false;
  char texts[4][64] = {};  // home name, away name, home goals, away goals
};
Ticker g_ticker;

void drawNothing(uint32_t) {}
// Queues at the origin, so the place on screen comes wholly from the 2-D transform current during
// the call.
void drawText(int32_t which, int32_t alignment) {
  HUD_drawTextUtf8(0.0f, 0.0f, kWhite, alignment, g_ticker.texts[which]);
}
void drawHomeName(uint32_t) { drawText(0, HUD_ALIGN_LEFT); }
void drawAwayName(uint32_t) { drawText(1, HUD_ALIGN_LEFT); }
void drawHomeGoals(uint32_t) { drawText(2, HUD_ALIGN_CENTRE); }
void drawAwayGoals(uint32_t) { drawText(3, HUD_ALIGN_CENTRE); }

// parent is an index into kTicker, -1 for the root. Inserting a piece shifts the indices of those
// after it, so their children's parents must be changed too.
constexpr HudLayoutPiece piece(const char* name, int8_t parent, HudPlacement placement, uint8_t repeats = 0,
                               HudTextCallback text = nullptr) {
  return {name, parent, placement, repeats, text, kWhite, true};
}

// Three rows; the second "top2", "mid2" and "bot2" are drawn eight times in a row.
const HudLayoutPiece kTicker[] = {
    piece("top1", -1, HUD_PLACE_ROOT),
    piece("top2", 0, HUD_PLACE_RIGHT, 0, drawNothing),
    piece("top2", 1, HUD_PLACE_RIGHT, 7),
    piece("top4", 2, HUD_PLACE_RIGHT),
    piece("mid1", 0, HUD_PLACE_BELOW),
    piece("mid2", 4, HUD_PLACE_RIGHT, 0, drawHomeName),
    piece("mid2", 5, HUD_PLACE_RIGHT, 7),
    piece("mid4", 6, HUD_PLACE_RIGHT),
    piece("mid5", 7, HUD_PLACE_RIGHT, 0, drawHomeGoals),
    piece("mid6", 8, HUD_PLACE_RIGHT),
    piece("bot1", 4, HUD_PLACE_BELOW),
    piece("bot2", 10, HUD_PLACE_RIGHT, 0, drawAwayName),
    piece("bot2", 11, HUD_PLACE_RIGHT, 7),
    piece("bot4", 12, HUD_PLACE_RIGHT),
    piece("bot5", 13, HUD_PLACE_RIGHT, 0, drawAwayGoals),
    piece("bot6", 14, HUD_PLACE_RIGHT),
};

bool listExists() { return HUD_links().otherMatchList && HUD_links().otherMatchList(); }

// The texts of the record shown.
void buildTexts() {
  // A record starting 2, 1, 7, 9 gives the goals "2" and "1" and the names of teams 7 and 9.
  const int32_t* r = g_ticker.records[g_ticker.index];
  const char* (*name)(int32_t) = HUD_links().teamName;
  for (int side = 0; side < 2; ++side) {
    const char* text = name ? name(r[2 + side]) : nullptr;
    // A missing name becomes empty text, and a long one is cut to 63 bytes.
    std::snprintf(g_ticker.texts[side], sizeof g_ticker.texts[side], "%s", text ? text : "");
    std::snprintf(g_ticker.texts[2 + side], sizeof g_ticker.texts[2 + side], "%d", r[side]);
  }
}

void onOtherResults(int32_t, void* payload) {
  if (!payload) return;
  const OtherResultsPayload& p = *static_cast<const OtherResultsPayload*>(payload);
  // The count comes from outside the match: four at most are read.
  g_ticker.count = std::clamp(p.count, 0, kRecords);
  for (int32_t i = 0; i < g_ticker.count; ++i) {
    // Cleared first, so without an otherResult link the record reads as zeros instead of keeping
    // an earlier result.
    std::fill(std::begin(g_ticker.records[i]), std::end(g_ticker.records[i]), 0);
    if (HUD_links().otherResult) HUD_links().otherResult(p.references[i], g_ticker.records[i]);
  }
  g_ticker.index = 0;
  g_ticker.shown = 0;
  // A new event restarts from the first record even in the middle of a run, and one with no
  // results stops the ticker.
  g_ticker.running = g_ticker.count > 0;
  if (g_ticker.running) buildTexts();
}

}  // namespace

void SCOREPOPUP_sceneInit(SGSM::ModelInstance* context) {
  // Drops the earlier sheet and state first, so the scene can be initialised again.
  SCOREPOPUP_sceneRelease();
  g_ticker.page = HUD_makeSheet("Effects::ScorePopupTextures", context, "scre");
  g_ticker.built = g_ticker.layout.Build(g_ticker.page.sheet, kTicker, static_cast<int32_t>(std::size(kTicker)));
  MATCHEVENT_register(MEV_OTHER_RESULTS, sizeof(OtherResultsPayload), onOtherResults);
}

void SCOREPOPUP_sceneRelease() {
  HUD_dropSheet(&g_ticker.page);
  g_ticker.built = false;
  g_ticker.running = false;
  g_ticker.count = g_ticker.index = 0;
  g_ticker.shown = 0;
}

bool SCOREPOPUP_isRunning() { return g_ticker.running; }
int32_t SCOREPOPUP_getIndex() { return g_ticker.index; }
const char* SCOREPOPUP_getText(int32_t which) { return which >= 0 && which < 4 ? g_ticker.texts[which] : ""; }

void SCOREPOPUP_render() {
  // Returning here also holds the clock: while the list is gone, the current record keeps its
  // remaining time.
  if (!g_ticker.running || !listExists()) return;
  const HudAnchors& a = HUD_getAnchors();
  HUD_followPage(&g_ticker.page);
  if (g_ticker.built && RM2D_pushTransform()) {
    RM2D_translate(a.right * 0.75f, a.bottom - 100.0f);
    g_ticker.layout.Draw();
    RM2D_popTransform();
  }
  // Outside the drawing condition, so the records still run out when the layout could not be
  // built.
  SCOREPOPUP_advance(SGR_getLastFrameTime());
}

void SCOREPOPUP_advance(float seconds) {
  if (!g_ticker.running) return;
  g_ticker.shown += seconds;
  // Exactly ten seconds still counts as shown. The time beyond that is dropped, not carried over
  // to the next record.
  if (g_ticker.shown <= kSecondsShown) return;
  g_ticker.shown = 0;
  if (++g_ticker.index < g_ticker.count) {
    buildTexts();
  } else {
    g_ticker.running = false;
  }
}
