// What the rest of the game calls in the game audio: the one door (Audio::), the crowd's set-up for the
// coming match and the match audio director. Every Audio:: routine does nothing, and answers its "off"
// value, when the tunable "AUDIO" was 0 at start-up.
#pragma once

#include <cstdint>

#include "audio/game/links.h"

namespace Audio {

// Life cycle: start-up at boot; the deferred part run once when the front end first starts; shutdown.
void Init();
void InitDeferred();
void Shutdown();
// Between the front end and the match: the loading loop plays until the match is loaded.
void StartLoadingMusic();
void StopLoadingMusic();
// The match's banks and mix, with a callback that moves the loading screen on.
typedef void (*LoadProgress)();
void LoadMatchAudio(LoadProgress progress);
// The match audio back to its start (the match loader, a restart, the intro video).
void ResetState();
void EnterMatch();
void LeaveMatch();
// Per frame: 1 from the front end, 0 in a match and under a full-screen video. Answers the music
// player's service result (false with audio off).
bool Service(int frontEnd);
// Each step of the loading screen between the front end and the match: a recording ("AUDIO_RECORD_WAV")
// plays a front-end frame of sound here, as the live sound plays on while the match loads.
void ServiceLoading();
// While the sound is recorded at the game's pace ("AUDIO_RECORD_WAV"), the recording's own clock: the
// milliseconds of sound recorded so far, moved on only by the services above. Null when not recording.
typedef uint32_t (*Clock)();
Clock RecordingClock();

// Pause, videos and the window's focus.
void PauseMatch();
void PauseForVideo();
void ResumeAfterVideo();
void OnFocusLost();
void OnFocusGained();

// Volumes in percent, and the menu sounds.
void SetCommentaryVolume(int percent);
void SetSfxVolume(int percent);
void SetMusicVolume(int percent);
void LoadFrontEndSfx();
void UnloadFrontEndSfx();
void PlayFrontEndSfx(int n);
void StartRetroSfx();
void StopRetroSfx();
void StartCounterSfx();
void StopCounterSfx();

// Music.
bool PlaySong(int index, int volume, int flag);
void RefreshPlaylist();
// From the title screen with 1 (the music starts); with 0 it plays on.
void StartMusic(int fromTitle);
bool IsMusicPlaying();
int StopMusic();
void FadeOutMusic();
int GetSongPosition();
int GetSongLength(int index);
const char* GetSongName(int index);
const char* GetSongArtist(int index);
const char* GetSongAlbum(int index);
int GetSongCountry(int index);
int GetCurrentSong();
int GetListedSongCount();
// The anthem of a country id (the team's speech country), -1 when there is none.
int FindAnthem(int country);
bool IsSongEnabled(int index);
const char* GetEmptyText();

}  // namespace Audio

namespace Aems {
// Party mode's taunts (loop type 1).
void StartLoopGuarded(int type);
void StopLoopGuarded(int type);
}  // namespace Aems

// The audio's view of the coming match (crowd split, zones, competition), between the front end and
// the match.
void AiAUDIO_setupmatch();
// The match audio director. It is part of the match and runs whatever the audio switches say: the match
// set-up gives it the seed of its commentary generator and starts it at every match load; the match
// calls AiAUDIO_update once per update through its audio hook, and the ball reads the kick origin
// (null without a kicker) as its commentary reference.
void AiAUDIO_setseed(int32_t seed);
void AiAUDIO_init();
void AiAUDIO_update();
struct Vec3;
const Vec3* AiAUDIO_kickorigin();
