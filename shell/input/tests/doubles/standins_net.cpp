// Double of the network session and the online front end, shared by the input and the task tests.
// With a StandInNetSession active the routines answer for its current endpoint; otherwise from the
// plain flags of TASKS_standIns (not connected, machine 0 by default).
#include <cstdlib>
#include <cstring>

#include "shell/input/tests/doubles/standins.h"


namespace {

// Carries packets between up to four endpoints held in one process. A test fills a session with
// Join, publishes it with StandInNetSession_SetActive and picks a machine with MakeCurrent; the
// free routines then act as that machine. NetGame_Send goes through Inject into the other inboxes,
// and NetGame_Receive takes packets out of the current one. The pointer is borrowed: the session
// belongs to whoever created it.
StandInNetSession* g_session = nullptr;

// Null without a session, with current at -1 or out of range, or when the selected endpoint has
// not joined or has left. The routines below treat null as being offline.
StandInNetSession::Endpoint* current() {
  if (!g_session || g_session->current < 0 || g_session->current >= 4) return nullptr;
  StandInNetSession::Endpoint* e = &g_session->endpoints[g_session->current];
  return e->joined ? e : nullptr;
}

}  // namespace

StandInNetSession* StandInNetSession_Active() { return g_session; }
void StandInNetSession_SetActive(StandInNetSession* session) { g_session = session; }

StandInNetSession::StandInNetSession(int sessionKind) : kind(sessionKind) {}

StandInNetSession::~StandInNetSession() {
  for (Endpoint& e : endpoints) std::free(e.inbox);
  // Without this the routines would go on reading a destroyed session; another session that has
  // been made active stays in place.
  if (g_session == this) g_session = nullptr;
}

StandInNetSession::Endpoint* StandInNetSession::Join(int machine, bool host) {
  if (machine < 0 || machine >= 4) return nullptr;
  Endpoint& e = endpoints[machine];
  // The ring is allocated on the first Join only, 256 packets of 20000 data bytes or about 5 MB,
  // and Leave keeps it. A later Join reuses it and empties it, while counters such as sent and
  // dropped carry on.
  if (!e.inbox) e.inbox = static_cast<Endpoint::Packet*>(std::calloc(kMaxQueued, sizeof(Endpoint::Packet)));
  if (!e.inbox) return nullptr;
  e.machine = machine;
  e.joined = true;
  e.host = host;
  e.head = e.count = 0;
  return &e;
}

void StandInNetSession::Leave(int machine) {
  if (machine >= 0 && machine < 4) endpoints[machine].joined = false;
}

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
  // The write slot wraps around the ring: head 250 with count 10 gives 260 % 256 = slot 4. The
  // full check above keeps this from overwriting the packet at head.
  Endpoint::Packet& p = e->inbox[(e->head + e->count) % kMaxQueued];
  p.type = type;
  p.size = size;
  if (size) std::memcpy(p.data, data, static_cast<size_t>(size));
  ++e->count;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Session state

bool NetGame_IsConnected() { return g_session ? current() != nullptr : TASKS_standIns().connected; }
bool NetGame_IsKind1() {
  if (g_session) return current() && g_session->kind == 1;
  return TASKS_standIns().connected && TASKS_standIns().kind1;
}
bool NetGame_IsKind2() { return current() && g_session->kind == 2; }
bool NetGame_IsLocalHost() {
  StandInNetSession::Endpoint* e = current();
  // A machine without a current endpoint counts as its own host.
  return e ? e->host : true;
}
bool NetGame_IsMachineConnected(int machine) {
  if (!current()) return machine == 0;
  StandInNetSession::Endpoint* e = g_session->Get(machine);
  return e && e->joined;
}
int NetGame_GetControlMachine() {
  if (!g_session) return TASKS_standIns().controlMachine;
  StandInNetSession::Endpoint* e = current();
  return e ? e->machine : 0;
}
int NetGame_GetCheckWord() {
  StandInNetSession::Endpoint* e = current();
  return e ? e->checkWord : 0;
}
int NetGame_GetFrameNumber() {
  StandInNetSession::Endpoint* e = current();
  return e ? e->frameNumber : 0;
}
bool NetGame_IsSendBlocked() {
  StandInNetSession::Endpoint* e = current();
  return e && e->sendBlocked;
}

// ---------------------------------------------------------------------------------------------------
// Packets

bool NetGame_Send(uint32_t type, const void* data, int size) {
  StandInNetSession::Endpoint* from = current();
  if (!from || size < 0 || size > StandInNetSession::kMaxPacket) return false;
  ++from->sent;
  bool ok = true;
  for (int m = 0; m < 4; ++m) {
    StandInNetSession::Endpoint& to = g_session->endpoints[m];
    if (&to == from || !to.joined) continue;
    if (g_session->kind == 2 && !from->host && !to.host) continue;
    // Inject stands before ok so that it runs for each receiver; the other way round, one full
    // inbox would stop delivery to the machines after it.
    ok = g_session->Inject(m, type, data, size) && ok;
  }
  return ok;
}
int NetGame_Receive(uint32_t type, void* buffer, int size) {
  StandInNetSession::Endpoint* e = current();
  if (!e || !buffer || size <= 0) return 0;
  // The first waiting packet of this type; packets of other types stay queued in order.
  for (int i = 0; i < e->count; ++i) {
    StandInNetSession::Endpoint::Packet& p = e->inbox[(e->head + i) % StandInNetSession::kMaxQueued];
    if (p.type != type) continue;
    // A longer packet is cut to the caller's buffer and its tail is lost, since the packet leaves
    // the queue either way.
    const int n = p.size < size ? p.size : size;
    std::memcpy(buffer, p.data, static_cast<size_t>(n));
    // Closes the gap from the front: for a match at i = 2, packet 1 moves to place 2 and packet 0
    // to place 1, then head steps past the freed place 0. The remaining packets keep their order.
    for (int j = i; j > 0; --j)
      e->inbox[(e->head + j) % StandInNetSession::kMaxQueued] =
          e->inbox[(e->head + j - 1) % StandInNetSession::kMaxQueued];
    e->head = (e->head + 1) % StandInNetSession::kMaxQueued;
    --e->count;
    return n;
  }
  return 0;
}
void NetGame_OnDesync() {
  if (StandInNetSession::Endpoint* e = current()) ++e->desyncs;
}

// ---------------------------------------------------------------------------------------------------
// Session life and the online front end

void NetGame_Update() { ++TASKS_standIns().netUpdates; }
void NetGame_OnLostConnection() { ++TASKS_standIns().lostConnections; }
void NetGame_Close() {
  ++TASKS_standIns().netCloses;
  TASKS_standIns().connected = false;
  // Only the selection is dropped. The endpoints stay joined with their queues, so MakeCurrent can
  // bring the session back.
  if (g_session) g_session->current = -1;
}
void NetGame_SyncStep(int value) {
  ++TASKS_standIns().syncSteps;
  TASKS_standIns().lastSyncValue = value;
}
OnlineState& OnlineState_Get() { return TASKS_standIns().online; }
int ONLINE_getFrontEndResult() { return TASKS_standIns().frontEndResult; }
void ONLINE_submitScores() { ++TASKS_standIns().scoreSubmissions; }
