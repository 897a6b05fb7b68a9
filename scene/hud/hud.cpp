// The HUD pass, its anchors and rows, the indicators' pages and the scene entry points (scene/hud/hud.h).
#include "scene/hud/hud.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "match/analysis/notify.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/players/players.h"
#include "platform/core/timer.h"
#include "scene/core/safe_frame.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"
#include "scene/hud/elements.h"
#include "scene/hud/score.h"
#include "scene/hud/text.h"
#include "scene/match/assets_keys.h"
#include "scene/match/assets_links.h"
#include "scene/match/render_data.h"
#include "scene/match/scene_bindings.h"

namespace {

// The scene variable the HUD's scene flag sets.
constexpr int32_t kSceneFlagBinding = 31;

// The sheets cut from the indicator pages. sideSource remembers the pages named for the two sides
// separately from their sheets: INDICATOR_release drops the sheets but keeps the sources, so a
// later INDICATOR_init can build them again.
struct IndicatorPages {
  HudSheet main, fourth, side[2];
  SGSM::TexturePage* sideSource[2] = {};
  bool initialised = false;
};

// All state of the pass. HUD_render rewrites time, anchors, flags and stats every frame; links and
// overlayMode stay as their setters left them, and HUD_init and HUD_release do not touch them.
struct HudState {
  HudLinks links;
  // These defaults are what HUD_computeAnchors gives for a base of 32, 24, 576, 432 without
  // widescreen: centre 32 + 288 = 320, right 608, bottom 456, then 57 - 24 = 33 and 456 - 373 =
  // 83.
  HudAnchors anchors{32, 24, 320, 608, 456, 33, 83};
  float time = 0;
  HudFrameFlags flags{};
  HudPassStats stats{};
  int32_t overlayMode = 0;
  bool initialised = false;
  IndicatorPages pages;
};
HudState g_hud;

// A link that is not set counts as no cut scene, so the pass also runs without the match scene's
// links.
bool cutScenePlaying() {
  const MatchAssetsLinks& links = MATCHASSETS_links();
  return links.cutScenePlaying && links.cutScenePlaying();
}
bool replayPlaying() {
  const MatchAssetsLinks& links = MATCHASSETS_links();
  return links.replayPlaying && links.replayPlaying();
}
// An unset link answers false.
bool ask(bool (*question)()) { return question && question(); }

// The tactics indicators answer only in these states.
bool tacticsState(int32_t state) { return (state >= 0 && state <= 3) || state == 5 || state == 9; }

// The row must point into g_notify.rows, as the rows from NOTIFY_nextUnread are taken to do; a
// copy of a row would give a meaningless index.
int32_t rowIndex(const Notification* row) { return static_cast<int32_t>(row - g_notify.rows); }

constexpr const char* kIndicatorPages = "Effects::IndicatorTextures";

// Drops the old sheet before making the new one, so a rebuild does not leak it. A side without a
// source page ends up with an empty sheet, which draws nothing.
void buildSidePage(int32_t side) {
  HUD_dropSheet(&g_hud.pages.side[side]);
  g_hud.pages.side[side] = HUD_makePageSheet(kIndicatorPages, g_hud.pages.sideSource[side]);
}

// Pages can move when the texture pool compacts, so the four sheets are pointed at the current
// images each frame before the HUD's elements draw from them.
void followIndicatorPages() {
  HUD_followPage(&g_hud.pages.main);
  HUD_followPage(&g_hud.pages.fourth);
  HUD_followPage(&g_hud.pages.side[0]);
  HUD_followPage(&g_hud.pages.side[1]);
}

// The first walk: which elements the live rows switch on.
void setFlagsFromRows(bool cut) {
  // Relies on HUD_render having cleared the flags: most cases here only set a flag and none resets
  // one left from an earlier frame. A separate walk is needed because a row's drawing can depend
  // on rows after it in the list, as the advantage panel gives way to added time and distance.
  HudFrameFlags& f = g_hud.flags;
  // Without the link the side is -1, which the prompt case treats as offline: prompts then show
  // whichever side restarts.
  const int32_t local = g_hud.links.localSide ? g_hud.links.localSide() : -1;
  const bool tactics = !cut && tacticsState(g_aiEngine.gameState);
  NOTIFY_rewind();
  while (const Notification* row = NOTIFY_nextUnread()) {
    switch (row->kind) {
      case HUDROW_NAME_BAR: {
        // A key outside 0..21 gives team -1 and so side -1, and the row switches nothing on.
        const int32_t side = HUD_displaySide(HUD_rowTeam(row->key));
        if (side >= 0) f.nameBar[side] = 1;
        break;
      }
      case HUDROW_PROMPT_HOME:
      case HUDROW_PROMPT_AWAY:
        // Online, only the machine of the side awarded the restart shows its prompts.
        if ((local != 0 && local != 1) || g_aiEngine.restartTeam == local) f.prompt = 1;
        break;
      case HUDROW_ADVANTAGE: f.panel = 1; break;
      case HUDROW_ADDED_TIME: f.addedTime = 1; break;
      case HUDROW_IGNORED: f.ignored = 1; break;
      case HUDROW_DISTANCE: f.distance = 1; break;
      case HUDROW_TOGGLE_FIRST:
      // tactics is fixed for the whole walk, so several rows of these kinds agree and their order
      // does not matter.
      case HUDROW_TOGGLE_LAST: f.toggle = tactics ? 1 : 0; break;
      case HUDROW_COMPASS_FIRST:
      case HUDROW_COMPASS_LAST: f.compass = tactics ? 1 : 0; break;
      default: break;
    }
  }
}

// The second walk: each row's element, as the flags allow.
void drawRows(bool cut) {
  HudFrameFlags& f = g_hud.flags;
  HudPassStats& s = g_hud.stats;
  NOTIFY_rewind();
  while (const Notification* row = NOTIFY_nextUnread()) {
    switch (row->kind) {
      case HUDROW_NAME_BAR: {
        const int32_t side = HUD_displaySide(HUD_rowTeam(row->key));
        // The flag is cleared after the first bar of a side, so later rows for the same side are
        // skipped and nameBarRows keeps the index of the one drawn.
        if (side < 0 || !f.nameBar[side]) break;
        NAMEBAR_draw(*row);
        s.nameBarRows[side] = rowIndex(row);
        f.nameBar[side] = 0;
        break;
      }
      case HUDROW_PROMPT_HOME:
      case HUDROW_PROMPT_AWAY:
        if (!f.prompt) break;
        PROMPT_draw(*row);
        ++s.promptRows;
        break;
      case HUDROW_ADVANTAGE:
        // The panel yields to a cut scene and to any added-time or distance row of this frame,
        // wherever that row stands in the list.
        if (!f.panel || cut || f.addedTime || f.distance) break;
        PANEL_draw(*row);
        ++s.panelRows;
        break;
      case HUDROW_DISTANCE:
        if (!f.distance) break;
        DISTANCE_compose(*row);
        ++s.distanceRows;
        break;
      case HUDROW_TOGGLE_FIRST:
      case HUDROW_TOGGLE_LAST:
        if (!f.toggle) break;
        TOGGLE_draw(*row);
        ++s.toggleRows;
        break;
      case HUDROW_COMPASS_FIRST:
      case HUDROW_COMPASS_LAST:
        if (!f.compass) break;
        COMPASS_draw(*row);
        ++s.compassRows;
        break;
      default: break;
    }
  }
}

}  // namespace

// The links are copied, so the caller's struct need not outlive the call; null clears them all.
void HUD_setLinks(const HudLinks* links) { g_hud.links = links ? *links : HudLinks{}; }
const HudLinks& HUD_links() { return g_hud.links; }

HudAnchors HUD_computeAnchors(const float base[4], bool widescreen) {
  const float x = base[0], y = base[1], w = base[2], h = base[3];
  HudAnchors a{x, y, x + w * 0.5f, x + w, y + h, 57.0f - y, y + h - 373.0f};
  if (widescreen) {
    const float wide = 1.3333334f;
    a.left *= wide;
    a.centre *= wide;
    a.right *= wide;
  }
  return a;
}

const HudAnchors& HUD_getAnchors() { return g_hud.anchors; }
void HUD_updateAnchors() { g_hud.anchors = HUD_computeAnchors(RM_getSafeFrameBase(), SGR_isWidescreen()); }
float HUD_getTime() { return g_hud.time; }

// On false nothing was pushed, and the caller must not pop.
bool HUD_pushCanvas() {
  if (!RM2D_pushTransform()) return false;
  // The extra 0.75 keeps canvas units square on a 16:9 screen: at 1280 x 720 both factors are 1.5,
  // where 1280 / 640 alone would stretch pictures to 2 across.
  RM2D_scale(SGR_getScreenWidth() / 640.0f * (SGR_isWidescreen() ? 0.75f : 1.0f), SGR_getScreenHeight() / 480.0f);
  return true;
}
const HudFrameFlags& HUD_getFrameFlags() { return g_hud.flags; }
const HudPassStats& HUD_getPassStats() { return g_hud.stats; }

// Slots 0..10 are team 0 and 11..21 team 1. The range test comes first because integer division
// would turn -5 into 0, a valid team.
int32_t HUD_rowTeam(int32_t slot) { return slot >= 0 && slot < 22 ? slot / 11 : -1; }

// In game state 6 the team number is the display side. Otherwise the team whose side is 1 goes to
// display side 0 and any other to 1, also when TEAM_get returns null. Only a team other than 0 or
// 1 gives -1, so callers must test for it before indexing.
int32_t HUD_displaySide(int32_t team) {
  if (team != 0 && team != 1) return -1;
  if (g_aiEngine.gameState == 6) return team;
  const AiTeam* t = TEAM_get(team);
  return t && t->side == 1 ? 0 : 1;
}

// --- Pages ---------------------------------------------------------------------------------------------

HudSheet HUD_makePageSheet(const char* name, SGSM::TexturePage* page) {
  HudSheet s;
  if (!page || !page->image) return s;
  s.sheet = RM2D_createSheet(name, page->image);
  // The page is kept only with a sheet made from it, so HUD_followPage has nothing to refresh
  // after a failed creation.
  s.page = s.sheet ? page : nullptr;
  return s;
}

HudSheet HUD_makeSheet(const char* name, SGSM::ModelInstance* context, const char* code) {
  // A null context skips the lookup and yields an empty sheet.
  return HUD_makePageSheet(name, context ? SGSM_findPageWithTexture(context, RM2D_code(code)) : nullptr);
}

// A sheet whose page has lost its image is left as it was rather than refreshed from null.
void HUD_followPage(HudSheet* s) {
  if (s && s->sheet && s->page && s->page->image) RM2D_refreshSheet(s->sheet, s->page->image);
}

// Clearing the struct after the destroy makes a second drop harmless, which the init and release
// paths rely on.
void HUD_dropSheet(HudSheet* s) {
  if (!s) return;
  if (s->sheet) RM2D_destroySheet(s->sheet);
  *s = HudSheet{};
}

void INDICATOR_init(SGSM::ModelInstance* context) {
  // Releasing first lets the scene call this repeatedly without leaking sheets.
  INDICATOR_release();
  g_hud.pages.main = HUD_makeSheet(kIndicatorPages, context, "indc");
  g_hud.pages.fourth = HUD_makeSheet(kIndicatorPages, context, "tpdb");
  g_hud.pages.initialised = true;
  for (int32_t side = 0; side < 2; ++side) buildSidePage(side);
  INDICATOR_initMarkers();
}

// sideSource is left alone on purpose of the next init; INDICATOR_clearSidePages is what forgets
// it.
void INDICATOR_release() {
  INDICATOR_releaseMarkers();
  HUD_dropSheet(&g_hud.pages.main);
  HUD_dropSheet(&g_hud.pages.fourth);
  HUD_dropSheet(&g_hud.pages.side[0]);
  HUD_dropSheet(&g_hud.pages.side[1]);
  g_hud.pages.initialised = false;
}

void INDICATOR_setSidePage(SGSM::ModelInstance* context, int32_t side) {
  // Any non-zero side means side 1, so the index stays within the two entries.
  const int32_t s = side != 0 ? 1 : 0;
  // The source is stored even before INDICATOR_init, which then builds the sheet from it; once
  // initialised, the sheet is rebuilt at once.
  g_hud.pages.sideSource[s] = SGSM_getInstancePage(context, 0);
  // The scene may name the side pages before or after the indicators are set up.
  if (g_hud.pages.initialised) buildSidePage(s);
}

void INDICATOR_clearSidePages() {
  for (int32_t side = 0; side < 2; ++side) {
    g_hud.pages.sideSource[side] = nullptr;
    HUD_dropSheet(&g_hud.pages.side[side]);
  }
}

const RM2D::Sheet* INDICATOR_getPage() { return g_hud.pages.main.sheet; }

const RM2D::Region* HUD_indicatorPicture(const char* name) {
  const RM2D::Sheet* page = INDICATOR_getPage();
  return page && name ? RM2D_findRegion(page, RM2D_code(name)) : nullptr;
}

float HUD_rowFloat(const Notification& row, int32_t i) {
  if (i < 0 || i > 3) return 0.0f;
  // The integer's bits are reinterpreted, not converted: 0x3F800000 reads as 1.0. Infinities and
  // NaN become 0 so they cannot spread into positions and widths.
  const float f = std::bit_cast<float>(row.values[i]);
  return std::isfinite(f) ? f : 0.0f;
}

// Builds the key that HUD_rowTeam takes apart: team 1, index 4 gives 15 with 11 players a team,
// and 15 / 11 is 1 again. The first player with the id wins; an id not in the team gives -1.
int32_t HUD_playerKey(int32_t team, int32_t playerId) {
  if (team != 0 && team != 1) return -1;
  for (int32_t i = 0; i < TEAM_PLAYERS; ++i) {
    const AiPlayer* p = TEAM_getPlayer(team, i);
    if (p && p->playerId == playerId) return team * TEAM_PLAYERS + i;
  }
  return -1;
}
const RM2D::Sheet* INDICATOR_getSidePage(int32_t side) {
  return side == 0 || side == 1 ? g_hud.pages.side[side].sheet : nullptr;
}
const RM2D::Sheet* INDICATOR_getFourthPage() { return g_hud.pages.fourth.sheet; }

// --- The HUD -------------------------------------------------------------------------------------------

void HUD_init(SGSM::ModelInstance*) {
  // Runs even on the very first init, so each release routine it calls must cope with having
  // nothing to release.
  HUD_release();
  // The atlas is set up only when the text buffers exist; the steps after it run either way.
  if (HUD_createTextBuffers()) HUD_getAtlas()->Init("Effects::IndicatorStrings", HUD_ATLAS_ENTRIES, HUD_ATLAS_WIDTH);
  HUD_createShapes();
  HUD_initShootout();
  HUDELEMENTS_init();
  // In the font-engine back end the atlas is packed and rendered before the first frame.
  if (HUD_isFontEngineMode() && HUD_getAtlas()) HUD_getAtlas()->GetTexture();
  // Clearing the stats here also restarts the pass count, which HUD_render otherwise carries over.
  g_hud.flags = HudFrameFlags{};
  g_hud.stats = HudPassStats{};
  // Set last: until then HUD_render returns at once.
  g_hud.initialised = true;
}

void HUD_release() {
  HUDELEMENTS_release();
  HUD_releaseShootout();
  HUD_forgetShapes();
  HUD_releaseTextBuffers();
  g_hud.initialised = false;
}

void HUD_render() {
  if (!g_hud.initialised) return;
  const int frequency = TIMER_frequency();
  // Seconds on the platform timer, read once so that everything drawn in a frame sees the same
  // time; 0 if the timer reports no frequency.
  g_hud.time = frequency > 0 ? static_cast<float>(TIMER_get()) / static_cast<float>(frequency) : 0.0f;
  HUD_updateAnchors();
  followIndicatorPages();
  HUD_refreshTeamShapes();
  SGR_set2D(true);
  const bool pushed = HUD_pushCanvas();

  HudPassStats& s = g_hud.stats;
  // The count is saved across the reset, since all other figures describe a single frame.
  const int32_t passes = s.passes + 1;
  s = HudPassStats{};
  s.passes = passes;
  // -1 means no name bar was drawn for that side, as 0 is a valid row index.
  s.nameBarRows[0] = s.nameBarRows[1] = -1;
  g_hud.flags = HudFrameFlags{};

  const bool replay = replayPlaying();
  const bool pause = ask(g_hud.links.pauseMenuUp);
  // The highlight reel shows the indicator even while paused; a plain replay does not. This test
  // is separate from the one below, so a reel running while replayPlaying is false gets both the
  // indicator and the live HUD.
  if ((replay && !pause) || ask(g_hud.links.highlightReelOn)) {
    g_hud.flags.replay = 1;
    REPLAYIND_draw();
    s.replayIndicator = true;
  }
  if (!replay && !pause) {
    HudFrameFlags& f = g_hud.flags;
    const bool cut = cutScenePlaying();
    const bool indicators = kVisualIndicators.Get() != 0;
    const ShootoutHudRecord shootout = HUD_getShootoutRecord();
    const char* text = nullptr;
    f.shootout = shootout.active == 1;
    f.score = g_matchRenderData.timeShown != 0;
    f.radar = g_matchRenderData.radarShown != 0;
    f.message = g_hud.links.message && g_hud.links.message(&text);
    // Must run before anything below reads the row flags. With the indicators option off they stay
    // 0 and neither walk takes place, while score, radar, message and shootout still draw.
    if (indicators) setFlagsFromRows(cut);
    if (f.message) {
      HUD_drawMessage();
      s.message = true;
    }
    // The shootout display replaces the score, so the two never draw in the same frame.
    if (f.shootout) {
      HUD_drawShootout(shootout);
      s.shootout = true;
    } else if (f.score) {
      GUMBY_render();
      s.score = true;
    }
    if (f.radar) {
      RADAR_render();
      s.radar = true;
    }
    if (indicators) {
      // The sign is drawn with the score display, so it shows from the next frame.
      if (!cut) GUMBY_updateAddedTime(f.addedTime != 0);
      drawRows(cut);
    }
    // Outside the indicators test, so the popup runs whatever that option says, but still not
    // during a replay or a pause.
    if (SCOREPOPUP_isRunning()) {
      SCOREPOPUP_render();
      s.ticker = true;
    }
  }
  // Popped only if the push succeeded, to keep the transform stack balanced. Both flushes follow
  // while 2D mode is still on.
  if (pushed) RM2D_popTransform();
  HUD_flushText();
  RM2D_flush();
  SGR_set2D(false);
}

void HUD_sceneInit(SGSM::ModelInstance* context) {
  // The indicators come first because the HUD's elements look up their pictures on the main
  // indicator page during HUD_init.
  INDICATOR_init(context);
  HUD_init(context);
}

void HUD_sceneRender() {
  INDICATOR_render();
  HUD_render();
}

void HUD_sceneRelease() {
  // The reverse of HUD_sceneInit: the elements let go before the indicator sheets they took
  // pictures from are destroyed.
  HUD_release();
  INDICATOR_release();
}

void HUD_setSceneFlag() {
  // A binding without an address leaves the flag unset.
  if (int32_t* flag = static_cast<int32_t*>(SCENEBINDING_dataAddress(kSceneFlagBinding))) *flag = 1;
}

void HUD_setOverlayMode(int32_t value) { g_hud.overlayMode = value; }
void HUD_clearOverlayMode() { g_hud.overlayMode = 0; }
int32_t HUD_getOverlayMode() { return g_hud.overlayMode; }

void HUD_fireMomentumEvent(int32_t team, int32_t value, int32_t flag) {
  // The payload's order is value, flag, team, unlike the parameters. It is a local, so its address
  // is valid only during this call.
  MomentumPayload payload{value, flag, team};
  MATCHEVENT_fire(MEV_MOMENTUM_CHANGED, &payload);
}

// Maps a scene's callback name to its routine by exact, case-sensitive match; an unknown or null
// name gives null. The lambdas capture nothing, so they convert to plain function pointers and can
// outlive the call.
SGSM::SceneCallback HUD_findSceneCallback(const char* name) {
  using Instance = SGSM::ModelInstance;
  static const struct {
    const char* name;
    SGSM::SceneCallback callback;
  } kCallbacks[] = {
      {"HUD_sceneInit", [](void* instance, void*) { HUD_sceneInit(static_cast<Instance*>(instance)); }},
      {"HUD_sceneRender", [](void*, void*) { HUD_sceneRender(); }},
      {"HUD_sceneRelease", [](void*, void*) { HUD_sceneRelease(); }},
      {"HUD_init", [](void* instance, void*) { HUD_init(static_cast<Instance*>(instance)); }},
      {"HUD_render", [](void*, void*) { HUD_render(); }},
      {"HUD_release", [](void*, void*) { HUD_release(); }},
      {"HUD_setSceneFlag", [](void*, void*) { HUD_setSceneFlag(); }},
      {"HUD_setOverlayMode",
       [](void*, void* argument) { HUD_setOverlayMode(argument ? *static_cast<const int32_t*>(argument) : 0); }},
      {"HUD_clearOverlayMode", [](void*, void*) { HUD_clearOverlayMode(); }},
      {"INDICATOR_setSidePage",
       [](void* instance, void* argument) {
         // The argument points to a 32-bit side number; null selects side 0.
         INDICATOR_setSidePage(static_cast<Instance*>(instance), argument ? *static_cast<const int32_t*>(argument) : 0);
       }},
      {"INDICATOR_clearSidePages", [](void*, void*) { INDICATOR_clearSidePages(); }},
      {"INDICATOR_renderLines", [](void*, void*) { INDICATOR_renderLines(); }},
      {"GUMBY_sceneInit", [](void* instance, void*) { GUMBY_sceneInit(static_cast<Instance*>(instance)); }},
      {"GUMBY_sceneRelease", [](void*, void*) { GUMBY_sceneRelease(); }},
      {"SCOREPOPUP_sceneInit", [](void* instance, void*) { SCOREPOPUP_sceneInit(static_cast<Instance*>(instance)); }},
      {"SCOREPOPUP_sceneRelease", [](void*, void*) { SCOREPOPUP_sceneRelease(); }},
  };
  for (const auto& c : kCallbacks)
    if (name && std::strcmp(c.name, name) == 0) return c.callback;
  return nullptr;
}
