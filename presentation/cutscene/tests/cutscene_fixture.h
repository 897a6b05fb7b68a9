// A scripted match for the cut-scenes: a random generator that answers a queue of numbers (then 0),
// settable scores and players, and a log of what the cut-scenes asked (events, transitions, loads).
#pragma once

#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/tunables/mirelin.h"
#include "platform/memory/mem.h"
#include "presentation/cutscene/nis.h"
#include "testkit/big_writer.h"
#include "testkit/script_writer.h"
#include "testkit/shot_writer.h"

// Stays incomplete: the fixture uses players only as pointers and map keys and never looks inside
// one.
class AiPlayer;

// A test sets the answers as plain members, before or during a run. Calls that would have an
// effect are appended to vectors or counted instead, so their order and arguments can be checked.
// Whatever is not overridden here behaves as in NeutralCutsceneHost.
struct ScriptedCutsceneMatch : NeutralCutsceneHost {
  // Taken from the front. The trees reduce each number themselves: with weights 3 and 5, a queued
  // 12 becomes 12 mod 8 = 4 and picks the second child.
  std::deque<int32_t> randoms;
  // Also counts the draws answered with 0 from an empty queue, so it shows how many numbers an
  // evaluation used.
  int32_t draws = 0;
  // Stands still until the test moves it.
  int32_t tick = 1000;
  int32_t scores[2] = {0, 0};
  int32_t period = 0;
  // Answers both OnlineFlow and Connected; true sends the weighted choice down its online branch.
  bool online = false;
  std::map<MomentPlayer, AiPlayer*> moment;
  std::map<const AiPlayer*, std::pair<int32_t, int32_t>> players;  // side, id
  std::vector<std::pair<int32_t, int32_t>> events;                 // id, value
  std::vector<std::pair<int32_t, int32_t>> transitions;
  // Holds each request, including those that failed.
  std::vector<std::pair<std::string, bool>> loads;                 // archive, second half
  std::vector<std::string> log;
  std::map<std::string, std::vector<uint8_t>> archives;            // "<shot>.viv" on disk
  std::vector<uint8_t> plmotion;                                   // empty: no "plmotion.big"
  std::vector<std::vector<int32_t>> popups;
  int32_t entered = 0, left = 0;
  std::vector<NisSceneToggle> toggles;
  int32_t effectsOff = 0;

  int32_t Random() override {
    ++draws;
    if (randoms.empty()) return 0;
    const int32_t r = randoms.front();
    randoms.pop_front();
    return r;
  }
  bool OnlineFlow() override { return online; }
  bool Connected() override { return online; }
  // The mask keeps the index inside the array: -1 reads side 1 and 2 reads side 0.
  int32_t Score(int32_t side) override { return scores[side & 1]; }
  // A level score gives 2, the value condition kind 8 tests for.
  int32_t LeadingTeam() override { return scores[0] > scores[1] ? 0 : scores[1] > scores[0] ? 1 : 2; }
  int32_t PeriodIndex() override { return period; }
  int32_t MatchTick() override { return tick; }
  int32_t PlayerSide(const AiPlayer* p) override {
    auto it = players.find(p);
    // A player the test did not register has no side, so condition kind 5 treats the score as
    // level.
    return it != players.end() ? it->second.first : -1;
  }
  int32_t PlayerId(const AiPlayer* p) override {
    auto it = players.find(p);
    // The id 0 of an unregistered player leads condition kind 5 to the child of value 0.
    return it != players.end() ? it->second.second : 0;
  }
  int32_t PlayerCount(int32_t) override { return 11; }
  AiPlayer* MomentPlayerOf(MomentPlayer which) override {
    auto it = moment.find(which);
    return it != moment.end() ? it->second : nullptr;
  }
  void EnterCutsceneMode() override { ++entered; }
  void LeaveCutsceneMode() override { ++left; }
  void StartTransition(int32_t kind, int32_t duration) override { transitions.push_back({kind, duration}); }
  int32_t FireEvent(int32_t id, const int32_t* payload) override {
    // Copies the first word only, because the payload belongs to the caller; a null payload is
    // logged as 0.
    events.push_back({id, payload != nullptr ? *payload : 0});
    return 0;
  }
  void ShowOrQueuePopup(int32_t type, int32_t param, int32_t delay) override { popups.push_back({type, param, delay}); }
  void Log(const char* text) override { log.push_back(text); }
  void SceneToggle(const NisSceneToggle& t) override { toggles.push_back(t); }
  void SceneEffectsOff() override { ++effectsOff; }
  size_t LoadShot(const char* archive, uint8_t* buffer, size_t size, bool secondHalf) override {
    loads.push_back({archive, secondHalf});
    auto it = archives.find(archive);
    // An unknown archive and a buffer that is too small both give 0 and leave the buffer
    // untouched.
    if (it == archives.end() || it->second.size() > size) return 0;
    // The whole archive is copied whichever half was asked for; the half is only logged.
    std::memcpy(buffer, it->second.data(), it->second.size());
    return it->second.size();
  }
  size_t PlmotionSize() override { return plmotion.size(); }
  bool LoadPlmotion(uint8_t* buffer, size_t size) override {
    // Accepts just the exact size that PlmotionSize reports.
    if (size != plmotion.size()) return false;
    std::memcpy(buffer, plmotion.data(), size);
    return true;
  }
  // Each vector needs at least three floats, since Position reads three without checking the
  // length.
  std::map<const AiPlayer*, std::vector<float>> positions;
  float ball[3] = {0.0f, 0.0f, 0.0f}, foul[3] = {0.0f, 0.0f, 0.0f}, out[3] = {0.0f, 0.0f, 0.0f};
  int32_t attack[2] = {0, 0};
  bool Position(const AiPlayer* p, float v[3]) override {
    auto it = positions.find(p);
    if (it == positions.end()) return false;
    for (int i = 0; i < 3; ++i) v[i] = it->second[i];
    return true;
  }
  // The size is taken from the member array; `v` is a pointer here, and its size would be that of
  // an address.
  void BallPosition(float v[3]) override { std::memcpy(v, ball, sizeof ball); }
  void FoulPoint(float v[3]) override { std::memcpy(v, foul, sizeof foul); }
  void OutOfPlayPoint(float v[3]) override { std::memcpy(v, out, sizeof out); }
  int32_t SidePitchValue(int32_t side) override { return attack[side & 1]; }
  // The draw flags of the people drawn, by (side, place); places not in the map have nobody drawn.
  std::map<std::pair<int32_t, int32_t>, std::array<int32_t, NIS_DRAW_FLAG_WORDS>> drawFlags;
  int32_t drawFlagWrites = 0;
  bool DrawFlags(int32_t side, int32_t index, int32_t out[NIS_DRAW_FLAG_WORDS]) override {
    auto it = drawFlags.find({side, index});
    if (it == drawFlags.end()) return false;
    std::memcpy(out, it->second.data(), sizeof it->second);
    return true;
  }
  void SetDrawFlags(int32_t side, int32_t index, const int32_t in[NIS_DRAW_FLAG_WORDS]) override {
    // Counted before the lookup, so a write to an empty place shows up too.
    ++drawFlagWrites;
    auto it = drawFlags.find({side, index});
    // A failed ASSERT returns from this function, so the copy below never goes through the end
    // iterator.
    ASSERT_NE(it, drawFlags.end()) << "flags written where nobody is drawn";
    std::memcpy(it->second.data(), in, sizeof it->second);
  }
  // The light: the stadium, night and lighting set, and what the shots did to the lighting and smoke.
  int32_t stadium = 0, lightingSet = 0;
  bool night = false;
  std::vector<std::vector<float>> frozen;  // the 40 values, then mirror and angle
  int32_t unfrozen = 0;
  std::vector<std::pair<std::array<uint8_t, 4>, bool>> smoke;
  int32_t Stadium() override { return stadium; }
  bool Night() override { return night; }
  int32_t LightingSet() override { return lightingSet; }
  void FreezeLighting(const float vectors[10][4], bool mirror, float angle) override {
    // The ten rows of four lie one after another in memory, so they copy as one run of 40 floats.
    // The mirror flag then lands at index 40 and the angle at 41.
    std::vector<float> v(&vectors[0][0], &vectors[0][0] + 40);
    v.push_back(mirror ? 1.0f : 0.0f);
    v.push_back(angle);
    frozen.push_back(v);
  }
  void EndFrozenLighting() override { ++unfrozen; }
  void SmokeOverlay(const uint8_t colour[4], bool on) override {
    // Copies the four bytes, as the caller's array need not outlive the call.
    smoke.push_back({{colour[0], colour[1], colour[2], colour[3]}, on});
  }
  // What the shots lit and named: highlight words set {slot, word}, highlights cleared (slot, -1 all),
  // and each drawn player's shirt-name setting (a slot not in the map has nobody drawn).
  std::vector<std::pair<int32_t, int32_t>> lit;
  std::vector<int32_t> unlit;
  std::map<int32_t, int32_t> shownNames;
  void SetHighlightWord(int32_t slot, int32_t word) override { lit.push_back({slot, word}); }
  void ClearHighlights(int32_t slot) override { unlit.push_back(slot); }
  // Returns the setting from before the call and stores the new one; -1 means nobody is drawn in
  // the slot, and then nothing is stored.
  int32_t ShowName(int32_t slot, int32_t shown) override {
    auto it = shownNames.find(slot);
    if (it == shownNames.end()) return -1;
    const int32_t before = it->second;
    it->second = shown;
    return before;
  }
  float air[3] = {0.0f, 0.0f, 0.0f};
  // The parameter `out` hides the member of that name, so the out-of-play point is not involved.
  void BallPhysics(float out[3]) override { std::memcpy(out, air, sizeof air); }
  // Counts the fired events with this id, whatever their value.
  int32_t Count(int32_t id) const {
    int32_t n = 0;
    for (const auto& e : events) n += e.first == id ? 1 : 0;
    return n;
  }
};

// Installs the scripted match and builds the library over a file made of the scripts given; takes
// both down again.
class CutsceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Mirelin& db = Tunables();
    // The tunables outlive a single test, so leftovers from an earlier one are removed here and
    // again in TearDown.
    for (const char* key : {"DISABLE_NIS", "STADIUM", "VIDEO_MODE", "SCRIPT_LUMINOSITY_SMOKE"}) db.Remove(key);
    NIS_setHost(&match);
  }
  static Mirelin& Tunables() {
    if (!MEM_getheap(0)) MEM_initdefault();
    Mirelin& db = Mirelin::Instance();
    // Static because the database is shared by the whole process and goes on using this block
    // after the test that initialised it. Later calls find it initialised and leave its contents
    // alone.
    alignas(8) static char block[Mirelin::GlobalBlockBytes()];
    if (!db.IsInitialised()) db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
    return db;
  }
  void TearDown() override {
    for (const char* key : {"DISABLE_NIS", "STADIUM", "VIDEO_MODE", "SCRIPT_LUMINOSITY_SMOKE"}) Tunables().Remove(key);
    // The player goes while the scripted match is still the host. The host pointer is then reset,
    // because `match` dies with the fixture.
    NIS_destroy();
    NIS_setHost(nullptr);
  }
  void Load(const std::vector<testkit::ScriptDef>& scripts) {
    // Kept in a member because the expanded nodes point into these bytes; a local vector would be
    // gone before the test evaluates anything.
    file = testkit::writeScriptFile(scripts);
    NIS_create(file.data(), file.size());
    NIS_matchStart();
  }
  static testkit::ScriptDef Script(const std::string& name, int16_t situation, int16_t variant,
                                   std::vector<testkit::ScriptNodeDef> roots) {
    testkit::ScriptDef d;
    d.name = name;
    d.situation = situation;
    d.variant = variant;
    d.roots = std::move(roots);
    return d;
  }
  // The shot names of the leaves the trees listed.
  static std::vector<std::string> Shots(const ScriptDescriptor* d) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < d->leafCount; ++i)
      if (d->leaves[i]->shot != nullptr) out.push_back(ScriptNode_shotText(d->leaves[i]));
    return out;
  }

  // googletest builds a new fixture object for each test, so the queues, logs and counters start
  // out fresh.
  ScriptedCutsceneMatch match;
  std::vector<uint8_t> file;
};

using N = testkit::ScriptNodeDef;

// A shot archive of actors {side rule, cast kind, name} and camera keys {time, channel, value}.
inline std::vector<uint8_t> ShotArchive(const std::string& shot, const std::vector<testkit::ShotActor>& actors,
                                        const std::vector<testkit::ShotKey>& keys) {
  // Fields not set here keep the defaults of ShotDef. The bytes can be stored in match.archives
  // under the name LoadShot will be asked for.
  testkit::ShotDef d;
  d.name = shot;
  d.actors = actors;
  d.camera = keys;
  return testkit::writeShotArchive(d);
}
