// How the engine reaches the subsystems that run inside its tick but live elsewhere (animation, ball,
// rules, players, teams, team AI, officials, presentation). Each of them installs the hooks it answers;
// a missing hook does nothing, and a missing query answers the neutral value listed beside it, so the
// engine runs on its own (an empty pitch whose clock still runs) until those subsystems exist.
//
// Steps carry up to two integer arguments (a team, a kind); their order inside AI_init, AI_matchStart,
// AI_halfStart and AI_update is the engine's.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

enum AiStep : int32_t {
  // AI_init
  AI_STEP_ANIM_INIT,            // ANIM_init + ANIM_loadGlobalBank with AI_getInitArgs()
  AI_STEP_SETPLAY_LOAD,
  AI_STEP_DIFFICULTY_INIT,
  AI_STEP_CREATE_TACTICS,
  AI_STEP_CREATE_OFFICIALS,
  AI_STEP_CREATE_PLAYERS,
  AI_STEP_INIT_ACTION_TABLES,
  AI_STEP_INIT_MOVE_GROUPS,
  AI_STEP_CREATE_POSANA_GRID,
  AI_STEP_INIT_PASS_TABLE,
  // AI_matchStart
  AI_STEP_RESET_SETPIECE_POWER,
  AI_STEP_SITUATION_START,
  AI_STEP_SUBS_ALLOWANCE,
  AI_STEP_CLEAR_BOOKING_PENDING,
  AI_STEP_BUILD_TEAMS,
  AI_STEP_OFFICIALS_MATCH_START,
  AI_STEP_BALL_TABLES,
  AI_STEP_GK_RESET,
  AI_STEP_TEAM_RESET_PLAYERS,   // a = team
  AI_STEP_PITCH_ZONE_RESET,
  AI_STEP_SETPLAY_FORMATION_START,
  AI_STEP_DIFFICULTY_MATCH_START,
  AI_STEP_SITUATION_ANALYSIS_START,
  AI_STEP_TEAM_AI_MATCH_START,  // attitudes, chase, avoidance, brain, pass evaluators, shot states, tactics, pairing
  AI_STEP_MOMENTUM_START,       // a = match category, b = home morale | away morale << 8
  AI_STEP_CONTROLLERS_MATCH_START,
  // AI_halfStart
  AI_STEP_CLEAR_FOUL_TOLERANCE,
  AI_STEP_SITUATION_PERIOD_START,  // the situation starts part-way into this period
  AI_STEP_TEAM_SET_SIDE,           // a = team, b = side
  AI_STEP_POSSESSION_RESET,
  AI_STEP_BALL_RESET_FOR_PERIOD,
  AI_STEP_OFFICIALS_PERIOD_START,  // a = period kind
  AI_STEP_SITUATION_PERIOD_HOOK,
  AI_STEP_SUBS_PERIOD_START,
  AI_STEP_SHOOTOUT_START,
  AI_STEP_AWARD_CORNER,            // a = team
  AI_STEP_SETUP_DRILL_FREE_KICK,   // a = team
  AI_STEP_TACTIC_PERIOD_START,
  AI_STEP_MOMENTUM_PERIOD_START,
  AI_STEP_ACTIONCMD_RESET,
  // AI_tick and AI_update
  AI_STEP_NOTIFY_TICK,
  AI_STEP_ADVANCE_ACTORS,          // a = 1 when the referee is advanced, b = 1 when the linesmen are
  AI_STEP_CONTROL_UPDATE_ALL,
  AI_STEP_BALL_UPDATE,
  AI_STEP_FOUL_TOLERANCE_DECAY,
  AI_STEP_STOPPAGE_HANDLER,        // the active stoppage handler runs
  AI_STEP_REFEREE_UPDATE,
  AI_STEP_MOMENTUM_UPDATE,
  AI_STEP_LINESMEN_UPDATE,
  AI_STEP_POSANA_FEED,             // feed the positional grid with AI_getBallTarget()
  AI_STEP_TACTICS,                 // a = 1 in a tick, 6 on a frame without one
  AI_STEP_SETPLAY_STATE_UPDATE,
  AI_STEP_DIFFICULTY_UPDATE,
  AI_STEP_LOOSEBALL_UPDATE,
  AI_STEP_TEAM_UPDATE,             // a = team
  AI_STEP_AIMANAGER_UPDATE,
  AI_STEP_CHASE_UPDATE,
  AI_STEP_TEAM_UPDATE_MOVEMENT,    // a = team
  AI_STEP_TEAM_RUN_BRAINS,         // a = team
  AI_STEP_TEAM_RUN_THINK,          // a = team
  AI_STEP_IMMINENT_TOUCH,          // RULES_onImminentTouch for the scheduled toucher
  AI_STEP_BALL_UPDATE_CONTACTS,
  AI_STEP_HANDLE_INJURIES,
  AI_STEP_PAD_NOTIFICATIONS,
  AI_STEP_LINEUP_REBUILD,          // a = side: the sheet's formation differs from the team's
  AI_STEP_CONTROLLERS_CHANGED,     // clear the penalty record's controller links
  AI_STEP_STATS_TERRITORY,         // a = possession team, b = possession player
  AI_STEP_BALL_HOLD_TIMERS,
  AI_STEP_TEAM_HUD_STATE,
  AI_STEP_TACTICS_IDLE_END,        // unused marker
  // MATCH_setGameState and the restart set-ups
  AI_STEP_RESTART_ROLES_CLEAR,
  AI_STEP_BALL_RELEASE_HOLDER,
  AI_STEP_TEAM_SETUP_RESTART,      // a = team
  AI_STEP_TEAM_STOPPAGE,           // a = team
  AI_STEP_BALL_PLACE,              // place the ball at AI_getBallPlacement()
  AI_STEP_NOTIFY_RESET,
  AI_STEP_SITUATION_HANDLER,       // SITUATION_start(a)
  AI_STEP_CORNER_COUNT,            // a = team
  AI_STEP_FREE_KICK_FOUL_RECORD,   // a = team
  // Period clock
  AI_STEP_STAMINA_ALL,             // a = kind (8 per second, 5 at period end)
  AI_STEP_DROP_KEEPER_BALL,
  AI_STEP_REFEREE_PERIOD_END,      // a = period-end state
  AI_STEP_SITUATION_PERIODS,       // the situation fills the period table
  // AI_reset
  AI_STEP_RELEASE_ALL,
  AI_STEP_COUNT
};

// Integer queries, with the answer used when no query hook is installed.
enum AiQuery : int32_t {
  AI_Q_TEAM_HAS_PLAYERS,        // (team) 0
  AI_Q_TEAM_FORFEITED,          // (team) 0
  AI_Q_HOLDER_TEAM,             // -1: nobody holds the ball
  AI_Q_HOLDER_PLAYER_ID,        // -1
  AI_Q_HOLDER_KEEPER_LINKED,    // 1 when the holder is a goalkeeper of a team with its goalkeeper link: 0
  AI_Q_HOLDER_IN_PENALTY_AREA,  // 0
  AI_Q_HOLDER_IN_OWN_HALF,      // 0
  AI_Q_HOLDER_IN_OWN_THIRD,     // 0
  AI_Q_RECEIVER_TEAM,           // designated receiver's team: -1
  AI_Q_RECEIVER_PLAYER_ID,      // -1
  AI_Q_BALL_FLAGS,              // ball flags (0x4, 0x20 animation-held): 0
  AI_Q_BALL_FLIGHT_AGE,         // ticks since the ball was last kicked: AI_QUERY_LONG_AGO
  AI_Q_BALL_OUT_NEXT_TICK,      // the prediction one tick ahead leaves the pitch: 0
  AI_Q_BALL_HEADING_FOR_GOAL,   // will cross the goal line, enter a penalty area or touch a net: 0
  AI_Q_BALL_BOUNCE_PREDICTED,   // 0
  AI_Q_ANY_PLAYER_STATE5,       // 0
  AI_Q_STOPPAGE_HANDLER,        // the active stoppage handler, 0 none
  AI_Q_LAST_TOUCHER_EXISTS,     // 0
  AI_Q_LAST_TOUCHER_ATTACKING,  // the last toucher is in attacking range: 0
  AI_Q_SCHEDULED_TOUCH_TICKS,   // ticks to the ball's next scheduled touch by an offside-line team: -1
  AI_Q_SITUATION_ACTIVE,        // 0
  AI_Q_SITUATION_PERIOD,        // the situation's period: -1
  AI_Q_SITUATION_TEAM,          // 0
  AI_Q_SITUATION_KIND,          // 0
  AI_Q_SITUATION_MINUTE,        // 0
  AI_Q_SHEET_TEAM_ID,           // (side) 0
  AI_Q_FORMATION_CHANGED,       // (side) 0
  AI_Q_SHOOTOUT_IN_PROGRESS,    // 0
  AI_Q_DEMO_MODE,               // the shell runs as a demo: 0
  AI_Q_SHEET_GOALS,             // (side) goals this match: 0
  AI_Q_SHEET_EARLIER_GOALS,     // (side) goals of the earlier leg: 0
  AI_Q_AWAY_GOALS_RULE,         // the away-goals rule of the match record: 0
  AI_Q_COUNT
};
constexpr int32_t AI_QUERY_LONG_AGO = 0x3FFFFFFF;

enum AiFloatQuery : int32_t {
  AI_QF_BALL_HEIGHT,        // 0
  AI_QF_HOLDER_ANIM_VALUE,  // 0
  AI_QF_COUNT
};

enum AiPointQuery : int32_t {
  AI_QP_BALL_POSITION,         // the engine's fallback ball position
  AI_QP_HOLDER_POSITION,       // null
  AI_QP_REFEREE_POSITION,      // null (read as the origin)
  AI_QP_COUNT
};

struct AiEngineHooks {
  void (*step)(int32_t step, int32_t a, int32_t b);
  int32_t (*queryInt)(int32_t query, int32_t arg);
  float (*queryFloat)(int32_t query, int32_t arg);
  const Vec3* (*queryPoint)(int32_t query, int32_t arg);
};
void AI_setEngineHooks(const AiEngineHooks* hooks);
// The hooks installed now, for whoever wraps them (a profiler timing each step, for instance).
const AiEngineHooks& AI_getEngineHooks();

// The neutral answer of an integer query (what the engine answers without a query hook), for hooks
// that answer only some queries.
int32_t AI_defaultQueryInt(AiQuery query);

// The engine's side of the hooks.
void AI_runStep(AiStep step, int32_t a = 0, int32_t b = 0);
int32_t AI_queryInt(AiQuery query, int32_t arg = 0);
float AI_queryFloat(AiFloatQuery query, int32_t arg = 0);
const Vec3* AI_queryPoint(AiPointQuery query, int32_t arg = 0);
