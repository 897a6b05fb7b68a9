// STAND-IN definitions of the network session, match command stream, controllers and camera routines
// the input system calls (see services.h). Every definition is weak: the owning subsystem's replaces it.
#include <cstdlib>
#include <cstring>

#include "shell/input/services.h"

// Only routines marked with this give way to another definition at link time; the StandIn helpers
// are ordinary definitions.
#define STANDIN __attribute__((weak))

namespace {

// Not owned here: the session's creator destroys it, and the destructor clears this pointer.
StandInNetSession* g_session = nullptr;

// Null stands for being offline: no session, a current machine outside 0..3, or an endpoint that
// has not joined. The NetGame routines build their offline answers on it.
StandInNetSession::Endpoint* current() {
  if (!g_session || g_session->current < 0 || g_session->current >= 4) return nullptr;
  StandInNetSession::Endpoint* e = &g_session->endpoints[g_session->current];
  return e->joined ? e : nullptr;
}

constexpr int kMaxCommands = 4096;
StandInCommand g_commands[kMaxCommands];
int g_commandCount = 0;

uint8_t g_controllers[AICMD_CONTROLLERS][CONTROLLER_RECORD_BYTES];
// The pointer is kept, not the floats, so the caller's view block must outlive its use.
const float* g_cameraView = nullptr;

}  // namespace

StandInNetSession* StandInNetSession_Active() { return g_session; }
void StandInNetSession_SetActive(StandInNetSession* session) { g_session = session; }

StandInNetSession::StandInNetSession(int sessionKind) : kind(sessionKind) {}

StandInNetSession::~StandInNetSession() {
  for (Endpoint& e : endpoints) std::free(e.inbox);
  // Without this, current() would follow a pointer to a destroyed session.
  if (g_session == this) g_session = nullptr;
}

StandInNetSession::Endpoint* StandInNetSession::Join(int machine, bool host) {
  if (machine < 0 || machine >= 4) return nullptr;
  Endpoint& e = endpoints[machine];
  // Allocated on the first join and kept through Leave, so joining again reuses the buffer. If
  // allocation fails, the endpoint is not marked as joined.
  if (!e.inbox) e.inbox = static_cast<Endpoint::Packet*>(std::calloc(kMaxQueued, sizeof(Endpoint::Packet)));
  if (!e.inbox) return nullptr;
  e.machine = machine;
  e.joined = true;
  e.host = host;
  // A machine that joins again starts with an empty queue; packets left from before are forgotten.
  e.head = e.count = 0;
  return &e;
}

void StandInNetSession::Leave(int machine) {
  if (machine >= 0 && machine < 4) endpoints[machine].joined = false;
}

// Not range-checked here; current() treats a bad number as offline. Switching it lets one process
// play each machine in turn.
void StandInNetSession::MakeCurrent(int machine) { current = machine; }

StandInNetSession::Endpoint* StandInNetSession::Get(int machine) {
  return machine >= 0 && machine < 4 ? &endpoints[machine] : nullptr;
}

bool StandInNetSession::Inject(int machine, uint32_t type, const void* data, int size) {
  Endpoint* e = Get(machine);
  if (!e || !e->joined || size < 0 || size > kMaxPacket) return false;
  if (e->count >= kMaxQueued) {
    ++e->dropped;
    return false;
  }
  // The inbox is a ring, and the free slot follows the last packet: with head on the last slot and
  // one packet waiting, the new one goes to slot 0.
  Endpoint::Packet& p = e->inbox[(e->head + e->count) % kMaxQueued];
  p.type = type;
  p.size = size;
  if (size) std::memcpy(p.data, data, static_cast<size_t>(size));
  ++e->count;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Network game session

STANDIN bool NetGame_IsConnected() { return current() != nullptr; }
STANDIN bool NetGame_IsKind1() { return current() && g_session->kind == 1; }
STANDIN bool NetGame_IsKind2() { return current() && g_session->kind == 2; }
STANDIN bool NetGame_IsLocalHost() {
  StandInNetSession::Endpoint* e = current();
  // Offline, the local machine counts as host, just as machine 0 is then the only connected one.
  return e ? e->host : true;
}
STANDIN bool NetGame_IsMachineConnected(int machine) {
  if (!current()) return machine == 0;
  StandInNetSession::Endpoint* e = g_session->Get(machine);
  return e && e->joined;
}
STANDIN int NetGame_GetControlMachine() {
  StandInNetSession::Endpoint* e = current();
  return e ? e->machine : 0;
}
STANDIN int NetGame_GetCheckWord() {
  StandInNetSession::Endpoint* e = current();
  return e ? e->checkWord : 0;
}
STANDIN int NetGame_GetFrameNumber() {
  StandInNetSession::Endpoint* e = current();
  return e ? e->frameNumber : 0;
}
STANDIN bool NetGame_IsSendBlocked() {
  StandInNetSession::Endpoint* e = current();
  return e && e->sendBlocked;
}
STANDIN bool NetGame_Send(uint32_t type, const void* data, int size) {
  StandInNetSession::Endpoint* from = current();
  if (!from || size < 0 || size > StandInNetSession::kMaxPacket) return false;
  // Counts calls, not recipients, and counts even when a delivery fails.
  ++from->sent;
  bool ok = true;
  for (int m = 0; m < 4; ++m) {
    StandInNetSession::Endpoint& to = g_session->endpoints[m];
    if (&to == from || !to.joined) continue;
    // In a kind 2 session two machines that are not hosts do not reach each other; packets pass
    // only to or from a host.
    if (g_session->kind == 2 && !from->host && !to.host) continue;
    // Inject stands before ok so that it still runs after a failure: one full inbox makes the
    // result false, but the other machines get the packet.
    ok = g_session->Inject(m, type, data, size) && ok;
  }
  return ok;
}
STANDIN int NetGame_Receive(uint32_t type, void* buffer, int size) {
  StandInNetSession::Endpoint* e = current();
  if (!e || !buffer || size <= 0) return 0;
  // The first waiting packet of this type; packets of other types stay queued in order.
  for (int i = 0; i < e->count; ++i) {
    StandInNetSession::Endpoint::Packet& p = e->inbox[(e->head + i) % StandInNetSession::kMaxQueued];
    if (p.type != type) continue;
    // A packet longer than the buffer is cut, and its remainder is lost with the packet.
    const int n = p.size < size ? p.size : size;
    std::memcpy(buffer, p.data, static_cast<size_t>(n));
    // Closes the gap by moving the earlier packets one slot back and then advancing head. Taking C
    // from A B C gives A A B, and the new head leaves A B in order.
    for (int j = i; j > 0; --j)
      e->inbox[(e->head + j) % StandInNetSession::kMaxQueued] =
          e->inbox[(e->head + j - 1) % StandInNetSession::kMaxQueued];
    e->head = (e->head + 1) % StandInNetSession::kMaxQueued;
    --e->count;
    return n;
  }
  return 0;
}
STANDIN void NetGame_OnDesync() {
  if (StandInNetSession::Endpoint* e = current()) ++e->desyncs;
}

// ---------------------------------------------------------------------------------------------------
// Match command stream, controllers and camera

STANDIN void AICMD_add(int32_t id, const void* payload, int32_t size) {
  // A command over the limits is dropped without notice, so the count does not grow.
  if (g_commandCount >= kMaxCommands || size < 0 || size > CONTROLLER_COMMAND_BYTES) return;
  StandInCommand& c = g_commands[g_commandCount++];
  c.id = id;
  c.size = size;
  // Slots are reused after StandInClearCommands, so old bytes must not remain behind a shorter or
  // null payload.
  std::memset(c.payload, 0, sizeof(c.payload));
  if (payload && size) std::memcpy(c.payload, payload, static_cast<size_t>(size));
}

// The stand-in controller keeps its input block at the start of its command block, so the command a
// tick sends carries the converted input.
STANDIN uint8_t* CONTROLLER_get(int number) {
  return number >= 0 && number < AICMD_CONTROLLERS ? g_controllers[number] : nullptr;
}
STANDIN uint8_t* CONTROLLER_getInputBlock(int number) {
  // Points into the same storage as CONTROLLER_get, 8 bytes on, so what is written through one is
  // seen through the other.
  return number >= 0 && number < AICMD_CONTROLLERS ? g_controllers[number] + 8 : nullptr;
}

STANDIN const float* CAMERA_getView() { return g_cameraView; }

int StandInCommandCount() { return g_commandCount; }
const StandInCommand* StandInCommandAt(int index) {
  return index >= 0 && index < g_commandCount ? &g_commands[index] : nullptr;
}
// Only the count is reset; a pointer from StandInCommandAt then shows whatever command is stored
// there next.
void StandInClearCommands() { g_commandCount = 0; }
void StandInSetCameraView(const float* view) { g_cameraView = view; }
