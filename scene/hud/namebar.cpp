// Player name bars and the power bar (scene/hud/elements.h): in the bottom corner of a row's display
// side, the plate with the player's name, a level bar in the colours of his best rating band, the card,
// injury and substitution icons and, while his side strikes the ball, the power bar with its target band.
#include <algorithm>

#include "foundation/system/tunable.h"
#include "match/analysis/notify.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "scene/hud/elements.h"
#include "scene/hud/hud.h"
#include "scene/hud/text.h"
#include "scene/match/scene_calls.h"

namespace {

Tunable<int32_t> kHomeNameBar{"OPTIONS/HOME_PLAYER_NAMEBAR", 1};
Tunable<int32_t> kAwayNameBar{"OPTIONS/AWAY_PLAYER_NAMEBAR", 1};

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr float kLevelBarLength = 125.0f;
constexpr float kPowerBarLength = 120.0f;
constexpr float kPowerBarHeight = 3.0f;
// Below this a power shows as an empty bar in the states that show the bar by its power.
constexpr float kLeastPower = 0.002f;

struct NameBarPictures {
  const RM2D::Region *plate = nullptr, *frame = nullptr, *card = nullptr, *injury = nullptr, *sub = nullptr;
  float plateWidth = 0, plateHeight = 0, frameHeight = 0, iconOffset = 0;
};
NameBarPictures g_bar;
NameBarDrawn g_drawn;

// The level bar's colours (left, right) by the player's best rating band; bands outside 1..3 are solid.
void levelColours(int32_t level, uint32_t* left, uint32_t* right) {
  static constexpr uint32_t kColours[3][2] = {
      {0xFF68462Cu, 0xFFA08F4Fu}, {0xFF76777Au, 0xFFFAFAFAu}, {0xFFFEC100u, 0xFFFEF660u}};
  if (level >= 1 && level <= 3) {
    *left = kColours[level - 1][0];
    *right = kColours[level - 1][1];
  } else {
    *left = *right = 0xFFFCC518u;
  }
}

bool powerByValueState(int32_t state) {
  return state == AI_GS_PENALTY || state == AI_GS_SHOOTOUT_KICK || state == AI_GS_LATE_PLAY;
}

float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The power bar: the optional target band, then the fill.
void drawPowerBar(const TeamKickDisplay& hud, float power) {
  const int32_t state = g_aiEngine.gameState;
  int32_t mode = hud.displayKind;
  const bool bandMode = state == AI_GS_PENALTY || state == AI_GS_SHOOTOUT_KICK;
  if (state == AI_GS_FREEKICK && mode == 2) mode = 0;
  if (mode == 0 || !RM2D_pushTransform()) return;
  RM2D_translate(2.5f, 0.0f);
  RM2D_translate(1.0f, -1.0f);
  const bool colour = RM2D_pushColour();
  const uint32_t alpha = static_cast<uint32_t>(unit(hud.visibility) * 255.0f);
  if (colour) RM2D_multiplyColour(alpha << 24 | 0xFCC518u);
  if (bandMode) {
    const float start = unit(hud.zoneStart), length = unit(hud.zoneWidth);
    RM2D_drawQuadColour(start * kPowerBarLength, 0.0f, length * kPowerBarLength, kPowerBarHeight, 0xFFE5761Eu);
    g_drawn.band = true;
  }
  g_drawn.fill = unit(power) * kPowerBarLength;
  RM2D_drawQuadColour(0.0f, 0.0f, g_drawn.fill, kPowerBarHeight, 0xFFFCC518u);
  if (colour) RM2D_popColour();
  RM2D_popTransform();
}

}  // namespace

void NAMEBAR_init() {
  g_bar = NameBarPictures{};
  g_bar.plate = HUD_indicatorPicture("pnb1");
  g_bar.frame = HUD_indicatorPicture("pnb2");
  g_bar.card = HUD_indicatorPicture("card");
  g_bar.injury = HUD_indicatorPicture("injr");
  g_bar.sub = HUD_indicatorPicture("psub");
  if (g_bar.plate) {
    g_bar.plateWidth = static_cast<float>(g_bar.plate->width);
    g_bar.plateHeight = static_cast<float>(g_bar.plate->height);
  }
  if (g_bar.frame) g_bar.frameHeight = static_cast<float>(g_bar.frame->height);
  if (g_bar.card) g_bar.iconOffset = static_cast<float>(g_bar.card->width) + 2.0f;
  g_drawn = NameBarDrawn{};
}

const NameBarDrawn& NAMEBAR_lastDrawn() { return g_drawn; }

void NAMEBAR_draw(const Notification& row) {
  g_drawn = NameBarDrawn{};
  const int32_t team = HUD_rowTeam(row.key);
  const int32_t side = HUD_displaySide(team);
  if (side < 0 || !g_bar.plate) return;
  if ((team == 0 ? kHomeNameBar : kAwayNameBar).Get() == 0) return;
  const TeamKickDisplay* hud = HUD_getTeamKickDisplay(team);
  if (!hud) return;
  const int32_t index = row.key % 11;
  const int32_t state = g_aiEngine.gameState;

  // The bar's mode; a free kick whose set piece has begun shows none unless it is a shot or kick bar.
  int32_t mode = hud->displayKind;
  if (state == AI_GS_FREEKICK && mode != 1 && mode != 3 && g_aiEngine.setPieceWords[0] == 1) mode = 0;
  bool shown = hud->hasHumans != 0 && mode != 0;
  float power = hud->power;
  if (powerByValueState(state)) {
    shown = power > 0.0f;
    if (power < kLeastPower) power = 0.0f;
  }

  const HudAnchors& a = HUD_getAnchors();
  const float x = side == 0 ? a.left : a.right - g_bar.plateWidth, y = a.bottom - g_bar.plateHeight;
  if (!RM2D_pushTransform()) return;
  g_drawn.drawn = true;
  g_drawn.team = team;
  g_drawn.x = x;
  g_drawn.y = y;
  RM2D_translate(x, y);
  RM2D_drawRegionNatural(g_bar.plate, 0.0f, -2.0f, kWhite);
  if (shown && g_bar.frame) RM2D_drawRegionNatural(g_bar.frame, 0.0f, 8.0f - g_bar.frameHeight, kWhite);
  g_drawn.powerBar = shown && g_bar.frame;
  if (RM2D_pushTransform()) {
    RM2D_translate(4.0f, 0.0f);
    if (shown) {
      RM2D_translate(2.0f, -5.0f);
      drawPowerBar(*hud, power);
      RM2D_translate(-2.0f, 5.0f);
    }
    RM2D_translate(2.0f, 22.0f);
    const float level = unit(HUD_rowFloat(row, 0));
    if (level > 0.0f) {
      uint32_t left, right;
      levelColours(AiPlayer::GetBestSkillRating(TEAM_getPlayer(team, index)), &left, &right);
      RM2D_drawQuadLeftRight(3.0f, -7.0f, level * kLevelBarLength, 3.0f, left, right);
    }
    RM2D_translate(-2.0f, -22.0f);
    const StringShape* name = HUD_getShapes().nameBars[team][index];
    if (name) HUD_queueShape(4.0f, 1.0f, kBlack, HUD_ALIGN_LEFT, name);
    g_drawn.name = name;
    RM2D_popTransform();
  }
  // The icons: the card, then the injury or else the substitution.
  RM2D_translate(g_bar.plateWidth - 2.0f * g_bar.iconOffset - 2.0f, 2.0f);
  if (HUD_rowFloat(row, 1) != 0.0f && g_bar.card) {
    RM2D_drawRegionNatural(g_bar.card, g_bar.iconOffset, 0.0f, kWhite);
    g_drawn.card = true;
  }
  if (HUD_rowFloat(row, 2) != 0.0f) {
    if (g_bar.injury) RM2D_drawRegionNatural(g_bar.injury, 0.0f, 0.0f, kWhite);
    g_drawn.icon = 1;
  } else if (HUD_rowFloat(row, 3) != 0.0f) {
    if (g_bar.sub) RM2D_drawRegionNatural(g_bar.sub, 0.0f, 0.0f, kWhite);
    g_drawn.icon = 2;
  }
  RM2D_popTransform();
}

void NAMEBAR_setName(int32_t record, const char* name) {
  if (record < 0 || record >= 2 * HUD_NAMEBAR_SHAPES) return;
  if (StringShape* shape = HUD_getShapes().nameBars[record / HUD_NAMEBAR_SHAPES][record % HUD_NAMEBAR_SHAPES])
    shape->SetText(name);
}
