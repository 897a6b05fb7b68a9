// The music of the menus and of the match's quiet moments: songs from "songlist.bin" played one after
// another at random among those the user left switched on, through the shared stream, with a small state
// machine for starting, fading and stopping and ducking under the commentary and the menu sounds.
// Switched by "MUSIC"; game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/game/stream_channel.h"

namespace Audio {

constexpr uint32_t kSongRecordBytes = 136;
constexpr const char* kUnknownSongText = "MUSIC_UNKNOWN_STRING";

class MusicPlayer {
 public:
  enum State : int32_t { IDLE = 0, STOPPED = 1, STARTING = 2, FADING = 3, FADING_TO_NEXT = 4, PLAYING = 5 };

  static MusicPlayer& Get();

  // Creates the shared stream, loads the song list and reads the ducking tunables.
  void Start();
  void LoadSongList();
  // Takes a song list image (a copy is kept); the tests' way in, and LoadSongList's.
  void SetSongList(const uint8_t* image, size_t bytes);
  void Unload();

  int32_t SongCount() const { return count_; }
  int32_t SpecialCount() const { return special_; }
  int32_t PlaylistLength() const { return count_ - special_; }
  bool IsSongEnabled(int32_t index) const;
  int32_t CountEnabled() const;
  bool AnyEnabled() const { return CountEnabled() > 0; }
  int32_t FindSongById(int32_t id) const;
  int32_t SongId(int32_t index) const;
  // A text field of a song: the text, or kUnknownSongText when the index is outside the list or the
  // field runs to its end without a terminator.
  const char* SongName(int32_t index) const { return text(index, 48); }
  const char* SongArtist(int32_t index) const { return text(index, 8); }
  const char* SongAlbum(int32_t index) const { return text(index, 88); }

  void SetVolume(int32_t percent, int32_t rampMs);
  bool Play(int32_t index, int32_t rampMs, bool force);
  void Stop();
  int32_t PickNext();
  bool Update(bool frontEnd);
  void RefreshPlaylist();
  void StartFromFrontEnd(bool fromTitle);

  void FadeOut(int32_t rampMs);
  void FadeOutForMatchEnd(int32_t rampMs);
  void Pause();
  void Resume();
  void FrontEndDuck(bool on);
  void CommentaryDuck(bool on);
  void SetMenuVolume(int32_t percent, int32_t rampMs);
  void SetVolumePercent(int32_t percent) { volumePercent_ = percent; }
  int32_t VolumePercent() const { return volumePercent_; }
  int32_t GetPosition() const;
  int32_t GetEnd() const;
  void ClearOneShotLock() { oneShotLock_ = false; }
  void EnterMatch();

  State GetState() const { return state_; }
  void SetState(State s) { state_ = s; }
  int32_t Current() const { return current_; }
  int32_t Previous() const { return previous_; }
  float DuckFactor() const { return duck_; }
  bool HoldsStream() const { return holdsStream_; }
  StreamChannel& Stream() { return stream_; }

 private:
  const char* text(int32_t index, uint32_t offset) const;
  void stopSong();

  State state_ = IDLE;
  uint8_t* table_ = nullptr;
  int32_t count_ = 0;
  int32_t special_ = 0;
  int32_t volumePercent_ = 100;
  int32_t menuLevel_ = 0;
  float duck_ = 1.0f;
  int32_t current_ = -1;
  int32_t previous_ = -1;
  bool waitForFullTime_ = false;
  bool oneShotLock_ = false;
  bool holdsStream_ = false;
  StreamChannel stream_;
  int32_t feDucker_ = 0, beDucker_ = 0, feRamp_ = 0, beRamp_ = 0;
};

// Whether "MUSIC" is on.
bool MusicOn();

}  // namespace Audio
