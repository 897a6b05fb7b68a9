// What the input system calls in subsystems that are built later: the network game session, the match
// command stream with its controllers, and the match camera. The routines carry the names their owners
// give them.
//
// STAND-IN: standin_services.cpp defines every routine here weakly, so the owner's definition replaces
// it at link time. The stand-in session (StandInNetSession) joins up to four in-process machines, so
// that two input systems can exchange their frames inside one test; the match command stream and the
// controllers are recorded for tests. Delete the stand-ins once the network session and the match
// engine exist.
#pragma once

#include <cstddef>
#include <cstdint>

// Packet type of the lock-step input exchange: the four characters "inpt".
constexpr uint32_t NETGAME_TYPE_INPT = (uint32_t('i') << 24) | (uint32_t('n') << 16) | (uint32_t('p') << 8) | 't';

// ---------------------------------------------------------------------------------------------------
// Network game session

bool NetGame_IsConnected();
bool NetGame_IsKind1();
bool NetGame_IsKind2();
bool NetGame_IsLocalHost();
bool NetGame_IsMachineConnected(int machine);
int NetGame_GetControlMachine();
int NetGame_GetCheckWord();
int NetGame_GetFrameNumber();
bool NetGame_IsSendBlocked();
bool NetGame_Send(uint32_t type, const void* data, int size);
// Bytes of the next packet of this type copied into buffer (at most size); 0 when none is waiting.
int NetGame_Receive(uint32_t type, void* buffer, int size);
void NetGame_OnDesync();

// ---------------------------------------------------------------------------------------------------
// Match command stream and controllers

constexpr int AICMD_CONTROLLERS = 25;     // controller records (command ids 0..24)
constexpr int AICMD_ASSIGN = 25;          // controller assignment {controller, side, 0, 0}
constexpr int CONTROLLER_RECORD_BYTES = 480;
constexpr int CONTROLLER_COMMAND_BYTES = 96;  // from the record's eighth byte on
constexpr int CONTROLLER_INPUT_BYTES = 48;

void AICMD_add(int32_t id, const void* payload, int32_t size);
uint8_t* CONTROLLER_get(int number);
uint8_t* CONTROLLER_getInputBlock(int number);

// ---------------------------------------------------------------------------------------------------
// Match camera: the output view block (its heading, in radians, is its eleventh float), or null when no
// match camera exists.
const float* CAMERA_getView();

// ---------------------------------------------------------------------------------------------------
// STAND-IN observers and controls (tests only).

struct StandInCommand {
  int32_t id;
  int32_t size;
  uint8_t payload[CONTROLLER_COMMAND_BYTES];
};
// The commands added since the last clear (at most 4096 kept).
int StandInCommandCount();
const StandInCommand* StandInCommandAt(int index);
void StandInClearCommands();
// The view block the camera stand-in answers (null: no camera).
void StandInSetCameraView(const float* view);

// An in-process session of up to four machines. Each machine is an endpoint; the routines above answer
// for the current endpoint (MakeCurrent), so one test can run several input systems in turn. Packets
// sent by one endpoint are delivered to the others' inboxes (in a kind-2 session a machine that is not
// the host sends to the host only).
class StandInNetSession {
 public:
  static constexpr int kMaxPacket = 20000;
  static constexpr int kMaxQueued = 256;

  struct Endpoint {
    int machine = 0;
    bool joined = false;
    bool host = false;
    bool sendBlocked = false;
    int checkWord = 0;
    int frameNumber = 0;
    int desyncs = 0;
    int sent = 0;
    // Inbox: a ring of packets.
    struct Packet {
      uint32_t type;
      int size;
      uint8_t data[kMaxPacket];
    };
    Packet* inbox = nullptr;  // kMaxQueued packets
    int head = 0, count = 0;
    int dropped = 0;
  };

  explicit StandInNetSession(int kind);  // 1 or 2
  ~StandInNetSession();
  StandInNetSession(const StandInNetSession&) = delete;
  StandInNetSession& operator=(const StandInNetSession&) = delete;

  Endpoint* Join(int machine, bool host);
  void Leave(int machine);
  void MakeCurrent(int machine);  // -1: no session for the routines (offline)
  Endpoint* Get(int machine);
  // Delivers raw bytes to a machine's inbox as if a peer had sent them.
  bool Inject(int machine, uint32_t type, const void* data, int size);

  int kind;
  Endpoint endpoints[4];
  int current = -1;
};

// The session the routines read (null: not connected).
StandInNetSession* StandInNetSession_Active();
void StandInNetSession_SetActive(StandInNetSession* session);
