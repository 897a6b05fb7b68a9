// Stand-in of the network session and the online front end until they exist: never connected, the
// local machine is machine 0 and hosts, and no packet goes out or comes in.
#include "online/interface.h"

void NetGame_Init() {}
void NetGame_Term() {}
void NetGame_Checkpoint() {}
void NetGame_Update() {}
void NetGame_OnLostConnection() {}
void NetGame_Close() {}
void NetGame_SyncStep(int) {}

bool NetGame_IsConnected() { return false; }
bool NetGame_IsDisconnected() { return false; }
bool NetGame_IsOutOfSync() { return false; }
bool NetGame_IsKind1() { return false; }
bool NetGame_IsKind2() { return false; }
bool NetGame_IsLocalHost() { return true; }
bool NetGame_IsMachineConnected(int machine) { return machine == 0; }
int NetGame_GetControlMachine() { return 0; }
int NetGame_GetCheckWord() { return 0; }
int NetGame_GetFrameNumber() { return 0; }
bool NetGame_IsSendBlocked() { return false; }

bool NetGame_Send(uint32_t, const void*, int) { return false; }
int NetGame_Receive(uint32_t, void*, int) { return 0; }
void NetGame_OnDesync() {}

OnlineState& OnlineState_Get() {
  static OnlineState state = {};
  return state;
}
bool OnlineState_HasEnteredOnline() { return OnlineState_Get().enteredFlow; }
int ONLINE_getFrontEndResult() { return 0; }
void ONLINE_submitScores() {}
