// The decision trees: the weighted shuffle bag, the fresh choice, the stadium and the leaf limit, and
// the conditions that read the match.
#include <set>

#include "presentation/cutscene/script_trees.h"
#include "presentation/cutscene/tests/cutscene_fixture.h"

namespace {

// Evaluate works on entry 0 of the library, so a test has to call Load first. It expands that
// entry, evaluates it against the context and returns the names of the shots listed, in order.
class ScriptTreesTest : public CutsceneTest {
 protected:
  std::vector<std::string> Evaluate(ScriptContext c = {}) {
    ScriptDescriptor* d = ScriptEntry_expand(ScriptLibrary_getEntry(0));
    ScriptDescriptor_evaluate(d, c);
    return Shots(d);
  }
};

TEST_F(ScriptTreesTest, ShuffleBagShowsEachShotOnceAndNeverTwiceInARowAcrossARefill) {
  Load({Script("P", 5, 0, {N::condition(102, 0, {N::shotLeaf("A", 0, 1, 1), N::shotLeaf("B", 0, 1, 1),
                                                 N::shotLeaf("C", 0, 1, 1)})})});
  std::vector<std::string> seen;
  for (int round = 0; round < 12; ++round) {
    // Each round supplies its own draw, 1, 8, 15 and so on up to 78, whose remainders by 3 run 1,
    // 2, 0, so the bag is asked for different places.
    match.randoms = {round * 7 + 1};
    const std::vector<std::string> shots = Evaluate();
    ASSERT_EQ(shots.size(), 1u);
    seen.push_back(shots[0]);
  }
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.begin() + 3).size(), 3u) << "the first three differ";
  // Inside one bag a repeat is impossible, so this loop really tests the joints, where the last
  // shot of one bag meets the first of the next.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << "draw " << i;
  // The marks belong to the match: a new match starts with a full bag, whatever the last one left.
  NIS_matchStart();
  // A draw of 0 on a full bag lands on the first leaf, A; marks left from the draws above could
  // have pushed it on to another shot.
  match.randoms = {0};
  EXPECT_EQ(Evaluate(), std::vector<std::string>{"A"});
}

TEST_F(ScriptTreesTest, OnlineWeightedChoiceWalksTheWeights) {
  Load({Script("P", 5, 0, {N::condition(102, 0, {N::shotLeaf("A", 0, 1, 1), N::shotLeaf("B", 0, 1, 3)})})});
  match.online = true;
  // The weights 1 and 3 add up to 4, so remainder 0 is A and remainders 1 to 3 are B. Draws 1 and
  // 3 give B twice running: online no bag bars a repeat.
  for (int32_t r : {0, 1, 3, 4, 5}) {
    match.randoms = {r};
    EXPECT_EQ(Evaluate(), std::vector<std::string>{r % 4 == 0 ? "A" : "B"}) << r;
  }
}

TEST_F(ScriptTreesTest, FreshChoiceNeverListsAShotTwice) {
  // The same two shots offered three times: the third pick has none left.
  const N fresh = N::condition(112, 0, {N::shotLeaf("A", 0, 1, 1), N::shotLeaf("B", 0, 1, 1)});
  Load({Script("F", 5, 0, {N::condition(100, 0, {fresh, fresh, fresh})})});
  for (int32_t r = 0; r < 4; ++r) {
    match.randoms = {r, r + 1, r + 2};
    const std::vector<std::string> shots = Evaluate();
    EXPECT_EQ(std::set<std::string>(shots.begin(), shots.end()).size(), shots.size());
    EXPECT_EQ(shots.size(), 2u);
  }
}

TEST_F(ScriptTreesTest, StadiumTakesItsChildElseTheLastOfValueZero) {
  Load({Script("S", 1, 0, {N::condition(103, 0, {N::condition(100, 0, {N::shotLeaf("Z1", 0, 1, 1)}),
                                                 N::condition(100, 4, {N::shotLeaf("FOUR", 0, 1, 1)}),
                                                 N::condition(100, 0, {N::shotLeaf("Z2", 0, 1, 1)})})})});
  Tunables().SetInt("STADIUM", 4);
  EXPECT_EQ(Evaluate(), std::vector<std::string>{"FOUR"});
  // No child has value 9, so the choice falls back to the children of value 0, and of Z1 and Z2
  // the later one wins.
  Tunables().SetInt("STADIUM", 9);
  EXPECT_EQ(Evaluate(), std::vector<std::string>{"Z2"});
}

TEST_F(ScriptTreesTest, AtMost64LeavesAreListed) {
  std::vector<N> many;
  for (int i = 0; i < 70; ++i) many.push_back(N::shotLeaf("S" + std::to_string(i), 0, 1, 1));
  Load({Script("M", 1, 0, {N::condition(100, 0, many)})});
  const std::vector<std::string> shots = Evaluate();
  // A wrong size stops the test here, before front and back could be called on an empty list.
  ASSERT_EQ(shots.size(), 64u);
  EXPECT_EQ(shots.front(), "S0");
  EXPECT_EQ(shots.back(), "S63");
}

TEST_F(ScriptTreesTest, RandomOrderPlacesEachChildAtADrawnPosition) {
  // Child j goes to position r mod (j + 1): draws 0, 0, 0 give C, B, A.
  Load({Script("R", 1, 0, {N::condition(101, 0, {N::shotLeaf("A", 0, 1, 1), N::shotLeaf("B", 0, 1, 1),
                                                 N::shotLeaf("C", 0, 1, 1)})})});
  match.randoms = {0, 0, 0};
  EXPECT_EQ(Evaluate(), (std::vector<std::string>{"C", "B", "A"}));
  match.randoms = {0, 1, 2};
  EXPECT_EQ(Evaluate(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(ScriptTreesTest, ConditionsOnTheMatch) {
  // These addresses are never read through here; they only serve as keys into match.players, where
  // hero is on side 1 and other on side 0.
  AiPlayer* hero = reinterpret_cast<AiPlayer*>(0x10);
  AiPlayer* other = reinterpret_cast<AiPlayer*>(0x20);
  match.players[hero] = {1, 7};
  match.players[other] = {0, 3};
  const auto two = [](uint32_t code) {
    return N::condition(code, 0, {N::shotLeaf("ZERO", 0, 1, 0), N::shotLeaf("ONE", 0, 1, 1)});
  };
  struct Case {
    const char* what;
    uint32_t code;
    ScriptContext context;
    int32_t score0, score1;
    std::vector<std::string> expect;
  };
  // An empty expectation means that a condition lacking the player it needs lists nothing instead
  // of falling back to ZERO. With hero on side 1, a score of 0 to 2 makes his side the leader and
  // gives ONE.
  const Case cases[] = {
      {"night by day", 105, {0, 0, false, nullptr, nullptr}, 0, 0, {"ZERO"}},
      {"night at night", 105, {0, 0, true, nullptr, nullptr}, 0, 0, {"ONE"}},
      {"side 1 focus", 106, {0, 0, false, hero, nullptr}, 0, 0, {"ONE"}},
      {"side without focus, side 0 ahead", 106, {0, 0, false, nullptr, nullptr}, 2, 1, {"ZERO"}},
      {"leader without second player", 107, {0, 0, false, hero, nullptr}, 0, 0, {}},
      {"leader: focus side leads", 107, {0, 0, false, hero, other}, 0, 2, {"ONE"}},
      {"leader: level", 107, {0, 0, false, hero, other}, 1, 1, {"ZERO"}},
      {"hero without focus player", 104, {0, 0, false, nullptr, nullptr}, 0, 0, {}},
      {"player value without focus", 117, {0, 0, false, nullptr, nullptr}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    Load({Script("C", 5, 0, {two(c.code)})});
    match.scores[0] = c.score0;
    match.scores[1] = c.score1;
    match.randoms = {0};
    EXPECT_EQ(Evaluate(c.context), c.expect) << c.what;
    NIS_destroy();
  }
}

}  // namespace
