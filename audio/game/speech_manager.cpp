/*
 * Turns numbered speech events into commentary on one stream. SpeechEventArgs copies the arguments
 * into the manager, PostEvent drops the event or decides what it cuts, and the speech library
 * answers through OnPhrase, which queues byte offsets of the data bank on stream_. Update lets the
 * library go on once the stream is nearly dry. SpeechStart must come before SpeechLoadMatch, and
 * that before the events, because LoadBanks needs the started library and PostEvent needs an event
 * file. The entry functions and OnPhrase share the single g_manager.
 */
#include "audio/game/speech_manager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <initializer_list>
#include <strings.h>

#include "audio/game/audio_files.h"
#include "audio/game/audio_system.h"
#include "audio/game/director.h"
#include "audio/game/library_allocator.h"
#include "audio/game/match_events.h"
#include "audio/game/play_evaluation.h"
#include "audio/lib/speech.h"
#include "foundation/system/allocator.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/squads/team_sheet.h"
#include "platform/core/sys.h"
#include "platform/file/bigdir.h"
#include "platform/memory/mem.h"
#include "shell/language/language.h"

namespace Audio {

namespace {

Tunable<int32_t> kSpeechVolume{"SPEECH_VOLUME", 127, TunableRange<int32_t>{0, 127}};
Tunable<const char*> kSpeechFallback{"SPEECH_FALLBACK_LANG1"};

SpeechObserver g_observer;
SpeechManager* g_manager = nullptr;
uint32_t (*g_clock)() = nullptr;

uint32_t speechClock() { return g_clock ? g_clock() : MatchTick() * 20u; }

void* speechAlloc(uint32_t bytes) { return System::AllocTagged("Audio", "audio-SPCH", bytes, 0, 4, 0); }

void speechFree(void* block) {
  if (!block) {
    PRINT_alert("MemFree called with invalid pointer.\n");
    return;
  }
  if (System::ZevoAllocator* a = System::GlobalAllocator()) a->Free(block);
}

void formatText(char* out, const char* format, ...) {
  va_list list;
  va_start(list, format);
  std::vsnprintf(out, 256, format, list);
  va_end(list);
}

void printText(const char* text) { PRINT_alert("%s", text); }

// A language code names files: three lower-case letters and nothing else.
bool usableLanguage(const char* code) {
  if (!code || std::strlen(code) != 3) return false;
  for (int i = 0; i < 3; ++i)
    if (code[i] < 'a' || code[i] > 'z') return false;
  return true;
}

// Meant for currentPhrase_, which holds the event code of the phrase in play rather than a phrase
// id.
bool isIntro(int32_t code) { return code == 134 || code == 135 || code == 138; }

}  // namespace

void SetSpeechObserver(const SpeechObserver* observer) { g_observer = observer ? *observer : SpeechObserver{}; }
const SpeechObserver& GetSpeechObserver() { return g_observer; }
void SetSpeechClock(uint32_t (*clock)()) { g_clock = clock; }

bool SpeechOn() { return IsOn() && GetSwitches().speech != 0 && g_manager != nullptr; }

SpeechManager& SpeechManager::Get() {
  if (!g_manager) g_manager = new SpeechManager;
  return *g_manager;
}

void SpeechManager::Start() {
  const int rate = SPCH_datarate(22050, 16, 1);
  SPCH_HOSTSERVICES* host = SPCH_hostservices();
  host->format = formatText;
  host->print = printText;
  host->clock = speechClock;
  SPCH_setallocator(speechAlloc, speechFree);
  variation_ = int32_t(Random() % 1000u);
  started_ = SPCH_init(OnPhrase, variation_, rate) != 0;
  baseVolume_ = kSpeechVolume.Get();
  volume_ = baseVolume_;
  for (Slot& s : slots_) s = Slot{-1, 0, {}};
}

bool SpeechManager::loadEventFile(const char* language) {
  if (!usableLanguage(language)) return false;
  char name[32];
  std::snprintf(name, sizeof name, "pbp_%s.evt", language);
  uint32_t bytes = 0;
  void* file = LoadFromAudioBig(name, 0x400, &bytes);
  if (!file) return false;
  eventFile_ = file;
  eventFileBytes_ = bytes;
  // Four bytes take the terminator along, as usableLanguage has fixed the length at three.
  std::memcpy(language_, language, 4);
  return true;
}

bool SpeechManager::LoadBanks() {
  if (!started_) return false;
  UnloadBanks();
  if (!stream_.IsOpen()) stream_.Create("PBP Stream", 64, 300, 204800, 0);
  ::Language& lang = ::Language::Instance();
  bool loaded = loadEventFile(lang.GetCode());
  if (!loaded && kSpeechFallback.Exists()) loaded = loadEventFile(kSpeechFallback.Get());
  if (!loaded) {
    // The default language is tried only when the chosen one is not available; after that each
    // available language gets a turn until an event file loads.
    if (!lang.IsAvailable(lang.GetCode())) loaded = loadEventFile(::Language::GetDefault().c_str());
    for (const char* code = lang.GetFirstAvailable(); !loaded && code && *code; code = lang.GetNextAvailable())
      loaded = loadEventFile(code);
  }
  if (!loaded) {
    PRINT_alert("Audio: no commentary event file in any language; the match has no commentary\n");
    Mirelin::Instance().SetInt(kSpeechSwitch.Key(), 0);
    return false;
  }
  if (!SPCH_addeventfile(eventFile_, eventFileBytes_, 0)) {
    PRINT_alert("Audio: the commentary event file \"pbp_%s.evt\" is damaged\n", language_);
    FreeLoaded(eventFile_);
    eventFile_ = nullptr;
    Mirelin::Instance().SetInt(kSpeechSwitch.Key(), 0);
    return false;
  }
  for (Slot& s : slots_) s = Slot{-1, 0, {}};
  slotCount_ = 0;
  headerTable_ = System::AllocTagged("Audio", "Speech Bank Ptrs", size_t(SPCH_headertablesize(kSpeechBankSlots)), 0, 1024, 0);
  headerPool_ = static_cast<uint8_t*>(System::AllocTagged("Audio", "Speech Header Pool", kSpeechHeaderPoolBytes, 0, 1024, 0));
  poolUsed_ = 0;
  if (headerTable_) SPCH_setheadertable(kSpeechBankSlots, headerTable_);
  std::snprintf(dataBank_, sizeof dataBank_, "dat_%s.big", language_);

  char name[32];
  std::snprintf(name, sizeof name, "hdr_%s.big", language_);
  uint32_t hdrBytes = 0;
  void* hdr = LoadFromAudioBig(name, 0x100, &hdrBytes);
  // The data bank, a file of its own in the audio folder, for its directory.
  uint32_t datBytes = 0;
  char datPath[kPathSize];
  // This copy serves only as a directory for finding offsets. The samples are streamed from the
  // file later, so it can be freed below.
  void* dat = ArchivePath(dataBank_, datPath, sizeof datPath) ? Files().Load(datPath, 0x100, &datBytes) : nullptr;
  // Validation is reached only with both buffers present. Missing banks are just reported: the
  // event file stays registered and the load still answers true.
  if (!hdr || !dat || !BIGDIR_validate(hdr, hdrBytes, hdrBytes) || !BIGDIR_validate(dat, datBytes, datBytes)) {
    PRINT_alert("Audio: the commentary banks \"%s\" and \"%s\" are missing or damaged\n", name, dataBank_);
  } else {
    const uint32_t headers = BIGFILE_count(hdr, hdrBytes), datas = BIGFILE_count(dat, datBytes);
    char entry[64];
    for (uint32_t i = 0; i < headers; ++i) {
      if (!BIGFILE_entryname(hdr, hdrBytes, int(i), entry, sizeof entry)) break;
      // The first player-name entry ends the loop, so all other phrases must come before it. The
      // squad pass below picks just the names this match needs.
      if (std::strncmp(entry, "pn", 2) == 0 || std::strncmp(entry, "ps", 2) == 0) break;
      uint32_t size = 0;
      const uint8_t* data = BIGFILE_indexdataptr(hdr, hdrBytes, int(i), &size);
      char datName[64];
      // Header i is paired with data entry i, so both banks must list their phrases in the same
      // order.
      const bool haveData = i < datas && BIGFILE_entryname(dat, datBytes, int(i), datName, sizeof datName);
      uint32_t datOffset = 0;
      if (haveData) BIGFILE_find(dat, datBytes, datName, 0, &datOffset, nullptr);
      if (haveData && strcasecmp(datName, "silence.dat") == 0) silenceOffset_ = int32_t(datOffset);
      if (data) addHeader(data, size, int32_t(datOffset), entry);
    }
    // Both squads' names, each once: calm and excited.
    char seen[kSpeechNameTable][16];
    int seenCount = 0;
    for (int side = 0; side < 2; ++side) {
      TeamSheet* sheet = TEAMSHEET_get(side);
      if (!sheet) continue;
      for (int32_t p = 0; p < sheet->Count(); ++p) {
        const TeamSheetPlayer* e = sheet->GetPlayer(p);
        // Ids are held to 1..99999 so that %05d gives exactly five digits: player 12 becomes
        // pn00012.hdr, 11 characters, which fits the 16 with its terminator.
        if (!e || !e->originalName || e->playerId <= 0 || e->playerId > 99999) continue;
        for (const char* stem : {"pn", "ps"}) {
          char hdrName[16], datName[16];
          std::snprintf(hdrName, sizeof hdrName, "%s%05d.hdr", stem, int(e->playerId));
          std::snprintf(datName, sizeof datName, "%s%05d.dat", stem, int(e->playerId));
          bool known = false;
          for (int k = 0; k < seenCount && !known; ++k) known = std::strcmp(seen[k], hdrName) == 0;
          if (known) continue;
          if (seenCount >= kSpeechNameTable) break;
          // Noted before the look-up, so a name absent from the banks is not searched for twice.
          // At two stems a player, the 200 entries serve 100 players.
          std::snprintf(seen[seenCount++], sizeof seen[0], "%s", hdrName);
          uint32_t size = 0;
          const uint8_t* data = BIGFILE_dataptr(hdr, hdrBytes, hdrName, &size);
          uint32_t datOffset = 0;
          if (!data || !BIGFILE_find(dat, datBytes, datName, 0, &datOffset, nullptr)) continue;
          addHeader(data, size, int32_t(datOffset), hdrName);
        }
      }
    }
  }
  FreeLoaded(hdr);
  FreeLoaded(dat);
  Reset();
  // The handler goes through g_manager and tests it, because SpeechShutdown deletes the manager. A
  // first payload value of 1 starts a hold of 100 updates, during which PostEvent drops most
  // events.
  RegisterMatchEvent(MEV_KICKOFF_TAKEN, 4, [](int32_t, void* payload) {
    int32_t first = 0;
    if (payload) std::memcpy(&first, payload, sizeof first);
    if (first == 1 && g_manager) g_manager->hold_ = 100;
  });
  return true;
}

void SpeechManager::addHeader(const uint8_t* data, uint32_t size, int32_t dataOffset, const char* name) {
  if (slotCount_ >= kSpeechBankSlots) {
    PRINT_alert("Audio: the commentary has more than %d phrase headers; the rest are left out\n", kSpeechBankSlots);
    return;
  }
  // Rounds up to a multiple of 4: with 13 bytes used, the header starts at 16. The test of this
  // offset against the pool size then keeps the unsigned subtraction from wrapping.
  const uint32_t at = (poolUsed_ + 3u) & ~3u;
  if (!headerPool_ || size == 0 || at > kSpeechHeaderPoolBytes || size > kSpeechHeaderPoolBytes - at) {
    PRINT_alert("Audio: a commentary header of %u bytes does not fit the header pool; it is left out\n", unsigned(size));
    return;
  }
  std::memcpy(headerPool_ + at, data, size);
  const int32_t id = SPCH_addheader(headerPool_ + at, size);
  if (id < 0) return;
  poolUsed_ = at + size;
  Slot& slot = slots_[slotCount_++];
  slot = Slot{id, dataOffset, {}};
  for (size_t i = 0; name && name[i] && name[i] != '.' && i + 1 < sizeof slot.name; ++i) slot.name[i] = name[i];
}

int32_t SpeechManager::RegisteredHeaders() const { return slotCount_; }

// Gives the library a copy that outlives SpeechEvent's local array; the next event overwrites it.
// The caller must keep count within kSpeechMaxArgs, as SpeechEventArgs does.
const int32_t* SpeechManager::CopyArgs(const int32_t* args, int32_t count) {
  if (count > 0) std::memcpy(args_, args, size_t(count) * sizeof(int32_t));
  return args_;
}

void SpeechManager::UnloadBanks() {
  // Headers leave the library before the pool and table behind them are freed; the event file
  // below follows the same order.
  for (Slot& s : slots_) {
    if (s.id != -1) SPCH_removeheader(s.id);
    s = Slot{-1, 0, {}};
  }
  slotCount_ = 0;
  if (System::ZevoAllocator* a = System::GlobalAllocator()) {
    if (headerTable_) a->Free(headerTable_);
    if (headerPool_) a->Free(headerPool_);
  }
  headerTable_ = nullptr;
  headerPool_ = nullptr;
  poolUsed_ = 0;
  if (eventFile_) {
    SPCH_removeeventfile(eventFile_, 0);
    FreeLoaded(eventFile_);
    eventFile_ = nullptr;
  }
  stream_.Close();
}

void SpeechManager::Reset() {
  speaking_ = false;
  stream_.Stop();
  SPCH_stopall();
  variation_ += 337;
  SPCH_setvariation(variation_);
  hold_ = 0;
  lastEvent_ = lastFirstArg_ = currentPhrase_ = -1;
}

// False while more than one request is active, however short they are, and true when there is
// none.
bool SpeechManager::willFinishWithin(int ms) const { return stream_.IsNearEnd(ms); }

void SpeechManager::PostEvent(int32_t event, int32_t count, const int32_t* args) {
  if (!eventFile_) return;
  if (GameMode() != 7 && g_aiEngine.practiceMode != 0) return;
  int set = 0, bank = 0;
  SPCH_eventfileids(eventFile_, &set, &bank);
  const int32_t code = SPCH_makecode(set, bank, event);
  const int32_t a0 = count > 0 ? args[0] : 0, a1 = count > 1 ? args[1] : 0;
  // How the event cuts in: not at all, by stopping the stream and what is queued, or, when the stream is
  // about to run dry anyway, by dropping only what is queued. A rule that says an event does not
  // interrupt takes back either form, so such an event never cuts into what is said or waiting.
  enum class Cut { kNone, kInterrupt, kDropQueued };
  Cut cut = Cut::kNone;
  // With one request and 600 ms left, the stream may finish and only the library's queue goes;
  // with 2000 ms left both are stopped.
  auto cutUnlessEnding = [this] { return willFinishWithin(800) ? Cut::kDropQueued : Cut::kInterrupt; };

  // During an intro or a hold only three events pass: 84 and 88 end the hold and cut in, 3 is
  // posted without cutting, and the rest are dropped.
  if (isIntro(currentPhrase_) || hold_ > 0) {
    if (event == 84 || event == 88) {
      hold_ = 0;
      cut = cutUnlessEnding();
    } else if (event != 3) {
      return;
    }
  } else {
    if (event == 2 || event == 10 || event == 16 || event == 21 || event == 101)
      cut = cutUnlessEnding();
    else if (event == 84 || event == 88)
      cut = Cut::kInterrupt;
    AiAudioContext& c = g_aiAudio;
    bool skipSpecific = false;
    // A pending sanction line is settled by the next event to get here. The matching event 28
    // clears only the pending mark and bypasses the specific rules; another event clears the flags
    // as well.
    if (c.sanctionLinePending) {
      if (event == 28 && a0 == 1 && (a1 == 16 || a1 == 0x20000 || a1 == 0x4000000)) {
        c.sanctionLinePending = 0;
        // The mask is 0x20050, so a first argument of 16, 64 or 0x20000 on event 102 lets event 28
        // interrupt it, while 32 does not.
        if (lastEvent_ == 102 && (lastFirstArg_ & (0x50 | 0x20000))) {
          lastEvent_ = -1;
          cut = Cut::kInterrupt;
        }
        skipSpecific = true;
      } else {
        c.sanctionLinePending = 0;
        c.sanctionLineFlags = 0;
      }
    }
    if (!skipSpecific) {
      if (event == 28 && lastEvent_ == 102 && (lastFirstArg_ & (0x50 | 0x20000))) {
        lastEvent_ = -1;
        cut = Cut::kInterrupt;
      }
      if (event == 2) {
        if (a0 == 256 && a1 == 0x800000) cut = Cut::kNone;
        // An event 2 does not cut another event 2 being said. The pair 32 and 0x10000 is dropped
        // outright while anything is being said.
        if (currentPhrase_ == 2) cut = Cut::kNone;
        if (a0 == 32 && a1 == 0x10000 && speaking_) return;
      }
      if (event == 21 && a0 == 1 && a1 == 64) cut = Cut::kNone;
      if (event == 1 && a0 == 1 && (a1 == 4096 || a1 == 8192) && !stream_.IsIdle() && !willFinishWithin(500)) return;
    }
    // Comes after the rules that grant a cut, so it overrides them: in this branch, what follows
    // event 76 or 80 waits, even 84 or 88.
    if (lastEvent_ == 76 || lastEvent_ == 80) cut = Cut::kNone;
    if (event == 10) {
      switch (a0) {
        case 2: case 4: case 8: case 16: case 2048: case 4096: case 8192: case 0x4000: case 0x8000: case 0x10000:
          cut = Cut::kNone;
          break;
        default: break;
      }
    }
  }
  // After event 84 a full interrupt is withheld, yet dropping the queue is still allowed.
  if (cut == Cut::kDropQueued) {
    SPCH_stopall();
  } else if (cut == Cut::kInterrupt && lastEvent_ != 84) {
    stream_.Stop();
    SPCH_stopall();
  }
  SPCH_postevent(code, count, args);
  lastEvent_ = event;
  if (count > 0) lastFirstArg_ = a0;
}

void SpeechManager::queuePiece(int32_t offset) {
  if (g_observer.piece) g_observer.piece(offset, currentPhrase_);
  char path[kPathSize];
  const int n = std::snprintf(path, sizeof path, "%s\\%s", "data\\audio", dataBank_);
  if (n <= 0 || size_t(n) >= sizeof path || offset < 0) return;
  stream_.Queue(path, uint32_t(offset));
}

void SpeechManager::OnPhrase(const ::SPCH_PLAYREQ* r) {
  SpeechManager* m = g_manager;
  if (!m || !r) return;
  const Slot* slot = nullptr;
  // Short cut for ids that equal their slot number; the search after it covers other numbering.
  if (r->headerId >= 0 && r->headerId < kSpeechBankSlots && m->slots_[r->headerId].id == r->headerId)
    slot = &m->slots_[r->headerId];
  for (int i = 0; !slot && i < kSpeechBankSlots; ++i)
    if (m->slots_[i].id == r->headerId) slot = &m->slots_[i];
  // Every header the library names came from a bank slot; one that did not is not played.
  if (!slot) return;
  const int32_t event = r->code & 0xFFFF;
  // A trace of what is said, for hearing a match without hearing it (PRINT_CHANNEL=general): the sample
  // and its bank name the words ("pn00012" is player 12's name, "ps00012" the same name called out).
  PRINT_printf(PRINT_CH_GENERAL, "Commentary: tick %d, event %d, piece %d/%d, %s from %s\n", int(MatchTick()),
               int(event), int(r->headerId), int(r->subId), slot->name, m->dataBank_);
  m->currentPhrase_ = event;
  // A player's name gets silence before it and everything but 134 gets silence after it, so event
  // 83 queues three requests. While the sample and its trailing silence are both active,
  // willFinishWithin answers false.
  if (event == 83) m->queuePiece(m->silenceOffset_);
  // The request's offset counts from the start of the header's data entry: 2048 into an entry at
  // 300000 queues byte 302048.
  m->queuePiece(r->offset + slot->offset);
  if (event != 134) m->queuePiece(m->silenceOffset_);
  m->speaking_ = true;
  if (m->stream_.GetVolume() > 0) MATCHEVENT_fireOutside(MEV_COMMENTARY_AUDIBLE, nullptr);
}

void SpeechManager::Update() {
  if (stream_.IsIdle() || willFinishWithin(500)) {
    AiAUDIO_runhook();
    if (speaking_) {
      if (currentPhrase_ == 134) hold_ = 100;
      MATCHEVENT_fireOutside(MEV_COMMENTARY_FINISHED, nullptr);
      // Cleared before SPCH_update, so a phrase started by that call sets these fields anew
      // instead of being wiped.
      speaking_ = false;
      currentPhrase_ = -1;
    }
    SPCH_update(0);
  }
  // Applied on every update, which is how a changed volume_ reaches the stream. While silenced,
  // the fade is left to run and the stream stops once its level is 0.
  if (!silenced_)
    stream_.SetVolume(volume_, 0);
  else if (speaking_ && stream_.GetVolume() == 0)
    stream_.Stop();
  if (hold_ > 0) --hold_;
}

void SpeechManager::Silence() {
  // With flag 0x8 set, the current speech is neither faded nor flushed, but silenced_ still keeps
  // Update from restoring the volume. Only StopAndFlush clears silenced_.
  if (!(g_aiEngine.matchFlags & 0x8)) {
    stream_.SetVolume(0, 750);
    SPCH_stopall();
    MATCHEVENT_fireOutside(MEV_COMMENTARY_FINISHED, nullptr);
  }
  silenced_ = true;
}

void SpeechManager::StopAndFlush() {
  stream_.Stop();
  SPCH_stopall();
  speaking_ = false;
  currentPhrase_ = -1;
  silenced_ = false;
}

void SpeechManager::Shutdown() {
  UnloadBanks();
  stream_.Close();
  if (SPCH_initialised()) SPCH_shutdown();
  started_ = false;
}

// ---------------------------------------------------------------------------------------------------
// The door

void SpeechEventArgs(int32_t code, int32_t count, const int32_t* args) {
  if (count < 0 || count > kSpeechMaxArgs || (count > 0 && !args)) {
    PRINT_alert("Audio: speech event %d with %d arguments is refused\n", int(code), int(count));
    return;
  }
  if (g_observer.event) g_observer.event(code, count, args);
  if (!SpeechOn()) return;
  SpeechManager& m = *g_manager;
  m.PostEvent(code, count, m.CopyArgs(args, count));
}

void SpeechEvent(int32_t code, int32_t count, ...) {
  int32_t args[kSpeechMaxArgs];
  // Checked before the loop, which would otherwise write past args. Each variable argument must be
  // a 32-bit integer.
  if (count < 0 || count > kSpeechMaxArgs) {
    PRINT_alert("Audio: speech event %d with %d arguments is refused\n", int(code), int(count));
    return;
  }
  va_list list;
  va_start(list, count);
  for (int32_t i = 0; i < count; ++i) args[i] = va_arg(list, int32_t);
  va_end(list);
  SpeechEventArgs(code, count, args);
}

// ---------------------------------------------------------------------------------------------------
// The audio layer's calls

void SpeechStart() {
  // SpeechOn cannot serve here, as it needs the manager that Get creates below.
  if (!IsOn() || GetSwitches().speech == 0) return;
  SpeechManager::Get().Start();
}

void SpeechLoadMatch() {
  if (SpeechOn()) g_manager->LoadBanks();
}

void SpeechReset() {
  if (SpeechOn()) g_manager->Reset();
}

void SpeechEndMatch() {
  // Tests only the manager, so the banks are freed even if speech was switched off during the
  // match.
  if (g_manager) g_manager->UnloadBanks();
}

void SpeechUpdate() {
  if (SpeechOn()) g_manager->Update();
}

void SpeechPause() {
  if (SpeechOn()) g_manager->Silence();
}

void SpeechStopAndFlush() {
  if (SpeechOn()) g_manager->StopAndFlush();
}

void SpeechShutdown() {
  if (!g_manager) return;
  g_manager->Shutdown();
  delete g_manager;
  g_manager = nullptr;
}

void SetSpeechVolume(int32_t percent) {
  // A percentage of the base: 50 with a base of 127 gives 6350 / 100 = 63. The next Update passes
  // it to the stream.
  if (SpeechOn()) g_manager->SetVolumePercent(percent);
}

void SetSpeechBaseVolume(int32_t value) {
  // Leaves volume_ alone, so a new base is heard only after the next SetSpeechVolume.
  if (SpeechOn()) g_manager->SetBaseVolume(value);
}

}  // namespace Audio
