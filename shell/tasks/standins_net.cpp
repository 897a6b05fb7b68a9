// Stand-in of the network session and the online front end, until they exist.
#include "shell/tasks/standins.h"

// Questions about the session are answered from the shared TASKS_standIns record, and updates,
// closes, lost connections and score submissions are counted there.
#define STANDIN __attribute__((weak))

STANDIN bool NetGame_IsConnected() { return TASKS_standIns().connected; }
// Needs a live session too: after NetGame_Close this answers false although kind1 itself stays
// set.
STANDIN bool NetGame_IsKind1() { return TASKS_standIns().connected && TASKS_standIns().kind1; }
STANDIN void NetGame_Update() { ++TASKS_standIns().netUpdates; }
STANDIN void NetGame_OnLostConnection() { ++TASKS_standIns().lostConnections; }
STANDIN void NetGame_Close() {
  ++TASKS_standIns().netCloses;
  TASKS_standIns().connected = false;
}
STANDIN int NetGame_GetControlMachine() { return TASKS_standIns().controlMachine; }
STANDIN void NetGame_SyncStep(int value) {
  ++TASKS_standIns().syncSteps;
  TASKS_standIns().lastSyncValue = value;
}
// Handed out by reference, so writes through it change the shared record.
STANDIN OnlineState& OnlineState_Get() { return TASKS_standIns().online; }
STANDIN int ONLINE_getFrontEndResult() { return TASKS_standIns().frontEndResult; }
STANDIN void ONLINE_submitScores() { ++TASKS_standIns().scoreSubmissions; }
