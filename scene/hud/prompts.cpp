// The HUD's on-demand elements (scene/hud/elements.h): button prompts at a restart, the advantage panel
// under the score display, the distance text, the tactics compass and the tactic toggle that answer a
// human team's d-pad tactics, and the replay indicator with its caption.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/system/tunable.h"
#include "match/analysis/notify.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/event_bus.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"
#include "platform/core/timer.h"
#include "scene/hud/elements.h"
#include "scene/hud/hud.h"
#include "scene/hud/score.h"
#include "scene/hud/text.h"
#include "shell/language/language.h"

namespace {

// Turns notification rows into drawn HUD elements, keeping pictures, boxes and text in file-level
// state. HUDELEMENTS_init looks up the pictures, sizes the prompt rows and registers the two event
// handlers, so it has to run before the draw calls have anything to show. The handlers change only
// how a team's boxes look; the compass, toggle and panel draw calls copy the row's timing into
// their boxes, and HudBox derives the alpha from it. The replay indicator takes no row and follows
// the timer and the HUD links instead. HUDELEMENTS_release drops the held pictures and shapes.
Tunable<int32_t> kTacticsIndicator{"OPTIONS/TACTICSINDICATOR", 1};

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kPromptText = 0xFFDDDDDDu;
constexpr uint32_t kCaption = 0x99F0F0F0u;
constexpr int32_t kPromptFontSize = 14;
constexpr int32_t kPromptEntries = 4;
// The canvas line the prompt rows end above, whatever the safe frame.
constexpr float kPromptLine = 373.0f;
// Length in ticks of the closing fade that TimeFromRow gives a box; a shorter row fades over its
// whole length.
constexpr int32_t kRowFade = 30;
// Metres per pitch unit (1/48 yard).
constexpr float kMetresPerUnit = 0.01905f;
constexpr int32_t kDistanceText = 10029, kMetresText = 5426;
// The minute texts are addressed by adding whole minutes to the first id, so their ids have to
// stay consecutive.
constexpr int32_t kMinuteFormat = 10221, kFirstMinuteText = 10101;
// Set A (up, down, left, right) and set B of the compass's labels.
constexpr int32_t kLabels[2][4] = {{10038, 10041, 10040, 10039}, {10043, 10042, 10045, 10044}};

// A box whose picture turns by its angle about its centre.
class RotatingBox : public HudBox {
 public:
  // Draw has already moved the origin to the box's corner, so half the size is the centre and
  // turning leaves the box in place.
  void BeforeSprite() override { RM2D_rotateAbout(width * 0.5f, height * 0.5f, angle); }
};

// The compass's fifth box: no picture, its four labels at the box's alpha.
class LabelBox : public HudBox {
 public:
  // Draw calls this even without a sprite, which is what lets a box of text alone share the timing
  // and fade of the arrows.
  void AfterSprite(int32_t alpha) override {
    static constexpr float kAt[4][2] = {{0, -25}, {0, 25}, {-25, 0}, {25, 0}};
    const uint32_t colour = static_cast<uint32_t>(alpha) << 24 | 0xFFFFFFu;
    for (int32_t i = 0; i < 4; ++i) HUD_drawTextUtf8(kAt[i][0], kAt[i][1], colour, HUD_ALIGN_CENTRE, labels[i]);
  }
  const char* labels[4] = {"", "", "", ""};
};

// The first four values index the arrows, the label columns and the position and angle tables
// alike, so their order must change everywhere together.
enum CompassBox { COMPASS_UP, COMPASS_DOWN, COMPASS_LEFT, COMPASS_RIGHT, COMPASS_LABELS, COMPASS_BOXES };

// The two compasses and toggles live for the whole program; HUD_init gives them their pictures.
struct Compass {
  RotatingBox arrows[4];
  LabelBox labels;
  int32_t labelSet = 0;
  // Every index from 4 up gives the labels, and a negative one would reach before the array, so
  // callers keep i within 0 to COMPASS_BOXES - 1.
  HudBox& Box(int32_t i) { return i < 4 ? static_cast<HudBox&>(arrows[i]) : labels; }
};
Compass g_compass[2];
struct Toggle {
  HudBox back;
  RotatingBox front;
};
Toggle g_toggle[2];
HudBox g_panel;

struct PromptState {
  const RM2D::Region* buttons[5] = {};  // button kinds 9, 6, 8, 7, 12
  const RM2D::Region* backdrop = nullptr;
  // Indexed by side (0 home, 1 away), then by slot in the prompt list. The atlas creates the
  // shapes; only pointers are held here, and they stay null when there is no atlas.
  StringShape* shapes[2][kPromptEntries] = {};
  float rowWidth = 0, rowHeight = 0;
};
PromptState g_prompt;

struct ReplayIndicator {
  const RM2D::Region *watermark = nullptr, *sign = nullptr;
};
ReplayIndicator g_replay;
// What the last REPLAYIND_draw put on screen; a minute text of -1 means no minute was drawn.
ReplayIndicatorDrawn g_replayDrawn{false, false, -1};

char g_distance[64];

// A missing picture counts as zero wide, so layout sums still work without it.
float width(const RM2D::Region* r) { return r ? static_cast<float>(r->width) : 0.0f; }
float height(const RM2D::Region* r) { return r ? static_cast<float>(r->height) : 0.0f; }

// Gives -1 when no link is installed, which tacticsShown takes as no restriction to one side.
int32_t localSide() {
  const HudLinks& links = HUD_links();
  return links.localSide ? links.localSide() : -1;
}

// A team index carried by a row's first value (an integer, or the float a poster wrote); -1 otherwise.
int32_t rowTeam(const Notification& row) {
  // Integers are tried first; a float 1.0 read as an integer is a huge number, so it falls through
  // to the float test below.
  if (row.values[0] == 0 || row.values[0] == 1) return row.values[0];
  const float f = HUD_rowFloat(row, 0);
  return f == 0.0f || f == 1.0f ? static_cast<int32_t>(f) : -1;
}

const RM2D::Region* buttonPicture(int32_t kind) {
  switch (kind) {
    case 9: return g_prompt.buttons[0];
    case 6: return g_prompt.buttons[1];
    case 8: return g_prompt.buttons[2];
    case 7: return g_prompt.buttons[3];
    case 12: return g_prompt.buttons[4];
    default: return nullptr;
  }
}

// The row's backdrop: the left half of "setp" at 0xaa, then stretched to the row's width, fading out.
void drawBackdrop() {
  if (!g_prompt.backdrop) return;
  // The three vertex pairs stand at the left edge, half the picture's width and the row's right
  // edge. With a picture 64 wide and a row of 300, the first 32 units show its left half
  // unstretched, and the right half covers the other 268 while its alpha falls to 0.
  const float half = width(g_prompt.backdrop) * 0.5f, w = g_prompt.rowWidth, h = g_prompt.rowHeight;
  const RM2D::ColouredMeshVertex strip[6] = {{0, 0, 0xAA000000u, 0, 0},    {0, h, 0xAA000000u, 0, 1},
                                             {half, 0, 0xAA000000u, 0.5f, 0}, {half, h, 0xAA000000u, 0.5f, 1},
                                             {w, 0, 0x00000000u, 1, 0},      {w, h, 0x00000000u, 1, 1}};
  RM2D_drawRegionMesh(strip, 6, g_prompt.backdrop);
}

void initPrompts() {
  g_prompt = PromptState{};
  static constexpr const char* kButtons[5] = {"but1", "but2", "but3", "but4", "but8"};
  for (int32_t i = 0; i < 5; ++i) g_prompt.buttons[i] = HUD_indicatorPicture(kButtons[i]);
  g_prompt.backdrop = HUD_indicatorPicture("setp");
  // Every shape keeps the room of the widest and tallest prompt text.
  int32_t widest = 0, tallest = 0;
  // Measuring every possible text up front lets PROMPT_draw swap texts in the same shapes without
  // making new ones.
  for (int32_t i = 0; i < AI_getPromptTextCount(); ++i) {
    int32_t w = 0, h = 0;
    HUD_measureText(Language_GetTextOr(AI_getPromptText(i), ""), kPromptFontSize, &w, &h);
    widest = std::max(widest, w);
    tallest = std::max(tallest, h);
  }
  const float but4 = width(g_prompt.buttons[3]);
  // PROMPT_draw puts 8 units on each side of the button, so 32 of the 48 remain after the widest
  // text. With a text of 120 and a button of 20 the row is 188 wide, and the text runs from 36 to
  // 156.
  g_prompt.rowWidth = static_cast<float>(widest) + but4 + 48.0f;
  g_prompt.rowHeight = std::max({height(g_prompt.buttons[3]), static_cast<float>(tallest), height(g_prompt.backdrop)});
  // Without an atlas the shapes stay null, and the prompts are drawn as backdrop and button only.
  if (StringShapeAtlas* atlas = HUD_getAtlas())
    for (auto& side : g_prompt.shapes)
      for (StringShape*& shape : side) shape = atlas->Create("", kPromptFontSize, 0, 0, widest, tallest);
}

void setUpCompass(int32_t team) {
  Compass& c = g_compass[team];
  const RM2D::Region* arrow = HUD_indicatorPicture("tact");
  const float w = width(arrow), h = height(arrow);
  static constexpr float kAt[4][2] = {{0, -25}, {0, 25}, {-25, 0}, {25, 0}};
  // One arrow picture serves all four directions; only the angle differs, in the order up, down,
  // left, right.
  static constexpr float kAngle[4] = {0.0f, -0.5f, -0.25f, -0.75f};
  for (int32_t i = 0; i < 4; ++i) {
    RotatingBox& b = c.arrows[i];
    b.sprite = arrow;
    b.width = w;
    b.height = h;
    // The table holds centres while a box is placed by its corner, hence the half size taken off.
    b.x = kAt[i][0] - w * 0.5f;
    b.y = kAt[i][1] - h * 0.5f;
    b.angle = kAngle[i];
    b.maxAlpha = 128;
    b.red = b.green = b.blue = 50;
    // With an end of 0 the box has no running time, so it stays hidden until COMPASS_draw gives it
    // a row's timing.
    b.end = 0;
  }
  c.labels.x = 1.0f;
  c.labels.y = -6.0f;
  c.labels.end = 0;
  c.labelSet = 0;
  for (int32_t i = 0; i < 4; ++i) c.labels.labels[i] = Language_GetTextOr(kLabels[0][i], "");
}

void setUpToggle(int32_t team) {
  Toggle& t = g_toggle[team];
  t.back.sprite = HUD_indicatorPicture("tctc");
  t.back.width = width(t.back.sprite);
  t.back.height = height(t.back.sprite);
  t.back.x = -t.back.width * 0.5f;
  t.back.y = -t.back.height * 0.5f;
  t.back.maxAlpha = 128;
  t.back.red = t.back.green = t.back.blue = 50;
  t.back.end = 0;
  // The front has no picture until TOGGLE_onEvent brings a state of 1 or 2; until then only the
  // back is drawn.
  t.front.sprite = nullptr;
  t.front.maxAlpha = 255;
  t.front.end = 0;
}

// The tactics indicators of a team show only where the options and the online side allow, and only while
// their row still runs.
bool tacticsShown(int32_t team, const HudBox& first) {
  // Reads the box's own clock, so the caller must run TimeFromRow on it first. Any option value
  // but 1 hides both the compass and the toggle.
  if (kTacticsIndicator.Get() != 1 || first.current >= first.end) return false;
  const int32_t local = localSide();
  // A local side of 0 or 1 hides the other team's tactics; any other value lets both teams' show.
  return !((local == 0 || local == 1) && local != team);
}

// On true a transform is left pushed and the caller has to pop it; on false nothing was pushed.
bool pushAtTacticsPlace(int32_t team) {
  if (!RM2D_pushTransform()) return false;
  const HudAnchors& a = HUD_getAnchors();
  RM2D_translate(HUD_displaySide(team) == 0 ? a.left + 150.0f : a.right - 150.0f, a.bottom - 82.0f);
  return true;
}

// Text `format` with its "{0}" replaced by `value` (or the value alone when the format has none).
std::string wrap(const char* format, const std::string& value) {
  // A null format becomes empty text, has no placeholder, and so yields the bare value. Only the
  // first "{0}" is replaced: "{0}'" with 45 gives 45'.
  std::string out = format ? format : "";
  const size_t at = out.find("{0}");
  if (at == std::string::npos) return value;
  return out.replace(at, 3, value);
}

}  // namespace

// --- Boxes --------------------------------------------------------------------------------------------

int32_t HudBox::Alpha() const {
  if (current >= end) return 0;
  int32_t alpha = maxAlpha;
  if (current < fadeInEnd) {
    // Rises from 0 to maxAlpha as current reaches fadeInEnd. With maxAlpha 255 and fadeInEnd 29,
    // tick 10 gives 255 - 19 * 255 / 29 = 88. Since current is below fadeInEnd here and does not
    // start under 0, the divisor is above zero.
    alpha = maxAlpha - (fadeInEnd - current) * maxAlpha / fadeInEnd;
  } else if (current > fadeOutStart) {
    // The one taken off makes the last visible tick reach exactly 0. With end 120, fadeOutStart 89
    // and maxAlpha 128 the span is 30: tick 90 gives 29 * 128 / 30 = 123 and tick 119 gives 0. A
    // span of zero or less would break the division, so it counts as faded out.
    const int32_t span = end - fadeOutStart - 1;
    alpha = span <= 0 ? 0 : (end - current - 1) * maxAlpha / span;
  }
  return std::clamp(alpha, 0, 255);
}

void HudBox::Draw() {
  // Expiry is tested before the push, so this early return leaves the transform stack balanced.
  if (current >= end || !RM2D_pushTransform()) return;
  const int32_t alpha = Alpha();
  RM2D_translate(x, y);
  // Has to follow the translation and precede the sprite, so that a turn is about the placed box
  // and affects its picture.
  BeforeSprite();
  if (sprite) {
    // Packs alpha, red, green and blue from the top byte down; the masks keep one channel from
    // spilling into the next.
    const uint32_t colour = static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(red & 0xFF) << 16 |
                            static_cast<uint32_t>(green & 0xFF) << 8 | static_cast<uint32_t>(blue & 0xFF);
    RM2D_drawRegion(sprite, 0.0f, 0.0f, width, height, colour);
  }
  AfterSprite(alpha);
  RM2D_popTransform();
}

void HudBox::TimeFromRow(const Notification& row) {
  end = row.duration;
  // Current is clamped to 0 or more below, so -1 means there is no fade-in.
  fadeInEnd = -1;
  // A row of 120 ticks starts fading after tick 89. One of 20 gets -1 and fades from its first
  // tick.
  fadeOutStart = end - std::min(end, kRowFade) - 1;
  // The countdown runs down while a box's clock runs up. The clamp covers a countdown longer than
  // the duration, and a negative duration ends at 0, which Draw treats as expired.
  current = std::clamp(row.duration - row.countdown, 0, std::max(end, 0));
}

// --- Set-up ---------------------------------------------------------------------------------------------

void HUDELEMENTS_init() {
  NAMEBAR_init();
  initPrompts();
  RADAR_init();
  for (int32_t team = 0; team < 2; ++team) setUpCompass(team);
  // The 4 matches the bytes COMPASS_onEvent copies. The boxes are set up before registration, so
  // set-up cannot overwrite what an event has set.
  MATCHEVENT_register(MEV_QUICK_TACTIC, 4, COMPASS_onEvent);
  for (int32_t team = 0; team < 2; ++team) setUpToggle(team);
  // Twelve bytes are the three 32-bit words TOGGLE_onEvent copies; the two must change together.
  MATCHEVENT_register(MEV_MENTALITY, 12, TOGGLE_onEvent);
  g_panel = HudBox{};
  g_panel.sprite = HUD_indicatorPicture("advt");
  g_panel.width = width(g_panel.sprite);
  g_panel.height = height(g_panel.sprite);
  // Starting values for a 120-tick panel with fades of 30 at both ends; PANEL_draw replaces them
  // from each row.
  g_panel.fadeInEnd = 29;
  g_panel.end = 120;
  g_panel.fadeOutStart = 89;
  g_replay.watermark = HUD_indicatorPicture("watr");
  g_replay.sign = HUD_indicatorPicture("rply");
  g_replayDrawn = ReplayIndicatorDrawn{false, false, -1};
  g_distance[0] = '\0';
}

void HUDELEMENTS_release() {
  g_prompt = PromptState{};
  for (int32_t team = 0; team < 2; ++team) {
    g_compass[team] = Compass{};
    g_toggle[team] = Toggle{};
  }
  g_panel = HudBox{};
  g_replay = ReplayIndicator{};
  g_distance[0] = '\0';
}

// --- Button prompts ---------------------------------------------------------------------------------------

void PROMPT_getRowSize(float* w, float* h) {
  // Either pointer may be null when the caller wants one size only. Both sizes are 0 until the
  // prompts are set up.
  if (w) *w = g_prompt.rowWidth;
  if (h) *h = g_prompt.rowHeight;
}

void PROMPT_draw(const Notification& row) {
  const int32_t side = row.kind == HUDROW_PROMPT_AWAY ? 1 : 0;
  const PromptList* list = side == 0 ? AI_getHomePromptList() : AI_getAwayPromptList();
  if (!list) return;
  int32_t count = 0;
  // A text of -1 marks an empty slot; the count decides how high the stack starts.
  for (int32_t i = 0; i < kPromptEntries; ++i) count += list->texts[i] != -1;
  const HudAnchors& a = HUD_getAnchors();
  const float rowStep = g_prompt.rowHeight + 4.0f;
  if (!RM2D_pushTransform()) return;
  RM2D_translate(row.key > 10 ? a.right - g_prompt.rowWidth - 16.0f : a.left + 16.0f, kPromptLine);
  // The stack is lifted by its full height so that it grows upwards. With three rows of height 20
  // the step is 24 and the top is 373 - 16 - 72 = 285; the last row ends at 353 however many there
  // are.
  RM2D_translate(0.0f, -16.0f - static_cast<float>(count) * rowStep);
  for (int32_t i = 0; i < kPromptEntries; ++i) {
    // Skipping before the step at the loop's end closes the gap an empty slot would leave.
    if (list->texts[i] == -1) continue;
    StringShape* shape = g_prompt.shapes[side][i];
    if (shape) shape->SetText(Language_GetTextOr(list->texts[i], ""));
    drawBackdrop();
    const RM2D::Region* button = buttonPicture(list->buttons[i]);
    if (button) RM2D_drawRegionNatural(button, 8.0f, (g_prompt.rowHeight - height(button)) * 0.5f, kWhite);
    if (shape)
      HUD_queueShape(8.0f + width(button) + 8.0f, (g_prompt.rowHeight - static_cast<float>(shape->height)) * 0.5f,
                     kPromptText, HUD_ALIGN_LEFT, shape);
    RM2D_translate(0.0f, rowStep);
  }
  RM2D_popTransform();
}

// --- Advantage panel and distance ---------------------------------------------------------------------

HudBox* PANEL_getBox() { return &g_panel; }

void PANEL_draw(const Notification& row) {
  // The poster gives the fade-in and fade-out lengths in ticks as floats.
  const int32_t fadeIn = static_cast<int32_t>(std::clamp(HUD_rowFloat(row, 0), 0.0f, 32767.0f));
  const int32_t fadeOut = static_cast<int32_t>(std::clamp(HUD_rowFloat(row, 1), 0.0f, 32767.0f));
  // A fade-in of 30 ticks gives 29, and one of 0 gives -1, which current never falls below, so the
  // panel starts at full alpha.
  g_panel.fadeInEnd = fadeIn - 1;
  g_panel.end = row.duration;
  g_panel.fadeOutStart = g_panel.end - fadeOut - 1;
  g_panel.current = std::max(row.duration - row.countdown, 0);
  if (g_panel.current >= g_panel.end || !RM2D_pushTransform()) return;
  float x = 0, y = 0;
  GUMBY_getPanelAnchor(&x, &y);
  RM2D_translate(x, y);
  // Draw adds the panel's own x and y on top of the anchor pushed above.
  g_panel.Draw();
  RM2D_popTransform();
}

void DISTANCE_compose(const Notification& row) {
  const int32_t side = rowTeam(row);
  const AiTeam* t = TEAM_get(side);
  // Without a team the last composed text stays as it was.
  if (!t) return;
  // The goal the side attacks: towards -z when its side word is 1.
  const float goalZ = t->side == 1 ? -g_fieldGeometry.halfLength : g_fieldGeometry.halfLength;
  // The goal's centre lies at x = 0, so x alone is the sideways distance. Height is left out.
  const float dx = g_ballSim.livePos.x, dz = g_ballSim.livePos.z - goalZ;
  // Works in whole tenths and cuts off the rest: 960 units are 18.288 m, which gives 182 and
  // prints as 18.2.
  const int32_t tenths = static_cast<int32_t>(std::sqrt(dx * dx + dz * dz) * kMetresPerUnit * 10.0f);
  char value[32];
  std::snprintf(value, sizeof value, "%d.%d%s", tenths / 10, tenths % 10, Language_GetTextOr(kMetresText, "m"));
  const std::string text = wrap(Language_GetTextOr(kDistanceText, "{0}"), value);
  // The buffer is rewritten only when the text differs; snprintf cuts a text that does not fit and
  // still ends it.
  if (std::strncmp(text.c_str(), g_distance, sizeof g_distance) != 0)
    std::snprintf(g_distance, sizeof g_distance, "%s", text.c_str());
}

const char* DISTANCE_getText() { return g_distance; }

// --- Tactics compass and toggle -----------------------------------------------------------------------

HudBox* COMPASS_getBox(int32_t team, int32_t box) {
  return (team == 0 || team == 1) && box >= 0 && box < COMPASS_BOXES ? &g_compass[team].Box(box) : nullptr;
}
int32_t COMPASS_getLabelSet(int32_t team) { return team == 0 || team == 1 ? g_compass[team].labelSet : 0; }
HudBox* TOGGLE_getBox(int32_t team, int32_t box) {
  if (team != 0 && team != 1) return nullptr;
  return box == 0 ? &g_toggle[team].back : box == 1 ? &g_toggle[team].front : nullptr;
}

void COMPASS_onEvent(int32_t, void* payload) {
  // The event carries only the team (4 bytes); which quick tactics are on is read from its team sheet.
  if (!payload) return;
  int32_t team;
  std::memcpy(&team, payload, sizeof team);
  // Checked before the team is used as an index into the two compasses.
  if (team != 0 && team != 1) return;
  const TeamSheet* sheet = TEAMSHEET_get(team);
  Compass& c = g_compass[team];
  c.labelSet = 0;
  for (int32_t i = 0; i < 4; ++i) c.labels.labels[i] = Language_GetTextOr(kLabels[c.labelSet][i], "");
  // The quick tactics of the unmodified d-pad: up 0, down 1, left 2, right 3.
  static constexpr int32_t kTactic[4] = {0, 1, 2, 3};
  for (int32_t i = 0; i < 4; ++i) {
    bool on = false;
    if (sheet) {
      const QuickTactic& q = sheet->quickTactics[kTactic[i]];
      // An arrow lights only while the sheet's switch holds the very value its quick tactic sets:
      // a value of 2 with the switch at 1 stays grey. A value of 0 never lights, even when the
      // switch is 0 too. With no sheet all four stay grey.
      on = q.switchIndex >= 0 && q.switchIndex < SHEET_TACTIC_SWITCHES && q.value != 0 &&
           sheet->tacticSwitches[q.switchIndex] == q.value;
    }
    RotatingBox& b = c.arrows[i];
    b.maxAlpha = 128;
    if (!on) {
      b.red = b.green = b.blue = 50;
    } else if (c.labelSet == 1) {
      b.red = 180, b.green = 216, b.blue = 167;
    } else {
      b.red = 255, b.green = 190, b.blue = 0;
    }
  }
}

void COMPASS_draw(const Notification& row) {
  const int32_t team = rowTeam(row);
  if (team < 0) return;
  Compass& c = g_compass[team];
  // All five boxes take the same row so they fade together, and this comes first because
  // tacticsShown reads the clock it sets.
  for (int32_t i = 0; i < COMPASS_BOXES; ++i) c.Box(i).TimeFromRow(row);
  if (!tacticsShown(team, c.arrows[COMPASS_UP]) || !pushAtTacticsPlace(team)) return;
  // Labels go last so that the arrows do not cover them.
  for (int32_t i : {COMPASS_UP, COMPASS_LEFT, COMPASS_DOWN, COMPASS_RIGHT, COMPASS_LABELS}) c.Box(i).Draw();
  RM2D_popTransform();
}

void TOGGLE_onEvent(int32_t, void* payload) {
  if (!payload) return;
  int32_t words[3];
  std::memcpy(words, payload, sizeof words);
  if (words[0] != 0 && words[0] != 1) return;
  RotatingBox& b = g_toggle[words[0]].front;
  // The first word is the team and the third the state; the second is not read.
  const int32_t state = words[2];
  if (state != 1 && state != 2) {
    b.sprite = nullptr;
    return;
  }
  // The picture comes first, since the size is read from it and the centring from the size.
  b.sprite = HUD_indicatorPicture("tctt");
  b.width = width(b.sprite);
  b.height = height(b.sprite);
  b.x = -b.width * 0.5f;
  b.y = -b.height * 0.5f;
  if (state == 1) {
    b.red = 255, b.green = 194, b.blue = 128;
    b.angle = 0.0f;
  } else {
    b.red = 180, b.green = 216, b.blue = 167;
    // State 2 shows the same picture as state 1, set apart by its turn and its green tint.
    b.angle = 0.5f;
  }
}

void TOGGLE_draw(const Notification& row) {
  const int32_t team = rowTeam(row);
  if (team < 0) return;
  Toggle& t = g_toggle[team];
  t.back.TimeFromRow(row);
  t.front.TimeFromRow(row);
  if (!tacticsShown(team, t.back) || !pushAtTacticsPlace(team)) return;
  t.back.Draw();
  // Drawn after the back so that it lies on top; both run on the same row's clock.
  t.front.Draw();
  RM2D_popTransform();
}

// --- Replay indicator ---------------------------------------------------------------------------------------

const ReplayIndicatorDrawn& REPLAYIND_lastDrawn() { return g_replayDrawn; }

bool REPLAYIND_signShown(int64_t ticks, int32_t frequency) {
  // One blink lasts one and a half seconds of timer ticks. Widening before the multiplication
  // keeps a high frequency from overflowing.
  const int64_t period = static_cast<int64_t>(frequency) * 3 / 2;
  // A period below 2 would make half of it zero and the division below invalid, so the sign simply
  // stays on.
  if (period < 2) return true;
  // The second remainder makes negative ticks wrap properly. At a frequency of 1000 the period is
  // 1500: tick 700 is in the hidden half, tick 800 in the shown one. With an odd period the
  // quotient can reach 2, hence "at least 1".
  return ((ticks % period + period) % period) / (period / 2) >= 1;
}

void REPLAYIND_draw() {
  // Cleared first, so a call that returns early reports nothing drawn.
  g_replayDrawn = ReplayIndicatorDrawn{false, false, -1};
  if (!g_replay.watermark) return;
  const HudLinks& links = HUD_links();
  const bool highlight = links.highlightPlaying && links.highlightPlaying();
  g_replayDrawn.highlight = highlight;
  const StringShape* caption = HUD_getShapes().captions[highlight ? 1 : 0];
  const float captionWidth = caption ? static_cast<float>(caption->width) : 0.0f;
  const float captionHeight = caption ? static_cast<float>(caption->height) : 0.0f;
  const float w = std::max(width(g_replay.watermark), captionWidth);
  if (!RM2D_pushTransform()) return;
  RM2D_translate(HUD_getAnchors().right - w, 48.0f + (highlight ? 30.0f : 0.0f));
  RM2D_translate(-width(g_replay.watermark) * 0.5f, 0.0f);
  RM2D_drawRegionNatural(g_replay.watermark, 0.0f, 0.0f, kWhite);
  RM2D_translate(0.0f, height(g_replay.watermark) + 5.0f);
  if (caption) HUD_queueShape(0.0f, 0.0f, kCaption, HUD_ALIGN_LEFT, caption);
  if (highlight) {
    // A missing link or a negative time counts as 0, which shows as the first minute.
    int32_t seconds = links.highlightClipSeconds ? std::max(links.highlightClipSeconds(), 0) : 0;
    // A clip at a period's end belongs to the minute before.
    if (seconds == 2700 || seconds == 5400 || seconds == 6300 || seconds == 7200) --seconds;
    // Minutes are counted from one. At 2700 seconds the step back gives 2699 / 60 = 44, and so the
    // text for minute 45 instead of 46.
    g_replayDrawn.minuteText = seconds / 60 + kFirstMinuteText;
    // Kept as a string because the fallback text is a temporary that is gone after this statement.
    const std::string minute = Language_GetTextOr(g_replayDrawn.minuteText, std::to_string(seconds / 60 + 1).c_str());
    HUD_drawTextUtf8(3.0f, captionHeight + 5.0f, kCaption, HUD_ALIGN_LEFT,
                     wrap(Language_GetTextOr(kMinuteFormat, "{0}'"), minute).c_str());
  } else if (REPLAYIND_signShown(TIMER_get(), TIMER_frequency()) && g_replay.sign) {
    // The sign ends 5 units left of the caption and is centred on its height.
    RM2D_drawRegionNatural(g_replay.sign, -width(g_replay.sign) - 5.0f, (captionHeight - height(g_replay.sign)) * 0.5f,
                           kWhite);
    g_replayDrawn.sign = true;
  }
  RM2D_popTransform();
}
