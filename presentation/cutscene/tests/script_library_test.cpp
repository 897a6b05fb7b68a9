// The script library: the file's checks, the index, strings and the expansion into trees.
#include <cstring>

#include "presentation/cutscene/tests/cutscene_fixture.h"
#include "testkit/bytes.h"

namespace {

using testkit::ScriptDef;

// Checks how a script file is accepted, indexed and turned into trees of nodes. Well-formed files
// come from the fixture's Load, while rawFile puts bodies together word by word where the exact
// bytes matter. A file is checked as a whole before its scripts can be looked up by index, and a
// looked-up script is then expanded into a descriptor that holds its roots. There is one
// descriptor for all scripts, so nodes must be read before another script is expanded.
class ScriptLibraryTest : public CutsceneTest {};

std::vector<uint8_t> bytesOf(std::initializer_list<uint32_t> words) {
  // Words are laid out lowest byte first, so 0x00010002 becomes the 16-bit values 2 and then 1.
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

// A file of one script "S" (situation 5, variant 0) whose body is the words given, and the string
// table {"S", "SHOT"}.
std::vector<uint8_t> rawFile(const std::vector<uint8_t>& body, int16_t roots, int16_t scripts = 1, int16_t strings = 2,
                             int32_t bodyLength = -1) {
  // The header is 8 bytes, with the number of scripts at offset 2 and the number of strings at
  // offset 4. Both can be given falsely to build a damaged file.
  std::vector<uint8_t> f = {0, 0, static_cast<uint8_t>(scripts), static_cast<uint8_t>(scripts >> 8),
                            static_cast<uint8_t>(strings), static_cast<uint8_t>(strings >> 8), 0, 0};
  // With bodyLength at -1 the record states the body's true size; a value from 0 up is written
  // instead, so the record can claim more than there is.
  const int16_t len = static_cast<int16_t>(bodyLength >= 0 ? bodyLength : static_cast<int32_t>(body.size()));
  const int16_t head[6] = {0, 0, 5, 0, roots, len};
  for (int16_t v : head) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
  }
  f.insert(f.end(), body.begin(), body.end());
  for (const char* s : {"S", "SHOT"}) f.insert(f.end(), s, s + std::strlen(s) + 1);
  return f;
}

TEST_F(ScriptLibraryTest, IndexesScriptsAndStringsAndAnswersNoneOutsideTheIndex) {
  Load({Script("GOAL_A", 5, 0, {N::shotLeaf("SHOT_A", 0, 10, 1)}), Script("FOUL_B", 6, 2, {N::event(2, 1, 0, 0)})});
  ASSERT_EQ(ScriptLibrary_getCount(), 2);
  EXPECT_STREQ(ScriptEntry_getName(ScriptLibrary_getEntry(0)), "GOAL_A");
  EXPECT_EQ(ScriptEntry_getSituation(ScriptLibrary_getEntry(1)), 6);
  EXPECT_EQ(ScriptEntry_getVariant(ScriptLibrary_getEntry(1)), 2);
  EXPECT_EQ(ScriptLibrary_getEntry(2), nullptr);
  EXPECT_EQ(ScriptLibrary_getEntry(-1), nullptr);
  // A negative index names the same string as its magnitude.
  for (int32_t i = 0; i < 3; ++i) EXPECT_STREQ(ScriptLibrary_getString(-i), ScriptLibrary_getString(i));
  // Only a few strings are in the file, so 50 lies outside the table and gives null, which callers
  // have to expect.
  EXPECT_EQ(ScriptLibrary_getString(50), nullptr);
}

TEST_F(ScriptLibraryTest, DisableNisHidesEveryScript) {
  Load({Script("GOAL_A", 5, 0, {N::shotLeaf("SHOT_A", 0, 10, 1)})});
  Tunables().SetInt("DISABLE_NIS", 1);
  EXPECT_EQ(ScriptLibrary_getCount(), 0);
  EXPECT_EQ(ScriptLibrary_getEntry(0), nullptr);
  ScriptEntry* script = nullptr;
  EXPECT_FALSE(NIS_chooseScript(5, &script));
  // The switch is looked at on each query and the index stays in place behind it, so the script is
  // back without loading the file again.
  Tunables().SetInt("DISABLE_NIS", 0);
  EXPECT_EQ(ScriptLibrary_getCount(), 1);
}

TEST_F(ScriptLibraryTest, ExpandingTwiceGivesOneDescriptorAndOneUse) {
  Load({Script("A", 5, 0, {N::condition(100, 0, {N::shotLeaf("X", 0, 10, 1), N::transition(4, 45, 1)})}),
        Script("B", 5, 0, {N::event(2, 1, 0, 0)})});
  ScriptEntry* a = ScriptLibrary_getEntry(0);
  ScriptDescriptor* d = ScriptEntry_expand(a);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ScriptEntry_expand(a), d);
  // The count goes up with a real expansion, not with a repeated call for the script already
  // expanded. The choice of the least used script depends on this number.
  EXPECT_EQ(a->useCount, 1);
  ASSERT_EQ(d->rootCount, 1);
  ScriptNode* root = d->roots[0];
  EXPECT_EQ(root->conditionKind, 0);
  ASSERT_EQ(root->childCount, 2);
  EXPECT_STREQ(ScriptNode_shotText(root->children[0]), "X");
  EXPECT_EQ(root->children[0]->shotOrdinal, 0);
  EXPECT_NE(root->children[1]->transition, nullptr);
  // Another script overwrites the descriptor; the first one expands (and counts) again after it.
  ScriptEntry_expand(ScriptLibrary_getEntry(1));
  ScriptEntry_expand(a);
  EXPECT_EQ(a->useCount, 2);
}

TEST_F(ScriptLibraryTest, CodeOutsideTheTableIsAnEmptyNodeThatConsumesNoPayload) {
  // An "all" over two children: code 55 (empty, no payload) and an event leaf right after it.
  file = rawFile(bytesOf({100, 0, 2, 55, 10, 0x00010002, 0}), 1);
  NIS_create(file.data(), file.size());
  ScriptDescriptor* d = ScriptEntry_expand(ScriptLibrary_getEntry(0));
  ASSERT_NE(d, nullptr);
  ScriptNode* root = d->roots[0];
  ASSERT_EQ(root->childCount, 2);
  const ScriptNode* empty = root->children[0];
  EXPECT_TRUE(empty->event == nullptr && empty->shot == nullptr && empty->transition == nullptr &&
              empty->condition == nullptr);
  ASSERT_NE(root->children[1]->event, nullptr);
  EXPECT_EQ(SCRIPT_i16(root->children[1]->event, 0), 2);
}

TEST_F(ScriptLibraryTest, ConditionCodesMapToTheirKinds) {
  // The index is the code minus 100. The kinds follow the codes in rising order except for 112 and
  // 113, which give 3 and 9, so the kind cannot be computed from the code.
  static const int32_t kinds[18] = {0, 1, 2, 4, 5, 6, 7, 8, 10, 11, 12, 13, 3, 9, 14, 15, 16, 17};
  std::vector<N> roots;
  for (uint32_t code = 100; code <= 117; ++code) roots.push_back(N::condition(code, 0, {N::event(0, 0, 0, 0)}));
  Load({Script("K", 1, 0, roots)});
  ScriptDescriptor* d = ScriptEntry_expand(ScriptLibrary_getEntry(0));
  for (int32_t i = 0; i < 18; ++i) EXPECT_EQ(d->roots[i]->conditionKind, kinds[i]) << "code " << 100 + i;
}

// Damaged files are refused whole: no script is indexed and the message names the fault.
TEST_F(ScriptLibraryTest, DamagedFilesAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;
  };
  std::vector<uint8_t> tooMany = rawFile(bytesOf({10, 0, 0}), 1);
  // The file is sound except for this count byte, one above the limit of 80.
  tooMany[2] = 81;
  std::vector<N> wide;
  for (int i = 0; i < 1950; ++i) wide.push_back(N::event(0, 0, 0, 0));
  const std::vector<uint8_t> tooBig = testkit::writeScriptFile({Script("W", 1, 0, {N::condition(100, 0, wide)})});
  // Each file breaks one rule, and the expected text shows which check caught it. In the shot
  // cases the low 16 bits are the name index: 0xFFFB is -5, whose magnitude 5 is outside a table
  // of two strings. The unterminated case announces three strings where two are stored.
  const Case cases[] = {
      {"short header", {0, 0, 1}, "8-byte header"},
      {"81 scripts", tooMany, "81 scripts"},
      {"record past the end", rawFile(bytesOf({10, 0, 0}), 1, 1, 2, 400), "past the end of the file"},
      {"payload past the body", rawFile(bytesOf({10, 0}), 1), "payload runs past"},
      {"child count past the body", rawFile(bytesOf({100, 0, 1000, 10, 0, 0}), 1), "claims 1000 children"},
      {"negative child count", rawFile(bytesOf({100, 0, 0xFFFFFFFF}), 1), "claims -1 children"},
      {"trees past the body", rawFile(bytesOf({10, 0, 0}), 2), "runs past the end of its body"},
      {"shot index outside", rawFile(bytesOf({1, 0x00000007, 0}), 1), "shot name index 7"},
      {"shot index -5 of 2", rawFile(bytesOf({1, 0x0000FFFB, 0}), 1), "shot name index -5"},
      {"unterminated strings", rawFile(bytesOf({10, 0, 0}), 1, 1, 3), "not terminated"},
      {"descriptor overflow", tooBig, "descriptor"},
  };
  for (const Case& c : cases) {
    char error[160] = "";
    EXPECT_FALSE(ScriptLibrary_check(c.file.data(), c.file.size(), error, sizeof error)) << c.what;
    EXPECT_NE(std::strstr(error, c.message), nullptr) << c.what << ": " << error;
    // The same file also goes through the normal loading path, which must leave an empty library,
    // and is destroyed before the next case is created.
    NIS_create(c.file.data(), c.file.size());
    EXPECT_EQ(ScriptLibrary_getCount(), 0) << c.what;
    NIS_destroy();
  }
}

TEST_F(ScriptLibraryTest, TheLargestTreeTheFileAllowsExpands) {
  // 280 + 4 + 32 * (1 + n) + 4 * n <= 62464 gives n = 1726 children of one root.
  std::vector<N> wide;
  // With 1726 children the sum is 280 + 4 + 55264 + 6904 = 62452, which is 12 bytes under the
  // limit. One more child needs 36 bytes and would not fit.
  for (int i = 0; i < 1726; ++i) wide.push_back(N::event(0, 0, 0, 0));
  Load({Script("W", 1, 0, {N::condition(100, 0, wide)})});
  ScriptDescriptor* d = ScriptEntry_expand(ScriptLibrary_getEntry(0));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->roots[0]->childCount, 1726);
}

}  // namespace
