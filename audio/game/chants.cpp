/*
 * Plays the crowd's chants during a match on two streams, one for the home side and one that the
 * away side shares with the music. Records read from a table are sorted for each match into lists
 * per side, which hold indices into that table, so the table has to be loaded before the match is
 * set up. Match events either play a chant at once or note a pending one and start a fade. The
 * regular update finishes the fade, plays what is pending and otherwise picks chants by score and
 * clock.
 */
#include "audio/game/chants.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/game/audio_files.h"
#include "audio/game/audio_system.h"
#include "audio/game/interface.h"
#include "audio/game/match_events.h"
#include "audio/game/music_player.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "database/match_squads.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/match_events.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/squads/team_sheet.h"
#include "platform/core/sys.h"

namespace Audio {

namespace {

Tunable<int32_t> kHomePercentage{"CHANTS_HOME_PERCENTAGE"};
Tunable<int32_t> kMotivPercentage{"CHANTS_MOTIV_PERCENTAGE"};
Tunable<int32_t> kFadeOut{"CHANT_STREAM_FADE_OUT"};
Tunable<int32_t> kMotivationalSpread{"CHANTS_MOTIVATIONAL_SPREAD"};
Tunable<int32_t> kHomeDrownsAway{"CHANTS_HOME_DROWNS_AWAY_PERCENTAGE"};
Tunable<int32_t> kAnthemBoost{"CHANTS_ANTHEM_BOOST"};
Tunable<int32_t> kFrequencyFinalGame{"CHANTS_FREQUENCY_ZV_FINAL_GAME"};
Tunable<int32_t> kFrequencyFinals{"CHANTS_FREQUENCY_ZV_FINALS"};
Tunable<int32_t> kFrequencyQualifiers{"CHANTS_FREQUENCY_QUALIFIERS"};
Tunable<int32_t> kFrequencyDefault{"CHANTS_FREQUENCY_DEFAULT"};
Tunable<int32_t> kHomeVolume{"CHANTS_HOME_VOLUME"};
Tunable<int32_t> kAwayVolume{"CHANTS_AWAY_VOLUME"};
Tunable<int32_t> kIntroDucker{"CHANTS_INTRO_DUCKER"};
Tunable<int32_t> kIngameDucker{"CHANTS_INGAME_DUCKER"};
Tunable<int32_t> kDuckerRamp{"CHANTS_DUCKER_RAMPTIME"};

// How near its end, in milliseconds, a stream must be before another chant may follow. Callers
// test both streams together, so a long song on one side also holds back the other.
constexpr int32_t kNearEndMs = 500;

// The lists with a meaning of their own.
enum : int32_t {
  LIST_GENERAL = 0,
  LIST_LATE = 1,
  LIST_MOTIVATIONAL = 2,
  // Lists 3, 4 and 5 are reached by adding the home goals less one to this value, so the three
  // have to stay consecutive.
  LIST_LEAD_1 = 3,
  LIST_SONG = 6,
  LIST_LEAD = 7,
  LIST_BIG_LEAD = 8,
  LIST_SAME_IDENTITY = 9,
  LIST_FIRST = 10,
  LIST_FOUL = 11,
  LIST_GOAL = 12,
  // Filled by the record's kind, not by its list number: a player record lands here whatever list
  // it names, as a sheet record lands in LIST_ANTHEM.
  LIST_PLAYER = 13,
  LIST_GENERAL_2 = 15,
  LIST_BOTH_78 = 16,
  LIST_ANTHEM = 17,
  LIST_OPENING = 18,
  LIST_FINAL = 19,
  LIST_SPECIAL = 20,
  // Exists as a number in the table only. sortRecord puts these records into LIST_SPECIAL, so this
  // list itself stays empty.
  LIST_SPECIAL_FINAL = 21,
};

// Each entry gives an event and its payload size for registration. OnEvent casts the payload by
// event id alone, so a changed size here has to go with the struct or word read in the matching
// case.
const AudioEventUse kChantEvents[] = {
    {MEV_CUTSCENE_SKIPPED, 0},   {MEV_KICKOFF_TAKEN, 4},   {MEV_PERIOD_START, 8},        {MEV_FOUL_DECISION, 64},
    {MEV_OFFSIDE_WHISTLE, 76},   {MEV_GOAL, 24},           {MEV_PERIOD_ENDED, 16},       {MEV_PRESENTATION_STEP, 4},
    {MEV_PLAYER_GOING_OFF, 76},  {MEV_PERIOD_ENDING, 16},  {MEV_COMMENTARY_AUDIBLE, 0},  {MEV_COMMENTARY_FINISHED, 0},
};

bool on() { return GetSwitches().chants != 0; }
int32_t fadeOutMs() { return kFadeOut.Get(); }
int32_t period() { return g_aiEngine.clock.currentPeriod; }

// Whether a name may become the member "<name>.asf" of the chant archive.
bool usableName(const char* name) {
  if (!name[0] || std::strstr(name, "..")) return false;
  for (const char* c = name; *c; ++c)
    if (*c == '/' || *c == '\\' || *c == ':' || *c == '|') return false;
  return true;
}

// Builds the value byte by byte, low byte first, so neither the alignment of the image nor the
// byte order of the machine matters.
int32_t rd32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}
// The result is signed: the bytes FF FF give -1, which is why the parser also tests a list number
// against zero.
int16_t rd16(const uint8_t* p) { return int16_t(uint16_t(p[0]) | uint16_t(p[1] << 8)); }

// The side a goal counts for: the scorer's own side, or the other one for an own goal; the record's
// home byte when the scorer has no team.
int32_t goalSide(const GoalRecord* g) {
  // A normal goal by side 0 compares true with false and gives 0; an own goal by side 0 compares
  // true with true and gives 1.
  const int32_t team = AiAUDIO_teamof(g->scorer);
  if (team >= 0) return (team == 0) != (g->ownGoal != 0) ? 0 : 1;
  return g->scorerIsHome ? 0 : 1;
}

// The speech-name number of a squad entry: the player id when his name is recorded, else none.
int32_t speechNumber(const TeamSheetPlayer& e) { return e.originalName ? e.playerId : 0; }

bool ballBetweenPenaltyAreas() {
  return std::fabs(g_ballSim.livePos.z) < g_fieldGeometry.halfLength - g_fieldGeometry.penaltyAreaDepth;
}

void onEvent(int32_t id, void* payload) { Chants::Get().OnEvent(id, payload); }

}  // namespace

// Turns the raw image into records of fixed size: a 4-byte key, a 2-byte kind, a 2-byte list and
// then the name. A null image gives an empty table, and leftover bytes too few for a whole record
// are ignored.
std::vector<ChantRecord> CHANTS_parse(const uint8_t* image, size_t bytes, int32_t* skipped) {
  std::vector<ChantRecord> out;
  int32_t bad = 0;
  const size_t n = image ? bytes / kChantRecordBytes : 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* r = image + i * kChantRecordBytes;
    ChantRecord c{};
    c.key = rd32(r);
    c.kind = rd16(r + 4);
    c.list = rd16(r + 6);
    // The name is copied only when a zero byte lies within its field; the test below then rejects
    // an unterminated one before usableName would read it as a string.
    const bool terminated = std::memchr(r + 8, 0, sizeof c.name) != nullptr;
    if (terminated) std::memcpy(c.name, r + 8, sizeof c.name);
    if (!terminated || c.list < 0 || c.list >= kChantLists || !usableName(c.name)) {
      // A bad record is dropped and counted, and the ones after it are still read, since each
      // start is computed from the index and not from the record before.
      ++bad;
      continue;
    }
    out.push_back(c);
  }
  if (skipped) *skipped = bad;
  return out;
}

Chants& Chants::Get() {
  static Chants chants;
  return chants;
}

bool Chants::SongHoldsShared() { return MusicPlayer::Get().HoldsStream(); }
StreamChannel& Chants::SharedStream() { return MusicPlayer::Get().Stream(); }

int32_t Chants::Count(int32_t team, int32_t list) const {
  if (team < 0 || team > 1 || list < 0 || list >= kChantLists) return 0;
  return counts_[team][list];
}

// Answers -1 for a team, list or position out of range; Count has already turned a bad team or
// list into a length of 0.
int32_t Chants::Entry(int32_t team, int32_t list, int32_t i) const {
  return i >= 0 && i < Count(team, list) ? lists_[team][list][i] : -1;
}

// Replaces the records without touching the sorted lists, whose indices still refer to the old
// table until SortRecords runs again.
void Chants::SetTable(const uint8_t* image, size_t bytes) {
  int32_t skipped = 0;
  records_ = CHANTS_parse(image, bytes, &skipped);
  if (skipped > 0) PRINT_alert("Audio: %d record(s) of \"chants.bin\" skipped\n", int(skipped));
  // Indices are kept in 16 bits.
  if (records_.size() > 0x7FFF) records_.resize(0x7FFF);
}

void Chants::init() {
  if (!on()) return;
  // The handle is -1 while the archive is closed, so a second init keeps the one already open.
  if (archive_ == -1) archive_ = OpenArchive("chants.big", 0);
  uint32_t size = 0;
  void* image = LoadFromAudioBig("chants.bin", 0, &size);
  // A missing file is passed on as null with size 0, which leaves an empty table and so a silent
  // crowd.
  SetTable(static_cast<const uint8_t*>(image), image ? size : 0);
  if (image) FreeLoaded(image);
  // The tunables are percentages and the duckers are factors: 60 becomes 0.6, which levelOf
  // multiplies into the volume.
  introDucker_ = float(kIntroDucker.Get()) * 0.01f;
  ingameDucker_ = float(kIngameDucker.Get()) * 0.01f;
}

// ---------------------------------------------------------------------------------------------------
// Sorting

bool Chants::sortRecord(int32_t index) {
  const ChantRecord& r = records_[size_t(index)];
  auto add = [&](int32_t team, int32_t list) {
    int32_t& n = counts_[team][list];
    // A full list drops further records silently, which keeps the count within the array;
    // runPending relies on that bound for its own array.
    if (n < kChantListEntries) lists_[team][list][n++] = int16_t(index);
  };
  const AiAudioTournamentContext& c = g_aiAudioContext;
  if (r.list == LIST_FINAL) {
    if (c.finalGame) add(0, LIST_FINAL);
    return true;
  }
  if (r.list == LIST_SPECIAL) {
    if (!c.finalGame && !c.specialOccasion) add(0, LIST_SPECIAL);
    return true;
  }
  if (r.list == LIST_SPECIAL_FINAL) {
    // Lists 20 and 21 exclude each other: a final or special occasion takes the records of 21, any
    // other match those of 20, and both end up in LIST_SPECIAL so the player of that list need not
    // ask which.
    if (c.finalGame || c.specialOccasion) add(0, LIST_SPECIAL);
    return true;
  }
  switch (r.kind) {
    case CHANT_TEAM:
    case CHANT_COUNTRY:
      // Both sides are tried, so a record goes into both sides' lists when the two share the same
      // team or country.
      for (int32_t t = 0; t < 2; ++t) {
        const bool mine = r.kind == CHANT_TEAM ? r.key == teamAsset_[t] : r.key == teamIndex_[t];
        if (!mine) continue;
        if (r.kind == CHANT_COUNTRY && (r.list == LIST_LATE || r.list == LIST_SONG)) {
          // A side's own song or late chant is sung in place of its country's.
          bool hasTeamChant = false;
          // Looks only at what has been sorted so far. A team's record therefore displaces its
          // country's only if it stands earlier in the table.
          for (int32_t i = 0; i < counts_[t][r.list]; ++i)
            hasTeamChant = hasTeamChant || records_[size_t(lists_[t][r.list][i])].kind == CHANT_TEAM;
          if (hasTeamChant) continue;
        }
        add(t, r.list);
      }
      return true;
    case CHANT_PLAYER:
      for (int32_t t = 0; t < 2; ++t) {
        TeamSheet* sheet = TEAMSHEET_get(t);
        // Key 0 has to be refused because speechNumber gives 0 for a player without a recorded
        // name, and such a record would match him.
        if (!sheet || r.key == 0) continue;
        bool found = false;
        for (int32_t i = 0; i < sheet->Count() && !found; ++i) found = speechNumber(sheet->players[i]) == r.key;
        if (found) add(t, LIST_PLAYER);
      }
      return true;
    case CHANT_SHEET:
      for (int32_t t = 0; t < 2; ++t)
        if (r.key == sheetKey_[t]) add(t, LIST_ANTHEM);
      return true;
    default:
      return false;
  }
}

void Chants::SortRecords(int32_t homeAsset, int32_t awayAsset, int32_t homeIndex, int32_t awayIndex,
                         int32_t homeSheetKey, int32_t awaySheetKey) {
  teamAsset_[0] = homeAsset;
  teamAsset_[1] = awayAsset;
  teamIndex_[0] = homeIndex;
  teamIndex_[1] = awayIndex;
  sheetKey_[0] = homeSheetKey;
  sheetKey_[1] = awaySheetKey;
  // The counts must start from zero, as sortRecord appends; without this a second match would keep
  // the chants of the first.
  std::memset(counts_, 0, sizeof counts_);
  std::memset(lists_, 0, sizeof lists_);
  for (int32_t i = 0; i < int32_t(records_.size()); ++i) sortRecord(i);
  // The away crowd's kick-off song is the home supporters' song, sung back at them; entries past the
  // home list's count hold no song, so the away count is kept to it.
  std::memcpy(lists_[1][LIST_SONG], lists_[0][LIST_SONG], sizeof lists_[0][LIST_SONG]);
  // With 2 home songs and 3 of the away side's own, the away count becomes 2; with 3 and 1 it
  // stays 1, and an away side with no song of its own still has none.
  if (counts_[1][LIST_SONG] > counts_[0][LIST_SONG]) counts_[1][LIST_SONG] = counts_[0][LIST_SONG];
}

// ---------------------------------------------------------------------------------------------------
// Match set-up and life cycle

void Chants::setupMatch(int32_t homeAsset, int32_t awayAsset, int32_t homeIndex, int32_t awayIndex, int32_t homeSheetKey,
                        int32_t awaySheetKey) {
  if (!on()) return;
  // In practice the lists are emptied and the match is marked off, which makes update and OnEvent
  // return early; no streams are opened and no events registered on this path.
  if (IsPractice()) {
    std::memset(counts_, 0, sizeof counts_);
    offForMatch = true;
    return;
  }
  both78 = homeSheetKey == 78 && awaySheetKey == 78;
  competition = g_aiAudioContext.matchType == 1;
  awayVolumeAtHome = g_aiAudioContext.important && !DB::GetMatchDataProvider()->Values().homeStadium;
  // Cleared here because reset leaves it alone.
  important = false;
  if (!home_.IsOpen()) home_.Create("Home Chants Stream", 5, 75, 0x28000, 0);
  if (!SharedStream().IsOpen()) SharedStream().Create("Shared Stream", 5, 75, 0x28000, 0);
  SortRecords(homeAsset, awayAsset, homeIndex, awayIndex, homeSheetKey, awaySheetKey);
  // Comes after the sort and before the match is marked on, so the first update finds stopped
  // streams and a fresh interval.
  reset();
  offForMatch = false;
  for (const AudioEventUse& e : kChantEvents) RegisterMatchEvent(e.id, e.payloadSize, onEvent);
}

// Leaves the pending goal and the kick-off song as they are: the period start calls this right
// after setting kickOffSong, and that song must survive.
void Chants::clearPending() {
  motivational = bigLead = lead = sameIdentity = foul = Pending{};
}

void Chants::reset() {
  if (!on()) return;
  home_.Stop();
  stopShared();
  paused = anthemMode = presentationChant = list20Chant = penaltySong = false;
  openingArmed = firstChantDone = lateChantDone = drownDone = false;
  fade = FADE_NONE;
  // The first scheduled chant waits 400 updates instead of the full interval; schedule replaces
  // the value once it has acted.
  delay = 400;
  sincePeriodStart = sinceLastChant = inPlayUpdates = stopCountdown = 0;
  alternation = 0;
  lastGoalSide = -1;
  duck = 1.0f;
  kickOffSong = false;
  clearPending();
  goal = Pending{};
  goalScorer = 0;
  computeInterval();
}

// Closes the home stream only. The shared one is merely stopped, since the music player may still
// use it.
void Chants::endMatch() {
  if (!on()) return;
  std::memset(counts_, 0, sizeof counts_);
  home_.Stop();
  stopShared();
  home_.Close();
  offForMatch = true;
}

void Chants::unload() {
  if (!on()) return;
  stop();
  home_.Close();
  // The shared stream is the music's; it is closed here only when no music player opened it.
  if (!MusicOn()) SharedStream().Close();
  records_.clear();
  std::memset(counts_, 0, sizeof counts_);
  CloseArchive(&archive_);
  offForMatch = true;
}

void Chants::stop() {
  if (!on()) return;
  // While paused, update goes on with its counters and any fade but starts nothing; resume clears
  // the flag without restarting the chant that was cut.
  paused = true;
  home_.Stop();
  stopShared();
  fade = FADE_NONE;
}

void Chants::resume() {
  if (on()) paused = false;
}

// Works out how many updates lie between scheduled chants. It runs again at each period start
// because the period length feeds into it.
void Chants::computeInterval() {
  const AiAudioTournamentContext& c = g_aiAudioContext;
  int32_t frequency = kFrequencyDefault.Get();
  if (c.finalGame) frequency = kFrequencyFinalGame.Get();
  else if (c.gameMode == 9) frequency = kFrequencyFinals.Get();
  else if (c.gameMode >= 1 && c.gameMode <= 8) frequency = kFrequencyQualifiers.Get();
  // Guards the division below against a tunable of zero or less.
  if (frequency < 1) frequency = 50;
  const int32_t seconds = g_aiEngine.clock.periodLength > 0 ? g_aiEngine.clock.periodLength : 0;
  // The division comes first and drops the remainder: a period of 2700 seconds at frequency 50
  // gives 54, times 50 is 2700, plus 1200 makes 3900 updates. With no period length yet the
  // interval is 1200.
  interval = seconds / frequency * 50 + 1200;
}

// ---------------------------------------------------------------------------------------------------
// Streams and levels

void Chants::stopShared() {
  if (!SongHoldsShared()) SharedStream().Stop();
}

// Scales a base volume by the side's percentage and the current duck factor. A volume of 80 at 50
// percent, ducked to 0.5, gives 20. The home stream takes the away percentage when
// awayVolumeAtHome is set.
int32_t Chants::levelOf(bool shared, int32_t volume) const {
  const int32_t percent = shared || awayVolumeAtHome ? kAwayVolume.Get() : kHomeVolume.Get();
  return int32_t(float(volume) * float(percent) * duck / 100.0f);
}

void Chants::applyLevels(int32_t rampMs) {
  home_.SetVolume(levelOf(false, homeBase_), rampMs);
  if (!SongHoldsShared()) SharedStream().SetVolume(levelOf(true, sharedBase_), rampMs);
}

void Chants::setVolume(int32_t volume, int32_t rampMs) {
  if (!on()) return;
  homeVolume = sharedVolume = loudVolume = volume;
  // During a fade the levels are left alone: a new ramp would raise the streams again, and update
  // would go on waiting for them to reach zero.
  if (fade == FADE_NONE) applyLevels(rampMs);
}

// Only starts the ramp and records which fade is running. The streams are stopped later by update,
// once their volume is 0, and until then no pending or scheduled chant starts.
void Chants::fadeStreams(int32_t ms, int32_t state) {
  home_.SetVolume(0, ms);
  if (!SongHoldsShared()) SharedStream().SetVolume(0, ms);
  fade = state;
}

void Chants::fadeShared(int32_t ms) {
  if (SongHoldsShared()) return;
  SharedStream().SetVolume(0, ms);
  // A fade already under way keeps its state, since it may cover the home stream too or have a
  // special start waiting behind it.
  if (fade == FADE_NONE) fade = FADE_SHARED;
}

// Quietens the crowd for play near either goal: with a half length of 5250 and a penalty area 1650
// deep, the ball must be at least 3600 from the centre along z. A forced call skips that test.
void Chants::fadeForAction(bool forced) {
  if (!on() || offForMatch) return;
  const bool nearGoalLine = std::fabs(g_ballSim.livePos.z) >= g_fieldGeometry.halfLength - g_fieldGeometry.penaltyAreaDepth;
  if (!forced && !nearGoalLine) return;
  fadeStreams(3 * fadeOutMs(), FADE_BOTH);
  // Starting the count again keeps schedule from bringing a chant straight back, unless the delay
  // is 0.
  sinceLastChant = 0;
}

void Chants::fadeAll() {
  if (!on() || offForMatch) return;
  fadeStreams(fadeOutMs(), FADE_BOTH);
}

// Puts one record on a stream at its level. It returns false when the index is out of range, the
// music holds the shared stream, the path does not fit or the stream refuses it.
bool Chants::playRecord(int32_t record, bool shared, bool loud) {
  if (record < 0 || record >= int32_t(records_.size())) return false;
  if (shared && SongHoldsShared()) return false;
  StreamChannel& stream = shared ? SharedStream() : home_;
  int32_t volume;
  if (shared) {
    volume = loud ? loudVolume : sharedVolume;
  } else if (loud) {
    volume = loudVolume;
  } else if (anthemMode) {
    // The boost is a percentage on top: a volume of 80 with a boost of 25 gives 100. It applies to
    // the home stream only.
    volume = loudVolume * (100 + kAnthemBoost.Get()) / 100;
  } else {
    volume = homeVolume;
  }
  (shared ? sharedBase_ : homeBase_) = volume;
  // The base is stored without the duck factor, so applyLevels can work out the level again when
  // commentary starts or ends in the middle of a chant.
  stream.SetVolume(levelOf(shared, volume), 0);
  char member[24];
  std::snprintf(member, sizeof member, "%s.asf", records_[size_t(record)].name);
  char path[kPathSize];
  if (!MemberPath("chants.big", member, path, sizeof path)) return false;
  if (!stream.Queue(path, 0)) return false;
  // The trace of what the crowd sings, for hearing a match without hearing it (PRINT_CHANNEL=general).
  PRINT_printf(PRINT_CH_GENERAL, "Chant: tick %d, %s on the %s stream\n", int(MatchTick()), records_[size_t(record)].name,
               shared ? "shared" : "home");
  return true;
}

bool Chants::play(int32_t team, int32_t list, bool shared, bool loud) {
  const int32_t n = Count(team, list);
  // Also protects the modulo below from a zero divisor, and no random number is drawn for an empty
  // list.
  if (n <= 0) return false;
  return playRecord(lists_[team][list][Random() % uint32_t(n)], shared, loud);
}

// Plays from one of the two general lists, taking turns between them and falling back to the other
// when the preferred one is empty. Unless forced, it answers false while either stream still has
// more than the last 500 ms to go, so schedule tries again at the next update.
bool Chants::general(int32_t team, bool forced) {
  if (period() > 3) return false;
  if (!forced && !(home_.IsNearEnd(kNearEndMs) && SharedStream().IsNearEnd(kNearEndMs))) return false;
  const int32_t order[2] = {alternation == 0 ? LIST_GENERAL : LIST_GENERAL_2, alternation == 0 ? LIST_GENERAL_2 : LIST_GENERAL};
  bool played = false;
  for (int32_t list : order) {
    if (Count(team, list) == 0) continue;
    played = play(team, list, team == 1, false);
    break;
  }
  if (Count(team, LIST_GENERAL) + Count(team, LIST_GENERAL_2) == 0) return false;
  // With a single chant in the first list, that list keeps its turn on 66 draws in a hundred;
  // otherwise the turn passes on, even if the stream refused the chant.
  const bool stay = Count(team, LIST_GENERAL) == 1 && alternation == 0 && Chance(66);
  if (!stay) alternation ^= 1;
  return played;
}

void Chants::specialStart(bool withLateChant) {
  if (withLateChant) play(0, LIST_LATE, false, false);
  general(0, true);
  general(1, true);
}

// ---------------------------------------------------------------------------------------------------
// Per update

void Chants::runPending() {
  if (period() > 3) return;
  if (kickOffSong) {
    kickOffSong = false;
    play(1, LIST_SONG, true, false);
    return;
  }
  if (motivational.on) {
    // Unlike the others, this one waits for both streams to run out, and by returning it holds
    // back everything below it meanwhile.
    if (!(home_.IsNearEnd(kNearEndMs) && SharedStream().IsNearEnd(kNearEndMs))) return;
    motivational.on = false;
    play(motivational.team, LIST_MOTIVATIONAL, motivational.team == 1, false);
    return;
  }
  for (auto [p, list] : {std::pair<Pending*, int32_t>{&bigLead, LIST_BIG_LEAD}, {&lead, LIST_LEAD},
                         {&sameIdentity, LIST_SAME_IDENTITY}, {&foul, LIST_FOUL}}) {
    if (!p->on) continue;
    p->on = false;
    play(p->team, list, p->team == 1, false);
    return;
  }
  if (goal.on) {
    goal.on = false;
    const int32_t team = goal.team;
    if (goalScorer != 0) {
      // Collects the chants about the scorer, to choose among them at random. The array cannot
      // overflow, as a list never holds more than kChantListEntries.
      int32_t mine[kChantListEntries];
      int32_t n = 0;
      for (int32_t i = 0; i < Count(team, LIST_PLAYER); ++i)
        if (records_[size_t(lists_[team][LIST_PLAYER][i])].key == goalScorer) mine[n++] = lists_[team][LIST_PLAYER][i];
      if (n > 0) playRecord(mine[Random() % uint32_t(n)], team == 1, false);
    }
    // Follows the scorer's chant on the same stream, so a goal can queue two: his own and then the
    // side's goal chant, or a general one if that list is empty.
    if (Count(team, LIST_GOAL) > 0) play(team, LIST_GOAL, team == 1, false);
    else general(team, true);
  }
}

// Chooses a chant from the state of the match while the ball is in play away from the goals. The
// side is drawn afresh at every call, so the situation is always judged from the drawn side's
// view.
void Chants::schedule() {
  const int32_t team = Chance(kHomePercentage.Get()) ? 0 : 1;
  const int32_t other = 1 - team;
  const int32_t mine = AiAUDIO_goals(team), theirs = AiAUDIO_goals(other);
  const AiClock& clock = g_aiEngine.clock;
  const bool secondHalfOfPeriod = clock.periodLength > 0 && clock.periodSeconds * 2 >= clock.periodLength;
  const bool bigLeadNow = clock.currentPeriod == 1 && secondHalfOfPeriod && mine - theirs > 2;
  // A level score counts as well: at 1-1 the difference is 0, which lies in the range 0 to 2.
  const bool leadNow = secondHalfOfPeriod && mine - theirs >= 0 && mine - theirs <= 2 && Count(team, LIST_LEAD) > 0;
  const bool sameNow = team == 1 && clock.periodLength > 0 && clock.periodSeconds * 4 >= clock.periodLength &&
                       sheetKey_[0] == sheetKey_[1];
  // A delay of 0 lets the test below pass at the next update, because update raises sinceLastChant
  // before it calls here.
  if (bigLeadNow || leadNow || sameNow || important) delay = 0;
  if (sinceLastChant <= delay) return;
  bool acted = true;
  if (!lateChantDone && AiAUDIO_matchminute() >= 85 && AiAUDIO_goals(0) > AiAUDIO_goals(1)) {
    // Set before the draw, so the late chant gets one chance in a match and is not drawn for again
    // at every update from minute 85.
    lateChantDone = true;
    if (Chance(75)) play(0, LIST_LATE, false, false);
  } else if (theirs - mine >= kMotivationalSpread.Get() && theirs > mine) {
    if (Chance(kMotivPercentage.Get())) motivational = {true, team};
  } else if (bigLeadNow || leadNow || sameNow) {
    // The situation holds at every update, and with it the delay of 0: the chant it calls for waits, as a
    // general chant does, until the one being sung is within 500 ms of its end. Made pending at once, it
    // would fade the streams and start again at each update, and the crowd would sing only its first note.
    if (!(home_.IsNearEnd(kNearEndMs) && SharedStream().IsNearEnd(kNearEndMs))) return;
    (bigLeadNow ? bigLead : leadNow ? lead : sameIdentity) = {true, team};
    fadeStreams(fadeOutMs(), FADE_BOTH);
  } else if (!firstChantDone && Chance(50)) {
    firstChantDone = true;
    play(team, LIST_FIRST, team == 1, false);
  } else {
    // A refusal leaves the counter and the delay as they are, so the attempt is repeated at each
    // update until the streams are nearly done. The other branches count as acted even when their
    // draw fails.
    acted = general(team, false);
  }
  if (acted) {
    sinceLastChant = 0;
    delay = interval;
  }
}

void Chants::update() {
  if (!on()) return;
  // Counted down before the check on the music, because this is what stops the music; behind that
  // check it would never run while a song holds the stream.
  if (stopCountdown > 0 && --stopCountdown == 0) {
    Audio::StopMusic();
    stopShared();
    fade = FADE_NONE;
  }
  // The counters below stand still while music holds the shared stream, so that time does not
  // count towards the next chant.
  if (SongHoldsShared() || offForMatch) return;
  ++sincePeriodStart;
  ++sinceLastChant;
  StreamChannel& shared = SharedStream();
  switch (fade) {
    case FADE_BOTH:
      if (home_.GetVolume() != 0 || shared.GetVolume() != 0) return;
      home_.Stop();
      shared.Stop();
      fade = FADE_NONE;
      break;
    case FADE_HOME:
      if (home_.GetVolume() != 0) return;
      home_.Stop();
      fade = FADE_NONE;
      break;
    case FADE_SHARED:
      if (shared.GetVolume() != 0) return;
      shared.Stop();
      fade = FADE_NONE;
      break;
    case FADE_BEFORE_SPECIAL:
      // An idle home stream counts as finished here, so the special start does not wait on a
      // volume that may never ramp down.
      if (home_.GetVolume() != 0 && !home_.IsIdle()) return;
      home_.Stop();
      shared.Stop();
      fade = FADE_NONE;
      specialStart(false);
      break;
    default: break;
  }
  if (paused) return;
  // Waits for 30 updates after the period start. An arming by presentation step 61 does not reset
  // that count, so it may take effect at the next update.
  if (openingArmed && sincePeriodStart >= 30) {
    openingArmed = false;
    const bool clockStarted = g_aiEngine.clock.periodSeconds > 0 || g_aiEngine.clock.matchSeconds > 0;
    if (both78 || clockStarted || g_aiEngine.gameState != AI_GS_PERIOD_START) {
      specialStart(true);
    } else {
      // Has to be set before the anthem is played, since playRecord reads it to add the boost.
      anthemMode = true;
      play(0, LIST_ANTHEM, false, false);
      general(1, true);
      if (DB::GetMatchDataProvider()->Values().homeStadium && Count(0, LIST_OPENING) > 0) play(0, LIST_OPENING, false, false);
      else general(0, true);
      general(1, true);
    }
    return;
  }
  if ((anthemMode || presentationChant) && home_.IsNearEnd(kNearEndMs) && shared.IsNearEnd(kNearEndMs)) {
    anthemMode = presentationChant = false;
    general(0, true);
    general(1, true);
  }
  runPending();
  const bool inPlay = g_aiEngine.gameState == AI_GS_IN_PLAY;
  if (inPlay && ballBetweenPenaltyAreas()) schedule();
  // The count rises only in play, so this comes up once, at the 301st such update. The flag is set
  // before the draw, which makes it one chance until the next reset.
  if (inPlay && ++inPlayUpdates > 300 && !drownDone) {
    drownDone = true;
    if (Chance(kHomeDrownsAway.Get()) && Count(0, LIST_GENERAL) + Count(0, LIST_GENERAL_2) > 0) {
      const int32_t list = Count(0, LIST_GENERAL) > 0 ? LIST_GENERAL : LIST_GENERAL_2;
      play(0, list, false, true);
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Match events

void Chants::OnEvent(int32_t id, void* payload) {
  if (!on() || offForMatch) return;
  switch (id) {
    case MEV_PERIOD_START: {
      const PeriodStartPayload* p = static_cast<const PeriodStartPayload*>(payload);
      if (p && p->period != 0) {
        // Later periods leave the song pending, so it waits while music holds the shared stream;
        // after 40 updates the countdown stops that music.
        kickOffSong = true;
        stopCountdown = 40;
      } else {
        stopShared();
        if (!both78) play(1, LIST_SONG, true, false);
      }
      if (period() == 0) openingArmed = true;
      sincePeriodStart = 0;
      computeInterval();
      clearPending();
      return;
    }
    case MEV_KICKOFF_TAKEN: {
      const int32_t word = payload ? *static_cast<const int32_t*>(payload) : 0;
      if (word == 0) {
        const int32_t h = AiAUDIO_goals(0), a = AiAUDIO_goals(1);
        // For an away side without a goal only: 1-0 plays list 3, 2-0 list 4 and 3-0 list 5.
        if (a == 0 && h >= 1 && h <= 3) play(0, LIST_LEAD_1 + h - 1, false, false);
        // The side that did not get the last goal sings its song. The value is kept until reset,
        // so it also decides later kick-offs without a new goal.
        if (lastGoalSide == 1) {
          home_.Stop();
          play(0, LIST_SONG, false, false);
        } else if (lastGoalSide == 0) {
          stopShared();
          play(1, LIST_SONG, true, false);
        }
      } else if (anthemMode) {
        fadeStreams(fadeOutMs(), FADE_BOTH);
        anthemMode = false;
        // Must follow fadeStreams, which has just set FADE_BOTH; this state makes update call
        // specialStart when the fade is over.
        fade = FADE_BEFORE_SPECIAL;
      }
      return;
    }
    case MEV_FOUL_DECISION: {
      const FoulDecisionPayload* f = static_cast<const FoulDecisionPayload*>(payload);
      const bool byte60 = f && (f->offendingSide & 0xFF) != 0;
      // Only noted here. The song is played when the cutscene is skipped or presentation step 1 or
      // 2 arrives, whichever comes first.
      if (g_rules.foul.penalty && !byte60) penaltySong = true;
      fadeStreams(3 * fadeOutMs(), FADE_BOTH);
      if (Chance(50)) {
        const int32_t team = byte60 ? 1 : 0;
        if (Count(team, LIST_FOUL) > 0) foul = {true, team};
      }
      return;
    }
    case MEV_GOAL: {
      fadeStreams(fadeOutMs(), FADE_BOTH);
      if (!payload) return;
      const GoalRecord* g = static_cast<const GoalRecord*>(payload);
      const int32_t side = goalSide(g);
      lastGoalSide = side;
      // An own goal still sets lastGoalSide above, but no scorer's or goal chant is made pending
      // for it.
      if (!g->ownGoal) {
        goal = {true, side};
        goalScorer = g->scorerId;
      }
      const int32_t p = period();
      // Home has just drawn level, after minute 74 in period 1 or at any time in period 2 or 3.
      // From then on schedule works with no delay.
      if (side == 0 && AiAUDIO_goals(0) == AiAUDIO_goals(1) && ((p == 1 && AiAUDIO_matchminute() > 74) || p == 2 || p == 3))
        important = true;
      return;
    }
    case MEV_PERIOD_ENDING: {
      const PeriodEndPayload* e = static_cast<const PeriodEndPayload*>(payload);
      if (!e || e->decided == 0) return;
      fadeShared(fadeOutMs());
      kickOffSong = true;
      return;
    }
    case MEV_PLAYER_GOING_OFF:
      fadeShared(fadeOutMs());
      kickOffSong = true;
      return;
    case MEV_PERIOD_ENDED:
      fadeStreams(fadeOutMs(), FADE_BOTH);
      return;
    case MEV_CUTSCENE_SKIPPED:
      // Only one of these three applies per skip, and the chant of list 20 goes first. The penalty
      // song is tested apart from them, so it may start as well.
      if (list20Chant) {
        list20Chant = false;
        home_.SetVolume(0, fadeOutMs());
        fade = FADE_HOME;
      } else if (presentationChant) {
        presentationChant = false;
        home_.Stop();
        stopShared();
        fade = FADE_NONE;
        general(0, true);
        general(1, true);
      } else if (anthemMode) {
        home_.SetVolume(0, fadeOutMs());
        anthemMode = false;
        fade = FADE_BEFORE_SPECIAL;
      }
      if (penaltySong) {
        penaltySong = false;
        stopShared();
        play(1, LIST_SONG, true, false);
      }
      return;
    case MEV_PRESENTATION_STEP: {
      const int32_t step = payload ? *static_cast<const int32_t*>(payload) : -1;
      switch (step) {
        case 1:
        case 2:
          if (penaltySong) {
            penaltySong = false;
            stopShared();
            play(1, LIST_SONG, true, false);
          }
          break;
        case 58:
          presentationChant = both78 ? play(0, LIST_BOTH_78, false, true) : play(0, LIST_SONG, false, false);
          break;
        case 60:
          // The play call stands on the left so that it runs even when step 58 has already set the
          // flag.
          if (both78) presentationChant = play(1, LIST_BOTH_78, true, true) || presentationChant;
          break;
        case 61:
          fadeShared(fadeOutMs());
          openingArmed = true;
          break;
        case 65:
          // The stoppage's song starts once the streams have faded out.
          home_.Stop();
          stopShared();
          fade = FADE_NONE;
          list20Chant = play(0, LIST_SPECIAL, false, false);
          break;
        case 74:
          home_.Stop();
          stopShared();
          fade = FADE_NONE;
          // sortRecord fills this list only for the final game, so in other matches the step just
          // silences the streams.
          play(0, LIST_FINAL, false, false);
          break;
        case 73:
        case 75:
          fadeStreams(3 * fadeOutMs(), FADE_BOTH);
          break;
        default: break;
      }
      return;
    }
    case MEV_COMMENTARY_AUDIBLE:
      // The factor is stored even during a fade, when no level is applied, so the next chant
      // starts at the ducked level.
      duck = anthemMode ? introDucker_ : ingameDucker_;
      if (fade == FADE_NONE) applyLevels(kDuckerRamp.Get());
      return;
    case MEV_COMMENTARY_FINISHED:
      duck = 1.0f;
      if (fade == FADE_NONE) applyLevels(kDuckerRamp.Get());
      return;
    default: return;
  }
}


// ---------------------------------------------------------------------------------------------------
// The door the audio layer calls: each acts on the one instance.

void Chants::Init() { Get().init(); }
void Chants::SetupMatch(int32_t homeAsset, int32_t awayAsset, int32_t homeIndex, int32_t awayIndex, int32_t homeSheetKey,
                        int32_t awaySheetKey) { Get().setupMatch(homeAsset, awayAsset, homeIndex, awayIndex, homeSheetKey, awaySheetKey); }
void Chants::Update() { Get().update(); }
void Chants::SetVolume(int32_t volume, int32_t rampMs) { Get().setVolume(volume, rampMs); }
void Chants::Stop() { Get().stop(); }
void Chants::Resume() { Get().resume(); }
void Chants::EndMatch() { Get().endMatch(); }
void Chants::Reset() { Get().reset(); }
void Chants::Unload() { Get().unload(); }
void Chants::FadeForAction(bool forced) { Get().fadeForAction(forced); }
void Chants::FadeAll() { Get().fadeAll(); }

}  // namespace Audio

