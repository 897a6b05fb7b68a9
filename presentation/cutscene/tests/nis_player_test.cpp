// The cut-scene choice, the player's states, shot files and timing, the script events and casting.
#include <cmath>
#include <cstring>

#include "animation/sequence.h"
#include "animation/state_record.h"
#include "presentation/cutscene/tests/cutscene_fixture.h"
#include "testkit/big_writer.h"

namespace {

// Drives the cut-scene player against a scripted match and checks both its answers and what it
// does to that match. A test loads scripts, gives the match its archives, positions and random
// numbers, brings a script into play, then moves match.tick and calls NIS_update by turns. Results
// are read from the NIS getters and from the calls the match recorded. The player keeps its state
// between calls, so start, update, advance and update must come in that order. Going idle ends the
// playing; the draw flags, shirt names and scene flags are checked as put back after NIS_reset.
class NisTest : public CutsceneTest {
 protected:
  // Starts the first script and brings it into play.
  void Play(bool keep = false) {
    // A start alone does not make the script playable: it takes one update to reach NIS_READY, and
    // the advance after that begins play. The script's own nodes run from the caller's next
    // NIS_update, which is why tests update again after Play.
    ASSERT_TRUE(NIS_start(ScriptLibrary_getEntry(0)));
    NIS_update();
    ASSERT_EQ(NIS_getState(), NIS_READY);
    // The keep argument decides how the scene ends: with false, event 21 is sent when the script
    // finishes, and with true it is held back until NIS_stop.
    ASSERT_TRUE(NIS_advance(keep));
  }
};

TEST_F(NisTest, Moment19IsRefusedOutsidePeriod2EvenWithScripts) {
  Load({Script("END", 19, 2, {N::event(2, 1, 0, 0)})});
  ScriptEntry* script = nullptr;
  match.period = 1;
  // A matching script is loaded, so the refusal comes from the period alone. The out pointer must
  // stay null on refusal.
  EXPECT_FALSE(NIS_chooseScript(19, &script));
  EXPECT_EQ(script, nullptr);
  match.period = 2;
  EXPECT_TRUE(NIS_chooseScript(19, &script));
  EXPECT_NE(script, nullptr);
}

TEST_F(NisTest, TheLeastUsedScriptIsChosen) {
  // A, B and C share situation 5 and variant 0 and so compete; OTHER has variant 1 and must not be
  // picked although its use count is the lowest.
  Load({Script("A", 5, 0, {N::event(2, 1, 0, 0)}), Script("B", 5, 0, {N::event(2, 1, 0, 0)}),
        Script("C", 5, 0, {N::event(2, 1, 0, 0)}), Script("OTHER", 5, 1, {N::event(2, 1, 0, 0)})});
  ScriptLibrary_getEntry(0)->useCount = 3;
  ScriptLibrary_getEntry(1)->useCount = 3;
  ScriptLibrary_getEntry(2)->useCount = 1;
  for (int32_t r = 0; r < 5; ++r) {
    // With counts 3, 3 and 1 the candidate list holds C alone, so whatever number is drawn, 0 to
    // 4, has to land on it.
    match.randoms = {r};
    ScriptEntry* script = nullptr;
    ASSERT_TRUE(NIS_pickScript(5, 0, &script));
    EXPECT_STREQ(ScriptEntry_getName(script), "C");
  }
  ScriptEntry* none = nullptr;
  // Situation 5 has scripts, but none with variant 7, and the pick does not fall back to another
  // variant.
  EXPECT_FALSE(NIS_pickScript(5, 7, &none));
}

TEST_F(NisTest, AllEightyScriptsCanBeCandidates) {
  std::vector<testkit::ScriptDef> scripts;
  // Eighty is the largest count a script file may hold; 81 is refused by the library's check. All
  // have the same use count, so all of them tie as least used.
  for (int i = 0; i < 80; ++i) scripts.push_back(Script("S" + std::to_string(i), 5, 0, {N::event(2, 1, 0, 0)}));
  Load(scripts);
  // A draw of 79 reaches the last script only if the candidate list has room for all 80; a shorter
  // list would give another name.
  match.randoms = {79};
  ScriptEntry* script = nullptr;
  ASSERT_TRUE(NIS_pickScript(5, 0, &script));
  EXPECT_STREQ(ScriptEntry_getName(script), "S79");
}

TEST_F(NisTest, VariantRules) {
  Load({Script("X", 1, 0, {N::event(2, 1, 0, 0)})});
  // Starting from -1, which is none of the expected variants, shows that the first call really
  // writes its result.
  int32_t v = -1;
  match.online = false;
  EXPECT_TRUE(NIS_chooseVariant(8, &v));
  EXPECT_EQ(v, 3);  // the throw-in point's x is not below 0
  EXPECT_TRUE(NIS_chooseVariant(7, &v));
  EXPECT_EQ(v, 0);  // no substitutes
  // The two pointers only have to be non-null and distinct. No player object lies behind them, so
  // choosing the variant must not read through them.
  AiPlayer* a = reinterpret_cast<AiPlayer*>(0x10);
  AiPlayer* b = reinterpret_cast<AiPlayer*>(0x20);
  NIS_setSubstitutes(a, b);
  EXPECT_TRUE(NIS_chooseVariant(7, &v));
  EXPECT_EQ(v, 1);
  // A situation without a rule of its own still succeeds and gets variant 0.
  EXPECT_TRUE(NIS_chooseVariant(42, &v));
  EXPECT_EQ(v, 0);
}

TEST_F(NisTest, AScriptOfTransitionsAndEventsFinishesInOneUpdate) {
  // Code 100 is the condition that runs all its children. A transition and two events take no
  // time, so nothing keeps the script alive past the update that runs them.
  Load({Script("T", 1, 0, {N::condition(100, 0, {N::transition(4, 45, 1), N::event(2, 2, 0, 0), N::event(13, 1, 0, 0)})})});
  Play();
  // The match is entered during Play, before any node of the script has run; leaving it is counted
  // after the script has finished.
  EXPECT_EQ(match.entered, 1);
  NIS_update();
  EXPECT_EQ(NIS_getState(), NIS_IDLE);
  // The first two numbers of the transition node reach the match unchanged and in that order.
  EXPECT_EQ(match.transitions, (std::vector<std::pair<int32_t, int32_t>>{{4, 45}}));
  EXPECT_EQ(match.Count(148), 1);
  EXPECT_EQ(match.Count(180), 1);
  EXPECT_EQ(match.Count(21), 1) << "the end is reported when nothing holds the match";
  EXPECT_EQ(match.left, 1);
}

TEST_F(NisTest, SceneTogglesCarryTheScriptsSituationAndTheTeamsAndTheEndSwitchesEffectsOff) {
  // In a type 10 event the next number is the toggle's command and the one after it the index:
  // (10, 8, 1) arrives as command 8 with index 1. Situation and variant are not in the event; they
  // come from the script, here 5 and 2.
  Load({Script("G", 5, 2, {N::condition(100, 0, {N::event(10, 6, 0, 0), N::event(10, 8, 1, 0)})})});
  AiPlayer* scorer = reinterpret_cast<AiPlayer*>(0x30);
  // The first number is the side, so the incident team is 1 through the recorded scorer. The
  // leading team is also 1, but that comes from the score set below.
  match.players[scorer] = {1, 9};
  match.moment[MomentPlayer::kState13] = scorer;
  match.scores[1] = 1;
  Play();
  // Taken after Play, so draws made while starting the scene are not blamed on the toggles.
  const int32_t draws = match.draws;
  NIS_update();
  EXPECT_EQ(NIS_getState(), NIS_IDLE);
  ASSERT_EQ(match.toggles.size(), 2u);
  const NisSceneToggle& flag = match.toggles[0];
  EXPECT_EQ(flag.command, 6);
  EXPECT_EQ(flag.situation, 5);
  EXPECT_EQ(flag.variant, 2);
  EXPECT_EQ(flag.leadingTeam, 1);
  EXPECT_EQ(flag.incidentTeam, 1);
  EXPECT_EQ(match.toggles[1].command, 8);
  EXPECT_EQ(match.toggles[1].index, 1);
  EXPECT_EQ(match.effectsOff, 1);
  EXPECT_EQ(match.draws, draws) << "the toggles draw nothing from the match's generator";
}

TEST_F(NisTest, ShotsLoadIntoAlternateHalvesAndEndOnTheirTick) {
  // A shot leaf gives the archive's name, then the start and end frames. ONE runs from frame 10 to
  // 70, which is 60 ticks, not 70; TWO and THREE last 5 each.
  Load({Script("G", 5, 0, {N::condition(100, 0, {N::shotLeaf("ONE", 10, 70, 1), N::shotLeaf("TWO", 0, 5, 1),
                                                 N::shotLeaf("THREE", 0, 5, 1)})})});
  Play();
  const int32_t start = match.tick;
  NIS_update();
  // One load starts per update, each in the half the previous one did not use.
  ASSERT_GE(match.loads.size(), 2u);
  // The flag tells the two halves of the load buffer apart. TWO is loaded while ONE plays, so it
  // must go into the other half or it would overwrite the running shot.
  EXPECT_EQ(match.loads[0], (std::pair<std::string, bool>{"ONE.viv", false}));
  EXPECT_EQ(match.loads[1], (std::pair<std::string, bool>{"TWO.viv", true}));
  ASSERT_EQ(match.log.size(), 1u);
  EXPECT_EQ(match.log[0], "/// StartShot: G/ONE\n");
  // Ticks 1 to 59 after the start must not begin another shot; the log would show a second
  // StartShot line if the end came early.
  for (match.tick = start + 1; match.tick < start + 60; ++match.tick) {
    NIS_update();
    ASSERT_EQ(match.log.size(), 1u) << "tick " << match.tick - start;
  }
  // At 70 - 10 = 60 ticks the first shot ends and the second starts within the same update,
  // leaving no update without a shot.
  match.tick = start + 60;
  NIS_update();
  ASSERT_EQ(match.log.size(), 2u);
  EXPECT_EQ(match.log[1], "/// StartShot: G/TWO\n");
  // The third shot goes into the half the first one leaves.
  for (int32_t i = 0; i < 30; ++i) NIS_update();
  ASSERT_GE(match.loads.size(), 3u);
  EXPECT_EQ(match.loads[2], (std::pair<std::string, bool>{"THREE.viv", false}));
}

TEST_F(NisTest, AShotArchiveCastsItsActorsAndDrivesTheCamera) {
  Load({Script("G", 5, 0, {N::shotLeaf("Cheer", 10, 70, 1)})});
  // An actor is given as side rule, cast kind and name. A camera key starts with its frame and
  // channel and ends with its value, so channel 0 goes from 100 at frame 10 to 700 at frame 70,
  // and channel 4 holds a single value of 64.
  match.archives["Cheer.viv"] = ShotArchive("Cheer", {{1, 2, ""}, {0, 3, "KEYSLOT12"}, {2, 0, "KEYSLOT4"}},
                                            {{10, 0, 0, 100.0f}, {70, 0, 0, 700.0f}, {0, 4, 0, 64.0f}});
  Play();
  NIS_update();
  int32_t count = 0;
  const NisActor* actors = NIS_getActors(&count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(actors[0].side, 0);
  EXPECT_EQ(actors[0].index, 0) << "cast kind 2: index 0";
  // The referee is addressed by a negative index, outside the places of a side, so code that uses
  // an actor's index must expect values below zero.
  EXPECT_EQ(actors[1].index, -4) << "KEYSLOT12 keeps its role: the referee";
  EXPECT_EQ(actors[2].side, 1);
  EXPECT_EQ(actors[2].index, 4);
  float view[8];
  ASSERT_TRUE(NIS_getCameraShot(view, nullptr));
  EXPECT_FLOAT_EQ(view[0], 100.0f) << "the camera starts at the shot's start frame";
  EXPECT_FLOAT_EQ(view[4], 64.0f);
  // Thirty ticks from frame 10 is frame 40, halfway between the two keys. The checks ask only for
  // a value strictly between 100 and 700, so they do not depend on the shape of the curve.
  match.tick += 30;
  NIS_update();
  ASSERT_TRUE(NIS_getCameraShot(view, nullptr));
  EXPECT_GT(view[0], 100.0f);
  EXPECT_LT(view[0], 700.0f);
  // Sixty ticks in all reach end frame 70. The player goes idle and the camera is refused, so a
  // caller must test the result before using the view.
  match.tick += 30;
  NIS_update();
  EXPECT_EQ(NIS_getState(), NIS_IDLE);
  EXPECT_FALSE(NIS_getCameraShot(view, nullptr));
}

// A shot drives what is drawn of its actors and its ball: where each actor stands follows his clip from its
// root, the ball its track's kicks, both placed by the scene flip, and the recorder is handed a state
// record its own reader takes. When the shot ends the slots and the ball are the match's again.
TEST_F(NisTest, TheShotDrivesWhatIsDrawnOfItsActorsAndBallUntilItEnds) {
  // Side 0's place 0 walks 480 across his facing (heading 0 faces +z: dx is across) over 100 frames from
  // (100, 200); the referee faces +x and walks 100 forwards from (0, -50); the ball, at (0, 100) facing +x,
  // is rolled 300 forwards between frames 0 and 50.
  testkit::ShotDef shot;
  shot.name = "Walk";
  // Headings are in whole turns, so 0.25 is a quarter turn and faces +x. At frame 50 the walker
  // has done half of his 480 and stands at x = 100 + 240 = 340; the referee, halfway through his
  // 100 forwards, is at x = 50.
  shot.actors = {{.sideRule = 1, .castKind = 2, .name = "", .flag = 1, .x = 100.0f, .z = 200.0f, .heading = 0.0f, .dx = 480.0f},
                 {.sideRule = 0, .castKind = 3, .name = "", .flag = 1, .x = 0.0f, .z = -50.0f, .heading = 0.25f, .dz = 100.0f}};
  // The kick ends at frame 50, the frame looked at below, so the ball has rolled its full 300
  // along +x by then.
  shot.ball = {{.startTick = 0, .endTick = 50, .distance = 300.0f}};
  shot.ballZ = 100.0f, shot.ballHeading = 0.25f, shot.ballOwner = 0;
  const std::vector<uint8_t> archive = testkit::writeShotArchive(shot);
  match.air[0] = 0.005f, match.air[1] = 0.004f, match.air[2] = -0.12f;
  struct Case {
    const char* what;
    int16_t situation;
    float ballZ;
    bool mirror;
    float player[2], referee[2], ball[2];  // x, z at frame 50
    float refereeHeading;
  };
  // The mirror negates x and the heading: 340 becomes -340 and 0.25 becomes -0.25. Half a turn
  // negates x and z and adds 0.5 to the heading, and 0.25 + 0.5 = 0.75 is the same direction as
  // -0.25, the form in which it is returned.
  const Case cases[] = {
      {"a walk-out stands as made", 7, 0.0f, false, {340.0f, 200.0f}, {50.0f, -50.0f}, {300.0f, 100.0f}, 0.25f},
      {"mirrored in x with the ball in the +z half", 1, 1.0f, true, {-340.0f, 200.0f}, {-50.0f, -50.0f}, {-300.0f, 100.0f}, -0.25f},
      {"half a turn with the ball in the -z half", 1, -1.0f, false, {-340.0f, -200.0f}, {-50.0f, 50.0f}, {-300.0f, -100.0f}, -0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case runs on a newly set up fixture, so the ball's position and the archive have to be
    // given after SetUp and before the scene starts.
    TearDown();
    SetUp();
    match.ball[2] = c.ballZ;
    match.archives["Walk.viv"] = archive;
    Load({Script("W", c.situation, 0, {N::shotLeaf("Walk", 0, 100, 1)})});
    Play();
    NIS_update();
    float p[3], heading = 0.0f, rotation[4];
    ASSERT_TRUE(NIS_getDrivenActor(0, p, nullptr));
    // The sign of x depends on the case's flip, so only the distance from the centre is compared
    // at the start frame.
    EXPECT_NEAR(std::fabs(p[0]), 100.0f, 1e-3f) << "placed at his root at the start frame";
    ASSERT_TRUE(NIS_getDrivenBall(p, rotation));
    EXPECT_NEAR(std::fabs(p[2]), 100.0f, 1e-3f) << "the ball starts at its track's root";
    // One tick is one frame and the shot starts at frame 0, so this reaches frame 50, for which
    // the table's positions were worked out.
    match.tick += 50;
    NIS_update();
    ASSERT_TRUE(NIS_getDrivenActor(0, p, nullptr));
    EXPECT_NEAR(p[0], c.player[0], 1e-2f);
    EXPECT_NEAR(p[1], 0.0f, 1e-3f);
    EXPECT_NEAR(p[2], c.player[1], 1e-2f);
    ASSERT_TRUE(NIS_getDrivenActor(NIS_SLOT_REFEREE, p, &heading));
    EXPECT_NEAR(p[0], c.referee[0], 1e-2f);
    EXPECT_NEAR(p[2], c.referee[1], 1e-2f);
    EXPECT_NEAR(heading, c.refereeHeading, 1e-5f);
    ASSERT_TRUE(NIS_getDrivenBall(p, rotation));
    EXPECT_NEAR(p[0], c.ball[0], 1.0f);
    EXPECT_NEAR(p[2], c.ball[1], 1.0f);
    EXPECT_FALSE(NIS_getDrivenActor(1, p, nullptr)) << "a place the shot does not cast stays the match's";

    // The record the recorder keeps: still head, then a channel playing the clip at frame 50.
    uint8_t record[64];
    // The return value is the number of bytes written. A buffer one byte short gives 0 rather than
    // a cut record, as the call with 39 shows.
    const int32_t bytes = NIS_writeDrivenState(0, record, sizeof record);
    ASSERT_EQ(bytes, 40);
    EXPECT_EQ(NIS_writeDrivenState(0, record, 39), 0) << "too little room";
    Animation::ChannelStateView view;
    // The channel state begins after a head of 12 bytes, which leaves 40 - 12 = 28 bytes for the
    // reader.
    ASSERT_TRUE(Animation::STATE_parseChannel(&view, Animation::StateRecord{record + 12, static_cast<size_t>(bytes - 12)}));
    ASSERT_EQ(view.count, 1);
    int32_t count = 0;
    const NisActor* actors = NIS_getActors(&count);
    ASSERT_GE(count, 1);
    // Word 0 of the channel names the clip by its handle, word 1 is the mirror flag and the float
    // in word 2 is the clip's frame. The half turn leaves the mirror flag at 0, since it does not
    // swap left and right.
    EXPECT_EQ(static_cast<uint32_t>(view.records[0].Word(0)), actors[0].clip->Handle());
    EXPECT_EQ(view.records[0].Word(1), c.mirror ? 1 : 0);
    EXPECT_FLOAT_EQ(view.records[0].Float(2), 50.0f);

    // Frame 100 is the end frame. From this update on, the driven actor, the driven ball and the
    // state record are all refused, so the match's own values are drawn again.
    match.tick += 50;
    NIS_update();
    EXPECT_EQ(NIS_getState(), NIS_IDLE);
    EXPECT_FALSE(NIS_getDrivenActor(0, p, nullptr));
    EXPECT_FALSE(NIS_getDrivenBall(p, rotation));
    EXPECT_EQ(NIS_writeDrivenState(0, record, sizeof record), 0);
  }
}

// A set's numbers as the archive holds them.
std::vector<uint8_t> SetText(const std::vector<float>& values, const char* separator = " ") {
  // std::to_string writes six decimals, and the separator also follows the last number. The bytes
  // carry no terminating zero, so a reader has to go by the length.
  std::string text;
  for (float v : values) text += std::to_string(v) + separator;
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Values rise by one from the given start, so a single number tells both which set was read and
// which position in it: Count(40, 1) ends in 40.
std::vector<float> Count(int32_t n, float from) {
  std::vector<float> v;
  for (int32_t i = 0; i < n; ++i) v.push_back(from + static_cast<float>(i));
  return v;
}

// Which of a shot's ".pc.set" lists count: the first "lum", the lighting sets of the match's light, a
// numbered one only for its stadium (the first of those ends the search, long enough or not), and at least
// 40 numbers to freeze.
TEST_F(NisTest, TheShotsSetsAreChosenByTheMatchsLight) {
  // These two letters are what the names of the lighting sets are matched against below.
  EXPECT_STREQ(NIS_lightLetters(true, 0), "nl");
  EXPECT_STREQ(NIS_lightLetters(false, 2), "ol");
  EXPECT_STREQ(NIS_lightLetters(false, 1), "dl");
  // The set holds 40 numbers in total, but a word stands after the first 20. Reading stops there,
  // and 20 is short of the 40 needed to freeze the lighting.
  std::vector<uint8_t> stopped = SetText(Count(20, 500.0f));
  const std::vector<uint8_t> tail = SetText(Count(20, 520.0f));
  stopped.insert(stopped.end(), {'x', ' '});
  stopped.insert(stopped.end(), tail.begin(), tail.end());
  // Starting values differ from set to set so that the chosen one can be recognised. The pline set
  // and the .txt entry are long enough but must never be taken, the first for its letters and the
  // second for its ending. The stopped dl3b set is added before the complete dl3 set.
  testkit::BigWriter big;
  big.add("Lit.bnk", testkit::writeShotBank(testkit::ShotDef{.name = "Lit", .actors = {{1, 2, ""}}}))
      .add("Lit.lum.pc.set", SetText({30.0f, 20.0f, 31.0f, 100.0f}, ","))
      .add("Lit.lum2.pc.set", SetText({30.0f, 99.0f}))
      .add("Lit.pline.pc.set", SetText(Count(40, 900.0f)))
      .add("Lit.nl.pc.set", SetText(Count(40, 700.0f)))
      .add("Lit.dl.pc.set", SetText(Count(40, 100.0f), ";"))
      .add("Lit.dl7.pc.set", SetText(Count(40, 300.0f)))
      .add("Lit.dl.txt", SetText(Count(40, 800.0f)))
      .add("Lit.dl3b.pc.set", stopped)
      .add("Lit.dl3.pc.set", SetText(Count(40, 400.0f)));
  const std::vector<uint8_t> archive = big.build();
  NisShotData data;
  ASSERT_TRUE(NIS_openShot(archive.data(), archive.size(), "Lit", &data));
  NisShotSets sets;
  // Stadium 3 meets dl3b first, which is too short yet still ends the search for a numbered set.
  // So 400 from dl3 is not reached and the unnumbered set starting at 100 remains. The four
  // luminosity numbers are those of the first lum set.
  NIS_readShotSets(data, "dl", 3, &sets);
  ASSERT_EQ(sets.luminosityCount, 4);
  EXPECT_FLOAT_EQ(sets.luminosity[3], 100.0f);
  ASSERT_TRUE(sets.freezeLighting) << "the unnumbered day set";
  EXPECT_FLOAT_EQ(sets.lighting[0], 100.0f) << "a numbered set cut short by a word ends the search unused";
  NIS_readShotSets(data, "dl", 7, &sets);
  EXPECT_FLOAT_EQ(sets.lighting[0], 300.0f) << "the stadium's own set";
  NIS_readShotSets(data, "nl", 7, &sets);
  EXPECT_FLOAT_EQ(sets.lighting[0], 700.0f);
  // The same NisShotSets is read into again and still holds the night set. No entry has the
  // letters ol, so the read has to clear the freeze flag rather than leave the old answer
  // standing.
  NIS_readShotSets(data, "ol", 7, &sets);
  EXPECT_FALSE(sets.freezeLighting);
  NIS_closeShot(&data);
}

// A shot freezes the lighting with the scene's flip and sets the smoke from its luminosity; the next
// shot's start and the restore let the lighting go again.
TEST_F(NisTest, AShotFreezesTheLightingAndSetsTheSmoke) {
  match.stadium = 3, match.lightingSet = 1;
  match.ball[2] = -1.0f;  // half a turn
  match.archives["Lit.viv"] = testkit::BigWriter()
                                  .add("Lit.bnk", testkit::writeShotBank(testkit::ShotDef{.name = "Lit", .actors = {{1, 2, ""}}}))
                                  .add("Lit.lum.pc.set", SetText({30.0f, 99.0f, 31.0f, 20.0f}))
                                  .add("Lit.dl.pc.set", SetText(Count(40, 1.0f)))
                                  .build();
  Load({Script("L", 1, 0, {N::shotLeaf("Lit", 0, 5, 1)})});
  Play();
  // Counted after the take-over, so the comparison at the end shows a further release of the
  // lighting, not the one made on entering.
  const int32_t unfrozen = match.unfrozen;
  EXPECT_GE(unfrozen, 1) << "the take-over ends any frozen lighting";
  NIS_update();
  ASSERT_EQ(match.frozen.size(), 1u);
  // The 40 numbers of the set come first, so index 39 holds the last of 1 to 40. The mirror flag
  // and the negated turn follow them at 40 and 41.
  EXPECT_FLOAT_EQ(match.frozen[0][39], 40.0f);
  EXPECT_FLOAT_EQ(match.frozen[0][40], 0.0f) << "not mirrored";
  EXPECT_FLOAT_EQ(match.frozen[0][41], -0.5f) << "the scene's turn, negated";
  // Key 31 (lighting set 1 + 10 x stadium 3): 3 x (60 - 20) = 120 in white; the smoke switch is off.
  ASSERT_FALSE(match.smoke.empty());
  EXPECT_EQ(match.smoke.back(), (std::pair<std::array<uint8_t, 4>, bool>{{120, 255, 255, 255}, false}));
  // Five ticks end the shot, and the reset after the idle update makes the restore run.
  match.tick += 5;
  NIS_update();
  NIS_reset();
  EXPECT_GT(match.unfrozen, unfrozen);
}

TEST_F(NisTest, LuminosityAmounts) {
  Load({Script("T", 1, 0, {N::event(2, 2, 0, 0)})});
  struct Case {
    const char* what;
    std::vector<float> table;
    uint8_t amount;
    size_t calls;
  };
  // The amount is 3 x (60 - value), held to 0..255, for the pair whose key is 0 here. Value 70
  // gives -30 and so 0, and value -1000 gives 3180 and so 255. Without a matching pair the smoke
  // is still set once, with amount 0, so an earlier shot's smoke does not stay.
  const Case cases[] = {
      {"above the cutoff: none", {0.0f, 70.0f}, 0, 1},
      {"far below: held at the byte's end", {0.0f, -1000.0f}, 255, 1},
      {"no pair of the key: smoke off", {5.0f, 10.0f}, 0, 1},
      {"an odd last number is no pair", {5.0f, 10.0f, 0.0f}, 0, 1},
  };
  for (const Case& c : cases) {
    match.smoke.clear();
    NIS_applyLuminosity(c.table.data(), static_cast<int32_t>(c.table.size()));
    ASSERT_EQ(match.smoke.size(), c.calls) << c.what;
    EXPECT_EQ(match.smoke[0].first[0], c.amount) << c.what;
    EXPECT_FALSE(match.smoke[0].second) << c.what;
  }
  // With this switch on, the table below would otherwise give 3 x (60 - 20) = 120, so the empty
  // list shows that no smoke call was made at all.
  Tunables().SetInt("SCRIPT_LUMINOSITY_SMOKE", 1);
  match.smoke.clear();
  const float table[] = {0.0f, 20.0f};
  NIS_applyLuminosity(table, 2);
  EXPECT_TRUE(match.smoke.empty()) << "the lighting test leaves the smoke alone";
}

// The take-over saves and clears the draw flags of everyone drawn; the restore puts them back once, even
// when a second take-over came between.
TEST_F(NisTest, TheTakeOverClearsTheDrawFlagsAndTheRestorePutsThemBack) {
  Load({Script("T", 1, 0, {N::event(2, 2, 0, 0)})});
  // The two players have different words set, on different sides, so flags put back to the wrong
  // player or in the wrong order would show.
  const std::array<int32_t, NIS_DRAW_FLAG_WORDS> home3 = {5, 0, 9, 0, 0, 0, 0, 1}, away10 = {0, 0, 0, 6, 0, 0, 0, 0};
  match.drawFlags[{0, 3}] = home3;
  match.drawFlags[{1, 10}] = away10;
  const std::array<int32_t, NIS_DRAW_FLAG_WORDS> clean{};
  const auto flags = [&](int32_t side, int32_t index) { return match.drawFlags[std::make_pair(side, index)]; };
  // The second take-over finds the flags already cleared. If it saved them again, the zeros would
  // replace the real values and the reset below could not bring them back.
  for (int32_t round = 0; round < 2; ++round) {
    Play();
    EXPECT_EQ(flags(0, 3), clean);
    EXPECT_EQ(flags(1, 10), clean);
    NIS_update();
    ASSERT_EQ(NIS_getState(), NIS_IDLE);
  }
  NIS_reset();
  EXPECT_EQ(flags(0, 3), home3);
  EXPECT_EQ(flags(1, 10), away10);
  // The count is taken after a complete restore. A second reset must write nothing, or it could
  // overwrite flags the match has changed since.
  const int32_t writes = match.drawFlagWrites;
  NIS_reset();
  EXPECT_EQ(match.drawFlagWrites, writes) << "nothing left to restore";
  EXPECT_TRUE(NIS_isMatchRestored());
}

TEST_F(NisTest, AShotWhoseArchiveFailsPlaysNoActorsButStillEnds) {
  std::vector<uint8_t> good = ShotArchive("Broken", {{1, 2, ""}}, {});
  struct Case {
    const char* what;
    std::vector<uint8_t> archive;
  };
  // Forty bytes cut out of a good archive are wrapped in a new, well-formed one under the bank's
  // proper name. The archive therefore opens and the bank is found, and the failure comes from the
  // bank's contents.
  std::vector<uint8_t> truncatedBank = testkit::BigWriter().add("Broken.bnk", std::vector<uint8_t>(good.begin() + 40, good.begin() + 80)).build();
  std::vector<uint8_t> otherShot = ShotArchive("Other", {{1, 2, ""}}, {});
  for (const Case& c : {Case{"missing", {}}, Case{"not an archive", {1, 2, 3, 4}}, Case{"a damaged bank", truncatedBank},
                        Case{"no bank of the shot's name", otherShot}}) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    match.log.clear();
    Load({Script("G", 5, 0, {N::shotLeaf("Broken", 0, 3, 1)})});
    // The missing case leaves the archive unregistered, so the load itself finds nothing.
    if (!c.archive.empty()) match.archives["Broken.viv"] = c.archive;
    Play();
    NIS_update();
    // Starting from -1 shows that the count is written as 0 when no actor is cast.
    int32_t actors = -1;
    NIS_getActors(&actors);
    EXPECT_EQ(actors, 0);
    float p[3];
    EXPECT_FALSE(NIS_getDrivenActor(0, p, nullptr));
    EXPECT_FALSE(NIS_getCameraShot(nullptr, nullptr));
    // The shot's length comes from the script leaf, 3 - 0 = 3 ticks, not from the archive. That is
    // why a shot without data still ends and the script cannot hang on it.
    match.tick += 3;
    NIS_update();
    EXPECT_EQ(NIS_getState(), NIS_IDLE);
  }
}

TEST_F(NisTest, TheFirstShotIsUsedInPlaceFromTheResidentShots) {
  // The resident data is an archive of archives: its One.viv entry is a complete shot archive that
  // can be opened where it lies. Two.viv is known to the match alone and has to be loaded.
  match.plmotion = testkit::BigWriter().add("One.viv", ShotArchive("One", {{1, 2, ""}}, {})).build();
  match.archives["Two.viv"] = ShotArchive("Two", {{2, 2, ""}}, {});
  Load({Script("G", 5, 0, {N::condition(100, 0, {N::shotLeaf("One", 0, 5, 1), N::shotLeaf("Two", 0, 5, 1)})})});
  Play();
  NIS_update();
  int32_t count = 0;
  NIS_getActors(&count);
  EXPECT_EQ(count, 1) << "cast from the resident archive";
  ASSERT_FALSE(match.loads.empty());
  EXPECT_EQ(match.loads[0].first, "Two.viv") << "only the second is streamed";
}

TEST_F(NisTest, TheSceneIsPlacedWhereTheMomentHappens) {
  Load({Script("T", 1, 0, {N::event(2, 2, 0, 0)})});
  AiPlayer* scorer = reinterpret_cast<AiPlayer*>(0x10);
  AiPlayer* offender = reinterpret_cast<AiPlayer*>(0x20);
  match.moment[MomentPlayer::kState13] = scorer;
  // Situation 6 and situation 9 look at different moments, the offender and the restart, so the
  // same player is recorded for both.
  match.moment[MomentPlayer::kFoulOffender] = match.moment[MomentPlayer::kRestart] = offender;
  match.players[offender] = {1, 3};
  struct Case {
    const char* what;
    int32_t situation;
    void (*set)(ScriptedCutsceneMatch&);
    bool flip;
    float turn, x, z;
  };
  // Each case changes the match of the ones before it.
  const Case cases[] = {
      {"a walk-out: no flip", 7, [](ScriptedCutsceneMatch&) {}, false, 0.0f, 0.0f, 0.0f},
      {"a goal at -x, +z", 5, [](ScriptedCutsceneMatch& m) { m.positions[reinterpret_cast<AiPlayer*>(0x10)] = {-5, 0, 9}; }, true, 0.0f, 0, 0},
      {"a goal at -x, -z", 5, [](ScriptedCutsceneMatch& m) { m.positions[reinterpret_cast<AiPlayer*>(0x10)] = {-5, 0, -9}; }, false, 0.5f, 0, 0},
      {"a foul by a side attacking +z", 6, [](ScriptedCutsceneMatch& m) { m.attack[1] = 1; }, true, 0.5f, 0, 0},
      {"a free kick by that side, placed at the foul, kept 320 inside", 9,
       [](ScriptedCutsceneMatch& m) { m.foul[0] = 9000.0f, m.foul[2] = -100.0f; }, true, 0.5f, 3168.0f - 320.0f, -100.0f},
      {"out of play at -x", 10, [](ScriptedCutsceneMatch& m) { m.out[0] = -1.0f; }, true, 0.0f, 0, 0},
      {"the ball in the -z half", 1, [](ScriptedCutsceneMatch& m) { m.ball[2] = -1.0f; }, false, 0.5f, 0, 0},
      {"the ball in the +z half", 1, [](ScriptedCutsceneMatch& m) { m.ball[2] = 1.0f; }, true, 0.0f, 0, 0},
  };
  for (const Case& c : cases) {
    // The rows must keep their order. The free kick sets only the foul's place and relies on
    // attack[1], which the foul row before it has set, for its turn and mirror.
    c.set(match);
    const NisFlip f = NIS_computeFlip(c.situation);
    EXPECT_EQ(f.flip, c.flip) << c.what;
    EXPECT_FLOAT_EQ(f.turn, c.turn) << c.what;
    EXPECT_FLOAT_EQ(f.offset[0], c.x) << c.what;
    EXPECT_FLOAT_EQ(f.offset[2], c.z) << c.what;
  }
  // Mirror, then half a turn about the centre, then the offset.
  float p[3] = {10.0f, 0.0f, 20.0f}, heading = 0.125f;
  // Traced through: the mirror makes (10, 20) into (-10, 20) and heading 0.125 into -0.125. Half a
  // turn gives (10, -20) and 0.375, and the offset then moves x to 110. Adding the offset before
  // the turn would give x = -90.
  NIS_applyFlip(NisFlip{true, 0.5f, {100.0f, 0.0f, 0.0f}}, p, &heading, false);
  EXPECT_NEAR(p[0], 110.0f, 1e-3f);
  EXPECT_NEAR(p[2], -20.0f, 1e-3f);
  EXPECT_NEAR(heading, 0.375f, 1e-6f);
  // A turned channel is only reflected in z, and only when the offset lies in the -z half.
  float q[3] = {10.0f, 0.0f, 20.0f}, h = 0.125f;
  // Here z goes from 20 to -20 and the heading to 0.5 - 0.125 = 0.375, while x stays. The offset
  // serves only as the test for the half: adding its -1 would give -21.
  NIS_applyFlip(NisFlip{true, 0.5f, {0.0f, 0.0f, -1.0f}}, q, &h, true);
  EXPECT_FLOAT_EQ(q[0], 10.0f);
  EXPECT_FLOAT_EQ(q[2], -20.0f);
  EXPECT_NEAR(h, 0.375f, 1e-6f);
}

TEST_F(NisTest, StopWhenIdleWithKeepFiresTheEndOnce) {
  Load({Script("T", 1, 0, {N::event(2, 2, 0, 0)})});
  Play(true);
  NIS_update();
  ASSERT_EQ(NIS_getState(), NIS_IDLE);
  EXPECT_EQ(match.Count(21), 0) << "a kept scene releases its actors instead";
  // The held-back event 21 is sent by the first stop, although the player is already idle. The
  // second stop must find nothing left to send.
  NIS_stop();
  NIS_stop();
  EXPECT_EQ(match.Count(21), 1);
}

TEST_F(NisTest, StartOutsideIdleIsRefused) {
  // A shot of 100 frames keeps the player busy through the checks, as the tick never moves.
  Load({Script("T", 1, 0, {N::shotLeaf("S", 0, 100, 1)})});
  Play();
  EXPECT_FALSE(NIS_start(ScriptLibrary_getEntry(0)));
  EXPECT_TRUE(NIS_isPlaying());
  EXPECT_FALSE(NIS_isMatchRestored());
  EXPECT_EQ(NIS_getSituation(), 1);
  // A stop during play is followed by an update and then a reset; after these three the player is
  // idle and the match restored.
  NIS_stop();
  NIS_update();
  NIS_reset();
  EXPECT_EQ(NIS_getState(), NIS_IDLE);
  EXPECT_TRUE(NIS_isMatchRestored());
}

TEST_F(NisTest, ScriptEvents) {
  Load({Script("T", 1, 0, {N::event(2, 2, 0, 0)})});
  // A pop-up with delay 60 is queued for 50 frames; type 13 first sends cue 76.
  NIS_runEvent(1, 13, 300, 60);
  ASSERT_EQ(match.popups.size(), 1u);
  EXPECT_EQ(match.popups[0], (std::vector<int32_t>{13, 300, 50}));
  EXPECT_EQ(match.events.front(), (std::pair<int32_t, int32_t>{179, 76}));
  Tunables().SetInt("VIDEO_MODE", 1);
  match.events.clear();
  struct Cue {
    int32_t script, sent;
  };
  // Type 0 events translate the script's number through a table before sending it as event 179:
  // script 2 becomes cue 40. Script 20 becomes cue 0, so 0 is a real cue and cannot mean that
  // there is none.
  for (const Cue& c : {Cue{2, 40}, Cue{17, 55}, Cue{20, 0}, Cue{23, 7}, Cue{24, 14}, Cue{53, 13}, Cue{59, 63},
                       Cue{72, 4}, Cue{84, 75}}) {
    match.events.clear();
    NIS_runEvent(0, c.script, 0, 0);
    ASSERT_EQ(match.events.size(), 1u) << c.script;
    EXPECT_EQ(match.events[0], (std::pair<int32_t, int32_t>{179, c.sent})) << c.script;
  }
  match.events.clear();
  // Number 60 lies between the mapped 59 and 72, so the table has gaps and a test against its
  // highest number would not do.
  NIS_runEvent(0, 60, 0, 0);
  EXPECT_TRUE(match.events.empty()) << "a cue outside the table sends nothing";
  // Type 9 gives both scales in percent: 50 becomes 0.5 and 200 becomes 2.0.
  NIS_runEvent(9, 0, 50, 200);
  EXPECT_FLOAT_EQ(NIS_getTimeScale(), 0.5f);
  EXPECT_FLOAT_EQ(NIS_getAssetScale(), 2.0f);
}

std::vector<int32_t> EventValues(const ScriptedCutsceneMatch& m, int32_t id) {
  // The values keep the order in which they were sent, so the callers can compare whole sequences.
  std::vector<int32_t> out;
  for (const auto& e : m.events)
    if (e.first == id) out.push_back(e.second);
  return out;
}

// The shot's timed items: a highlight lights its actor (in the mirrored scene's pair) until its end frame
// and sets the crowd's mood, one at or after the shot's end frame never runs; script events switch the
// scene's two flags. Every take-over, shot start and restore rests the effects (the crowd's eight
// cut-scene cues stop), and the restore puts back the scene-effect flag the match had.
TEST_F(NisTest, HighlightsSceneFlagsAndRestCuesFollowTheShot) {
  testkit::ShotDef shot;
  shot.name = "Hi";
  // An item is its kind, its frame and its arguments. Kind 36 is a highlight, whose third argument
  // is the end frame; kind 37 runs a script event, with type 3 for the scene-effect flag at frame
  // 10 and type 14 for the other flag at frame 12.
  shot.actors = {{.sideRule = 2,
                  .castKind = 2,
                  .items = {{36, 5, {0, 1, 25}}, {37, 10, {0, 3, 1, 0, 0}}, {37, 12, {0, 14, 1, 0, 0}}, {36, 95, {0, 0, 99}}}}};
  match.archives["Hi.viv"] = testkit::writeShotArchive(shot);
  Load({Script("H", 1, 0, {N::shotLeaf("Hi", 0, 90, 1)})});
  // The flag is set before the take-over, as if by the match, so that the clearing on entry and
  // the return on reset can both be seen.
  NIS_runEvent(3, 1, 0, 0);
  ASSERT_TRUE(NIS_getSceneEffectFlag());
  Play();
  EXPECT_FALSE(NIS_getSceneEffectFlag()) << "the take-over clears it";
  EXPECT_EQ(EventValues(match, 179), (std::vector<int32_t>{41, 43, 45, 47, 49, 51, 53, 55}));
  NIS_update();
  EXPECT_EQ(EventValues(match, 179).size(), 16u) << "and the shot's start rests them again";
  match.tick += 5;
  NIS_update();
  // Eleven is the record of side 1's place 0, counted as 1 x 11 + 0.
  EXPECT_EQ(match.lit, (std::vector<std::pair<int32_t, int32_t>>{{11, 3}})) << "side 1's place 0, mirrored scene";
  EXPECT_EQ(EventValues(match, 148), (std::vector<int32_t>{0, 3})) << "no recorded taker";
  match.tick += 5;
  NIS_update();
  EXPECT_TRUE(NIS_getSceneEffectFlag());
  EXPECT_FALSE(NIS_getSceneFlag());
  match.tick += 2;
  NIS_update();
  EXPECT_TRUE(NIS_getSceneFlag());
  match.unlit.clear();
  // The shot is at frame 12 here, so 12 more ticks give frame 24, one short of the highlight's end
  // at 25.
  match.tick += 12;
  NIS_update();
  EXPECT_TRUE(match.unlit.empty()) << "frame 24: still lit";
  match.tick += 1;
  NIS_update();
  EXPECT_EQ(match.unlit, (std::vector<int32_t>{11})) << "20 frames after frame 5";
  // About 65 ticks remain from frame 25 to frame 90. The limit of 80 lets the test fail at the
  // next check instead of looping for ever if the shot did not end.
  for (int32_t i = 0; i < 80 && NIS_getState() != NIS_IDLE; ++i) {
    match.tick += 1;
    NIS_update();
  }
  ASSERT_EQ(NIS_getState(), NIS_IDLE);
  EXPECT_EQ(match.lit.size(), 1u) << "the item at frame 95 lies beyond the end frame 90";
  match.unlit.clear();
  // Cleared so that the eight cues counted after the reset are those of the restore alone.
  match.events.clear();
  NIS_reset();
  EXPECT_TRUE(NIS_getSceneEffectFlag()) << "the match's own flag is back";
  EXPECT_FALSE(NIS_getSceneFlag());
  EXPECT_EQ(match.unlit, (std::vector<int32_t>{-1})) << "every record's highlight cleared";
  EXPECT_EQ(EventValues(match, 179).size(), 8u);
}

// A flagged actor's name stays with the player it was cast as for the cut-scene's later shots (no draw
// for his place), a flag of 2 shows the name on his shirt, and the restore puts the shirt back.
TEST_F(NisTest, NamesCarryAcrossShotsAndTheShirtNameIsPutBack) {
  match.archives["A.viv"] = ShotArchive("A", {{.sideRule = 1, .castKind = 2, .name = "Hero", .flag = 2}}, {});
  // Side rule 0 and cast kind 0 leave both the side and the place to a draw. The name Hero,
  // remembered from shot A, settles the place, which is why one draw is expected instead of two.
  match.archives["B.viv"] = ShotArchive("B", {{.sideRule = 0, .castKind = 0, .name = "Hero", .flag = 1}}, {});
  match.shownNames[0] = 0;
  Load({Script("N", 4, 0, {N::shotLeaf("A", 0, 10, 1), N::shotLeaf("B", 0, 10, 1)})});
  Play();
  NIS_update();
  EXPECT_STREQ(NIS_getPlayerName(0), "Hero");
  EXPECT_EQ(match.shownNames[0], 1);
  const int32_t drawsBefore = match.draws;
  match.tick += 10;
  NIS_update();
  int32_t count = 0;
  const NisActor* actors = NIS_getActors(&count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(actors[0].side, 0);
  EXPECT_EQ(actors[0].index, 0);
  EXPECT_EQ(match.draws - drawsBefore, 1) << "only the side rule draws; the name casts him";
  match.tick += 10;
  NIS_update();
  // Both shots are over by now, so this checks that the reset returns the shirt to the 0 it had
  // before shot A.
  NIS_reset();
  EXPECT_EQ(match.shownNames[0], 0);
}

// A turned shot's actors stand where the shot put them on the pitch, reflected in z only when the scene's
// offset lies in the -z half (and then mirrored), never moved by the offset.
TEST_F(NisTest, ATurnedShotIsReflectedOnlyWhenTheSceneLiesInTheMinusZHalf) {
  testkit::ShotDef shot;
  shot.name = "Turn";
  shot.actors = {{.sideRule = 1, .castKind = 2, .x = 100.0f, .z = 200.0f, .heading = 0.1f, .turned = true}};
  const std::vector<uint8_t> archive = testkit::writeShotArchive(shot);
  struct Case {
    float foulZ;
    float z, heading;
    bool mirror;
  };
  // Situation 9 takes the scene's offset from the foul. With the foul at z = -1000, z goes from
  // 200 to -200 and the heading from 0.1 to 0.5 - 0.1 = 0.4; with it at 1000 both stay. An offset
  // added by mistake would move z by 1000.
  for (const Case& c : {Case{-1000.0f, -200.0f, 0.4f, true}, Case{1000.0f, 200.0f, 0.1f, false}}) {
    SCOPED_TRACE(c.foulZ);
    TearDown();
    SetUp();
    match.foul[2] = c.foulZ;
    match.archives["Turn.viv"] = archive;
    Load({Script("T", 9, 0, {N::shotLeaf("Turn", 0, 50, 1)})});
    Play();
    NIS_update();
    float p[3], heading = 0.0f;
    ASSERT_TRUE(NIS_getDrivenActor(0, p, &heading));
    EXPECT_NEAR(p[0], 100.0f, 1e-3f);
    EXPECT_NEAR(p[2], c.z, 1e-3f);
    EXPECT_NEAR(heading, c.heading, 1e-5f);
    int32_t count = 0;
    EXPECT_EQ(NIS_getActors(&count)[0].mirror, c.mirror);
  }
}

TEST_F(NisTest, KeySlotNamesAndRoleClashes) {
  Load({Script("T", 1, 0, {N::event(2, 2, 0, 0)})});
  NisActor actors[4] = {};
  auto actor = [](int32_t side, int32_t castKind, const char* name) {
    NisActor a{0, castKind, 0, 0, side, -1, {}};
    // The name starts out all zero and the copy leaves its last byte alone, so it is terminated
    // whatever length is given.
    std::strncpy(a.name, name, sizeof a.name - 1);
    return a;
  };
  actors[0] = actor(0, 3, "KEYSLOT12");  // outside 0..10: keeps its role (the referee)
  actors[1] = actor(0, 2, "");           // index 0
  actors[2] = actor(0, 2, "");           // index 0 again: reset, then a random place
  actors[3] = actor(1, 0, "KEYSLOT4");
  // One number is enough, since only the third actor draws. The second has already taken index 0,
  // and a KEYSLOT name within 0..10 fixes the place without a draw.
  match.randoms = {4};
  NIS_castActors(actors, 4);
  EXPECT_EQ(actors[0].index, -4);
  EXPECT_EQ(actors[1].index, 0);
  EXPECT_EQ(actors[2].castKind, 0);
  EXPECT_EQ(actors[2].index, 5) << "1 + 4 mod 10";
  EXPECT_EQ(actors[3].index, 4);
  EXPECT_EQ(actors[3].side, 1);
}

TEST_F(NisTest, RandomPlacesSkipTakenOnesAndCastingDrawsFromTheMatchGenerator) {
  Load({Script("T", 1, 0, {N::event(2, 2, 0, 0)})});
  NisActor actors[3] = {{0, 0, 0, 0, 0, -1, "KEYSLOT1"}, {0, 0, 0, 0, 0, -1, ""}, {0, 0, 0, 0, 0, -1, ""}};
  // Both draws of 0 mean place 1, which KEYSLOT1 holds. The first actor moves on to 2, and the
  // second passes 1 and 2 and gets 3. Passing a taken place costs no draw, so the total stays at
  // two.
  match.randoms = {0, 0};
  NIS_castActors(actors, 3);
  EXPECT_EQ(actors[1].index, 2) << "1 is taken: the next";
  EXPECT_EQ(actors[2].index, 3);
  EXPECT_EQ(match.draws, 2);
}

}  // namespace
