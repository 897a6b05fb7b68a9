// The people's objects of the generated match scene, read back through the checking scene reader: each
// of the 23 persons names only the fields of its own PlayerLook record (binding 316 + 69 r + i) with the
// player render set-up's callbacks and the player levels of detail; every head word the sample's people
// leave (each player's fallback face, hair, hair colour and facial hair, the referees' heads) makes the
// person's head, hair and texture files name files that exist, and the scene's own existence query, on
// the scene loaded as the game loads it, finds them; every file the scenes name without arguments
// exists; the front-end scenes show person 0 and the globe; and the player view's bank holds the clips
// it plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/system/allocator.h"
#include "platform/memory/mem.h"
#include "sample/generator_files.h"
#include "sample/people/people_files.h"
#include "sample/people/people_scene.h"
#include "sample/tests/scene_query.h"
#include "scene/match/render_data.h"
#include "scene/match/scene_bindings.h"
#include "testkit/scene_writer.h"

namespace people_scene_test {

namespace fs = std::filesystem;
const fs::path kRoot = ZEVO_SAMPLE_ROOT;
const fs::path kSources = ZEVO_SAMPLE_SOURCES;

testkit::SceneView readScene(const std::string& file) {
  std::ifstream in(kRoot / file, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  testkit::SceneView view;
  std::string error;
  EXPECT_TRUE(testkit::readScene(bytes, SCENEBINDING_COUNT, &view, &error)) << file << ": " << error;
  return view;
}
testkit::SceneView matchScene() { return readScene("data/BEscene.cs"); }

const testkit::SceneView::Object* objectNamed(const testkit::SceneView& v, const std::string& name) {
  for (const auto& o : v.objects)
    if (o.name == name) return &o;
  return nullptr;
}

std::string personName(int r) {
  char name[8];
  std::snprintf(name, sizeof name, people::kPersonObjectFormat, r);
  return name;
}

int32_t look(int r, int32_t offset) {
  for (int32_t i = 0; i < SCENEBINDING_LOOK_FIELDS; ++i)
    if (SCENEBINDING_lookFieldOffset(i) == offset) return SCENEBINDING_LOOK_FIRST + SCENEBINDING_LOOK_FIELDS * r + i;
  return -1;
}

TEST(PeopleScene, EveryPersonBindsItsOwnRecordWithTheRenderSetUpAndTheLevelsOfDetail) {
  const testkit::SceneView v = matchScene();
  for (int r = 0; r < SCENEBINDING_LOOK_RECORDS; ++r) {
    const std::string name = personName(r);
    SCOPED_TRACE(name);
    const testkit::SceneView::Object* o = objectNamed(v, name);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->setup, SCENEBINDING_find("RMPlayer_initInstance"));
    EXPECT_EQ(o->draw, SCENEBINDING_find("RMPlayer_draw"));
    EXPECT_EQ(o->show, look(r, 4496));
    std::map<int32_t, int> named;
    for (const auto& [index, what] : v.bindings)
      if (what.starts_with("object \"" + name + "\"")) ++named[index];
    const int32_t first = SCENEBINDING_LOOK_FIRST + SCENEBINDING_LOOK_FIELDS * r;
    for (const auto& [index, count] : named)
      if (index >= SCENEBINDING_LOOK_FIRST && index < SCENEBINDING_LOOK_FIRST + 23 * SCENEBINDING_LOOK_FIELDS)
        EXPECT_TRUE(index >= first && index < first + SCENEBINDING_LOOK_FIELDS) << "binding " << index;
    // The head words, the kit type and the style switches of its own record.
    for (int32_t offset : {4052, 4060, 4072, 4076, 3884, 3656, 3660, 3724, 3728, 3732, 3736, 3740, 3744, 3748, 3756, 3764})
      EXPECT_TRUE(named.count(look(r, offset))) << "offset " << offset;
    // The body's four levels and the head's three, and the integer before them.
    for (int32_t lod = 182; lod <= 200; ++lod)
      if (lod < 191 || lod > 194) EXPECT_TRUE(named.count(lod)) << "binding " << lod;
    EXPECT_EQ(o->parts.size(), 10u);
  }
  ASSERT_NE(objectNamed(v, "plvs"), nullptr);
  EXPECT_EQ(objectNamed(v, "plvs")->draw, SCENEBINDING_find("RMPlayer_markVisible"));
}

TEST(PeopleScene, EverySampleHeadWordNamesFilesThatExist) {
  const testkit::SceneView v = matchScene();
  // A person's seven head words as the records hold them after their set-up or the fallback.
  struct Words {
    int32_t w[7];
  };
  std::vector<std::pair<int, Words>> cases;  // record, words
  const fs::path players = kSources / "db/players.csv";
  const auto col = sample::headerColumns(players);
  for (const auto& row : sample::csvRows(players)) {
    auto at = [&](const char* c) { return std::stoi(row[col.at(c)]); };
    const int hair = at("hairtypeid");
    cases.push_back({1, {{-at("facetypeid"), hair, -hair, at("lowmedhairtypeid"), -hair, at("haircolorid"), at("facialhairstyleid")}}});
  }
  const fs::path referees = kSources / "db/referees.csv";
  const auto rcol = sample::headerColumns(referees);
  for (const auto& row : sample::csvRows(referees)) {
    const int head = std::stoi(row[rcol.at("refereeheadid")]);
    cases.push_back({22, {{head, 0, 1, 0, head, 0, 0}}});
  }
  const int32_t wordOffsets[7] = {4052, 4056, 4060, 4064, 4068, 4072, 4076};
  // The game's own question, through the scene loaded as the game loads it: the render set-up falls
  // back when it answers no for the head or hair model.
  sample_tests::LoadedMatchScene scene(kRoot);
  ASSERT_TRUE(scene.loaded());
  const auto saved = std::make_unique<MatchRenderData>(g_matchRenderData);
  for (const auto& [r, words] : cases) {
    const testkit::SceneView::Object* o = objectNamed(v, personName(r));
    ASSERT_NE(o, nullptr);
    std::map<int32_t, int32_t> values;
    for (int k = 0; k < 7; ++k)
      if (look(r, wordOffsets[k]) >= 0) values[look(r, wordOffsets[k])] = words.w[k];
    // Every part and texture file whose arguments are all head words, as the existence query asks.
    std::vector<std::pair<std::string, std::vector<int32_t>>> entries;
    for (const auto& p : o->parts) entries.push_back({p.model, p.args});
    for (const auto& g : o->groups)
      for (const auto& f : g) entries.push_back({f.format, f.args});
    size_t checked = 0;
    for (const auto& [format, args] : entries) {
      if (args.empty()) continue;
      std::vector<int32_t> at;
      for (int32_t a : args)
        if (values.count(a)) at.push_back(values[a]);
      if (at.size() != args.size()) continue;
      const std::string name = testkit::formatSceneName(format, at);
      EXPECT_TRUE(fs::exists(kRoot / name)) << name;
      ++checked;
    }
    EXPECT_EQ(checked, 8u) << "head and hair at three levels, the face and the hair colour";
    PlayerLook& look = g_matchRenderData.looks[r];
    std::copy(std::begin(words.w), std::end(words.w), look.head);
    EXPECT_TRUE(scene.exists({&look.head[0]})) << "the head of face word " << words.w[0];
    EXPECT_TRUE(scene.exists({&look.head[2]})) << "the hair of hair word " << words.w[2];
    EXPECT_TRUE(scene.exists({&look.head[0], &look.head[6]})) << "the face texture of " << words.w[0] << ", " << words.w[6];
    EXPECT_TRUE(scene.exists({&look.head[5]})) << "the hair colour " << words.w[5];
  }
  // A head nobody made is answered no (a star head the sample has no file for).
  g_matchRenderData.looks[1].head[0] = 987654;
  EXPECT_FALSE(scene.exists({&g_matchRenderData.looks[1].head[0]}));
  g_matchRenderData = *saved;
}

TEST(PeopleScene, EveryFileTheScenesNameWithoutArgumentsExists) {
  for (const char* file : {"data/BEscene.cs", people::kFrontEndSceneFile, people::kGlobeSceneFile})
    for (const auto& o : readScene(file).objects) {
      for (const auto& p : o.parts)
        if (p.args.empty()) EXPECT_TRUE(fs::exists(kRoot / p.model)) << file << " " << o.name << " " << p.model;
      for (const auto& g : o.groups)
        for (const auto& f : g)
          if (f.args.empty() && !f.format.empty()) EXPECT_TRUE(fs::exists(kRoot / f.format)) << file << " " << o.name << " " << f.format;
    }
  const testkit::SceneView v = matchScene();
  for (const char* name : {"hud_", "sid0", "sid1", "gmby", "scre", "bbal", "sctx", "fntr", "fntf"})
    EXPECT_NE(objectNamed(v, name), nullptr) << name;
}

TEST(PeopleScene, ThePlayerViewShowsPersonZeroAndTheGlobeDrawsItselfFromItsTexture) {
  const testkit::SceneView fe = readScene(people::kFrontEndSceneFile);
  const testkit::SceneView::Object* person = objectNamed(fe, personName(0));
  ASSERT_NE(person, nullptr);
  EXPECT_EQ(person->setup, SCENEBINDING_find("RMPlayer_initInstance"));
  EXPECT_EQ(person->parts.size(), 10u);
  ASSERT_FALSE(person->groups.empty());
  bool homeKit = false;
  for (const auto& f : person->groups[0])
    if (f.format == people::kKitFileFormat) homeKit = f.args.at(0) == SCENEBINDING_find("kit_team_id_1");
  EXPECT_TRUE(homeKit) << "the view's kit record is the home outfield kit's";
  const testkit::SceneView vz = readScene(people::kGlobeSceneFile);
  ASSERT_EQ(vz.objects.size(), 2u);
  const auto& globe = vz.objects[0];
  EXPECT_EQ(globe.setup, SCENEBINDING_find("GLOBE_sceneLoad"));
  EXPECT_EQ(globe.draw, SCENEBINDING_find("GLOBE_draw"));
  ASSERT_FALSE(globe.groups.empty());
  EXPECT_EQ(globe.groups[0].at(0).format, people::kGlobeFile) << "the first file of the first group is the globe texture";
  EXPECT_EQ(vz.objects[1].draw, SCENEBINDING_find("GLOBE_drawRing"));
}

TEST(PeopleScene, ThePlayerViewsBankHoldsItsIdlesAndItsStand) {
  // Through the game's allocator, as the scene's fixtures in this run make it.
  if (MEM_getheap(0) == nullptr) System::RealMemory::Create(64 * 1024 * 1024);
  std::ifstream in(kRoot / "fe_anims.bin", std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(bytes.empty());
  const char* error = nullptr;
  Animation::SequenceBank* bank = Animation::SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr, &error);
  ASSERT_NE(bank, nullptr) << (error ? error : "");
  for (const char* name : {"CP_IDLE", "CP_IDLE_STRETCH", "CP_IDLE_STRETCH_01", "FK_STAND"}) {
    Animation::Sequence* s = bank->FindByName(name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->GetKind(), 1) << name;
  }
  Animation::SequenceBank::Delete(bank);
  EXPECT_TRUE(fs::exists(kRoot / "fe_anims.ebo"));
}

}  // namespace people_scene_test
