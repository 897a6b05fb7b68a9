/*
 * Feeds the music player song lists made in memory and checks how songs are counted, enabled,
 * picked, started and refused. The fixture stores its list in the fake archive before Audio::Init,
 * and the tests then go through both the Audio functions and the MusicPlayer singleton behind
 * them. Which songs may play is decided by two bit masks in the settings, so a test sets those
 * before it asks for a pick.
 */
#include <cstring>
#include <set>

#include "audio/game/music_player.h"
#include "audio/game/tests/audio_fixture.h"

namespace audiotest {
namespace {

using Audio::MusicPlayer;

// Lays out one song record: file name at 0, artist at 8, title at 48, album at 88, id at 128 and
// flag at 132. The zero fill supplies the terminators, so a file name must stay under 8 characters
// and a title under 40.
std::vector<uint8_t> record(const char* file, const char* title, int32_t id, int32_t flag) {
  std::vector<uint8_t> r(Audio::kSongRecordBytes, 0);
  std::memcpy(r.data(), file, std::strlen(file));
  std::memcpy(r.data() + 8, "Artist", 6);
  std::memcpy(r.data() + 48, title, std::strlen(title));
  std::memcpy(r.data() + 88, "Album", 5);
  std::memcpy(r.data() + 128, &id, 4);
  std::memcpy(r.data() + 132, &flag, 4);
  return r;
}

class MusicTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    // 41 songs: 36 in the playlist, then five anthems (ids 1..5).
    std::vector<uint8_t> list;
    for (int i = 0; i < 41; ++i) {
      // Index 36 gets anthem id 1 and index 40 gets id 5, which is why anthem 3 is found at index
      // 38.
      auto r = i < 36 ? record("song", "Title", 100 + i, 0) : record("anth", "Anthem", i - 35, 1);
      list.insert(list.end(), r.begin(), r.end());
    }
    files_.Put("audio.big", "songlist.bin", list);
    Audio::Init();
  }
  // Bit n of group 0 enables song n. Group 1 carries on from song 30, not 32: its bit 2 stands for
  // song 32.
  void Enable(uint32_t group0, uint32_t group1 = 0) {
    Mirelin::Instance().SetInt("OPTIONS/SONG_GROUP0", int32_t(group0));
    Mirelin::Instance().SetInt("OPTIONS/SONG_GROUP1", int32_t(group1));
  }
};

TEST_F(MusicTest, TheSongListCountsItsSongsAndAnthems) {
  MusicPlayer& m = MusicPlayer::Get();
  EXPECT_EQ(m.SongCount(), 41);
  EXPECT_EQ(m.SpecialCount(), 5);
  EXPECT_EQ(Audio::GetListedSongCount(), 41);
  EXPECT_EQ(Audio::FindAnthem(3), 38);
  EXPECT_EQ(Audio::FindAnthem(100), -1);  // a playlist song is no anthem
  EXPECT_EQ(Audio::GetSongCountry(38), 3);
  EXPECT_EQ(Audio::GetSongCountry(41), -1);
  EXPECT_STREQ(Audio::GetSongName(0), "Title");
  EXPECT_STREQ(Audio::GetSongArtist(40), "Artist");
  EXPECT_STREQ(Audio::GetSongAlbum(1), "Album");
  EXPECT_STREQ(Audio::GetSongName(-1), Audio::kUnknownSongText);
  Enable(0, 4);
  EXPECT_TRUE(Audio::IsSongEnabled(32));  // bit 2 of group 1
  EXPECT_FALSE(Audio::IsSongEnabled(2));
  EXPECT_FALSE(Audio::IsSongEnabled(-1));
  EXPECT_FALSE(Audio::IsSongEnabled(41));
}

TEST_F(MusicTest, OneEnabledSongRepeatsAndTwoNeverTwiceInARow) {
  MusicPlayer& m = MusicPlayer::Get();
  Enable(1u << 7);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m.PickNext(), 7);
  Enable((1u << 3) | (1u << 9));
  std::set<int> seen;
  int last = -1;
  for (int i = 0; i < 40; ++i) {
    // Stopping and then forcing PLAYING leaves a player that should be playing but has no stream,
    // which makes Update choose a song. With only 3 and 9 enabled the picks must alternate.
    m.Stop();
    m.SetState(MusicPlayer::PLAYING);
    m.Update(true);  // the stream is idle: the next song starts
    const int now = m.Current();
    EXPECT_NE(now, last) << i;
    EXPECT_TRUE(now == 3 || now == 9) << now;
    seen.insert(now);
    last = now;
  }
  EXPECT_EQ(seen.size(), 2u);
  Enable(0);
  EXPECT_EQ(m.PickNext(), -1);
}

TEST_F(MusicTest, ASongAfterThePlaylistPlaysOncePerMatch) {
  MusicPlayer& m = MusicPlayer::Get();
  EXPECT_TRUE(Audio::PlaySong(40, 100, 1));
  EXPECT_EQ(Audio::GetCurrentSong(), 40);
  EXPECT_FALSE(Audio::PlaySong(40, 100, 1));
  Audio::ResetState();
  EXPECT_TRUE(Audio::PlaySong(40, 100, 1));
  // A song that is not enabled plays only when forced.
  Enable(0);
  EXPECT_FALSE(m.Play(5, 0, false));
  EXPECT_TRUE(m.Play(5, 0, true));
}

TEST_F(MusicTest, StartingFromTheTitleScreenThenPlaying) {
  MusicPlayer& m = MusicPlayer::Get();
  Enable(1);
  EXPECT_EQ(m.GetState(), MusicPlayer::IDLE);
  Audio::StartMusic(0);
  EXPECT_EQ(m.GetState(), MusicPlayer::PLAYING);
  m.SetState(MusicPlayer::IDLE);
  Audio::StartMusic(1);
  EXPECT_EQ(m.GetState(), MusicPlayer::STARTING);
  EXPECT_TRUE(Audio::IsMusicPlaying());
  // The first service only has to turn STARTING into PLAYING; the song is looked at after the
  // second. Only song 0 is enabled, so the pick is certain.
  Audio::Service(1);
  EXPECT_EQ(m.GetState(), MusicPlayer::PLAYING);
  Audio::Service(1);
  EXPECT_EQ(m.Current(), 0);
  EXPECT_TRUE(m.HoldsStream());
  Audio::StopMusic();
  EXPECT_EQ(m.GetState(), MusicPlayer::STOPPED);
  EXPECT_FALSE(Audio::IsMusicPlaying());
}

TEST_F(MusicTest, UnterminatedTextsReadUnknownAndNeverPlay) {
  // Filled to the last byte, this record has no terminator in any of its texts. It still counts as
  // a song, but its texts read as unknown and even a forced play is refused.
  std::vector<uint8_t> bad(Audio::kSongRecordBytes, 'x');
  auto good = record("song", "Fine", 1, 0);
  bad.insert(bad.end(), good.begin(), good.end());
  bad.resize(bad.size() + 70, 0);  // a partial record at the end is not a song
  MusicPlayer& m = MusicPlayer::Get();
  m.SetSongList(bad.data(), bad.size());
  EXPECT_EQ(m.SongCount(), 2);
  EXPECT_STREQ(Audio::GetSongName(0), Audio::kUnknownSongText);
  EXPECT_STREQ(Audio::GetSongArtist(0), Audio::kUnknownSongText);
  EXPECT_STREQ(Audio::GetSongName(1), "Fine");
  EXPECT_FALSE(m.Play(0, 0, true));
  // A file name that would leave the audio folder never plays either.
  auto escape = record("../x", "Bad", 1, 0);
  m.SetSongList(escape.data(), escape.size());
  EXPECT_FALSE(m.Play(0, 0, true));
}

}  // namespace
}  // namespace audiotest
