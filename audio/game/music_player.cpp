/*
 * Keeps a private copy of the song table and plays its songs through one stream, with a state that
 * Update advances on each call. When the stream is idle or near its end, Update picks a random
 * enabled song and Play queues it. Fades only start a volume ramp and set a state; Update later
 * sees the volume reach zero and stops the song or moves on. Volume is the product of the
 * requested percentage, the menu level tunable and the current duck factor. Start must come first,
 * since it creates the stream and loads the table.
 */
#include "audio/game/music_player.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/game/audio_files.h"
#include "audio/game/audio_system.h"
#include "audio/game/links.h"
#include "audio/game/match_events.h"
#include "foundation/system/tunable.h"

namespace Audio {

namespace {

// How far the music ducks under the menus and the match, and how fast (ms); the menu music's level; the
// songs the player has switched on, 30 to a group ("OPTIONS/SONG_GROUP<n>", one bit a song).
Tunable<int32_t> kFeDuckerRamp{"MUSIC_FE_DUCKER_RAMP_TIME"};
Tunable<int32_t> kBeDuckerRamp{"MUSIC_BE_DUCKER_RAMP_TIME"};
Tunable<int32_t> kFeDucker{"MUSIC_FE_DUCKER"};
Tunable<int32_t> kBeDucker{"MUSIC_BE_DUCKER"};
Tunable<int32_t> kMenuMusicLevel{"MISC_MUSIC_MENU"};
TunableStem<int32_t> kSongGroup{"OPTIONS/SONG_GROUP*"};

constexpr int kFileNameBytes = 8;
constexpr int kTextBytes = 40;

// Builds a little-endian value byte by byte, so the record needs no alignment.
int32_t rd32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

// Looks no further than n bytes, so a field without a terminator is caught before it is used as a
// string.
bool terminated(const uint8_t* p, int n) { return std::memchr(p, 0, size_t(n)) != nullptr; }

// A song's file name may only name a file of the audio folder.
bool usableFileName(const char* name) {
  if (!name[0] || std::strstr(name, "..")) return false;
  for (const char* c = name; *c; ++c)
    if (*c == '/' || *c == '\\' || *c == ':' || *c == '|') return false;
  return true;
}

void onCommentary(int32_t id, void*) {
  if (id == MEV_COMMENTARY_AUDIBLE) MusicPlayer::Get().CommentaryDuck(true);
  if (id == MEV_COMMENTARY_FINISHED) MusicPlayer::Get().CommentaryDuck(false);
}

}  // namespace

bool MusicOn() { return GetSwitches().music != 0; }

MusicPlayer& MusicPlayer::Get() {
  static MusicPlayer player;
  return player;
}

void MusicPlayer::Start() {
  // The player lives as long as the program: a start after a shutdown begins as the first one did.
  state_ = IDLE;
  current_ = -1;
  oneShotLock_ = false;
  stream_.Create("Shared Stream", 5, 75, 0x28000, 0);
  LoadSongList();
  feRamp_ = kFeDuckerRamp.Get();
  beRamp_ = kBeDuckerRamp.Get();
  feDucker_ = kFeDucker.Get();
  beDucker_ = kBeDucker.Get();
}

void MusicPlayer::LoadSongList() {
  uint32_t size = 0;
  void* image = LoadFromAudioBig("songlist.bin", 0, &size);
  SetSongList(static_cast<const uint8_t*>(image), image ? size : 0);
  if (image) FreeLoaded(image);
}

// Replaces the old table even when the new image is rejected, which leaves an empty list. A
// trailing partial record is dropped: 300 bytes give two records of 136.
void MusicPlayer::SetSongList(const uint8_t* image, size_t bytes) {
  std::free(table_);
  table_ = nullptr;
  count_ = special_ = 0;
  const size_t records = bytes / kSongRecordBytes;
  if (!image || records == 0 || records > 100000) return;
  table_ = static_cast<uint8_t*>(std::malloc(records * kSongRecordBytes));
  if (!table_) return;
  std::memcpy(table_, image, records * kSongRecordBytes);
  count_ = int32_t(records);
  for (int32_t i = 0; i < count_; ++i) {
    // The first record marked 1 starts the special songs, and everything after it counts as
    // special too. With 40 records and the first mark at index 35, special_ is 5 and the random
    // playlist covers 0 to 34. Special songs therefore have to stand at the end of the list.
    if (rd32(table_ + size_t(i) * kSongRecordBytes + 132) == 1) {
      special_ = count_ - i;
      break;
    }
  }
}

void MusicPlayer::Unload() {
  Stop();
  stream_.Close();
  std::free(table_);
  table_ = nullptr;
  count_ = special_ = 0;
}

bool MusicPlayer::IsSongEnabled(int32_t index) const {
  if (index < 0 || index >= count_) return false;
  char key[40];
  std::snprintf(key, sizeof key, "OPTIONS/SONG_GROUP%d", int(index / 30));
  // Song 34 is bit 4 of group 1. The unsigned cast keeps the shift well defined when the stored
  // value is negative.
  return (uint32_t(kSongGroup.Get(key)) >> (index % 30)) & 1u;
}

int32_t MusicPlayer::CountEnabled() const {
  int32_t n = 0;
  for (int32_t i = 0; i < PlaylistLength(); ++i) n += IsSongEnabled(i) ? 1 : 0;
  return n;
}

int32_t MusicPlayer::FindSongById(int32_t id) const {
  for (int32_t i = 0; i < count_; ++i) {
    const uint8_t* r = table_ + size_t(i) * kSongRecordBytes;
    if (rd32(r + 132) == 1 && rd32(r + 128) == id) return i;
  }
  return -1;
}

int32_t MusicPlayer::SongId(int32_t index) const {
  if (index < 0 || index >= count_) return -1;
  return rd32(table_ + size_t(index) * kSongRecordBytes + 128);
}

// The pointer leads into table_, so it is good only until SetSongList or Unload frees the table.
const char* MusicPlayer::text(int32_t index, uint32_t offset) const {
  if (index < 0 || index >= count_) return kUnknownSongText;
  const uint8_t* field = table_ + size_t(index) * kSongRecordBytes + offset;
  if (!terminated(field, kTextBytes)) return kUnknownSongText;
  return reinterpret_cast<const char*>(field);
}

// Ignored during a fade, because a new ramp would cancel the one running to zero and Update would
// never see the fade end. For example, percent 100, menu level 80 and a duck of 0.5 give a stream
// volume of 40.
void MusicPlayer::SetVolume(int32_t percent, int32_t rampMs) {
  if (!holdsStream_ || state_ == FADING || state_ == FADING_TO_NEXT) return;
  const int32_t menu = kMenuMusicLevel.Get();
  stream_.SetVolume(int32_t(float(percent) * float(menu) * duck_ / 100.0f), rampMs);
}

void MusicPlayer::stopSong() {
  if (!stream_.IsIdle()) stream_.Stop();
  holdsStream_ = false;
}

// Without force the song must be enabled, and it is queued behind whatever is still playing. With
// force the current song is stopped first, the enabled test is skipped, and any state but IDLE
// becomes PLAYING, which also ends a fade.
bool MusicPlayer::Play(int32_t index, int32_t rampMs, bool force) {
  if (index < 0 || index >= count_) return false;
  const uint8_t* record = table_ + size_t(index) * kSongRecordBytes;
  // A name without its terminator, or one that leaves the audio folder, never plays.
  if (!terminated(record, kFileNameBytes)) return false;
  const char* name = reinterpret_cast<const char*>(record);
  if (!usableFileName(name)) return false;
  // Songs from index 35 on play once per lock; EnterMatch, ClearOneShotLock or Start allows the
  // next.
  if (index > 34) {
    if (oneShotLock_) return false;
    oneShotLock_ = true;
  }
  if (force) {
    stopSong();
    if (state_ != IDLE) state_ = PLAYING;
  } else if (!IsSongEnabled(index)) {
    return false;
  }
  // Has to be set before SetVolume, which does nothing while the stream is not held.
  holdsStream_ = true;
  current_ = index;
  SetVolume(volumePercent_, rampMs);
  char path[kPathSize];
  const int n = std::snprintf(path, sizeof path, "%s\\%s.%s", "data\\audio", name, "sng");
  if (n <= 0 || size_t(n) >= sizeof path) return false;
  stream_.Queue(path, 0);
  if (AUDIO_links().queueKeyEvent) AUDIO_links().queueKeyEvent(412, 0, 2);
  return true;
}

void MusicPlayer::Stop() {
  stopSong();
  // IDLE is kept, so a title start, which works only from IDLE, remains possible.
  if (state_ != IDLE) state_ = STOPPED;
}

// Returns -1 when nothing is enabled. A lone enabled song is returned directly and may repeat; the
// loop below would never end if that song were also the previous one. With two or more enabled,
// there is always one that differs from previous_.
int32_t MusicPlayer::PickNext() {
  const int32_t enabled = CountEnabled();
  const int32_t length = PlaylistLength();
  if (enabled == 0 || length <= 0) return -1;
  if (enabled == 1) {
    for (int32_t i = 0; i < length; ++i)
      if (IsSongEnabled(i)) return i;
  }
  for (;;) {
    const int32_t r = int32_t(Random() % uint32_t(length));
    if (IsSongEnabled(r) && r != previous_) return r;
  }
}

bool MusicPlayer::Update(bool frontEnd) {
  if (frontEnd) {
    if ((state_ == FADING || state_ == FADING_TO_NEXT) && stream_.GetVolume() == 0) {
      if (state_ == FADING) {
        stopSong();
        state_ = STOPPED;
        return false;
      }
      // After FADING_TO_NEXT the stream is stopped and control continues below, so the next song
      // is chosen in this same call.
      stopSong();
      state_ = PLAYING;
    } else if (state_ == STARTING) {
      state_ = PLAYING;
      return true;
    }
    if (state_ != PLAYING) return false;
  } else {
    if (state_ == FADING) {
      if (stream_.GetVolume() == 0) {
        stopSong();
        state_ = STOPPED;
      }
      return false;
    }
    if (state_ != PLAYING) return false;
    if (waitForFullTime_ && !FinalWhistleSaid()) return true;
  }
  // The next song is queued while the current one is still finishing, so the stream need not run
  // dry between them.
  if (!stream_.IsIdle() && !stream_.IsNearEndOrIdle(500)) return true;
  // Recorded before PickNext, which uses it to avoid playing the same song twice in a row.
  previous_ = current_;
  if (!AnyEnabled()) return true;
  const int32_t next = PickNext();
  if (next >= 0) Play(next, 0, false);
  return true;
}

// Called for a changed selection. A current song that is still enabled and audible is left alone;
// a disabled one fades out, and Update then replaces it.
void MusicPlayer::RefreshPlaylist() {
  if (current_ < 0) return;
  if (IsSongEnabled(current_)) {
    if (stream_.GetVolume() > 0 && !stream_.IsIdle()) return;
    stopSong();
    state_ = PLAYING;
    return;
  }
  FadeOut(750);
  // FadeOut has just set FADING, which would end in STOPPED, so this assignment must follow it.
  state_ = FADING_TO_NEXT;
}

void MusicPlayer::StartFromFrontEnd(bool fromTitle) {
  if (fromTitle) {
    if (state_ == IDLE) state_ = STARTING;
  } else if (state_ == IDLE || state_ == STOPPED) {
    state_ = PLAYING;
  }
}

void MusicPlayer::FadeOut(int32_t rampMs) {
  if (state_ == FADING) return;
  stream_.SetVolume(0, rampMs);
  state_ = FADING;
}

void MusicPlayer::FadeOutForMatchEnd(int32_t rampMs) {
  FadeOut(rampMs);
  waitForFullTime_ = false;
}

void MusicPlayer::Pause() {
  // Relies on the order of State: all values above STOPPED are starting, fading or playing.
  if (state_ > STOPPED && stream_.IsOpen()) stream_.Pause(0);
}

void MusicPlayer::Resume() {
  if (state_ > STOPPED) stream_.Resume(0);
}

void MusicPlayer::FrontEndDuck(bool on) {
  // The factor is stored even during a fade, when the volume is left alone, so the next song
  // starts at the right level. A tunable of 60 gives 0.6.
  duck_ = on ? float(feDucker_) * 0.01f : 1.0f;
  if (state_ != FADING) SetVolume(volumePercent_, feRamp_);
}

void MusicPlayer::CommentaryDuck(bool on) {
  duck_ = on ? float(beDucker_) * 0.01f : 1.0f;
  if (state_ != FADING) SetVolume(volumePercent_, beRamp_);
}

void MusicPlayer::SetMenuVolume(int32_t percent, int32_t rampMs) {
  SetVolume(percent, rampMs);
  menuLevel_ = int32_t(float(percent) * float(kMenuMusicLevel.Get()) * 0.01f) << 8;
}

int32_t MusicPlayer::GetPosition() const { return holdsStream_ ? stream_.GetPosition() : -1; }
int32_t MusicPlayer::GetEnd() const { return holdsStream_ ? stream_.GetEnd() : -1; }

void MusicPlayer::EnterMatch() {
  oneShotLock_ = false;
  RegisterMatchEvent(MEV_HIGHLIGHT_REEL, 4, onCommentary);
  RegisterMatchEvent(MEV_COMMENTARY_AUDIBLE, 0, onCommentary);
  RegisterMatchEvent(MEV_COMMENTARY_FINISHED, 0, onCommentary);
}

}  // namespace Audio
