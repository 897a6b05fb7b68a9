// The match-audio director: it hears the match through the event bus, keeps one context record of what
// it has seen (the ball holder, the kick, the foul, who was named, per-team tallies), runs a small pool
// of delayed remarks and, once per simulation tick, weighs the play. Its decisions end as speech events
// (Audio::SpeechEvent), most through the phrase picker.
//
// The director is part of the match: the commentary triggers write play kinds, rating points and the
// on-target mark, so it runs in every match whatever "AUDIO" and "SPEECH" say, keeps all its state in
// fixed storage, and draws only from its own commentary generator, which the match set-up seeds. Nothing
// in it reads how far the spoken commentary has got. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct AiTeam;

constexpr int kAiAudioTimers = 10;
constexpr int kAiAudioCategories = 8;
constexpr int kAiAudioCandidates = 20;
constexpr int kAiAudioCandidateArgs = 7;
constexpr int kAiAudioPhraseIds = 1886;   // phrase ids 0 .. 1885
constexpr uint16_t kAiAudioNoPhrase = 1887;
constexpr int kAiAudioSheetPlayers = 50;

typedef bool (*AiAudioCallback)();

struct AiAudioTimer {
  AiAudioTimer* next;
  AiAudioTimer* previous;
  int32_t startTick;
  int32_t delay;
  AiAudioCallback callback;
};

struct AiAudioPhrase {
  uint16_t id;
  int32_t code;
  uint16_t count;
  int32_t args[kAiAudioCandidateArgs];
};

struct AiAudioPlayerRecord {
  int16_t goals;      // counted by the goal trigger
  int16_t misses;     // shots missed or kept out
  int16_t saved;      // shots saved
  uint8_t substitute; // came on as a substitute
  uint8_t runSaid;    // his run into the attacking third was remarked
};

struct AiAudioTeamRecord {
  int16_t subsMade;
  int16_t subsInBatch;
  int16_t saves;
  int16_t sentOff;
  int16_t straightReds;
  int16_t yellowCards;
  int16_t penaltiesConceded;
  int16_t penaltyGoals;
  int16_t playerCount;
  AiAudioPlayerRecord players[kAiAudioSheetPlayers];
};

// The run evaluation's state.
struct AiAudioRun {
  AiPlayer* holder;
  AiPlayer* previousHolder;
  int32_t freeTicksBefore, freeTicks;
  int32_t ticks;
  int32_t startZ;
  float lastZ;
  int32_t wideEntryZ;
  int32_t standingTicks;
  uint8_t touchline, crossSaid, breakoutSaid, longCarrySaid, longRunSaid, beatenSaid, throughSaid, kindSaid,
      handled, holdingSaid, insideArmed, lateSaid;
  int32_t flags, kind, sentFlags, sentKind;
  AiPlayer* throughRunner;
  AiPlayer* defenderRunner;
  AiPlayer* keeperRunner;
  AiPlayer* soloRunner;
  AiPlayer* previousSolo;
  AiPlayer* beatenDefender;  // the classification's remembered defender
  int32_t zoneTicks;
  int32_t zone;
  int32_t lullTicks;
  int32_t periodLength;  // seconds x 60
  int32_t elapsed;       // seconds x 60
  int32_t crowdChance[6];
  int32_t lateRemarkTick;
  uint8_t latePeriodSaid;
  uint8_t tiredSaid;
};

struct AiAudioContext {
  // 1. Phrase bookkeeping.
  AiAudioPhrase phrases[kAiAudioCategories][kAiAudioCandidates];
  uint16_t phraseCount[kAiAudioCategories];
  uint16_t useCount[kAiAudioPhraseIds];
  uint16_t lastPhraseId;
  int32_t lastPhraseTick;
  int32_t goalFollowUpTick;

  // 2. Timer pool: ten records, a free stack whose bottom slot holds null, the active list newest first.
  AiAudioTimer timerBlock[kAiAudioTimers];
  AiAudioTimer* freeStack[kAiAudioTimers + 1];
  int32_t freeTop;  // index of the top slot
  AiAudioTimer* activeTimers;

  // 3. Deferred call and one-shot hook. The hook is run by the speech service when the commentary stream
  // runs dry, so what it does must only speak.
  int32_t deferredStart, deferredDelay;
  AiAudioCallback deferredCallback;
  AiAudioCallback oneShotHook;

  // 4. Ball holder.
  AiPlayer* holder;
  AiPlayer* lastPlayed;
  AiPlayer* lastPlayedBefore;
  int32_t holderWord;
  int32_t holderGainZ;
  int32_t zone;  // 0 attacking, 1 own, 2 middle
  int32_t zoneTicks;
  uint8_t holderConsidered;
  uint8_t keeperBeaten, beatenSideA, beatenSideB, beatenWide;
  AiPlayer* recentPlayers[2];

  // 5. Kick.
  AiPlayer* kicker;
  AiPlayer* previousKicker;
  Vec3 kickOrigin;
  int32_t kickFlags;
  int32_t kickKindWord;  // event 85's word at bit 0x4
  int32_t crossWord;
  AiPlayer* throughBallKicker;
  int32_t throughBallTick;
  int32_t heldShotWord;
  int32_t landingDirection, previousLandingDirection;  // start at 2
  int32_t longBallRepeat, longBallTurn, longBallTurnCopy, longBallTick;
  uint8_t headingForLine, longBallFollowed, headerFlag, shortTouch;
  int32_t kickResultFlags;

  // 6. Foul sequence.
  AiPlayer* offender;
  AiPlayer* victim;
  AiPlayer* sanctionedPlayer;
  int16_t foulKind;
  int16_t victimInjury;
  int16_t sanctionKind;
  int16_t foulDetail;
  uint8_t advantage;
  int32_t advantageTick;
  uint8_t foulGiven;
  int32_t foulGivenTick;
  int32_t foulGivenTeam;
  uint8_t victimHadBall, victimInjured, inFoulSequence, seriousFouls, injuries, stoppageFlag;
  int32_t foulTick;
  uint8_t foulSeen;
  uint8_t sanctionLineReady, sanctionLinePending;
  int32_t sanctionLineFlags;

  // 7. Player naming.
  AiPlayer* namedPlayer;
  AiPlayer* namedBefore;
  AiPlayer* pendingName;
  int32_t namedTick;
  uint8_t namedKind, pendingKind;

  // 8. Per-team records.
  AiAudioTeamRecord teams[2];

  // 9. Trigger bookkeeping (the commentary triggers own their meaning).
  uint32_t remarkedA, remarkedB;  // once-per-match bits
  int32_t attitude[2];            // 3 attacking, 2 balanced, 1 defensive
  int32_t announcedAttitude;
  int32_t moodDelay;
  int32_t restartKind;            // event 5
  int32_t restartPosition;        // the restart-position word stored at 60, 61 and 62
  uint8_t cornerPending;
  uint8_t goalCelebration;
  uint8_t throwInIntoGoalSeen;    // event 131
  uint8_t nearMiss;               // event 165
  uint8_t lateFlag;
  uint8_t rivalrySaid;
  uint8_t introSent;
  uint8_t goalSummaryPending;
  uint8_t finalWhistleSaid;
  uint8_t replayLineSaid;
  uint8_t cueFlags[2];            // the two one-shot cue flags
  int32_t triggerWords[8];        // per-situation words the handlers clear
  int32_t goalDescription;        // how the last goal came about: 1559 at clear; event 150 sets 0
  int32_t goalScorePhrase, goalSecondPhrase;  // the score situation of the last goal; 1887 none
  int16_t lastSaveTeam, lastScoringTeam, previousScoringTeam, heavyDefeatTeam;
  // Which team (2 none) scored first early on, took the lead late, with fewer or more players, from a
  // penalty or through an own goal.
  int16_t firstGoalTeam, lateGoalTeam, fewerPlayersGoalTeam, morePlayersGoalTeam, penaltyLeadTeam, ownGoalLeadTeam;
  int16_t lastShootoutRound;      // starts at 1
  // 0 until the shoot-out is decided; 1 by a goal, 2 by a save, 3 by a miss.
  int32_t shootoutEndState;
  int32_t lastSaveTick, lastFoulLineTick, lastPassLineTick, lastThroughBallTick;
  AiPlayer* longBallPlayer;
  int32_t longBallPairTick;
  int32_t lastLongBallRemarkTick;

  // 10. Play evaluation and play-event records.
  AiAudioRun run;
  AiPlayer* toucher;
  AiPlayer* repeatPlayer;
  int32_t repeatFlag, repeatCount, repeatTick;
  AiPlayer* oneOnOnePlayer;
  AiPlayer* oneOnOneToucher;
  int32_t oneOnOneTick, oneOnOneFlightTicks;
  uint8_t oneOnOneFlag;
  AiPlayer* pressPlayer;
  int32_t pressTick;
  uint8_t pressSuccess;
  int32_t lastPressRemarkTick;
  int32_t lastTouchRemarkTick, lastPassReceivedRemarkTick, lastFlipRemarkTick;
  AiPlayer* crosserNamed;
  uint8_t attitudeReady;
  uint8_t tournamentDebugApplied;

  // 11. The per-situation triggers' records.
  int32_t kickTick;
  int32_t passRunCount, passRunTick, boxPassCount;
  // Deliveries into the attacking third after a corner, a throw-in and a free kick, and a goal kick won
  // back high up.
  int32_t cornerDeliveryTick, throwInDeliveryTick, freeKickDeliveryTick, goalKickInterceptTick;
  // Runs the holder trigger remarked: a dribble, a defender beaten, nobody left, the keeper beaten.
  int32_t dribbleTick, beatenDefenderTick, noDefenderTick, beatenKeeperTick;
  int32_t stillTicks;   // the holder's time standing still
  float runLastZ;
  AiPlayer* lastRunPlayer;
  uint8_t keeperOut;    // a keeper's run out of his area was remarked
  uint8_t cardLinePending;
  uint8_t ownGoal;
  AiPlayer* goalScorer;
  int32_t goalClock;
  int32_t lastGoalTick;
  int16_t biggestLead;
  AiPlayer* keeperFoulPlayer;   // fouled a goalkeeper
  AiPlayer* sendingOffPlayer;   // a last-man foul that was sent off
  int16_t consecutiveSaves, lastSaveTally;
  uint8_t ballLooseAtLastSave;
  int16_t missKind, missTeam, missRun;
  int32_t frameTicks[2];        // the last remarked hit of the post and of the bar
  uint8_t deepThrowIn, earlyCornerSaid;
  int16_t lastCornerTeam;
  int32_t lastCornerMinute;
  AiPlayer* pendingSubPlayer;
  int16_t pendingSubReason;
  uint8_t pendingSubStar;
  uint8_t sanctionValueTaken;   // the once-per-match word of the sanction lines was taken
  int32_t clockSeconds, lastClockLineTick, kickOffTick;
  int32_t lateScoreTick;         // the late-score line of this period (0: not yet)
  uint8_t subReminderSaid;
  int32_t resultsWord;          // what the summaries will say of the results
  // The goal block of the last goal (the words the goal line and the goal summary are built from), and
  // whether that goal was an own goal as its event said.
  int32_t goalBlock[30];
  uint8_t goalBlockOwnGoal;
};

extern AiAudioContext g_aiAudio;

// Life cycle. AiAUDIO_setseed keeps the value the match set-up fixes for the commentary generator;
// AiAUDIO_init (at every match load) reseeds from it and clears everything.
void AiAUDIO_setseed(int32_t seed);
void AiAUDIO_init();
void AiAUDIO_registerevents();
void AiAUDIO_registerplayevents();
void AiAUDIO_update();
void AiAUDIO_reset();
void AiAUDIO_clearcontext();

// The text language the commentary's language branches ask for: the game's, unless one was set here
// (null gives the game's back again).
bool AiAUDIO_languageis(const char* code);
void AiAUDIO_setlanguage(const char* code);

// The commentary's own generator (the platform algorithm with its own state).
uint32_t AiAUDIO_rand();
// A draw below percent in 100.
bool AiAUDIO_chance(int32_t percent);

// Timers and the deferred call.
void AiAUDIO_addtimer(AiAudioCallback callback, int32_t delay);
void AiAUDIO_servicetimers();
void AiAUDIO_resettimers();
int AiAUDIO_activetimers();
void AiAUDIO_setdeferred(AiAudioCallback callback, int32_t delay);
int32_t AiAUDIO_runhook();

// Holder tracking and the per-team records.
void AiAUDIO_trackholder();
void AiAUDIO_snapshotteam(int32_t team);
void AiAUDIO_countgoal(const AiPlayer* p);
void AiAUDIO_countmiss(const AiPlayer* p);
void AiAUDIO_countsave(const AiPlayer* p);
int32_t AiAUDIO_playercounters(const AiPlayer* p);
int32_t AiAUDIO_teamcounters(int32_t team);
int32_t AiAUDIO_teammisses(int32_t team);
AiAudioPlayerRecord* AiAUDIO_playerrecord(const AiPlayer* p);

// The phrase picker.
bool AiAUDIO_addphrase(int32_t id, int32_t category, int32_t code, int32_t count, ...);
bool AiAUDIO_playphrases(int32_t ignored = 0);
bool AiAUDIO_pickphrase(int32_t row);
bool AiAUDIO_notephrase(int32_t id);
void AiAUDIO_clearcategory(int32_t category);
void AiAUDIO_clearphrases();
int32_t AiAUDIO_phrasecount(int32_t category);
void AiAUDIO_resetphrases();

// Speaks through the speech manager (dropped there when speech is off).
void AiAUDIO_say(int32_t code, int32_t count, ...);
