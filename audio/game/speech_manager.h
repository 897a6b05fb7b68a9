// The speech manager: the game's host of the speech library. It loads a language's commentary for a
// match (the play-by-play event file, the phrase headers with the data bank, and the names of both
// squads' players), takes the director's speech events, decides whether a new event cuts what is being
// said, posts it to the library, and plays the phrases the library assembles on the play-by-play stream.
// It fires match event 183 when commentary becomes audible and 184 when it ends. One instance, made
// when "SPEECH" is on. Game thread only.
#pragma once

#include <cstdint>

#include "audio/game/stream_channel.h"

struct SPCH_PLAYREQ;

namespace Audio {

constexpr int kSpeechMaxArgs = 25;
constexpr int kSpeechBankSlots = 2400;
constexpr uint32_t kSpeechHeaderPoolBytes = 100000;
constexpr int kSpeechNameTable = 200;

// What tests and tools may watch: every speech event the director sends (also with speech off), and
// every phrase id it notes.
struct SpeechObserver {
  void (*event)(int32_t code, int32_t count, const int32_t* args) = nullptr;
  void (*phrase)(int32_t id) = nullptr;
  // Each piece queued on the commentary stream: its byte offset in the data bank and its event.
  void (*piece)(int32_t offset, int32_t event) = nullptr;
};
void SetSpeechObserver(const SpeechObserver* observer);
const SpeechObserver& GetSpeechObserver();

class SpeechManager {
 public:
  static SpeechManager& Get();

  void Start();
  bool LoadBanks();
  void UnloadBanks();
  void Reset();
  void PostEvent(int32_t event, int32_t count, const int32_t* args);
  void Update();
  void Silence();
  void StopAndFlush();
  void Shutdown();
  void SetVolumePercent(int32_t percent) { volume_ = percent * baseVolume_ / 100; }
  void SetBaseVolume(int32_t value) { baseVolume_ = value; }

  // The library's play hook.
  static void OnPhrase(const ::SPCH_PLAYREQ* request);

  bool Speaking() const { return speaking_; }
  int32_t CurrentPhrase() const { return currentPhrase_; }
  int32_t HoldCounter() const { return hold_; }
  const char* Language() const { return language_; }
  bool Loaded() const { return eventFile_ != nullptr; }
  int32_t RegisteredHeaders() const;
  StreamChannel& Stream() { return stream_; }
  // Keeps an event's arguments (at most 25) and answers the copy.
  const int32_t* CopyArgs(const int32_t* args, int32_t count);

 private:
  bool loadEventFile(const char* language);
  bool willFinishWithin(int ms) const;
  void addHeader(const uint8_t* data, uint32_t size, int32_t dataOffset, const char* name);
  void queuePiece(int32_t offset);

  int32_t args_[kSpeechMaxArgs + 1] = {};
  void* eventFile_ = nullptr;
  uint32_t eventFileBytes_ = 0;
  void* headerTable_ = nullptr;
  uint8_t* headerPool_ = nullptr;
  uint32_t poolUsed_ = 0;
  int32_t variation_ = 0;
  bool speaking_ = false;
  int32_t baseVolume_ = 127;
  int32_t volume_ = 127;
  bool silenced_ = false;
  char language_[4] = {};
  int32_t lastEvent_ = -1;
  int32_t lastFirstArg_ = -1;
  int32_t currentPhrase_ = -1;
  int32_t hold_ = 0;
  bool started_ = false;
  StreamChannel stream_;
  struct Slot {
    int32_t id;
    int32_t offset;
    char name[16];  // the header's entry, without its extension ("pn00012": a player's calm name)
  };
  Slot slots_[kSpeechBankSlots];
  int32_t slotCount_ = 0;
  int32_t silenceOffset_ = 0;
  char dataBank_[16] = {};
};

// The director's door to speech: dropped when speech is off; more than 25 arguments are refused.
void SpeechEvent(int32_t code, int32_t count, ...);
void SpeechEventArgs(int32_t code, int32_t count, const int32_t* args);
bool SpeechOn();
// The clock the speech library measures waits with, in milliseconds (tests and the recording device set
// it; null: the match tick x 20).
void SetSpeechClock(uint32_t (*clock)());

}  // namespace Audio
