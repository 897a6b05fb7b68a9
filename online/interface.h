// What the rest of the game calls in the network session and the online front end.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------------
// Session life

void NetGame_Init();
void NetGame_Term();
void NetGame_Checkpoint();
void NetGame_Update();
void NetGame_OnLostConnection();
void NetGame_Close();
void NetGame_SyncStep(int value);

// ---------------------------------------------------------------------------------------------------
// Session state

bool NetGame_IsConnected();
// True after the connection to the other machine was lost, or after the lock-step check found the
// machines out of step.
bool NetGame_IsDisconnected();
bool NetGame_IsOutOfSync();
bool NetGame_IsKind1();
bool NetGame_IsKind2();
bool NetGame_IsLocalHost();
bool NetGame_IsMachineConnected(int machine);
int NetGame_GetControlMachine();
int NetGame_GetCheckWord();
int NetGame_GetFrameNumber();
bool NetGame_IsSendBlocked();

// ---------------------------------------------------------------------------------------------------
// Packets

bool NetGame_Send(uint32_t type, const void* data, int size);
// Bytes of the next packet of this type copied into buffer (at most size); 0 when none is waiting.
int NetGame_Receive(uint32_t type, void* buffer, int size);
void NetGame_OnDesync();

// ---------------------------------------------------------------------------------------------------
// Online front end

// The online flags the shell reads.
struct OnlineState {
  bool lanGame;
  bool directAddressGame;
  bool internetGame;
  bool enteredFlow;
};
OnlineState& OnlineState_Get();
// True once the user has entered the online flow.
bool OnlineState_HasEnteredOnline();
int ONLINE_getFrontEndResult();
void ONLINE_submitScores();
