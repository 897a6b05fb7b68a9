/*
 * Chooses a sequence of ops for an incident and interprets it over the replay manager. ResetCursor
 * goes back to pass 0; Prepare gathers the event log, scores the sequences of the current pass and
 * sets current_; Start begins the replay, and Run advances it frame by frame until it returns 1.
 * Ops that search the log leave the found entry in the entry fields, which GetTarget reads to aim
 * the camera. Load fills data_ through a callback, so Prepare finds nothing until that has run.
 */
#include "presentation/replay/choreo_player.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/system/asynchloader.h"
#include "match/determinism/random.h"
#include "platform/core/sys.h"
#include "presentation/replay/highlight_store.h"
#include "presentation/replay/replay.h"
#include "presentation/replay/replay_host.h"
#include "presentation/replay/replay_manager.h"

ChoreoPlayer g_choreoPlayer;

namespace {

// The importance of each event-log kind: what a condition's matching kind adds to a sequence's score.
constexpr int32_t kKindWeight[EVENTLOG_KINDS] = {100, 100, 70, 80, 120, 120, 90, 60, 60, 60, 80, 70, 50,
                                                 50,  70,  70, 70, 120, 120, 150, 80, 100, 100, 90, 100, 50};
constexpr int32_t kKept = 6;

// Events the player fires (the match's ids).
constexpr int32_t kEventStarted = 149, kEventStopped = 150, kEventEffectStart = 172, kEventEffectStop = 173;

int32_t weightOf(uint32_t kinds) {
  int32_t sum = 0;
  for (int32_t k = 0; k < EVENTLOG_KINDS; ++k)
    if (kinds & (1u << k)) sum += kKindWeight[k];
  return sum;
}

}  // namespace

ChoreoPlayer::ChoreoPlayer() { data_.sequenceCount = 0; }

bool ChoreoPlayer::LoadBytes(const uint8_t* data, size_t size, const char** error) {
  // current_ indexes data_, which the parse may overwrite even when it refuses the file, so the
  // choice is dropped first.
  running_ = false;
  current_ = -1;
  return CHOREO_parse(data, size, &data_, error);
}

namespace {

// Outlives the call to Load because the callback names the file in its messages; a path over 259
// characters is cut here only, as the loader gets the caller's own.
char g_choreoPath[260];

// The file arrives while the back end starts; it is copied into the player and released.
void onChoreographyLoaded(void* buffer, int32_t size, int32_t, void* user) {
  ChoreoPlayer* player = static_cast<ChoreoPlayer*>(user);
  if (!buffer || size <= 0) {
    PRINT_alert("Choreography - %s could not be read; replays are shown without it\n", g_choreoPath);
    return;
  }
  const char* error = nullptr;
  if (!player->LoadBytes(static_cast<const uint8_t*>(buffer), static_cast<size_t>(size), &error))
    PRINT_alert("Choreography - %s refused: %s; replays are shown without it\n", g_choreoPath, error);
  if (System::AsynchLoader* loader = System::AsynchLoader::Instance()) loader->Release(buffer);
}

}  // namespace

bool ChoreoPlayer::Load(const char* path) {
  data_.sequenceCount = 0;
  current_ = -1;
  std::snprintf(g_choreoPath, sizeof g_choreoPath, "%s", path ? path : "");
  System::AsynchLoader* loader = System::AsynchLoader::Instance();
  if (!loader || !path || !loader->FileExists(path)) {
    PRINT_alert("Choreography - %s is missing; replays are shown without it\n", g_choreoPath);
    return false;
  }
  return loader->Load("Animation", path, 10, 0, onChoreographyLoaded, this, 0) != 0;
}

// passCount_ and suspended_ are not touched: Prepare calls this on each pass, and clearing the
// count would offer pass 0 every time. rate_ stays 0 until Start sets it to 1.
void ChoreoPlayer::ClearSequenceState() {
  rate_ = 0.0f;
  targetMode_ = targetPhase_ = 0;
  entryKinds_ = 0;
  entryTick_ = 0;
  entryPlayer_ = entryOpponent_ = -1;
  entrySide_ = 0;
  opTarget_ = opPhase_ = 0;
  incidentSide_ = incidentFlag_ = 0;
  running_ = false;
  current_ = -1;
  incidentLog_.Reset();
  opIndex_ = 0;
  cursor_ = -1;
  noEntry_ = false;
}

void ChoreoPlayer::ResetCursor() {
  passCount_ = 0;
  cursor_ = -1;
}

int32_t ChoreoPlayer::RunningKind() const { return current_ < 0 ? -1 : data_.sequences[current_].kind; }

// ---------------------------------------------------------------------------------------------------
// The incident's log

void ChoreoPlayer::TakeLog(const uint8_t* bytes) {
  // A local copy, since raw bytes need not be aligned for the struct. incidentLog_ is emptied
  // before the checks, so a refused log scores 0 for every sequence.
  MatchEventLog log;
  std::memcpy(static_cast<void*>(&log), bytes, sizeof log);
  incidentLog_.Reset();
  const int32_t n = log.count;
  if (n <= 0) return;
  auto inRange = [](int32_t i) { return i >= 0 && i < EVENTLOG_ENTRIES; };
  if (n > EVENTLOG_ENTRIES || !inRange(log.oldest) || !inRange(log.newest)) return;
  // The chain from the oldest must reach the newest in exactly count entries.
  int32_t at = log.oldest;
  // Bounded by the count, so links that form a ring cannot hold the loop; three entries take two
  // steps.
  for (int32_t k = 1; k < n; ++k) {
    at = log.entries[at].newer;
    if (!inRange(at)) return;
  }
  if (at != log.newest) return;
  at = log.oldest;
  for (int32_t k = 0; k < n; ++k) {
    MatchEventLogEntry e = log.entries[at];
    at = e.newer;
    incidentLog_.Add(e);
  }
}

const MatchEventLogEntry* ChoreoPlayer::Oldest() const {
  return incidentLog_.count > 0 ? &incidentLog_.entries[incidentLog_.oldest] : nullptr;
}
const MatchEventLogEntry* ChoreoPlayer::Newest() const { return incidentLog_.GetFirst(); }
const MatchEventLogEntry* ChoreoPlayer::Newer(const MatchEventLogEntry* e) const { return incidentLog_.GetNewer(e); }
const MatchEventLogEntry* ChoreoPlayer::Older(const MatchEventLogEntry* e) const { return incidentLog_.GetNext(e); }

// Walks the log from newest to oldest and the conditions from last to first. An entry meets at
// most one condition, and entries that meet none are passed over: conditions A, B match a log of
// A, X, B in time order, but not one of B, A. A sequence without conditions scores 0.
int32_t ChoreoPlayer::Score(const ChoreoSequence& s) const {
  if (incidentLog_.count <= 0) return 0;
  int32_t c = s.conditionCount - 1;
  int32_t sum = 0;
  // The last condition meets the newest entry: conditions are written in the order things happen.
  for (const MatchEventLogEntry* e = Newest(); e && c >= 0; e = Older(e)) {
    uint32_t sides = s.sideBits[c];
    // The low and high four bits of each byte swap: 0x12 becomes 0x21.
    if (incidentFlag_ == 0)  // seen from the other end: the zone bits of each pair of rows trade places
      sides = ((sides & 0x0f0f0f0fu) << 4) | ((sides & 0xf0f0f0f0u) >> 4);
    const uint32_t shared = e->mask & s.masks[c];
    if (shared && (e->zones & sides)) {
      sum += weightOf(shared);
      --c;
    }
  }
  return c < 0 ? sum : 0;
}

// ---------------------------------------------------------------------------------------------------
// Choosing and running a sequence

bool ChoreoPlayer::Prepare(bool fromHighlight) {
  ClearSequenceState();
  ReplayHost& h = REPLAY_host();
  int32_t selector = -1;
  if (!fromHighlight) {
    int32_t side = 0, flag = 0, kind = 0;
    h.DescribeIncident(&side, &flag, &kind);
    incidentSide_ = side;
    incidentFlag_ = flag;
    h.CollectIncident(side, &incidentLog_);
    selector = kind;
  } else if (const HighlightRecord* r = REPLAY_getHighlight(-1)) {
    incidentSide_ = r->side;
    incidentFlag_ = r->flag;
    // Record kind 0 selects sequence kind 8, 2 to 4 select 9, 5 selects 7 and the rest select 6.
    // Without a record the selector stays -1 and nothing is chosen.
    selector = r->kind == 0 ? 8 : (r->kind >= 2 && r->kind <= 4) ? 9 : r->kind == 5 ? 7 : 6;
    static_assert(sizeof(MatchEventLog) == HIGHLIGHT_EVENT_BYTES);
    TakeLog(r->events);
  }
  int32_t kept[kKept];
  int32_t keptScore[kKept];
  int32_t keptCount = 0;
  int32_t best = 0;
  if (selector >= 0) {
    for (int32_t i = 0; i < data_.sequenceCount; ++i) {
      const ChoreoSequence& s = data_.sequences[i];
      if (s.kind != selector || s.pass != passCount_) continue;
      const int32_t score = Score(s);
      if (score <= 0 || score < best) continue;
      // Equal or better scores enter at the front, so the list runs from best to worst and ties
      // for the best lead it. Scores 100, 120, 90, 120 for sequences 0 to 3 leave 3, 1, 0. Beyond
      // six, the oldest candidates drop out.
      for (int32_t k = kKept - 1; k > 0; --k) kept[k] = kept[k - 1], keptScore[k] = keptScore[k - 1];
      kept[0] = i;
      keptScore[0] = score;
      if (keptCount < kKept) ++keptCount;
      best = score;
    }
  }
  // Counted even when nothing scored, so a call that returns false has used up its pass too.
  ++passCount_;
  if (best < 1) return false;
  int32_t ties = 0;
  while (ties < keptCount && keptScore[ties] == best) ++ties;
  // A recorded match and both machines of an online one make the same choice.
  current_ = ties > 1 ? kept[SIMRAND_get() % ties] : kept[0];
  return true;
}

void ChoreoPlayer::Start(bool highlight) {
  opIndex_ = 0;
  cursor_ = -1;
  noEntry_ = false;
  rate_ = 1.0f;
  if (current_ < 0) return;
  running_ = true;
  if (highlight) {
    REPLAY_playHighlight(-1);
  } else {
    REPLAY_play(-1);
  }
  REPLAY_host().FireEvent(kEventStarted, 0, 0);
}

void ChoreoPlayer::Stop() {
  REPLAY_stop(-1);
  running_ = false;
  opIndex_ = 0;
  cursor_ = -1;
  noEntry_ = false;
  rate_ = 1.0f;
  REPLAY_host().FireEvent(kEventStopped, 0, 0);
}

void ChoreoPlayer::Suspend(bool on) {
  ReplayHost& h = REPLAY_host();
  // Compared before suspended_ is overwritten, so repeating a call starts no second transition.
  if (on != suspended_ && REPLAY_isPlaying()) h.StartTransition(4, 30);
  suspended_ = on;
  if (on || current_ < 0 || !REPLAY_isPlaying()) {
    h.CameraSituation(0);
  } else {
    h.CameraSituation(26);
  }
}

// Closing does not ask whether the replay still plays, so one that ended under the menu does not
// leave the player suspended; Suspend then picks situation 0.
void ChoreoPlayer::OnMenu(bool open, int32_t kind) {
  if (kind == 5) return;
  if (open) {
    if (REPLAY_isPlaying() && !suspended_) Suspend(true);
  } else if (suspended_) {
    Suspend(false);
  }
}

void ChoreoPlayer::TakeEntry(const MatchEventLogEntry* e) {
  cursor_ = static_cast<int32_t>(e - incidentLog_.entries);
  ReplayHost& h = REPLAY_host();
  entrySide_ = e->team == 1 ? 1 : 0;
  entryPlayer_ = h.PlayerSlot(entrySide_, e->playerId);
  entryOpponent_ = h.PlayerSlot(entrySide_ ^ 1, e->otherPlayerId);
  entryTick_ = e->tick;
  entryKinds_ = e->mask;
}

// The log in time order: forwards from the entry after the cursor (the oldest without one) to the
// first of the kinds at or after the time; backwards from the entry before it (the newest without one)
// to the first at or before it.
bool ChoreoPlayer::SearchForward(uint32_t mask, float time) {
  const MatchEventLogEntry* e = cursor_ < 0 ? Oldest() : Newer(&incidentLog_.entries[cursor_]);
  for (; e; e = Newer(e)) {
    if ((e->mask & mask) && static_cast<float>(e->tick) >= time) {
      TakeEntry(e);
      return true;
    }
  }
  // Separates a failed search from an op still in progress, since both make RunOp return false;
  // Run ends the sequence on it.
  noEntry_ = true;
  return false;
}

bool ChoreoPlayer::SearchBackward(uint32_t mask, float time) {
  const MatchEventLogEntry* e = cursor_ < 0 ? Newest() : Older(&incidentLog_.entries[cursor_]);
  for (; e; e = Older(e)) {
    if ((e->mask & mask) && static_cast<float>(e->tick) <= time) {
      TakeEntry(e);
      return true;
    }
  }
  noEntry_ = true;
  return false;
}

// False keeps the op current, to be called again next frame. opPhase_ is 0 on the first call,
// which lets a timed op set itself up just once.
bool ChoreoPlayer::RunOp(const ChoreoOp& op) {
  ReplayHost& h = REPLAY_host();
  const uint32_t mask = static_cast<uint32_t>(op.a);
  switch (op.op) {
    case 1:
      if (mask != 0) {
        // The search goes on backwards from the cursor, so repeated ops reach older entries. From
        // position 500, an entry at tick 420 and a b of 30 seek to 420 and then 30 back.
        if (!SearchBackward(mask, REPLAY_getStartTime())) return false;
        if (REPLAY_getStartTime() > static_cast<float>(entryTick_)) REPLAY_seek(static_cast<float>(entryTick_));
      }
      REPLAY_seekRelative(static_cast<float>(-op.b));
      return true;
    case 3:
    case 4: {
      if (opPhase_ == 0) {
        // The search must start from the oldest entry again, or it could miss one that lies
        // between the present position and an entry found earlier.
        cursor_ = -1;
        const float position = REPLAY_getStartTime();
        float t = position;
        if (mask != 0) {
          if (!SearchForward(mask, position)) return false;
          t = static_cast<float>(entryTick_);
        } else if (op.op == 4 && op.b >= 0) {
          return true;
        }
        // Op 3 plays until b ticks past the entry, op 4 until b before it: tick 400 and b 50 give
        // 450 or 350. Without a mask the position replaces the tick, and op 4 plays only for a
        // negative b: position 300 and b -40 give 340.
        float target = op.op == 3 ? t + static_cast<float>(op.b) : t - static_cast<float>(op.b);
        if (op.op == 4 && mask == 0) target = position - static_cast<float>(op.b);
        opTarget_ = target > 0.0f ? static_cast<int32_t>(target) : 0;
        opPhase_ = 1;
      }
      const bool end = REPLAY_seekRelative(rate_);
      return end || static_cast<float>(opTarget_) < REPLAY_getStartTime();
    }
    case 5:
      return REPLAY_seekRelative(rate_);
    case 6:
      h.CameraCut(data_.cameraNames[op.a & (CHOREO_CAMERA_NAMES - 1)], op.b);
      if (suspended_) h.CameraSituation(0);
      return true;
    case 7:
      targetMode_ = op.a;
      targetPhase_ = 0;
      return true;
    case 8:
      // Fixed point with 16 fraction bits: 65536 is a rate of 1.0, 32768 is 0.5.
      rate_ = static_cast<float>(op.a) / 65536.0f;
      return true;
    case 9: {
      const float position = REPLAY_getStartTime();
      if (opPhase_ == 0) {
        rampStartTime_ = position;
        // The length is in replay time, not frames, and at least 1 so that the slope never divides
        // by zero. From rate 1.0 at position 100, a goal of 0.5 over 20 gives a slope of -0.025,
        // so the rate is 0.75 at 110.
        rampEndTime_ = position + static_cast<float>(op.b > 1 ? op.b : 1);
        rampStart_ = rate_;
        rampGoal_ = static_cast<float>(op.a) / 65536.0f;
        rampSlope_ = (rampGoal_ - rampStart_) / (rampEndTime_ - position);
        opPhase_ = 1;
      }
      rate_ = (position - rampStartTime_) * rampSlope_ + rampStart_;
      const bool end = REPLAY_seekRelative(rate_);
      if (end || REPLAY_getStartTime() > rampEndTime_) {
        rate_ = rampGoal_;
        return true;
      }
      return false;
    }
    case 11:
      h.StartTransition(op.a, op.b);
      return true;
    case 13:
      h.FireEvent(kEventEffectStart, op.a, op.b);
      return true;
    case 15:
      h.FireEvent(kEventEffectStop, op.a, 0);
      return true;
    default:
      return true;  // not an op of ours: skipped
  }
}

// Runs ops in order until one needs another frame, so a cut or rate change takes no frame of its
// own. It only reports the end; running_ is left as it is.
int32_t ChoreoPlayer::Run(int32_t) {
  if (current_ < 0 || noEntry_ || !REPLAY_isPlaying()) return 1;
  if (suspended_) return 0;
  const ChoreoSequence& s = data_.sequences[current_];
  while (opIndex_ < CHOREO_OPS) {
    const ChoreoOp& op = s.ops[opIndex_];
    if (op.op == 0) return 1;
    if (!RunOp(op)) return 0;  // also after a failed search: the sequence ends at the next frame
    ++opIndex_;
    // The next op would otherwise skip its setup and play to this one's target.
    opTarget_ = opPhase_ = 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------------
// The camera's target

void ChoreoPlayer::PlayerPoint(int32_t slot, float point[3]) const {
  const ReplaySample* s = REPLAY_sample();
  if (!s) return;
  // Slots 0 to 10 are home and those from 11 away, so 14 reads away position 3; a negative slot
  // gives the ball.
  const float* p = slot < 0 ? s->ballPosition : slot < 11 ? s->homePositions[slot] : s->awayPositions[slot - 11];
  for (int32_t k = 0; k < 3; ++k) point[k] = p[k];
}

void ChoreoPlayer::GetTarget(float point[3]) {
  point[0] = point[1] = point[2] = 0.0f;
  const ReplaySample* s = REPLAY_sample();
  if (!s) return;
  ReplayHost& h = REPLAY_host();
  for (int32_t k = 0; k < 3; ++k) point[k] = s->ballPosition[k];
  switch (targetMode_) {
    case 1: {
      float halfWidth, halfLength;
      h.PitchHalfExtents(&halfWidth, &halfLength);
      // The phase latches: once the ball has been outside, the host's point is used even if the
      // ball comes back, until op 7 or the next Prepare clears it.
      if (targetPhase_ == 0 && (std::fabs(point[0]) > halfWidth || std::fabs(point[2]) > halfLength)) targetPhase_ = 1;
      if (targetPhase_ == 1) h.OutOfPlayPoint(point);
      break;
    }
    case 2:
    case 3:
    case 4:
      PlayerPoint(entryPlayer_, point);
      point[1] += targetMode_ == 3 ? 96.0f : targetMode_ == 4 ? 48.0f : 0.0f;
      break;
    case 5:
    case 6:
    case 7:
      PlayerPoint(entryOpponent_, point);
      point[1] += targetMode_ == 6 ? 96.0f : targetMode_ == 7 ? 48.0f : 0.0f;
      break;
    case 8:
    case 9:
    case 10: {
      // Slot 0 of one side, by the entry player's side and its direction of attack.
      const bool attacksTowardsMinusZ = h.SideDirection(entrySide_) != 0;
      // Side 1 attacking towards minus z and side 0 attacking the other way take slot 0; the other
      // two cases take slot 11.
      const bool home = entrySide_ == 1 ? attacksTowardsMinusZ : !attacksTowardsMinusZ;
      PlayerPoint(home ? 0 : 11, point);
      point[1] += targetMode_ == 9 ? 96.0f : targetMode_ == 10 ? 48.0f : 0.0f;
      break;
    }
    default:
      break;
  }
}
