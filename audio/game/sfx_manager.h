// The crowd and effects manager: the match's sound banks (crowd loops by region and stadium, crowd
// reactions, regional elements, the players' calls, pitch effects, rain, transitions, menu sounds), the
// sound events module, numbered sounds turned into posted events, loops kept in slots, delayed sounds,
// and each frame of a match the players' calls, the regional elements and the crowd's intensity.
// One object, switched by "SFX"; game thread only.
#pragma once

#include <cstdint>

#include "audio/game/sound_events.h"
#include "audio/lib/voks.h"
#include "platform/math/vmath.h"

class AiPlayer;

namespace Aems {

enum BankType : int {
  BANK_CROWD_LOOPS = 0,
  BANK_PITCH = 1,
  BANK_RAIN = 2,
  BANK_REACTIONS = 3,
  BANK_ELEMENTS_HOME = 4,
  BANK_ELEMENTS_AWAY = 5,
  BANK_CALLS_HOME = 6,
  BANK_CALLS_AWAY = 7,
  BANK_LOADING_MUSIC = 8,
  BANK_PRACTICE = 9,
  BANK_TRANSITION = 10,
  BANK_FRONT_END = 11,
  BANK_BACK_END = 13,
  BANK_NIS = 14,
  BANK_TYPES = 15,
};

enum LoopType : int {
  LOOP_TAUNTS = 1,
  LOOP_DUCKER = 14,
  LOOP_LOADING_MUSIC = 15,
  LOOP_CROWD_RAM = 16,
  LOOP_CROWD_STREAM = 17,
  LOOP_RAIN = 18,
  LOOP_HOME_GOAL = 28,
  LOOP_PRACTICE = 31,
  LOOP_NIS_ARGUE = 32,
  LOOP_NIS_CELEBRATE = 33,
  LOOP_PAUSE = 35,
  LOOP_GLOBE = 43,
  LOOP_COUNTER = 46,
  LOOP_SLOTS = 47,
};

constexpr int kDelayedSounds = 6;
constexpr uint32_t kStreamMemoryBytes = 0x53000;

// What the crowd remembers between match events (the reactions' own state; the timers the frame counts
// down live in the manager). Cleared by the match set-up; the marked fields also by ResetMatch.
struct CrowdReactions {
  const AiPlayer* slidePlayer;      // marked: the home slide tackle waiting for its applause
  int32_t pendingApplause;    // marked: a restart whistle came while a timer or the window ran
  int32_t keeperKick;         // the last kick was a goalkeeper's
  int32_t noShot;             // suppresses the shot reaction of the next strike
  int32_t firstWhistle;       // marked: the first period's opening whistle was played
  int32_t olePending, oleFlag, lastPassCount;  // marked: the leading team's passing
  int32_t lastReactionTick;   // match tick of the last reaction to a change of possession
  int32_t loopRestart;        // the crowd loops were stopped for a presentation step
  int32_t lastFoulKind, againstOther;  // the last foul decision, for the presentation follow-up
  int32_t cardFlag;           // the last contact result was of the highest level
  const AiPlayer* chancePlayer;     // the offender and victim of the last possible foul
  const AiPlayer* chanceWord;
  const AiPlayer* chasePlayer;      // a star's foul remembered until he is substituted
  int32_t chaseId, chanceBlock;
  int32_t lastStrikeFlags;    // the last strike of the ball
  const AiPlayer* striker;
  Vec3 strikePosition;
  uint8_t strikeByte;
};

// One bank choice: the member of "aemsbank.big", the stream member of "aemsstrm.big" (empty: none) and
// the name the bank is known by.
struct BankChoice {
  char file[40];
  char stream[40];
  char name[40];
};

class SfxManager {
 public:
  static SfxManager& Get();

  void Init();
  // The bank of a type as this match chooses it; false for a type that has none.
  bool ChooseBank(int type, BankChoice* out);
  void LoadBank(int type);
  void UnloadBank(int type);
  void UnloadAllBanks();
  bool BankLoaded(int type) const { return type >= 0 && type < BANK_TYPES && keys_[type] != -1; }
  void Frame();
  void SetupMatch(int32_t homeAsset, int32_t awayAsset, int32_t homeCountry, int32_t awayCountry);
  void ResetMatch();
  // The match's crowd loops, once a match (the frame's first step in play, or the first period's start).
  void StartMatchLoops();
  void UnloadMatch();
  void Shutdown();

  struct Delayed {
    int32_t countdown;
    int32_t id;  // 0: free
    int32_t args[4];
    int32_t cause;  // the match event it answers, for the trace (0: none)
  };

  // State the frame, the dispatcher and the tests read.
  AemsEvent* loops[LOOP_SLOTS] = {};
  Delayed delayed[kDelayedSounds] = {};
  float masterFactor = 0.0f;
  int32_t teamWords[4] = {};  // home asset, away asset, home speech country, away speech country
  uint32_t callCounter = 0;
  uint32_t elementsCounter = 0;
  int32_t playerCallPeriod = 0;
  int32_t elementsPeriod = 0;
  int32_t shotMissedDistance = 0;
  int32_t reactionSpacing = 20;
  int32_t duckerOn = 1;
  int32_t elementsOn = 1;
  int32_t paused = 0;
  int32_t ohCooldown = 0;
  int32_t applauseCooldown = 0;
  int32_t loopsStarted = 0;
  int32_t loadingCountdown = 0;
  int32_t homeGoalFlag = 0;
  int32_t shotTimer = 0;
  int32_t reactionWindow = 0;
  int32_t applauseTimers[2] = {};
  int32_t applausePending[2] = {};
  CrowdReactions reactions = {};
  int32_t tracedIntensity = -1;  // the crowd's intensity as the trace last gave it

 private:
  int32_t bankArchive_ = -1;
  int32_t streamArchive_ = -1;
  void* bankMemory_[BANK_TYPES] = {};
  int32_t keys_[BANK_TYPES] = {};
  void* streamMemory_ = nullptr;
  void* moduleImage_ = nullptr;
  uint32_t moduleBytes_ = 0;
  bool registered_ = false;
  VOKS_SUBSCRIBER elementOn_ = {};
  bool subscribed_ = false;
};

// The switch "SFX".
bool Enabled();

int PlaySfx(int id, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0);
// The match event the crowd is answering while its handler runs (0 outside one): a crowd reaction played
// then, or queued to play later, names it in the trace of what the crowd does (PRINT_CHANNEL=general).
void SetReactionCause(int32_t matchEvent);
int32_t ReactionCause();
void PlaySfxDelayed(float seconds, int id, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0);
void StartLoop(int type, int32_t a = 0, int32_t b = 0);
// The crowd's two beds (the murmur and the streamed layer) at the crowd's present level.
void StartCrowdBeds();
void StopLoop(int type);
void StopAllLoops();
void PlayFrontEndSfx(int n);
void SetMasterVolume(int32_t percent);
int SetMixEntry(int index, int32_t value);

void ResetMatch();
void Pause();
void Resume();
void FocusPause();
void FocusResume();
void Boo();
void LoadFrontEndBank();
void UnloadFrontEndBank();
int PlaySfxGuarded(int id, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0);
void UnloadMatch();
void Shutdown();
void StartLoadingMusic(int32_t volume);
void StopLoadingMusic();
void StartCounter();
void StopCounter();
void SetupMatchGuarded(int32_t homeAsset, int32_t awayAsset, int32_t homeCountry, int32_t awayCountry);

// The crowd's reactions to match events (registered at the match set-up), to a goalkeeper's handling
// (event 86) and to the presentation steps (event 179).
void OnMatchEvent(int32_t id, void* payload);
void OnKeeperEvent(void* payload);
void OnPresentationStep(int32_t step);
// The two applause timers resolved at once: the pending applause plays now when its flag is set.
void ApplauseTimerA();
void ApplauseTimerB();

}  // namespace Aems
