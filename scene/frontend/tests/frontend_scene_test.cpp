// The front-end scenes: the protocol's life (loading while drawing nothing, set-up, refresh, stop and a
// second start), the player view's values (database or created player, the preset change, the frame
// time, the rotation by pads and mouse, the kit), and the globe started through the protocol.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "database/holders.h"
#include "database/tests/gamedb_fixture.h"
#include "match/tests/match_fixture.h"
#include "scene/core/tests/fixture.h"
#include "scene/frontend/frontend_scene.h"
#include "scene/frontend/globe.h"
#include "scene/frontend/player_view.h"
#include "scene/graph/scene_loader.h"
#include "scene/graph/tests/scene_files_double.h"
#include "scene/match/loading_screen.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"
#include "scene/match/scene_bindings.h"
#include "testkit/db_writer.h"
#include "testkit/scene_writer.h"

namespace {

// --- Values -------------------------------------------------------------------------------------------

TEST(FrontEndValues, PlayerIdsAboveTheDatabaseRangeAndMinusOneAreCreatedPlayers) {
  // The border is tested on both sides, 199999 and 200000. The row for -2 pins down that -1 is the
  // only negative id treated as a created player.
  const struct {
    int32_t id;
    bool database;
  } cases[] = {{199999, true}, {0, true}, {12, true}, {-1, false}, {200000, false}, {250000, false}, {-2, true}};
  for (const auto& c : cases) EXPECT_EQ(FESCENE_isDatabasePlayer(c.id), c.database) << c.id;
}

TEST(FrontEndValues, ThePresetChangeEasesOverNineteenFramesAndStops) {
  float e[FESCENE_EASING_STEPS];
  FESCENE_buildEasing(e);
  EXPECT_FLOAT_EQ(e[0], 0.0f);
  EXPECT_FLOAT_EQ(e[10], 1.0f);
  EXPECT_NEAR(e[19], 1.0f + std::sqrt(0.9f), 1e-6f);
  // The change from mode 0 to mode 1 is built by hand, so the easing is tested without a view or a
  // scene.
  FeSceneMotion m{};
  FESCENE_preset(0, &m.fromHeight, &m.fromDepth);
  FESCENE_preset(1, &m.toHeight, &m.toDepth);
  m.step = 0;
  // How far the depth has come between its two ends, 0 to 1; it captures by reference and so reads
  // the current state at each call.
  auto fraction = [&] { return (m.depth - m.fromDepth) / (m.toDepth - m.fromDepth); };
  FESCENE_stepMotion(&m, e);
  // The first frame uses table entry 1, not 0, and so already moves the view by about 0.026 of the
  // way.
  EXPECT_NEAR(fraction(), 0.5f * (1.0f - std::sqrt(0.9f)), 1e-5f);
  EXPECT_NEAR((m.height - m.fromHeight) / (m.toHeight - m.fromHeight), fraction(), 1e-5f);
  // Starts at 1 because one of the nineteen frames has already been taken above.
  for (int i = 1; i < FESCENE_MOTION_FRAMES; ++i) FESCENE_stepMotion(&m, e);
  EXPECT_EQ(m.step, 19);
  // The change ends at 0.974 of the distance and not at 1; an easing that reached the preset
  // exactly would fail here.
  EXPECT_NEAR(fraction(), 0.5f * (1.0f + std::sqrt(0.9f)), 1e-5f);
  const float stopped = m.depth;
  // A twentieth call must change nothing; it would otherwise read beyond the table's last entry.
  FESCENE_stepMotion(&m, e);
  EXPECT_EQ(m.depth, stopped);
  EXPECT_EQ(m.step, 19);
  // A mode outside the four takes mode 0's preset.
  float h, d;
  FESCENE_preset(7, &h, &d);
  EXPECT_EQ(h, -37.0f);
  EXPECT_EQ(d, -215.0f);
}

TEST(FrontEndValues, TheFrameTimeIsInFiftiethsOfASecondAndSmallOnTheFirstFrame) {
  int32_t last = -1;
  // A last tick of -1 stands for no earlier frame: the answer is the small 0.01, and the tick is
  // stored for the next call.
  EXPECT_FLOAT_EQ(FESCENE_frameTime(1000, &last, 100), 0.01f);
  EXPECT_EQ(last, 1000);
  // 10 ticks at 100 a second are 0.1 seconds, which is 5 fiftieths.
  EXPECT_FLOAT_EQ(FESCENE_frameTime(1010, &last, 100), 5.0f);
  // A timer that stands still (frequency 0) never divides by zero.
  EXPECT_FLOAT_EQ(FESCENE_frameTime(1020, &last, 0), 0.01f);
  // A stored tick of 0 is treated like no earlier frame as well: 50 ticks would otherwise give 25.
  last = 0;
  EXPECT_FLOAT_EQ(FESCENE_frameTime(50, &last, 100), 0.01f);
}

TEST(FrontEndValues, TheViewsBaseRectangle) {
  const FeViewRect r = FESCENE_viewRect(640, 480);
  EXPECT_EQ(r.x, 220);
  // 139 - 144: the rectangle begins above the top of the screen, so the negative value is
  // expected.
  EXPECT_EQ(r.y, -5);
  EXPECT_EQ(r.width, 498);
  EXPECT_EQ(r.height, 576);
}

TEST(FrontEndValues, AGenericGoalkeeperKitBecomesTheTeamsOwnOfSixteen) {
  // The first four rows expect 5000 + team % 16: team 21 gives 5, team 16 gives 0, team 3 gives 3.
  // In the last row the outfield asset 17 leads to 5017, which is kept, whatever the team.
  const struct {
    int32_t outfieldAsset, team, kit;
  } cases[] = {{7, 21, 5005}, {27, 21, 5005}, {0, 16, 5000}, {15, 3, 5003}, {17, 21, 5017} /* outside 5000..5015 */};
  for (const auto& c : cases) {
    KitRecord outfield{}, keeper{};
    outfield.teamId = c.outfieldAsset;
    GUI::FrontEndScene::SelectKit(true, c.team, &keeper, &outfield);
    EXPECT_EQ(keeper.teamId, c.kit) << c.outfieldAsset << " " << c.team;
  }
  // With no record to write to, the selection must answer KITTYPE_NONE and not touch the null
  // pointer.
  EXPECT_EQ(GUI::FrontEndScene::SelectKit(false, 21, nullptr, nullptr), KITTYPE_NONE);
}

// --- Rotation -----------------------------------------------------------------------------------------

class PlayerViewRotation : public testing::Test {
 protected:
  // The scene is not started here: the turn needs no loaded player, only the object with its
  // starting values. The heap must exist before Instance allocates the view.
  void SetUp() override {
    ASSERT_TRUE(matchtest::GameHeap());
    view = GUI::VisagenPlayer::Instance();
    ASSERT_NE(view, nullptr);
    in.buffered = true;
  }
  void TearDown() override { view->Stop(); }
  // Pad 3's left stick pushed by b - a.
  void Stick(int a, int b) {
    // Pad 3 and not pad 0, so the tests also show that the later pads are read. Controls 20 and 21
    // are the pair of scheme 0, which a new view uses.
    in.padPresent[3] = true;
    in.padValues[3][20] = static_cast<uint8_t>(a);
    in.padValues[3][21] = static_cast<uint8_t>(b);
  }
  GUI::VisagenPlayer* view = nullptr;
  PlayerViewInput in;
};

TEST_F(PlayerViewRotation, TheStartingTurnOfMinusFiveBecomes355AndSmallSticksDoNothing) {
  EXPECT_EQ(view->Rotation(), FESCENE_START_ROTATION);
  in.buffered = false;
  Stick(0, 255);
  view->UpdateRotation(in);
  EXPECT_EQ(view->Rotation(), -5) << "no buffered input, nothing read";
  in.buffered = true;
  // 9 x 127 / 255 is 4, inside the dead zone of 5, so the stick adds nothing. The update still
  // runs to its end, and that is what turns -5 into 355.
  Stick(0, 9);  // a value of 4
  view->UpdateRotation(in);
  EXPECT_EQ(view->Rotation(), 355);
  Stick(0, 255);  // 127: 4 degrees a frame
  view->UpdateRotation(in);
  EXPECT_EQ(view->Rotation(), 359);
  view->UpdateRotation(in);
  // 359 + 4 = 363, which wraps to 3.
  EXPECT_EQ(view->Rotation(), 3) << "kept inside 0..359";
  Stick(255, 0);
  // Three frames of -4 from 3 give -9, which becomes 351: the wrap is tested below zero as well.
  for (int i = 0; i < 3; ++i) view->UpdateRotation(in);
  EXPECT_EQ(view->Rotation(), 351);
  // The other scheme reads the right stick: the left one does nothing then.
  view->SetRotationControls(1);
  Stick(0, 255);
  view->UpdateRotation(in);
  EXPECT_EQ(view->Rotation(), 351);
}

TEST_F(PlayerViewRotation, ADragAcrossTheViewTurnsHimByItsShareOfAWholeTurnAtAnyScreenSize) {
  // At scale 2 both the screen and the mouse positions double, so the results must be the same as
  // at scale 1.
  for (const int scale : {1, 2}) {
    in.screenWidth = 640 * scale;
    in.screenHeight = 480 * scale;
    // A frame with the button up ends the drag of the pass before and brings the turn into 0..359,
    // so that before is a settled value to compare with.
    in.mouseHeld = false;
    view->UpdateRotation(in);
    const int32_t before = view->Rotation();
    in.mouseHeld = true;
    in.mouseX = 300 * scale;
    in.mouseY = 200 * scale;
    view->UpdateRotation(in);  // the drag starts
    // 549 is still inside the rectangle, which spans 220 to 718. The drag of 249 units out of 498
    // is half a turn.
    in.mouseX = (300 + 249) * scale;  // half the rectangle's 498
    view->UpdateRotation(in);
    EXPECT_EQ(view->Rotation(), (before + 180) % 360) << scale;
    // Outside the rectangle the turn stays; back inside it follows the drag's start again.
    in.mouseX = 10 * scale;
    view->UpdateRotation(in);
    // 10 lies left of the rectangle's 220, so this frame changes nothing, but the button is still
    // held and the drag keeps its start.
    EXPECT_EQ(view->Rotation(), (before + 180) % 360) << scale;
    in.mouseX = 300 * scale;
    // Back at the point where the drag began, so the turn is the one from its start. A drag that
    // added up the movement of each frame would not have to return there.
    view->UpdateRotation(in);
    EXPECT_EQ(view->Rotation(), before) << scale;
  }
  // A screen of no size is never divided by.
  in.screenWidth = in.screenHeight = 0;
  // With a size of 0 the mouse is skipped altogether; the test passes if this call returns.
  view->UpdateRotation(in);
}

// --- The protocol -------------------------------------------------------------------------------------

using Files = scenetest::MemoryFiles;

// A scene that records the protocol's calls.
class ProbeScene final : public GUI::FrontEndScene {
 public:
  // Each override appends its word, so one string comparison checks which steps ran, how often and
  // in what order.
  std::string calls;
  bool released = false;

 protected:
  void Init() override { calls += "init "; }
  void Render() override { calls += "render "; }
  void Release() override {
    calls += "release ";
    released = true;
  }
  const char* SceneFile() const override { return "data/probe.cs"; }
  void BeforeRefresh() override { calls += "before "; }
  void AfterRefreshRequests() override { calls += "requests "; }
  void AfterRefresh() override { calls += "after "; }
  void AfterSetUp() override { calls += "setup "; }
};

// The smallest scene that still has something to wait for: its one part names a model, whose load
// keeps the scene from being ready right after the start.
std::vector<uint8_t> probeScene() {
  testkit::SceneSpec s;
  s.layers = 2;
  testkit::SceneObjectSpec& o = s.objects.emplace_back();
  o.name = o.modelTag = "prob";
  testkit::ScenePartSpec p;
  p.layer = 0;
  p.model = "data/probe.o";  // not on disk: the fallback model
  o.parts.push_back(p);
  s.hooks.push_back({0, 0});
  return testkit::writeScene(s);
}

class FrontEndProtocol : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Start();
    matchtest::Tunables();
    SGSM_setSceneFiles(&files);
    // The render data is global and outlives a test, so it is cleared to keep values of an earlier
    // test from passing for this one's.
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    files.disk["data/probe.cs"] = probeScene();
    // No loading box: its picture would come through the file system, which these tests do not start.
    LoadingScreen::UseFile(nullptr, 0);
  }
  void TearDown() override {
    // The loader's pointer to files is taken back before the fixture, and files with it, is
    // destroyed.
    SGSM_setSceneFiles(nullptr);
    matchtest::Tunables().Shutdown();
    SceneTest::TearDown();
  }
  Files files;
};

TEST_F(FrontEndProtocol, TheSceneLoadsWhileFramesDrawNothingThenSetsUpOnceAndStopsWhole) {
  ProbeScene scene;
  scene.StartWith(17, 21);
  EXPECT_EQ(scene.PlayerId(), 17);
  EXPECT_EQ(scene.TeamId(), 21);
  ASSERT_NE(scene.GetScene(), nullptr);
  // Init has already run when the start returns, while the scene itself is not ready yet.
  EXPECT_EQ(scene.calls, "init ");
  EXPECT_FALSE(scene.IsReady());
  EXPECT_EQ(g_matchRenderData.shared.frontEndMarker, -1000);
  EXPECT_EQ(g_matchRenderData.stadiumModel, -1111);
  // The part's model is still on its way: the first frame services the loader and draws nothing.
  EXPECT_TRUE(files.PassRunning());
  scene.Refresh();
  EXPECT_EQ(scene.calls, "init ") << "no refresh before the scene is ready";
  // One frame is enough here: it finishes the load, runs the set-up and draws. The set-up stands
  // before the first render in the string, and appears only once.
  scene.Frame();
  EXPECT_TRUE(scene.IsReady());
  EXPECT_TRUE(scene.IsSetUp());
  EXPECT_EQ(scene.calls, "init setup render ");
  EXPECT_EQ(SGR_getCurrentViewportIndex(), 0) << "the viewport the frame began in is selected again";
  scene.Start();
  EXPECT_EQ(scene.calls, "init setup render ") << "a start while set up does nothing";
  scene.Refresh();
  // The order a scene relies on when it refreshes: before, then the requests, then after.
  EXPECT_EQ(scene.calls, "init setup render before requests after ");
  scene.Stop();
  EXPECT_TRUE(scene.released);
  EXPECT_TRUE(scene.IsReleased());
  EXPECT_FALSE(scene.IsReady());
  EXPECT_EQ(scene.GetScene(), nullptr);
  EXPECT_EQ(files.released, 1) << "the scene file's image";
  // A frame after the stop must add no call, since the scene has let go of everything a render
  // would need.
  scene.Frame();
  EXPECT_EQ(scene.calls, "init setup render before requests after release ");
  // A start after the stop loads it all again.
  scene.calls.clear();
  scene.Start();
  scene.Frame();
  // The second start goes through Init and the set-up again, so nothing is carried over from the
  // first life.
  EXPECT_EQ(scene.calls, "init setup render ");
  scene.Stop();
}

TEST_F(FrontEndProtocol, AMissingOrRefusedSceneFileShowsNothingAndStillStops) {
  // Two kinds of bad file: one with no bytes, and one of three bytes that is refused as a scene.
  for (const std::vector<uint8_t>& file : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3}}) {
    files.disk["data/probe.cs"] = file;
    ProbeScene scene;
    scene.Start();
    EXPECT_EQ(scene.GetScene(), nullptr);
    scene.Frame();
    EXPECT_FALSE(scene.IsReady());
    // Init is not called for a scene that did not load.
    EXPECT_EQ(scene.calls, "");
    scene.Stop();
    // Release comes even though Init never ran, so a scene's Release has to cope with nothing
    // having been set up.
    EXPECT_EQ(scene.calls, "release ");
  }
}

TEST_F(FrontEndProtocol, FacesAskedForWhileTheSceneLoadsAreBoundAtItsFirstReadyFrame) {
  ProbeScene scene;
  scene.Start();
  PlayerLook* look = &g_matchRenderData.looks[0];
  // The scene is still loading, so the request is only noted; the first ready frame carries it
  // out.
  scene.AttachFaces(look, 0);
  EXPECT_TRUE(scene.FacesPending());
  scene.AttachFaces(look, 99);  // outside the people: ignored
  // The refused index must not disturb the request that is already waiting.
  EXPECT_TRUE(scene.FacesPending());
  scene.Frame();
  EXPECT_FALSE(scene.FacesPending());
  scene.AttachFaces(look, 0);
  EXPECT_FALSE(scene.FacesPending()) << "bound at once when ready";
  scene.Stop();
}

TEST_F(FrontEndProtocol, TheGlobeStartsThroughTheProtocolAndLooksAtItFromThreeHundredUnits) {
  testkit::SceneSpec s;
  s.layers = 2;
  testkit::SceneObjectSpec& o = s.objects.emplace_back();
  o.name = o.modelTag = "glob";
  // The object gets its callbacks by name from the binding table, the way a scene file refers to
  // them, so the globe's functions are reached through the scene and not called by the test.
  o.setup = SCENEBINDING_find("GLOBE_sceneLoad");
  o.draw = SCENEBINDING_find("GLOBE_draw");
  s.hooks.push_back({0, 0});
  files.disk[GUI::FrontEndGlobe::kSceneFile] = testkit::writeScene(s);
  EXPECT_FALSE(GUI::FrontEndGlobe::Exists());
  GUI::FrontEndGlobe* globe = GUI::FrontEndGlobe::Instance();
  globe->Start();
  EXPECT_TRUE(GLOBE_isActive());
  EXPECT_EQ(g_matchRenderData.lightingSet, 7);
  // A wrong value put in on purpose: without it, the check for the identity below could pass even
  // if no frame ever reset the matrix.
  g_matchRenderData.shared.globeMatrix[0] = 5.0f;
  globe->Frame();
  ASSERT_TRUE(globe->IsReady());
  EXPECT_EQ(g_matchRenderData.cameraView[2], -300.0f);
  EXPECT_FLOAT_EQ(g_matchRenderData.cameraView[9], FESCENE_LENS);
  EXPECT_EQ(g_matchRenderData.cameraView[10], 10.0f);
  EXPECT_EQ(g_matchRenderData.shared.globeMatrix[0], 1.0f) << "reset to the identity each frame";
  float fov, nearZ, farZ;
  SGR_getPerspective(&fov, &nearZ, &farZ);
  EXPECT_FLOAT_EQ(fov, FESCENE_FIELD_OF_VIEW);
  EXPECT_EQ(nearZ, 10.0f);
  globe->Stop();
  EXPECT_FALSE(GLOBE_isActive());
  // The stop also gives up the single globe object, so Exists is false again, as it was before
  // Instance.
  EXPECT_FALSE(GUI::FrontEndGlobe::Exists());
  EXPECT_EQ(FRONTEND_findSceneCallback("GLOBE_drawRing"), GLOBE_drawRing);
  // A name that belongs to another part of the game is not found here, and a null name is answered
  // with null.
  EXPECT_EQ(FRONTEND_findSceneCallback("RMPlayer_draw"), nullptr);
  EXPECT_EQ(FRONTEND_findSceneCallback(nullptr), nullptr);
}

// --- The player view ----------------------------------------------------------------------------------

std::vector<uint8_t> gameImage() {
  testkit::DbTable players("players");
  // The values in each Row below follow the order of these columns. Only the first accessory has
  // columns, so the other four slots exercise the player view's test for missing ones.
  players.Int("playerid").Text("surname").Packed("preferredposition1", 0, 30).Packed("legtypeid", 0, 9)
      .Packed("sleevelength", 0, 9).Packed("shoecolor", 0, 99).Packed("weight", 0, 200).Packed("height", 0, 250)
      .Packed("disablestarhead", 0, 1).Packed("superstarplayer", 0, 1).Packed("facetypeid", 0, 999)
      .Packed("hairtypeid", 0, 999).Packed("lowmedhairtypeid", 0, 999).Packed("haircolorid", 0, 99)
      .Packed("facialhairstyleid", 0, 99).Packed("accessoryid1", 0, 14).Packed("accessorycolor1", 0, 99);
  // An outfield player (position 3) with the star head switched off, which forces the generic
  // head.
  players.Row({199999, "Oyelaran", 3, 2, 1, 7, 80, 185, 1, 0, 12, 30, 4, 5, 6, 9, 3});
  // Position 0 makes this one the goalkeeper.
  players.Row({4242, "Brask", 0, 1, 0, 2, 90, 192, 0, 0, 14, 31, 2, 3, 4, 0, 0});
  testkit::DbTable write("playerwrite");
  write.Int("playerid").Packed("overallrating", 0, 99);
  write.Row({199999, 70}).Row({4242, 60});
  testkit::DbTable links("teamplayerlinks");
  links.Int("playerid").Int("teamid").Packed("jerseynumber", 0, 99);
  // Jersey numbers come from this table and not from the players' rows: 14 and 1, both in team 21.
  links.Row({199999, 21, 14}).Row({4242, 21, 1});
  return testkit::DbImageWriter().Add(players).Add(write).Add(links).Build();
}

// Adds a game database and an empty player scene to the protocol's fixture. The checks look at the
// render data, the motion and the kit, not at the animated body.
class PlayerViewTest : public FrontEndProtocol {
 protected:
  void SetUp() override {
    FrontEndProtocol::SetUp();
    // A database that fails to open ends the set-up here; without the macro the set-up would carry
    // on after the failure.
    ASSERT_NO_FATAL_FAILURE(game.Open(gameImage()));
    testkit::SceneSpec s;
    s.layers = 2;
    testkit::SceneObjectSpec& o = s.objects.emplace_back();
    o.name = o.modelTag = "pl00";
    s.hooks.push_back({0, 0});
    files.disk[GUI::VisagenPlayer::kSceneFile] = testkit::writeScene(s);
  }
  // Starts the view for team 21 and runs one frame, which is enough because the scene has no model
  // to wait for. Each test must stop the view itself, as it is a single shared object.
  GUI::VisagenPlayer* Show(int32_t playerId) {
    GUI::VisagenPlayer* view = GUI::VisagenPlayer::Instance();
    view->StartWith(playerId, 21);
    view->Frame();
    EXPECT_TRUE(view->IsReady());
    return view;
  }
  dbtest::GameDbFile game;
};

TEST_F(PlayerViewTest, ADatabasePlayerIsDressedFromHisRowsWithTheGenericHeadWhenHisStarHeadIsOff) {
  GUI::VisagenPlayer* view = Show(199999);
  EXPECT_TRUE(view->IsDatabasePlayer());
  const PlayerLook& look = g_matchRenderData.looks[0];
  EXPECT_EQ(look.createdFace, 0);
  EXPECT_STREQ(look.surname, "Oyelaran");
  EXPECT_EQ(look.jerseyNumber, 14);
  EXPECT_EQ(look.shoeColour, 7);
  EXPECT_EQ(look.bodySize, 199999 % 5);
  EXPECT_EQ(look.goalkeeper, 0);
  EXPECT_EQ(look.outfieldFlag, 1);
  // From the row's face type 12, hair 30, low and medium hair 4, colour 5 and facial hair 6; the
  // negated entries are the face type and the two repeats of the hair.
  const int32_t generic[7] = {-12, 30, -30, 4, -30, 5, 6};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(look.head[i], generic[i]) << i;
  EXPECT_EQ(look.accessories[2], 3) << "accessory kind 9 with its colour";
  EXPECT_EQ(look.visible, 1);
  EXPECT_EQ(g_matchRenderData.lightingSet, 6);
  EXPECT_EQ(view->Rotation(), FESCENE_START_ROTATION);
  view->Stop();
  EXPECT_EQ(GUI::VisagenPlayer::Existing(), nullptr);
}

TEST_F(PlayerViewTest, AGoalkeeperWearsTheTeamsGoalkeeperKit) {
  GUI::VisagenPlayer* view = Show(4242);
  const PlayerLook& look = g_matchRenderData.looks[0];
  EXPECT_EQ(look.goalkeeper, 1);
  EXPECT_EQ(look.goalkeeperFlag, 1);
  EXPECT_EQ(look.kitIndex, KIT_HOME_KEEPER);
  const int32_t kit = g_matchRenderData.kits[KIT_HOME].teamId;
  // The outfield kit is picked inside the view and not fixed by the test, so two outcomes are
  // accepted: team 21's own of the sixteen, 5000 + 5, or one from 5016 to 5019.
  EXPECT_TRUE(kit == 5000 + 21 % 16 || (kit >= 5016 && kit < 5020)) << kit;
  // The look points at the goalkeeper's record while the kit was selected into the home record, so
  // both must hold the same kit.
  EXPECT_EQ(g_matchRenderData.kits[KIT_HOME_KEEPER].teamId, kit);
  view->Stop();
}

TEST_F(PlayerViewTest, MinusOneAnd200000AreCreatedPlayersWithTheEditorsDefaults) {
  // Both kinds of created id go through a whole life. The stop at the end of each pass matters: a
  // start while the view is set up does nothing, and the second id would not be taken.
  for (const int32_t id : {-1, 200000}) {
    GUI::VisagenPlayer* view = Show(id);
    EXPECT_FALSE(view->IsDatabasePlayer()) << id;
    const PlayerLook& look = g_matchRenderData.looks[0];
    EXPECT_EQ(look.createdFace, 1);
    EXPECT_EQ(look.faceParamCount, 65);
    EXPECT_EQ(look.head[0], -1);
    EXPECT_EQ(look.head[2], -1);
    EXPECT_EQ(look.jerseyNumber, 1);
    EXPECT_EQ(look.verticalScale, 1.0f);
    EXPECT_EQ(look.visible, 1);
    view->Stop();
  }
}

TEST_F(PlayerViewTest, PoseModesMoveTheViewAndEachFrameTurnsHimByTheRotation) {
  GUI::VisagenPlayer* view = Show(199999);
  view->SetPoseMode(1);
  EXPECT_EQ(view->PoseMode(), 1);
  // The mode changes at once, but the move has not begun: only frames advance the step.
  EXPECT_EQ(view->Motion().step, 0);
  view->SetPoseMode(9);  // refused
  EXPECT_EQ(view->PoseMode(), 1);
  // More frames than the 19 the change lasts, so this also shows that the step stays at its end.
  for (int i = 0; i < 25; ++i) view->Frame();
  EXPECT_EQ(view->Motion().step, FESCENE_MOTION_FRAMES);
  // -215 + 165 x 0.974, about -54.2.
  const float expected = -215.0f + (-50.0f + 215.0f) * 0.5f * (1.0f + std::sqrt(0.9f));
  EXPECT_NEAR(view->Motion().depth, expected, 1e-3f);
  // The model matrix: at rotation 355 the player's axes turn by -5 degrees about the vertical.
  const float* m = g_matchRenderData.looks[0].world;
  // No input was read, so the stored turn is still -5; its cosine is the same as that of 355
  // degrees.
  EXPECT_NEAR(m[0], std::cos(355.0f * 3.14159265f / 180.0f), 1e-4f);
  EXPECT_EQ(g_matchRenderData.cameraView[9], FESCENE_LENS);
  EXPECT_EQ(g_matchRenderData.cameraView[10], 15.0f);
  // Player data handed in is taken at the next frame.
  PlayerLook look = g_matchRenderData.looks[0];
  look.jerseyNumber = 77;
  KitRecord kit = g_matchRenderData.kits[KIT_HOME];
  kit.year = 1999;
  view->SetPlayerData(look, kit);
  // Handing the data in must not touch the render data yet; the frame below takes it over.
  EXPECT_NE(g_matchRenderData.looks[0].jerseyNumber, 77);
  view->Frame();
  EXPECT_EQ(g_matchRenderData.looks[0].jerseyNumber, 77);
  // The look and the kit travel together: the year shows that the view's own copy of the kit was
  // replaced too.
  EXPECT_EQ(view->Kit().year, 1999);
  view->Stop();
}

}  // namespace
