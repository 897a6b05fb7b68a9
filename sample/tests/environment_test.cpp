// The generated surroundings of a match as the game asks for them: every file the match scene's format
// strings and the lighting's names can produce exists for every sample stadium, lighting set, pitch
// layout and wear level; the tag files hold every tag the effects and flags look up; the coverage maps
// read through the light rig and shade the pitch unevenly; the texture pages of every combination fit
// the match's texture pool, also with the 23 persons' pages and the players' name and number pages
// beside the heaviest, and a match's textures stay within their budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sample/generator_files.h"
#include "sample/people/people_files.h"
#include "sample/people/people_scene.h"
#include "platform/shape/shape.h"
#include "sample/tests/sample_bytes.h"
#include "scene/graph/lighting.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/match_assets.h"
#include "scene/match/scene_bindings.h"
#include "scene/players/kit_decals.h"
#include "testkit/scene_writer.h"

namespace environment_test {

namespace fs = std::filesystem;

using sample_tests::bytesOf;

std::string textOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path kRoot = ZEVO_SAMPLE_ROOT;

// The sample stadiums with their pitch types (sample/db/stadiums.csv), and the lighting sets whose
// coverage map is "none" (sample/scene/lighting.csv).
struct Stadium {
  int id, pitchType;
};
std::vector<Stadium> stadiums() {
  std::vector<Stadium> out;
  std::istringstream text(textOf(fs::path(ZEVO_SAMPLE_SOURCES) / "db/stadiums.csv"));
  std::string line;
  std::getline(text, line);
  while (std::getline(text, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, ',');) f.push_back(field);
    out.push_back({std::stoi(f.at(0)), std::stoi(f.at(9))});
  }
  return out;
}

std::set<int> setsWithoutCoverage() {
  std::set<int> out;
  std::istringstream text(textOf(fs::path(ZEVO_SAMPLE_SOURCES) / "scene/lighting.csv"));
  for (std::string line; std::getline(text, line);)
    if (!line.empty() && line[0] != '#' && line.find(",none,") != std::string::npos) out.insert(std::stoi(line));
  return out;
}

constexpr int kMatchLightingSets = 6, kWearLevels = 3, kBallTypes = 4;

testkit::SceneView matchScene() {
  testkit::SceneView view;
  std::string error;
  EXPECT_TRUE(testkit::readScene(bytesOf(kRoot / "data/BEscene.cs"), SCENEBINDING_COUNT, &view, &error)) << error;
  return view;
}

// The values of the game variables a file name can take in one match. The sample's stadium model is
// its stadium's id (sample/meta/stadiummodelmap.csv); the net style follows the lighting set as the
// match's set-up chooses it for a stadium model other than 13 and 23.
struct Choice {
  int stadium, lightingSet, pitchType, layout, wear, ball;
};
int netStyle(int lightingSet) {
  return lightingSet == 0 || lightingSet == 2 ? 2 : lightingSet == 3 || lightingSet == 5 ? 1 : 0;
}
std::map<int32_t, int32_t> variables(const Choice& c) {
  return {{SCENEBINDING_find("pitch_type"), c.pitchType},
          {SCENEBINDING_find("pitch_layout"), c.layout},
          {SCENEBINDING_find("pitch_wear"), c.wear},
          {SCENEBINDING_find("stadium_model"), c.stadium},
          {SCENEBINDING_find("ball_type"), c.ball},
          {SCENEBINDING_find("goal_pz_net_style"), netStyle(c.lightingSet)},
          {SCENEBINDING_find("goal_mz_net_style"), netStyle(c.lightingSet)},
          // The small flags' cloth is the side's team flag: the sample's first two teams (every team's
          // flag is written alike).
          {SCENEBINDING_find("home_team_id"), 1},
          {SCENEBINDING_find("away_team_id"), 2}};
}

// Every choice; the ball types only when asked (their textures are alike, so the pages' test takes one).
template <typename Each>
void forEveryChoice(Each each, int ballTypes = kBallTypes) {
  for (const Stadium& s : stadiums())
    for (int set = 0; set < kMatchLightingSets; ++set)
      for (int pick = 0; pick < MATCHASSETS_PITCH_LAYOUT_PICKS; ++pick)
        for (int wear = 0; wear < kWearLevels; ++wear)
          for (int ball = 0; ball < ballTypes; ++ball)
            each(Choice{s.id, set, s.pitchType, MATCHASSETS_pitchLayout(s.pitchType, pick), wear, ball});
}

std::string fileName(const std::string& format, const std::vector<int32_t>& bindings, const Choice& c) {
  const std::map<int32_t, int32_t> values = variables(c);
  std::vector<int32_t> args;
  for (int32_t binding : bindings) {
    EXPECT_TRUE(values.count(binding)) << format << " takes binding " << binding << ", which no choice sets";
    args.push_back(values.count(binding) ? values.at(binding) : 0);
  }
  return testkit::formatSceneName(format, args);
}

// The files of each texture group of the scene for one choice (an entry without a file gives none). The
// persons' files follow the people's choices, not the surroundings': people_scene_test.cpp checks them.
std::vector<std::vector<std::string>> groupFiles(const testkit::SceneView& scene, const Choice& c) {
  std::vector<std::vector<std::string>> out;
  for (const auto& object : scene.objects)
    for (const auto& group : object.groups) {
      if (people::isPersonObject(object.name)) continue;
      std::vector<std::string> names;
      for (const auto& file : group)
        if (!file.format.empty()) names.push_back(fileName(file.format, file.args, c));
      out.push_back(names);
    }
  return out;
}

// The model files of the scene's parts for one choice.
std::set<std::string> partFiles(const testkit::SceneView& scene, const Choice& c) {
  std::set<std::string> out;
  for (const auto& object : scene.objects)
    for (const auto& part : object.parts)
      if (!people::isPersonObject(object.name)) out.insert(fileName(part.model, part.args, c));
  return out;
}

TEST(SampleEnvironment, EveryFileTheSceneAndTheLightingAskForExists) {
  const testkit::SceneView scene = matchScene();
  ASSERT_FALSE(scene.objects.empty());
  const std::set<int> noCoverage = setsWithoutCoverage();
  std::set<std::string> missing;
  forEveryChoice([&](const Choice& c) {
    for (const auto& group : groupFiles(scene, c))
      for (const std::string& name : group)
        if (!fs::exists(kRoot / name)) missing.insert(name);
    for (const std::string& name : partFiles(scene, c))
      if (!fs::exists(kRoot / name)) missing.insert(name);
    // The lighting's own names, with the fallbacks the game takes.
    char name[64];
    LIGHTING_lightFileName(c.lightingSet, false, name, sizeof name);
    if (!fs::exists(kRoot / name)) missing.insert(name);
    std::snprintf(name, sizeof name, "i_%d_%d.irr", c.stadium, c.lightingSet);
    if (!fs::exists(kRoot / name)) missing.insert(name);
    std::snprintf(name, sizeof name, "covmap-%d-%d.fsh", c.stadium, c.lightingSet);
    if (!noCoverage.count(c.lightingSet) && !fs::exists(kRoot / name)) missing.insert(name);
    std::snprintf(name, sizeof name, "data/tag-%d-%d.loc", c.stadium, c.lightingSet);
    if (!fs::exists(kRoot / name)) missing.insert(name);
    // The scene effects, skin shading and shadows of the stadium (their fallbacks are checked below).
    std::snprintf(name, sizeof name, "scfx-%d-%d.txt", c.stadium, c.lightingSet);
    if (!fs::exists(kRoot / name)) missing.insert(name);
    std::snprintf(name, sizeof name, "s_%d_%d.skn", c.stadium, c.lightingSet);
    if (!fs::exists(kRoot / name)) missing.insert(name);
    std::snprintf(name, sizeof name, "shad_%d_%d.shd", c.stadium, c.lightingSet);
    if (!fs::exists(kRoot / name)) missing.insert(name);
  });
  for (int set = 0; set < 8; ++set) {
    char name[64];
    std::snprintf(name, sizeof name, "scfx-xxx-%d.txt", set);
    if (!fs::exists(kRoot / name)) missing.insert(name);
    std::snprintf(name, sizeof name, "s_xx_%d.skn", set);
    if (!fs::exists(kRoot / name)) missing.insert(name);
    std::snprintf(name, sizeof name, "shad_xx%d.shd", set);
    if (!fs::exists(kRoot / name)) missing.insert(name);
  }
  for (const char* name : {"baked.ini", "i_xx_0.irr", "i_xx_5.irr", "i_xx_7.irr", "direct_vz.ini", "data/qvglrm.big"})
    if (!fs::exists(kRoot / name)) missing.insert(name);
  for (const std::string& name : missing) ADD_FAILURE() << name << " is asked for but not generated";
}

// The scene effects find the film grain's texture in their own object's first page, and the grass
// module binds its blade texture into its own object's model: each must be there, or the grain and the
// grass are silently left out.
TEST(SampleEnvironment, TheGrainAndTheGrassLieInTheObjectsTheirModulesSearch) {
  const testkit::SceneView scene = matchScene();
  auto object = [&](const char* name) -> const testkit::SceneView::Object* {
    for (const auto& o : scene.objects)
      if (o.name == name) return &o;
    return nullptr;
  };
  const testkit::SceneView::Object* effects = object("scfx");
  ASSERT_NE(effects, nullptr);
  ASSERT_FALSE(effects->groups.empty());
  ASSERT_FALSE(effects->groups[0].empty());
  EXPECT_EQ(effects->groups[0][0].format, "data/noiz.fsh");
  const testkit::SceneView::Object* grass = object("gras");
  ASSERT_NE(grass, nullptr);
  ASSERT_EQ(grass->parts.size(), 1u);
  EXPECT_EQ(grass->parts[0].model, "data/grass.o");
}

// The names the glows, flashes, balloons, confetti, streamers, fireworks, beach balls, giant flags and
// small flags look up, and whether their points carry a direction.
std::map<std::string, bool> tagsTheEffectsLookUp() {
  std::map<std::string, bool> names;
  const char stands[] = "ABCD";
  const char* corners[] = {"TL", "TR", "BL", "BR"};
  for (int s = 0; s < 4; ++s) {
    const std::string letter(1, stands[s]);
    names["AtmosGlow" + letter] = false;
    names["LightGlow" + letter] = true;
    names["PinLight" + letter] = false;
    names["Confetti" + letter] = false;
    names["Streamers" + letter] = false;
    names["PoleFlagLit" + letter] = false;
    names["PoleFlagShad" + letter] = false;
    for (const char* kind : {"Lit", "Shad"})
      for (const char* corner : corners)
        for (const char* base : {"Balloons", "PitchBalloons", "Beachballs", "GiantFlag"})
          names[base + std::string(kind) + letter + corner] = false;
  }
  for (const char* corner : corners) names[std::string("CamFlash") + corner] = false;
  for (const char* n : {"Sun", "FireworkFlare", "FireworkRoof", "FireworkSkyTL", "FireworkSkyBR"}) names[n] = false;
  return names;
}

TEST(SampleEnvironment, TagFilesHoldEveryTagTheEffectsLookUp) {
  const std::map<std::string, bool> wanted = tagsTheEffectsLookUp();
  for (const Stadium& s : stadiums())
    for (int set = 0; set < kMatchLightingSets; ++set) {
      const std::string file = "data/tag-" + std::to_string(s.id) + "-" + std::to_string(set) + ".loc";
      std::istringstream text(textOf(kRoot / file));
      std::string line;
      ASSERT_TRUE(std::getline(text, line)) << file;
      const int count = std::stoi(line);
      std::map<std::string, std::pair<int, bool>> found;  // points, direction
      for (int t = 0; t < count; ++t) {
        ASSERT_TRUE(std::getline(text, line)) << file;
        char name[64];
        int points = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%63s %d", name, &points), 2) << file << ": " << line;
        const bool direction = line.find("Direction") != std::string::npos;
        found[name] = {points, direction};
        for (int p = 0; p < points; ++p) {
          ASSERT_TRUE(std::getline(text, line)) << file;
          float v[6];
          EXPECT_EQ(std::sscanf(line.c_str(), "%f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]),
                    direction ? 6 : 3)
              << file << " " << name;
        }
      }
      for (const auto& [name, direction] : wanted) {
        ASSERT_TRUE(found.count(name)) << file << " has no " << name;
        EXPECT_EQ(found[name].second, direction) << file << " " << name;
        // The sun has points only by day; everything else always has some.
        if (name != "Sun") {
          EXPECT_GT(found[name].first, 0) << file << " " << name;
        }
        EXPECT_LT(name.size(), 32u);
      }
      // The flash areas come in fours of equal counts.
      EXPECT_EQ(found["CamFlashTL"].first, found["CamFlashBR"].first) << file;
    }
}

TEST(SampleEnvironment, CoverageMapsReadThroughTheLightRigAndShadeThePitchUnevenly) {
  LIGHTRIG_setPitchExtent(1680.0f, 2640.0f);
  const std::set<int> noCoverage = setsWithoutCoverage();
  for (const Stadium& s : stadiums())
    for (int set = 0; set < kMatchLightingSets; ++set) {
      if (noCoverage.count(set)) continue;
      const std::string name = "covmap-" + std::to_string(s.id) + "-" + std::to_string(set) + ".fsh";
      std::vector<uint8_t> file = bytesOf(kRoot / name);
      ASSERT_TRUE(LIGHTING_takeCoverageFile(file.data(), file.size())) << name;
      const StadiumLightRig& rig = LIGHTRIG_get();
      EXPECT_EQ(rig.coverageMax, 255) << name;
      EXPECT_LT(rig.coverageMin, rig.coverageMax) << name;
      // The middle of the pitch is never the darkest point; the touch lines are shaded more than it.
      const float centre = LIGHTING_coverageAt(Vec3{0, 0, 0});
      EXPECT_LT(centre, 1.0f) << name;
      const float edge = std::max(LIGHTING_coverageAt(Vec3{-1670.0f, 0, 0}), LIGHTING_coverageAt(Vec3{1670.0f, 0, 0}));
      EXPECT_GE(edge, centre) << name;
      // The file stays ours: drop the rig's view of it without handing it to a loader.
      LIGHTRIG_get().coverageData = nullptr;
      LIGHTRIG_get().coverageMap = nullptr;
    }
  LIGHTRIG_clearPitchExtent();
}

TEST(SampleEnvironment, IrradianceFilesReadWholeThroughTheGamesReader) {
  std::vector<std::string> names;
  for (const Stadium& s : stadiums())
    for (int set = 0; set < kMatchLightingSets; ++set)
      names.push_back("i_" + std::to_string(s.id) + "_" + std::to_string(set) + ".irr");
  for (int set = 0; set < 8; ++set) names.push_back("i_xx_" + std::to_string(set) + ".irr");
  for (const std::string& name : names) {
    std::string text = textOf(kRoot / name);
    ASSERT_FALSE(text.empty()) << name;
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 43u) << name;
    LIGHTRIG_setDefaults();
    StadiumLightRig& rig = LIGHTRIG_get();
    rig.irradianceScale = -1.0f;
    EXPECT_TRUE(LIGHTING_parseIrradiance(text.c_str(), text.size() + 1)) << name;
    EXPECT_GT(rig.irradianceScale, 0.0f) << name;
    // The lit coefficients are brighter than the shadowed ones in the constant band.
    for (int ch = 0; ch < 3; ++ch) EXPECT_GE(rig.irradianceLit[0][ch], rig.irradianceShadow[0][ch]) << name;
    EXPECT_GT(rig.irradianceLit[0][0], 0.0f) << name;
  }
  LIGHTRIG_setDefaults();
}

// Builds every group's pages into the open texture pool; the bytes of the files read. A group that
// gives no page fails.
size_t buildGroups(const std::vector<std::vector<std::string>>& groups,
                   std::map<std::string, std::vector<uint8_t>>& cache) {
  size_t fileBytes = 0;
  for (const auto& group : groups) {
    std::vector<SGSM::LoadedShapeFile> files;
    for (const std::string& name : group) {
      auto it = cache.find(name);
      if (it == cache.end()) it = cache.emplace(name, bytesOf(kRoot / name)).first;
      EXPECT_FALSE(it->second.empty()) << name;
      if (it->second.empty()) continue;
      files.push_back({it->second.data(), it->second.size()});
      fileBytes += it->second.size();
    }
    if (files.empty()) continue;
    SGSM::TexturePageList* list =
        SGSM_buildTexturePage(0x70616765u, 0x74657374u, static_cast<int32_t>(files.size()), files.data());
    EXPECT_NE(list, nullptr) << group.front();
    if (!list) continue;
    EXPECT_GT(SGSM_getPageCount(list), 0) << group.front();
    for (int32_t i = 0; i < SGSM_getPageCount(list); ++i) EXPECT_NE(SGSM_getPage(list, i)->image, nullptr) << group.front();
  }
  return fileBytes;
}

// The generated files whose names start with `stem` in a folder of the data, sorted.
std::vector<std::string> filesStarting(const std::string& folder, const std::string& stem, const std::string& extension) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(kRoot / folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(stem) && name.ends_with(extension)) out.push_back(folder + "/" + name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The 23 persons' texture groups of a match, as heavy as the sample makes them: the first team in its
// home outfield and goalkeeper kits, the second in its away ones, a referee kit, and every person with a
// face and a hair colour of his own (the generated faces, largest first, and hair colours in turn).
std::vector<std::vector<std::string>> personGroups() {
  const fs::path common = fs::path(ZEVO_SAMPLE_SOURCES) / "ini/common.ini";
  const int homeYear = static_cast<int>(sample::iniFloat(common, "HOME_KIT_YEAR"));
  const int awayYear = static_cast<int>(sample::iniFloat(common, "AWAY_KIT_YEAR"));
  std::vector<std::string> faces = filesStarting("data/players", "face_", ".fsh");
  std::stable_sort(faces.begin(), faces.end(), [](const std::string& a, const std::string& b) {
    return fs::file_size(kRoot / a) > fs::file_size(kRoot / b);
  });
  const std::vector<std::string> hairs = filesStarting("data/players", "hair_", ".fsh");
  const std::vector<std::string> refereeKits = filesStarting("data/kits", "kit_6009_", ".fsh");
  std::vector<std::vector<std::string>> out;
  if (faces.size() < 23 || hairs.empty() || refereeKits.empty()) {
    ADD_FAILURE() << faces.size() << " faces, " << hairs.size() << " hair colours, " << refereeKits.size()
                  << " referee kits";
    return out;
  }
  for (int r = 0; r < 23; ++r) {
    std::string kit;
    if (r == 22)
      kit = refereeKits.front();
    else
      kit = testkit::formatSceneName(people::kKitFileFormat,
                                     {r < 11 ? 1 : 2, r % 11 == 0 ? 2 : r < 11 ? 0 : 1, r < 11 ? homeYear : awayYear});
    out.push_back({people::kBlankFile, kit, faces[static_cast<size_t>(r)], hairs[static_cast<size_t>(r) % hairs.size()]});
  }
  return out;
}

TEST(SampleEnvironment, TexturePagesOfEveryCombinationFitTheMatchPoolAndTheBudget) {
  const testkit::SceneView scene = matchScene();
  std::map<std::string, std::vector<uint8_t>> cache;
  constexpr size_t kTextureBudget = 10u * 1024u * 1024u;
  size_t largest = 0, mostUsed = 0;
  std::vector<std::vector<std::string>> heaviest;
  int combinations = 0;
  std::set<std::vector<std::vector<std::string>>> seen;
  forEveryChoice([&](const Choice& c) {
    // Choices that load the same files build the same pages.
    const std::vector<std::vector<std::string>> groups = groupFiles(scene, c);
    if (!seen.insert(groups).second) return;
    ++combinations;
    SGSM_createTexturePool(1);
    const size_t fileBytes = buildGroups(groups, cache);
    const size_t used = SGSM_getTexturePool()->used;
    EXPECT_LE(used, SGSM::kMatchPoolBytes);
    largest = std::max(largest, std::max(used, fileBytes));
    if (used > mostUsed) mostUsed = used, heaviest = groups;
    SGSM_destroyTexturePool();
    SGSM_resetTexturePages();
  }, 1);
  EXPECT_GT(combinations, 0);
  EXPECT_LT(largest, kTextureBudget) << "a match's textures take " << largest << " bytes";

  // The surroundings that take the most of the pool with the 23 persons' pages beside them, and the
  // shirt name, number and shorts number pages the match makes for each of the 22 players: every
  // page finds its room in the pool.
  const std::vector<std::vector<std::string>> persons = personGroups();
  ASSERT_EQ(persons.size(), 23u);
  SGSM_createTexturePool(1);
  buildGroups(heaviest, cache);
  buildGroups(persons, cache);
  for (int player = 0; player < 22; ++player)
    for (const auto& [width, height] : {std::pair{PLAYERNAMES_NAME_WIDTH, PLAYERNAMES_NAME_HEIGHT},
                                        std::pair{PLAYERNAMES_NUMBER_SIZE, PLAYERNAMES_NUMBER_SIZE},
                                        std::pair{PLAYERNAMES_SMALL_NUMBER_SIZE, PLAYERNAMES_SMALL_NUMBER_SIZE}})
      EXPECT_NE(SGSM_createFontPage(nullptr, width, height, 0, SHAPE_TYPE_ARGB4444, -1, 0x706c7220u), nullptr)
          << "player " << player << ", a page of " << width << " x " << height;
  EXPECT_LE(SGSM_getTexturePool()->used, SGSM::kMatchPoolBytes) << "the surroundings take " << mostUsed << " bytes";
  SGSM_destroyTexturePool();
  SGSM_resetTexturePages();
}

TEST(SampleEnvironment, PagesHoldEveryCodeTheCornerFlagsAndTheCrowdCyclesWrite) {
  auto code = [](const char* c) {
    return static_cast<uint32_t>(c[0]) << 24 | static_cast<uint32_t>(c[1]) << 16 | static_cast<uint32_t>(c[2]) << 8 |
           static_cast<uint32_t>(c[3]);
  };
  const std::vector<const char*> crowd = {"id00", "id01", "id02", "id03", "ex00", "ex01", "ex02",
                                          "ex03", "ex04", "ex05", "ex06", "ex07", "de00", "de01"};
  const struct {
    std::string file;
    std::vector<const char*> codes;
  } cases[] = {{"data/cflag.fsh", {"aglf", "bglf", "cglf", "dglf"}}, {"data/crowd_0.fsh", crowd},
               {"data/crowd_1.fsh", crowd},                          {"data/crowd_2.fsh", crowd},
               {"data/crowd_3.fsh", crowd},                          {"data/noiz.fsh", {"noiz"}}};
  SGSM_createTexturePool(1);
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = bytesOf(kRoot / c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    SGSM::LoadedShapeFile loaded{bytes.data(), bytes.size()};
    SGSM::TexturePageList* list = SGSM_buildTexturePage(code("test"), code("test"), 1, &loaded);
    ASSERT_NE(list, nullptr) << c.file;
    for (const char* want : c.codes) EXPECT_NE(SGSM_getPageTexture(list, code(want)), nullptr) << c.file << " " << want;
    EXPECT_EQ(SGSM_getPageTexture(list, code("zzzz")), nullptr) << c.file;
  }
  SGSM_destroyTexturePool();
  SGSM_resetTexturePages();
}

}  // namespace environment_test
