/*
 * Turns match events and the state of play into one crowd excitement level between 0 and 1. A
 * loaded table fills slots, each an envelope with attack, hold and release, and onEvent turns the
 * events it hears into Trigger calls that start them. Update counts the envelopes down, moves a
 * slow tension towards a target while the game is in play, and adds the two into the level. Load
 * must run before Reset, because Reset takes its event subscriptions from the slots.
 */
#include "audio/game/excitement.h"

#include <cmath>

#include "audio/game/audio_system.h"
#include "audio/game/match_events.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/analysis/match_facts.h"
#include "match/core/engine_state.h"
#include "match/core/match_events.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "platform/core/sys.h"
#include "presentation/interface.h"

namespace Audio {

namespace {

// The crowd's resting excitement in percent.
Tunable<int32_t> kBaseExcitement{"BASE_EXCITEMENT"};

float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// The payload size each subscribed event is heard with; 0, 129 and 130 are never subscribed (the goal's
// two slots are started from event 128).
int32_t payloadSizeOf(int32_t id) {
  switch (id) {
    case MEV_NEAR_MISS: return 12;
    case MEV_HIGH_BALL_TOUCH:
    case MEV_LOW_BALL_TOUCH:
    case MEV_POSSESSION_CHANGED:
    case MEV_ATTACKING_POSSESSION: return MATCHEVENT_RECORD_SIZE;
    case MEV_KICKOFF_TAKEN:
    case MEV_PRESENTATION_STEP: return 4;
    case MEV_GOAL: return 24;
    case MEV_ATTACKING_TOUCH: return 8;
    default: return 0;
  }
}

bool subscribed(int32_t id) { return id != 0 && id != MEV_GOAL_FOR_SIDE0 && id != MEV_GOAL_FOR_SIDE1; }

const AiPlayer* recordPlayer(const void* payload) {
  return payload ? static_cast<const MatchEventRecord*>(payload)->player : nullptr;
}

// In his attacking third and inside a penalty area.
bool deepInAttack(const AiPlayer* p) {
  const Vec3* at = AiAUDIO_position(p);
  return at && AiAUDIO_inattackingthird(p) && FIELD_inPenaltyArea(at);
}

void onEvent(int32_t id, void* payload) {
  Excitement& e = Excitement::Get();
  switch (id) {
    case MEV_NEAR_MISS: {
      if (!payload) return;
      const NearMissPayload* m = static_cast<const NearMissPayload*>(payload);
      // Both distances must be under the goal's own measures, so a wilder miss starts nothing.
      if (float(m->wide) < g_fieldGeometry.goalHalfWidth && float(m->high) < g_fieldGeometry.goalHeight) e.Trigger(id);
      return;
    }
    case MEV_HIGH_BALL_TOUCH:
    case MEV_LOW_BALL_TOUCH: {
      const AiPlayer* p = recordPlayer(payload);
      const Vec3* at = AiAUDIO_position(p);
      if (!at || !AiAUDIO_inattackingthird(p)) return;
      // Touches go by position in the table, not by event id: -2 starts the second slot, -1 the
      // first.
      if (FIELD_inPenaltyArea(at)) e.Trigger(-2);
      else e.Trigger(-1);
      return;
    }
    case MEV_KICKOFF_TAKEN:
      if (payload && *static_cast<const int32_t*>(payload) == 1 && g_aiAudioContext.important) e.Trigger(id);
      return;
    case MEV_POSSESSION_CHANGED:
      if (deepInAttack(recordPlayer(payload))) e.Trigger(id);
      return;
    case MEV_ATTACKING_POSSESSION: {
      // A player who belongs to neither team starts no slot.
      const int32_t team = AiAUDIO_teamof(recordPlayer(payload));
      if (team == 0) e.Trigger(MEV_ATTACKING_POSSESSION_SIDE0);
      if (team == 1) e.Trigger(MEV_ATTACKING_POSSESSION_SIDE1);
      return;
    }
    case MEV_GOAL: {
      if (!payload) return;
      const GoalRecord* g = static_cast<const GoalRecord*>(payload);
      const bool home = g->scorerIsHome != 0, own = g->ownGoal != 0;
      // The goal counts for the side that gains by it: a home scorer gives side 0, but a home own
      // goal gives side 1.
      e.Trigger(home != own ? MEV_GOAL_FOR_SIDE0 : MEV_GOAL_FOR_SIDE1);
      return;
    }
    case MEV_ATTACKING_TOUCH: {
      if (!payload) return;
      const MatchEventRecord* r = static_cast<const MatchEventRecord*>(payload);
      if (AiAUDIO_teamof(r->player) == 0 && (r->bytes[0] || r->bytes[1] || r->bytes[2])) e.Trigger(id);
      return;
    }
    case MEV_PRESENTATION_STEP:
      if (payload && *static_cast<const int32_t*>(payload) == 1) e.Trigger(id);
      return;
    default:
      e.Trigger(id);
      return;
  }
}

}  // namespace

// Every check comes before the first write, so a refused image leaves the slots as they were and
// only zeroes the count. An empty image is accepted as a table without slots, even with a null
// pointer. The caller's array must have room for kExcitementSlots entries.
bool EXCITE_parse(const uint8_t* image, size_t bytes, ExcitementSlot* slots, int32_t* count, const char** error) {
  *count = 0;
  if (error) *error = nullptr;
  if (bytes % kExcitementRecordBytes != 0) {
    if (error) *error = "its size is not a whole number of 8-byte records";
    return false;
  }
  if (bytes / kExcitementRecordBytes > size_t(kExcitementSlots)) {
    if (error) *error = "it holds more than 22 records";
    return false;
  }
  if (bytes > 0 && !image) {
    if (error) *error = "no data";
    return false;
  }
  const int32_t n = int32_t(bytes / kExcitementRecordBytes);
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* r = image + size_t(i) * kExcitementRecordBytes;
    ExcitementSlot& s = slots[i];
    s = ExcitementSlot{};
    s.eventId = int16_t(r[0]);
    s.weight = float(r[1]) * 0.01f;
    s.timeUnit = int16_t(r[6]);
    // Units 1 and 2 multiply the three times by 60, and other units take them as they are. A
    // duration byte of 10 with unit 1 becomes 600, which lasts 600 updates because CountDown takes
    // one off per update.
    const int32_t scale = s.timeUnit == 1 || s.timeUnit == 2 ? 60 : 1;
    s.duration = int32_t(r[2]) * scale;
    s.attack = int32_t(r[3]) * scale;
    s.release = int32_t(r[4]) * scale;
    s.combine = int16_t(r[5]);
    // Unit 2 also makes the slot sustain: CountDown stops at the hold.
    s.sustain = s.timeUnit == 2 ? 1 : 0;
    s.active = 0;
    s.remaining = s.duration;
  }
  *count = n;
  return true;
}

Excitement& Excitement::Get() {
  static Excitement excitement;
  return excitement;
}

// A refused table leaves no slots, so excitement then comes from tension alone.
bool Excitement::SetTable(const uint8_t* image, size_t bytes) {
  const char* error = nullptr;
  if (!EXCITE_parse(image, bytes, slots, &slotCount, &error)) {
    PRINT_alert("Audio: \"c_excite.bin\" is refused: %s\n", error ? error : "bad data");
    slotCount = 0;
    return false;
  }
  return true;
}

void Excitement::Load() {
  uint32_t size = 0;
  void* image = LoadFromAudioBig("c_excite.bin", 0, &size);
  if (!image) {
    slotCount = 0;
    return;
  }
  SetTable(static_cast<const uint8_t*>(image), size);
  // The image can go at once, since parsing copied every value into the slots.
  FreeLoaded(image);
}

void Excitement::Reset() {
  words[0] = -1;
  words[1] = 0;
  // A match starts calm: the last match's tension is not carried into the next.
  tension = 0.0f;
  for (int32_t i = 0; i < slotCount; ++i) {
    int32_t id = slots[i].eventId;
    // The goal's two slots and the two sides' possession slots are started by the goal and the
    // possession events, which are heard for them.
    if (id == MEV_GOAL_FOR_SIDE0 || id == MEV_GOAL_FOR_SIDE1) id = MEV_GOAL;
    if (id == MEV_ATTACKING_POSSESSION_SIDE0 || id == MEV_ATTACKING_POSSESSION_SIDE1)
      RegisterMatchEvent(MEV_ATTACKING_POSSESSION, payloadSizeOf(MEV_ATTACKING_POSSESSION), onEvent);
    if (subscribed(id) && id < MATCHEVENT_IDS) RegisterMatchEvent(MatchEventId(id), payloadSizeOf(id), onEvent);
  }
  base = float(kBaseExcitement.Get()) * 0.01f;
  const AiAudioTournamentContext& c = g_aiAudioContext;
  // Rivalry counts only when the match is no special occasion; a special final adds 0.15 in all.
  if (c.specialOccasion) {
    base += 0.05f;
    if (c.finalGame) base += 0.1f;
  } else if (c.rivals) {
    base += 0.15f;
  }
  // Steps per tension update. Rising is six times as fast as falling: a climb from 0 to 1 takes
  // about 300 updates, the way back about 1800.
  riseStep = 0.00333f;
  fallStep = 0.000555f;
  for (int32_t i = 0; i < slotCount; ++i) {
    slots[i].active = 0;
    slots[i].remaining = slots[i].duration;
  }
}

// Starts an idle slot, or retriggers a running one without a jump down in its value. An id that no
// slot carries is ignored, and if several slots share an id only the first one starts.
void Excitement::Trigger(int32_t id) {
  ExcitementSlot* s = nullptr;
  if (id == -1 || id == -2) {
    const int32_t k = -id - 1;
    if (k < slotCount) s = &slots[k];
  } else {
    for (int32_t i = 0; i < slotCount && !s; ++i)
      if (slots[i].eventId == id) s = &slots[i];
  }
  if (!s) return;
  if (!s->active) {
    s->active = 1;
    s->remaining = s->duration;
    return;
  }
  const int32_t elapsed = s->duration - s->remaining;
  if (s->attack > 0 && elapsed <= s->attack) return;  // still rising
  if (s->remaining > s->release) {                    // holding
    // Goes back to the end of the attack, where the weight is already full, so the hold begins
    // anew and the rise isn't repeated.
    s->remaining = s->attack > 0 ? s->duration - s->attack : s->duration;
    return;
  }
  // Releasing: rise again along the attack from where the envelope stands now. Without an attack or a
  // weight there is no point of the attack to return to, and the attack starts over.
  if (s->attack <= 0 || s->weight == 0.0f || s->release <= 0) {
    s->remaining = s->duration;
    return;
  }
  const float d = float(s->remaining) / float(s->release);
  // With duration 600, attack 60 and release 120, a retrigger at 30 remaining gives d = 0.25.
  // Remaining becomes 585, so 15 have elapsed, and 15 / 60 is 0.25 again.
  s->remaining = s->duration - int32_t(d * float(s->attack));
}

float Excitement::ContributorValue(const ExcitementSlot& s) const {
  const int32_t elapsed = s.duration - s.remaining;
  float d;
  if (elapsed <= s.attack) {
    // An envelope without an attack starts at its full weight.
    d = s.attack > 0 ? float(elapsed) / float(s.attack) : 1.0f;
  } else if (s.remaining > s.release) {
    return s.weight;
  } else {
    // Without a release the weight holds until the slot runs out.
    d = s.release > 0 ? float(s.remaining) / float(s.release) : 1.0f;
  }
  // A multiplier fades towards 1, not 0, so that it stops having an effect as it ends. A weight of
  // 0.5 at d = 0.5 gives 0.75.
  if (s.combine == EXCITE_MULTIPLY) return s.weight * d + (1.0f - d);
  return s.weight * d;
}

float Excitement::SumContributors() const {
  float sum = 0.0f, product = 1.0f, largest = -1.0f;
  bool any = false;
  for (int32_t i = 0; i < slotCount; ++i) {
    const ExcitementSlot& s = slots[i];
    if (!s.active) continue;
    any = true;
    const float v = ContributorValue(s);
    switch (s.combine) {
      case EXCITE_ADD: sum += v; break;
      case EXCITE_SUBTRACT: sum -= v; break;
      case EXCITE_MULTIPLY: product *= v; break;
      case EXCITE_MAXIMUM:
        if (v > largest) largest = v;
        break;
      default: break;
    }
  }
  if (!any) return 0.0f;
  // Weights are never negative, so an active maximum slot always gets here and replaces the sum
  // and product, even if those come to more.
  if (largest > -1.0f) return largest;
  // Multipliers only scale what the adding and subtracting slots give; active on their own they
  // yield 0.
  return product * sum;
}

void Excitement::CountDown() {
  for (int32_t i = 0; i < slotCount; ++i) {
    ExcitementSlot& s = slots[i];
    if (!s.active) continue;
    // A slot that has reached 0 stays active until the next update, which switches it off.
    if (s.remaining < 1) {
      s.active = 0;
      s.remaining = 0;
      continue;
    }
    const int32_t elapsed = s.duration - s.remaining;
    const bool holding = elapsed > s.attack && s.remaining > s.release;
    // Remaining stands still here, so a sustained slot keeps its full weight and does not reach
    // its release by counting down.
    if (s.sustain && holding) continue;
    --s.remaining;
  }
}

void Excitement::UpdateTension() {
  const FieldGeometry& f = g_fieldGeometry;
  // Without field measures the divisions below have no meaning, so tension stays as it is.
  if (!(f.halfWidth > 0.0f) || !(f.halfLength > 0.0f)) return;
  const Vec3& ball = g_ballSim.livePos;
  const float ax = std::fabs(ball.x) / f.halfWidth;
  const float az = 1.0f - std::fabs(ball.z) / f.halfLength;
  // Closeness to the middle of either goal line: 1 there, 0 on the centre spot, and about -0.41
  // where the halfway line meets the touchline. Straight ahead of goal, halfway to the goal line,
  // it is 0.5.
  const float v = 1.0f - std::sqrt(ax * ax + az * az);

  float target = base + 0.7f * v;
  float factor = 1.0f;
  auto tensionFactor = [](int32_t team) {
    const int32_t t = MATCH_getScoreTension(team, 0);
    return t == 3 ? 1.005f : t == 2 ? 1.002f : 1.0f;
  };
  const AiPlayer* holder = g_ballSim.holder;
  const Vec3* at = AiAUDIO_position(holder);
  const int32_t team = AiAUDIO_teamof(holder);
  if (at && team >= 0) {
    // Side 0 attacks towards positive z.
    const bool attackingHalf = AiAUDIO_sideof(holder) == 0 ? at->z > 0.0f : at->z < 0.0f;
    float opponentDistance = 0.0f;
    if (attackingHalf && std::fabs(at->z) > f.halfLength / 3.0f - 1440.0f) {
      target = base + 0.8f * v + (FIELD_inGoalArea(at) ? 0.4f : FIELD_inPenaltyArea(at) ? 0.2f : 0.0f);
      factor = tensionFactor(team);
    } else if (AiAUDIO_inownthird(holder) && TEAM_findNearestPlayer(at, 1 - team, 0, &opponentDistance) &&
               opponentDistance < 480.0f) {
      target = base + 0.8f * v;
      // A holder pressed in his own third excites for the opponents, so their score tension is
      // used.
      factor = tensionFactor(1 - team);
    }
  }
  const AiClock& clock = g_aiEngine.clock;
  if (clock.currentPeriod > 1) target += 0.3f;
  const int32_t minute = AiAUDIO_matchminute();
  // The bonus grows by 0.08 a minute from nothing at minute 80, so minute 85 adds 0.4.
  if (clock.currentPeriod == 1 && g_aiAudioContext.important && minute > 79 && AiAUDIO_goals(1) < AiAUDIO_goals(0))
    target += float(minute - 80) * 0.08f;
  const int32_t state = g_aiEngine.gameState;
  if (state == AI_GS_SHOOTOUT_KICK || state == AI_GS_LATE_PLAY) target += 0.8f;
  const float goal = factor * target;
  // Tension moves by a fixed step however far the target is, so a sudden change is heard
  // gradually. It isn't clamped here: it can pass 1, or dip below 0 by less than one fall step,
  // and Update clamps only the level.
  if (goal > tension) tension += riseStep;
  else if (goal < tension && tension > 0.0f) tension -= fallStep;
}

void Excitement::Update() {
  CountDown();
  // Outside play tension is frozen, while the envelopes go on counting down.
  if (g_aiEngine.gameState == AI_GS_IN_PLAY) UpdateTension();
  const float sum = SumContributors() + tension;
  // A table whose weights make the sum not a number leaves the crowd at rest, never outside 0..1.
  level = sum == sum ? clamp01(sum) : 0.0f;
}

// ---------------------------------------------------------------------------------------------------
// The audio layer's door

void LoadExcitement() { Excitement::Get().Load(); }
void ResetExcitement() { Excitement::Get().Reset(); }
void UpdateExcitement() { Excitement::Get().Update(); }
float GetExcitementLevel() { return Excitement::Get().level; }

int32_t ScaleExcitement(int32_t low, int32_t high) {
  // The range 0 to 2 is answered from the presentation's crowd mood, rounded and clamped, and
  // ignores the level.
  if (low == 0 && high == 2) {
    const int32_t mood = int32_t(PRES_getCrowdMood() + 0.5f);
    return mood < 0 ? 0 : mood > 2 ? 2 : mood;
  }
  const int32_t v = int32_t(float(high - low + 1) * GetExcitementLevel() + float(low));
  return v < low ? low : v > high ? high : v;
}

}  // namespace Audio
