/*
 * Plays the sound effects of the match and the menus by posting named events into a sound module
 * and loading the sample banks those events use. Init registers the module, SetupMatch loads the
 * banks a match calls for, and UnloadMatch and Shutdown release them. Short sounds go through
 * PlaySfx, which posts and lets go, while a loop keeps its event in one slot per type until
 * StopLoop. Frame drives the delayed queue, the random calls and crowd elements, the crowd's
 * intensity and the cooldowns that PlaySfx checks. PlaySfx and StartLoop do nothing while Enabled
 * is false.
 */
#include "audio/game/sfx_manager.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "audio/game/audio_files.h"
#include "audio/game/audio_system.h"
#include "audio/game/chants.h"
#include "audio/game/match_events.h"
#include "audio/game/mixer.h"
#include "audio/game/tournament_context.h"
#include "audio/lib/snd.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/players/players.h"
#include "platform/core/sys.h"
#include "platform/memory/mem.h"

namespace Aems {

namespace {

// The bank's name for the placement callback, which the library calls during SND_loadbank with no user
// value of its own; and the block it made.
const char* g_placingName = "";
void* g_placed = nullptr;

// The block is noted in g_placed as well as returned, so that LoadBank can own it: it stores the
// block on success and frees it when the bank is refused.
void* placeModule(void*, uint32_t bytes, uint32_t) {
  char tag[96];
  std::snprintf(tag, sizeof tag, "Audio::AEMS module: %s", g_placingName);
  g_placed = MEM_alloc(tag, int32_t(bytes), 0x400);
  return g_placed;
}

// The user value carries the manager's address, as Init sets it. A null value counts as 0, which
// stops the crowd elements in Frame.
void onElementOn(int32_t* value, uintptr_t user) {
  reinterpret_cast<SfxManager*>(user)->elementsOn = value ? *value : 0;
}

// The crowd's reaction distance to a missed shot, the spacing of player calls and crowd elements (ticks),
// the effects' ducker switched off, a forced crowd zone (debug), the funny pitch sounds, and how many
// loading-music loops there are to choose from.
Tunable<int32_t> kShotMissedDistance{"CROWD_REACT_MAX_SHOTMISSED_DIST"};
Tunable<int32_t> kPlayerCallsPeriod{"PLAYER_CALLS_FREQUENCY"};
Tunable<int32_t> kElementsPeriod{"CROWD_ELEMENTS_FREQUENCY"};
Tunable<int32_t> kDuckerOff{"AEMS_DUCKER_OFF"};
Tunable<int32_t> kCrowdZoneDebug{"AUDIO_TUNING/CROWD_ZONE_DBG"};
Tunable<int32_t> kAltPitchSfx{"OPTIONS/ALT_PITCH_SFX"};
Tunable<int32_t> kLoadingMusicLoops{"LOADING_MUSIC_LOOPS"};

// The front-end and back-end menu volumes set once at start-up, from their tunables.
Tunable<int32_t> kFeMenuConfirm{"FE_MENU_CONFIRM"};
Tunable<int32_t> kFeMenuLeftRight{"FE_MENU_LEFTRIGHT"};
Tunable<int32_t> kFeMenuUpDown{"FE_MENU_UPDOWN"};
Tunable<int32_t> kFeMenuSideSelect{"FE_MENU_SIDESELECT"};
Tunable<int32_t> kFeMenuCancel{"FE_MENU_CANCEL"};
Tunable<int32_t> kFeMenuWhoosh{"FE_MENU_WHOOSH"};
Tunable<int32_t> kFeMenuKeyboard{"FE_MENU_KEYBOARD"};
Tunable<int32_t> kFeMainMenuScroll{"FE_MAINMENUSCROLL"};
Tunable<int32_t> kFeOptionsBottom{"FE_OPTIONSBOTTOM"};
Tunable<int32_t> kFeOptionsTop{"FE_OPTIONSTOP"};
Tunable<int32_t> kFeGlobe{"FE_GLOBE"};
Tunable<int32_t> kFeGlobeSpin{"FE_GLOBE_SPIN"};
Tunable<int32_t> kFeFillIn{"FE_FILLIN"};
Tunable<int32_t> kFeCounter{"FE_COUNTER"};
Tunable<int32_t> kFeStamp{"FE_STAMP"};
Tunable<int32_t> kBeMenuConfirm{"BE_MENU_CONFIRM"};
Tunable<int32_t> kBeMenuUpDown{"BE_MENU_UPDOWN"};
Tunable<int32_t> kBeMenuWhoosh{"BE_MENU_WHOOSH"};
// The level is held by pointer, so the tunable is read when Init walks the tables and not while
// they are being built.
struct MenuVolume {
  SoundItemIndex item;
  const Tunable<int32_t>* level;
};
const MenuVolume kFrontEndVolumes[] = {
    {SI_gFESFX_confirm_volume, &kFeMenuConfirm},         {SI_gFESFX_leftright_volume, &kFeMenuLeftRight},
    {SI_gFESFX_updown_volume, &kFeMenuUpDown},           {SI_gFESFX_sideselect_volume, &kFeMenuSideSelect},
    {SI_gFESFX_cancel_volume, &kFeMenuCancel},           {SI_gFESFX_whoosh_volume, &kFeMenuWhoosh},
    {SI_gFESFX_keyboard_volume, &kFeMenuKeyboard},       {SI_gFESFX_mainMenuScroll_volume, &kFeMainMenuScroll},
    {SI_gFESFX_optionsBottom_volume, &kFeOptionsBottom}, {SI_gFESFX_optionsTop_volume, &kFeOptionsTop},
    {SI_gFESFX_globe_volume, &kFeGlobe},                 {SI_gFESFX_globeSpin_volume, &kFeGlobeSpin},
    {SI_gFESFX_fillin_volume, &kFeFillIn},               {SI_gFESFX_counter_volume, &kFeCounter},
    {SI_gFESFX_stamp_volume, &kFeStamp},
};
const MenuVolume kBackEndVolumes[] = {
    {SI_gBESFX_confirm_volume, &kBeMenuConfirm},
    {SI_gBESFX_updown_volume, &kBeMenuUpDown},
    {SI_gBESFX_whoosh_volume, &kBeMenuWhoosh},
};

// The loops: their event, how many of the start's two arguments they take, and the functions around them.
struct LoopRow {
  // Rows are found by type, so their order is free, whereas the loops array is indexed by the type
  // itself. An args of 0 or 1 makes StartLoop send 0 for the arguments beyond it.
  int type;
  SoundItemIndex event;
  int args;
  SoundItemIndex first;  // SI_COUNT: none
  SoundItemIndex then;
};
constexpr LoopRow kLoops[] = {
    {LOOP_TAUNTS, SI_sfx_Taunts, 0, SI_COUNT, SI_COUNT},
    {LOOP_DUCKER, SI_ducker, 0, SI_COUNT, SI_COUNT},
    {LOOP_LOADING_MUSIC, SI_music_loadloop, 0, SI_COUNT, SI_COUNT},
    {LOOP_CROWD_RAM, SI_crowd_ramloop, 1, SI_COUNT, SI_COUNT},
    {LOOP_CROWD_STREAM, SI_crowd_streamloop, 1, SI_COUNT, SI_COUNT},
    {LOOP_RAIN, SI_rainloop, 0, SI_COUNT, SI_COUNT},
    {LOOP_HOME_GOAL, SI_Crowdevt_HomeGoal, 2, SI_Crowdevt_HomeGoal_BEGIN, SI_Crowdevt_HomeGoal_END},
    {LOOP_PRACTICE, SI_practicepitch, 1, SI_COUNT, SI_COUNT},
    {LOOP_NIS_ARGUE, SI_NIS_PlayersArgue, 1, SI_COUNT, SI_COUNT},
    {LOOP_NIS_CELEBRATE, SI_NIS_PlayersCelebrate, 1, SI_COUNT, SI_COUNT},
    {LOOP_PAUSE, SI_pause, 0, SI_pause_BEGIN, SI_pause_END},
    {LOOP_GLOBE, SI_globe, 0, SI_FE_Globe_BEGIN, SI_FE_Globe_END},
    {LOOP_COUNTER, SI_counter, 0, SI_COUNT, SI_COUNT},
};

int32_t g_reactionCause = 0;

// The crowd's intensity is traced as it moves by this many points or more, not at each small step of the
// tension.
constexpr int32_t kIntensityTraceStep = 5;

const LoopRow* loopRow(int type) {
  for (const LoopRow& r : kLoops)
    if (r.type == type) return &r;
  return nullptr;
}

// A one-shot post: allocated, posted, its instance released at once and the carrier freed.
int postOnce(SoundItemIndex item, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
  // The carrier is needed just for the post. Since nothing keeps the instance, a sound begun here
  // cannot be stopped through this manager later; one that must be stopped belongs in StartLoop.
  auto* event = static_cast<AemsEvent*>(VOKS_alloc(sizeof(AemsEvent)));
  if (!event) return VOKS_ERR_ALLOC;
  int r = Post(event, item, a, b, c, d);
  if (event->instance) VOKS_releaseinstance(event->instance);
  VOKS_free(event);
  return r;
}

// A crowd reaction, posted once and traced for hearing a match without hearing it (PRINT_CHANNEL=general):
// each reaction heard, with its level and the match event it answers.
void traceReaction(SoundItemIndex item, int32_t level) {
  PRINT_printf(PRINT_CH_GENERAL, "Crowd: tick %d, %s %d after match event %d\n", int(Audio::MatchTick()),
               kSoundItems[item].name, int(level), int(g_reactionCause));
}

int reaction(SoundItemIndex item, int32_t a = 0, int32_t b = 0) {
  const int r = postOnce(item, a, b);
  if (r >= 0) traceReaction(item, a);
  return r;
}

// The instance goes before its carrier, which holds the pointer to it. The slot is a reference, so
// it ends up null and StartLoop may fill it again.
void releaseLoop(AemsEvent*& slot) {
  if (!slot) return;
  if (slot->instance) VOKS_releaseinstance(slot->instance);
  VOKS_free(slot);
  slot = nullptr;
}

bool whistlingStadium() {
  const int32_t stadium = kStadium.Get();
  return stadium == 4 || stadium == 14 || stadium == 16 || stadium == 29 || Audio::IsDemo();
}

int32_t regionIndex(int32_t crowdBank) { return crowdBank >= 1 && crowdBank <= 11 ? crowdBank : 0; }

bool copyName(char (&out)[40], const char* text) {
  int n = std::snprintf(out, sizeof out, "%s", text);
  return n > 0 && size_t(n) < sizeof out;
}

}  // namespace

bool Enabled() { return Audio::GetSwitches().sfx != 0; }

SfxManager& SfxManager::Get() {
  static SfxManager manager;
  return manager;
}

void SfxManager::Init() {
  Mirelin& t = Mirelin::Instance();
  t.BindInt(kShotMissedDistance.Key(), &shotMissedDistance);
  t.BindInt(kPlayerCallsPeriod.Key(), &playerCallPeriod);
  t.BindInt(kElementsPeriod.Key(), &elementsPeriod);
  elementsPeriod = 420;
  reactionSpacing = 20;
  // The key's mere presence switches the ducker off; its value is not read.
  duckerOn = kDuckerOff.Exists() ? 0 : 1;

  // With the factor at 0, mix entry 0 is sent as 0 until SetMasterVolume supplies a level.
  masterFactor = 0.0f;
  paused = 0;
  homeGoalFlag = 0;
  for (int i = 0; i < BANK_TYPES; ++i) {
    bankMemory_[i] = nullptr;
    // -1 marks a bank as not loaded, which is what LoadBank requires before it loads one.
    keys_[i] = -1;
  }
  for (AemsEvent*& slot : loops) slot = nullptr;

  bankArchive_ = Audio::OpenArchive("aemsbank.big", 0);
  streamArchive_ = Audio::OpenArchive("aemsstrm.big", 0);

  moduleImage_ = Audio::LoadFromArchive("aemsbank.big", "zvmod.voks", 0x400, &moduleBytes_);
  if (!moduleImage_) {
    PRINT_alert("Audio: \"zvmod.voks\" is missing from \"aemsbank.big\"; there are no sound effects\n");
  } else if (VOKS_registermodule(moduleImage_, moduleBytes_) < 0) {
    PRINT_alert("Audio: \"zvmod.voks\" could not be registered; there are no sound effects\n");
    Audio::FreeLoaded(moduleImage_);
    // A null image lets Shutdown skip the freeing; start-up goes on without effects.
    moduleImage_ = nullptr;
  } else {
    registered_ = true;
  }
  ResolveAll();

  SetVariable(SI_gFESFX_Master_volume, 32000);
  for (const MenuVolume& v : kFrontEndVolumes) SetVariable(v.item, v.level->Get());
  SetVariable(SI_gBESFX_Master_volume, 32000);
  for (const MenuVolume& v : kBackEndVolumes) SetVariable(v.item, v.level->Get());

  // A member, not a local: Shutdown passes the same address to UnsubscribeVariable.
  elementOn_ = VOKS_SUBSCRIBER{};
  elementOn_.variable = onElementOn;
  elementOn_.user = reinterpret_cast<uintptr_t>(this);
  subscribed_ = SubscribeVariable(SI_Element_On, &elementOn_) >= 0;
}

// Builds the names in zeroed local buffers and copies them out at the end, so a bank without
// streamed sound has an empty stream name, which LoadBank tests. An unknown type returns false
// with a cleared choice.
bool SfxManager::ChooseBank(int type, BankChoice* out) {
  *out = BankChoice{};
  const AiAudioTournamentContext& ctx = g_aiAudioContext;
  char file[40] = {}, stream[40] = {}, name[40] = {};
  switch (type) {
    case BANK_CROWD_LOOPS: {
      bool small = Audio::IsSmallStadium();
      bool finalLoops = ctx.finalGame != 0;
      int32_t zone = ctx.zone[0];
      // A forced value of 1 to 6 picks that zone and the big-stadium loops, and one above 6 picks
      // the final's loops: 5 gives crowdloops_SA, 7 gives crowdloops_ZV. A real final still wins
      // over 1 to 6.
      const int32_t debug = kCrowdZoneDebug.Get();
      if (debug > 0) small = false;
      if (debug > 6) finalLoops = true;
      else if (debug >= 1) zone = debug;
      const char* base;
      if (finalLoops) {
        base = "crowdloops_ZV";
        copyName(name, "crowdloops_zv");
      } else if (small) {
        base = "crowdloopsSmStad";
        copyName(name, "crowdloops_s");
      } else {
        // Zones 1, 2 and 5 have files of their own; the others share the plain one. The bank's
        // name is the same for them all.
        base = zone == 1 ? "crowdloops_Africa" : zone == 2 ? "crowdloops_Asia" : zone == 5 ? "crowdloops_SA" : "crowdloops";
        copyName(name, "crowdloops");
      }
      std::snprintf(file, sizeof file, "%s.abk", base);
      std::snprintf(stream, sizeof stream, "%s.ast", base);
      break;
    }
    case BANK_PITCH: {
      // The funny sounds win over the weather; rain matters just when they are off.
      const char* base = kAltPitchSfx.Get() == 1 ? "pitch_sfx_funny"
                         : Audio::IsRaining()                                   ? "pitch_sfx_wet"
                                                                                : "pitch_sfx_dry";
      std::snprintf(file, sizeof file, "%s.abk", base);
      copyName(name, base);
      break;
    }
    case BANK_RAIN:
      copyName(file, "rainloop.abk");
      copyName(name, "rainloop");
      break;
    case BANK_REACTIONS: {
      const bool whistles = whistlingStadium();
      if (Audio::IsSmallStadium()) {
        copyName(file, whistles ? "reactionsSmStad_whistles.abk" : "reactionsSmStad_boos.abk");
        copyName(name, whistles ? "whistles_small" : "boos_small");
      } else {
        copyName(file, whistles ? "crowdreactions_whistles.abk" : "crowdreactions_boos.abk");
        copyName(name, whistles ? "whistles" : "boos");
      }
      break;
    }
    case BANK_ELEMENTS_HOME:
    case BANK_ELEMENTS_AWAY: {
      const char* region = kElementRegions[regionIndex(ctx.crowdBank[type == BANK_ELEMENTS_HOME ? 0 : 1])];
      std::snprintf(file, sizeof file, "elements_%s.abk", region);
      std::snprintf(stream, sizeof stream, "elements_%s.ast", region);
      copyName(name, type == BANK_ELEMENTS_HOME ? "elements_home" : "elements_away");
      break;
    }
    case BANK_CALLS_HOME:
    case BANK_CALLS_AWAY: {
      // Words 2 and 3 are the countries given to SetupMatch, which must therefore store them
      // first. Country 7 gives playercalls07.abk.
      const int32_t country = teamWords[type == BANK_CALLS_HOME ? 2 : 3];
      std::snprintf(file, sizeof file, "playercalls%02d.abk", int(country));
      std::snprintf(stream, sizeof stream, "playercalls%02d.ast", int(country));
      copyName(name, type == BANK_CALLS_HOME ? "player_calls_home" : "player_calls_away");
      break;
    }
    case BANK_LOADING_MUSIC: {
      int32_t loops = kLoadingMusicLoops.Get();
      // At least 1, which also keeps the remainder below from dividing by zero. With 5 loops the
      // result runs from 1 to 5; a demo uses number 14.
      if (loops < 1) loops = 1;
      const int n = Audio::IsDemo() ? 14 : int(1 + Audio::Random() % uint32_t(loops));
      std::snprintf(file, sizeof file, "music_loadloop%02d.abk", n);
      std::snprintf(name, sizeof name, "music_loadloop%02d", n);
      break;
    }
    case BANK_PRACTICE:
      copyName(file, "practicepitch.abk");
      copyName(stream, "practicepitch.ast");
      copyName(name, "practicepitch");
      break;
    case BANK_TRANSITION:
      copyName(file, "Transition_sfx.abk");
      copyName(name, "Transition");
      break;
    case BANK_FRONT_END:
      copyName(file, "fesfx.abk");
      copyName(name, "fesfx");
      break;
    case BANK_BACK_END:
      copyName(file, "besfx.abk");
      copyName(name, "besfx");
      break;
    case BANK_NIS:
      copyName(file, "ZV_NIS.abk");
      copyName(name, "ZV_NISSfx");
      break;
    default: return false;
  }
  std::memcpy(out->file, file, sizeof file);
  std::memcpy(out->stream, stream, sizeof stream);
  std::memcpy(out->name, name, sizeof name);
  return true;
}

void SfxManager::LoadBank(int type) {
  // A loaded type is left as it is, even if ChooseBank would now pick another file, for instance
  // after rain begins. UnloadBank has to come first for a change.
  if (type < 0 || type >= BANK_TYPES || keys_[type] != -1) return;
  BankChoice choice;
  if (!ChooseBank(type, &choice)) return;
  uint32_t bytes = 0;
  void* image = Audio::LoadFromArchive("aemsbank.big", choice.file, 0x500, &bytes);
  if (!image) {
    // The library would take a missing image as a damaged one: say which bank is gone and go on.
    PRINT_alert("Audio: the bank \"%s\" is missing from \"aemsbank.big\"\n", choice.file);
    return;
  }
  char stream[Audio::kLongPathSize] = {};
  bool withStream = false;
  if (choice.stream[0]) {
    // A stream that cannot be found does not stop the bank: it is then loaded with a null stream
    // path.
    withStream = Audio::MemberPath("aemsstrm.big", choice.stream, stream, Audio::kPathSize) &&
                 Audio::Files().Resolve(stream, sizeof stream);
  }
  g_placingName = choice.name;
  // Cleared first, so a load that fails before the callback runs cannot free the block of an
  // earlier bank.
  g_placed = nullptr;
  const int key = SND_loadbank(image, bytes, withStream ? stream : nullptr, 0, placeModule);
  g_placingName = "";
  if (key > 0) {
    keys_[type] = key;
    bankMemory_[type] = g_placed;
  } else {
    PRINT_alert("Audio: the bank \"%s\" was refused (%d)\n", choice.file, key);
    if (g_placed) MEM_free(g_placed);
  }
  g_placed = nullptr;
  // The file image is released on both outcomes; what must outlive the load is the block from
  // placeModule.
  Audio::FreeLoaded(image);
}

void SfxManager::UnloadBank(int type) {
  if (type < 0 || type >= BANK_TYPES) return;
  // The library lets go of the bank before its memory is freed. Both fields are reset, so a second
  // call does nothing.
  if (keys_[type] != -1) SND_unloadbank(keys_[type]);
  keys_[type] = -1;
  if (bankMemory_[type]) MEM_free(bankMemory_[type]);
  bankMemory_[type] = nullptr;
}

void SfxManager::UnloadAllBanks() {
  for (int i = 0; i < BANK_TYPES; ++i) UnloadBank(i);
}

void SfxManager::ResetMatch() {
  callCounter = elementsCounter = 0;
  paused = 0;
  ohCooldown = applauseCooldown = 0;
  reactionWindow = 0;
  applauseTimers[0] = applauseTimers[1] = 0;
  applausePending[0] = applausePending[1] = 0;
  CrowdReactions& r = reactions;
  r.slidePlayer = nullptr;
  r.pendingApplause = 0;
  r.firstWhistle = 0;
  r.olePending = r.oleFlag = r.lastPassCount = 0;
  // Emptying the queue keeps sounds delayed before the reset from coming out after it. Running
  // loops and loaded banks are left alone.
  for (Delayed& d : delayed) d = Delayed{};
}

void SfxManager::StartMatchLoops() {
  // Frame calls this on each pass it is not paused; the flag, cleared in SetupMatch, makes it act
  // once per match.
  if (loopsStarted) return;
  const AiAudioTournamentContext& ctx = g_aiAudioContext;
  if (Audio::IsPractice()) {
    StartLoop(LOOP_PRACTICE, kStadium.Get() == 39 ? 1 : 0);
  } else if (!ctx.finalGame && !ctx.specialOccasion) {
    StartCrowdBeds();
  }
  if (Audio::IsRaining()) StartLoop(LOOP_RAIN);
  loopsStarted = 1;
}

void SfxManager::SetupMatch(int32_t homeAsset, int32_t awayAsset, int32_t homeCountry, int32_t awayCountry) {
  teamWords[0] = homeAsset;
  teamWords[1] = awayAsset;
  teamWords[2] = homeCountry;
  teamWords[3] = awayCountry;
  // An earlier block is reused, so a repeated set-up does not allocate twice. Without memory the
  // stream players are not started.
  if (!streamMemory_) streamMemory_ = MEM_alloc("Audio::SND-AEMS stream", int32_t(kStreamMemoryBytes), 0);
  if (streamMemory_) SND_initstreamplayers(streamMemory_, kStreamMemoryBytes, 2);
  LoadBank(BANK_BACK_END);
  const AiAudioTournamentContext& ctx = g_aiAudioContext;
  if (ctx.finalGame || ctx.specialOccasion) LoadBank(BANK_NIS);
  if (Audio::IsPractice()) {
    LoadBank(BANK_PRACTICE);
  } else {
    LoadBank(BANK_CROWD_LOOPS);
    LoadBank(BANK_REACTIONS);
    LoadBank(BANK_ELEMENTS_HOME);
    LoadBank(BANK_TRANSITION);
    // When both crowds come from the same region the home bank serves both, since PlaySfx picks
    // the element event by region and not by side.
    if (ctx.crowdBank[0] != ctx.crowdBank[1]) LoadBank(BANK_ELEMENTS_AWAY);
  }
  if (Audio::IsRaining()) LoadBank(BANK_RAIN);
  if (!Audio::IsDemo()) {
    LoadBank(BANK_CALLS_HOME);
    LoadBank(BANK_CALLS_AWAY);
  }
  LoadBank(BANK_PITCH);
  ResetMatch();
  for (const Audio::AudioEventUse& e : kCrowdEvents) Audio::RegisterMatchEvent(e.id, e.payloadSize, OnMatchEvent);
  reactions = CrowdReactions{};
  tracedIntensity = -1;
  shotTimer = 0;
  loopsStarted = 0;
  loadingCountdown = 100;
}

void SfxManager::Frame() {
  // A pause freezes the queue, counters and cooldowns together, so a delay resumes where it
  // stopped.
  if (paused) return;
  // Delayed sounds.
  for (Delayed& d : delayed) {
    if (d.id == 0) continue;
    if (--d.countdown <= 0) {
      // The entry is copied and its slot emptied before the sound is played, so the slot is
      // already free for a new delay.
      Delayed due = d;
      d = Delayed{};
      SetReactionCause(due.cause);
      PlaySfx(due.id, due.args[0], due.args[1], due.args[2], due.args[3]);
      SetReactionCause(0);
    }
  }
  const int32_t state = Audio::GameState();
  const int32_t homeShare = g_aiAudioContext.homeCrowdShare;
  auto playElements = [&] {
    // With a home share of 70, rolls 0 to 69 pick side 0 and 70 to 99 pick side 1.
    const int32_t side = int32_t(Audio::Random() % 100u) >= homeShare ? 1 : 0;
    PlaySfx(19, 0, side);
    elementsCounter = 0;
  };
  if (state == 9) {
    ++callCounter;
    ++elementsCounter;
    AiPlayer* holder = g_ballSim.holder;
    // Once over the period, a call waits for a holder and an even chance on each pass; the counter
    // is not reset until then. The crowd elements sit in the else branch, so they wait as well.
    if (callCounter > uint32_t(playerCallPeriod)) {
      if (Audio::Random() % 100u < 50u && holder) {
        int32_t distance = 0, pan = 0;
        const float* at = holder->actor ? &holder->actor->position.x : nullptr;
        Audio::ListenerPanDistance(at, &distance, &pan);
        const int side = holder->team && holder->team->index == 1 ? 1 : 0;
        const bool heard =
            side == 0 || !Audio::IsPractice() || (Audio::PracticeWord() == 1 && Audio::PracticeWord2() > 1);
        if (heard) PlaySfx(20, distance, 0, teamWords[2 + side]);
        callCounter = 0;
      }
    } else if (elementsCounter > uint32_t(elementsPeriod) && !Audio::IsPractice() && elementsOn) {
      playElements();
    }
  }
  if (state == 8 && (Audio::GameMode() == 7 || Audio::PracticeWord() == 0)) {
    ++callCounter;
    ++elementsCounter;
    // In this state both periods are halved: 420 becomes 210, so elements come on the 211th count
    // at the earliest. The call uses a fixed distance of 6000 and a country drawn by the home
    // share.
    if (callCounter > uint32_t(playerCallPeriod / 2)) {
      const int32_t country = int32_t(Audio::Random() % 100u) < homeShare ? teamWords[2] : teamWords[3];
      PlaySfx(20, 6000, 1, country);
      callCounter = 0;
    } else if (elementsCounter > uint32_t(elementsPeriod / 2) && elementsOn) {
      playElements();
    }
  }
  // The crowd's intensity follows the excitement.
  int32_t level = int32_t(Audio::GetExcitementLevel() * 100.0f);
  // The level 0 is replaced by 1: an excitement of 0.004 truncates to 0 and is sent as 1.
  if (level == 0) level = 1;
  Audio::SetMixTableEntry(29, level);
  if (tracedIntensity < 0 || std::abs(level - tracedIntensity) >= kIntensityTraceStep) {
    tracedIntensity = level;
    PRINT_printf(PRINT_CH_GENERAL, "Crowd: tick %d, gCrowdloop_Intensity %d\n", int(Audio::MatchTick()), int(level));
  }
  for (int i = 0; i < 2; ++i) {
    if (applauseTimers[i] > 0 && --applauseTimers[i] == 0 && applausePending[i]) {
      // The pending flag is cleared even if PlaySfx then drops the applause because of its
      // cooldown.
      applausePending[i] = 0;
      PlaySfx(22, 1);
    }
  }
  StartMatchLoops();
  // SetupMatch sets 100, so the loading music's bank goes on the hundredth pass after it and not
  // while the match is being set up.
  if (loadingCountdown > 0 && --loadingCountdown == 0 && BankLoaded(BANK_LOADING_MUSIC)) UnloadBank(BANK_LOADING_MUSIC);
  for (int32_t* counter : {&shotTimer, &reactionWindow, &ohCooldown, &applauseCooldown})
    if (*counter > 0) --*counter;
}

void SfxManager::UnloadMatch() {
  // Loops end before the banks they play from go, and the stream players stop before their memory
  // is freed.
  StopAllLoops();
  UnloadAllBanks();
  SND_stopstreamplayers();
  if (streamMemory_) MEM_free(streamMemory_);
  streamMemory_ = nullptr;
}

void SfxManager::Shutdown() {
  StopAllLoops();
  // Loops that the match's stop leaves running (menu loops, taunts) end here too.
  for (int type = 0; type < LOOP_SLOTS; ++type) StopLoop(type);
  UnloadAllBanks();
  SND_stopstreamplayers();
  if (streamMemory_) MEM_free(streamMemory_);
  streamMemory_ = nullptr;
  if (subscribed_) UnsubscribeVariable(SI_Element_On, &elementOn_);
  subscribed_ = false;
  // The module is unregistered while its image is still in place, so this comes before the freeing
  // below.
  if (registered_) VOKS_unregistermodule(moduleImage_);
  registered_ = false;
  // No handle may point into the image once it is freed.
  ForgetAll();
  if (moduleImage_) Audio::FreeLoaded(moduleImage_);
  moduleImage_ = nullptr;
  Audio::CloseArchive(&bankArchive_);
  Audio::CloseArchive(&streamArchive_);
}

// ---------------------------------------------------------------------------------------------------
// The flat operations

int PlaySfx(int id, int32_t a, int32_t b, int32_t c, int32_t d) {
  // The result is 0 when the effects are off, the id is unknown or a cooldown holds the sound
  // back, so 0 does not prove that something was heard.
  if (!Enabled()) return 0;
  SfxManager& m = SfxManager::Get();
  switch (id) {
    case 0: return postOnce(SI_sfx_kick, a, b, c);
    case 2: return postOnce(SI_sfx_bounce, a, b, c);
    case 3: return postOnce(SI_sfx_chest, a, b, c);
    case 4: return postOnce(SI_sfx_head, a, b, c, d);
    case 5: return postOnce(SI_sfx_catch, a, b, c);
    case 6: return postOnce(SI_sfx_net, a, b, c);
    case 7: return postOnce(SI_sfx_pass, a, b, c);
    case 8: return postOnce(SI_sfx_post, a, b, c);
    case 9: return postOnce(SI_sfx_punch, a, b, c, d);
    case 10: return postOnce(SI_sfx_slide, a, b);
    case 11: return postOnce(SI_sfx_trap, a, b, c);
    case 12: return postOnce(SI_sfx_whistle, a, b, c);
    case 13: return postOnce(SI_sfx_collision, a, b);
    case 19: {
      const int32_t bank = b == 0 || b == 1 ? g_aiAudioContext.crowdBank[b] : 0;
      // The region events must stay consecutive in the enumeration: bank 1 maps to the first, bank
      // 3 to two places after it.
      if (bank < 1 || bank > 11) return 0;
      return postOnce(SoundItemIndex(SI_elements_SubSaharanAfrica + bank - 1), a);
    }
    case 20:
      if (c < 0 || c > kPlayerCallLast) return 0;
      return postOnce(SoundItemIndex(SI_playercalls00 + c), a, b);
    case 21: return reaction(SI_Crowdevt_Cheer, a);
    case 22: {
      if (m.applauseCooldown != 0) return 0;
      // Counted down in Frame, so a second applause within 120 passes is dropped. It is set before
      // the post and holds even if that fails.
      m.applauseCooldown = 120;
      return reaction(SI_Crowdevt_Applause, a);
    }
    case 23: {
      int r = reaction(SI_Crowdevt_Boos, a);
      // Chants fade whether or not the boos could be posted.
      Audio::Chants::FadeForAction(false);
      return r;
    }
    case 25: {
      if (m.ohCooldown != 0 || Audio::GameState() != 9) return 0;
      m.ohCooldown = 50;
      return reaction(SI_Crowdevt_Oh_Short, a, b);
    }
    case 26: {
      int r = reaction(SI_Crowdevt_jeers, a);
      Audio::Chants::FadeForAction(false);
      return r;
    }
    case 29: return reaction(SI_crowdevt_multiplepasses, a);
    case 30: return reaction(SI_crowdevt_angry);
    case 34: {
      // A call into the module, not a post through postOnce: there is no carrier or instance to
      // release here.
      const int r = Call(SI_Crowdevt_Shot_BEGIN, a);
      if (r >= 0) traceReaction(SI_Crowdevt_Shot_BEGIN, a);
      return r;
    }
    case 36: return Call(SI_pause_BEGIN);
    case 37: return Call(SI_pause_END);
    case 38: return Call(SI_ducker_BEGIN);
    case 39: return Call(SI_ducker_END);
    case 40: return Call(SI_Crowdevt_HomeGoal_BEGIN, a);
    case 41: return Call(SI_Crowdevt_HomeGoal_END);
    case 44: return Call(SI_FE_Globe_BEGIN);
    case 45: return Call(SI_FE_Globe_END);
    case 47: return postOnce(SI_ZV_NIS_BOOM);
    case 48: return postOnce(SI_ZV_NIS_ACTION);
    default: return 0;
  }
}

// The cause stays set until changed, so a caller must put it back to 0, as Frame does after a
// delayed sound.
void SetReactionCause(int32_t matchEvent) { g_reactionCause = matchEvent; }
int32_t ReactionCause() { return g_reactionCause; }

void PlaySfxDelayed(float seconds, int id, int32_t a, int32_t b, int32_t c, int32_t d) {
  // Id 0 marks an empty slot in the queue, so that sound cannot be delayed.
  if (!Enabled() || id == 0) return;
  // 50 frames to the second: 0.5 s waits 25 frames. A delay under 0.02 s, less than one frame, is
  // dropped too and not played at once.
  const float f = seconds * 50.0f;
  // A delay that is not a number, or too long to count, is not queued.
  if (!(f >= 1.0f && f < 2147483520.0f)) return;
  const int32_t frames = int32_t(f);
  // The first free slot takes the sound; with none free it is dropped without notice.
  for (SfxManager::Delayed& slot : SfxManager::Get().delayed) {
    if (slot.id != 0) continue;
    slot = SfxManager::Delayed{frames, id, {a, b, c, d}, g_reactionCause};
    return;
  }
}

void StartCrowdBeds() {
  StartLoop(LOOP_CROWD_RAM, Audio::ScaleExcitement(0, 2));
  StartLoop(LOOP_CROWD_STREAM, Audio::ScaleExcitement(0, 2));
}

void StartLoop(int type, int32_t a, int32_t b) {
  if (!Enabled()) return;
  const LoopRow* row = loopRow(type);
  if (!row) return;
  AemsEvent*& slot = SfxManager::Get().loops[type];
  // A running loop is left as it is and the new arguments are ignored; to change them, stop it
  // first.
  if (slot) return;
  if (row->first != SI_COUNT) Call(row->first, a);
  auto* event = static_cast<AemsEvent*>(VOKS_alloc(sizeof(AemsEvent)));
  if (!event) return;
  const int r = Post(event, row->event, row->args > 0 ? a : 0, row->args > 1 ? b : 0);
  // Kept even when the post fails, so StopLoop can free the carrier; until then the type counts as
  // running.
  slot = event;
  // The crowd's roar at a goal for it is a loop of its own, traced as a reaction.
  if (type == LOOP_HOME_GOAL && r >= 0) traceReaction(row->event, a);
}

void StopLoop(int type) {
  if (!Enabled() || type < 0 || type >= LOOP_SLOTS) return;
  AemsEvent*& slot = SfxManager::Get().loops[type];
  // An empty slot ends here, so the closing function runs only for a loop that has a carrier.
  if (!slot) return;
  releaseLoop(slot);
  const LoopRow* row = loopRow(type);
  if (row && row->then != SI_COUNT) Call(row->then);
}

void StopAllLoops() {
  if (!Enabled()) return;
  StopLoop(LOOP_DUCKER);
  // Called whether or not a ducker or pause was active, so that neither effect outlasts the loops.
  Call(SI_ducker_END);
  Call(SI_pause_END);
  for (int type : {LOOP_LOADING_MUSIC, LOOP_CROWD_RAM, LOOP_CROWD_STREAM, LOOP_RAIN, LOOP_HOME_GOAL, LOOP_PRACTICE,
                   LOOP_NIS_ARGUE, LOOP_NIS_CELEBRATE})
    StopLoop(type);
}

void PlayFrontEndSfx(int n) {
  if (!Enabled() || n < 0 || n > 20) return;
  // Number 17 is a loop and goes on until its slot is stopped; the others are posted once.
  if (n == 17) {
    StartLoop(LOOP_GLOBE);
    return;
  }
  if (kFrontEndSounds[n] != SI_COUNT) postOnce(kFrontEndSounds[n]);
}

void SetMasterVolume(int32_t percent) {
  SfxManager& m = SfxManager::Get();
  // Kept for SetMixEntry, which scales entry 0 by it again. At 50 percent a table entry of 20000
  // goes out as 10000.
  m.masterFactor = float(percent) * 0.01f;
  // The option scales the table's "MASTER_MAIN" as every application of the table does.
  SetVariable(SI_gMaster_volume, int32_t(float(Audio::GetMixTableEntry(0)) * m.masterFactor));
}

int SetMixEntry(int index, int32_t value) {
  if (!Enabled() || index < 0 || index >= kMixEntries) return 0;
  const MixEntry& e = kMixTable[index];
  if (e.item == SI_COUNT) return 0;
  if (index == 0) value = int32_t(float(value) * SfxManager::Get().masterFactor);
  return SetVariable(e.item, value);
}

void ResetMatch() {
  if (Enabled()) SfxManager::Get().ResetMatch();
}

void Pause() {
  if (!Enabled()) return;
  SfxManager::Get().paused = 1;
  Call(SI_pause_BEGIN);
}

void Resume() {
  if (!Enabled()) return;
  Call(SI_pause_END);
  SfxManager::Get().paused = 0;
}

void FocusPause() {
  if (Enabled()) Call(SI_pause_BEGIN);
}

void FocusResume() {
  // If the game was paused when focus left, regaining focus leaves the pause in force until
  // Resume.
  if (Enabled() && !SfxManager::Get().paused) Call(SI_pause_END);
}

void Boo() {
  if (Enabled()) PlaySfx(23, 0);
}

void LoadFrontEndBank() {
  if (Enabled()) SfxManager::Get().LoadBank(BANK_FRONT_END);
}

void UnloadFrontEndBank() {
  if (Enabled()) SfxManager::Get().UnloadBank(BANK_FRONT_END);
}

int PlaySfxGuarded(int id, int32_t a, int32_t b, int32_t c, int32_t d) {
  if (!Enabled()) return 0;
  return PlaySfx(id, a, b, c, d);
}

void StartLoopGuarded(int type) {
  if (Enabled()) StartLoop(type);
}

void StopLoopGuarded(int type) {
  if (Enabled()) StopLoop(type);
}

void UnloadMatch() {
  if (!Enabled()) return;
  SfxManager::Get().UnloadMatch();
}

void Shutdown() {
  // With the switch off nothing is released, so it must still be on when this is called.
  if (Enabled()) SfxManager::Get().Shutdown();
}

void StartLoadingMusic(int32_t volume) {
  if (!Enabled()) return;
  SfxManager& m = SfxManager::Get();
  // Loaded first because the loop plays from this bank, and the volume is set before the loop
  // starts. If the bank is still loaded, its random pick is kept.
  m.LoadBank(BANK_LOADING_MUSIC);
  SetVariable(SI_gMusic_loadloop_volume, volume);
  StartLoop(LOOP_LOADING_MUSIC);
}

void StopLoadingMusic() {
  // Ends the loop alone; the bank is unloaded by Frame's countdown or with the match.
  if (Enabled()) StopLoop(LOOP_LOADING_MUSIC);
}

void StartCounter() {
  if (Enabled()) StartLoop(LOOP_COUNTER);
}

void StopCounter() {
  if (Enabled()) StopLoop(LOOP_COUNTER);
}

void SetupMatchGuarded(int32_t homeAsset, int32_t awayAsset, int32_t homeCountry, int32_t awayCountry) {
  if (Enabled()) SfxManager::Get().SetupMatch(homeAsset, awayAsset, homeCountry, awayCountry);
}


}  // namespace Aems
