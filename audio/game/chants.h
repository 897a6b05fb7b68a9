// The crowd's chants: recordings of each side's supporters (songs, player chants, anthems, answers to
// goals, fouls and the score) on two streams, the home supporters' own and the stream shared with the
// music (a song holding it always wins). "chants.bin" says which recording of "chants.big" belongs to
// which team, country, player or anthem and in which of 22 lists it goes; each match sorts the records
// into per-side lists, and match events and a per-update rule choose what is sung and when. Switched by
// "CHANTS"; game thread only; it writes nothing of the match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/game/stream_channel.h"

namespace Audio {

constexpr uint32_t kChantRecordBytes = 20;
constexpr int32_t kChantLists = 22;
constexpr int32_t kChantListEntries = 60;

enum ChantKind : int16_t { CHANT_TEAM = 1, CHANT_COUNTRY = 2, CHANT_PLAYER = 3, CHANT_SHEET = 4 };

// One record of "chants.bin" that can be played.
struct ChantRecord {
  int32_t key;
  int16_t kind;
  int16_t list;
  char name[12];
};

// Reads "chants.bin" (20-byte records: key, kind, list, a 12-byte name). A record whose name is not
// terminated inside its 12 bytes, is empty or would leave the chant archive, or whose list is above 21,
// is skipped (*skipped counts them); bytes after the last whole record are ignored.
std::vector<ChantRecord> CHANTS_parse(const uint8_t* image, size_t bytes, int32_t* skipped);

class Chants {
 public:
  enum Fade : int32_t { FADE_NONE = 0, FADE_BOTH = 1, FADE_HOME = 2, FADE_SHARED = 3, FADE_BEFORE_SPECIAL = 4 };

  static Chants& Get();

  // The door the audio layer calls; each does nothing while "CHANTS" is off.
  static void Init();
  static void SetupMatch(int32_t homeAsset, int32_t awayAsset, int32_t homeIndex, int32_t awayIndex, int32_t homeSheetKey,
                         int32_t awaySheetKey);
  // Once per audio service call of a match.
  static void Update();
  // The three working volumes (home, shared, loud) and both streams.
  static void SetVolume(int32_t volume, int32_t rampMs);
  // Paused: no chant starts, both streams stop (the shared one unless a song holds it).
  static void Stop();
  static void Resume();
  static void EndMatch();
  static void Reset();
  static void Unload();
  // Both streams fade (over three times the fade-out time) when the ball is near a goal line, or always
  // when forced.
  static void FadeForAction(bool forced);
  static void FadeAll();

  void SetTable(const uint8_t* image, size_t bytes);
  // Sorts the records into the two sides' lists for the match's teams (a step of the set-up).
  void SortRecords(int32_t homeAsset, int32_t awayAsset, int32_t homeIndex, int32_t awayIndex, int32_t homeSheetKey,
                   int32_t awaySheetKey);
  void OnEvent(int32_t id, void* payload);

  int32_t Count(int32_t team, int32_t list) const;
  int32_t Entry(int32_t team, int32_t list, int32_t i) const;
  const std::vector<ChantRecord>& Records() const { return records_; }
  // Whether a song holds the shared stream, which the chants then leave alone.
  static bool SongHoldsShared();
  StreamChannel& HomeStream() { return home_; }
  static StreamChannel& SharedStream();

  // The state the update reads and the tests look at.
  bool offForMatch = true;
  bool paused = false;
  bool both78 = false;
  bool competition = false;
  bool awayVolumeAtHome = false;
  bool important = false;
  bool anthemMode = false;
  bool presentationChant = false;
  bool list20Chant = false;
  bool penaltySong = false;
  bool openingArmed = false;
  bool firstChantDone = false;
  bool lateChantDone = false;
  bool drownDone = false;
  int32_t fade = FADE_NONE;
  int32_t delay = 400;
  int32_t interval = 0;
  int32_t sincePeriodStart = 0;
  int32_t sinceLastChant = 0;
  int32_t inPlayUpdates = 0;
  int32_t stopCountdown = 0;
  int32_t alternation = 0;
  int32_t lastGoalSide = -1;
  float duck = 1.0f;
  int32_t homeVolume = 0, sharedVolume = 0, loudVolume = 0;

  struct Pending {
    bool on = false;
    int32_t team = 0;
  };
  bool kickOffSong = false;
  Pending motivational, bigLead, lead, sameIdentity, foul;
  Pending goal;
  int32_t goalScorer = 0;

 private:
  void init();
  void setupMatch(int32_t homeAsset, int32_t awayAsset, int32_t homeIndex, int32_t awayIndex, int32_t homeSheetKey,
                  int32_t awaySheetKey);
  void update();
  void setVolume(int32_t volume, int32_t rampMs);
  void stop();
  void resume();
  void endMatch();
  void reset();
  void unload();
  void fadeForAction(bool forced);
  void fadeAll();
  bool sortRecord(int32_t index);
  bool play(int32_t team, int32_t list, bool shared, bool loud);
  bool playRecord(int32_t record, bool shared, bool loud);
  bool general(int32_t team, bool forced);
  void specialStart(bool withLateChant);
  void fadeStreams(int32_t ms, int32_t state);
  void fadeShared(int32_t ms);
  void stopShared();
  void applyLevels(int32_t rampMs);
  int32_t levelOf(bool shared, int32_t volume) const;
  void runPending();
  void schedule();
  void clearPending();
  void computeInterval();

  std::vector<ChantRecord> records_;
  int32_t archive_ = -1;
  int16_t lists_[2][kChantLists][kChantListEntries] = {};
  int32_t counts_[2][kChantLists] = {};
  StreamChannel home_;
  int32_t homeBase_ = 0;    // the working volume of the chant on each stream
  int32_t sharedBase_ = 0;
  int32_t teamAsset_[2] = {};
  int32_t teamIndex_[2] = {};
  int32_t sheetKey_[2] = {};
  float introDucker_ = 1.0f;
  float ingameDucker_ = 1.0f;
};

}  // namespace Audio
