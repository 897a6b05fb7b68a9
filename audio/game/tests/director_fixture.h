// The commentary director over a real pair of match teams: two sides of eleven on a 3456 x 5280 pitch
// (team 0 attacks +z), sheets whose names are recorded (speech name = player id), match state set
// through the match's own records, scripted events fired on the bus, and a sink that keeps every speech
// event the director sends and every phrase id it notes, in order.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/game/director.h"
#include "audio/game/match_events.h"
#include "audio/game/speech_manager.h"
#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"

namespace audiotest {

// One thing the director said: a speech event (code and arguments) or a noted phrase (code -1, the id).
struct Said {
  int32_t code;
  std::vector<int32_t> args;
  bool operator==(const Said& o) const { return code == o.code && args == o.args; }
};
inline std::vector<Said>& Sink() {
  static std::vector<Said> s;
  return s;
}
inline std::string Describe(const std::vector<Said>& list) {
  std::string out;
  for (const Said& s : list) {
    out += s.code < 0 ? "note" : "say " + std::to_string(s.code);
    for (int32_t a : s.args) out += " " + std::to_string(a);
    out += "; ";
  }
  return out;
}

inline void PrintTo(const Said& s, std::ostream* os) { *os << Describe({s}); }

class DirectorTest : public ::testing::Test {
 protected:
  static constexpr int32_t kRoles[11] = {0, 3, 4, 6, 7, 15, 16, 18, 19, 29, 31};

  void SetUp() override {
    Mirelin& t = Mirelin::Instance();
    alignas(8) static char block[Mirelin::GlobalBlockBytes()];
    if (!t.IsInitialised()) {
      ASSERT_TRUE(t.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr));
    }
    std::memset(&g_aiEngine, 0, sizeof g_aiEngine);
    g_aiEngine.restartTeam = 2;
    g_aiEngine.stepTicks = 1;
    g_aiEngine.clock.periodLength = 2700;
    g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
    g_ballSim.holder = nullptr;
    FIELD_init(3456.0f, 5280.0f, 0, 0);
    ASSERT_TRUE(AI_createTeams());
    for (int side = 0; side < 2; ++side) {
      TeamSheet* sheet = TEAMSHEET_get(side);
      for (int i = 0; i < SHEET_PLAYERS; ++i) sheet->players[i] = TeamSheetPlayer();
      for (int i = 0; i < 11; ++i) {
        TeamSheetPlayer& e = sheet->players[i];
        e.playerId = 100 * (side + 1) + i;
        e.slot = kRoles[i];
        e.originalName = 1;
      }
      sheet->playerCount = 11;
      sheet->teamId = 0;
      sheet->mentality = 0;
      sheet->userSide = 0;
      for (int32_t& s : sheet->stats) s = 0;
      TEAM_setupFromSheet(side, 11);
    }
    TEAM_setSide(0, 0);
    TEAM_setSide(1, 1);
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 11; ++i) Place(t, i, -1000.0f + 200.0f * i, (t == 0 ? -1.0f : 1.0f) * (2000.0f - 150.0f * i));
    Sink().clear();
    static const Audio::SpeechObserver observer = {
        [](int32_t code, int32_t count, const int32_t* args) { Sink().push_back({code, std::vector<int32_t>(args, args + count)}); },
        [](int32_t id) { Sink().push_back({-1, {id}}); }};
    Audio::SetSpeechObserver(&observer);
    MATCHEVENT_clearAll();
    Audio::ClearMatchEvents();
    AiAUDIO_setseed(7);
    AiAUDIO_init();
    AiAUDIO_registerevents();
    AiAUDIO_registerplayevents();
  }

  void TearDown() override {
    Audio::SetSpeechObserver(nullptr);
    Audio::ClearMatchEvents();
    MATCHEVENT_clearAll();
    AI_destroyTeams();
  }

  static AiPlayer* P(int team, int index) { return TEAM_getPlayer(team, index); }
  static void Place(int team, int index, float x, float z) {
    AiPlayer* p = P(team, index);
    p->actor->position = {x, 0.0f, z};
  }
  static void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      g_aiEngine.matchTick += g_aiEngine.stepTicks;
      AiAUDIO_update();
    }
  }
  static void Fire(MatchEventId id, AiPlayer* player = nullptr, int32_t flags = 0) {
    MatchEventRecord r{};
    r.player = player;
    r.flags = flags;
    MATCHEVENT_fire(id, &r);
  }
  static void Give(AiPlayer* p) {
    g_ballSim.holder = p;
    if (p) g_ballSim.livePos = p->actor->position;
  }
  static std::vector<int32_t> Codes() {
    std::vector<int32_t> codes;
    for (const Said& s : Sink())
      if (s.code >= 0) codes.push_back(s.code);
    return codes;
  }
  static bool SaidEvent(int32_t code, std::vector<int32_t> args) {
    for (const Said& s : Sink())
      if (s.code == code && s.args == args) return true;
    return false;
  }
};

}  // namespace audiotest
