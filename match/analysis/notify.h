// Timed notifications and the kick display state. The simulation tells the in-game display and the
// presentation about short-lived things through a table of 70 rows keyed by player and kind, each
// living a given number of ticks; posters add, refresh or cancel rows and the display walks the live
// ones every frame. Beside it, per team, the state of the kick power bar and the shooting-range
// indicator, updated at the end of every tick, and a few values that the penalty and free-kick code
// share with the display. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

constexpr int32_t NOTIFY_ROWS = 70;

struct Notification {
  int8_t key;        // the player's notification key; -1 for a row of no player
  uint8_t read;      // set by NOTIFY_markRead, cleared by every countdown step
  int16_t countdown; // ticks left; 0 = free
  int16_t duration;
  int32_t kind;
  int32_t values[4];
};

struct NotifyTable {
  Notification rows[NOTIFY_ROWS];
  int32_t rowCount;  // one past the highest row written since the last reset
  int32_t cursor;
  int32_t dropped;   // notifications refused by a full table since the last reset
};
extern NotifyTable g_notify;

void NOTIFY_tick();
bool NOTIFY_add(const AiPlayer* p, int32_t kind, int32_t duration, const int32_t values[4]);
bool NOTIFY_setRow(int32_t index, int32_t key, int32_t kind, int32_t duration, const int32_t values[4]);
bool NOTIFY_refresh(const AiPlayer* p, int32_t kind, int32_t duration, const int32_t values[4]);
bool NOTIFY_cancel(const AiPlayer* p, int32_t kind);
void NOTIFY_rewind();
Notification* NOTIFY_nextUnread();
Notification* NOTIFY_markRead(Notification* row);
bool NOTIFY_isShowing(int32_t key, int32_t kind);
void NOTIFY_reset();
// How many notifications a full table has refused since the last reset.
int32_t NOTIFY_droppedCount();

struct TeamKickDisplay {
  float visibility;
  float rangeFade;
  float power;
  float marker;
  float zoneStart, zoneWidth, zoneExtra;
  int32_t displayKind;  // 0 nothing, 1 shot bar or shooting range, 2 corner bar, 3 kick kind 1 bar
  int32_t hasHumans;
  int32_t side;
  int32_t rangeOn;
};


void AI_updateTeamHudState();
// Team 0 or 1; null otherwise.
TeamKickDisplay* HUD_getTeamKickDisplay(int32_t team);
uint8_t* HUD_getPresentationBlock();  // 44 bytes
uint8_t* HUD_getSetPieceBlockA();     // 32 bytes
uint8_t* HUD_getSetPieceBlockB();     // 32 bytes
uint8_t* HUD_getSharedBlock();        // 64 bytes, the display's and the free-kick code's

// The button prompts the set pieces show each side: four entries of a text id (-1 empty) and a button
// kind; the set-piece code fills them, NOTIFY_reset empties them. Beside them the prompt texts any list
// may name, which the display measures once to size its rows.
struct PromptList {
  int32_t texts[4];
  int32_t buttons[4];
};
PromptList* AI_getHomePromptList();
PromptList* AI_getAwayPromptList();
int32_t AI_getPromptTextCount();
// Text id of prompt text i (0 .. count - 1); -1 outside.
int32_t AI_getPromptText(int32_t i);
float PENALTY_getSweetSpotStart();
float PENALTY_getSweetSpotWidth();
void PENALTY_setSweetSpot(float start, float width);
void KICK_setInputModeComputer();
void KICK_setInputModeHuman();
void KICK_setInputModeSpecial();
int32_t KICK_getInputMode();

// The player's wanted facing: towards the point. An animated body turns to it in its own time; a body
// record alone faces it at once.
void PLAYER_facePoint(AiPlayer* p, const Vec3* point);
// True once the body faces within 1/24 turn of its wanted facing (always for a body record alone, and
// for no player or body).
bool PLAYER_isFacingSettled(const AiPlayer* p);

bool PENALTY_isZeroOrOne(int32_t v);
bool PENALTY_isKindThreeOrFour(int32_t v);
