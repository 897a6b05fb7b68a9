// The choreography player: for the incident just seen (or a stored highlight) it picks the best-scoring
// program of "replays.bin" for the replay pass and runs it over the replay manager, frame by frame:
// seeks to entries of the incident's event log, plays at a rate that may ramp, cuts the camera to named
// set-ups, aims it at the ball or a player of the incident, runs transitions and fires events. Each pass
// picks the next set of programs, so one incident is shown from several angles in turn.
#pragma once

#include <cstdint>

#include "match/analysis/event_log.h"
#include "presentation/replay/choreo_data.h"

class ChoreoPlayer {
 public:
  ChoreoPlayer();

  // Reads the sequences file whole. A missing or bad file is reported and leaves no sequences, so the
  // match plays without action replays; false then.
  bool Load(const char* path);
  // The same from bytes in memory (error says why a file was refused).
  bool LoadBytes(const uint8_t* data, size_t size, const char** error);
  int32_t SequenceCount() const { return data_.sequenceCount; }

  // Chooses the next sequence for the live incident or the current highlight; false when none is left.
  bool Prepare(bool fromHighlight);
  void Start(bool highlight);
  void Stop();
  // One frame of the running sequence: 1 when it is over.
  int32_t Run(int32_t frame);
  // The replay viewer takes the camera (on) or gives it back.
  void Suspend(bool on);
  // A back-end menu opens or closes (events 177 and 178, the payload's kind): a pause or quit menu over
  // a playing replay suspends the sequence, and its closing resumes it; a period menu (kind 5), behind
  // which the highlights play, and a menu over live play change nothing.
  void OnMenu(bool open, int32_t kind);
  bool IsSuspended() const { return suspended_; }
  // Back to the first pass, with no log entry found yet (a new incident or highlight).
  void ResetCursor();
  // The incident kind the running sequence serves, -1 without one.
  int32_t RunningKind() const;
  // The point the replay camera looks at, from the replay frame being shown.
  void GetTarget(float point[3]);
  int32_t TargetMode() const { return targetMode_; }
  int32_t IncidentFlag() const { return incidentFlag_; }
  bool IsRunning() const { return running_; }
  float Rate() const { return rate_; }
  const ChoreoSequence* Current() const { return current_ < 0 ? nullptr : &data_.sequences[current_]; }

  // A sequence's score against the incident's log (0: not every condition was met), for tests.
  int32_t Score(const ChoreoSequence& sequence) const;

 private:
  void ClearSequenceState();
  // The log entries in time order, oldest first, from a list whose links were checked.
  const MatchEventLogEntry* Oldest() const;
  const MatchEventLogEntry* Newest() const;
  const MatchEventLogEntry* Newer(const MatchEventLogEntry* e) const;
  const MatchEventLogEntry* Older(const MatchEventLogEntry* e) const;
  // Takes a stored event list only when its counts and links hold together; else an empty one.
  void TakeLog(const uint8_t* bytes);
  bool SearchForward(uint32_t mask, float time);
  bool SearchBackward(uint32_t mask, float time);
  void TakeEntry(const MatchEventLogEntry* e);
  // One op; true when it completed.
  bool RunOp(const ChoreoOp& op);
  void PlayerPoint(int32_t slot, float point[3]) const;

  ChoreoData data_;
  bool running_ = false;
  int32_t passCount_ = 0;
  int32_t opIndex_ = 0;
  int32_t current_ = -1;
  MatchEventLog incidentLog_;
  int32_t cursor_ = -1;  // index of an entry of incidentLog_, -1 for none
  float rate_ = 1.0f;
  int32_t targetMode_ = 0, targetPhase_ = 0;
  uint32_t entryKinds_ = 0;
  int32_t entryTick_ = 0;
  int32_t entryPlayer_ = -1, entryOpponent_ = -1, entrySide_ = 0;  // recorded slots, -1 for none
  int32_t opTarget_ = 0, opPhase_ = 0;
  int32_t incidentSide_ = 0, incidentFlag_ = 0;
  bool noEntry_ = false;
  bool suspended_ = false;
  // The rate ramp of op 9.
  float rampStart_ = 0.0f, rampGoal_ = 0.0f, rampStartTime_ = 0.0f, rampEndTime_ = 0.0f, rampSlope_ = 0.0f;
};

extern ChoreoPlayer g_choreoPlayer;
