// A saved highlight's match render data block from outside, restored over a live block. A refused block
// must leave the live block and the teams as they were and say why; an accepted one must be taken byte
// for byte, save back to the same bytes and be accepted again unchanged. Then the block's frame work
// runs over what was taken.
// Input: a whole block (133520 bytes or more: the bytes after it are the highlight's replay data), or,
// shorter, a patch over a good block: four bytes of offset (little-endian, taken modulo the block's
// size), then the bytes written there; the patch is also restored as it stands (too short: refused).
// fuzz-deps: scene_match scene_players match_ai_doubles testkit_db database foundation_tunables platform_file platform_memory platform_core host_os
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/holders.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"
#include "fuzz/seed_writer.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "platform/core/sys.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"
#include "scene/match/match_assets.h"
#include "testkit/db_writer.h"

namespace {

// The game database the block's teams are checked against: teams 1, 2 and 1318.
void setup() {
  // The tunables the restore writes the teams back to.
  alignas(8) static char tunables[Mirelin::GlobalBlockBytes()];
  Mirelin& keys = Mirelin::Instance();
  if (!keys.IsInitialised() && !keys.InitInPlace(Mirelin::kGlobalMaxKeys, tunables, sizeof tunables, nullptr, 0, nullptr))
    std::abort();
  if (!MEM_getheap(0) && MEM_init(32 << 20) == 0) std::abort();
  if (!FILESYS_init(0, 0, 0)) std::abort();
  testkit::DbTable teams("teams");
  teams.Int("teamid").Packed("assetid", 0, 9999);
  teams.Row({1, 101}).Row({2, 121}).Row({1318, 1318});
  const std::vector<uint8_t> image = testkit::DbImageWriter().Add(teams).Build();
  char tmpl[] = "/tmp/fuzzmrdXXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  const std::string path = std::string(tmpl) + "/zevo.db";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
  DB::GetGameDatabase().SetPath(path.c_str());
  if (!DB::GetGameDatabase().Open(0, 0x80000, -1)) std::abort();
  // Open reads the file whole: it is not needed after.
  unlink(path.c_str());
  rmdir(tmpl);
}

// A good block: teams 1 and 2, eleven a side dressed in order, named, in kits with colours.
MatchRenderData goodBlock() {
  MatchRenderData b;
  std::memset(&b, 0, sizeof b);
  b.savedHomeTeam = 1;
  b.savedAwayTeam = 2;
  b.teamId[0] = 1;
  b.teamId[1] = 2;
  b.activeRecords = MATCHRENDER_ACTIVE;
  b.onPitch[0] = b.onPitch[1] = 11;
  b.officials = 3;
  b.lightingSet = 1;
  b.scoreStyle = 3;
  b.homeZone = 2;
  std::snprintf(b.sides[0].name, sizeof b.sides[0].name, "Home United");
  std::snprintf(b.sides[1].name, sizeof b.sides[1].name, "Away Rovers");
  for (int32_t k = 0; k < KIT_COUNT; ++k) {
    KitRecord& kit = b.kits[k];
    for (int32_t c = 0; c < 3; ++c) kit.jerseyColour[c] = 5 + 10 * k + c;
    kit.nameColour = 64 - k;
    kit.sockColour[0] = kit.sockColour[1] = 3;
    kit.side = k < 2 ? 0 : 1;
  }
  for (int32_t i = 0; i < MATCHRENDER_ACTIVE; ++i) {
    PlayerLook& l = b.looks[i];
    l.side = i < 22 ? i / 11 : 2;
    l.index = i < 22 ? i % 11 : 0;
    l.kitSide = l.side == 1 ? 1 : 0;
    l.kitIndex = l.side == 2 ? KIT_OFFICIALS : 2 * l.side + (l.index == 0 ? 1 : 0);
    l.visible = 1;
    l.position[0] = static_cast<float>(i * 40 - 400);
    std::snprintf(l.surname, sizeof l.surname, "Surname%d", static_cast<int>(i));
    std::snprintf(l.fullName, sizeof l.fullName, "Full Name %d", static_cast<int>(i));
  }
  return b;
}

std::string blockBytes(const MatchRenderData& b) { return std::string(reinterpret_cast<const char*>(&b), sizeof b); }

std::string patch(uint32_t offset, const std::string& bytes) {
  std::string out(4, '\0');
  for (int32_t i = 0; i < 4; ++i) out[i] = static_cast<char>(offset >> (8 * i));
  return out + bytes;
}

std::string word(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

uint32_t offsetOf(const void* field, const MatchRenderData& b) {
  return static_cast<uint32_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(&b));
}

fuzzseeds::Seeds seeds() {
  const MatchRenderData good = goodBlock();
  fuzzseeds::Seeds out;
  out.push_back({"good.blk", blockBytes(good)});
  MatchRenderData night = good;  // a night match in the rain, ten against nine, swapped teams
  night.night = 1;
  night.weather = 1;
  night.lightingSet = 5;
  night.onPitch[0] = 10;
  night.onPitch[1] = 9;
  night.savedHomeTeam = 2;
  night.savedAwayTeam = 1318;
  night.scoreStyle = 8;
  night.homeZone = 6;
  out.push_back({"night_rain.blk", blockBytes(night)});
  // With replay data behind it, as the highlight file holds it.
  out.push_back({"with_replay.blk", blockBytes(good) + std::string(300, '\x5a')});
  MatchRenderData badName = good;
  std::memset(badName.looks[7].fullName, 'x', sizeof badName.looks[7].fullName);
  out.push_back({"unterminated_name.blk", blockBytes(badName)});
  MatchRenderData badTeam = good;
  badTeam.savedAwayTeam = 77;
  out.push_back({"unknown_team.blk", blockBytes(badTeam)});
  // Patches over the good block.
  out.push_back({"patch_lighting", patch(offsetOf(&good.lightingSet, good), word(8))});
  out.push_back({"patch_kit_colour", patch(offsetOf(&good.kits[3].shortsColour[1], good), word(65))});
  out.push_back({"patch_kit_index", patch(offsetOf(&good.looks[13].kitIndex, good), word(-1))});
  out.push_back({"patch_side", patch(offsetOf(&good.looks[22].side, good), word(1))});
  out.push_back({"patch_official_index", patch(offsetOf(&good.looks[22].index, good), word(3))});
  out.push_back({"patch_on_pitch", patch(offsetOf(&good.onPitch[0], good), word(3) + word(12))});
  out.push_back({"patch_team_name", patch(offsetOf(&good.sides[0].name, good), std::string(64, 'n'))});
  out.push_back({"patch_style", patch(offsetOf(&good.scoreStyle, good), word(0) + word(0))});
  out.push_back({"short", std::string(64, '\0')});
  return out;
}

const std::vector<uint8_t>& goodBytes() {
  static const std::vector<uint8_t> bytes = [] {
    const MatchRenderData b = goodBlock();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&b);
    return std::vector<uint8_t>(p, p + sizeof b);
  }();
  return bytes;
}

// The live block before a restore: every byte marked, and an earlier match's teams. A refusal must
// leave it so.
constexpr uint8_t kLiveMark = 0xa5;
constexpr int32_t kLiveTeam = 1318;

void markLive() {
  Mirelin::Instance().SetInt(kHomeTeam.Key(), kLiveTeam);
  Mirelin::Instance().SetInt(kAwayTeam.Key(), kLiveTeam);
  std::memset(&g_matchRenderData, kLiveMark, sizeof g_matchRenderData);
}

bool liveUnchanged() {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&g_matchRenderData);
  for (size_t i = 0; i < sizeof g_matchRenderData; ++i)
    if (p[i] != kLiveMark) return false;
  return kHomeTeam.Get() == kLiveTeam && kAwayTeam.Get() == kLiveTeam;
}

// One restore with the property checks.
void restoreOne(const uint8_t* data, size_t size) {
  const int32_t n = size > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(size);
  markLive();
  // A copy of exactly the input's size, so that a read past it is caught.
  std::vector<uint8_t> copy(data, data + size);
  const char* error = "unset";
  if (!MATCHASSETS_restore(copy.data(), n, &error)) {
    if (error == nullptr || error[0] == '\0' || std::strcmp(error, "unset") == 0) __builtin_trap();
    if (!liveUnchanged()) __builtin_trap();  // a refused block changed the live one
    return;
  }
  if (error != nullptr) __builtin_trap();
  if (size < sizeof(MatchRenderData)) __builtin_trap();
  if (std::memcmp(&g_matchRenderData, copy.data(), sizeof g_matchRenderData) != 0) __builtin_trap();
  if (kHomeTeam.Get() != g_matchRenderData.savedHomeTeam || kAwayTeam.Get() != g_matchRenderData.savedAwayTeam)
    __builtin_trap();
  // Saved again, the block is the same bytes, and they are taken again unchanged.
  static std::vector<uint8_t> saved(static_cast<size_t>(MATCHASSETS_getSaveSize()));
  MATCHASSETS_save(saved.data());
  if (std::memcmp(saved.data(), copy.data(), saved.size()) != 0) __builtin_trap();
  std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
  if (!MATCHASSETS_restore(saved.data(), static_cast<int32_t>(saved.size()), &error)) __builtin_trap();
  if (std::memcmp(&g_matchRenderData, saved.data(), saved.size()) != 0) __builtin_trap();
  // The frame work of a highlight over the restored block stays inside it: the second set-up pass,
  // frames in and out of open play, and the record look-ups.
  Mirelin::Instance().SetInt(kPlayingSavedHighlights.Key(), 1);
  MATCHASSETS_setupMatch();
  for (int32_t state : {9, 3}) {
    g_aiEngine.gameState = state;
    MATCHASSETS_update();
  }
  MATCHASSETS_refreshTeams();
  Mirelin::Instance().SetInt(kPlayingSavedHighlights.Key(), 0);
  MATCHEVENT_clearAll();
  for (int32_t i = 0; i < MATCHRENDER_LOOKS; ++i) MATCHASSETS_setNumberPlacement(MATCHASSETS_look(i));
  for (int32_t side = 0; side < 2; ++side) (void)MATCHASSETS_findLook(side, g_matchRenderData.looks[0].playerId);
  (void)MATCHASSETS_getLightingSetForWeather();
  (void)MATCHASSETS_isRainVisible();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), fuzzseeds::writeIfAsked(seeds()), true);
  (void)ready;
  restoreOne(data, size);
  if (size >= 4 && size < sizeof(MatchRenderData)) {
    std::vector<uint8_t> block = goodBytes();
    const uint32_t offset = (static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                             static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24) %
                            static_cast<uint32_t>(block.size());
    const size_t n = std::min(size - 4, block.size() - offset);
    std::memcpy(block.data() + offset, data + 4, n);
    restoreOne(block.data(), block.size());
  }
  return 0;
}
