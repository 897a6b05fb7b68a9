// The game's host of the replay recorder: what it captures of the match each tick (the ball, the
// players and the referee with their animation state records, the camera view, the goal net's hit), what
// a highlight keeps of its incident, the match events it fires and hears, the online exchange of the
// highlight store's size, and what the choreography asks of the camera, the transitions and the match.
#include <cmath>
#include <cstring>

#include "animation/match_actor.h"
#include "foundation/tunables/game_keys.h"
#include "match/ball/ball.h"
#include "match/analysis/event_log.h"
#include "match/interface.h"
#include "match/ball/field.h"
#include "match/rules/clock.h"
#include "match/rules/officials.h"
#include "match/rules/rules.h"
#include "match/players/players.h"
#include "online/interface.h"
#include "platform/core/sys.h"
#include "platform/memory/mem.h"
#include "presentation/cutscene/nis.h"
#include "presentation/interface.h"
#include "presentation/replay/choreo_player.h"
#include "presentation/replay/highlight_store.h"
#include "presentation/replay/incident.h"
#include "presentation/replay/replay_host.h"
#include "scene/interface.h"
#include "scene/stadium/net.h"
#include "shell/tasks/matchframe.h"

namespace {

// The tag packs its four letters from the high byte down, giving 0x68696C74. Send and receive in
// ExchangeHighlightSize both use it, so both machines must build the same value.
constexpr uint32_t kHighlightSizePacket = ('h' << 24) | ('i' << 16) | ('l' << 8) | 't';
// Updates of the session while waiting for the peer's answer before the session counts as broken.
constexpr int32_t kExchangeWaits = 500;

// Slots 0 to 10 are side 0 and 11 to 21 side 1: slot 14 gives side 1, index 3. Answers null for a
// missing team or an index beyond its players; slot must not be negative.
AiPlayer* slotPlayer(int32_t slot) {
  const int32_t team = slot < 11 ? 0 : 1;
  AiTeam* t = TEAM_get(team);
  const int32_t index = slot - 11 * team;
  if (!t || index >= t->playerCount || index >= TEAM_PLAYERS) return nullptr;
  return t->players[index];
}

// Slot 22 is the referee and must be caught first, since slotPlayer would read it as side 1, index
// 11.
PlayerBody* slotBody(int32_t slot) {
  if (slot == 22) return g_referee.body;
  AiPlayer* p = slotPlayer(slot);
  return p ? p->actor : nullptr;
}

// Serves two events whose payloads differ in layout, so the id decides the cast. A substitution
// clears both the outgoing and the incoming player from the highlights; the other event carries
// two words, the side in the lowest bit of the first and the player id in the second.
void onPlayerLeaves(int32_t id, void* payload) {
  if (id == MEV_SUBSTITUTION_MADE) {
    const SubstitutionPayload* s = static_cast<const SubstitutionPayload*>(payload);
    REPLAY_removePlayerFromHighlights(s->side, s->outId);
    REPLAY_removePlayerFromHighlights(s->side, s->inId);
  } else {
    const int32_t* words = static_cast<const int32_t*>(payload);
    REPLAY_removePlayerFromHighlights(words[0] & 1, words[1]);
  }
}

// The pause menu over an action replay holds its sequence until the menu closes.
void onMenu(int32_t id, void* payload) {
  const auto* menu = static_cast<const PauseMenuPayload*>(payload);
  // Opening and closing share this handler and differ only in the flag; a missing payload counts
  // as kind 0.
  g_choreoPlayer.OnMenu(id == MEV_MENU_OPEN, menu ? menu->kind : 0);
}

class GameReplayHost : public ReplayHost {
 public:
  int32_t MatchTick() override { return g_aiEngine.matchTick; }
  void Ball(float position[3], float rotation[4]) override {
    // A ball driven by a cut-scene takes precedence over the simulated one, as driven persons do
    // in ActorPosition and ActorState.
    if (NIS_getDrivenBall(position, rotation)) return;
    position[0] = g_ballSim.livePos.x, position[1] = g_ballSim.livePos.y, position[2] = g_ballSim.livePos.z;
    const Quat& q = g_ballSim.orientation;
    rotation[0] = q.x, rotation[1] = q.y, rotation[2] = q.z, rotation[3] = q.w;
  }
  int32_t SideCount(int32_t side) override {
    AiTeam* t = TEAM_get(side);
    return t ? t->playerCount : 0;
  }
  // Both outputs stay untouched when nobody holds the ball, so the caller must test the answer
  // first. A holder without a team is reported as side 0.
  bool Holder(int32_t* index, int32_t* side) override {
    AiPlayer* p = g_ballSim.holder;
    if (!p) return false;
    *index = p->index;
    *side = p->team ? p->team->index : 0;
    return true;
  }
  // While a cut-scene shot drives a person, the recorder takes what the shot draws of him; the match's
  // body is never moved.
  bool ActorPosition(int32_t slot, float out[3]) override {
    if (NIS_getDrivenActor(slot, out, nullptr)) return true;
    PlayerBody* b = slotBody(slot);
    if (!b) return false;
    out[0] = b->position.x, out[1] = b->position.y, out[2] = b->position.z;
    return true;
  }
  int32_t ActorState(int32_t slot, uint8_t* out, int32_t room) override {
    // Only a positive byte count ends here; otherwise the state comes from the match's own body.
    if (const int32_t driven = NIS_writeDrivenState(slot, out, room); driven > 0) return driven;
    PlayerBody* b = slotBody(slot);
    if (!b || !b->anim) return 0;
    Animation::SequenceChannel* channel = static_cast<Animation::MatchActor*>(b->anim)->Channel();
    // The channel's writer is not told how much room there is, so at least 512 bytes are demanded
    // before it runs. An answer of 0 means that no state was written.
    if (!channel || room < 512) return 0;
    uint8_t* cursor = out;
    int32_t bytes = 0;
    channel->WriteStateWithPrefix(&cursor, &bytes);
    return bytes;
  }
  void NetState(uint8_t out[32]) override {
    // Cleared first, so that bytes the net's writer leaves alone are recorded as zero and not as
    // leftovers.
    std::memset(out, 0, 32);
    RMNet_writeReplayState(out);
  }
  void CameraView(float out[12]) override {
    const float* v = CAMERA_getView();
    // Without a camera view all twelve values become zero, so the caller never reads unset
    // numbers.
    for (int32_t k = 0; k < 12; ++k) out[k] = v ? v[k] : 0.0f;
  }
  float SubTickFraction() override {
    // The low 16 bits of the accumulator are the part of a tick already elapsed: 0x8000 gives 0.5,
    // and the result stays below 1.
    return static_cast<float>(BE_getTickAccumulator() & 0xffff) * (1.0f / 65536.0f);
  }
  void PlaybackStarted() override {
    // The tunable governs only the log line; the event is fired either way.
    if (kStandinPlayLog.Get() >= 1) PRINT_progress("Replay %d: playback starts (event 143)\n", g_aiEngine.matchTick);
    MATCHEVENT_fire(MEV_REPLAY_STARTED, nullptr);
  }
  void PlaybackStopped() override {
    if (kStandinPlayLog.Get() >= 1) PRINT_progress("Replay %d: playback stops (event 144)\n", g_aiEngine.matchTick);
    MATCHEVENT_fire(MEV_REPLAY_STOPPED, nullptr);
  }
  int64_t LargestFreeBlock() override { return MEM_largestfree(0); }
  void RegisterHandlers() override {
    // The sizes must match what the handlers read: the 8 bytes of the completed player record are
    // the two words onPlayerLeaves takes.
    MATCHEVENT_register(MEV_SUBSTITUTION_MADE, 16, onPlayerLeaves);
    MATCHEVENT_register(MEV_PLAYER_RECORD_COMPLETE, 8, onPlayerLeaves);
    MATCHEVENT_register(MEV_MENU_OPEN, sizeof(PauseMenuPayload), onMenu);
    MATCHEVENT_register(MEV_MENU_CLOSE, sizeof(PauseMenuPayload), onMenu);
  }

  // Fills the record from the current incident. It answers false before touching the record when
  // no logged event belongs to the incident, so the caller must not use the record then.
  bool DescribeHighlight(int32_t filter, HighlightRecord* r) override {
    int32_t side = 0, flag = 0, kind = 0;
    MATCH_describeIncident(&side, &flag, &kind);
    MatchEventLog log;
    g_matchEventLog.Collect(side, filter == 1, &log, 0xffffffffu);
    if (log.count == 0) return false;
    // The log is copied into the record as raw bytes, so a change to its size has to stop the
    // build here.
    static_assert(sizeof(MatchEventLog) == HIGHLIGHT_EVENT_BYTES);
    std::memcpy(static_cast<void*>(r->events), &log, sizeof log);
    const AiEngineState& e = g_aiEngine;
    r->side = static_cast<uint8_t>(side);
    r->kind = static_cast<uint8_t>(kind);
    r->flag = static_cast<uint8_t>(flag);
    // A goal (kind 5) is identified by its own word, every other incident by the tick of the last
    // state change.
    r->reference = kind == 5 ? e.goalWords[0] : e.stateChangeTick;
    int32_t home = 0, away = 0;
    RULES_getScores(&home, &away);
    // The record holds each score in one byte, so values are clamped instead of wrapping: 300 is
    // stored as 255 and -1 as 0.
    r->score0 = static_cast<uint8_t>(home < 0 ? 0 : home > 255 ? 255 : home);
    r->score1 = static_cast<uint8_t>(away < 0 ? 0 : away > 255 ? 255 : away);
    // The clip's main player: the foul's taker, the scorer, or the restart's taker of the incident side.
    AiPlayer* focus = nullptr;
    // For these kinds the restart's taker comes first, and the foul's victim stands in only while
    // no taker is set.
    if (kind == 0 || kind == 1) {
      focus = e.restartTaker ? e.restartTaker : g_rules.foul.victim;
    } else if (kind == 5) {
      // An own goal's scorer takes precedence over the ordinary scorer.
      focus = e.ownGoalScorer ? e.ownGoalScorer : e.scorer;
    } else if (e.restartTaker && e.restartTaker->team && e.restartTaker->team->index == side) {
      // For the remaining kinds a taker from the other side is ignored, which leaves the choice to
      // the fallbacks below.
      focus = e.restartTaker;
    }
    // Fallbacks in order: the last kicker, then the player in slot 0. If that slot is empty too,
    // the record gets the id -1.
    if (!focus) focus = g_playPhase.lastKicker;
    if (!focus) focus = slotPlayer(0);
    r->focusPlayer = focus ? focus->playerId : -1;
    // Near the ball point (where the ball left the pitch once it is out) or the main player.
    Vec3 point = g_ballSim.livePos;
    const float halfWidth = g_fieldGeometry.halfWidth, halfLength = g_fieldGeometry.halfLength;
    // Strictly beyond a line counts as out: with a half width of 1680, x = 1700 switches to the
    // out point while x = 1680 keeps the live position.
    if (std::fabs(point.x) > halfWidth || std::fabs(point.z) > halfLength) point = g_ballSim.outPoint;
    const PlayerBody* focusBody = focus ? focus->actor : nullptr;
    auto within = [](const Vec3& a, const Vec3& b) {
      const float dx = a.x - b.x, dz = a.z - b.z;
      // Compares squared ground distances, which needs no square root and ignores height. Offsets
      // of 480 and 640 give 640000, exactly the limit, and still count as near.
      return dx * dx + dz * dz <= 800.0f * 800.0f;
    };
    // Covers the 22 players without the referee. An empty slot gets id -1; a player without a body
    // keeps his id but is never marked near.
    for (int32_t slot = 0; slot < 22; ++slot) {
      AiPlayer* p = slotPlayer(slot);
      r->playerIds[slot] = p ? p->playerId : -1;
      r->nearFlags[slot] = 0;
      if (!p || !p->actor) continue;
      const bool near = within(p->actor->position, point) || (focusBody && within(p->actor->position, focusBody->position));
      r->nearFlags[slot] = near ? 1 : 0;
    }
    return true;
  }
  // Answers false only when there is no connection. True with a byte count of 0 means the peer
  // stayed silent and the session was closed, so the caller must check the count before reading
  // peer.
  bool ExchangeHighlightSize(int32_t mine, uint8_t peer[4], int32_t* bytes) override {
    *bytes = 0;
    if (!NetGame_IsConnected()) return false;
    const uint32_t v = static_cast<uint32_t>(mine);
    // Lowest byte first, independent of the machine's own byte order: 70000 is sent as 0x70, 0x11,
    // 0x01, 0x00.
    const uint8_t packet[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(v >> 24)};
    NetGame_Send(kHighlightSizePacket, packet, 4);
    // Room for more than the packet should hold, so that a longer one is seen as wrong.
    uint8_t received[8] = {};
    int32_t n = 0;
    // Stops at the first packet with content. Each empty try updates the session before the next
    // one, up to 500 times.
    for (int32_t k = 0; k < kExchangeWaits && n <= 0; ++k) {
      n = NetGame_Receive(kHighlightSizePacket, received, static_cast<int>(sizeof received));
      if (n <= 0) NetGame_Update();
    }
    if (n <= 0) {
      // The peer never answered: the session is broken.
      NetGame_Close();
      return true;
    }
    *bytes = n;
    // Four bytes are copied whatever the length; after a shorter packet the rest are zeros from
    // the cleared buffer, and only the byte count reveals it.
    std::memcpy(peer, received, 4);
    return true;
  }

  // ---- The choreography
  void DescribeIncident(int32_t* side, int32_t* flag, int32_t* kind) override { MATCH_describeIncident(side, flag, kind); }
  void CollectIncident(int32_t side, MatchEventLog* out) override {
    g_matchEventLog.Collect(side, true, out, static_cast<uint32_t>(g_aiEngine.stateChangeTick));
  }
  uint32_t LoggedKinds() override {
    uint32_t kinds = 0;
    // Merges the masks of all logged entries into one set of bits; an empty log gives 0.
    for (const MatchEventLogEntry* e = g_matchEventLog.GetFirst(); e; e = g_matchEventLog.GetNext(e)) kinds |= e->mask;
    return kinds;
  }
  // Searches the side's eleven slots for the id: a match at index 3 of side 1 answers 14, no match
  // -1.
  int32_t PlayerSlot(int32_t side, int32_t id) override {
    for (int32_t k = 0; k < 11; ++k) {
      AiPlayer* p = slotPlayer(11 * side + k);
      if (p && p->playerId == id) return 11 * side + k;
    }
    return -1;
  }
  int32_t SideDirection(int32_t side) override { return g_aiEngine.teamSide[side & 1]; }
  // Each extent falls back to a fixed value on its own while the field geometry holds nothing
  // positive.
  void PitchHalfExtents(float* halfWidth, float* halfLength) override {
    *halfWidth = g_fieldGeometry.halfWidth > 0.0f ? g_fieldGeometry.halfWidth : 1680.0f;
    *halfLength = g_fieldGeometry.halfLength > 0.0f ? g_fieldGeometry.halfLength : 2640.0f;
  }
  void OutOfPlayPoint(float out[3]) override {
    out[0] = g_ballSim.outPoint.x, out[1] = g_ballSim.outPoint.y, out[2] = g_ballSim.outPoint.z;
  }
  void CameraCut(const char* name, int32_t speed) override {
    CameraSettings* settings = CAMERA_getSettings();
    if (!settings) return;
    int32_t blend = CAMERA_CUT;
    if (speed >= 2) {
      // A sixth of the speed, cut to a whole number: 20 gives 3. The factor lies slightly above
      // 1/6, so that a multiple such as 30 gives 5 and does not drop to 4. Speeds below 2 never
      // get here and cut hard.
      CAMERA_setParam(1, static_cast<int>(static_cast<float>(speed) * 0.1666667f));
      CAMERA_setParam(2, 0);
      blend = CAMERA_BLEND;
    }
    settings->SetCustomSituation(blend, 21, 0, 0, 4, 320, 0, 13, name, nullptr, 2, 0, 0);
  }
  void CameraSituation(int32_t situation) override { CAMERA_setSituation(situation, CAMERA_CUT); }
  void StartTransition(int32_t kind, int32_t frames) override { TRANSITION_start(kind, frames, false); }
  void FireEvent(int32_t id, int32_t a, int32_t b) override {
    // The two values form a payload of two words, side by side in the order given.
    int32_t words[2] = {a, b};
    MATCHEVENT_fire(static_cast<MatchEventId>(id), words);
  }

  // ---- The crowd
  int32_t ClockMinutes() override { return MATCH_getClockMinutes(); }
  int32_t Goals(int32_t side) override {
    int32_t home = 0, away = 0;
    RULES_getScores(&home, &away);
    // Any side other than 1 gets the home score.
    return side == 1 ? away : home;
  }
  // Entry k always belongs to the side's slot k; an empty slot is written as -1 and not skipped.
  void CurrentPlayerIds(int32_t side, int32_t ids[11]) override {
    for (int32_t k = 0; k < 11; ++k) {
      AiPlayer* p = slotPlayer(11 * side + k);
      ids[k] = p ? p->playerId : -1;
    }
  }
};

// Static storage keeps the host alive for the whole run, since the recorder is given its address
// and not a copy.
GameReplayHost g_replayHost;

}  // namespace

void GAME_installReplayLinks() { REPLAY_setHost(&g_replayHost); }
