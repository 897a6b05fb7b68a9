/*
 * Holds the notification table g_notify and the HUD record g_hud. Posters write rows; a reader
 * calls NOTIFY_rewind, then NOTIFY_nextUnread until it gives null, and NOTIFY_tick ages the rows
 * and makes the live ones unread again. AI_updateTeamHudState turns each team's kick power into a
 * bar or a range indicator by comparing it with the reading of the call before, so it counts on
 * one call per tick. NOTIFY_reset frees the table and renews most of the HUD record. The facing
 * functions at the end use neither.
 */
#include "match/analysis/notify.h"

#include "ai/kicks/interface.h"
#include <cmath>

#include "animation/match_actor.h"
#include "match/ball/ball.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/players/players.h"

NotifyTable g_notify;

namespace {

// What the HUD reads of the match beside the notifications: each side's kick display, the power read
// last tick, the kick input mode, the penalty's sweet spot, the presentation's blocks and the prompts.
struct HudState {
  TeamKickDisplay display[2] = {};
  float previousPower[2] = {};
  int32_t inputMode = 0;
  float sweetSpotStart = 0.0f, sweetSpotWidth = 0.0f;
  uint8_t presentationBlock[44] = {};
  uint8_t setPieceBlockA[32] = {};
  uint8_t setPieceBlockB[32] = {};
  uint8_t sharedBlock[64] = {};
  PromptList prompts[2] = {{{-1, -1, -1, -1}, {}}, {{-1, -1, -1, -1}, {}}};
};
HudState g_hud;

// The language database's block of prompt texts.
constexpr int32_t kPromptTextCount = 34;
constexpr int32_t kFirstPromptText = 10240;

// The player's key; false when he has none (a null player is the key -1 of rows of no player).
bool keyOf(const AiPlayer* p, int32_t* key) {
  if (!p) {
    *key = -1;
    return true;
  }
  *key = AI_playerKey(p->team ? p->team->index : -1, p->playerId);
  // A player whose key is -1 is refused, since his row would pass for one of no player.
  return *key != -1;
}

void writeRow(int32_t i, int32_t key, int32_t kind, int32_t duration, const int32_t values[4]) {
  Notification& r = g_notify.rows[i];
  // Narrowed to 8 bits, so the lookups narrow their key the same way before they compare.
  r.key = static_cast<int8_t>(key);
  r.kind = kind;
  r.countdown = r.duration = static_cast<int16_t>(duration);
  for (int32_t v = 0; v < 4; ++v) r.values[v] = values ? values[v] : 0;
  if (g_notify.rowCount < i + 1) g_notify.rowCount = i + 1;
}

int32_t setPieceSide() { return SETPIECE_getSide(); }

// The shooting-range indicator: a human side's ball holder in the half it attacks, near enough to the
// goal line; a little further away keeps an indicator that is already on.
bool inShootingRange(int32_t t, const TeamKickDisplay& r) {
  const AiTeam* team = TEAM_get(t);
  const AiPlayer* h = g_ballSim.holder;
  if (!team || team->humanCount <= 0 || !h || h->team != team || g_aiEngine.gameState != AI_GS_IN_PLAY) return false;
  const float z = h->actor ? h->actor->position.z : 0.0f;
  if ((z >= 0.0f ? 1 : 0) == team->side) return false;
  // Two limits stop flicker at the edge: 1750 from the goal line keeps a lit indicator on but does
  // not light one.
  const float limit = r.rangeOn ? 1824.0f : 1680.0f;
  const float az = z < 0.0f ? -z : z;
  return g_fieldGeometry.halfLength - az < limit;
}

void updateTeam(int32_t t) {
  const int32_t state = g_aiEngine.gameState;
  float q = POWERUP_readDisplay(t);
  TeamKickDisplay& r = g_hud.display[t];
  r.zoneExtra = 0.0f;
  bool force = false, frozen = false;
  const float read = q;
  const bool penaltyLike = state == AI_GS_PENALTY || state == AI_GS_SHOOTOUT_KICK || state == AI_GS_LATE_PLAY;
  if (penaltyLike) {
    // The penalty taker holds the power at exactly 0.001 to keep the bar up while he waits.
    force = q == 0.001f;
    // A penalty power that stops rising starts the fade but keeps q, so a value still held when
    // the fade ends goes into power; in open play q is zeroed instead.
    frozen = !force && q > 0.00001f && q <= g_hud.previousPower[t];
  } else if (q > 0.00001f && q <= g_hud.previousPower[t]) {
    q = 0.0f;
  }
  // Stores the raw reading, not the zeroed q: with the power held at 0.6, a stored 0 would look
  // like a fresh rise next tick and light the bar again.
  g_hud.previousPower[t] = read;
  const AiTeam* team = TEAM_get(t);
  r.hasHumans = team && team->humanCount > 0 ? 1 : 0;
  r.side = team ? team->side : 0;
  int32_t k = POWERUP_getKind(t);
  TeamShotState* shot = TeamShotState::ForTeam(t);
  // A flagged shot shows no bar until the fade below has run out and cleared the flag.
  const bool suppressed = k == 4 && shot && shot->displayFlag != 0;

  if (((q > 0.0001f || q < -0.0001f) || force) && !suppressed && !frozen) {
    if (state == AI_GS_CORNER) {
      // The corner taker's side always gets the corner bar, whatever kick kind its power came from.
      if (t == setPieceSide()) {
        r.zoneStart = r.zoneWidth = 0.0f;
        k = 2;
      }
    } else if (penaltyLike) {
      r.zoneStart = g_hud.sweetSpotStart;
      r.zoneWidth = g_hud.sweetSpotWidth;
      r.zoneExtra = 0.0f;
    } else if (state == AI_GS_FREEKICK) {
      if (t == setPieceSide()) {
        const int32_t type = SETPIECE_getType();
        const AiPlayer* taker = SETPIECE_getPlayer();
        // Other free kicks leave the zone as last set.
        if (type == 1 || type == 2 || (taker && taker->actionState.state == 43)) r.zoneStart = r.zoneWidth = 0.0f;
      }
    } else if (k == 4) {
      float start = 0.0f, end = 0.0f;
      if (shot) shot->GetPowerWindow(&start, &end);
      r.zoneStart = start;
      r.zoneWidth = end - start;
    }
    r.power = q;
    r.visibility = 1.0f;
    if (k == 2) {
      r.displayKind = 2;
      r.marker = 0.0f;
    } else if (k == 1) {
      r.displayKind = 3;
      r.marker = 0.0f;
    } else if (k == 4) {
      r.displayKind = 1;
      r.marker = 0.125f;
    }
  } else {
    // A full bar takes about 100 ticks to fade, and its power, zone start and zone width stand
    // still meanwhile.
    r.visibility -= 0.01f;
    if (r.visibility <= 0.0f) {
      r.power = q;
      r.zoneStart = r.zoneWidth = 0.0f;
      if (r.visibility < 0.0f) r.visibility = 0.0f;
    }
    // The range indicator is judged only when the bar is gone, so it cannot replace a bar that is
    // still fading.
    if (r.visibility < 0.0001f) {
      if (shot) shot->displayFlag = 0;
      r.rangeOn = inShootingRange(t, r) ? 1 : 0;
      r.displayKind = r.rangeOn ? 1 : 0;
      r.marker = r.rangeOn ? 0.125f : 0.0f;
    }
  }
  // A full fade takes 67 ticks, 1 / 0.015 rounded up.
  r.rangeFade += r.rangeOn ? 0.015f : -0.015f;
  if (r.rangeFade > 1.0f) r.rangeFade = 1.0f;
  if (r.rangeFade < 0.0f) r.rangeFade = 0.0f;
}

}  // namespace

void NOTIFY_tick() {
  for (int32_t i = 0; i < g_notify.rowCount && i < NOTIFY_ROWS; ++i) {
    Notification& r = g_notify.rows[i];
    if (r.countdown > 0) {
      --r.countdown;
      // Clearing the mark at each step offers a live row to the reader again every tick, not once
      // in its life.
      r.read = 0;
    }
  }
}

// Takes the lowest free row without looking for an equal one, so a player and kind can hold
// several. A full table counts as a drop; a player without a key does not.
bool NOTIFY_add(const AiPlayer* p, int32_t kind, int32_t duration, const int32_t values[4]) {
  int32_t key;
  if (!keyOf(p, &key)) return false;
  for (int32_t i = 0; i < NOTIFY_ROWS; ++i) {
    if (g_notify.rows[i].countdown != 0) continue;
    writeRow(i, key, kind, duration, values);
    return true;
  }
  ++g_notify.dropped;
  return false;
}

// Overwrites the row even if it is live; unlike NOTIFY_add it does not look at the countdown.
bool NOTIFY_setRow(int32_t index, int32_t key, int32_t kind, int32_t duration, const int32_t values[4]) {
  if (index < 0 || index >= NOTIFY_ROWS) return false;
  writeRow(index, key, kind, duration, values);
  return true;
}

bool NOTIFY_refresh(const AiPlayer* p, int32_t kind, int32_t duration, const int32_t values[4]) {
  int32_t key;
  if (!keyOf(p, &key)) return false;
  // Begins one past the last written row and ends at the lowest free one, as the walk runs
  // downwards: of five rows with 2 and 4 free it picks 2. A full table leaves 70, which
  // NOTIFY_setRow refuses.
  int32_t freeRow = g_notify.rowCount;
  for (int32_t i = g_notify.rowCount - 1; i >= 0; --i) {
    Notification& r = g_notify.rows[i];
    if (r.key == static_cast<int8_t>(key) && r.kind == kind && r.countdown < duration) {
      // Only the times are renewed: the row keeps its old values, and it may be one that had
      // already run out.
      r.countdown = r.duration = static_cast<int16_t>(duration);
      return true;
    }
    if (r.countdown == 0) freeRow = i;
  }
  if (NOTIFY_setRow(freeRow, key, kind, duration, values)) return true;
  ++g_notify.dropped;
  return false;
}

bool NOTIFY_cancel(const AiPlayer* p, int32_t kind) {
  int32_t key;
  if (!keyOf(p, &key)) return false;
  for (int32_t i = 0; i < g_notify.rowCount; ++i) {
    Notification& r = g_notify.rows[i];
    if (r.countdown > 0 && r.key == static_cast<int8_t>(key) && r.kind == kind) {
      // Ends the lowest matching row only; a second one for the same player and kind lives on.
      r.countdown = 0;
      return true;
    }
  }
  return false;
}

void NOTIFY_rewind() { g_notify.cursor = 0; }

// The result points into the table, so a later write can change it. The cursor passes the row
// whether or not it gets marked, and after the end it gives null until a rewind or a row written
// further on.
Notification* NOTIFY_nextUnread() {
  for (int32_t i = g_notify.cursor < 0 ? 0 : g_notify.cursor; i < g_notify.rowCount; ++i) {
    Notification& r = g_notify.rows[i];
    if (r.countdown >= 1 && r.read == 0) {
      g_notify.cursor = i + 1;
      return &r;
    }
  }
  g_notify.cursor = g_notify.rowCount;
  return nullptr;
}

Notification* NOTIFY_markRead(Notification* row) {
  if (row) row->read = 1;
  return row;
}

bool NOTIFY_isShowing(int32_t key, int32_t kind) {
  for (int32_t i = 0; i < g_notify.rowCount; ++i) {
    const Notification& r = g_notify.rows[i];
    if (r.countdown > 0 && r.read == 0 && r.key == static_cast<int8_t>(key) && r.kind == kind) return true;
  }
  return false;
}

void NOTIFY_reset() {
  for (Notification& r : g_notify.rows) r.countdown = 0;
  g_notify.cursor = g_notify.rowCount = g_notify.dropped = 0;
  // A reset starts the HUD's record afresh but for what the restart after it has already set or the next
  // tick compares with: each display's power zone, the power read last, the kick input mode and the
  // penalty's sweet spot.
  HudState fresh;
  for (int32_t t = 0; t < 2; ++t) {
    const TeamKickDisplay& was = g_hud.display[t];
    TeamKickDisplay& r = fresh.display[t];
    r.zoneStart = was.zoneStart;
    r.zoneWidth = was.zoneWidth;
    r.zoneExtra = was.zoneExtra;
    const AiTeam* team = TEAM_get(t);
    r.hasHumans = team && team->humanCount > 0 ? 1 : 0;
    r.side = team ? team->side : 0;
    // Carried over so that a power still held across the reset is not taken for a new rise.
    fresh.previousPower[t] = g_hud.previousPower[t];
  }
  fresh.inputMode = g_hud.inputMode;
  fresh.sweetSpotStart = g_hud.sweetSpotStart;
  fresh.sweetSpotWidth = g_hud.sweetSpotWidth;
  // Copied into the same object, so pointers given out by the getters below stay valid across a
  // reset.
  g_hud = fresh;
}

int32_t NOTIFY_droppedCount() { return g_notify.dropped; }


void AI_updateTeamHudState() {
  updateTeam(0);
  updateTeam(1);
}

TeamKickDisplay* HUD_getTeamKickDisplay(int32_t team) {
  return team == 0 || team == 1 ? &g_hud.display[team] : nullptr;
}
uint8_t* HUD_getPresentationBlock() { return g_hud.presentationBlock; }
uint8_t* HUD_getSetPieceBlockA() { return g_hud.setPieceBlockA; }
uint8_t* HUD_getSetPieceBlockB() { return g_hud.setPieceBlockB; }
uint8_t* HUD_getSharedBlock() { return g_hud.sharedBlock; }
PromptList* AI_getHomePromptList() { return &g_hud.prompts[0]; }
PromptList* AI_getAwayPromptList() { return &g_hud.prompts[1]; }
int32_t AI_getPromptTextCount() { return kPromptTextCount; }
int32_t AI_getPromptText(int32_t i) { return i >= 0 && i < kPromptTextCount ? kFirstPromptText + i : -1; }
float PENALTY_getSweetSpotStart() { return g_hud.sweetSpotStart; }
float PENALTY_getSweetSpotWidth() { return g_hud.sweetSpotWidth; }
// Takes effect when updateTeam next shows a bar in a penalty, shoot-out kick or late play.
void PENALTY_setSweetSpot(float start, float width) {
  g_hud.sweetSpotStart = start;
  g_hud.sweetSpotWidth = width;
}
void KICK_setInputModeComputer() { g_hud.inputMode = 0; }
void KICK_setInputModeHuman() { g_hud.inputMode = 1; }
void KICK_setInputModeSpecial() { g_hud.inputMode = 2; }
int32_t KICK_getInputMode() { return g_hud.inputMode; }
bool PENALTY_isZeroOrOne(int32_t v) { return v == 0 || v == 1; }
bool PENALTY_isKindThreeOrFour(int32_t v) { return v == 3 || v == 4; }

void PLAYER_facePoint(AiPlayer* p, const Vec3* point) {
  if (p == nullptr || p->actor == nullptr || point == nullptr) return;
  PlayerBody* b = p->actor;
  if (b->anim != nullptr) {
    static_cast<Animation::MatchActor*>(b->anim)->FacePoint(point);
    return;
  }
  // A point directly above or below the body gives no direction in the xz plane, so the heading
  // stays.
  if (point->x == b->position.x && point->z == b->position.z) return;
  BODY_setHeading(b, ANGLE_headingXZ(&b->position, point));
}

bool PLAYER_isFacingSettled(const AiPlayer* p) {
  if (p == nullptr || p->actor == nullptr || p->actor->anim == nullptr) return true;
  const auto* a = static_cast<const Animation::MatchActor*>(p->actor->anim);
  // Wrapped first, so that headings on either side of the wrap point count as close; 1/24 turn is
  // 15 degrees.
  return std::fabs(ANGLE_wrap(a->wantedFacing - a->GetHeading())) < 1.0f / 24.0f;
}
