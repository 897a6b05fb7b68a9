#include "match/determinism/command_stream.h"
#include "match/determinism/command_record.h"
#include "match/players/controllers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/squads/team_sheet.h"
#include "match/tests/engine_teams_fixture.h"

namespace {

struct Recorded {
  std::vector<int> events;
} g_rec;

// Sheet 1 out of slot order outside a match: a line-up rebuild of side 1 sorts it by slot.
void UnsortSheet1() {
  TeamSheet* sheet = TEAMSHEET_get(1);
  for (TeamSheetPlayer& e : sheet->players) e = TeamSheetPlayer();
  sheet->players[0].playerId = 1;
  sheet->players[0].slot = 5;
  sheet->players[1].playerId = 2;
  sheet->players[1].slot = 2;
  sheet->playerCount = 2;
}
bool Sheet1Rebuilt() { return TEAMSHEET_get(1)->players[0].playerId == 2; }

void onEvent(int32_t id, void*) { g_rec.events.push_back(id); }

class CommandStream : public ::testing::Test {
 protected:
  void SetUp() override {
    g_rec = Recorded{};
    AICMD_close();
    AICMD_allocBuffer();
    AICMD_open();
    MATCHEVENT_clearAll();
    MATCHEVENT_register(MEV_PAUSE_REQUEST, 0, onEvent);
    MATCHEVENT_register(MEV_RESUME_PLAY, 0, onEvent);
    MATCH_setSheetsState(2);
    UnsortSheet1();
    for (int n = 0; n < AICMD_CONTROLLERS; ++n) CONTROLLER_clearFrames(n);
    g_aiEngine.engineFlags = 0;
    g_aiEngine.lastActingController = -1;
  }
  void TearDown() override {
    MATCHEVENT_clearAll();
    TEAMSHEET_get(1)->playerCount = 0;
    MATCH_setSheetsState(0);
  }
};

TEST_F(CommandStream, PassThroughDropsDebugIdsAndPacksTheRest) {
  int32_t v = 1;
  AICMD_add(CMD_DEBUG_BALLPOS, &v, 4);
  AICMD_add(CMD_DEBUG_FRAMENUM, &v, 4);
  EXPECT_EQ(AICMD_getStats().frameBytes, 0);
  AICMD_add(CMD_TEAM_RESOLVE_FORMATION, &v, 4);
  EXPECT_EQ(AICMD_getStats().frameBytes, 7);
  AICMD_add(CMD_CONTROLLER_CHANGED, nullptr, 0);
  EXPECT_EQ(AICMD_getStats().frameBytes, 8);
  EXPECT_FALSE(Sheet1Rebuilt());  // nothing runs before the end of the frame
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  EXPECT_TRUE(Sheet1Rebuilt());
  EXPECT_EQ(g_rec.events, std::vector<int>{MEV_PAUSE_REQUEST});
  EXPECT_EQ(AICMD_getStats().frameBytes, 0);
  EXPECT_EQ(AICMD_getStats().executedFrames, 1);
  AICMD_add(CMD_END_FRAME, nullptr, 0);  // an empty frame: just the 51 itself
  EXPECT_EQ(AICMD_getStats().executedFrames, 2);
}

TEST_F(CommandStream, FrameFullEdge) {
  std::vector<uint8_t> big(16384, 0);
  // 16379 payload bytes + 3 = 16382 bytes used: one single byte still fits (16383 < 16384).
  AICMD_add(CMD_TEAM_MANAGEMENT_FORMATION, big.data(), 16379);
  AICMD_add(CMD_CONTROLLER_CHANGED, nullptr, 0);
  EXPECT_EQ(AICMD_getStats().frameBytes, 16383);
  EXPECT_EQ(AICMD_getStats().droppedFull, 0);
  // Full at 16383: neither a payload command nor a single byte fits; both are counted.
  int32_t team = 0;
  AICMD_add(CMD_TEAM_RESOLVE_FORMATION, &team, 4);
  AICMD_add(CMD_RESUME_PLAY, nullptr, 0);
  EXPECT_EQ(AICMD_getStats().droppedFull, 2);
  // The end of the frame does not fit either, but still executes what the frame holds.
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  EXPECT_EQ(g_rec.events, std::vector<int>{MEV_PAUSE_REQUEST});
  EXPECT_FALSE(Sheet1Rebuilt());
  EXPECT_EQ(AICMD_getStats().droppedFull, 3);
  EXPECT_EQ(AICMD_getStats().executedFrames, 0);
  EXPECT_EQ(AICMD_getStats().frameBytes, 0);
  // A payload that can never fit is dropped, not written past the frame.
  AICMD_add(CMD_TEAM_MANAGEMENT_FORMATION, big.data(), 16384 - 3);
  EXPECT_EQ(AICMD_getStats().droppedFull, 4);
}

TEST_F(CommandStream, SeedAndControllerInput) {
  int32_t seed = 305419896;
  AICMD_add(CMD_OPTIONS_RANDOMSEED, &seed, 4);
  uint8_t input[96];
  for (int i = 0; i < 96; ++i) input[i] = static_cast<uint8_t>(i + 1);
  AICMD_add(3, input, 96);
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  EXPECT_EQ(SIMRAND_get(), 25557);
  EXPECT_EQ(CONTROLLER_get(3)->currentFrame, 1);
  EXPECT_EQ(std::memcmp(CONTROLLER_get(3)->frames, input, 96), 0);
}

TEST_F(CommandStream, MalformedPayloadsAreRefused) {
  struct Case {
    uint8_t id;
    std::vector<int32_t> words;  // payload as int32 words
    size_t bytes;                // payload bytes actually given
  };
  const Case cases[] = {
      {CMD_TEAM_MANAGEMENT_SUBSTITUTION, {2, 5, 6}, 12},   // team 2 does not exist
      {CMD_TEAM_MANAGEMENT_SUBSTITUTION, {-1, 5, 6}, 12},  // nor team -1
      {CMD_TEAM_MANAGEMENT_SUBSTITUTION, {0, 5}, 8},       // short
      {CMD_TEAM_RESOLVE_FORMATION, {7}, 4},
      {CMD_TEAM_RESOLVE_FORMATION, {0}, 2},
      {CMD_OPTIONS_RANDOMSEED, {0}, 3},
      {CMD_CONTROLLER_SELECT, {0}, 4},
  };
  for (const Case& c : cases) {
    const int before = AICMD_getStats().refused;
    // Exactly-sized heap copies, so that an over-read shows under the address sanitizer.
    std::unique_ptr<uint8_t[]> payload(new uint8_t[c.bytes]);
    std::memcpy(payload.get(), c.words.data(), c.bytes);
    AICMD_add(c.id, payload.get(), static_cast<uint16_t>(c.bytes));
    AICMD_add(CMD_END_FRAME, nullptr, 0);
    EXPECT_EQ(AICMD_getStats().refused, before + 1) << int(c.id);
  }
  EXPECT_FALSE(Sheet1Rebuilt());
  EXPECT_FALSE(g_aiEngine.engineFlags & AI_EF_CONTROLLERS_CHANGED);

  // A short controller input is refused and leaves the controller's block alone.
  std::unique_ptr<uint8_t[]> shortInput(new uint8_t[95]);
  std::memset(shortInput.get(), 0xAB, 95);
  AICMD_add(0, shortInput.get(), 95);
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  EXPECT_EQ(CONTROLLER_get(0)->currentFrame, 0);
  EXPECT_EQ(CONTROLLER_get(0)->frames[0][0], 0);

  // A valid one is not refused (the substitutions' own tests follow it further).
  const int before = AICMD_getStats().refused;
  int32_t sub[3] = {1, 20, 30};
  AICMD_add(CMD_TEAM_MANAGEMENT_SUBSTITUTION, sub, 12);
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  EXPECT_EQ(AICMD_getStats().refused, before);
}

TEST_F(CommandStream, PeerFramesAreReadOnlyWithinTheirBytes) {
  // {33, len 4, team 1}, {27}, then a 96-byte input whose length field claims more than is there.
  std::vector<uint8_t> frame = {33, 4, 0, 1, 0, 0, 0, 27, 5, 96, 0};
  frame.resize(frame.size() + 10, 0);
  std::unique_ptr<uint8_t[]> exact(new uint8_t[frame.size()]);
  std::memcpy(exact.get(), frame.data(), frame.size());
  const int32_t used = AICMD_executeFrame(exact.get(), 5, static_cast<int32_t>(frame.size()));
  EXPECT_EQ(used, 8);
  EXPECT_TRUE(Sheet1Rebuilt());
  EXPECT_EQ(g_rec.events, std::vector<int>{MEV_PAUSE_REQUEST});
  EXPECT_EQ(AICMD_getStats().refused, 1);
  // A count larger than the bytes, and a length field cut off after one byte.
  uint8_t cut[2] = {29, 4};
  EXPECT_EQ(AICMD_executeFrame(cut, 3, 2), 0);
  EXPECT_EQ(AICMD_getStats().refused, 2);
}

TEST_F(CommandStream, SideAssignment) {
  // The players are linked to their teams: the assignment goes ahead.
  AiPlayer* first = TEAM_getPlayer(0, 0);
  AiTeam* const linked = first->team;
  first->team = TEAM_get(0);
  CONTROLLER_get(4)->setPieceValue = 9;
  int32_t sel[4] = {4, 2, 0, 0};
  g_aiEngine.lastActingController = 4;
  AICMD_add(CMD_CONTROLLER_SELECT, sel, 16);
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  EXPECT_EQ(g_aiEngine.lastActingController, -1);
  EXPECT_TRUE(g_aiEngine.engineFlags & AI_EF_CONTROLLERS_CHANGED);
  EXPECT_EQ(CONTROLLER_get(4)->setPieceValue, 0);  // the controller starts afresh

  // Controller 25 and a stream without players do nothing.
  g_aiEngine.engineFlags = 0;
  int32_t bad[4] = {25, 0, 0, 0};
  AICMD_add(CMD_CONTROLLER_SELECT, bad, 16);
  first->team = nullptr;
  CONTROLLER_get(1)->setPieceValue = 9;
  int32_t early[4] = {1, 0, 0, 0};
  AICMD_add(CMD_CONTROLLER_SELECT, early, 16);
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  EXPECT_EQ(g_aiEngine.engineFlags, 0);
  EXPECT_EQ(CONTROLLER_get(1)->setPieceValue, 9);
  first->team = linked;
}

TEST_F(CommandStream, HandlersCannotRebuildTheFrameBeingExecuted) {
  MATCHEVENT_register(MEV_PAUSE_REQUEST, 0, [](int32_t, void*) { AICMD_add(CMD_END_FRAME, nullptr, 0); });
  AICMD_add(CMD_CONTROLLER_CHANGED, nullptr, 0);
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  EXPECT_EQ(AICMD_getStats().droppedOther, 1);
  EXPECT_EQ(AICMD_getStats().executedFrames, 1);
}

TEST_F(CommandStream, EndFileReopensTheStream) {
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  AICMD_add(CMD_CONTROLLER_CHANGED, nullptr, 0);
  AICMD_add(CMD_END_FILE, nullptr, 0);
  EXPECT_EQ(g_rec.events, std::vector<int>{MEV_PAUSE_REQUEST});
  EXPECT_TRUE(AICMD_isOpen());
  EXPECT_EQ(AICMD_getStats().executedFrames, 0);  // counters start again
  AICMD_close();
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  EXPECT_EQ(AICMD_getStats().droppedOther, 1);
  AICMD_open();
}

// A damaged or hand-made recording can carry an end-of-file command inside a frame: the rest of the
// frame still runs, and the stream reopens only after it.
TEST_F(CommandStream, EndFileInsideAFrameRunsTheRestOfTheFrameFirst) {
  SIMRAND_seed(1);
  ASSERT_TRUE(AICMD_startRecording([](const uint8_t*, int32_t, int32_t) {}));
  AICMD_add(CMD_CONTROLLER_CHANGED, nullptr, 0);  // waiting in the live frame
  ASSERT_EQ(AICMD_getStats().frameBytes, 1);
  const uint8_t frame[] = {0x34, 0x1d, 0x04, 0x00, 0x07, 0x00, 0x00, 0x00};  // 52, then 29 with seed 7
  EXPECT_EQ(AICMD_executeFrame(frame, 2, sizeof frame), 8);
  const auto drawn = SIMRAND_get();
  SIMRAND_seed(7);
  EXPECT_EQ(drawn, SIMRAND_get());
  // Reopened: the live frame and the counters start again, and recording is over.
  const AicmdStats stats = AICMD_getStats();
  EXPECT_TRUE(AICMD_isOpen());
  EXPECT_EQ(stats.frameBytes, 0);
  EXPECT_EQ(stats.commandsInFrame, 0);
  EXPECT_EQ(stats.refused, 0);
  EXPECT_EQ(stats.mode, CMD_MODE_PASSTHROUGH);
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  EXPECT_EQ(g_rec.events, std::vector<int>{});  // the waiting command went with the old frame
}

// A match's frames recorded and played back through the stored form: the played stream executes the
// recorded seed and input, whatever is added live, and runs on live once the recording ends.
TEST_F(CommandStream, ARecordedStreamPlaysBackInPlaceOfTheLiveOne) {
  static CommandRecordWriter* writer = nullptr;
  CommandRecordWriter file;
  writer = &file;
  ASSERT_TRUE(AICMD_startRecording([](const uint8_t* frame, int32_t count, int32_t size) {
    writer->Add(frame, count, size);
  }));
  int32_t seed = 305419896;
  AICMD_add(CMD_OPTIONS_RANDOMSEED, &seed, 4);
  uint8_t input[96];
  for (int i = 0; i < 96; ++i) input[i] = static_cast<uint8_t>(i + 1);
  AICMD_add(3, input, 96);
  int32_t frameNumber = 9;
  AICMD_add(CMD_DEBUG_FRAMENUM, &frameNumber, 4);  // kept when recording
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  AICMD_add(CMD_CONTROLLER_CHANGED, nullptr, 0);
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  EXPECT_EQ(AICMD_getStats().mode, CMD_MODE_RECORD);
  EXPECT_EQ(AICMD_getStats().discarded, 0);
  ASSERT_EQ(file.FrameCount(), 2u);
  const uint32_t recordedFirst = static_cast<uint32_t>(SIMRAND_get());
  AICMD_stopRecordingOrPlayback();

  // Reopened, with other live commands.
  AICMD_close();
  AICMD_open();
  g_rec.events.clear();
  for (int n = 0; n < AICMD_CONTROLLERS; ++n) CONTROLLER_clearFrames(n);
  static CommandRecordReader reader;
  ASSERT_EQ(reader.Open(file.Data(), file.Size()), CMDRECORD_OK);
  ASSERT_TRUE(AICMD_startPlayback([](const uint8_t** frame, int32_t* count, int32_t* size) {
    return reader.Next(frame, count, size);
  }));
  int32_t liveSeed = 1;
  AICMD_add(CMD_OPTIONS_RANDOMSEED, &liveSeed, 4);
  uint8_t liveInput[96] = {};
  AICMD_add(3, liveInput, 96);
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  EXPECT_EQ(static_cast<uint32_t>(SIMRAND_get()), recordedFirst);
  EXPECT_EQ(std::memcmp(CONTROLLER_get(3)->frames, input, 96), 0);
  EXPECT_EQ(AICMD_getStats().discarded, 2);
  EXPECT_EQ(g_rec.events, std::vector<int>{});
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  EXPECT_EQ(g_rec.events, std::vector<int>{MEV_PAUSE_REQUEST});
  // The recording is over: the live end command still runs, the live input stays locked out.
  AICMD_add(CMD_CONTROLLER_CHANGED, nullptr, 0);
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  const AicmdStats stats = AICMD_getStats();
  EXPECT_EQ(stats.playedFrames, 2);
  EXPECT_EQ(stats.executedFrames, 3);
  EXPECT_EQ(g_rec.events, std::vector<int>{MEV_PAUSE_REQUEST});
  // Opening the stream again goes back to live commands.
  AICMD_close();
  AICMD_open();
  EXPECT_EQ(AICMD_getStats().mode, CMD_MODE_PASSTHROUGH);
  AICMD_add(CMD_CONTROLLER_CHANGED, nullptr, 0);
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  EXPECT_EQ(g_rec.events, (std::vector<int>{MEV_PAUSE_REQUEST, MEV_PAUSE_REQUEST}));
}

TEST_F(CommandStream, RecordingAndPlaybackNeedAnOpenStream) {
  AICMD_close();
  EXPECT_FALSE(AICMD_startRecording([](const uint8_t*, int32_t, int32_t) {}));
  EXPECT_FALSE(AICMD_startPlayback([](const uint8_t**, int32_t*, int32_t*) { return false; }));
  AICMD_open();
  EXPECT_FALSE(AICMD_startRecording(nullptr));
  EXPECT_EQ(AICMD_getStats().mode, CMD_MODE_PASSTHROUGH);
}

// Side assignment over a started match: which player a controller is given, and what it leaves.
class SideAssignment : public matchtest::EngineWithTeamsTest {
 protected:
  static void Select(int32_t controller, int32_t side) {
    const int32_t payload[4] = {controller, side, 0, 0};
    AICMD_add(CMD_CONTROLLER_SELECT, payload, 16);
    AICMD_add(CMD_END_FRAME, nullptr, 0);
  }
  static AiPlayer* Steered(int32_t controller) { return CONTROLLER_getPlayer(CONTROLLER_get(controller)); }
};

TEST_F(SideAssignment, AControllerTakesItsSidesFreePlayerNearestTheBallAndLeavesTheOldOne) {
  AI_matchStart();
  AI_halfStart();
  MATCH_setGameState(AI_GS_IN_PLAY, 0);
  AiPlayer* near1 = TEAM_getPlayer(1, 6);
  AiPlayer* next1 = TEAM_getPlayer(1, 7);
  AiPlayer* near0 = TEAM_getPlayer(0, 4);
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < 11; ++i) {
      const Vec3 far = {-1500.0f + 100.0f * static_cast<float>(i), 0.0f, side ? 2000.0f : -2000.0f};
      AiPlayer::PlaceAt(TEAM_getPlayer(side, i), &far);
    }
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  const Vec3 spots[3] = {{10.0f, 0.0f, 0.0f}, {60.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 30.0f}};
  AiPlayer::PlaceAt(near1, &spots[0]);
  AiPlayer::PlaceAt(next1, &spots[1]);
  AiPlayer::PlaceAt(near0, &spots[2]);

  Select(3, 1);
  EXPECT_EQ(Steered(3), near1);
  EXPECT_EQ(near1->controller, CONTROLLER_get(3));
  EXPECT_EQ(TEAM_get(1)->humanCount, 1);
  // A second controller of the side does not take the first one's player.
  Select(5, 1);
  EXPECT_EQ(Steered(5), next1);
  EXPECT_EQ(near1->controller, CONTROLLER_get(3));
  EXPECT_EQ(TEAM_get(1)->humanCount, 2);
  // Moving to the other side leaves the old player to the computer.
  Select(3, 0);
  EXPECT_EQ(Steered(3), near0);
  EXPECT_EQ(near1->controller, nullptr);
  EXPECT_EQ(TEAM_get(1)->humanCount, 1);
  EXPECT_EQ(TEAM_get(0)->humanCount, 1);
  // Any other side detaches the controller.
  Select(5, 2);
  EXPECT_EQ(Steered(5), nullptr);
  EXPECT_EQ(next1->controller, nullptr);
  EXPECT_EQ(TEAM_get(1)->humanCount, 0);
  // The team records outlive the engine: leave no human behind for the next test.
  Select(3, 2);
  EXPECT_EQ(TEAM_get(0)->humanCount, 0);
}

TEST_F(SideAssignment, BeforeARestartTheSidesFreeTakerIsGivenFirst) {
  AI_matchStart();
  AI_halfStart();
  AiPlayer* taker = TEAM_getPlayer(1, 9);
  g_aiEngine.gameState = AI_GS_THROWIN;
  g_aiEngine.restartTaker = taker;
  Select(2, 0);  // the taker is not of side 0
  EXPECT_NE(Steered(2), taker);
  EXPECT_EQ(Steered(2)->team, TEAM_get(0));
  Select(2, 1);
  EXPECT_EQ(Steered(2), taker);
  // In play the player nearest the ball is given instead.
  Select(2, 2);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  AiPlayer* nearest = TEAM_getPlayer(1, 3);
  const Vec3 far = {1500.0f, 0.0f, 2500.0f};
  AiPlayer::PlaceAt(taker, &far);
  AiPlayer::PlaceAt(nearest, &g_ballSim.livePos);
  Select(2, 1);
  EXPECT_EQ(Steered(2), nearest);
  Select(2, 2);
}

}  // namespace
