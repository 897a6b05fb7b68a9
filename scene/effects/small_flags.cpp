/*
 * Places the small crowd flags, chooses which are shown and animates them. SmallFlags_place writes
 * the records in the match render data, and SmallFlags_enterMatch must follow it, because it saves
 * their shown words as the set SmallFlags_choose picks from. SmallFlags_initInstance then gives a
 * flag its matrix and one of three variants, and SmallFlags_drawInstance poses, advances and
 * lights it. Flags of one variant share a frame and a bone palette in g_sf. Match events and
 * drawing both set the two group switches.
 */
#include "scene/effects/small_flags.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "animation/pose_driver.h"
#include "foundation/tunables/mirelin.h"
#include "match/core/event_bus.h"
#include "match/core/match_events.h"
#include "match/rules/rules.h"
#include "platform/core/sys.h"
#include "scene/effects/effects.h"
#include "scene/effects/tags.h"
#include "scene/graph/lighting.h"
#include "scene/graph/models.h"
#include "scene/graph/render_config.h"
#include "scene/match/assets_links.h"
#include "scene/match/render_data.h"
#include "scene/match/render_manager.h"

namespace {

constexpr const char* kPercentageKey = "RMCONFIG_DATA/SMALLFLAG_ENABLED_PERCENTAGE";
constexpr float kSpeeds[SMALLFLAGS_VARIANTS] = {0.3f, 0.5666667f, 0.8333334f};
// Indexed by side, 0 for home and 1 for away. It limits only the placing; each side owns a block
// of 15 records all the same.
constexpr int32_t kLimits[2] = {SMALLFLAGS_PER_GROUP, SMALLFLAGS_AWAY_LIMIT};

// The colour serves only to derive the brightness in SmallFlags_place. The order of the rows
// counts too: the lit stands come first and use up a side's limit before the shaded ones.
struct TagGroup {
  const char* name;
  int32_t stand;
  uint8_t colour[3];
};
constexpr TagGroup kTagGroups[8] = {
    {"PoleFlagLitA", 0, {128, 128, 128}},  {"PoleFlagLitB", 1, {128, 128, 128}},
    {"PoleFlagLitC", 2, {128, 128, 128}},  {"PoleFlagLitD", 3, {128, 128, 128}},
    {"PoleFlagShadA", 0, {32, 32, 32}},    {"PoleFlagShadB", 1, {32, 32, 32}},
    {"PoleFlagShadC", 2, {32, 32, 32}},    {"PoleFlagShadD", 3, {32, 32, 32}},
};

// The state common to all flags of a variant. A currentFrame of -1 means that no start frame has
// been picked; lastApplied is the frame last posed, so that a frame is not posed again for each
// flag. The address of block is handed to the instances, so it has to stay put; its 896 bytes are
// 14 matrices of 16 floats.
struct VariantAnimation {
  float currentFrame = -1.0f;
  int32_t lastTick = 0;
  float lastApplied = -1.0f;
  uint8_t block[896] = {};  // the instances' user value
};

// savedShown keeps the placed set apart from the records' shown words, which every choice
// overwrites. hiddenTeam is 0 for home, 1 for away and -1 for neither.
struct SmallFlagsModule {
  int32_t placed[2] = {};
  int32_t savedShown[2][SMALLFLAGS_PER_GROUP] = {};
  bool litDone[2][SMALLFLAGS_PER_GROUP] = {};
  int32_t hiddenTeam = -1;
  int32_t alwaysAnimate = 1;
  int32_t percentage = 0;
  VariantAnimation animation[SMALLFLAGS_VARIANTS];
  SmallFlagsAnimation poses;
};
SmallFlagsModule g_sf;

// Clearing the top bit keeps the value non-negative, so that a remainder of it can serve as an
// index.
int32_t randomUnsigned() { return static_cast<int32_t>(MATH_rand() & 0x7FFFFFFFu); }

int32_t* groupSwitch(int32_t group) { return &g_matchRenderData.flagsShared[group != 0 ? 1 : 0]; }

// The inverse of SmallFlags_record. A pointer outside the records gives -1, on which
// SmallFlags_drawInstance does nothing.
int32_t recordIndex(const SmallFlagRecord* record) {
  const SmallFlagRecord* first = SmallFlags_record(0);
  const ptrdiff_t i = record - first;
  return i >= 0 && i < 2 * SMALLFLAGS_PER_GROUP ? static_cast<int32_t>(i) : -1;
}

// Multiplies m by a rotation on the right, m = m * r, with the angle in whole turns. p and q are
// the two axes other than the turning one, and p turns towards q: 0.25 about axis 2 puts 1 in r[1]
// and -1 in r[4], which takes x to y.
void turn(float m[16], int32_t axis, float turns) {
  const float a = turns * MATH_TWOPI, c = std::cos(a), s = std::sin(a);
  float r[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const int32_t p = axis == 0 ? 1 : 0, q = axis == 2 ? 1 : 2;
  r[p * 4 + p] = c;
  r[p * 4 + q] = s;
  r[q * 4 + p] = -s;
  r[q * 4 + q] = c;
  // Each row of the product reads a whole row of m, so the result is gathered apart and copied
  // back at the end.
  float out[16];
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j)
      out[i * 4 + j] = m[i * 4] * r[j] + m[i * 4 + 1] * r[4 + j] + m[i * 4 + 2] * r[8 + j] + m[i * 4 + 3] * r[12 + j];
  std::memcpy(m, out, sizeof out);
}

int32_t nowTick() { return static_cast<int32_t>(EFFECTS_clock()); }

// The waving animation: the pose driver's flag unless a test put its own in place.
int32_t frameCount(SGSM::ModelInstance* instance) {
  if (g_sf.poses.frameCount) return g_sf.poses.frameCount(instance);
  return Animation::PoseDriver::Instance() != nullptr ? Animation::PoseDriver::FlagFrameCount() : 0;
}

// Poses the variant's palette (the instance's user value) at the frame; the skinned parts copy it again.
void setFrame(SGSM::ModelInstance* instance, float frame, VariantAnimation& animation) {
  if (g_sf.poses.setFrame) {
    g_sf.poses.setFrame(instance, frame);
    return;
  }
  Animation::PoseDriver* driver = Animation::PoseDriver::Instance();
  if (driver == nullptr) return;
  static_assert(sizeof animation.block == Animation::kFlagBones * 16 * sizeof(float));
  float matrices[Animation::kFlagBones * 16];
  driver->FlagMatrices(frame, matrices);
  std::memcpy(animation.block, matrices, sizeof matrices);
  // The palette was rewritten at the same address, so a copy taken earlier has to be dropped for
  // the new pose to show.
  SGSM_forgetPalette();
}

void onEvent(int32_t id, void* payload) { SmallFlags_onEvent(id, payload); }

}  // namespace

SmallFlagRecord* SmallFlags_record(int32_t index) {
  static_assert(2 * SMALLFLAGS_PER_GROUP * sizeof(SmallFlagRecord) <= sizeof g_matchRenderData.smallFlags);
  if (index < 0 || index >= 2 * SMALLFLAGS_PER_GROUP) return nullptr;
  return reinterpret_cast<SmallFlagRecord*>(g_matchRenderData.smallFlags) + index;
}

int32_t SmallFlags_placedCount(int32_t group) { return g_sf.placed[group != 0 ? 1 : 0]; }
int32_t SmallFlags_group(int32_t group) { return *groupSwitch(group); }
void SmallFlags_setGroup(int32_t group, int32_t value) { *groupSwitch(group) = value; }
int32_t SmallFlags_hiddenTeam() { return g_sf.hiddenTeam; }
int32_t* SmallFlags_percentage() { return &g_sf.percentage; }

// The table is copied, so the caller's need not outlive the call. Null goes back to the pose
// driver.
void SmallFlags_setAnimation(const SmallFlagsAnimation* animation) {
  g_sf.poses = animation ? *animation : SmallFlagsAnimation{};
}

float SmallFlags_variantFrame(int32_t variant) {
  return variant >= 0 && variant < SMALLFLAGS_VARIANTS ? g_sf.animation[variant].currentFrame : -1.0f;
}

void SmallFlags_place() {
  // Zeroing first leaves the records that get no flag with shown at 0, and the angles of all of
  // them at 0.
  std::memset(SmallFlags_record(0), 0, 2 * SMALLFLAGS_PER_GROUP * sizeof(SmallFlagRecord));
  g_sf.placed[0] = g_sf.placed[1] = 0;
  const EffectStands& stands = EFFECTS_stands();
  for (const TagGroup& g : kTagGroups) {
    const int32_t side = g.stand >= 0 && g.stand < 4 ? stands.standOwner[g.stand] : 0;
    int32_t count = 0, stride = 0;
    const float* points = TAG_find(g.name, &count, &stride, nullptr);
    // The stride is in bytes: below 12 an entry cannot hold three floats. The step through points
    // further down divides it by 4 to count in floats.
    if (points == nullptr || stride < 12) continue;
    const uint8_t hi = std::max(g.colour[0], std::max(g.colour[1], g.colour[2]));
    const uint8_t lo = std::min(g.colour[0], std::min(g.colour[1], g.colour[2]));
    // Halfway between the strongest and the weakest channel, scaled to 0..1 and held at 0.15 or
    // more. The lit groups get 128 / 255, about 0.50; the shaded ones would get about 0.13 and are
    // raised to 0.15.
    const float brightness = std::fmax(0.15f, (static_cast<float>(hi) + static_cast<float>(lo)) / 2.0f / 255.0f);
    for (int32_t p = 0; p < count && g_sf.placed[side] < kLimits[side]; ++p) {
      // Each side fills its own block from the front: the third away flag, with placed[1] at 2,
      // takes record 15 + 2 = 17.
      SmallFlagRecord* r = SmallFlags_record(side * SMALLFLAGS_PER_GROUP + g_sf.placed[side]++);
      const float* at = points + p * (stride / 4);
      r->shown = 1;
      std::memcpy(r->position, at, sizeof r->position);
      r->one = 1.0f;
      for (float& v : r->ones) v = 1.0f;
      r->brightness = brightness;
      r->team = side;
    }
  }
}

void SmallFlags_choose() {
  for (int32_t i = 0; i < SMALLFLAGS_PER_GROUP; ++i)
    for (int32_t group = 0; group < 2; ++group) {
      SmallFlagRecord* r = SmallFlags_record(group * SMALLFLAGS_PER_GROUP + i);
      // Each flag draws its own lot, so the percentage is a chance and not an exact share: at 30
      // the remainders 0 to 29 keep a flag, at 0 none does and at 100 all do. Reading the saved
      // word lets a later call bring back a flag that an earlier one dropped, while an empty slot
      // stays at 0.
      r->shown = randomUnsigned() % 100 < g_sf.percentage ? g_sf.savedShown[group][i] : 0;
    }
}

void SmallFlags_enterMatch() {
  for (int32_t group = 0; group < 2; ++group)
    for (int32_t i = 0; i < SMALLFLAGS_PER_GROUP; ++i) {
      // Saved before the first choice below overwrites the shown words.
      g_sf.savedShown[group][i] = SmallFlags_record(group * SMALLFLAGS_PER_GROUP + i)->shown;
      g_sf.litDone[group][i] = false;
    }
  RM_addQualityCallback(SmallFlags_choose);
  // A missing key is made with 0, which shows no flag.
  g_sf.percentage = 0;
  Mirelin& db = Mirelin::Instance();
  if (db.IsInitialised()) db.BindInt(kPercentageKey, &g_sf.percentage);
  SmallFlags_choose();
  int32_t shown[2] = {};
  for (int32_t i = 0; i < 2 * SMALLFLAGS_PER_GROUP; ++i) shown[i / SMALLFLAGS_PER_GROUP] += SmallFlags_record(i)->shown;
  PRINT_progress("Small flags: %d home and %d away placed, %d and %d shown (%d%%)\n", g_sf.placed[0], g_sf.placed[1],
                 shown[0], shown[1], static_cast<int>(g_sf.percentage));
  for (VariantAnimation& a : g_sf.animation) {
    // -1 makes the first instance initialised on the variant pick a start frame, and the current
    // tick keeps the time before the match out of the first step.
    a.currentFrame = -1.0f;
    a.lastTick = nowTick();
    a.lastApplied = -1.0f;
  }
  g_sf.hiddenTeam = -1;
  MATCHEVENT_register(MEV_GOAL, static_cast<int32_t>(sizeof(GoalRecord)), onEvent);
  for (MatchEventId id : {MEV_PERIOD_SETUP, MEV_PERIOD_ENDED, MEV_CORNER_SIGNALLED, MEV_THROW_IN_SIGNALLED,
                          MEV_GOAL_KICK_SIGNALLED})
    MATCHEVENT_register(id, 0, onEvent);
}

void SmallFlags_onEvent(int32_t id, void* payload) {
  if (id == MEV_GOAL) {
    if (payload == nullptr) return;
    GoalRecord goal;
    std::memcpy(&goal, payload, sizeof goal);
    // An own goal leaves the flags as they are; otherwise the beaten side's supporters lower theirs.
    if (goal.ownGoal != 0) return;
    // The hidden side is the one that did not score: scorerIsHome = 0 gives 0, so the home switch
    // goes to 0 and the away switch to 1.
    g_sf.hiddenTeam = goal.scorerIsHome == 0 ? 0 : 1;
    SmallFlags_setGroup(g_sf.hiddenTeam, 0);
    SmallFlags_setGroup(1 - g_sf.hiddenTeam, 1);
    return;
  }
  // Any event other than a goal ends the hiding and brings both groups back.
  g_sf.hiddenTeam = -1;
  SmallFlags_setGroup(0, 1);
  SmallFlags_setGroup(1, 1);
}

void SmallFlags_initInstance(SGSM::ModelInstance* instance, SmallFlagRecord* record) {
  if (record == nullptr) return;
  const int32_t variant = randomUnsigned() % SMALLFLAGS_VARIANTS;
  record->variant = variant;
  VariantAnimation& a = g_sf.animation[variant];
  if (instance != nullptr) {
    // Every model skins its pole and cloth on the flag's bones from the variant's palette.
    for (int32_t i = 0; SGSM::PartModel* part = SGSM_getPart(instance, i); ++i)
      SGSM_setPartMatrixCount(part, Animation::kFlagBones);
    SGSM_setInstanceUserValue(instance, a.block);
  }
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int32_t axis = 0; axis < 3; ++axis) turn(m, axis, record->angles[axis] / 360.0f);
  // The position is written after the turns; multiplied by them, it would swing the flag about the
  // world's origin.
  for (int32_t i = 0; i < 3; ++i) m[12 + i] = record->position[i];
  std::memcpy(record->matrix, m, sizeof m);
  // Only the first instance of a variant picks the frame; later ones join the wave where it
  // stands. The test on frames prevents a modulo by zero.
  if (a.currentFrame == -1.0f) {
    const int32_t frames = frameCount(instance);
    a.currentFrame = frames > 0 ? static_cast<float>(randomUnsigned() % frames) : 0.0f;
  }
  SmallFlags_setGroup(0, 1);
  SmallFlags_setGroup(1, 1);
}

void SmallFlags_drawInstance(SGSM::ModelInstance* instance, SmallFlagRecord* record) {
  const int32_t index = recordIndex(record);
  if (index < 0) return;
  const int32_t group = index / SMALLFLAGS_PER_GROUP, slot = index % SMALLFLAGS_PER_GROUP;
  const int32_t variant = record->variant >= 0 && record->variant < SMALLFLAGS_VARIANTS ? record->variant : 0;
  VariantAnimation& a = g_sf.animation[variant];
  const int32_t now = nowTick();
  const int32_t before[2] = {SmallFlags_group(0), SmallFlags_group(1)};
  const MatchAssetsLinks& links = MATCHASSETS_links();
  const bool cutScene = links.cutScenePlaying && links.cutScenePlaying();
  if (g_sf.alwaysAnimate != 0 || cutScene) {
    const bool visible = instance == nullptr || SGSM_isInstanceVisible(instance, false);
    // The first visible flag of the variant poses the shared palette and the others find the frame
    // already applied. Flags out of view do not cause a pose.
    if (visible && a.lastApplied != a.currentFrame) {
      setFrame(instance, a.currentFrame, a);
      a.lastApplied = a.currentFrame;
    }
    // Drawing switches the flag's group back on, except for the side that a goal has hidden.
    if (record->team != g_sf.hiddenTeam) SmallFlags_setGroup(record->team, 1);
  } else {
    SmallFlags_setGroup(record->team, 0);
  }
  // Compares with the switches as they were at the start of this call, so the refresh is requested
  // only when this flag changed one.
  if (SmallFlags_group(0) != before[0] || SmallFlags_group(1) != before[1]) {
    PRINT_progress("Flagging change - renderFlags[HOME] = %d, renderFlags[AWAY] = %d\n",
                   static_cast<int>(SmallFlags_group(0)), static_cast<int>(SmallFlags_group(1)));
    RM_requestAssetRefresh();
  }
  // The first flag drawn in a new tick advances the variant; the rest see the tick already taken,
  // so the speed does not depend on the number of flags. The new frame is posed by the next
  // visible flag of the variant.
  if (now != a.lastTick) {
    float step = static_cast<float>(now - a.lastTick) * kSpeeds[variant];
    a.lastTick = now;
    const int32_t frames = frameCount(instance);
    const float n = static_cast<float>(frames);
    // A jump longer than the whole animation is dropped, so that one addition or subtraction is
    // enough to wrap. With 60 frames, 59.5 + 0.9 becomes 0.4, and 0.2 - 0.9 on a clock running
    // backwards becomes 59.3. With no frames every step is dropped.
    if (std::fabs(step) > n) step = 0.0f;
    a.currentFrame += step;
    if (a.currentFrame > n) a.currentFrame -= n;
    if (a.currentFrame < 0.0f) a.currentFrame += n;
  }
  // Lit once, when the stadium's lighting has arrived: the light at the flag, dimmed for a shaded stand.
  if (!g_sf.litDone[group][slot] && LIGHTING_isLoaded()) {
    const Vec3 at{record->position[0], record->position[1], record->position[2]};
    const float(*coefficients)[4] = LIGHTING_computeAt(at, true);
    float block[40] = {};
    // Flattens ten rows of four, so i = 7 reads row 1, column 3. Without coefficients the block
    // stays black, and the flag still counts as lit until the next match entry.
    for (int32_t i = 0; i < 40; ++i) block[i] = coefficients ? coefficients[i / 4][i % 4] * record->brightness : 0.0f;
    SGR_setInstanceIrradiance(instance, block, 1.0f, 0);
    g_sf.litDone[group][slot] = true;
  }
}
