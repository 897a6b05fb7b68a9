// The cut-scene script file: the sample's scripts answer every variant the cut-scene choice can ask
// for at the moments the match flow plays, and the checking reader refuses what the game's library
// could not hold.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/script_writer.h"

namespace {

using testkit::ScriptDef;
using testkit::ScriptNodeDef;

TEST(SampleScripts, EveryCutSceneMomentHasAScriptForEachVariantItsChoiceGives) {
  std::ifstream in(ZEVO_SAMPLE_ROOT "/data/cmn/be/script.bin", std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(file.empty());
  const std::vector<testkit::ScriptInfo> scripts = testkit::readScriptFile(file);
  std::map<int32_t, std::set<int32_t>> served;
  for (const testkit::ScriptInfo& s : scripts) {
    served[s.situation].insert(s.variant);
    EXPECT_FALSE(s.shots.empty()) << s.name << " shows nothing";
  }
  // Kick-off walk-out, half time, end of the match, goal, foul, substitution, foul in free-kick range:
  // each with the variants the choice rules can give.
  const std::map<int32_t, std::set<int32_t>> kMoments = {
      {1, {0, 2, 3}}, {2, {0}}, {4, {0, 2, 4, 5, 6, 10, 11, 12, 13}}, {5, {0, 1, 2, 4, 5}},
      {6, {0, 1, 2}}, {7, {0, 1}}, {11, {0, 1}},
  };
  for (const auto& [moment, variants] : kMoments)
    for (int32_t v : variants) EXPECT_EQ(served[moment].count(v), 1u) << "moment " << moment << " variant " << v;
}

ScriptDef oneScript(std::vector<ScriptNodeDef> roots) {
  ScriptDef s;
  s.name = "S";
  s.situation = 5;
  s.roots = std::move(roots);
  return s;
}

TEST(ScriptFile, ReadsBackTreesWithShownShotsAndUnknownCodes) {
  ScriptNodeDef unknown;
  unknown.code = 55;  // no payload: the next word is the next node
  const std::vector<uint8_t> file = testkit::writeScriptFile({oneScript({ScriptNodeDef::condition(
      100, 0,
      {ScriptNodeDef::shotLeaf("A", 0, 10, 1, true), unknown, ScriptNodeDef::event(0, 1, 0, 0),
       ScriptNodeDef::shotLeaf("A", 5, 20, 2)})})});
  const std::vector<testkit::ScriptInfo> read = testkit::readScriptFile(file);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].nodes, 5);
  EXPECT_EQ(read[0].shots, (std::vector<std::string>{"A", "A"}));
  EXPECT_EQ(read[0].descriptorBytes, 280 + 4 * 1 + 32 * 5 + 4 * 4);
}

TEST(ScriptFile, RefusesWhatTheLibraryCannotHold) {
  std::vector<ScriptNodeDef> manyEmpty(1800);
  for (ScriptNodeDef& n : manyEmpty) n.code = 99;
  const std::vector<uint8_t> good = testkit::writeScriptFile({oneScript({ScriptNodeDef::shotLeaf("A", 0, 1, 1)})});
  std::vector<uint8_t> truncated(good.begin(), good.begin() + 20);  // inside the body
  std::vector<uint8_t> badName = good;
  badName[8 + 12 + 4] = 7;  // the shot's string index: only two strings
  std::vector<uint8_t> longBody = good;
  longBody[8 + 10] -= 4;  // the body claims less than its tree
  struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;
  } cases[] = {
      {"81 scripts", testkit::writeScriptFile(std::vector<ScriptDef>(81, oneScript({ScriptNodeDef::event(0, 0, 0, 0)}))),
       "81 scripts"},
      {"a descriptor overflow", testkit::writeScriptFile({oneScript({ScriptNodeDef::condition(100, 0, manyEmpty)})}),
       "more than the 62464"},
      {"a truncated record", truncated, "past the file"},
      {"a shot name outside the table", badName, "not in the string table"},
      {"a tree longer than its body", longBody, "the body ends inside a shot"},
  };
  for (const auto& c : cases) {
    try {
      testkit::readScriptFile(c.file);
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

}  // namespace
