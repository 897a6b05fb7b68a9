#include "sample/people/people_scene.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sample/people/people_files.h"
#include "scene/match/scene_bindings.h"

namespace people {

namespace {

// Binding of the field at `offset` of person r's PlayerLook record.
int32_t lookField(int r, int32_t offset) {
  for (int32_t i = 0; i < SCENEBINDING_LOOK_FIELDS; ++i)
    if (SCENEBINDING_lookFieldOffset(i) == offset) return SCENEBINDING_LOOK_FIRST + SCENEBINDING_LOOK_FIELDS * r + i;
  throw std::runtime_error("the scene binds no person field at offset " + std::to_string(offset));
}

// Offsets in a PlayerLook record of the fields the person objects name.
constexpr int32_t kRecord = 0;           // the record itself: the callbacks' argument
constexpr int32_t kWorldMatrix = 16;
constexpr int32_t kHeadWord0 = 4052, kHeadWord2 = 4060, kHairColour = 4072, kFacialHair = 4076;
constexpr int32_t kKitType = 3884;
constexpr int32_t kVisibleAsDrawn = 4496;

// The model groups the style flags switch, with the flag each follows: sleeve length through the two
// variant flags, the collar types' seven flags, the sock styles' two.
struct Switch {
  const char* group;
  int32_t offset;
};
constexpr Switch kSwitches[] = {
    {"sleeve_long", 3656}, {"sleeve_short", 3660}, {"collar_a", 3740}, {"collar_b", 3732}, {"collar_c", 3736},
    {"collar_d", 3724},    {"collar_e", 3744},     {"collar_f", 3748}, {"collar_g", 3728}, {"legs_long", 3764},
    {"legs_short", 3756},
};

// The kit a person wears by record: the goalkeepers stand first in each side's line-up.
std::string kitOf(int r) {
  if (r == 22) return "4";
  if (r == 0) return "0";
  if (r == 11) return "2";
  return r < 11 ? "1" : "3";
}

constexpr int kPlayerLayer = 5;
constexpr int kOverlayLayer = 24;

// The object of person r wearing kit `kit` (the suffix of the kit bindings' names).
void addPerson(testkit::SceneSpec& s, int r, const std::string& kit, const std::function<int32_t(const char*)>& binding) {
  // The style switches' names, once per scene.
  std::vector<int32_t> switchNames;
  for (const Switch& w : kSwitches) {
    auto it = std::find(s.variableNames.begin(), s.variableNames.end(), w.group);
    switchNames.push_back(static_cast<int32_t>(it - s.variableNames.begin()));
    if (it == s.variableNames.end()) s.variableNames.push_back(w.group);
  }
  // Body levels (LOD group 0) and head levels (LOD group 1) with the player LOD variables' pairs.
  const char* bodyLods[4][2] = {{"player_lod_0", "player_lod_1"},
                                {"player_lod_2", "player_lod_3"},
                                {"player_lod_4", "player_lod_5"},
                                {"player_lod_6", "player_lod_7"}};
  const char* headLods[3][2] = {{"player_lod_8", "player_lod_9"}, {"player_lod_10", "player_lod_11"}, {"player_lod_12", "player_lod_13"}};
  char name[8];
  std::snprintf(name, sizeof name, kPersonObjectFormat, r);
  testkit::SceneObjectSpec& o = s.objects.emplace_back();
  o.name = name;
  o.modelTag = name;
  o.show = lookField(r, kVisibleAsDrawn);
  o.matrix = lookField(r, kWorldMatrix);
  o.argument = lookField(r, kRecord);
  o.spareBinding = binding("front_end_marker");
  o.bounds = true;
  o.centre[1] = 48.0f;
  o.radius = 56.0f;
  o.setup = binding("RMPlayer_initInstance");
  o.draw = binding("RMPlayer_draw");
  o.drawLayer = kPlayerLayer;
  // One page list holding the blank object, the kit, the face and the hair: the decals, the created
  // face and the number textures join it at run time.
  testkit::SceneTextureGroupSpec g;
  g.pageTag = "blnk";
  g.files.push_back({kBlankFile, {}});
  g.files.push_back({kKitFileFormat, {binding(("kit_team_id_" + kit).c_str()), lookField(r, kKitType),
                                      binding(("kit_year_" + kit).c_str())}});
  g.files.push_back({kFaceTextureFormat, {lookField(r, kHeadWord0), lookField(r, kFacialHair)}});
  g.files.push_back({kHairTextureFormat, {lookField(r, kHairColour)}});
  o.groups.push_back(g);
  const int32_t matrix = lookField(r, kWorldMatrix);
  for (const auto& lod : bodyLods) {
    testkit::ScenePartSpec p;
    p.layer = kPlayerLayer;
    p.model = kBodyFile;
    p.createValue = 0;
    p.firstParameter = binding(lod[0]), p.secondParameter = binding(lod[1]);
    p.matrixSource = matrix;
    for (size_t k = 0; k < std::size(kSwitches); ++k) p.variables.push_back({switchNames[k], lookField(r, kSwitches[k].offset)});
    o.parts.push_back(p);
  }
  for (const auto& [format, word] : {std::pair{kHeadFormat, kHeadWord0}, std::pair{kHairFormat, kHeadWord2}})
    for (const auto& lod : headLods) {
      testkit::ScenePartSpec p;
      p.layer = kPlayerLayer;
      p.model = format;
      p.args = {lookField(r, word)};
      p.createValue = 1;
      p.firstParameter = binding(lod[0]), p.secondParameter = binding(lod[1]);
      p.matrixSource = matrix;
      o.parts.push_back(p);
    }
}

// The players' visibility pass, before any person is drawn: first in the players' layer.
void addVisibilityPass(testkit::SceneSpec& s, const std::function<int32_t(const char*)>& binding) {
  testkit::SceneObjectSpec& o = s.objects.emplace_back();
  o.name = o.modelTag = "plvs";
  o.draw = binding("RMPlayer_markVisible");
  o.drawLayer = kPlayerLayer;
}

}  // namespace

void addMatchSceneObjects(testkit::SceneSpec& s, const std::function<int32_t(const char*)>& binding) {
  auto object = [&](const std::string& name, const std::string& tag) -> testkit::SceneObjectSpec& {
    testkit::SceneObjectSpec& o = s.objects.emplace_back();
    o.name = name;
    o.modelTag = tag;
    return o;
  };
  addVisibilityPass(s, binding);
  for (int r = 0; r < SCENEBINDING_LOOK_RECORDS; ++r) addPerson(s, r, kitOf(r), binding);
  // The font queue opens before anything is drawn and is flushed after the overlay.
  object("fntr", "fntr").draw = binding("FONTS_resetQueue");
  {
    testkit::SceneObjectSpec& o = object("sctx", "sctx");
    o.setup = binding("SCORETEXT_init");
    o.draw = binding("SCORETEXT_updateClock");
    o.drawLayer = kOverlayLayer;
  }
  // The HUD: the indicator page (scene item 0's entry 'indc') with 'tpdb', each side's page, the score
  // display's and the results ticker's.
  {
    testkit::SceneObjectSpec& o = object("hud_", "hud_");
    o.setup = binding("HUD_sceneInit");
    o.draw = binding("HUD_sceneRender");
    o.drawLayer = kOverlayLayer;
    o.release = binding("HUD_sceneRelease");
    testkit::SceneTextureGroupSpec g;
    g.pageTag = "indc";
    g.files.push_back({std::string(kHudPageFolder) + "indc.fsh", {}});
    g.files.push_back({std::string(kHudPageFolder) + "tpdb.fsh", {}});
    o.groups.push_back(g);
  }
  for (int side = 0; side < 2; ++side) {
    const std::string code = "sid" + std::to_string(side);
    testkit::SceneObjectSpec& o = object(code, code);
    o.setup = binding("INDICATOR_setSidePage");
    // The side is the argument: none for side 0, a word holding 1 for side 1.
    if (side == 1) o.argument = binding("ball_one");
    if (side == 0) o.release = binding("INDICATOR_clearSidePages");
    testkit::SceneTextureGroupSpec g;
    g.pageTag = code;
    g.files.push_back({std::string(kHudPageFolder) + code + ".fsh", {}});
    o.groups.push_back(g);
  }
  for (const auto& [code, init, release] : {std::tuple{"gmby", "GUMBY_sceneInit", "GUMBY_sceneRelease"},
                                            std::tuple{"scre", "SCOREPOPUP_sceneInit", "SCOREPOPUP_sceneRelease"}}) {
    testkit::SceneObjectSpec& o = object(code, code);
    o.setup = binding(init);
    o.release = binding(release);
    testkit::SceneTextureGroupSpec g;
    g.pageTag = code;
    g.files.push_back({std::string(kHudPageFolder) + code + ".fsh", {}});
    o.groups.push_back(g);
  }
  {
    testkit::SceneObjectSpec& o = object("fntf", "fntf");
    o.draw = binding("FONTS_flushQueue");
    o.drawLayer = kOverlayLayer;
  }
  // The crowd's beach balls: the service draws its four records; the texture is its page.
  {
    testkit::SceneObjectSpec& o = object("bbal", "bbal");
    o.setup = binding("BEACHBALL_sceneLoad");
    o.draw = binding("BEACHBALL_update");
    o.drawLayer = kPlayerLayer;
    o.release = binding("BEACHBALL_sceneUnload");
    testkit::SceneTextureGroupSpec g;
    g.pageTag = "bbal";
    g.files.push_back({std::string(kEffectFolder) + "bbal.fsh", {}});
    o.groups.push_back(g);
  }
}

}  // namespace people

namespace people {

testkit::SceneSpec frontEndScene(const std::function<int32_t(const char*)>& binding) {
  testkit::SceneSpec s;
  s.banner = "Zevo Football player view";
  s.layers = 8;
  addVisibilityPass(s, binding);
  // The viewed player is person 0, in the kit record the screens hand in (the home outfield kit's).
  addPerson(s, 0, "1", binding);
  for (int i = 0; i < static_cast<int>(s.objects.size()); ++i) s.hooks.push_back({0, i});
  return s;
}

testkit::SceneSpec globeScene(const std::function<int32_t(const char*)>& binding) {
  testkit::SceneSpec s;
  s.banner = "Zevo Football globe";
  s.layers = 2;
  {
    // The globe: its texture is the first file of the first group, its parts drawn by its own callback.
    testkit::SceneObjectSpec& o = s.objects.emplace_back();
    o.name = o.modelTag = "glob";
    o.setup = binding("GLOBE_sceneLoad");
    o.draw = binding("GLOBE_draw");
    o.drawLayer = 0;
    o.matrix = binding("globe_matrix");
    testkit::SceneTextureGroupSpec g;
    g.pageTag = "glob";
    g.files.push_back({kGlobeFile, {}});
    o.groups.push_back(g);
    testkit::ScenePartSpec p;
    p.layer = 0;
    p.model = kGlobeModelFile;
    p.matrixSource = binding("globe_matrix");
    o.parts.push_back(p);
  }
  {
    testkit::SceneObjectSpec& o = s.objects.emplace_back();
    o.name = o.modelTag = "ring";
    o.draw = binding("GLOBE_drawRing");
    o.drawLayer = 1;
    o.matrix = binding("globe_ring_matrix");
    testkit::ScenePartSpec p;
    p.layer = 1;
    p.model = kGlobeRingFile;
    p.matrixSource = binding("globe_ring_matrix");
    o.parts.push_back(p);
  }
  for (int i = 0; i < static_cast<int>(s.objects.size()); ++i) s.hooks.push_back({0, i});
  return s;
}

}  // namespace people
