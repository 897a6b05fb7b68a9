/*
 * Keeps the state the match effects share and drives them through a match. Entering a match
 * readies the vertex batch, deals the four stands to the two teams and reads how much of each
 * effect each team gets. The scene load then fills the atlases and initialises the effects. Each
 * frame takes a camera snapshot, derives a time step from the match or replay clock, updates both
 * draw lists and draws the first; a later call draws the second. Cut-scene commands find effects
 * by their four-character code and switch them, so they act on whatever the registry holds at that
 * moment.
 */
#include "scene/effects/effects.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "database/holders.h"
#include "database/match_squads.h"
#include "database/query.h"
#include "foundation/system/tunable.h"
#include "match/core/engine_state.h"
#include "match/squads/team_sheet.h"
#include "platform/core/sys.h"
#include "scene/core/overlay.h"
#include "scene/core/sgr.h"
#include "scene/effects/beach_balls.h"
#include "scene/effects/giant_flag.h"
#include "scene/effects/small_flags.h"
#include "scene/match/assets_links.h"
#include "scene/match/render_data.h"
#include "scene/match/render_manager.h"
#include "scene/stadium/links.h"

namespace {

// Forces the full effects table outside online play (a debug switch).
Tunable<int32_t> kForceFullEffects{"FORCE_FULL_EFFECTS"};

// In this region crowd tiers decide who gets the stands and the tournament stage picks the choice
// table.
constexpr int32_t kFinalsRegion = 8;
constexpr int32_t kNoTableRegion = 9;
// A jump back in time by more than this many ticks (entering or leaving a replay) steps nothing.
constexpr float kLargestJumpBack = -16.0f;

// One choice column, with the decoded values for home and away. A row with an empty name is
// unused. The name may fill all 16 bytes with no terminator, so compare it with a bounded
// function.
struct ChoiceRow {
  char name[16];
  int32_t choice[2];
};

// The atlas arrays have a fixed size, so an entry's address does not move as others are added; it
// stays meaningful until the atlases are released, which zeroes the entries.
struct EffectsState {
  EffectAtlas atlases[EFFECTS_ATLAS_GROUPS][EFFECTS_ATLASES_PER_GROUP] = {};
  int32_t atlasCounts[EFFECTS_ATLAS_GROUPS] = {};
  EffectStands stands;
  ChoiceRow choices[16] = {};
  EffectCamera camera;
  float lastDt = 0.0f;
};
EffectsState g_effects;

// The supporters' colour pairs {primary, secondary} by team-effect asset index.
constexpr uint32_t kTeamColours[22][2] = {
    {0xFF2A2A2A, 0xFFDDDDDD}, {0xFF0000DD, 0xFFDD0000}, {0xFF0000DD, 0xFFDDDDDD}, {0xFF00DD00, 0xFFDD0000},
    {0xFF00DD00, 0xFFDDDDDD}, {0xFF00DD00, 0xFFDDDD00}, {0xFF00DD00, 0xFF00DD00}, {0xFF87CEFA, 0xFFDDDDDD},
    {0xFFFF6600, 0xFFDDDDDD}, {0xFFDD0000, 0xFF2A2A2A}, {0xFFDD0000, 0xFF0000DD}, {0xFFDD0000, 0xFFDDDDDD},
    {0xFFDD0000, 0xFFDDDD00}, {0xFFDDDDDD, 0xFF2A2A2A}, {0xFFDDDDDD, 0xFF0000DD}, {0xFFDDDDDD, 0xFF00DD00},
    {0xFFDDDDDD, 0xFFDD0000}, {0xFFDDDDDD, 0xFFDDDD00}, {0xFFDDDD00, 0xFF2A2A2A}, {0xFFDDDD00, 0xFF0000DD},
    {0xFFDDDD00, 0xFF00DD00}, {0xFFDDDD00, 0xFFDD0000},
};

// Null when there is no data provider or it has no host; callers then fall back to their defaults.
DB::MatchSetupHost* setupHost() {
  DB::MatchDataProvider* provider = DB::GetMatchDataProvider();
  return provider != nullptr ? provider->Host() : nullptr;
}

int32_t teamIdOf(int32_t side) {
  const TeamSheet* sheet = TEAMSHEET_get(side);
  return sheet != nullptr ? sheet->teamId : 0;
}

// The crowd tier rating of a team, -1 when the table has no row for it.
int32_t crowdTier(int32_t teamId) {
  DB::Interface* db = DB::GetGameDb();
  if (db == nullptr) return -1;
  DB::ResultSetHandle rows = db->Query("teamglobes").Where(DB::EqualsCondition("teamid", teamId)).Execute();
  if (rows.GetNumRows() <= 0) return -1;
  return rows->GetRow(0).GetInt("crowd_tierrating");
}

// Inverts standOwner into a stand list per team. Owners {0, 1, 0, 1} give team 0 the stands {0, 2}
// and team 1 the stands {1, 3}. It must run after each change of the owners, or the random stand
// picks use stale lists.
void rebuildTeamStands() {
  EffectStands& s = g_effects.stands;
  s.teamStandCount[0] = s.teamStandCount[1] = 0;
  for (int32_t stand = 0; stand < 4; ++stand) {
    const int32_t team = s.standOwner[stand] != 0 ? 1 : 0;
    s.teamStands[team][s.teamStandCount[team]++] = stand;
  }
}

// Multiplies a row vector by one column of the matrix, so the translation sits in elements 12 to
// 14. With v[3] = 1 the translation is applied in full.
float mul(const float v[4], const Mat44& m, int32_t column) {
  return v[0] * m.m[column] + v[1] * m.m[4 + column] + v[2] * m.m[8 + column] + v[3] * m.m[12 + column];
}

// Visits list 0 before list 1, each in the order of registration, which is also the order of
// drawing.
template <typename F>
void forEachEffect(F f) {
  Effects::RM::EffectRegistry& r = Effects::RM::Registry();
  for (int32_t list = 0; list < 2; ++list)
    for (int32_t i = 0; i < r.counts[list]; ++i) f(r.lists[list][i]);
}

}  // namespace

// --- The effect base class and the registry -------------------------------------------------------------

namespace Effects::RM {

void Effect::SetTeamEnabled(uint32_t, int32_t, bool on) { SetEnabled(on); }
void Effect::SetKindEnabled(uint32_t, bool on) { SetEnabled(on); }
// An effect with alwaysOn set ignores requests to switch it off, including those that arrive
// through the team and kind defaults above.
void Effect::SetEnabled(bool on) { enabled = alwaysOn ? true : on; }
bool Effect::IsTeamEnabled(int32_t) { return IsKindEnabled(0); }
bool Effect::IsKindEnabled(uint32_t) { return enabled; }
// The default ties the effect to the camera: each update overwrites `enabled`, so whatever a
// cut-scene command set lasts only until the next frame unless a subclass overrides this. It
// relies on the camera snapshot having been taken earlier in the frame.
bool Effect::Update(float) {
  SetEnabled(!g_effects.camera.cameraSuppressed);
  return IsKindEnabled(0);
}

// Built on first use. The built-in effects are added to the local object passed by reference;
// calling Registry() from inside the initialiser would re-enter the initialisation of the same
// static.
EffectRegistry& Registry() {
  static EffectRegistry registry = [] {
    EffectRegistry r;
    AddBuiltInEffects(r);
    return r;
  }();
  return registry;
}

// Nothing checks for duplicates: an effect registered twice is updated and drawn twice a frame.
bool Register(Effect* effect, int32_t list) {
  EffectRegistry& r = Registry();
  if (effect == nullptr || list < 0 || list > 1 || r.counts[list] >= kListCapacity) return false;
  r.lists[list][r.counts[list]++] = effect;
  return true;
}

// Also puts lastClock back to -1, so the next update gets a step of 0. If the registry did not
// exist yet, it is first built with the built-in effects and then emptied, so adding them
// afterwards does not double them.
void ClearRegistry() {
  EffectRegistry& r = Registry();
  r = EffectRegistry{};
}

Effect* Find(uint32_t code) {
  EffectRegistry& r = Registry();
  for (int32_t list = 0; list < 2; ++list)
    for (int32_t i = 0; i < r.counts[list]; ++i)
      if (r.lists[list][i]->GetType() == code) return r.lists[list][i];
  return nullptr;
}

// Goes through the virtual SetEnabled, so an effect on the base version with alwaysOn set stays on
// even when this is called with false.
void SetEnabledAll(bool on) {
  forEachEffect([on](Effect* e) { e->SetEnabled(on); });
}

}  // namespace Effects::RM

// --- Atlases --------------------------------------------------------------------------------------------

bool EFFECTS_addAtlas(int32_t group, const EffectsSceneObject& object) {
  if (group < 0 || group >= EFFECTS_ATLAS_GROUPS) return false;
  int32_t& count = g_effects.atlasCounts[group];
  if (count >= EFFECTS_ATLASES_PER_GROUP) return false;
  // The sheet is created only after the group and its capacity have been checked, so a refused
  // object leaves no sheet behind without an owner.
  RM2D::Sheet* sheet = RM2D_createSheet("Effects", object.texture);
  if (sheet == nullptr) return false;
  g_effects.atlases[group][count++] = {object.key, object.texture, sheet};
  return true;
}

// The search is handed the entry size as its stride and the group's count as its limit, so entries
// past the count are not considered. The result points into the shared state; do not keep it
// beyond a release of the atlases.
EffectAtlas* EFFECTS_findAtlas(int32_t group, uint32_t key) {
  if (group < 0 || group >= EFFECTS_ATLAS_GROUPS) return nullptr;
  return static_cast<EffectAtlas*>(const_cast<void*>(RM2D_findEntry(
      g_effects.atlases[group], g_effects.atlasCounts[group], static_cast<int32_t>(sizeof(EffectAtlas)), key)));
}

int32_t EFFECTS_atlasCount(int32_t group) {
  return group >= 0 && group < EFFECTS_ATLAS_GROUPS ? g_effects.atlasCounts[group] : 0;
}

namespace {
// Destroys the sheets created by EFFECTS_addAtlas but leaves the textures alone, as they came from
// the scene. Calling it again does nothing more, because the counts are already 0.
void releaseAtlases() {
  for (int32_t g = 0; g < EFFECTS_ATLAS_GROUPS; ++g) {
    for (int32_t i = 0; i < g_effects.atlasCounts[g]; ++i)
      if (g_effects.atlases[g][i].sheet) RM2D_destroySheet(g_effects.atlases[g][i].sheet);
    g_effects.atlasCounts[g] = 0;
  }
  std::memset(g_effects.atlases, 0, sizeof g_effects.atlases);
}
}  // namespace

// --- Stands, choices, colours ---------------------------------------------------------------------------

const EffectStands& EFFECTS_stands() { return g_effects.stands; }

// Any nonzero owner becomes 1, so the stored values can be used directly as team indices.
void EFFECTS_setStandOwners(const int32_t owners[4]) {
  for (int32_t s = 0; s < 4; ++s) g_effects.stands.standOwner[s] = owners[s] != 0 ? 1 : 0;
  rebuildTeamStands();
}

int32_t EFFECTS_compareCrowdTiers() {
  DB::MatchSetupHost* host = setupHost();
  if (host == nullptr || host->TournamentRegion() != kFinalsRegion) return 0;
  // Only tier 1 counts. Tiers 1 and 3 give 0, whereas 2 and 3 give 2, because neither is 1. A team
  // without a row has tier -1 and is treated like any other team not in tier 1.
  const bool home = crowdTier(teamIdOf(0)) == 1;
  const bool away = crowdTier(teamIdOf(1)) == 1;
  if (home == away) return 2;
  return away ? 1 : 0;
}

// A result of 2 alternates the stands between the teams. Otherwise the result is itself the index
// of the favoured team, which takes stands 0 and 1 and, at random, one of 2 and 3. For example,
// comparison 1 with p = 0 gives {1, 1, 0, 1}. Outside the finals region the comparison is 0, so
// the home team gets three stands.
void EFFECTS_assignStands() {
  int32_t owners[4];
  const int32_t comparison = EFFECTS_compareCrowdTiers();
  if (comparison == 2) {
    owners[0] = owners[2] = 0;
    owners[1] = owners[3] = 1;
  } else {
    owners[0] = owners[1] = comparison;
    const int32_t p = static_cast<int32_t>(EFFECTS_random() & 1u);
    owners[2] = p;
    owners[3] = 1 - p;
  }
  EFFECTS_setStandOwners(owners);
}

// The order of the tests matters: the first-match flag and the debug switch win over region and
// stage, but only offline. A null result leaves the choices cleared, so each lookup returns 0.
const char* EFFECTS_choiceTable() {
  DB::MatchSetupHost* host = setupHost();
  const bool online = host != nullptr && host->OnlineConnected();
  const bool firstMatch = host != nullptr && host->ProfileFlagClear();
  if ((firstMatch || kForceFullEffects.Get() == 1) && !online) return "effects3";
  const int32_t region = host != nullptr ? host->TournamentRegion() : 0;
  // The host can be used without a check here, because a missing host gives region 0 and never
  // reaches this branch.
  if (region == kFinalsRegion) {
    switch (host->TournamentStage()) {
      case 1: return "effects1";
      case 2:
      case 3:
      case 4: return "effects2";
      case 5:
      case 6: return "effects3";
      default: return nullptr;
    }
  }
  if (region == kNoTableRegion) return nullptr;
  return "effects0";
}

// Turns a table value into an amount from 0 to 2. Values 1 and 2 are fixed, 3 draws 0 or 1, 4
// draws 1 or 2, and 5 draws 0, 1 or 2. Each call draws afresh, so two teams with the same table
// value can end up with different amounts.
int32_t EFFECTS_decodeChoice(int32_t value) {
  switch (value) {
    case 1: return 1;
    case 2: return 2;
    case 3: return static_cast<int32_t>(EFFECTS_random() % 2);
    case 4: return 1 + static_cast<int32_t>(EFFECTS_random() % 2);
    case 5: return static_cast<int32_t>(EFFECTS_random() % 3);
    default: return 0;
  }
}

// Clearing first means that no choice of the previous match survives when there is no table or
// database.
void EFFECTS_loadTeamChoices() {
  std::memset(g_effects.choices, 0, sizeof g_effects.choices);
  const char* table = EFFECTS_choiceTable();
  DB::Interface* db = DB::GetGameDb();
  if (table == nullptr || db == nullptr) return;
  for (int32_t team = 0; team < 2; ++team) {
    DB::QueryHandle query = db->Query(table);
    if (!query) continue;
    query.Where(DB::EqualsCondition("teamid", teamIdOf(team)));
    const int32_t columns = query.PackedColumnCount();
    DB::ResultSetHandle rows = query.Execute();
    const bool found = rows.GetNumRows() > 0;
    // The choice columns (every column but the team id) in table order, at most 16.
    for (int32_t i = 0; i < columns && i < 16; ++i) {
      const DB::Text name = query.PackedColumnName(i);
      // Both teams read the same table, so the second pass writes the same names again and fills
      // only the other team's value. A name of 16 characters or more is cut without a terminator,
      // which the bounded comparison in EFFECTS_getChoice allows for.
      std::strncpy(g_effects.choices[i].name, name.c_str(), sizeof g_effects.choices[i].name);
      g_effects.choices[i].choice[team] = found ? EFFECTS_decodeChoice(rows->GetRow(0).GetInt(name.c_str())) : 0;
    }
  }
}

// An unknown name gives 0, the same as a choice that decoded to 0. Only the first 16 characters
// are compared, matching what was stored.
int32_t EFFECTS_getChoice(const char* name, int32_t team) {
  if (name == nullptr) return 0;
  const int32_t t = team != 0 ? 1 : 0;
  for (const ChoiceRow& row : g_effects.choices)
    if (row.name[0] != '\0' && std::strncmp(row.name, name, sizeof row.name) == 0) return row.choice[t];
  return 0;
}

int32_t EFFECTS_randomStand(int32_t team) {
  const EffectStands& s = g_effects.stands;
  const int32_t t = team != 0 ? 1 : 0;
  // Also keeps the modulo below from dividing by zero when a team owns no stand.
  if (s.teamStandCount[t] <= 0) return 0;
  return s.teamStands[t][EFFECTS_random() % static_cast<uint32_t>(s.teamStandCount[t])];
}

uint32_t EFFECTS_colourOfAsset(int32_t index, bool secondary) {
  // The asset map gives 0..21; anything else would read past the table, so it takes the first pair.
  if (index < 0 || index > 21) index = 0;
  return kTeamColours[index][secondary ? 1 : 0];
}

// Reorders the packed ARGB value into separate bytes: 0xFF87CEFA becomes 0x87, 0xCE, 0xFA, 0xFF.
void EFFECTS_teamColour(uint8_t out[4], int32_t team, bool secondary) {
  const uint32_t argb = EFFECTS_colourOfAsset(g_matchRenderData.teamEffectAsset[team != 0 ? 1 : 0], secondary);
  out[0] = static_cast<uint8_t>(argb >> 16);
  out[1] = static_cast<uint8_t>(argb >> 8);
  out[2] = static_cast<uint8_t>(argb);
  out[3] = static_cast<uint8_t>(argb >> 24);
}

// --- Camera and projections -----------------------------------------------------------------------------

EffectCamera& EFFECTS_camera() { return g_effects.camera; }

// Must run before the effects update or project anything in a frame, since the helpers below read
// this copy and not the live camera.
void EFFECTS_snapshotCamera() {
  EffectCamera& c = g_effects.camera;
  float x = 0, y = 0, minZ = 0, maxZ = 0;
  SGR_getViewportRect(SGR_getCurrentViewportIndex(), &x, &y, &c.width, &c.height, &minZ, &maxZ);
  SGR_getViewMatrix(&c.view);
  SGR_getPerspectiveMatrix(&c.projection);
  SGR_getPerspective(&c.fieldOfView, &c.nearZ, &c.farZ);
  for (int32_t i = 0; i < 3; ++i) c.eye[i] = g_matchRenderData.cameraView[i];
  const MatchAssetsLinks& links = MATCHASSETS_links();
  // Without the link the situation counts as 0, which suppresses the effects that use the default
  // update.
  const int32_t situation = links.cameraSituation ? links.cameraSituation() : 0;
  c.cameraSuppressed = situation == 0 || situation == 33 || situation == 34;
}

uint32_t EFFECTS_random() {
  const int32_t r = static_cast<int32_t>(MATH_rand());
  // The absolute value of the most negative value stays itself; taken unsigned it is still in range.
  return r < 0 ? 0u - static_cast<uint32_t>(r) : static_cast<uint32_t>(r);
}

// Picks one point on edge a-b and, independently, one on edge c-d, then a point on the line
// between them. So a-b and c-d must be opposite edges. The fractions run from 0 to 0.999 in steps
// of a thousandth.
void EFFECTS_randomPointInQuad(float out[3], const float a[3], const float b[3], const float c[3], const float d[3]) {
  const float r1 = static_cast<float>(EFFECTS_random() % 1000) * 0.001f;
  const float r2 = static_cast<float>(EFFECTS_random() % 1000) * 0.001f;
  const float r3 = static_cast<float>(EFFECTS_random() % 1000) * 0.001f;
  for (int32_t i = 0; i < 3; ++i) {
    const float top = a[i] + (b[i] - a[i]) * r1;
    const float bottom = c[i] + (d[i] - c[i]) * r2;
    out[i] = top + (bottom - top) * r3;
  }
}

// Fills q in either case and returns true when the view-space depth is zero or negative; callers
// need the result to tell which side of the camera plane the point is on.
bool EFFECTS_toView(float q[4], const float p[3]) {
  const float v[4] = {p[0], p[1], p[2], 1.0f};
  for (int32_t i = 0; i < 4; ++i) q[i] = mul(v, g_effects.camera.view, i);
  return q[2] <= 0.0f;
}

// Takes the view-space point from EFFECTS_toView and divides by w, which must not be 0. The sign
// of y is flipped so that it grows downwards, as EFFECTS_toScreen expects: a point at the top
// edge, y = 1, becomes -1 and then pixel row 0.
void EFFECTS_project(float n[4], const float q[4]) {
  float r[4];
  for (int32_t i = 0; i < 4; ++i) r[i] = mul(q, g_effects.camera.projection, i);
  r[1] = -r[1];
  const float w = r[3];
  n[0] = r[0] / w;
  n[1] = r[1] / w;
  n[2] = r[2] / w;
  n[3] = 1.0f;
}

// Tests x and y separately on projected corners. Corner a must hold the lower values: the last
// case catches a rectangle wider than the screen, such as -2 to 2, where neither end is inside,
// and it fails if the corners are swapped.
bool EFFECTS_rectOnScreen(const float a[4], const float b[4]) {
  auto overlaps = [](float lo, float hi) {
    return (lo > -1.0f && lo < 1.0f) || (hi > -1.0f && hi < 1.0f) || (lo < -1.0f && hi > 1.0f);
  };
  return overlaps(a[0], b[0]) && overlaps(a[1], b[1]);
}

// Works in place on the result of EFFECTS_project. With a width of 1280, x = 0 becomes 640. Depth
// is remapped so that 0 gives 1000, 0.5 gives 0 and 1 gives -1000.
void EFFECTS_toScreen(float n[4]) {
  const EffectCamera& c = g_effects.camera;
  n[0] = (n[0] + 1.0f) * c.width * 0.5f;
  n[1] = (n[1] + 1.0f) * c.height * 0.5f;
  n[2] = (n[2] - 0.5f) * -2000.0f;
}

float EFFECTS_distanceToCamera(const float p[3]) {
  const float* e = g_effects.camera.eye;
  const float dx = e[0] - p[0], dy = e[1] - p[1], dz = e[2] - p[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A point exactly at the camera has no direction and gives a zero vector instead of a division by
// zero.
void EFFECTS_directionToCamera(float out[3], const float p[3]) {
  const float* e = g_effects.camera.eye;
  const float d = EFFECTS_distanceToCamera(p);
  for (int32_t i = 0; i < 3; ++i) out[i] = d > 0.0f ? (e[i] - p[i]) / d : 0.0f;
}

// Reads the third column of the view matrix, the one that produces view-space z in EFFECTS_toView.
// Moving a point along this axis raises its z, so the points that function accepts lie on the
// opposite side.
void EFFECTS_cameraAxis(float out[3]) {
  const Mat44& v = g_effects.camera.view;
  out[0] = v.m[2];
  out[1] = v.m[6];
  out[2] = v.m[10];
}

// --- Match enter, scene load and unload, the frame ------------------------------------------------------

void EFFECTS_matchEnter() {
  // The release here drops any atlases already loaded, so the scene load has to come after the
  // match enter.
  Effects::RM::SharedDrawArray().Init();
  releaseAtlases();
  EFFECTS_assignStands();
  EFFECTS_loadTeamChoices();
}

void EFFECTS_sceneLoad(const EffectsSceneContext& context) {
  // The limit of 8 is the size of the context's arrays; groups 6 and 7 are then turned down by
  // EFFECTS_addAtlas.
  for (int32_t g = 0; g < context.groupCount && g < 8; ++g)
    for (int32_t j = 0; j < context.objectCounts[g]; ++j)
      if (context.groups[g] != nullptr) EFFECTS_addAtlas(g, context.groups[g][j]);
  // A negative clock marks that there is no previous frame, so the first update after a load gets
  // a step of 0.
  Effects::RM::Registry().lastClock = -1.0f;
  // Runs after the atlases are in place, so an effect can look its textures up in Init.
  forEachEffect([](Effects::RM::Effect* e) { e->Init(); });
}

// The reverse of the load: effects let go of their state while the atlases and the batch still
// exist, and those are freed afterwards.
void EFFECTS_sceneUnload() {
  forEachEffect([](Effects::RM::Effect* e) { e->Reset(); });
  releaseAtlases();
  Effects::RM::SharedDrawArray().Release();
}

// The two sources need not agree, so the value can jump either way when a replay starts or ends;
// the frame update deals with the jumps back.
float EFFECTS_clock() {
  const MatchAssetsLinks& assets = MATCHASSETS_links();
  if (assets.replayPlaying && assets.replayPlaying()) {
    const StadiumLinks& links = STADIUM_links();
    return links.replayPosition ? links.replayPosition() : 0.0f;
  }
  return static_cast<float>(g_aiEngine.matchTick);
}

float EFFECTS_lastDt() { return g_effects.lastDt; }

void EFFECTS_updateAndDrawFirst() {
  // Taken before the particle check, so the camera copy stays current even while the effects are
  // switched off.
  EFFECTS_snapshotCamera();
  if (RM_getParticlesDisabled() != 0) return;
  Effects::RM::EffectRegistry& r = Effects::RM::Registry();
  const float clock = EFFECTS_clock();
  float dt = r.lastClock >= 0.0f ? clock - r.lastClock : 0.0f;
  r.lastClock = clock;
  // Small steps back pass through, so effects must cope with a negative dt: going from 1000 to 990
  // gives -10, while 1000 to 400 would give -600 and becomes 0. Jumps forward are not limited.
  if (dt < kLargestJumpBack) dt = 0.0f;
  g_effects.lastDt = dt;
  // Both lists are updated here, before anything is drawn; the second list only waits for
  // EFFECTS_drawSecond to be rendered. Render is called whatever Update returned, so an effect has
  // to check for itself whether it is enabled.
  forEachEffect([dt](Effects::RM::Effect* e) { e->Update(dt); });
  for (int32_t i = 0; i < r.counts[0]; ++i) r.lists[0][i]->Render();
}

// Draws with the state left by this frame's EFFECTS_updateAndDrawFirst, so it must be called after
// it and does no update of its own.
void EFFECTS_drawSecond() {
  if (RM_getParticlesDisabled() != 0) return;
  Effects::RM::EffectRegistry& r = Effects::RM::Registry();
  for (int32_t i = 0; i < r.counts[1]; ++i) r.lists[1][i]->Render();
}

// --- Cut-scene commands ---------------------------------------------------------------------------------

namespace {

using Effects::RM::Effect;
using Effects::RM::Find;

// The team a goal celebration is about: the incident player's, the other one for variant 2.
int32_t incidentTeam(const EffectsCutsceneContext& c) {
  // A negative team is passed on unchanged; swapping sides would otherwise turn -1 into 2.
  if (c.incidentTeam < 0) return c.incidentTeam;
  return c.variant == 2 ? 1 - c.incidentTeam : c.incidentTeam;
}

// Commands 2, 4 and 18: the stands' confetti and streamers and the camera's confetti.
void celebrationOn(Effect* e, const EffectsCutsceneContext& c, bool camera) {
  if (e == nullptr) return;
  // In situation 4 the leading team celebrates, and a level score (2) switches the effect on for
  // both. Situation 5 follows the incident player's team instead.
  if (c.situation == 4) {
    if (c.leadingTeam == 2) e->SetEnabled(true);
    else e->SetTeamEnabled(0, c.leadingTeam, true);
  } else if (c.situation == 5) {
    e->SetTeamEnabled(0, incidentTeam(c), true);
  } else if (camera) {
    e->SetTeamEnabled(0, 0, true);
  } else {
    e->SetEnabled(true);
  }
}

// Situations 1 and 4 use the pitch balloons, the others the crowd's. When one team is picked, the
// other is switched off explicitly, so balloons from an earlier command do not linger on the wrong
// side.
void balloonsOn(Effect* e, const EffectsCutsceneContext& c) {
  if (e == nullptr) return;
  const uint32_t pitch = EFFECTS_code("ptch"), crowd = EFFECTS_code("crwd");
  if (c.situation == 1) {
    e->SetKindEnabled(pitch, true);
  } else if (c.situation == 4) {
    if (c.leadingTeam == 2) {
      e->SetKindEnabled(pitch, true);
    } else {
      e->SetTeamEnabled(pitch, c.leadingTeam, true);
      e->SetTeamEnabled(pitch, 1 - c.leadingTeam, false);
    }
  } else if (c.situation == 5) {
    const int32_t team = incidentTeam(c);
    e->SetTeamEnabled(crowd, team, true);
    e->SetTeamEnabled(crowd, 1 - team, false);
  } else {
    e->SetKindEnabled(crowd, true);
  }
}

// Does nothing when no effect with that code is registered, so a command for an absent effect is
// harmless.
void setKind(uint32_t effect, const char* kind, bool on) {
  if (Effect* e = Find(effect)) e->SetKindEnabled(EFFECTS_code(kind), on);
}

void setEnabled(uint32_t effect, bool on) {
  if (Effect* e = Find(effect)) e->SetEnabled(on);
}

// Any index other than 0 or 1 addresses both groups.
void setSmallFlagGroups(int32_t index, int32_t value) {
  if (index == 0 || index == 1) {
    SmallFlags_setGroup(index, value);
  } else {
    SmallFlags_setGroup(0, value);
    SmallFlags_setGroup(1, value);
  }
}

}  // namespace

// Commands come in on and off pairs for the most part, and an unknown number is only logged.
void EFFECTS_runCutsceneCommand(int32_t command, const EffectsCutsceneContext& c) {
  const uint32_t balloons = EFFECTS_code("blns"), confetti = EFFECTS_code("conf"), streamers = EFFECTS_code("strm");
  const uint32_t cameraConfetti = EFFECTS_code("lbcf"), fireworks = EFFECTS_code("fwks");
  PRINT_progress("Effects: cut-scene command %d (situation %d, variant %d, index %d)\n", static_cast<int>(command),
                 static_cast<int>(c.situation), static_cast<int>(c.variant), static_cast<int>(c.index));
  switch (command) {
    case 0: balloonsOn(Find(balloons), c); break;
    case 1:
      // Kind 0 stands for any kind, so this one command ends both the pitch and the crowd
      // balloons.
      if (Effect* e = Find(balloons)) e->SetKindEnabled(0, false);
      break;
    case 2: celebrationOn(Find(confetti), c, false); break;
    case 4: celebrationOn(Find(streamers), c, false); break;
    case 18: celebrationOn(Find(cameraConfetti), c, true); break;
    case 3: setEnabled(confetti, false); break;
    case 5: setEnabled(streamers, false); break;
    case 19: setEnabled(cameraConfetti, false); break;
    case 6: GiantFlag_setVisible(true); break;
    case 7: GiantFlag_setVisible(false); break;
    case 8: setSmallFlagGroups(c.index, 1); break;
    case 9: setSmallFlagGroups(c.index, 0); break;
    case 10: setKind(fireworks, "skys", true); break;
    case 11: setKind(fireworks, "skys", false); break;
    case 12: setKind(fireworks, "flrs", true); break;
    case 13: setKind(fireworks, "flrs", false); break;
    // The roof kind has no off command of its own; command 15 addresses the fireworks effect as a
    // whole.
    case 14: setKind(fireworks, "roof", true); break;
    case 15: setEnabled(fireworks, false); break;
    case 16: BEACHBALL_enable(true); break;
    case 17: BEACHBALL_enable(false); break;
    case 20: setKind(balloons, "spwn", true); break;
    case 21: setKind(balloons, "spwn", false); break;
    default: break;
  }
}

// The flags and beach balls are not reached through the registry, so they are switched off one by
// one before the registered effects.
void EFFECTS_endCutscene() {
  GiantFlag_setVisible(false);
  SmallFlags_setGroup(0, 0);
  SmallFlags_setGroup(1, 0);
  BEACHBALL_enable(false);
  Effects::RM::SetEnabledAll(false);
}
