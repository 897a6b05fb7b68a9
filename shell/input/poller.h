// The device poller (ten device slots with their readers), the local input consumer that turns each
// reading into a queued logical input frame, and the network consumer that also exchanges the frames
// with the other machines of a game session in 'inpt' packets, so that every machine holds the same
// frames for every pad position and steps in lock-step.
//
// Packets come from peers and are never trusted: the sender id, sizes and counts are checked before
// they index anything, the unpackers are bounded by their output, and a bad packet is dropped and
// counted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/input/readers.h"
#include "shell/input/records.h"

// Packet type of the lock-step input exchange: the four characters "inpt".
constexpr uint32_t NETGAME_TYPE_INPT = (uint32_t('i') << 24) | (uint32_t('n') << 16) | (uint32_t('p') << 8) | 't';

class ControllerConfigFile;
class InputSystem;
struct InputDeviceList;

class DevicePollerBase {
 public:
  virtual ~DevicePollerBase() = default;
  virtual void PollAll() {}
  virtual int UnitsForType(int type);
  virtual DeviceReader* GetReader(int slot) { (void)slot; return nullptr; }
  virtual void ReadDevice(int slot, DeviceRecord* out);
  virtual void SetMapping(int slot, const DeviceMapping* entries, int count) { (void)slot, (void)entries, (void)count; }
  virtual DeviceReader* GetReaderAlias(int slot) { (void)slot; return nullptr; }
};

class DevicePoller : public DevicePollerBase {
 public:
  // Builds the ten slots: 0 keyboard text, 1 mouse, 2 keyboard pad, 3..9 joysticks (platform devices
  // 2..8). The pads take preset 0 of the configuration their name selects (config may be null; when
  // given it must outlive the poller, since pads plugged in later choose their mapping from it).
  explicit DevicePoller(const ControllerConfigFile* config, void* context = nullptr);
  ~DevicePoller() override;
  DevicePoller(const DevicePoller&) = delete;
  DevicePoller& operator=(const DevicePoller&) = delete;

  // Picks up pads plugged in since the last poll: an empty pad slot whose platform device has arrived
  // takes the device's name and the preset 0 of the configuration that name selects.
  void PollAll() override;
  DeviceReader* GetReader(int slot) override;
  void SetMapping(int slot, const DeviceMapping* entries, int count) override;
  DeviceReader* GetReaderAlias(int slot) override { return GetReader(slot); }
  void SetDeadZone(int slot, float deadZone);

  int32_t enabled[INPUT_SLOTS];

 private:
  DeviceReader* readers_[INPUT_SLOTS] = {};
  const ControllerConfigFile* config_ = nullptr;
};

class InputConsumer {
 public:
  virtual ~InputConsumer() = default;
  virtual bool Submit(const DeviceRecord& record, int slot);
  virtual bool EndPoll() { return true; }
  virtual void Reset() {}
  void Attach(InputSystem* system) { system_ = system; }

 protected:
  // The frame of a reading: pad = slot, machine = the control machine, extra = camera heading.
  void BuildFrame(const DeviceRecord& record, int slot, LogicalInput* out) const;
  InputSystem* system_ = nullptr;
};

// The camera heading as the extra word of a frame (0 without a match camera).
int32_t INPUT_cameraExtra();

// Zero-run packing: non-zero bytes are copied; a run of zeros becomes a zero and a count of further
// zeros (0..255). Answers the packed length, or 0 when it would reach `limit` bytes (then unused).
size_t INPUT_zeroRunPack(const uint8_t* in, size_t length, uint8_t* out, size_t limit);
// Unpacking, bounded by the output: answers the unpacked length, or -1 when the input is cut short after
// a zero or the output would exceed room.
long INPUT_zeroRunUnpack(const uint8_t* in, size_t length, uint8_t* out, size_t room);

class NetInputConsumer : public InputConsumer {
 public:
  static constexpr int kBlockBytes = 3524;
  static constexpr int kRelayBytes = 48 * 352;  // 16,896

  NetInputConsumer();
  bool Submit(const DeviceRecord& record, int slot) override;
  bool EndPoll() override;
  void Reset() override;

  // Screen size for the mouse conversion to 1/1024 units (positive; 640 x 480 until set).
  void SetScreenSize(int width, int height);
  // Called with the debug-statistics event kind of each input poll (7) and sent packet (6).
  typedef void (*EventCounterFn)(int kind);
  void SetEventCounter(EventCounterFn fn) { countEvent_ = fn; }

  // The local frames of the latest poll, by slot.
  const LogicalInput& LocalFrame(int slot) const { return frameBlock_.frames[slot]; }

  uint32_t packetsSent = 0;
  uint32_t packetsReceived = 0;
  uint32_t bytesSent = 0;
  uint32_t packetsDropped = 0;   // refused peer packets
  uint32_t framesRefused = 0;    // remote frames refused because a queue was full

  // Kind-1 body length for the slot kinds of the local frame block (rounded up to 4).
  int BodyLength() const;
  int BuildBody(uint8_t* body) const;  // answers the length, the rest of the 3,524 bytes zero

 private:
  struct FrameBlock {
    int32_t length;
    LogicalInput frames[INPUT_SLOTS];
  };
  static_assert(sizeof(FrameBlock) == 3524, "frame block");

  bool TooFarAhead() const;
  bool OtherMachinePresent() const;
  int LocalMachine() const;
  void FillAbsentMachines(int frames);
  void EmptyFrame(int machine, int slot, LogicalInput* out) const;
  bool SendKind1();
  bool SendFrameBlock();
  bool SendRelays();
  bool ReceiveKind1();
  bool ReceiveFrameBlocks();
  bool ReceiveRelays();
  bool AcceptRemoteFrames(LogicalInput* frames, int count);
  bool SendPacked(const void* data, size_t length);
  // A packet of exactly size bytes is taken as it is; a shorter one must unpack to exactly size bytes.
  static bool UnpackPacket(const uint8_t* packet, int a, void* out, size_t size);
  int32_t ToUnits(int32_t v, int extent) const;
  int32_t FromUnits(int32_t v, int extent) const;

  FrameBlock frameBlock_;
  uint8_t lastSentBody_[kBlockBytes];
  uint8_t lastReceivedBody_[INPUT_MACHINES][kBlockBytes];
  int width_ = 640, height_ = 480;
  EventCounterFn countEvent_ = nullptr;
  bool pollRefused_ = false;
  uint32_t relayedUpTo_ = 0;  // kind-2 host of four machines: frames relayed, counted from the first taken
};

// Controller settings "devaux.dat" in the save folder (folder null: the save folder): one line per known
// pad, "<name>|<auto-switch level>|<button configuration>|<vibration>|". Saving replaces a device's own
// line or appends one; loading sets "OPTIONS/AUTO_SWITCH_LEVEL<n>", "OPTIONS/BUTTON_CONFIG<n>" and
// "OPTIONS/VIBRATION<n>" of every pad's option number n (slot - 2), 50, 0 and 0 for a pad without a line.
// A damaged file is refused whole with a message, and the defaults stand.
class Mirelin;
bool SaveControllerSettings(DevicePollerBase* poller, const ControllerConfigFile* config, Mirelin& db,
                            const char* folder = nullptr);
bool GuiLoadControllerSettings(DevicePollerBase* poller, Mirelin& db, const char* folder = nullptr);
// Gives every pad slot the preset of the configuration its name selects (the default configuration when
// none has its name). False when preset is not one of the file's presets.
bool ApplyButtonPreset(InputDeviceList* devices, const ControllerConfigFile* config, int preset);
constexpr int CONTROLLER_SETTINGS_MAX = 2000;
