// Scene files as the scene loader walks them: a written scene reads back with every object, group,
// file, part and hook in place, and a damaged file is refused with the reason instead of sending the
// loader outside the file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testkit/object_image_writer.h"
#include "testkit/scene_writer.h"

namespace scene_file_test {

using testkit::SceneSpec;

// Size of the binding table the reader checks against: 0 to 1942 are valid, so 1904 and 1917 below
// pass and 1943 is the first index refused.
constexpr int32_t kBindings = 1943;

// The good scene that the tests compare, damage or break. Several cases depend on its counts: two
// objects make object 2 missing, and one variable name makes name index 1 invalid. The first
// object is filled completely before the second is added, since adding may move it.
SceneSpec twoObjects() {
  SceneSpec s;
  testkit::SceneObjectSpec& pitch = s.objects.emplace_back();
  pitch.name = "ptch";
  pitch.modelTag = "ptch";
  pitch.show = 5;
  pitch.setup = 231;
  testkit::SceneTextureGroupSpec g;
  g.pageTag = "ptch";
  g.files.push_back({"data/pitch_%d_%d.fsh", {59, 57}});
  // An empty file entry keeps its place in the group, so the group reads back with two files.
  g.files.push_back({"", {}});
  g.bindings.push_back({0, 105});
  pitch.groups.push_back(g);
  testkit::ScenePartSpec part;
  part.layer = 3;
  part.model = "m237_%02d.o";
  part.args = {61};
  part.variables = {{0, 1903}};
  part.nodes = {{0, 1904}};
  pitch.parts.push_back(part);
  testkit::SceneObjectSpec& flags = s.objects.emplace_back();
  flags.name = "cflg";
  flags.modelTag = "cflg";
  flags.presence = 32;
  flags.presenceValue = 1;
  flags.draw = 238;
  flags.drawLayer = 22;
  // Kind 1 carries a binding index and kind 0 an object index, so these name binding 1917, then
  // object 1, then object 0.
  s.hooks = {{1, 1917}, {0, 1}, {0, 0}};
  s.variableNames = {"Coordinate4::LightMul0"};
  s.nodeNames = {"board"};
  s.aux.push_back({{"a", "", "c"}, 7});
  return s;
}

TEST(SceneFile, AWrittenSceneReadsBackWhole) {
  const std::vector<uint8_t> file = testkit::writeScene(twoObjects());
  testkit::SceneView view;
  std::string error;
  ASSERT_TRUE(testkit::readScene(file, kBindings, &view, &error)) << error;
  ASSERT_EQ(view.objects.size(), 2u);
  const testkit::SceneView::Object& pitch = view.objects[0];
  EXPECT_EQ(pitch.name, "ptch");
  EXPECT_EQ(pitch.show, 5);
  EXPECT_EQ(pitch.setup, 231);
  ASSERT_EQ(pitch.groups.size(), 1u);
  ASSERT_EQ(pitch.groups[0].size(), 2u);
  EXPECT_EQ(pitch.groups[0][0].format, "data/pitch_%d_%d.fsh");
  EXPECT_EQ(pitch.groups[0][0].args, (std::vector<int32_t>{59, 57}));
  EXPECT_EQ(pitch.groups[0][1].format, "");
  EXPECT_EQ(pitch.pageTags[0], "ptch");
  ASSERT_EQ(pitch.parts.size(), 1u);
  EXPECT_EQ(pitch.parts[0].layer, 3);
  EXPECT_EQ(pitch.parts[0].args, (std::vector<int32_t>{61}));
  EXPECT_EQ(view.objects[1].presence, 32);
  EXPECT_EQ(view.objects[1].presenceValue, 1);
  EXPECT_EQ(view.objects[1].drawLayer, 22);
  ASSERT_EQ(view.hooks.size(), 3u);
  EXPECT_EQ(view.hooks[0].kind, 1);
  EXPECT_EQ(view.hooks[0].value, 1917);
  EXPECT_EQ(view.hooks[1].value, 1);
  EXPECT_EQ(view.variableNames, std::vector<std::string>{"Coordinate4::LightMul0"});
  EXPECT_EQ(view.nodeNames, std::vector<std::string>{"board"});
  // The header's fixed fields, as the loader reads them.
  EXPECT_EQ(testkit::get32(file, 60), 0u);   // not loaded
  EXPECT_EQ(testkit::get32(file, 64), 2u);   // objects
  EXPECT_EQ(testkit::get32(file, 68), 108u); // the object table right after the header
  // The spec sets no layer count, so 25 is the writer's default.
  EXPECT_EQ(testkit::get32(file, 72), 25u);  // layers
  EXPECT_EQ(testkit::get32(file, 84), 3u);   // hooks
  // The object's name has one byte in front of it.
  const uint32_t name = testkit::get32(file, 108 + 96);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[name + 1])), "ptch");
  // Arguments fill the conversions in order, and %02d pads 7 to 07.
  EXPECT_EQ(testkit::formatSceneName("data/pitch_%d_%d.fsh", {2, 1}), "data/pitch_2_1.fsh");
  EXPECT_EQ(testkit::formatSceneName("m237_%02d.o", {7}), "m237_07.o");
}

TEST(SceneFile, DamagedFilesAreRefusedWithTheReason) {
  const std::vector<uint8_t> good = testkit::writeScene(twoObjects());
  // Offsets are read from the good file, so the cases follow the writer's layout. An object holds
  // its group table's offset at 60 and its part table's at 68; a group starts with its file count
  // and has its file table's offset at 4; a file has its argument count at 4.
  const uint32_t object = 108, groups = testkit::get32(good, object + 60), parts = testkit::get32(good, object + 68);
  const uint32_t files = testkit::get32(good, groups + 4);
  const struct {
    const char* what;
    uint32_t at;
    uint32_t value;
    const char* reason;
  } cases[] = {
      {"object count past the end", 64, 1000, "object outside the file"},
      {"object table inside the header", 68, 8, "object outside the file"},
      {"loaded flag set", 60, 1, "loaded flag"},
      {"binding past the table", object + 72, 1943, "names binding 1943"},
      {"binding below -1", object + 12, 0xFFFFFFFEu, "names binding -2"},
      {"name offset past the end", object + 96, 0x7FFFFFF0u, "text outside the file"},
      {"six file arguments", files + 4, 6, "argument count 6"},
      {"format takes two, one given", files + 4, 1, "does not take exactly 1"},
      {"part layer 31", parts, 31, "part layer out of range"},
      {"hook naming object 2", testkit::get32(good, 88) + 12, 2, "hook names a missing object"},
      {"variable name index 1", testkit::get32(good, parts + 52), 1, "variable name index out of range"},
      {"file count above 256", groups, 257, "texture file count 257"},
  };
  // Each case damages a new copy in one word, so a refusal can come only from that word.
  // 0xFFFFFFFE, for example, is read as signed and reported as -2.
  for (const auto& c : cases) {
    std::vector<uint8_t> bad = good;
    testkit::put32(bad, c.at, c.value);
    std::string error;
    EXPECT_FALSE(testkit::readScene(bad, kBindings, nullptr, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
  // A file cut anywhere never reads past its end.
  for (size_t size : {size_t(0), size_t(107), good.size() / 2, good.size() - 1}) {
    // The sizes are an empty file, one byte short of the 108-byte header, half the file, and the
    // file without its last byte.
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    std::string error;
    EXPECT_FALSE(testkit::readScene(cut, kBindings, nullptr, &error)) << size;
  }
  // The last text without its terminator (it and the padding after it end the file).
  std::vector<uint8_t> unterminated = good;
  // All four last bytes are overwritten because a zero left in the padding would still end the
  // text.
  for (size_t i = unterminated.size() - 4; i < unterminated.size(); ++i) unterminated[i] = 'x';
  std::string error;
  EXPECT_FALSE(testkit::readScene(unterminated, kBindings, nullptr, &error));
  EXPECT_NE(error.find("terminator"), std::string::npos) << error;
}

TEST(SceneFile, TheWriterRefusesWhatTheFormatCannotHold) {
  // Each case starts again from the good scene, so one broken field is behind each throw; six
  // arguments and layer 31 are also what the reader refuses.
  SceneSpec s = twoObjects();
  s.objects[0].parts[0].args = {1, 2, 3, 4, 5, 6};
  EXPECT_THROW(testkit::writeScene(s), std::invalid_argument);
  s = twoObjects();
  s.objects[0].modelTag = "toolong";
  EXPECT_THROW(testkit::writeScene(s), std::invalid_argument);
  s = twoObjects();
  s.objects[0].parts[0].layer = 31;
  EXPECT_THROW(testkit::writeScene(s), std::invalid_argument);
}

}  // namespace scene_file_test
