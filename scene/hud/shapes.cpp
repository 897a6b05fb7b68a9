// The HUD's own string shapes (scene/hud/text.h): goal counts, team names, name bars and captions.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "match/squads/team_sheet.h"
#include "scene/hud/text.h"
#include "scene/match/score_text.h"
#include "shell/language/language.h"

namespace {

// Makes the HUD's fixed strings in the shared atlas and keeps their pointers in one global that
// the drawing code reads through HUD_getShapes. HUD_createShapes fills it from the two team
// sheets, and HUD_refreshTeamShapes later changes only the texts of the goal counts and short
// names. Without an atlas all pointers stay null, so readers have to test them.
constexpr int32_t kGoalFontSize = 18;
constexpr int32_t kNameFontSize = 14;
constexpr int32_t kNameBarMinWidth = 160;
constexpr int32_t kReplayCaption = 784;
constexpr int32_t kHighlightsCaption = 5756;

HudShapes g_shapes;

// Entries become -1 because 0 is a valid sheet index. The shapes themselves are not deleted here,
// only their pointers dropped.
void clearShapes() {
  g_shapes = HudShapes{};
  for (auto& side : g_shapes.nameBarEntry) std::fill(std::begin(side), std::end(side), -1);
}

// The name a name bar shows: the surname, else the squad name.
const char* nameBarText(const TeamSheetPlayer& p) { return p.surname.Empty() ? p.name.c_str() : p.surname.c_str(); }

}  // namespace

void HUD_forgetShapes() { clearShapes(); }
const HudShapes& HUD_getShapes() { return g_shapes; }

void HUD_createShapes() {
  clearShapes();
  StringShapeAtlas* atlas = HUD_getAtlas();
  if (!atlas) return;
  // "000" is only the starting text; HUD_refreshTeamShapes puts in the real counts.
  for (int side = 0; side < 2; ++side) g_shapes.goals[side] = atlas->Create("000", kGoalFontSize, 0, 0);
  for (int side = 0; side < 2; ++side) {
    const TeamSheet* sheet = TEAMSHEET_get(side);
    // A missing sheet still gives a shape, with empty text, which a later refresh can fill.
    g_shapes.shortNames[side] = atlas->Create(sheet ? sheet->shortName.c_str() : "", kNameFontSize, 0, 0);
    g_shapes.names[side] = atlas->Create(sheet ? sheet->longName.c_str() : "", kNameFontSize, 0, 0);
  }
  for (int side = 0; side < 2; ++side) {
    const TeamSheet* sheet = TEAMSHEET_get(side);
    if (!sheet) continue;
    // The team's line-up, and the room its widest and tallest name needs.
    int32_t entries[HUD_NAMEBAR_SHAPES], count = 0, width = kNameBarMinWidth, height = 0;
    const int32_t players = std::clamp(sheet->playerCount, 0, SHEET_PLAYERS);
    for (int32_t i = 0; i < players && count < HUD_NAMEBAR_SHAPES; ++i) {
      const TeamSheetPlayer& p = sheet->players[i];
      // Skipped players make bar and sheet indices differ: if player 2 is skipped, bar 2 belongs
      // to player 3. nameBarEntry keeps that link.
      if (p.slot < 0 || p.slot >= 32) continue;
      int32_t w = 0, h = 0;
      HUD_measureText(nameBarText(p), kNameFontSize, &w, &h);
      // Measuring comes before creating because all bars of a team share one size: names 90 and
      // 175 wide give 175, and names all under 160 give 160.
      width = std::max(width, w);
      height = std::max(height, h);
      entries[count++] = i;
    }
    for (int32_t k = 0; k < count; ++k) {
      const TeamSheetPlayer& p = sheet->players[entries[k]];
      char number[12];
      // Twelve characters hold any 32-bit number with its sign and the ending zero.
      std::snprintf(number, sizeof number, "%d", p.jerseyNumber);
      g_shapes.nameBars[side][k] = atlas->Create(nameBarText(p), kNameFontSize, 0, 0, width, height);
      g_shapes.numbers[side][k] = atlas->Create(number, kNameFontSize, 0, 0);
      g_shapes.nameBarEntry[side][k] = entries[k];
    }
  }
  // Captions need no team sheet, so they are made outside the loops; the English word is the
  // fallback text.
  g_shapes.captions[0] = atlas->Create(Language_GetTextOr(kReplayCaption, "Replay"), kNameFontSize, 0, 0);
  g_shapes.captions[1] = atlas->Create(Language_GetTextOr(kHighlightsCaption, "Highlights"), kNameFontSize, 0, 0);
}

void HUD_refreshTeamShapes() {
  if (g_shapes.goals[0]) g_shapes.goals[0]->SetText(SCORETEXT_getHome());
  if (g_shapes.goals[1]) g_shapes.goals[1]->SetText(SCORETEXT_getAway());
  for (int side = 0; side < 2; ++side) {
    const TeamSheet* sheet = TEAMSHEET_get(side);
    if (g_shapes.shortNames[side] && sheet) g_shapes.shortNames[side]->SetText(sheet->shortName.c_str());
  }
}
