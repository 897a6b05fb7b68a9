// The score display, its added-time sign, the shoot-out tally and the message line (scene/hud/score.h).
#include "scene/hud/score.h"

#include <cstdio>
#include <cstring>

#include "foundation/system/tunable.h"
#include "match/core/engine_state.h"
#include "match/rules/rules.h"
#include "scene/hud/hud.h"
#include "scene/hud/text.h"
#include "scene/match/fonts.h"
#include "scene/match/render_data.h"
#include "scene/match/score_text.h"

namespace {

// Keeps one score display and one set of shoot-out pictures as globals and draws them, with the
// message line, at the HUD anchors. GUMBY_sceneInit loads the page, builds the style from it and
// measures the digits; GUMBY_render then draws the style, whose layout calls back into the
// GUMBY_draw routines for its texts. Names and goal counts come from the shared HUD shapes, while
// the clock is composed from its text on each draw. The shoot-out pictures come from the indicator
// page and have their own init and release.
Tunable<int32_t> kTimeDisplayLocation{"OPTIONS/TIMEDISPLAY_LOCATION", 0, TunableRange<int32_t>{0, 1}};

constexpr uint32_t kBlack = 0xFF000000u;
constexpr int32_t kAddedTimeSigns = 4;

// The style is owned here and deleted by hand; the signs are regions looked up in the page's
// sheet, so they are forgotten together with it. `sign` is null or one of `signs`.
struct ScoreDisplay {
  HudSheet page;  // "Effects::GumbyTextures"
  ScoreDisplayStyle* style = nullptr;
  // Measured in the HUD font slot.
  float width0 = 0, width00 = 0, width100 = 0, widthColon = 0, lineHeight = 0;
  const RM2D::Region* signs[kAddedTimeSigns] = {};
  const RM2D::Region* sign = nullptr;
  bool signShown = false;
  bool addedTimeFlag = false;
};
ScoreDisplay g_score;

// The shoot-out's pictures of the indicator page, from HUD_init to HUD_release.
struct ShootoutPictures {
  // Also sets the size of all the kick pictures, so the tally is not drawn without it.
  const RM2D::Region* box = nullptr;
  const RM2D::Region* scored = nullptr;
  const RM2D::Region* missed = nullptr;
};
ShootoutPictures g_shootout;

// The shape is raised by half its font size to centre it vertically on the node: size 18 gives y =
// -9. A null shape draws nothing.
void queueShape(const StringShape* shape, uint32_t colour) {
  if (shape) HUD_queueShape(0.0f, -shape->fontSize * 0.5f, colour, HUD_ALIGN_CENTRE, shape);
}

const RM2D::Region* region(const RM2D::Sheet* sheet, const char* name) {
  return sheet ? RM2D_findRegion(sheet, RM2D_code(name)) : nullptr;
}

}  // namespace

// --- The score display ---------------------------------------------------------------------------

void GUMBY_sceneInit(SGSM::ModelInstance* context) {
  // Releasing first lets a repeated init drop the previous style and page instead of losing their
  // pointers.
  GUMBY_sceneRelease();
  g_score.page = HUD_makeSheet("Effects::GumbyTextures", context, "gmby");
  // The style looks its pieces up in the page's sheet, so the page has to exist by now.
  GUMBY_buildLayout();
  g_score.width0 = FONTS_measure(HUD_FONT_SLOT, "0");
  g_score.width00 = FONTS_measure(HUD_FONT_SLOT, "00");
  g_score.width100 = FONTS_measure(HUD_FONT_SLOT, "100");
  g_score.widthColon = FONTS_measure(HUD_FONT_SLOT, ":");
  g_score.lineHeight = static_cast<float>(FONTS_getLineHeight(HUD_FONT_SLOT));
  const char* names[kAddedTimeSigns] = {"ext1", "ext2", "ext3", "ext4"};
  for (int32_t i = 0; i < kAddedTimeSigns; ++i) g_score.signs[i] = region(g_score.page.sheet, names[i]);
}

void GUMBY_sceneRelease() {
  // The style goes before the sheet it was built from. The reset below nulls the pointer, so a
  // second release deletes nothing.
  delete g_score.style;
  HUD_dropSheet(&g_score.page);
  g_score = ScoreDisplay{};
}

void GUMBY_buildLayout() {
  // The layout can be rebuilt on the same page. The new style may be null, which is why the
  // readers of `style` test it.
  delete g_score.style;
  g_score.style = GUMBY_createStyle(g_matchRenderData.scoreStyle, g_matchRenderData.homeZone, g_score.page.sheet);
}

ScoreDisplayStyle* GUMBY_getStyle() { return g_score.style; }

void GUMBY_getPosition(float* x, float* y) {
  const HudAnchors& a = HUD_getAnchors();
  const float width = g_score.style ? g_score.style->Width() : 0.0f;
  // On the right the width is taken off to keep the right edge on the anchor: with right 608 and
  // width 200, x is 408.
  if (x) *x = kTimeDisplayLocation.Get() != 0 ? a.right - width : a.left;
  if (y) *y = a.top;
}

void GUMBY_getPanelAnchor(float* x, float* y) {
  float px, py;
  GUMBY_getPosition(&px, &py);
  if (x) *x = px;
  // The position is read into locals because either output pointer may be null. Without a style
  // the height counts as 0 and the point is the display's own corner.
  if (y) *y = py + (g_score.style ? g_score.style->Height() : 0.0f);
}

void GUMBY_render() {
  if (!g_score.style) return;
  HUD_followPage(&g_score.page);
  float x, y;
  GUMBY_getPosition(&x, &y);
  // Translation happens only after a successful push, so the offset never stays on the caller's
  // transform.
  if (RM2D_pushTransform()) {
    RM2D_translate(x, y);
    g_score.style->Draw();
    RM2D_popTransform();
  }
  if (g_score.signShown && g_score.sign && RM2D_pushTransform()) {
    RM2D_translate(x, y + g_score.style->Height());
    RM2D_drawRegionNatural(g_score.sign, 5.0f, 2.0f, 0xFFFFFFFFu);
    RM2D_popTransform();
  }
}

void GUMBY_updateAddedTime(bool flag) {
  // The sign is chosen only when the flag rises, so later changes of the stoppage time leave it
  // alone until the flag has dropped and risen again. Whole minutes count: 200 seconds give 3 and
  // signs[2], 400 give 6, cut to 4 and signs[3].
  if (flag && !g_score.addedTimeFlag) {
    int32_t minutes = g_aiEngine.clock.stoppageSeconds / 60;
    if (minutes > kAddedTimeSigns) minutes = kAddedTimeSigns;
    if (minutes >= 1) g_score.sign = g_score.signs[minutes - 1];
  }
  g_score.addedTimeFlag = flag;
  g_score.signShown = flag;
}

const RM2D::Region* GUMBY_getAddedTimeSign() { return g_score.sign; }
bool GUMBY_isAddedTimeShown() { return g_score.signShown; }

void GUMBY_drawClock(uint32_t colour) {
  const char* minutes = SCORETEXT_getMinutes();
  const size_t digits = std::strlen(minutes);
  // Widths are measured for one to three digits only, so an empty or longer minute text draws no
  // clock.
  if (digits == 0 || digits >= 4 || !RM2D_pushTransform()) return;
  // The field is measured on fixed digits, so the colon moves only when the digit count changes.
  // With widths 10, 20 and 30 the shift below is -4, 1 and 6.
  const float field = digits == 1 ? g_score.width0 : digits == 2 ? g_score.width00 : g_score.width100;
  // The clock stays centred on its node: a third minute digit moves the colon right by half a digit.
  RM2D_translate((field - g_score.width00) * 0.5f + 1.0f, -g_score.lineHeight * 0.5f);
  // Minutes end 2 units left of the colon and seconds start 1 unit right of it, so both grow away
  // from the colon.
  const float half = g_score.widthColon * 0.5f;
  HUD_drawTextUtf8(0.0f, 0.0f, colour, HUD_ALIGN_CENTRE, ":");
  HUD_drawTextUtf8(-half - 2.0f, 0.0f, colour, HUD_ALIGN_RIGHT, minutes);
  HUD_drawTextUtf8(half + 1.0f, 0.0f, colour, HUD_ALIGN_LEFT, SCORETEXT_getSeconds());
  RM2D_popTransform();
}

// The shapes are read at each draw, so recreated ones appear without rebuilding the layout.
void GUMBY_drawHomeScore(uint32_t colour) { queueShape(HUD_getShapes().goals[0], colour); }
void GUMBY_drawAwayScore(uint32_t colour) { queueShape(HUD_getShapes().goals[1], colour); }
void GUMBY_drawHomeName(uint32_t colour) { queueShape(HUD_getShapes().shortNames[0], colour); }
void GUMBY_drawAwayName(uint32_t colour) { queueShape(HUD_getShapes().shortNames[1], colour); }

// --- The shoot-out tally -------------------------------------------------------------------------

ShootoutHudRecord HUD_getShootoutRecord() {
  ShootoutHudRecord r{};
  r.active = RULES_isShootoutInProgress() ? 1 : 0;
  // The rules mark a kick 2 scored and 1 missed (3: still to be taken).
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < 5; ++k) {
      const int32_t mark = g_rules.shootout.marks[side][k];
      // The record's numbering swaps the two results: mark 2 becomes 1, mark 1 becomes 2, and any
      // other mark becomes 0.
      r.kicks[side][k] = mark == 2 ? 1 : mark == 1 ? 2 : 0;
    }
  return r;
}

void HUD_initShootout() {
  // The regions are looked up once, so the indicator page has to be loaded before this call.
  const RM2D::Sheet* page = INDICATOR_getPage();
  g_shootout.box = region(page, "pbox");
  g_shootout.scored = region(page, "pb_s");
  g_shootout.missed = region(page, "pb_m");
}

void HUD_releaseShootout() { g_shootout = ShootoutPictures{}; }

// Draws whatever record it gets without reading `active`; whether the tally shows is up to the
// caller.
void HUD_drawShootout(const ShootoutHudRecord& record) {
  if (!g_shootout.box) return;
  const HudAnchors& a = HUD_getAnchors();
  const HudShapes& shapes = HUD_getShapes();
  // A box 20 wide gives h = 36 and step = 23, a gap of 3 between kicks.
  const float w = static_cast<float>(g_shootout.box->width), h = w * 1.8f, step = w + 3.0f;
  const float y = a.topBand + a.top - 20.0f;
  for (int side = 0; side < 2; ++side) {
    const StringShape* name = shapes.shortNames[side];
    const float nameWidth = name ? static_cast<float>(name->width) : 0.0f;
    // Five steps, the name and 28 units for margins and count: with step 23 and a name of 60 the
    // panel is 203 wide. Home then spans -5 to 198 around its anchor, away -208 to -5.
    const float panel = 5.0f * step + nameWidth + 28.0f;
    const float direction = side == 0 ? 1.0f : -1.0f;
    if (!RM2D_pushTransform()) return;
    RM2D_translate(side == 0 ? a.left : a.right, y);
    RM2D_drawQuadTopBottom(side == 0 ? -5.0f : -5.0f - panel, 4.0f, panel, h, 0xFFD1BD59u, 0xFFB69603u);
    if (name) HUD_queueShape(0.0f, 7.0f, kBlack, side == 0 ? HUD_ALIGN_LEFT : HUD_ALIGN_RIGHT, name);
    // The five kicks, outwards from the name.
    float x = side == 0 ? nameWidth + 4.0f : -(nameWidth + 4.0f + w);
    int32_t goals = 0;
    for (int k = 0; k < 5; ++k) {
      const int32_t kick = record.kicks[side][k];
      if (kick == 1) {
        ++goals;
        RM2D_drawRegion(g_shootout.scored, x, 8.0f, w, h, kBlack);
      } else if (kick == 2) {
        RM2D_drawRegion(g_shootout.missed, x, 8.0f, w, h, kBlack);
      } else {
        RM2D_drawRegion(g_shootout.box, x, 8.0f, w, h, 0x82000000u);
      }
      // x is a picture's left edge, so the away side starts one box width further out. With w = 20
      // and a name of 60, home runs 64, 87 and on, away -84, -107 and on.
      x += direction * step;
    }
    char count[12];
    std::snprintf(count, sizeof count, "%d", goals);
    if (side == 0) {
      HUD_drawTextUtf8(x + 2.0f, 6.0f, kBlack, HUD_ALIGN_LEFT, count);
    } else {
      HUD_drawTextUtf8(-9.0f - FONTS_measure(HUD_FONT_SLOT, count), 6.0f, kBlack, HUD_ALIGN_LEFT, count);
    }
    RM2D_popTransform();
  }
}

// --- The message line ----------------------------------------------------------------------------

void HUD_drawMessage() {
  const char* text = nullptr;
  // The link is optional, and it has to return true and supply a text before anything is drawn.
  if (!HUD_links().message || !HUD_links().message(&text) || !text) return;
  const HudAnchors& a = HUD_getAnchors();
  HUD_drawTextUtf8(a.centre, (a.top + a.bottom) * 0.5f + 6.0f, kBlack, HUD_ALIGN_CENTRE, text);
}
