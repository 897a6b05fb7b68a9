// Stadium culling: ten groups of geometry parts named by the text after "STDCULL", each with one box,
// shown or hidden a whole group at a time against a frustum that is rebuilt only when the view moved
// beyond its hysteresis margins.
#include <cstring>

#include "qvgl/render/model.h"
#include "qvgl/render/viewport.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/match/assets_links.h"
#include "scene/stadium/stadium.h"

const char* const kStadiumCullGroupNames[STADIUM_CULL_GROUPS] = {"NE", "NW", "SE", "SW", "N", "S", "E", "W", "L", "X"};

namespace {

constexpr int kSearchedOccurrences = 10;
constexpr float kFieldOfViewMargin = 6.0f, kFarMargin = 100.0f, kNearMargin = 200.0f;

struct CameraBox {
  StadiumView stored;
  bool changed = true;
  ViewFrustum frustum;
};

// Each group holds raw pointers into the models' records, so the groups must be reset or rebuilt
// before those models go away.
StadiumCullGroup g_groups[STADIUM_CULL_GROUPS];
CameraBox g_box;

// Bytes 2 and 3 together are the record's second 16-bit word; both are written so that no old bits
// remain in it.
void setVisible(uint8_t* record, bool visible) {
  record[2] = visible ? 1 : 0;
  record[3] = 0;
}

// One hysteresis value: above the stored one stores it plus the margin, below the stored one less the
// margin stores it as it is.
void hysteresis(float current, float margin, float* stored, bool* changed) {
  // With margin 6, a field of view of 60 is stored as 66, and values from 60 to 66 then change
  // nothing. 59 is stored as 59, without the margin, so the next small rise triggers a change
  // again.
  if (current > *stored) {
    *stored = current + margin;
    *changed = true;
  } else if (current < *stored - margin) {
    *stored = current;
    *changed = true;
  }
}

bool frustumTest(const float minimum[3], const float maximum[3]) {
  return g_box.frustum.IsBoxVisible({minimum[0], minimum[1], minimum[2]}, {maximum[0], maximum[1], maximum[2]});
}

}  // namespace

// Group names are matched as prefixes, so "STDCULLNE" joins both NE and N (bits 0 and 4, 0x11). A
// null name joins none.
uint32_t STADIUM_cullGroupsOfName(const char* name) {
  uint32_t groups = 0;
  if (!name) return 0;
  const char* at = name;
  for (int n = 0; n < kSearchedOccurrences && (at = std::strstr(at, "STDCULL")) != nullptr; ++n) {
    // Steps past the seven letters just found, so the text after them can be compared and the next
    // search does not find the same place again.
    at += 7;
    for (int g = 0; g < STADIUM_CULL_GROUPS; ++g)
      if (std::strncmp(at, kStadiumCullGroupNames[g], std::strlen(kStadiumCullGroupNames[g])) == 0) groups |= 1u << g;
  }
  return groups;
}

void STADIUM_resetCullGroups() {
  for (StadiumCullGroup& g : g_groups) {
    g = StadiumCullGroup{};
    // The box starts inside out, so the first part added sets both its minimum and its maximum.
    for (int k = 0; k < 3; ++k) g.minimum[k] = 1e10f, g.maximum[k] = -1e10f;
  }
}

const StadiumCullGroup& STADIUM_cullGroup(int32_t group) {
  // A number out of range gives group 0 instead of reading outside the array.
  return g_groups[group >= 0 && group < STADIUM_CULL_GROUPS ? group : 0];
}

void STADIUM_addCullPart(const char* name, uint8_t* record, const float minimum[3], const float maximum[3]) {
  const uint32_t groups = STADIUM_cullGroupsOfName(name);
  for (int gi = 0; gi < STADIUM_CULL_GROUPS; ++gi) {
    if (!(groups & (1u << gi))) continue;
    StadiumCullGroup& g = g_groups[gi];
    // The test comes before the store and the box update, so a part that is left out does not
    // widen the group's box either.
    if (g.count >= STADIUM_CULL_PARTS) {
      // The part is left out of the group: never culled, it stays visible.
      if (!g.overflowReported)
        SGR_printf("warning: stadium cull group %s is full (%d parts); %s and any further part stay visible\n",
                   kStadiumCullGroupNames[gi], STADIUM_CULL_PARTS, name);
      g.overflowReported = true;
      continue;
    }
    g.parts[g.count++] = record;
    for (int k = 0; k < 3; ++k) {
      if (minimum[k] < g.minimum[k]) g.minimum[k] = minimum[k];
      if (maximum[k] > g.maximum[k]) g.maximum[k] = maximum[k];
    }
  }
}

void STADIUM_buildCullGroups(SGSM::ModelInstance* instance) {
  STADIUM_resetCullGroups();
  if (!instance) return;
  for (int32_t p = 0; p < instance->partCount; ++p) {
    const PartModel* part = instance->parts[p];
    Model* model = part ? part->model : nullptr;
    if (!model) continue;
    for (int32_t g = 0; g < model->GetGroupCount(); ++g) {
      const char* name = model->GetGroupName(g);
      uint8_t* record = model->GetGroupRecord(g);
      float minimum[3], maximum[3];
      // Parts that name no group are dropped here, before their box is asked for.
      if (!name || !record || !STADIUM_cullGroupsOfName(name)) continue;
      if (!model->GetGroupBox(g, minimum, maximum)) continue;
      STADIUM_addCullPart(name, record, minimum, maximum);
    }
  }
}

void STADIUM_resetCameraBox() {
  g_box.stored = StadiumView{};
  // Forces the next STADIUM_updateCameraBox to rebuild, even if the new view happens to equal the
  // cleared one.
  g_box.changed = true;
  g_box.frustum = ViewFrustum{};
}

void STADIUM_getCameraBox(float* fieldOfView, float* farDistance, float* nearDistance) {
  // These are the stored values, which may include the margin: after a first step with a field of
  // view of 60 this gives 66.
  if (fieldOfView) *fieldOfView = g_box.stored.fieldOfView;
  if (farDistance) *farDistance = g_box.stored.farDistance;
  if (nearDistance) *nearDistance = g_box.stored.nearDistance;
}

bool STADIUM_updateCameraBox(const StadiumView& v) {
  StadiumView& s = g_box.stored;
  // All three run every time, because each keeps its own stored value; any one of them can set the
  // shared flag, which stays set until the rebuild.
  hysteresis(v.fieldOfView, kFieldOfViewMargin, &s.fieldOfView, &g_box.changed);
  hysteresis(v.farDistance, kFarMargin, &s.farDistance, &g_box.changed);
  hysteresis(v.nearDistance, kNearMargin, &s.nearDistance, &g_box.changed);
  if (!g_box.changed && v.displayWidth == s.displayWidth && v.displayHeight == s.displayHeight &&
      v.aspect == s.aspect && v.windowX == s.windowX && v.windowY == s.windowY && v.windowWidth == s.windowWidth &&
      v.windowHeight == s.windowHeight)
    return false;
  g_box.frustum.Build();
  // The display, window and aspect are compared exactly and copied here. Field of view, far and
  // near are left out because hysteresis() has already stored them, and copying them again would
  // lose their margins.
  s.displayWidth = v.displayWidth, s.displayHeight = v.displayHeight, s.aspect = v.aspect;
  s.windowX = v.windowX, s.windowY = v.windowY, s.windowWidth = v.windowWidth, s.windowHeight = v.windowHeight;
  g_box.changed = false;
  return true;
}

void STADIUM_updateGroupVisibility(int32_t situation, StadiumBoxTest test) {
  if (!test) test = frustumTest;
  for (int gi = 0; gi < STADIUM_CULL_GROUPS; ++gi) {
    StadiumCullGroup& g = g_groups[gi];
    // An empty group still has its inside-out box, which must not reach the test.
    if (g.count == 0) continue;
    bool visible;
    // Group 9 ("X") is always shown, and group 8 ("L") is hidden without a test in situation 0.
    if (gi == 9) visible = true;
    else if (gi == 8 && situation == 0) visible = false;
    else visible = test(g.minimum, g.maximum);
    // A part in two groups is written twice and keeps the answer of the later one; for "NE" that
    // is N, whose box also encloses the part.
    for (int32_t i = 0; i < g.count; ++i) setVisible(g.parts[i], visible);
  }
}

void STADIUM_updateCulling() {
  // Without a viewport the stored frustum is kept, and the groups are still tested against it.
  if (ViewPort* viewport = SGR_getViewport(SGR_getCurrentViewportIndex())) {
    StadiumView v{};
    v.displayWidth = SGR_getScreenWidth();
    v.displayHeight = SGR_getScreenHeight();
    viewport->GetWindow(&v.windowX, &v.windowY, &v.windowWidth, &v.windowHeight, nullptr, nullptr);
    viewport->GetProjection(&v.fieldOfView, &v.aspect, &v.nearDistance, &v.farDistance);
    STADIUM_updateCameraBox(v);
  }
  const MatchAssetsLinks& assets = MATCHASSETS_links();
  // An absent link counts as situation 0, so group "L" is hidden.
  STADIUM_updateGroupVisibility(assets.cameraSituation ? assets.cameraSituation() : 0, nullptr);
}
