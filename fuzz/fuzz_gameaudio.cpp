// The game audio's own data files: "audiomix.dat" (mix commands), the music's song list (fixed records
// with text fields), the chant list "chants.bin" and the excitement envelopes "c_excite.bin". Input: a
// selector byte (modulo 4: 0 the mix, 1 the song list, 2 the chants, 3 the envelopes), then the file.
// The mix runs only whole commands; the song list answers every question from inside its copy: a text
// field is a terminated text within its record or the unknown text, and a special song is found by its
// own id. Every chant kept has a terminated name that stays inside the chant archive and a list below 22,
// and kept plus skipped records are the whole records of the file; envelopes are read only from a file of
// whole records, at most 22.
// fuzz-deps: zevo_sim audio_game animation platform_math
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/game/chants.h"
#include "audio/game/excitement.h"
#include "audio/game/mixer.h"
#include "audio/game/music_player.h"
#include "fuzz/seed_writer.h"
#include "presentation/interface.h"
#include "scene/interface.h"

// The camera, the stadium and the highlights are asked for by the audio system's set-up and its
// commentary, which the harness does not reach; these stand for them so that the scene, its renderer and
// the replays need not be linked.
const float* CAMERA_getView() { return nullptr; }
int32_t REPLAY_getNumHighlights() { return 0; }
float PRES_getCrowdMood() { return 1.0f; }
int MATCHASSETS_getLightingSet() { return 0; }
bool MATCHASSETS_hasRetractableRoof() { return false; }
bool MATCHASSETS_isRainVisible() { return false; }

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A song record: artist at 8, name at 48, album at 88, the id at 128 and the special flag at 132.
std::string song(int32_t id, const char* artist, const char* name, const char* album, bool special) {
  std::string r(Audio::kSongRecordBytes, '\0');
  std::memcpy(&r[128], &id, 4);
  std::strncpy(&r[8], artist, 39);
  std::strncpy(&r[48], name, 39);
  std::strncpy(&r[88], album, 39);
  const int32_t flag = special ? 1 : 0;
  std::memcpy(&r[132], &flag, 4);
  return r;
}

void writeSeeds() {
  using fuzzseeds::bytes;
  const std::string unterminated = [] {
    std::string r = song(9, "", "", "", false);
    std::memset(&r[48], 'x', 40);
    return r;
  }();
  fuzzseeds::writeIfAsked({
      {"mix", bytes({0, 1, 0xF0, 0, 90, 0xF0, 1, 40, 0xF0, 3, 70, 0xF0, 4, 100, 0xFF})},
      {"mix_cut", bytes({0, 1, 0xF0, 4, 10, 0xF0, 0})},
      {"mix_unknown", bytes({0, 2, 0xF0, 9, 1, 7, 7, 0xF0, 2, 255, 0xF0, 0, 255})},
      {"songs", "\x01" + song(3, "Band", "Opening", "First", false) + song(7, "Other", "Second", "Two", false)},
      {"songs_special", "\x01" + song(1, "A", "B", "C", false) + song(2, "D", "E", "F", true) + song(3, "G", "H", "I", true)},
      {"songs_unterminated", "\x01" + song(4, "Band", "Fine", "Album", false) + unterminated},
      {"songs_same_id", "\x01" + song(5, "x", "y", "z", false) + song(5, "p", "q", "r", false)},
      {"songs_ragged", "\x01" + song(6, "Band", "Song", "Album", false) + "tail of a record"},
      {"chants", "\x02" + std::string("\x05\0\0\0\x01\0\x06\0song\0\0\0\0\0\0\0\0", 20) +
                     std::string("\x07\0\0\0\x03\0\x0d\0p107\0\0\0\0\0\0\0\0", 20) + "ragged"},
      {"chants_bad", "\x02" + std::string("\0\0\0\0\x01\0\x16\0high\0\0\0\0\0\0\0\0", 20) +
                         std::string("\0\0\0\0\x01\0\0\0twelve chars", 20)},
      {"excite", bytes({3, 81, 12, 90, 15, 40, 1, 0, 0, 128, 70, 8, 0, 4, 3, 1, 0})},
      {"excite_ragged", bytes({3, 81, 12, 90, 15, 40, 1, 0})},
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool seeded = (writeSeeds(), true);
  (void)seeded;
  if (size < 1) return 0;
  // A copy of exactly the file, so that any read past it is caught.
  std::vector<uint8_t> file(data + 1, data + size);
  const uint8_t* bytes = file.empty() ? nullptr : file.data();
  if ((data[0] & 3) == 0) {
    Audio::ParseAudioMix(bytes, file.size());
    return 0;
  }
  if ((data[0] & 3) == 2) {
    int32_t skipped = -1;
    const std::vector<Audio::ChantRecord> recs = Audio::CHANTS_parse(bytes, file.size(), &skipped);
    Check(skipped >= 0 && recs.size() + static_cast<size_t>(skipped) == file.size() / Audio::kChantRecordBytes);
    for (const Audio::ChantRecord& r : recs) {
      Check(std::memchr(r.name, 0, sizeof r.name) != nullptr && r.name[0] != 0);
      Check(std::strstr(r.name, "..") == nullptr && std::strpbrk(r.name, "/\\:|") == nullptr);
      Check(r.list >= 0 && r.list < Audio::kChantLists);
    }
    return 0;
  }
  if ((data[0] & 3) == 3) {
    Audio::ExcitementSlot slots[Audio::kExcitementSlots];
    int32_t count = -1;
    const bool ok = Audio::EXCITE_parse(bytes, file.size(), slots, &count, nullptr);
    const size_t records = file.size() / Audio::kExcitementRecordBytes;
    Check(ok == (file.size() % Audio::kExcitementRecordBytes == 0 && records <= 22));
    Check(count == (ok ? static_cast<int32_t>(records) : 0));
    return 0;
  }
  Audio::MusicPlayer& player = Audio::MusicPlayer::Get();
  player.SetSongList(file.empty() ? nullptr : file.data(), file.size());
  const int32_t count = player.SongCount();
  Check(count >= 0 && static_cast<size_t>(count) == file.size() / Audio::kSongRecordBytes);
  Check(player.SpecialCount() >= 0 && player.SpecialCount() <= count);
  for (int32_t i = -1; i <= count && i < 300; ++i) {
    for (const char* text : {player.SongName(i), player.SongArtist(i), player.SongAlbum(i)})
      Check(text != nullptr && std::strlen(text) < Audio::kSongRecordBytes);
    // A special song (the flag at 132) is found by its id: it, or an earlier one with that id.
    if (i < 0 || i >= count || i < count - player.SpecialCount()) continue;
    const int32_t found = player.FindSongById(player.SongId(i));
    if (std::memcmp(file.data() + static_cast<size_t>(i) * Audio::kSongRecordBytes + 132, "\x01\0\0\0", 4) != 0) continue;
    Check(found >= 0 && found <= i && player.SongId(found) == player.SongId(i));
  }
  player.SetSongList(nullptr, 0);
  return 0;
}
