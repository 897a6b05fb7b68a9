// What the managers of the game audio share: the switches, the audio folder's loaders, the listener's
// pan and distance, the stadium and weather tests, the match words they read and the presentation's
// own random generator. Not for callers outside audio/game (they use audio/game/interface.h).
#pragma once

#include <cstdint>

namespace Audio {

// The switches, bound to their tunables at start-up.
struct Switches {
  int32_t audio = 0;          // "AUDIO"
  int32_t hardwareMixer = 0;  // "AUDIO_HARDWARE_MIXER"
  int32_t sfx = 0;            // "SFX"
  int32_t chants = 0;         // "CHANTS"
  int32_t music = 0;          // "MUSIC"
  int32_t speech = 0;         // "SPEECH"
};
Switches& GetSwitches();
bool IsOn();  // "AUDIO" was on at start-up and still is

// The audio folder's archives ("data\audio\<name>"): a handle, or -1 when it cannot be opened.
int32_t OpenArchive(const char* name, int mode);
void CloseArchive(int32_t* handle);
// Members of "audio.big" (the first two) or of another archive; null when missing or when the path
// does not fit. Free the block with FreeLoaded.
void* LoadFromAudioBig(const char* name, uint32_t allocFlags, uint32_t* size);
void* LoadFromAudioBigNoSize(const char* name, uint32_t allocFlags);
void* LoadFromArchive(const char* archive, const char* name, uint32_t allocFlags, uint32_t* size);
bool ExistsInAudioBig(const char* name);
void FreeLoaded(void* block);

// The pan (0..65536, 16384 a quarter turn) and distance (pitch units) of a pitch point from the match
// camera's eye; from the centre spot when there is no camera view.
void ListenerPanDistance(const float* position, int32_t* distance, int32_t* pan);
int32_t GlobeSpinTicks();
// 0 small .. 2 large, one larger for a big match; 3 without the match's sheets.
int32_t StadiumSizeClass();
int32_t StadiumSizeClassOf(int32_t capacity, bool bigMatch);
bool IsSmallStadium();
bool HasRetractableRoof();
bool IsRaining();
bool IsLightingSet0();
bool IsLightingSet3();

// Match words read by the managers.
int32_t GameState();      // 9 while the ball is in play
int32_t MatchTick();
int32_t GameMode();       // "OPTIONS/GAMEMODE": 7 the penalty shoot-out game, 2 a challenge
bool IsDemo();            // "DEMO_VAR"
int32_t PracticeWord();   // the match's practice mode, 0 outside practice
int32_t PracticeWord2();  // its second practice word
bool IsPractice();        // practice outside the shoot-out game
int32_t MatchImportance();  // 0..2

// The presentation's own generator for cosmetic choices (crowd, effects, music): never the match's, and
// never the platform's shared one, which the match set-up also draws from.
uint32_t Random();
void SeedRandom(uint32_t seed);
// True on `percent` draws in a hundred of Random().
bool Chance(int32_t percent);

// The speech manager, chants and crowd excitement, reached by the audio life cycle.
void SpeechStart();
void SpeechLoadMatch();
void SpeechReset();
void SpeechEndMatch();
void SpeechUpdate();
void SpeechPause();
void SpeechStopAndFlush();
void SpeechShutdown();
void SetSpeechVolume(int32_t percent);
void SetSpeechBaseVolume(int32_t value);
// Crowd excitement (audio/game/excitement.h): loaded at the deferred start, reset for every match,
// updated once per match frame; the level lies in 0..1.
void LoadExcitement();
void ResetExcitement();
void UpdateExcitement();
float GetExcitementLevel();
// (high - low + 1) x level + low, kept to low..high; (0, 2) answers the presentation's crowd mood.
int32_t ScaleExcitement(int32_t low, int32_t high);
bool FinalWhistleSaid();
int32_t ShootoutEndState();

}  // namespace Audio


void AiAUDIO_registerevents();
void AiAUDIO_registerplayevents();
