// Stream players: a pool of stream channels lent to patch sound players of kind 1 (play a section of
// the module's file once) and kind 2 (an intro, then a loop section that follows itself).
#include <cstring>

#include "audio/lib/le.h"
#include "audio/lib/module_internal.h"
#include "audio/lib/snd_internal.h"

namespace snd {

namespace {

// One slot of the pool. Its channel is opened at init and stays with it, while start fills in the
// details of each new sound. The file request is made later, by service, which then sets started.
struct Player {
  Player* next;
  int32_t handle;
  uint8_t priority;
  uint32_t startTick;
  bool started;
  bool active;
  int channel;
  int32_t intro;
  uint8_t kind;
  uint32_t introOffset, loopOffset;
  const char* file;
  uint32_t base;
  // Last values sent to the channel. They survive reuse of the slot, so start compares a new sound
  // with what the previous one left behind and sends just the differences.
  int32_t params[9];
};

const int32_t kDefaults[9] = {4096, 4096, 32767, 0, 0, 0, 65535, 0, 32767};

Player* g_players = nullptr;
int g_count = 0;
int32_t g_generation = 0;
bool g_service = false;


// The low 7 bits of a handle are the slot index and the bits above are a generation, so a reused
// slot refuses old handles. Handle 261 is generation 256 plus slot 5; once that slot is lent
// again, 261 still leads to slot 5 but no longer equals its handle, and the result is null.
Player* byHandle(int32_t handle) {
  if (handle < 0 || !g_players) return nullptr;
  int index = handle & 0x7F;
  if (index >= g_count) return nullptr;
  Player& p = g_players[index];
  return p.active && p.handle == handle ? &p : nullptr;
}

void applyParam(Player& pl, int index, int32_t value) {
  stream_playerparam(pl.channel, index, value);
  pl.params[index] = value;
}

// Each parameter record takes 12 bytes: the target in the first byte, the value last applied at 4
// and the wanted value at 8.
void applyChanged(Player& pl, const StateView& sp) {
  for (int i = 0; i < sp.u8(PLAYER_PARAMS); ++i) {
    uint32_t at = PLAYER_PARAM0 + 12u * i;
    int target = sp.u8(at);
    int32_t value = sp.i32(at + 8);
    // Targets above 8 would index past the nine cached values.
    if (target > 8 || value == pl.params[target]) continue;
    applyParam(pl, target, value);
    sp.set32(at + 4, value);
  }
}

void report(const StateView& sp, int32_t remaining, int32_t played) {
  if (!sp.u8(PLAYER_REPORT)) return;
  uint32_t out = player_outputs(sp);
  sp.set32(out, remaining);
  sp.set32(out + 4, played);
}

void giveBack(Player& pl) {
  SND_stopstream(pl.channel);
  pl.active = false;
}

// A handle of -1 is negative, so byHandle refuses it and later calls for this sound find no slot.
void clearSoundPlayer(const StateView& sp) {
  sp.set8(PLAYER_KIND, 0xFF);
  sp.set32(PLAYER_HANDLE, -1);
  report(sp, 0, 0);
}

// Claims a slot and prepares its channel, but streams nothing yet. In choice, byte 0 is the kind,
// byte 1 the priority, and the section offsets stand at 4 and 8.
int start(Instance& inst, StateView sp, const uint8_t* choice) {
  int priority = choice[1];
  Player* pl = nullptr;
  for (int i = 0; i < g_count && !pl; ++i)
    if (!g_players[i].active) pl = &g_players[i];
  if (!pl) {
    for (int i = 0; i < g_count; ++i) {
      Player& c = g_players[i];
      // A sound can take a slot just from a strictly lower priority; equals keep theirs.
      if (c.priority >= priority) continue;
      // Among equal priorities the oldest loses. The signed difference keeps the order right when
      // the tick counter wraps: 0xFFFFFFF0 against 0x10 gives -32, so the first counts as older.
      if (!pl || c.priority < pl->priority || (c.priority == pl->priority && int32_t(c.startTick - pl->startTick) < 0))
        pl = &c;
    }
  }
  if (!pl) return SND_ERR_NOSLOT;
  // A slot taken from another sound may still have requests on its channel.
  SND_stopstream(pl->channel);
  SND_setstreampan(pl->channel, -1, -1000000.0f);
  // A released sound leaves its channel at volume 0, so the volume is set again for the new one.
  SND_setstreamvolume(pl->channel, -1, 1.0f);
  // Steps of 128 leave the index bits clear. The wrap below 1 << 30 keeps handles from turning
  // negative, which byHandle would refuse.
  g_generation += 128;
  if (g_generation >= (1 << 30)) g_generation = 0;
  int index = int(pl - g_players);
  pl->handle = g_generation | index;
  pl->startTick = state().tick;
  pl->priority = uint8_t(priority);
  pl->started = false;
  pl->active = true;
  pl->intro = -1;
  pl->kind = choice[0];
  pl->introOffset = rd32(choice + 4);
  pl->loopOffset = rd32(choice + 8);
  Module* m = instance_module(inst);
  pl->file = module_name(m);
  pl->base = module_tag(m);
  for (int i = 0; i < sp.u8(PLAYER_PARAMS); ++i) {
    uint32_t at = PLAYER_PARAM0 + 12u * i;
    int target = sp.u8(at);
    int32_t value = sp.i32(at + 8);
    if (target <= 8 && value != pl->params[target]) applyParam(*pl, target, value);
    if (target <= 8) sp.set32(at + 4, value);
  }
  sp.set32(PLAYER_HANDLE, pl->handle);
  report(sp, 0x7FFFFFFF, 0);
  return pl->handle;
}

void stop(Instance&, StateView sp) {
  Player* pl = byHandle(sp.i32(PLAYER_HANDLE));
  if (!pl) return;
  giveBack(*pl);
  if (sp.u8(PLAYER_STATE) == 2) {  // paused by a hold: its pitch and volume come back
    // release silenced the channel without touching params, so a comparison with the cache would
    // see no change. The values are therefore sent unconditionally, ready for the next sound in
    // this slot.
    applyParam(*pl, 0, pl->params[0]);
    applyParam(*pl, 2, pl->params[2]);
  }
}

void release(Instance&, StateView sp) {
  Player* pl = byHandle(sp.i32(PLAYER_HANDLE));
  if (!pl) return;
  SND_setstreamvolume(pl->channel, -1, 0.0f);
  SND_setstreampitch(pl->channel, 0);
}

void resume(Instance&, StateView sp) {
  Player* pl = byHandle(sp.i32(PLAYER_HANDLE));
  if (!pl) return;
  applyParam(*pl, 0, pl->params[0]);
  applyParam(*pl, 2, pl->params[2]);
}

// Returns 1 while the sound goes on and 0 once it has ended or lost its slot; in both ending cases
// the patch state is cleared first.
int update(Instance&, StateView sp) {
  Player* pl = byHandle(sp.i32(PLAYER_HANDLE));
  if (!pl) {  // taken by a sound of higher priority
    clearSoundPlayer(sp);
    return 0;
  }
  // Before service has made the request, the channel is idle too, so without the started test a
  // new sound would end at once.
  if (pl->kind == 1 && pl->started && stream_activecount(pl->channel) == 0) {
    giveBack(*pl);
    clearSoundPlayer(sp);
    return 0;
  }
  applyChanged(*pl, sp);
  if (pl->kind == 2) {
    report(sp, 0x7FFFFFFF, 0);
  } else if (sp.u8(PLAYER_REPORT)) {
    SND_STREAMSTATUS status;
    // Stays zero when the status call fails or nothing is active, so the report is then 0 and 0.
    SND_BUFFERSTATE buffer{};
    if (SND_streamstatus(pl->channel, &status) == 0 && status.active > 0) SND_streambufferstate(status.request, &buffer);
    report(sp, buffer.remaining, buffer.played);
  }
  return 1;
}

const PlayerKind kStreamKind = {start, stop, release, resume, update};

// Patch ticks that fall due meanwhile are counted and run at the end, still under the lock.
void service() {
  SND_lock();
  patch_defer(true);
  for (int i = 0; i < g_count; ++i) {
    Player& pl = g_players[i];
    if (!pl.active || !pl.file) continue;
    if (!pl.started) {
      int r = SND_streamfile(pl.channel, pl.kind == 2 ? 1000 : 0, pl.file, pl.introOffset + pl.base);
      if (pl.kind == 2) pl.intro = r;
      pl.started = true;
    } else if (pl.kind == 2 && stream_activecount(pl.channel) < 3) {
      // Each pass adds at most one more copy of the loop section per player, until three requests
      // are active, so the next copy is queued before the current one runs out.
      SND_streamfile(pl.channel, 0, pl.file, pl.loopOffset + pl.base);
    }
  }
  patch_defer(false);
  SND_unlock();
}

void pauseAll() {
  // The slots stay active, so their handles still resolve.
  for (int i = 0; i < g_count; ++i) SND_stopstream(g_players[i].channel);
}

}  // namespace

}  // namespace snd

using namespace snd;

// The service goes first, so that it cannot request files on channels being closed. The slot
// memory belongs to the caller and is merely forgotten. With no pool the loop does nothing, which
// lets init call this every time.
int SND_stopstreamplayers() {
  if (g_service) SND_removeservice(service);
  g_service = false;
  for (int i = 0; i < g_count; ++i) SND_closestream(g_players[i].channel);
  g_players = nullptr;
  g_count = 0;
  patch_setkind(1, nullptr);
  patch_setkind(2, nullptr);
  return 0;
}

int SND_pausestreamplayers() {
  pauseAll();
  return 0;
}

int SND_initstreamplayers(void* memory, uint32_t bytes, int count) {
  State& s = state();
  if (!s.started) return SND_ERR_NOTSTARTED;
  SND_stopstreamplayers();
  // The limit of 128 comes from the 7 index bits in a handle. The old pool is already gone when
  // these arguments are refused.
  if (!memory || count < 1 || count > 128) return SND_ERR_HANDLE;
  uintptr_t at = (reinterpret_cast<uintptr_t>(memory) + 15) & ~uintptr_t(15);
  uintptr_t end = reinterpret_cast<uintptr_t>(memory) + bytes;
  uintptr_t rest = at + sizeof(Player) * size_t(count);
  // Must come before the subtraction below, which would wrap to a huge share if the slots alone
  // overran the memory.
  if (rest >= end) return SND_ERR_MEMORY;
  // Equal shares, rounded down to a multiple of 4: 100010 bytes for 4 players give 25002, then
  // 25000 each.
  uint32_t share = uint32_t((end - rest) / uint32_t(count)) & ~3u;
  int need = SND_streammemory(3, 45);
  if (share < uint32_t(need)) return SND_ERR_MEMORY;
  Player* players = reinterpret_cast<Player*>(at);
  uint8_t settings[24] = {127};
  for (int i = 0; i < count; ++i) {
    Player& pl = players[i];
    std::memset(&pl, 0, sizeof(pl));
    std::memcpy(pl.params, kDefaults, sizeof(kDefaults));
    pl.channel = SND_openstream(settings, 3, 45, reinterpret_cast<void*>(rest + uintptr_t(share) * i), share);
    if (pl.channel < 0) {
      for (int k = 0; k < i; ++k) SND_closestream(players[k].channel);
      return pl.channel;
    }
  }
  // Published after every channel has opened, so a failed init leaves an empty pool.
  g_players = players;
  g_count = count;
  patch_setkind(1, &kStreamKind);
  patch_setkind(2, &kStreamKind);
  s.stopPlayers = []() { SND_stopstreamplayers(); };
  s.pausePlayers = pauseAll;
  g_service = SND_addservice(service) == 0;
  // The spare bytes in each channel's share, zero or more on success.
  return int(share) - need;
}

int SND_streamplayerinfo(int index, SND_PLAYERINFO* out) {
  if (index < 0 || index >= g_count || !out) return SND_ERR_HANDLE;
  // A free slot still shows the handle and priority of its last sound.
  const Player& p = g_players[index];
  *out = {p.active, p.handle, p.priority, p.channel};
  return 0;
}
