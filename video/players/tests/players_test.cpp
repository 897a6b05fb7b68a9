/*
 * Runs the movie players on generated JVX movies and checks what they drew, how many frames they
 * read and how they treated the game audio. The PlayerTest fixture swaps in a simulated clock and
 * a map of tunables, and each test writes its movies into a temporary current folder. The players
 * then run their real loops. Time moves on because they read the clock, so a whole movie plays
 * without waiting. Results come back through playerCalls(), the host's frame count and the text
 * hooks' records. Nearly all of this state is process-wide, so it is reset or put back around each
 * test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "foundation/system/tunable_access.h"
#include "host/os/clock.h"
#include "platform/file/filesys.h"
#include "platform/core/msgtable.h"
#include "platform/text/text.h"
#include "scene/core/tests/fixture.h"
#include "testkit/jvx_writer.h"
#include "testkit/msgtable_writer.h"
#include "testkit/temp_folder.h"
#include "video/avmem.h"
#include "video/display.h"
#include "video/players/players.h"
#include "video/players/tests/doubles.h"
#include "video/subtitles.h"
#include "video/yuv.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A clock that moves on 4 ms at every reading (or as a test sets), so that the players' own loops see
// time pass.
uint64_t g_now = 0, g_step = 4;
// The clock source counts in nanoseconds while g_now counts in milliseconds: the first reading
// after SetUp moves 1000 to 1004 and returns 1,004,000,000.
uint64_t steppingClock() { return (g_now += g_step) * 1000000ull; }

class Settings : public TunableReader {
 public:
  // Only keys that a test sets are present. A missing key makes ReadInt return false and leaves
  // the caller's variable as it was.
  std::map<std::string, int32_t> ints;
  bool ReadInt(const char* key, int32_t* out) override {
    auto it = ints.find(key);
    if (it == ints.end()) return false;
    *out = it->second;
    return true;
  }
  // Goes through ReadInt, so one entry in ints answers for a key whether it is asked for as a
  // whole number or as a float.
  bool ReadFloat(const char* key, float* out) override {
    int32_t v = 0;
    if (!ReadInt(key, &v)) return false;
    *out = float(v);
    return true;
  }
  bool ReadString(const char*, const char**) override { return false; }
};

// A JVX movie of 320 x 240 at 25 frames a second: two pictures, each repeated as a key frame.
Bytes movie(int frames) {
  // The two pictures differ in their pattern, so neighbouring frames are never the same: three
  // frames use keys 0, 1, 0. As both are key frames, no frame needs the one before it to decode.
  const Bytes keys[2] = {testkit::jvx_encode_key(testkit::JvxImage::pattern(320, 240, 0), 8),
                         testkit::jvx_encode_key(testkit::JvxImage::pattern(320, 240, 40), 8)};
  Bytes file;
  for (int i = 0; i < frames; ++i) testkit::movie_append(file, keys[i % 2]);
  return file;
}

// Each piece SetUp replaces is remembered in a previous... member or cleared by a known call, and
// TearDown relies on that to leave the process as it found it for the next test.
class PlayerTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // Both values are set again for every test, since a test may change g_step, as the
    // slow-machine test does with 30.
    g_now = 1000;
    g_step = 4;
    previousClock_ = host::set_clock_source(steppingClock);
    previousReader_ = SHELL_tunableReader();
    SHELL_setTunableReader(&settings);
    TUNABLES_noteChange();
    // The counters live in a static inside playerCalls() and would otherwise carry over from the
    // test before.
    playerCalls() = PlayerCalls();
    YUV_buildvideotables();
    Start();
    ASSERT_TRUE(FILESYS_init(0, 0, 0));
  }
  // The text and allocation hooks are cleared here whether or not the test set them. A test that
  // stops early at a failed ASSERT would otherwise leave hooks pointing at its own local data.
  void TearDown() override {
    FILESYS_shutdown();
    TEXT_releasedefaultfont();
    TEXT_sethooks(nullptr);
    AV_setallochooks(nullptr, nullptr, 0);
    SHELL_setTunableReader(previousReader_);
    TUNABLES_noteChange();
    host::set_clock_source(previousClock_);
    YUV_buildvideotables();
    SceneTest::TearDown();
  }
  // The change has to be announced after the map is edited, so that whoever reads the tunables
  // next sees the new value.
  void Set(const char* key, int32_t value) {
    settings.ints[key] = value;
    TUNABLES_noteChange();
  }
  void WriteMovie(const std::string& name, int frames) {
    const Bytes file = movie(frames);
    // The string is built from the byte range, not from a C string, so zero bytes inside the movie
    // are kept.
    folder.write(name, std::string(file.begin(), file.end()));
  }

  Settings settings;
  TunableReader* previousReader_ = nullptr;
  host::ClockSource previousClock_ = nullptr;
  testkit::TempFolder folder{"movies"};
  // Built from folder's path, so it has to be declared after folder. Members are destroyed in
  // reverse order, so it also goes before the folder does.
  testkit::CurrentFolder here{folder.path().c_str()};
};

// The expected numbers follow from a 320 x 240 picture on a 640 x 480 screen. Layout 0 with the
// option is 320 * 1.5 = 480 wide, leaving (640 - 480) / 2 = 80 at each side. Layout 2 is 240 * 8/3
// = 640 high, so 80 are cut off above and below. Layout 3 lies between them, 560 x 560. Without
// the option the picture is stretched to the full screen.
TEST(VideoLayout, LayoutsFillTheScreenOrLeaveBars) {
  struct Case {
    int32_t layout;
    bool option;
    float left, top, sx, sy;
  } cases[] = {
      {0, false, 0, 0, 2, 2},        {1, false, 0, 0, 2, 2},         {0, true, 80, 0, 1.5f, 2},
      {2, true, 0, -80, 2, 8.0f / 3}, {3, true, 40, -40, 1.75f, 2 * 7.0f / 6}, {2, false, 0, 0, 2, 2},
  };
  for (const Case& c : cases) {
    const VideoLayout l = VIDEO_layout(c.layout, c.option, 640, 480, 320, 240);
    EXPECT_NEAR(l.left, c.left, 1e-3) << c.layout << c.option;
    EXPECT_NEAR(l.top, c.top, 1e-3) << c.layout << c.option;
    EXPECT_NEAR(l.scaleX, c.sx, 1e-5) << c.layout << c.option;
    EXPECT_NEAR(l.scaleY, c.sy, 1e-5) << c.layout << c.option;
  }
}

TEST(StadiumIntro, FileNamesFollowTheDisplayAndFallBackToTheOtherRate) {
  // Static, because a lambda without captures can use it and still convert to a plain function
  // pointer.
  static std::vector<std::string> present;
  auto exists = [](const char* name) {
    for (const std::string& p : present)
      if (p == name) return true;
    return false;
  };
  char name[VIDEO_MAX_NAME + 1];
  // The name is made up of the stadium number, w or s for the wide flag, and 6 or 5 for 60 or 50
  // frames a second. With both rates present, the display's own must win.
  present = {"alocale/zvi3w6.vp6", "alocale/zvi3w5.vp6"};
  ASSERT_TRUE(VIDEO_introFileName(name, sizeof name, 3, true, 60.0f, exists));
  EXPECT_STREQ(name, "alocale/zvi3w6.vp6");
  present = {"alocale/zvi3w5.vp6"};
  ASSERT_TRUE(VIDEO_introFileName(name, sizeof name, 3, true, 60.0f, exists));
  EXPECT_STREQ(name, "alocale/zvi3w5.vp6");
  present = {"alocale/zvi12s5.vp6"};
  ASSERT_TRUE(VIDEO_introFileName(name, sizeof name, 12, false, 50.0f, exists));
  EXPECT_STREQ(name, "alocale/zvi12s5.vp6");
  // With neither rate present the buffer must come back empty, not holding the last name tried.
  present = {};
  EXPECT_FALSE(VIDEO_introFileName(name, sizeof name, 3, true, 60.0f, exists));
  EXPECT_STREQ(name, "");
}

// The intro's view of the game: a button held down on every frame when asked.
class Host : public IntroHost {
 public:
  bool online = false, quitting = false, button = false;
  int32_t region = 0;
  // Counts finished input frames, which the tests read as the number of frames the intro has
  // shown.
  int frames = 0;
  // Flipped by each call of InputAvailable: true, then false. A loop that drains the input
  // therefore runs once per frame and ends.
  bool pending = false;
  bool Online() override { return online; }
  int32_t TournamentRegion() override { return region; }
  bool Quitting() override { return quitting; }
  bool InputAvailable() override { return pending = !pending; }  // one buffered frame each time
  void UpdateInput() override {}
  bool AnyButtonDown() override { return button; }
  void EndInputFrame() override { ++frames; }
};

// A step returns 1 when it is finished and 0 when it wants to be called again. The refusals are
// tried one by one, each with the other conditions arranged so that only one reason is left.
TEST_F(PlayerTest, TheIntroStepEndsAtOnceUnlessItIsDueAndItsFileIsThere) {
  Set("STADIUM", 3);
  Host host;
  FlowStepState state{};
  host.online = true;
  // The region is the finals' one here, so being online is what ends the step.
  host.region = VIDEO_FINALS_REGION;
  EXPECT_EQ(VIDEO_stadiumIntroStep(&state, host), 1) << "online";
  host.online = false;
  EXPECT_EQ(VIDEO_stadiumIntroStep(&state, host), 1) << "no intro file";
  WriteMovie("alocale/zvi3s6.vp6", 10);
  host.region = 2;
  EXPECT_EQ(VIDEO_stadiumIntroStep(&state, host), 1) << "outside the finals";
  // A refused step must not touch the audio, as no later call would resume it.
  EXPECT_EQ(playerCalls().audioPauses, 0);
  // The tunable overrides the region test: the region is still 2, yet the step now starts, pauses
  // the audio and moves to phase 1.
  Set("FORCEZVINTRO", 1);
  EXPECT_EQ(VIDEO_stadiumIntroStep(&state, host), 0);
  EXPECT_EQ(playerCalls().audioPauses, 1);
  EXPECT_EQ(state.phase, 1u);
  // This one call plays the whole movie, then resumes and resets the audio and destroys the
  // player.
  EXPECT_EQ(VIDEO_stadiumIntroStep(&state, host), 1);
  EXPECT_FALSE(VIDEO_introSkipped());
  EXPECT_GE(host.frames, 10) << "every frame of the movie was shown";
  EXPECT_EQ(playerCalls().audioServices, host.frames);
  EXPECT_EQ(playerCalls().audioResumes, 1);
  EXPECT_EQ(playerCalls().audioResets, 1);
  EXPECT_EQ(GUI::VIDEO::VideoPlayer::LiveCount(), 0);
}

TEST_F(PlayerTest, AButtonHeldFromTheStartSkipsTheIntroOnlyAfterFrameTwenty) {
  Set("STADIUM", 3);
  Set("FORCEZVINTRO", 1);
  WriteMovie("alocale/zvi3s5.vp6", 30);
  Host host;
  host.button = true;
  // Starts directly in phase 1, the phase that plays, so the call that pauses the audio is left
  // out.
  FlowStepState state{1, 1};
  EXPECT_EQ(VIDEO_stadiumIntroStep(&state, host), 1);
  EXPECT_TRUE(VIDEO_introSkipped());
  // The movie has 30 frames and the button is down throughout. It is ignored for the first twenty
  // and taken on the next, which makes 21.
  EXPECT_EQ(host.frames, 21);
  // The frame count reads -1 once no intro is running.
  EXPECT_EQ(VIDEO_introFrames(), -1);
}

// A slow machine: each reading of the system clock finds 30 ms gone, several frames' time for each frame
// the intro draws. While the sound is recorded, each service records a 60th of a second, and the intro
// must record its whole second of sound before it ends; heard live, it keeps to the system time.
TEST_F(PlayerTest, ARecordedIntroRecordsItsWholeLengthOnASlowMachine) {
  Set("STADIUM", 3);
  Set("FORCEZVINTRO", 1);
  // 25 frames at 25 a second make exactly one second.
  WriteMovie("alocale/zvi3s6.vp6", 25);
  g_step = 30;
  for (bool recording : {true, false}) {
    // The counters must go back to zero before each run, since the recording clock is worked out
    // from audioServices. The flag is set afterwards because this assignment clears it.
    playerCalls() = PlayerCalls();
    playerCalls().recording = recording;
    Host host;
    FlowStepState state{1, 1};
    EXPECT_EQ(VIDEO_stadiumIntroStep(&state, host), 1);
    // Whole-number division: 59 services give 983 ms and 60 give 1000. With the limits below, only
    // those two counts pass for a recorded intro.
    const int recordedMs = playerCalls().audioServices * 1000 / 60;
    if (recording) {
      // The last frame falls due 33 ms early (the players' time offset), and ends the movie a service on.
      EXPECT_GE(recordedMs, 1000 - 33);
      EXPECT_LE(recordedMs, 1000);
    } else {
      // Below 500 ms means at most 29 services, less than half of what the recorded run needs.
      EXPECT_LT(recordedMs, 500) << "live, the movie ends on the system time";
    }
  }
}

TEST_F(PlayerTest, AVideoPlayerIsCreatedPausedAndPlaysToItsEnd) {
  WriteMovie("clip.vp6", 6);
  // Compared against the count at the start, so the test doesn't depend on other players being
  // gone.
  const int before = GUI::VIDEO::VideoPlayer::LiveCount();
  GUI::VIDEO::VideoPlayer* p = GUI::VIDEO::VideoPlayer::Create("clip.vp6", false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GUI::VIDEO::VideoPlayer::LiveCount(), before + 1);
  EXPECT_TRUE(p->IsPaused());
  EXPECT_EQ(p->Width(), 320);
  ASSERT_NE(p->Display(), nullptr);
  // Create places the picture at 320, 240; the first Draw replaces this with the caller's
  // rectangle.
  EXPECT_EQ(p->Display()->X(), 320.0f);
  EXPECT_EQ(p->Display()->Y(), 240.0f);
  // Paused, time passes and no further frame falls due.
  p->Update();
  const int read = p->Movie()->FramesRead();
  EXPECT_LE(read, 2);
  for (int i = 0; i < 50; ++i) p->Update();
  EXPECT_EQ(p->Movie()->FramesRead(), read);
  p->Play();
  EXPECT_FALSE(p->IsPaused());
  SGR_beginFrame(true);
  int frames = 0;
  // The limit of 1000 rounds keeps a player that never ends from hanging the test; IsEnded is then
  // checked after the loop. Draw comes first so that the frame Create fetched is shown too.
  for (int i = 0; i < 1000 && !p->IsEnded(); ++i) {
    p->Draw(0, 0, 640, 480);
    p->Update();
    ++frames;
  }
  SGR_endFrame();
  EXPECT_TRUE(p->IsEnded());
  EXPECT_EQ(p->Movie()->FramesRead(), 6);
  AV::DisplayVertex q[4];
  p->Display()->Quad(q);
  // The right edge is 0 + 320 * (640 / 320) = 640, from the scale that Draw works out.
  EXPECT_EQ(q[3].x, 640.0f) << "drawn over the rectangle asked for";
  GUI::VIDEO::VideoPlayer::Destroy(p);
  EXPECT_EQ(GUI::VIDEO::VideoPlayer::LiveCount(), before);
}

TEST_F(PlayerTest, MissingMoviesAndOverlongNamesGiveNoPicture) {
  // A missing file still gives a player, only without a display. A name that is too long gives no
  // player at all, as checked further down.
  GUI::VIDEO::VideoPlayer* p = GUI::VIDEO::VideoPlayer::Create("nothing.vp6", true);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Display(), nullptr);
  // The player doesn't know it has ended until Update finds that there is no display.
  EXPECT_FALSE(p->IsEnded());
  p->Update();
  EXPECT_TRUE(p->IsEnded()) << "ended after its first update";
  p->Draw(0, 0, 640, 480);
  GUI::VIDEO::VideoPlayer::Destroy(p);
  // The full-screen player shows its bars for a frame and ends: a movie without a codec is never due.
  SGSM::FullScreenMovie* m = SGSM::VIDEO_load("nothing.vp6", true, nullptr, 0, nullptr, 0, 0);
  ASSERT_NE(m, nullptr);
  SGSM::VIDEO_play(m, nullptr, 0, 0xFF000000u);
  EXPECT_EQ(SGSM::VIDEO_current(), nullptr);
  SGSM::VIDEO_unload(m);
  // One character over the limit; a name of exactly VIDEO_MAX_NAME characters is accepted by
  // Create.
  const std::string longName(VIDEO_MAX_NAME + 1, 'a');
  EXPECT_EQ(GUI::VIDEO::VideoPlayer::Create(longName.c_str(), true), nullptr);
  EXPECT_EQ(SGSM::VIDEO_load(longName.c_str(), true, nullptr, 0, nullptr, 0, 0), nullptr);
}

// The strings the text hooks were asked to draw: colour and first glyph's position.
struct DrawnText {
  uint32_t colour;
  float x, y;
  int code;
  // Set by the first glyph, so the later glyphs of the string don't overwrite the position.
  bool started;
};
// At namespace scope because the hooks are lambdas without captures and can't reach a test's
// locals.
std::vector<DrawnText> g_drawn;

TEST_F(PlayerTest, TheFullScreenPlayerOutlinesEachSubtitleFromItsFrameAndFillsTheBars) {
  WriteMovie("alocale/sub.vp6", 12);
  // The second row leaves its A cell empty and so must inherit 200, which is 0xC8, from the first.
  const std::string table = "FRAME\tSTRINGID\tA\n0\t0\t200\n5\t1\t\n";
  testkit::MsgTableLayout layout;
  // Two-byte characters, low byte first, with a two-byte terminator. The length 6 is given because
  // the string would otherwise stop at the first zero byte.
  layout.columns = {{std::string("H\0i\0\0\0", 6), std::string("O\0k\0\0\0", 6)}};
  const Bytes strings = testkit::write_msgtable(layout);
  const TEXT_HOOKS hooks = {
      [](TEXT_FONT*, const TEXT_GLYPH* g, float x, float y) {
        // Fills in the entry that the hook below added when the string began, keeping its colour;
        // back() relies on that order.
        if (!g_drawn.back().started) g_drawn.back() = {g_drawn.back().colour, x, y, TEXT_glyphcode(g), true};
      },
      [](TEXT_FONT* f) { g_drawn.push_back({TEXT_getfontvalue(f, TEXT_VALUE_COLOUR), 0, 0, 0, false}); },
      nullptr, nullptr, nullptr};
  TEXT_sethooks(&hooks);
  g_drawn.clear();
  Set("OPTIONS/WIDESCREEN", 1);
  SGSM::FullScreenMovie* m =
      SGSM::VIDEO_load("alocale/sub.vp6", false, table.data(), table.size(), strings.data(), strings.size(), 0);
  ASSERT_NE(m, nullptr);
  SGSM::VIDEO_play(m, nullptr, 0, 0xFF000000u);
  EXPECT_EQ(SGSM::VIDEO_movie(m)->FramesRead(), 12);
  SGSM::VIDEO_unload(m);
  TEXT_sethooks(nullptr);
  // 80-pixel bars left and right on every frame, none above or below.
  ASSERT_FALSE(playerCalls().fills.empty());
  for (size_t i = 0; i < playerCalls().fills.size(); ++i) {
    const PlayerFill& f = playerCalls().fills[i];
    EXPECT_EQ(f.width, 80.0f);
    EXPECT_EQ(f.height, 480.0f);
    // The fills come in pairs, left bar then right, and the right one starts at 640 - 80 = 560.
    EXPECT_EQ(f.x, i % 2 ? 560.0f : 0.0f);
    EXPECT_EQ(f.colour, 0xFF000000u);
  }
  // Each drawing of a row: four black strings around the white one, all with the row's alpha.
  ASSERT_EQ(g_drawn.size() % 5, 0u);
  ASSERT_GE(g_drawn.size(), 10u);
  // The first row until frame 5 has passed, then the second.
  int changes = 0;
  for (size_t i = 0; i < g_drawn.size(); i += 5) {
    const DrawnText& white = g_drawn[i + 4];
    EXPECT_EQ(white.colour, 0xC8FFFFFFu);
    // The outline lies one pixel off diagonally, in the order upper left, upper right, lower left,
    // lower right.
    const float dx[4] = {-1, 1, -1, 1}, dy[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(g_drawn[i + k].colour, 0xC8000000u);
      EXPECT_FLOAT_EQ(g_drawn[i + k].x - white.x, dx[k]);
      EXPECT_FLOAT_EQ(g_drawn[i + k].y - white.y, dy[k]);
      EXPECT_EQ(g_drawn[i + k].code, white.code);
    }
    // Entry i - 1 is the white string of the group before, so this counts switches from one row's
    // text to another's.
    if (i > 0 && white.code != g_drawn[i - 1].code) ++changes;
  }
  EXPECT_EQ(g_drawn.front().code, 'H');
  EXPECT_EQ(g_drawn.back().code, 'O');
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(playerCalls().begin2D, playerCalls().end2D);
}

// The sample's subtitled movie in each language: every row's text is drawn, in full, from the first
// frame past its FRAME on and never before.
TEST_F(PlayerTest, TheSampleSubtitledMovieShowsEachRowFromItsFrameInBothLanguages) {
  const std::string root = ZEVO_SAMPLE_ROOT "/alocale/";
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Static for the hooks' sake, so it has to be cleared for each language.
  static std::vector<std::pair<int, std::u16string>> shown;  // subtitle frame, text drawn
  const TEXT_HOOKS hooks = {
      [](TEXT_FONT*, const TEXT_GLYPH* g, float, float) { shown.back().second += char16_t(TEXT_glyphcode(g)); },
      [](TEXT_FONT*) { shown.push_back({SGSM::VIDEO_movie(SGSM::VIDEO_current())->SubtitleFrame(), u""}); },
      nullptr, nullptr, nullptr};
  for (const char* language : {"eng", "fre"}) {
    const std::string table = read(root + "qvl_intro_" + language + ".stf");
    const std::string strings = read(root + "qvl_intro_" + language + ".loc");
    ASSERT_FALSE(table.empty()) << language;
    ASSERT_FALSE(strings.empty()) << language;
    // SUBTITLE_parse returns null without allocation hooks, and this test parses a table of its
    // own before any player has installed them.
    VIDEO_installFullScreenHooks();
    AV::SubtitleTable* rows = AV::SUBTITLE_parse(table.data(), table.size());
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->count, 3);
    std::vector<uint8_t> stringBytes(strings.begin(), strings.end());
    MSGTABLE texts{};
    ASSERT_TRUE(MSGTABLE_prepare(&texts, stringBytes.data(), stringBytes.size()));
    shown.clear();
    TEXT_sethooks(&hooks);
    SGSM::FullScreenMovie* m = SGSM::VIDEO_load((root + "qvl_intro_eng.vp6").c_str(), false, table.data(), table.size(),
                                                strings.data(), strings.size(), 0);
    ASSERT_NE(m, nullptr);
    SGSM::VIDEO_play(m, nullptr, 2, 0);
    EXPECT_EQ(SGSM::VIDEO_movie(m)->FramesRead(), 100);
    SGSM::VIDEO_unload(m);
    TEXT_sethooks(nullptr);
    for (int32_t r = 0; r < rows->count; ++r) {
      const uint8_t* entry = MSGTABLE_find(&texts, rows->rows[r].stringId);
      ASSERT_NE(entry, nullptr);
      std::u16string text;
      // Joins two bytes, low one first, and stops at the unit whose bytes are both zero: 0x48,
      // 0x00 becomes 'H'.
      for (const uint8_t* p = entry; p[0] | p[1]; p += 2) text += char16_t(p[0] | p[1] << 8);
      // A row is shown for frames above its own FRAME up to and including the next row's, as
      // SUBTITLE_rowForFrame chooses it. The last row has no upper end, so a huge number stands
      // in.
      const int32_t from = rows->rows[r].frame, to = r + 1 < rows->count ? rows->rows[r + 1].frame : 1 << 30;
      int drawn = 0;
      for (const auto& [frame, drawnText] : shown) {
        // Word wrapping may break the text into lines: compare without them.
        std::u16string flat;
        for (char16_t c : drawnText)
          if (c != u'\n') flat += c;
        // Spaces are dropped from both sides as well, because a line break may have taken the
        // place of a space.
        std::u16string want;
        for (char16_t c : text)
          if (c != u' ') want += c;
        std::u16string got;
        for (char16_t c : flat)
          if (c != u' ') got += c;
        if (got != want) continue;
        ++drawn;
        EXPECT_GT(frame, from) << language << " row " << r;
        EXPECT_LE(frame, to) << language << " row " << r;
      }
      // Five strings make one outlined drawing: four black and one white.
      EXPECT_GE(drawn, 5) << language << " row " << r << ": outlined at least once";
    }
    AV::SUBTITLE_free(rows);
  }
}

}  // namespace
