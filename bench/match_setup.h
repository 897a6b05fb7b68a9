// The match the ball and defending benchmarks run in: the tunables database with a full set of ball
// physics, a 3600 x 5600 pitch, play under way with a fixed seed and the flight tables built; and the two
// teams of eleven from plain sheets, team 0 defending -z.
#pragma once

#include <cmath>
#include <initializer_list>
#include <utility>

#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/determinism/random.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"

namespace bench {

// extra: further tunables a benchmark needs, set before the flight tables are built.
inline void SetUpBallAndPitch(std::initializer_list<std::pair<const char*, float>> extra = {}) {
  Mirelin& db = Mirelin::Instance();
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  if (!db.IsInitialised()) db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
  const std::pair<const char*, float> floats[] = {
      {"BALL_GRAVITY", -0.2f},          {"BALL_AIR_RESISTANCE_XZ", 0.005f},     {"BALL_AIR_RESISTANCE_Y", 0.004f},
      {"BUMPY_GROUND_MAX_VEL_UP", 0.5f}, {"BUMPY_GROUND_MIN_XZ_VEL", 2.0f},     {"BALL_BOUNCE_COEFF_XZ", 0.8f},
      {"BALL_ROLLING_COEFF", 0.985f},   {"BALL_BOUNCE_DAMPING", 4.0f},          {"BALL_L_BOUNCE_DAMPING", 0.5f},
      {"BALL_NL_BOUNCE_DAMPING_SPEED", 3.0f}, {"SHOT_BEST_CONTACT_RANGE_RATE", 0.1f},
      {"PRETTY_PASS_INC_Y_VELOCITY", 0.25f}, {"PRETTY_PASS_MAX_Y_VELOCITY", 10.0f},
  };
  for (const auto& kv : floats) db.SetFloat(kv.first, kv.second);
  for (const auto& kv : extra) db.SetFloat(kv.first, kv.second);
  db.SetInt("REBUILD_BALL_TABLES", 1);
  FIELD_init(3600.0f, 5600.0f, -1, 0);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_aiEngine.teamSide[1] = 1;
  SIMRAND_seed(1);
  BALL_calculateTables();
}

inline void MakeTeams() {
  for (int side = 0; side < 2; ++side) {
    TeamSheet* sheet = TEAMSHEET_get(side);
    sheet->playerCount = 11;
    for (int i = 0; i < 11; ++i) {
      sheet->players[i].playerId = 100 * (side + 1) + i;
      sheet->players[i].slot = i;
    }
  }
  AI_createTeams();
  for (int side = 0; side < 2; ++side) {
    TEAM_setupFromSheet(side, 11);
    TEAM_setSide(side, side);
  }
}

// Both teams spread over the pitch and moving, as in open play: player i stands 300 further along x than
// player i - 1 and depthStep nearer halfway from 2400 deep in his own half, running at his own speed and
// heading so that no two move alike.
inline void SpreadTeams(float depthStep) {
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < 11; ++i) {
      AiPlayer* p = TEAM_getPlayer(side, i);
      const float own = side == 0 ? -1.0f : 1.0f;
      p->actor->position = {-1500.0f + 300.0f * static_cast<float>(i), 0.0f,
                            own * (2400.0f - depthStep * static_cast<float>(i))};
      const float h = 0.13f * static_cast<float>(i + side * 5) * 6.28318530718f;
      const float speed = static_cast<float>((i * 3 + side) % 7);
      p->actor->velocity = {std::sin(h) * speed, 0.0f, std::cos(h) * speed};
      p->actor->heading = 0.1f * static_cast<float>(i);
    }
}

}  // namespace bench
