// The game's host of the replay recorder: what it captures of the match each tick (the ball, the
// players and the referee with their animation state records, the camera view), what a highlight keeps
// of its incident, and the match events it fires and hears.
#include <cstring>

#include "animation/match_actor.h"
#include "match/ball/ball.h"
#include "match/analysis/event_log.h"
#include "match/interface.h"
#include "match/rules/officials.h"
#include "match/players/players.h"
#include "platform/memory/mem.h"
#include "presentation/interface.h"
#include "presentation/replay/highlight_store.h"
#include "presentation/replay/replay_host.h"
#include "shell/tasks/matchframe.h"

namespace {

AiPlayer* slotPlayer(int32_t slot) {
  const int32_t team = slot < 11 ? 0 : 1;
  AiTeam* t = TEAM_get(team);
  const int32_t index = slot - 11 * team;
  if (!t || index >= t->playerCount || index >= TEAM_PLAYERS) return nullptr;
  return t->players[index];
}

PlayerBody* slotBody(int32_t slot) {
  if (slot == 22) return g_referee.body;
  AiPlayer* p = slotPlayer(slot);
  return p ? p->actor : nullptr;
}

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

class GameReplayHost : public ReplayHost {
 public:
  int32_t MatchTick() override { return g_aiEngine.matchTick; }
  void Ball(float position[3], float rotation[4]) override {
    position[0] = g_ballSim.livePos.x, position[1] = g_ballSim.livePos.y, position[2] = g_ballSim.livePos.z;
    const Quat& q = g_ballSim.orientation;
    rotation[0] = q.x, rotation[1] = q.y, rotation[2] = q.z, rotation[3] = q.w;
  }
  int32_t SideCount(int32_t side) override {
    AiTeam* t = TEAM_get(side);
    return t ? t->playerCount : 0;
  }
  bool Holder(int32_t* index, int32_t* side) override {
    AiPlayer* p = g_ballSim.holder;
    if (!p) return false;
    *index = p->index;
    *side = p->team ? p->team->index : 0;
    return true;
  }
  bool ActorPosition(int32_t slot, float out[3]) override {
    PlayerBody* b = slotBody(slot);
    if (!b) return false;
    out[0] = b->position.x, out[1] = b->position.y, out[2] = b->position.z;
    return true;
  }
  int32_t ActorState(int32_t slot, uint8_t* out, int32_t room) override {
    PlayerBody* b = slotBody(slot);
    if (!b || !b->anim) return 0;
    Animation::SequenceChannel* channel = static_cast<Animation::MatchActor*>(b->anim)->Channel();
    if (!channel || room < 512) return 0;
    uint8_t* cursor = out;
    int32_t bytes = 0;
    channel->WriteStateWithPrefix(&cursor, &bytes);
    return bytes;
  }
  void CameraView(float out[12]) override {
    const float* v = CAMERA_getView();
    for (int32_t k = 0; k < 12; ++k) out[k] = v ? v[k] : 0.0f;
  }
  float SubTickFraction() override {
    return static_cast<float>(BE_getTickAccumulator() & 0xffff) * (1.0f / 65536.0f);
  }
  void PlaybackStarted() override { MATCHEVENT_fire(MEV_REPLAY_STARTED, nullptr); }
  void PlaybackStopped() override { MATCHEVENT_fire(MEV_REPLAY_STOPPED, nullptr); }
  int64_t LargestFreeBlock() override { return MEM_largestfree(0); }
  void RegisterHandlers() override {
    MATCHEVENT_register(MEV_SUBSTITUTION_MADE, 16, onPlayerLeaves);
    MATCHEVENT_register(MEV_PLAYER_RECORD_COMPLETE, 8, onPlayerLeaves);
  }

  bool DescribeHighlight(int32_t filter, HighlightRecord* r) override {
    // The incident side: the side of the ball's last kicker, else side 0.
    AiPlayer* kicker = g_playPhase.lastKicker;
    const int32_t side = kicker && kicker->team ? kicker->team->index : 0;
    MatchEventLog log;
    g_matchEventLog.Collect(side, filter == 1, &log, 0xffffffffu);
    if (log.count == 0) return false;
    static_assert(sizeof(MatchEventLog) == HIGHLIGHT_EVENT_BYTES);
    std::memcpy(r->events, &log, sizeof log);
    r->side = static_cast<uint8_t>(side);
    r->kind = 2;
    r->flag = g_ballSim.livePos.z > 0.0f ? 1 : 0;
    r->focusPlayer = kicker ? kicker->playerId : -1;
    const Vec3 ball = g_ballSim.livePos;
    for (int32_t slot = 0; slot < 22; ++slot) {
      AiPlayer* p = slotPlayer(slot);
      r->playerIds[slot] = p ? p->playerId : -1;
      if (!p || !p->actor) continue;
      const float dx = p->actor->position.x - ball.x, dz = p->actor->position.z - ball.z;
      bool near = dx * dx + dz * dz <= 800.0f * 800.0f;
      if (kicker && kicker->actor) {
        const float kx = p->actor->position.x - kicker->actor->position.x;
        const float kz = p->actor->position.z - kicker->actor->position.z;
        near = near || kx * kx + kz * kz <= 800.0f * 800.0f;
      }
      r->nearFlags[slot] = near ? 1 : 0;
    }
    return true;
  }
  void CurrentPlayerIds(int32_t side, int32_t ids[11]) override {
    for (int32_t k = 0; k < 11; ++k) {
      AiPlayer* p = slotPlayer(11 * side + k);
      ids[k] = p ? p->playerId : -1;
    }
  }
};

GameReplayHost g_replayHost;

}  // namespace

void GAME_installReplayLinks() { REPLAY_setHost(&g_replayHost); }
