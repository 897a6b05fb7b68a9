// The match render data: the block, its second set-up pass at match entry, the per-frame update, the
// HUD switches, the stands' crowd cycles, the highlight save and restore, and the planar shadows.
#include "scene/match/render_data.h"

#include <cstring>

#include "database/holders.h"
#include "database/match_squads.h"
#include "database/query.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"
#include "match/analysis/notify.h"
#include "match/analysis/stats.h"
#include "match/ball/ball.h"
#include "match/determinism/random.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/players/players.h"
#include "match/rules/clock.h"
#include "match/squads/team_sheet.h"
#include "platform/core/sys.h"
#include "platform/math/vmath.h"
#include "scene/match/scene_calls.h"
#include "scene/match/assets_keys.h"
#include "scene/match/assets_links.h"
#include "scene/match/frame_calls.h"
#include "scene/match/match_assets.h"

// Fills one global block with what a match needs for drawing: people, kits, ball, camera, goal
// ends, stands, score and shadow switches. Set-up writes it at match entry, after which the update
// refreshes it from the replay sample, the camera and the rules state. The crowd's cycle tables
// and each stand's choice of table live outside the block, so a save carries the current frame
// codes but not the cycle positions. Save copies the whole block, and restore replaces it only
// once the copy has passed its checks and its teams are stored. While saved highlights play,
// set-up leaves most of the block as it finds it.
MatchRenderData g_matchRenderData;

// The offsets are a stored format (saved highlights) and a contract with the scene files.
static_assert(offsetof(MatchRenderData, kits) == 832);
static_assert(offsetof(MatchRenderData, looks) == 1424);
static_assert(offsetof(MatchRenderData, shared) == 105200);
static_assert(offsetof(MatchRenderData, faceEditorHighlight) == 121728);
static_assert(offsetof(MatchRenderData, ballMatrix) == 121744);
static_assert(offsetof(MatchRenderData, cameraMatrix) == 122224);
static_assert(offsetof(MatchRenderData, goalEnds) == 122928);
static_assert(offsetof(MatchRenderData, smallFlags) == 123168);
static_assert(offsetof(MatchRenderData, sides) == 133028);
static_assert(offsetof(MatchRenderData, pitchMatrix) == 133296);
static_assert(offsetof(MatchRenderData, savedHomeTeam) == 133500);
static_assert(offsetof(PlayerLook, shadowMatrices) == 3344);
static_assert(offsetof(PlayerLook, shadowLight) == 3628);
static_assert(offsetof(PlayerLook, surname) == 3900);
static_assert(offsetof(PlayerLook, drawnVisible) == 4496);

namespace {

// Optional callbacks into other modules. Each one is tested for null before it is called here, and
// a missing one falls back to a neutral default.
MatchAssetsLinks g_links;
// 0 is idle, 1 means a reload has been asked for, 2 means the asset load pass is open.
int32_t g_reloadState = 0;
MATCHASSETS_POSE_HOOK g_poseHook = nullptr;

// Packs four characters with the first in the highest byte, so "id00" becomes 0x69643030. The
// array of five is four characters and the terminator, so a literal of another length does not
// compile. The casts to uint8_t keep a negative char from spreading its sign bits.
constexpr uint32_t fourcc(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

void identity(float m[16]) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// The translation sits in elements 12 to 14, which is the layout the other matrices of this block
// use as well.
void translated(float m[16], float x, float y, float z) {
  identity(m);
  m[12] = x;
  m[13] = y;
  m[14] = z;
}

// Copies the bytes instead of casting the pointer, which the aliasing rules would not allow.
uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// ---- Crowd cycles: six tables of four slots, a stand points at one.
struct CrowdSlot {
  const uint32_t* frames;
  int32_t frameCount;
  // Frames advanced per step, so 0.10 shows each entry of the cycle for about ten steps.
  float speed;
  // Position in the cycle, counted in frames with a fraction. CROWDMOOD_update keeps it from 0 up
  // to frameCount.
  float time;
};

// The cycle runs up to id03 and back, and the repeated codes hold both ends for three entries. The
// count of 10 is given again in resetCrowdTables and must change with it.
constexpr uint32_t kIdleFrames[10] = {fourcc("id00"), fourcc("id00"), fourcc("id00"), fourcc("id01"), fourcc("id02"),
                                      fourcc("id03"), fourcc("id03"), fourcc("id03"), fourcc("id02"), fourcc("id01")};
// Runs 0 to 7 and back to 1, so that the wrap to entry 0 does not show ex00 twice in a row.
constexpr uint32_t kExcitedFrames[14] = {fourcc("ex00"), fourcc("ex01"), fourcc("ex02"), fourcc("ex03"), fourcc("ex04"),
                                         fourcc("ex05"), fourcc("ex06"), fourcc("ex07"), fourcc("ex06"), fourcc("ex05"),
                                         fourcc("ex04"), fourcc("ex03"), fourcc("ex02"), fourcc("ex01")};
constexpr uint32_t kDejectedFrames[2] = {fourcc("de00"), fourcc("de01")};

// A table number is the kind plus CROWD_HOME_COPY for home stands: 0..2 are the away stands' idle,
// excited and dejected tables, 3..5 the home stands'. An excited home stand thus points at table 1
// + 3 = 4.
enum { CROWD_IDLE = 0, CROWD_EXCITED = 1, CROWD_DEJECTED = 2, CROWD_HOME_COPY = 3 };

CrowdSlot g_crowdTables[6][4];
int32_t g_standTable[4];  // in place of the four pointers: the table each stand points at

void resetCrowdTables() {
  // The four slots of a table differ in speed and start, so they do not change frame together.
  // Every start must lie below the frame count of its kind, which is why the two-frame dejected
  // cycle uses only 0 and 1.
  static constexpr float kSpeeds[3][4] = {{0.09f, 0.10f, 0.11f, 0.12f}, {0.17f, 0.20f, 0.22f, 0.29f},
                                          {0.05f, 0.06f, 0.07f, 0.08f}};
  static constexpr float kStarts[3][4] = {{0, 1, 2, 3}, {0, 2, 5, 8}, {0, 1, 0, 1}};
  static const uint32_t* const kFrames[3] = {kIdleFrames, kExcitedFrames, kDejectedFrames};
  static constexpr int32_t kCounts[3] = {10, 14, 2};
  for (int32_t t = 0; t < 6; ++t)
    for (int32_t s = 0; s < 4; ++s) {
      // Tables 3..5 begin as copies of 0..2.
      const int32_t kind = t % 3;
      g_crowdTables[t][s] = {kFrames[kind], kCounts[kind], kSpeeds[kind][s], kStarts[kind][s]};
    }
}

int32_t homeCrowdTeam() { return g_matchRenderData.teamId[0]; }
int32_t awayCrowdTeam() { return g_matchRenderData.teamId[1]; }

// Which of the stand side flags each stand reads: flag 1, 2, 0, 3 for stands 0..3.
constexpr int32_t kStandFlagOrder[4] = {1, 2, 0, 3};
// The stands' side flags (set: the away team's crowd). The stadium module owns the real flags; until
// it exists, flags 2 and 3 are set, so that stands 1 and 3 hold the away supporters.
constexpr int32_t kStandSideFlags[4] = {0, 0, 1, 1};

bool playingSavedHighlights() { return kPlayingSavedHighlights.Get() != 0; }

}  // namespace

void PlayerDrawFlags::AddDirt() {
  // Both numbers are drawn on every call, even when the area is already at level 2, so each call
  // moves the random sequence on by the same amount.
  const int32_t slot = SIMRAND_get() & 7;
  const int32_t variant = SIMRAND_get() % 3;
  int32_t level = Level(slot);
  int32_t v = Variant(slot);
  // A clean area takes the new variant; a dirty one keeps its own and only grows darker, up to level 2.
  if (level == 0) v = variant;
  // The low four bits hold level x 4 + variant. A clean area hit with variant 2 becomes 1 x 4 + 2
  // = 6, the next hit makes it 10, and further hits leave it at 10. The higher bits of the slot
  // are kept.
  if (level < 2) ++level;
  slots[slot] = (slots[slot] & ~0xF) | level << 2 | v;
}

// Presents two arrays as one run of numbers: the active records first, then the assistants'
// records. Callers must expect null for a number outside the run.
PlayerLook* MATCHASSETS_look(int32_t i) {
  if (i < 0 || i >= MATCHRENDER_LOOKS) return nullptr;
  return i < MATCHRENDER_ACTIVE ? &g_matchRenderData.looks[i] : &g_matchRenderData.assistantLooks[i - MATCHRENDER_ACTIVE];
}

// The structure is copied, so the caller's own need not outlive the call. Passing null clears all
// the links.
void MATCHASSETS_setLinks(const MatchAssetsLinks* links) { g_links = links != nullptr ? *links : MatchAssetsLinks{}; }
const MatchAssetsLinks& MATCHASSETS_links() { return g_links; }

void MATCHASSETS_setPoseHook(MATCHASSETS_POSE_HOOK hook) { g_poseHook = hook; }
MATCHASSETS_POSE_HOOK MATCHASSETS_poseHook() { return g_poseHook; }

void MATCHASSETS_init() { g_matchRenderData.productId = kProductId.Get(); }

// ---------------------------------------------------------------------------------------------------
// Second set-up pass

void MATCHASSETS_setupMatch() {
  MatchRenderData& d = g_matchRenderData;
  d.value133508 = 0;
  d.secondPass = 1;
  // The team ids first: the stands' supporters below are read from them.
  const TeamSheet* home = TEAMSHEET_get(0);
  const TeamSheet* away = TEAMSHEET_get(1);
  // A side without a team sheet gets team 0, and the stand and effect choices below then work from
  // that id.
  d.teamId[0] = home != nullptr ? home->teamId : 0;
  d.teamId[1] = away != nullptr ? away->teamId : 0;
  if (!playingSavedHighlights()) {
    d.gameNumber = kGameNumber.Get();
    d.activeRecords = MATCHRENDER_ACTIVE;
    d.night = kLighting.Get() == 2 ? 1 : 0;
    d.cornerFlags = kCornerFlagsOption.Get();

    // The people, side by side: home players, away players, then the referee and his assistants.
    int32_t next = 0;
    for (int32_t side = 0; side < 3; ++side) {
      int32_t count = 3;
      if (side < 2) {
        const AiTeam* team = TEAM_get(side);
        count = team != nullptr ? TEAM_countedPlayers(team) : 0;
        d.onPitch[side] = count;
        const TeamSheet* sheet = TEAMSHEET_get(side);
        // The clear provides the terminator: strncpy writes none when the name fills all the
        // characters it may copy.
        std::memset(d.sides[side].name, 0, sizeof d.sides[side].name);
        if (sheet != nullptr) {
          // Cut to the 63 characters the field holds, always terminated.
          std::strncpy(d.sides[side].name, sheet->longName.c_str(), sizeof d.sides[side].name - 1);
        }
      }
      for (int32_t k = 0; k < count && next < MATCHRENDER_LOOKS; ++k, ++next) {
        PlayerLook* look = MATCHASSETS_look(next);
        look->side = side;
        look->index = k;
        // Officials have side 2 but take kit side 0, because a kit side may only be 0 or 1, as the
        // check in checkBlock demands.
        look->kitSide = side < 2 ? side : 0;
        MATCHASSETS_setupLook(look, true);
      }
    }

    d.officials = 3;
    static constexpr float kLevelOfDetail[18] = {-1.0f, 1.0f,  1.2f, 0.5f,  0.6f, 0.25f, 0.3f,  0.0f,  -1.0f,
                                                 0.7f,  0.9f, 0.25f, 0.3f,  0.0f, -1.0f, -1.0f, -0.8f, 0.0f};
    d.shared.frontEndMarker = -1000;
    std::memcpy(d.shared.levelOfDetail, kLevelOfDetail, sizeof kLevelOfDetail);
    d.shared.assistantsShown = 0;
    d.shared.refereeShown = g_aiEngine.refereeShown != 0 ? 1 : 0;
    // Both goal ends lie at the same distance from the centre along z, with opposite signs.
    const float m = g_fieldGeometry.halfLength - g_fieldGeometry.goalConstants[3] * 0.5f;
    translated(d.goalEnds[0].matrix, 0.0f, 0.0f, m);
    translated(d.goalEnds[1].matrix, 0.0f, 0.0f, -m);
    int32_t netStyle = 0;
    // The stadium model is asked first and wins over the light: model 13 under lighting set 0 gets
    // style 3, not 2. Lighting sets that no branch names keep style 0.
    if (d.stadiumModel == 13 || d.stadiumModel == 23) netStyle = 3;
    else if (d.lightingSet == 0 || d.lightingSet == 2) netStyle = 2;
    else if (d.lightingSet == 3 || d.lightingSet == 5) netStyle = 1;
    for (GoalEnd& g : d.goalEnds) {
      g.staticNet = 1;
      g.netStyle = netStyle;
      g.value108 = -124;
      // The stadium's shadow values belong to the clear day's light only.
      if (d.lightingSet != 1) g.shadow = 0;
    }

    d.value122352 = -165;
    d.stadiumView = -130;
    d.byte133384 = 0;
    // The demo setting forces the wear to 0, but an existing kPitchWearLevel is applied afterwards
    // and overrides both the demo and the option.
    d.pitchWear = kDemoVar.Get() != 0 ? 0 : kPitchWearOption.Get();
    if (kPitchWearLevel.Exists()) d.pitchWear = kPitchWearLevel.Get();
    // Under a roof, lighting set 2 is replaced by 0 and set 5 by 3 for the pitch alone. The
    // block's own lightingSet does not change, so the net style still follows the original.
    d.pitchLighting = d.lightingSet;
    if (d.hasRoof != 0) {
      if (d.lightingSet == 2) d.pitchLighting = 0;
      else if (d.lightingSet == 5) d.pitchLighting = 3;
    }

    identity(d.pitchMatrix);
    for (int32_t s = 0; s < 4; ++s)
      d.standTeamIds[s] = kStandSideFlags[kStandFlagOrder[s]] != 0 ? d.teamId[1] : d.teamId[0];
    const FieldGeometry& f = g_fieldGeometry;
    const int32_t ints[2] = {864, 288};
    // The array holds raw 32-bit words of mixed type: entries 3 and 5 are plain integers, the
    // others the bits of floats. A plain 0 serves for both, since 0.0f has all bits clear. A
    // reader must know the type of each entry.
    d.pitchGeometry[0] = floatBits(f.width);
    d.pitchGeometry[1] = floatBits(f.length);
    d.pitchGeometry[2] = floatBits(2112.0f);
    d.pitchGeometry[3] = static_cast<uint32_t>(ints[0]);
    d.pitchGeometry[4] = floatBits(960.0f);
    d.pitchGeometry[5] = static_cast<uint32_t>(ints[1]);
    d.pitchGeometry[6] = floatBits(480.0f);
    d.pitchGeometry[7] = floatBits(48.0f);
    d.pitchGeometry[8] = floatBits(48.0f);
    d.pitchGeometry[9] = 0;
    d.pitchGeometry[10] = 0;
    d.pitchGeometry[11] = floatBits(-f.halfLength);
    d.pitchGeometry[12] = 0;
    d.pitchGeometry[13] = 0;
    d.pitchGeometry[14] = floatBits(f.halfLength);
    d.bannerCode = fourcc("bann");
    static constexpr float kBallFloats[6] = {-1.0f, 4.5f, 4.7f, 0.4f, 0.5f, 0.0f};
    std::memcpy(d.ballFloats, kBallFloats, sizeof kBallFloats);
    d.ballType = home != nullptr ? home->ballType : 0;
    MATCHASSETS_setShadowFlags();
    d.ballOne = 1;

    // The remainder runs 0..100, so the value goes from 0.00 to 1.00 with both ends included; a
    // remainder of 37 gives 0.37.
    for (int32_t i = 0; i < MATCHRENDER_ACTIVE; ++i)
      d.looks[i].random = static_cast<float>(MATH_rand() % 101) * 0.01f;
    PRINT_progress("Match look: home kit type %d, away kit type %d, goalkeeper kits %d and %d, referee kit %d, "
                   "lighting set %d, stadium model %d, %d people dressed\n",
                   d.kits[KIT_HOME].kitType, d.kits[KIT_AWAY].kitType, d.kits[KIT_HOME_KEEPER].teamId,
                   d.kits[KIT_AWAY_KEEPER].teamId, d.kits[KIT_OFFICIALS].teamId, d.lightingSet, d.stadiumModel, next);
  }

  d.setUp = 1;
  BEACHBALL_setStates(d.beachBalls, 4);
  // One draw serves both entries, so exactly one of them is 1: a draw of 5 gives 1 and 0, a draw
  // of 6 gives 0 and 1.
  const uint32_t r = MATH_rand();
  d.randomBit[0] = static_cast<int32_t>(r % 2);
  d.randomBit[1] = static_cast<int32_t>((r + 1) % 2);
  for (int32_t s = 0; s < 2; ++s) {
    d.teamEffectAsset[s] = MATCHASSETS_teamEffectAsset(d.teamId[s]);
    // A choice of at least 1 is guaranteed: 1 when the link is missing, and any lower answer is
    // raised to 1.
    int32_t confetti = g_links.effectChoice != nullptr ? g_links.effectChoice(s, "confetti") : 1;
    int32_t streamers = g_links.effectChoice != nullptr ? g_links.effectChoice(s, "streamers") : 1;
    d.confetti[s] = confetti < 1 ? 1 : confetti;
    d.streamers[s] = streamers < 1 ? 1 : streamers;
  }
  // While saved highlights play, the stand teams were not rewritten above, so these assets follow
  // the ids already in the block.
  for (int32_t s = 0; s < 4; ++s)
    d.standEffectAssets[s] = MATCHASSETS_teamEffectAsset(d.standTeamIds[s]);
  for (uint32_t& code : d.stadiumVariantCodes) code = fourcc("ltr0");
  d.stadiumVariantAdvance = 0;
  d.zero133236 = 0.0f;
  // Must come after the team ids are set, because it decides from them which stands belong to the
  // home team.
  CROWDMOOD_setup();

  // With a practice mode above 1 this call registers no handler and leaves the stands on the idle
  // tables chosen just above.
  if (kPracticeMode.Get() <= 1) MATCHEVENT_register(MEV_CROWD_MOOD, 4, CROWDMOOD_onEvent);
}

void MATCHASSETS_setShadowFlags() {
  MatchRenderData& d = g_matchRenderData;
  // The first switch is a count of lights: 2 turns on lights 0 and 1 and leaves 2 and 3 off, 0
  // turns all four off, and 4 or more turns all on. The ball follows the same count but also needs
  // the second switch to be 0.
  const int32_t hard = d.shadowSwitches[0];
  for (int32_t i = 0; i < MATCHRENDER_ACTIVE; ++i)
    for (int32_t l = 0; l < 4; ++l) d.looks[i].shadowLight[l] = hard > l ? 1 : 0;
  for (int32_t l = 0; l < 4; ++l) d.ballShadowLights[l] = l < hard && d.shadowSwitches[1] == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------
// Per-frame update

int32_t MATCHASSETS_getReloadState() { return g_reloadState; }

// A request passes through states 1 and 2 and back to 0 within one call, so a reload asked for
// between two updates is done at the start of the next one.
void MATCHASSETS_serviceReload() {
  if (g_reloadState == 0) return;
  if (g_reloadState == 1) {
    RM_beginAssetLoad();
    g_reloadState = 2;
  }
  // The asset pass ends once the loader has delivered; the loader is pumped by the render manager's
  // pass itself, so here it ends at once.
  RM_endAssetLoad();
  // The refreshes are asked for after the load pass has ended, one for each of the 22 player
  // numbers.
  for (int32_t i = 0; i < 22; ++i) RMPlayer_requestRefresh(i);
  g_reloadState = 0;
}

// Repeated requests merge into one. A request made while the pass is open is dropped, so that the
// pass cannot be begun a second time.
void MATCHASSETS_requestReload() {
  if (g_reloadState != 2) g_reloadState = 1;
}

// The order matters: the camera view is settled before the camera matrix, and the sample's
// positions are stored before the world matrices are built from them. Without a sample, people and
// ball keep their last positions.
void MATCHASSETS_update() {
  MatchRenderData& d = g_matchRenderData;
  MATCHASSETS_serviceReload();

  // The camera view: the camera's own output while a replay or a choreography plays or the view is
  // held, else the view recorded with the replay sample.
  MatchAssetsSample sample;
  const bool haveSample = g_links.replaySample != nullptr && g_links.replaySample(&sample);
  // Mode 3, a running replay or camera situation 31 selects the live camera. Any one of them is
  // enough.
  const bool fromCamera = (g_links.presentationMode != nullptr && g_links.presentationMode() == 3) ||
                          (g_links.replayPlaying != nullptr && g_links.replayPlaying()) ||
                          (g_links.cameraSituation != nullptr && g_links.cameraSituation() == 31);
  float view[12] = {};
  bool haveView = false;
  // When the live camera is chosen but gives no view, the sample's view is not used in its place.
  if (fromCamera) haveView = g_links.cameraView != nullptr && g_links.cameraView(view);
  else if (haveSample) {
    std::memcpy(view, sample.cameraView, sizeof view);
    haveView = true;
  }
  // The debug camera receives the current view as its starting point, or zeros if there is none.
  // It works in its own buffer, so a false answer leaves the chosen view as it was; a true answer
  // replaces it and stops a cut scene.
  if (g_links.debugCameraView != nullptr) {
    float debugView[12];
    if (haveView) std::memcpy(debugView, view, sizeof view);
    else std::memset(debugView, 0, sizeof debugView);
    if (g_links.debugCameraView(debugView, kLockDebugCamera.Get() == 0)) {
      if (g_links.stopCutScene != nullptr) g_links.stopCutScene();
      std::memcpy(view, debugView, sizeof view);
      haveView = true;
    }
  }
  if (haveView) {
    // The camera's order (eye, target, lens, roll, near, far, heading, pitch) to the block's.
    for (int32_t i = 0; i < 6; ++i) d.cameraView[i] = view[i];
    // The block's order from entry 6 on is heading, pitch, roll, lens, near, far. When no view was
    // found this whole step is skipped and the block keeps the previous frame's view.
    d.cameraView[6] = view[10];
    d.cameraView[7] = view[11];
    d.cameraView[8] = view[7];
    d.cameraView[9] = view[6];
    d.cameraView[10] = view[8];
    d.cameraView[11] = view[9];
  }

  if (haveSample) {
    for (int32_t i = 0; i < 22; ++i) {
      PlayerLook& look = d.looks[i];
      // A record finds its sample entry by its side and index, not by its place in the array. The
      // two tests keep officials out and hold the index inside the 11 positions of a side.
      if (look.side != 0 && look.side != 1) continue;
      if (look.index < 0 || look.index > 10) continue;
      const float* p = look.side == 0 ? sample.homePositions[look.index] : sample.awayPositions[look.index];
      std::memcpy(look.position, p, sizeof look.position);
    }
    std::memcpy(d.looks[22].position, sample.refereePosition, sizeof d.looks[22].position);
    d.ballPosition[0] = sample.ballPosition[0];
    // Raised by the ball's radius: a recorded height of 0 puts the ball matrix one radius above
    // the ground.
    d.ballPosition[1] = sample.ballPosition[1] + g_ballSim.radius;
    d.ballPosition[2] = sample.ballPosition[2];
    Quat q;
    q.x = sample.ballRotation[0];
    q.y = sample.ballRotation[1];
    q.z = sample.ballRotation[2];
    q.w = sample.ballRotation[3];
    Matrix4 rotation;
    QUAT_toMatrix(&rotation, &q);
    // Transposed, with the raised ball position as translation.
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < 3; ++c) d.ballMatrix[r * 4 + c] = rotation.m[c * 4 + r];
    d.ballMatrix[3] = d.ballMatrix[7] = d.ballMatrix[11] = 0.0f;
    d.ballMatrix[12] = d.ballPosition[0];
    d.ballMatrix[13] = d.ballPosition[1];
    d.ballMatrix[14] = d.ballPosition[2];
    d.ballMatrix[15] = 1.0f;
  }
  // Follows the eye in x and z but stays at height 0, whatever the height of the camera.
  translated(d.cameraMatrix, d.cameraView[0], 0.0f, d.cameraView[2]);

  MATCHASSETS_updateHudSwitches();
  const bool openPlay = g_aiEngine.gameState == 9;
  if (!openPlay) MATCHASSETS_syncLineUps();
  // The crowd's frame codes stand still in open play. An event may change a stand's table
  // meanwhile, but the new codes appear only at the first update outside state 9.
  if (!openPlay) CROWDMOOD_update();

  for (int32_t i = 0; i < MATCHRENDER_ACTIVE; ++i) {
    PlayerLook& look = d.looks[i];
    // Taken after the line-up sync, so a change of visibility made there counts in the same frame.
    look.drawnVisible = look.visible;
    translated(look.world, look.position[0], look.position[1], look.position[2]);
  }
}

void MATCHASSETS_updateHudSwitches() {
  MatchRenderData& d = g_matchRenderData;
  const int32_t state = g_aiEngine.gameState;
  const int32_t mode = g_links.presentationMode != nullptr ? g_links.presentationMode() : 0;
  const bool cut = g_links.cutScenePlaying != nullptr && g_links.cutScenePlaying();
  const bool stateShowsHud = (state >= 1 && state <= 6) || state == 9;
  // The presentation modes 1, 2 and 3, a cut scene, or a state outside 1..6 and 9 each hide the
  // HUD on their own.
  const bool hidden = cut || mode == 1 || mode == 2 || mode == 3 || !stateShowsHud;

  const bool notesAllowed = g_links.notificationsAllowed == nullptr || g_links.notificationsAllowed();
  // The row count is also held to the array's size. A countdown of 0 marks a row as finished, so
  // setting it to 0 ends the notification early. Kinds 0 and 3 go with the HUD, kinds 1 and 2 with
  // the notification permission, and other kinds run on.
  for (int32_t i = 0; i < g_notify.rowCount && i < NOTIFY_ROWS; ++i) {
    Notification& row = g_notify.rows[i];
    if (row.countdown == 0) continue;
    const bool hudKind = row.kind == 0 || row.kind == 3;
    const bool flowKind = row.kind == 1 || row.kind == 2;
    if ((hudKind && hidden) || (flowKind && !notesAllowed)) row.countdown = 0;
  }

  // Leaves states 2, 3, 5 and 9 for the time display. The radar is narrower still and needs state
  // 3 or 9.
  const bool indicators = kVisualIndicators.Get() != 0 && !hidden && state != 6 && state != 4 && state != 1;
  d.timeShown = indicators && kTimeDisplay.Get() != 0 ? 1 : 0;
  d.radarShown = indicators && kRadarOption.Get() != 0 && (state == 9 || state == 3) ? 1 : 0;
  int32_t shown = 0, added = 0;
  MATCH_getClock(&shown, &added);
  d.clock[0] = shown;
  d.clock[1] = added;
  for (int32_t s = 0; s < 2; ++s) {
    const TeamSheet* sheet = TEAMSHEET_get(s);
    d.sides[s].goals = sheet != nullptr ? sheet->stats[STAT_GOALS] : 0;
  }
}

// ---------------------------------------------------------------------------------------------------
// Crowd cycles

void CROWDMOOD_setup() {
  // Every stand starts idle, home stands on table 3 and the others on table 0. The first frame
  // codes are written here so that they are valid before the first crowd update. If both teams
  // have the same id, every stand counts as home.
  MatchRenderData& d = g_matchRenderData;
  resetCrowdTables();
  for (int32_t s = 0; s < 4; ++s) {
    d.crowdFrameCodes[s][0] = fourcc("id00");
    d.crowdFrameCodes[s][1] = fourcc("id01");
    d.crowdFrameCodes[s][2] = fourcc("id02");
    d.crowdFrameCodes[s][3] = fourcc("id03");
    d.crowdTeamIds[s] = kStandSideFlags[kStandFlagOrder[s]] != 0 ? awayCrowdTeam() : homeCrowdTeam();
    g_standTable[s] = CROWD_IDLE + (d.crowdTeamIds[s] == homeCrowdTeam() ? CROWD_HOME_COPY : 0);
  }
  RM_requestAssetRefresh();
}

void CROWDMOOD_onEvent(int32_t, void* payload) {
  MatchRenderData& d = g_matchRenderData;
  // The payload's first four bytes are the mood: 0, 1, 2 set the home stands excited, idle,
  // dejected, and 3, 4, 5 do the same for the away stands. Any other value, or a null payload,
  // returns all stands to idle. A mood for one team leaves the other team's stands as they are, so
  // 2 moves home stands to table 5 only.
  int32_t k = -1;
  if (payload != nullptr) std::memcpy(&k, payload, sizeof k);
  const int32_t home = homeCrowdTeam(), away = awayCrowdTeam();
  for (int32_t s = 0; s < 4; ++s) {
    const int32_t team = d.crowdTeamIds[s];
    if (k >= 0 && k <= 2) {
      if (team == home) g_standTable[s] = k == 0 ? CROWD_EXCITED + CROWD_HOME_COPY : k == 1 ? CROWD_IDLE + CROWD_HOME_COPY
                                                                                         : CROWD_DEJECTED + CROWD_HOME_COPY;
    } else if (k >= 3 && k <= 5) {
      if (team == away) {
        const int32_t kind = k == 3 ? CROWD_EXCITED : k == 4 ? CROWD_IDLE : CROWD_DEJECTED;
        // The home copy is reached here only when both teams share one id.
        g_standTable[s] = kind + (team == home ? CROWD_HOME_COPY : 0);
      }
    } else {
      g_standTable[s] = CROWD_IDLE + (team == home ? CROWD_HOME_COPY : 0);
    }
  }
}

void CROWDMOOD_update() {
  MatchRenderData& d = g_matchRenderData;
  if (d.crowdAnimation == 0) return;
  // Without the link each call counts as one step. During a cut scene the step is also scaled,
  // when a scale is provided.
  float step = g_links.frameSteps != nullptr ? static_cast<float>(g_links.frameSteps()) : 1.0f;
  if (g_links.cutScenePlaying != nullptr && g_links.cutScenePlaying() && g_links.cutSceneScale != nullptr)
    step *= g_links.cutSceneScale();
  // All six tables advance, including those no stand uses, so a stand that switches joins a cycle
  // already in motion. Stands on the same table stay in step.
  for (auto& table : g_crowdTables)
    for (CrowdSlot& slot : table) {
      const float count = static_cast<float>(slot.frameCount);
      // Excited slot 3 starts at 8 and gains 0.29 a step; after 21 steps it is at about 14.09 and
      // wraps to 0.09. A time 64 turns or more away from 0 restarts at 0, which bounds the loops
      // below.
      slot.time += step * slot.speed;
      // A huge step would take many turns: wrap by whole turns first.
      if (slot.time >= count * 64.0f || slot.time <= -count * 64.0f) slot.time = 0.0f;
      while (slot.time >= count) slot.time -= count;
      while (slot.time < 0.0f) slot.time += count;
    }
  for (int32_t s = 0; s < 4; ++s) {
    const CrowdSlot* table = g_crowdTables[g_standTable[s]];
    for (int32_t k = 0; k < 4; ++k) {
      const CrowdSlot& slot = table[k];
      int32_t frame = static_cast<int32_t>(slot.time);
      // Guards against rounding: a tiny negative time plus the count can round to exactly the
      // count, one past the last frame.
      if (frame < 0 || frame > slot.frameCount - 1) frame = 0;
      d.crowdFrameCodes[s][k] = slot.frames[frame];
    }
  }
}

// Answers -1 for an unknown stand, which is never a table number.
int32_t CROWDMOOD_standTable(int32_t stand) { return stand >= 0 && stand < 4 ? g_standTable[stand] : -1; }
float CROWDMOOD_slotTime(int32_t stand, int32_t slot) {
  if (stand < 0 || stand >= 4 || slot < 0 || slot >= 4) return 0.0f;
  return g_crowdTables[g_standTable[stand]][slot].time;
}

// ---------------------------------------------------------------------------------------------------
// Highlight save and restore

int32_t MATCHASSETS_getSaveSize() { return MATCHRENDER_SIZE; }

void MATCHASSETS_save(uint8_t* destination) {
  MatchRenderData& d = g_matchRenderData;
  // The team ids are stamped into the live block just before the copy, because restore checks them
  // and puts them back. The destination must have room for the whole block.
  d.savedHomeTeam = kHomeTeam.Get();
  d.savedAwayTeam = kAwayTeam.Get();
  std::memcpy(destination, &d, sizeof d);
}

namespace {

bool terminated(const char* s, size_t n) { return std::memchr(s, 0, n) != nullptr; }

bool teamExists(int32_t teamId) {
  DB::Interface* db = DB::GetGameDb();
  // Without a database no team can be confirmed, so every restore is refused.
  if (db == nullptr) return false;
  return db->Query("teams").Where(DB::EqualsCondition("teamid", teamId)).Execute().GetNumRows() > 0;
}

bool colourOk(int32_t id) { return id >= 0 && id <= 64; }

// Why a block from a save cannot be used, or null.
const char* checkBlock(const MatchRenderData& b) {
  if (!teamExists(b.savedHomeTeam)) return "the home team is not in the game database";
  if (!teamExists(b.savedAwayTeam)) return "the away team is not in the game database";
  if (b.scoreStyle < 0 || b.scoreStyle > 8) return "the score-display style is outside 0..8";
  if (b.homeZone < 0 || b.homeZone > 6) return "the home zone is outside 0..6";
  if (b.lightingSet < 0 || b.lightingSet > 7) return "the lighting set is outside 0..7";
  if (b.onPitch[0] < 0 || b.onPitch[0] > 11 || b.onPitch[1] < 0 || b.onPitch[1] > 11)
    return "a side's players on the pitch are outside 0..11";
  // Each kit record is checked in full, whether or not a person wears it.
  for (const KitRecord& k : b.kits) {
    const int32_t colours[] = {k.jerseyColour[0], k.jerseyColour[1], k.jerseyColour[2], k.reservedColourA,
                               k.nameColour,      k.shortsColour[0], k.shortsColour[1], k.shortsColour[2],
                               k.reservedColourB, k.sockColour[0],   k.sockColour[1]};
    for (int32_t c : colours)
      if (!colourOk(c)) return "a kit colour id is outside 0..64";
  }
  for (const SideText& s : b.sides)
    if (!terminated(s.name, sizeof s.name)) return "a team name is not terminated";
  for (int32_t i = 0; i < MATCHRENDER_ACTIVE; ++i) {
    const PlayerLook& l = b.looks[i];
    if (l.kitIndex < 0 || l.kitIndex > 4) return "a person's kit index is outside 0..4";
    if (l.side < 0 || l.side > 2) return "a person's side is outside 0..2";
    if (l.kitSide < 0 || l.kitSide > 1) return "a person's kit side is outside 0..1";
    // With 11 slots a side, home fills 0..10 and away 11..21. An index of 11 on side 0 would land
    // on the away side's first slot.
    if (l.index < 0 || l.index > 10) return "a person's index is outside 0..10";
    // The officials are the referee and his two assistants; a record's side and index also name its
    // slot in the replay's poses (11 x side + index), which has room for 25.
    if (l.side == 2 && l.index > 2) return "an official's index is outside 0..2";
    if (!terminated(l.surname, sizeof l.surname) || !terminated(l.fullName, sizeof l.fullName))
      return "a person's name is not terminated";
  }
  return nullptr;
}

// Writes "HOME_TEAM" and "AWAY_TEAM"; when either does not take (a full tunables table refuses a new
// key), both are put back as they were and the answer is false.
bool storeTeams(int32_t home, int32_t away) {
  Mirelin& db = Mirelin::Instance();
  const char* const keys[2] = {kHomeTeam.Key(), kAwayTeam.Key()};
  const int32_t values[2] = {home, away};
  int32_t before[2] = {0, 0};
  bool existed[2] = {false, false};
  bool stored = true;
  for (int32_t i = 0; i < 2; ++i) {
    // The old value, and whether there was one, must be read before the write, or there would be
    // nothing to put back.
    existed[i] = db.GetIntIf(keys[i], &before[i]);
    db.SetInt(keys[i], values[i]);
    int32_t now = 0;
    // Reading the key back is how a refused write is noticed.
    if (!db.GetIntIf(keys[i], &now) || now != values[i]) stored = false;
  }
  if (stored) return true;
  // Both keys are undone even if only one failed, so the two teams never come from different
  // matches. A key that did not exist is removed, not set to 0, so that it reads as absent again.
  for (int32_t i = 0; i < 2; ++i) {
    if (existed[i]) db.SetInt(keys[i], before[i]);
    else db.Remove(keys[i]);
  }
  return false;
}

}  // namespace

bool MATCHASSETS_restore(const uint8_t* source, int32_t size, const char** error) {
  const char* why = nullptr;
  // The block is checked in a copy: a refused block leaves the live one untouched.
  static MatchRenderData incoming;
  // A larger buffer is accepted and only the first part, the size of the block, is read.
  if (source == nullptr || size < MATCHRENDER_SIZE) {
    why = "the saved block is shorter than the match render data";
  } else {
    std::memcpy(&incoming, source, sizeof incoming);
    why = checkBlock(incoming);
  }
  // The teams go back first: a highlight whose teams cannot be stored would play with another match's
  // teams, so it is refused rather than taken half.
  if (why == nullptr && !storeTeams(incoming.savedHomeTeam, incoming.savedAwayTeam))
    why = "the teams could not be stored in the tunables";
  if (why != nullptr) {
    PRINT_alert("MATCHASSETS_restore - %s: the highlight is refused\n", why);
    // The text is a string literal, so the caller must not free it. On success the pointer is set
    // to null.
    if (error != nullptr) *error = why;
    return false;
  }
  // Comes last, after every step that can fail.
  g_matchRenderData = incoming;
  if (error != nullptr) *error = nullptr;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Planar shadows

void MATCHASSETS_planarShadowMatrix(float sx, float sz, const float p[3], float out[16]) {
  // For row vectors, with the translation in the last row. A point's height above the ground is
  // multiplied by sx and sz and added to x and z, and its own height becomes 0. With sx 0.5 and p
  // at (10, 2, 0), the model's origin lands at x = 11 and a point 2 higher at x = 12.
  const float rows[16] = {1.0f, 0.0f, 0.0f, 0.0f, sx, 0.0f, sz, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                          sx * p[1] + p[0], 0.0f, sz * p[1] + p[2], 1.0f};
  std::memcpy(out, rows, sizeof rows);
}

void MATCHASSETS_shadowMatrixFromLight(int32_t light, const float p[3], float out[16]) {
  // Zero slopes drop the shadow straight down; they remain for a light number outside 0..3 or a
  // light without height.
  float sx = 0.0f, sz = 0.0f;
  if (light >= 0 && light < 4) {
    const float* L = g_matchRenderData.hardLightPosition[light];
    if (g_matchRenderData.night != 0) {
      // A light at or below the model casts no shadow onto the ground: the shadow stays flat under it.
      const float dy = L[1] - p[1];
      if (dy > 0.0f) {
        // At night the light is a point, so the slope depends on where the model stands. A light
        // at (0, 20, 0) and a model at (10, 0, 0) give sx = 0.5, and the shadow leans away from
        // the light.
        sx = -(L[0] - p[0]) / dy;
        sz = -(L[2] - p[2]) / dy;
      }
    } else if (L[1] > 0.0f) {
      // By day the position serves as a direction from the origin, so every model gets the same
      // slope: (-3, 6, 0) gives sx = 0.5 everywhere.
      sx = -L[0] / L[1];
      sz = -L[2] / L[1];
    }
  }
  MATCHASSETS_planarShadowMatrix(sx, sz, p, out);
}
