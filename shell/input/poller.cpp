/*
 * Fills ten device slots with readers, turns each reading into a logical input frame, and keeps
 * the per-pad frame queues of several machines in step. A poll reads the slots, hands each record
 * to Submit in slot order and then calls EndPoll. In a session, Submit decides at slot 0 whether
 * the poll counts and sends at the last slot, while EndPoll drains the arrived packets. Kind 1
 * sends compact deltas between machines; kind 2 sends blocks to a host, which relays them. The
 * shared state is the local frame block, the packet counters and the queues of the attached input
 * system.
 */
#include "shell/input/poller.h"

#include <cmath>
#include <cstring>
#include <new>

#include "host/input/devices.h"
#include "platform/core/sys.h"
#include "platform/file/lz.h"
#include "platform/input/input.h"
#include "shell/input/controller_config.h"
#include "shell/input/input_system.h"
#include "online/interface.h"
#include "presentation/interface.h"

namespace {

// The trace routine of the input exchange: messages for a developer, on the general channel.
void trace(const char* text) { PRINT_printf(1, "%s\n", text); }

// These sizes fix the layout of a kind-1 body, so machines that exchange such packets must agree
// on them. The header is three 4-byte words.
constexpr int kPadBytes = 57;
constexpr int kKeyboardBytes = 328;
constexpr int kMouseBytes = 12;
constexpr int kHeaderBytes = 12;
constexpr int kMaxPacketsPerPoll = 512;  // a transport that never runs dry cannot hold the game thread

// The exact pad kind is tested first because the remaining pad kinds carry no bytes. Whatever is
// left over gets the keyboard size, the largest, so ten slots need at most 12 + 10 * 328 = 3292
// bytes and fit a block of 3524.
int slotBytes(int32_t kind) {
  if (kind == RECORD_PAD) return kPadBytes;
  if (kind == RECORD_MOUSE) return kMouseBytes;
  if (RecordIsPadKind(kind)) return 0;
  return kKeyboardBytes;
}

// Coordinates from a peer can hold extreme values, so a scaled result is held at the 32-bit limits
// instead of wrapping.
int32_t clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Poller

int DevicePollerBase::UnitsForType(int type) {
  if (type == 0 || type == 1) return 1;
  if (type == 2) return 8;
  trace("invalid devicetype specified");
  return 0;
}

void DevicePollerBase::ReadDevice(int slot, DeviceRecord* out) {
  // The record is cleared first, so a slot without a reader yields RECORD_NONE and not the
  // caller's old data.
  out->Clear(RECORD_NONE);
  if (DeviceReader* reader = GetReader(slot)) reader->Read(out);
}

namespace {

void applyConfig(DeviceReader* reader, const ControllerConfigFile* config, int preset) {
  if (!config) return;
  const uint32_t c = config->SelectConfig(reader->info.name);
  // When no configuration matches the name, the mapping and dead zone the reader already has stay
  // in place.
  if (c == CONFIG_NONE) return;
  reader->info.SetMapping(config->PresetEntries(c, preset), config->PresetEntryCount(c, preset));
  reader->info.deadZone = config->PresetDeadZone(c, preset);
}

// A pad slot takes the joystick behind its platform device, when there is one: its name (cut at the
// slot's size, as a system's device name may be longer) and the mapping that name selects.
bool takePad(DeviceReader* pad, const ControllerConfigFile* config) {
  // The state query answers an address as an integer, and zero means there is nothing to read. It
  // is made only for an id that is a device, and the low byte of the type must say joystick before
  // the slot is filled.
  const int id = pad->info.id;
  const INPUT_DEVICE* device = INPUT_device(id);
  const intptr_t about = INPUT_isdevice(id) ? INPUT_getstate(id, INPUT_STATE_ABOUT) : 0;
  if (!about || !device || (device->type & 0xFF) != host::DEVTYPE_JOYSTICK) return false;
  char name[INPUT_NAME_BYTES];
  std::memcpy(name, reinterpret_cast<const INPUT_ABOUT*>(about)->instanceName, sizeof name - 1);
  // The copy takes a fixed number of bytes, so a name that fills the buffer has no terminator
  // until this line writes one.
  name[sizeof name - 1] = 0;
  pad->info.SetName(name);
  pad->info.present = true;
  applyConfig(pad, config, 0);
  return true;
}

}  // namespace

DevicePoller::DevicePoller(const ControllerConfigFile* config, void* context) : config_(config) {
  (void)context;
  for (int32_t& e : enabled) e = 1;

  KeyboardTextReader* text = new (std::nothrow) KeyboardTextReader;
  MouseReader* mouse = new (std::nothrow) MouseReader;
  KeyboardPadReader* keyPad = new (std::nothrow) KeyboardPadReader;
  if (!text || !mouse || !keyPad) SYS_error("DevicePoller - out of memory\n");
  text->info.Clear();
  text->info.SetName("Keyboard");
  text->info.id = 0;
  text->info.slot = 0;
  text->info.type = DEVICE_KEYBOARDTEXT;
  text->info.SetMapping(INPUT_keyboardTextMapping, 66);
  text->info.present = true;
  readers_[0] = text;

  mouse->info.Clear();
  mouse->info.SetName("Mouse");
  mouse->info.id = 1;
  mouse->info.slot = 1;
  mouse->info.type = DEVICE_MOUSE;
  mouse->info.SetMapping(INPUT_mouseMapping, 3);
  mouse->info.present = true;
  readers_[1] = mouse;

  keyPad->info.Clear();
  keyPad->info.SetName("Keyboard");
  // The keyboard pad reads the same platform device as slot 0. The keyboard thus takes two slots,
  // which is why joystick ids run one behind their slot numbers.
  keyPad->info.id = 0;
  keyPad->info.slot = 2;
  keyPad->info.present = true;
  applyConfig(keyPad, config, 0);
  readers_[2] = keyPad;

  for (int slot = 3; slot < INPUT_SLOTS; ++slot) {
    PadReader* pad = new (std::nothrow) PadReader;
    if (!pad) SYS_error("DevicePoller - out of memory\n");
    pad->info.Clear();
    pad->info.id = slot - 1;
    pad->info.slot = slot;
    // A slot without a joystick still gets its reader, so PollAll can try takePad again later
    // without allocating.
    if (!takePad(pad, config)) pad->info.SetName("No Pad connected");
    readers_[slot] = pad;
  }
}

DevicePoller::~DevicePoller() {
  // The poller owns its readers, so pointers handed out by GetReader end with it.
  for (DeviceReader*& r : readers_) {
    delete r;
    r = nullptr;
  }
}

void DevicePoller::PollAll() {
  // A zero result from the refresh skips the search for new pads. Otherwise only slots not yet
  // marked present are tried, so a pad in use keeps a mapping given to it through SetMapping.
  if (INPUT_refresh() == 0) return;
  for (int slot = 3; slot < INPUT_SLOTS; ++slot)
    if (readers_[slot] && !readers_[slot]->info.present) takePad(readers_[slot], config_);
}

DeviceReader* DevicePoller::GetReader(int slot) {
  return slot >= 0 && slot < INPUT_SLOTS ? readers_[slot] : nullptr;
}

void DevicePoller::SetMapping(int slot, const DeviceMapping* entries, int count) {
  if (DeviceReader* r = GetReader(slot)) r->info.SetMapping(entries, count);
}

void DevicePoller::SetDeadZone(int slot, float deadZone) {
  // A value outside 0 to 1 turns the dead zone off instead of being cut to the nearest end: 1.5
  // becomes 0, not 1. NaN fails both comparisons and becomes 0 too.
  if (DeviceReader* r = GetReader(slot)) r->info.deadZone = deadZone >= 0.0f && deadZone <= 1.0f ? deadZone : 0.0f;
}

// ---------------------------------------------------------------------------------------------------
// Local consumer

int32_t INPUT_cameraExtra() {
  const float* view = CAMERA_getView();
  if (!view) return 0;
  const float product = view[10] * 10430.378f;
  // The test is written as a negation so that NaN is caught along with huge values; converting
  // either to an integer would be undefined. The result equals that of a zero heading.
  if (!(std::fabs(product) < 2.0e9f)) return 256;  // not a heading
  // A view value of 1.0 gives 10430, shifted to 162, and so 418. The shift rounds down for
  // negative values: -1.0 gives -163 and so 93.
  return (static_cast<int32_t>(product) >> 6) + 256;
}

void InputConsumer::BuildFrame(const DeviceRecord& record, int slot, LogicalInput* out) const {
  std::memcpy(out->r.bytes, record.r.bytes, sizeof(out->r.bytes));
  out->kind = record.kind;
  out->pad = slot;
  int machine = NetGame_GetControlMachine();
  // The machine number later picks a queue, so a number out of range falls back to machine 0.
  out->machine = machine >= 0 && machine < INPUT_MACHINES ? machine : 0;
  out->extra = INPUT_cameraExtra();
  // The session words start at zero; the network consumer overwrites them while connected.
  out->checkWord = 0;
  out->frameNumber = 0;
}

bool InputConsumer::Submit(const DeviceRecord& record, int slot) {
  if (!system_) return false;
  LogicalInput frame;
  BuildFrame(record, slot, &frame);
  return system_->Enqueue(frame);
}

// ---------------------------------------------------------------------------------------------------
// Zero-run packing

size_t INPUT_zeroRunPack(const uint8_t* in, size_t length, uint8_t* out, size_t limit) {
  // The bytes 5 0 0 0 7 pack to 5 0 2 7. A lone zero grows to two bytes, so mixed data may not
  // shrink; with the limit set to the input length, the caller then gets 0 and sends the plain
  // bytes. Empty input answers 0 as well.
  size_t o = 0;
  size_t i = 0;
  while (i < length) {
    if (in[i]) {
      if (o + 1 >= limit) return 0;
      out[o++] = in[i++];
      continue;
    }
    // A run stops at 256 because its count byte holds the length less one. 300 zeros become two
    // pairs, 0 255 and 0 43.
    size_t run = 1;
    while (i + run < length && in[i + run] == 0 && run < 256) ++run;
    if (o + 2 >= limit) return 0;
    out[o++] = 0;
    out[o++] = static_cast<uint8_t>(run - 1);
    i += run;
  }
  return o;
}

long INPUT_zeroRunUnpack(const uint8_t* in, size_t length, uint8_t* out, size_t room) {
  size_t o = 0;
  for (size_t i = 0; i < length; ++i) {
    if (in[i]) {
      if (o >= room) return -1;
      out[o++] = in[i];
      continue;
    }
    if (i + 1 >= length) return -1;
    // The count byte is consumed here, so the loop does not take it for data. A count of 2 stands
    // for three zeros.
    const size_t run = static_cast<size_t>(in[++i]) + 1;
    // o never passes room, so the subtraction cannot wrap, while adding run to o first would need
    // its own overflow check.
    if (run > room - o) return -1;
    std::memset(out + o, 0, run);
    o += run;
  }
  return static_cast<long>(o);
}

// ---------------------------------------------------------------------------------------------------
// Network consumer

NetInputConsumer::NetInputConsumer() {
  // The block goes out as raw memory, and the receiver compares this length with its own constant.
  frameBlock_.length = kBlockBytes;
  for (LogicalInput& f : frameBlock_.frames) f.Clear();
  for (int slot = 0; slot < INPUT_SLOTS; ++slot) frameBlock_.frames[slot].pad = slot;
  // Until the first poll the slots have the layout the poller gives them.
  frameBlock_.frames[0].kind = RECORD_KEYBOARD;
  // The kinds matter before a first Submit, because BodyLength derives the expected size of an
  // arriving kind-1 packet from them.
  frameBlock_.frames[1].kind = RECORD_MOUSE;
  for (int slot = 2; slot < INPUT_SLOTS; ++slot) frameBlock_.frames[slot].kind = RECORD_PAD;
  std::memset(lastSentBody_, 0, sizeof lastSentBody_);
  std::memset(lastReceivedBody_, 0, sizeof lastReceivedBody_);
}

void NetInputConsumer::Reset() {
  std::memset(lastSentBody_, 0, sizeof lastSentBody_);
  std::memset(lastReceivedBody_, 0, sizeof lastReceivedBody_);
  // A zero send count makes the next kind-1 packet go out whole instead of as a difference from a
  // body sent earlier. The counts of dropped packets and refused frames are kept.
  packetsSent = packetsReceived = bytesSent = 0;
  relayedUpTo_ = 0;
}

void NetInputConsumer::SetScreenSize(int width, int height) {
  // Non-positive sizes are ignored because ToUnits divides by the extent.
  if (width > 0) width_ = width;
  if (height > 0) height_ = height;
}

// Mouse positions travel as 1024ths of the screen, so machines with different resolutions agree.
// At width 640, x = 320 becomes 512 and comes back as 320. Both divisions drop the remainder, so x
// = 1 becomes 1 and returns as 0. The product is formed in 64 bits, where it cannot overflow.
int32_t NetInputConsumer::ToUnits(int32_t v, int extent) const { return clamp32(int64_t(v) * 1024 / extent); }
int32_t NetInputConsumer::FromUnits(int32_t v, int extent) const { return clamp32(int64_t(v) * extent / 1024); }

int NetInputConsumer::LocalMachine() const {
  const int m = NetGame_GetControlMachine();
  return m >= 0 && m < INPUT_MACHINES ? m : 0;
}

bool NetInputConsumer::TooFarAhead() const {
  const int local = LocalMachine();
  if (NetGame_IsSendBlocked()) return true;
  if (NetGame_IsKind1()) {
    // The unsigned difference is read as signed, so it stays right when the counters wrap and is
    // negative when more packets came in than went out.
    if (static_cast<int32_t>(packetsSent - packetsReceived) > 7) return true;
    int smallest = INPUT_QUEUE_FRAMES;
    for (int pad = 0; pad < INPUT_SLOTS; ++pad) {
      const int n = system_->GetQueueCount(local * INPUT_SLOTS + pad);
      smallest = n < smallest ? n : smallest;
    }
    // The shallowest local queue decides: a poll is refused once each local pad has ten frames or
    // more waiting.
    return smallest > 9;
  }
  if (NetGame_IsKind2()) {
    int largestRemote = 0;
    for (int m = 0; m < INPUT_MACHINES; ++m) {
      if (m == local || !NetGame_IsMachineConnected(m)) continue;
      for (int pad = 0; pad < INPUT_SLOTS; ++pad) {
        const int n = system_->GetQueueCount(m * INPUT_SLOTS + pad);
        largestRemote = n > largestRemote ? n : largestRemote;
      }
    }
    // Slot 9 is the last one queued in a poll, so its depth counts whole polls. With 6 local
    // frames and 2 in the deepest remote queue the lead is 4, and the poll is refused.
    return system_->GetQueueCount(local * INPUT_SLOTS + 9) - largestRemote > 3;
  }
  return false;
}

bool NetInputConsumer::OtherMachinePresent() const {
  const int local = LocalMachine();
  for (int m = 0; m < INPUT_MACHINES; ++m)
    if (m != local && NetGame_IsMachineConnected(m)) return true;
  return false;
}

void NetInputConsumer::EmptyFrame(int machine, int slot, LogicalInput* out) const {
  // A placeholder is a cleared pad record. In a session it carries the current check word and
  // frame number, just as a local frame does.
  out->Clear();
  out->kind = RECORD_PAD;
  out->pad = slot;
  out->machine = machine;
  out->extra = INPUT_cameraExtra();
  if (NetGame_IsConnected()) {
    out->checkWord = NetGame_GetCheckWord();
    out->frameNumber = NetGame_GetFrameNumber();
  }
}

void NetInputConsumer::FillAbsentMachines(int frames) {
  const int local = LocalMachine();
  for (int m = 0; m < INPUT_MACHINES; ++m) {
    if (m == local || NetGame_IsMachineConnected(m)) continue;
    // The queues are emptied before they are refilled, so an absent machine ends at the requested
    // depth instead of growing with each poll.
    for (int pad = 0; pad < INPUT_SLOTS; ++pad) system_->DropQueue(m * INPUT_SLOTS + pad);
    for (int k = 0; k < frames; ++k)
      for (int pad = 0; pad < INPUT_SLOTS; ++pad) {
        LogicalInput f;
        EmptyFrame(m, pad, &f);
        system_->Enqueue(f);
      }
  }
}

bool NetInputConsumer::Submit(const DeviceRecord& record, int slot) {
  // Slots must arrive in order from 0 to the last within a poll: the first sets pollRefused_ for
  // the rest, and the last sends what the others stored in the frame block.
  if (!system_ || slot < 0 || slot >= INPUT_SLOTS) return false;
  if (slot == 0 && countEvent_) countEvent_(7);
  const bool connected = NetGame_IsConnected();
  const bool kind1 = connected && NetGame_IsKind1();
  const bool kind2 = connected && NetGame_IsKind2();
  const bool host = NetGame_IsLocalHost();
  // The decision is taken once per poll, so that a poll is queued for every pad or for none.
  if (slot == 0) {
    pollRefused_ = false;
    if (connected) {
      if (kind2)
        pollRefused_ = host && OtherMachinePresent() && TooFarAhead();
      else
        pollRefused_ = TooFarAhead();
    }
  }
  if (pollRefused_) return false;
  // Outside a session the counters are held at zero, so the next session starts with a whole
  // kind-1 body and no apparent lead.
  if (!connected) packetsSent = packetsReceived = bytesSent = 0;

  LogicalInput frame;
  BuildFrame(record, slot, &frame);
  if (connected) {
    frame.checkWord = NetGame_GetCheckWord();
    frame.frameNumber = NetGame_GetFrameNumber();
  }
  LogicalInput& copy = frameBlock_.frames[slot];
  copy = frame;
  // Only the copy to be sent is converted; the frame queued locally keeps its pixel position.
  if (copy.kind == RECORD_MOUSE) {
    copy.r.mouse.x = ToUnits(copy.r.mouse.x, width_);
    copy.r.mouse.y = ToUnits(copy.r.mouse.y, height_);
  }

  bool q = true;
  // A kind-2 client does not queue its own frame here. The frame comes back in the host's relay
  // and is queued then, together with the other machines' frames; queueing it here too would
  // double it.
  if (!(kind2 && !host)) q = system_->Enqueue(frame);
  if (slot != INPUT_SLOTS - 1) return q;

  bool sent = true;
  if (kind1) {
    const int local = LocalMachine();
    // Placeholders are filled to the depth of the shallowest queue among the machines in the
    // session, the local one included, so absent machines neither hold back the lock-step nor run
    // ahead.
    int n = 100;
    for (int m = 0; m < INPUT_MACHINES; ++m) {
      if (m != local && !NetGame_IsMachineConnected(m)) continue;
      for (int pad = 0; pad < INPUT_SLOTS; ++pad) {
        const int c = system_->GetQueueCount(m * INPUT_SLOTS + pad);
        n = c < n ? c : n;
      }
    }
    FillAbsentMachines(n);
    sent = SendKind1();
  } else if (kind2 && OtherMachinePresent()) {
    sent = host ? SendRelays() : SendFrameBlock();
  } else if (connected) {
    sent = SendFrameBlock();
  }
  return q && sent;
}

int NetInputConsumer::BodyLength() const {
  int n = kHeaderBytes;
  for (const LogicalInput& f : frameBlock_.frames) n += slotBytes(f.kind);
  // With the constructor's layout this is 12 + 328 + 12 + 8 * 57 = 808, already a multiple of 4; a
  // sum of 809 would become 812. BuildBody must add up the same slots in the same way.
  return (n + 3) & ~3;
}

int NetInputConsumer::BuildBody(uint8_t* body) const {
  // Clearing the whole block gives the rounding bytes a fixed value, so they cancel out in the
  // next difference.
  std::memset(body, 0, kBlockBytes);
  // The three header words are sent once, taken from slot 0, and stand for all ten slots of the
  // poll.
  const LogicalInput& first = frameBlock_.frames[0];
  std::memcpy(body + 0, &first.extra, 4);
  std::memcpy(body + 4, &first.checkWord, 4);
  std::memcpy(body + 8, &first.frameNumber, 4);
  int o = kHeaderBytes;
  for (const LogicalInput& f : frameBlock_.frames) {
    const int n = slotBytes(f.kind);
    std::memcpy(body + o, f.r.bytes, static_cast<size_t>(n));
    o += n;
  }
  return (o + 3) & ~3;
}

bool NetInputConsumer::SendKind1() {
  uint8_t body[kBlockBytes];
  uint8_t delta[kBlockBytes];
  uint8_t packet[1 + kBlockBytes];
  const int length = BuildBody(body);
  uint8_t flags = 0;
  const uint8_t* send = body;
  if (packetsSent > 0) {
    // XOR with the previous body turns unchanged bytes into zeros, which the zero-run packing then
    // shortens.
    for (int i = 0; i < length; ++i) delta[i] = body[i] ^ lastSentBody_[i];
    flags |= 0x10;
    send = delta;
  }
  // The plain body is kept, not the difference, since the receiver also keeps the rebuilt body as
  // its base. The two stay equal only while packets arrive complete and in order.
  std::memcpy(lastSentBody_, body, kBlockBytes);
  size_t size = INPUT_zeroRunPack(send, static_cast<size_t>(length), packet + 1, static_cast<size_t>(length));
  if (size) {
    flags |= 0x20;
  } else {
    std::memcpy(packet + 1, send, static_cast<size_t>(length));
    size = static_cast<size_t>(length);
  }
  // The low four bits hold the sender and the flags sit above them: a packed difference from
  // machine 2 starts with 0x32.
  packet[0] = static_cast<uint8_t>(flags | (LocalMachine() & 0xF));
  ++packetsSent;
  bytesSent += static_cast<uint32_t>(1 + size);
  if (countEvent_) countEvent_(6);
  return NetGame_Send(NETGAME_TYPE_INPT, packet, static_cast<int>(1 + size));
}

bool NetInputConsumer::SendPacked(const void* data, size_t length) {
  uint8_t* packed = new (std::nothrow) uint8_t[length];
  if (!packed) return false;
  // The room is one byte less than the input, so a packed result is shorter than the plain data.
  // UnpackPacket relies on this to tell the two apart by size alone.
  const size_t n = PACK_compress(data, length, packed, length - 1, true);
  const bool ok = n ? NetGame_Send(NETGAME_TYPE_INPT, packed, static_cast<int>(n))
                    : NetGame_Send(NETGAME_TYPE_INPT, data, static_cast<int>(length));
  delete[] packed;
  return ok;
}

bool NetInputConsumer::SendFrameBlock() {
  ++packetsSent;
  frameBlock_.length = kBlockBytes;
  return SendPacked(&frameBlock_, sizeof frameBlock_);
}

bool NetInputConsumer::SendRelays() {
  const int local = LocalMachine();
  // Relays run from the depth the machines outside the session have reached up to the depth every
  // machine in it has reached.
  int present = 100, absent = 100;
  bool anyAbsent = false;
  for (int m = 0; m < INPUT_MACHINES; ++m) {
    const bool inSession = m == local || NetGame_IsMachineConnected(m);
    anyAbsent = anyAbsent || !inSession;
    for (int pad = 0; pad < INPUT_SLOTS; ++pad) {
      const int c = system_->GetQueueCount(m * INPUT_SLOTS + pad);
      int& smallest = inSession ? present : absent;
      smallest = c < smallest ? c : smallest;
    }
  }
  // With every machine in the session nothing marks the depth relayed: the host counts it itself.
  int from = absent;
  if (!anyAbsent) {
    // relayedUpTo_ counts from the first frame taken, while queue depths count from the next frame
    // to take. With 20 relayed and 18 taken, two queued frames have already gone out, so relaying
    // starts at depth 2.
    from = static_cast<int>(relayedUpTo_ - system_->FramesTaken());
    if (from < 0) from = 0;
  }
  bool ok = true;
  LogicalInput* table = new (std::nothrow) LogicalInput[48];
  if (!table) return false;
  // With present 3 and absent 1, depths 1 and 2 are sent. When present is not above from, nothing
  // goes out and the call still succeeds.
  for (int d = from; d < present; ++d) {
    ++packetsSent;
    const LogicalInput* frames = system_->GetQueuedFrames(d);
    for (int i = 0; i < 48; ++i) {
      if (i < INPUT_POSITIONS) {
        // The conversion works on a copy, because the host still has to play the queued frame in
        // its own pixels.
        table[i] = frames[i];
        if (table[i].kind == RECORD_MOUSE) {
          table[i].r.mouse.x = ToUnits(table[i].r.mouse.x, width_);
          table[i].r.mouse.y = ToUnits(table[i].r.mouse.y, height_);
        }
      } else {
        table[i].Clear();
      }
    }
    if (!SendPacked(table, sizeof(LogicalInput) * 48)) ok = false;
    // The other machines queue the relayed placeholders of the machines outside the session; the host
    // queues the same ones, so that it holds what they hold and its lock-step is not held up by them.
    for (int m = 0; m < INPUT_MACHINES; ++m) {
      if (m == local || NetGame_IsMachineConnected(m)) continue;
      for (int pad = 0; pad < INPUT_SLOTS; ++pad) {
        const int position = m * INPUT_SLOTS + pad;
        // Only a queue exactly d frames deep takes the frame, so it lands at the depth just
        // relayed; a deeper queue already has one there.
        if (system_->GetQueueCount(position) == d) system_->Enqueue(frames[position]);
      }
    }
  }
  // The mark is also kept while machines are absent, so relaying goes on from the right depth once
  // the last of them joins.
  if (present > from) relayedUpTo_ = system_->FramesTaken() + static_cast<uint32_t>(present);
  delete[] table;
  return ok;
}

bool NetInputConsumer::AcceptRemoteFrames(LogicalInput* frames, int count) {
  // A packet's frames are queued all together or not at all, so that every pad of a machine stays on
  // the same frame.
  for (int i = 0; i < count; ++i) {
    const LogicalInput& f = frames[i];
    // Callers must have put machine and pad in range, since they index the queue here. Each frame
    // in a call belongs to a different queue, so one free place in each is enough.
    if (system_->GetQueueCount(f.machine * INPUT_SLOTS + f.pad) >= INPUT_QUEUE_FRAMES) {
      framesRefused += static_cast<uint32_t>(count);
      trace("Too Much Remote Input");
      return false;
    }
  }
  const int local = LocalMachine();
  for (int i = 0; i < count; ++i) {
    LogicalInput& frame = frames[i];
    if (frame.kind == RECORD_MOUSE) {
      frame.r.mouse.x = FromUnits(frame.r.mouse.x, width_);
      frame.r.mouse.y = FromUnits(frame.r.mouse.y, height_);
    }
    // Relayed tables also contain this machine's own frames, which are queued but are no news
    // about a remote connection.
    if (frame.machine != local) system_->UpdateRemoteConnection(frame.pad, frame.machine, frame);
    system_->Enqueue(frame);
  }
  return true;
}

bool NetInputConsumer::ReceiveKind1() {
  // The buffer is larger than the biggest valid packet of kBlockBytes + 1, so an oversized one
  // shows in the received length and is dropped.
  uint8_t packet[kBlockBytes + 8];
  uint8_t body[kBlockBytes];
  const int local = LocalMachine();
  bool ok = true;
  for (int count = 0; count < kMaxPacketsPerPoll; ++count) {
    const int a = NetGame_Receive(NETGAME_TYPE_INPT, packet, sizeof packet);
    if (a <= 0) break;
    const int expected = BodyLength();
    const int sender = packet[0] & 0xF;
    // The sender must be another machine of the session.
    if (a > kBlockBytes + 1 || sender >= INPUT_MACHINES || sender == local || !NetGame_IsMachineConnected(sender)) {
      ++packetsDropped;
      continue;
    }
    long length;
    if (packet[0] & 0x20) {
      length = INPUT_zeroRunUnpack(packet + 1, static_cast<size_t>(a - 1), body, sizeof body);
    } else {
      length = a - 1;
      std::memcpy(body, packet + 1, static_cast<size_t>(length));
    }
    // The body's layout is the slots' layout, the same on every machine: any other length is damage.
    if (length != expected) {
      ++packetsDropped;
      continue;
    }
    if (packet[0] & 0x10)
      for (int i = 0; i < expected; ++i) body[i] ^= lastReceivedBody_[sender][i];
    // Each sender has its own base. It is updated before the frame number is checked, because the
    // sender's base has already moved on and its next difference builds on this body.
    std::memcpy(lastReceivedBody_[sender], body, static_cast<size_t>(expected));
    ++packetsReceived;
    int32_t header[3];
    std::memcpy(header, body, sizeof header);
    if (header[2] < 0) {  // frame numbers count up from 0
      ++packetsDropped;
      continue;
    }
    int o = kHeaderBytes;
    LogicalInput frames[INPUT_SLOTS];
    for (int slot = 0; slot < INPUT_SLOTS; ++slot) {
      // A remote frame starts from this machine's own record of the slot: both machines have the same
      // slot layout, so its kind says how many bytes the body carries, and the bytes the body does not
      // carry are ones no reader of a frame looks at.
      LogicalInput& frame = frames[slot];
      frame = frameBlock_.frames[slot];
      frame.pad = slot;
      frame.machine = sender;
      frame.extra = header[0];
      frame.checkWord = header[1];
      frame.frameNumber = header[2];
      const int n = slotBytes(frame.kind);
      std::memcpy(frame.r.bytes, body + o, static_cast<size_t>(n));
      o += n;
    }
    if (!AcceptRemoteFrames(frames, INPUT_SLOTS)) ok = false;
  }
  return ok;
}

bool NetInputConsumer::UnpackPacket(const uint8_t* packet, int a, void* out, size_t size) {
  if (a <= 0) return false;
  if (static_cast<size_t>(a) == size) {
    std::memcpy(out, packet, size);
    return true;
  }
  if (static_cast<size_t>(a) > size) return false;
  // A damaged packet that unpacks to fewer bytes is refused, so the caller does not read a partly
  // filled record.
  return PACK_unpack(packet, static_cast<size_t>(a), out, size) == size;
}

bool NetInputConsumer::ReceiveFrameBlocks() {
  const int local = LocalMachine();
  uint8_t* packet = new (std::nothrow) uint8_t[kBlockBytes + 8];
  FrameBlock* block = new (std::nothrow) FrameBlock;
  if (!packet || !block) {
    delete[] packet;
    delete block;
    return false;
  }
  bool ok = true;
  for (int count = 0; count < kMaxPacketsPerPoll; ++count) {
    const int a = NetGame_Receive(NETGAME_TYPE_INPT, packet, kBlockBytes + 8);
    if (a <= 0) break;
    // The unpacked size alone does not prove that this is a frame block, so the length word inside
    // must match as well.
    if (!UnpackPacket(packet, a, block, sizeof *block) || block->length != kBlockBytes) {
      ++packetsDropped;
      continue;
    }
    // One machine's ten slots, in order, from another machine of the session.
    const int sender = block->frames[0].machine;
    // The sender's range is tested first, as the connection query and the queue lookups below
    // depend on it.
    bool valid = sender >= 0 && sender < INPUT_MACHINES && sender != local && NetGame_IsMachineConnected(sender);
    for (int slot = 0; valid && slot < INPUT_SLOTS; ++slot)
      valid = block->frames[slot].machine == sender && block->frames[slot].pad == slot &&
              block->frames[slot].frameNumber >= 0;
    if (!valid) {
      ++packetsDropped;
      continue;
    }
    ++packetsReceived;
    // A sender four or more polls deeper than the host's own queue loses this block: 5 against 1
    // is dropped, 4 against 1 is taken. The packet then counts as both received and dropped.
    if (system_->GetQueueCount(sender * INPUT_SLOTS + 9) - system_->GetQueueCount(local * INPUT_SLOTS + 9) > 3) {
      ++packetsDropped;
      continue;
    }
    if (!AcceptRemoteFrames(block->frames, INPUT_SLOTS)) ok = false;
  }
  delete[] packet;
  delete block;
  return ok;
}

bool NetInputConsumer::ReceiveRelays() {
  uint8_t* packet = new (std::nothrow) uint8_t[kRelayBytes + 8];
  LogicalInput* table = new (std::nothrow) LogicalInput[48];
  if (!packet || !table) {
    delete[] packet;
    delete[] table;
    return false;
  }
  bool ok = true;
  for (int count = 0; count < kMaxPacketsPerPoll; ++count) {
    const int a = NetGame_Receive(NETGAME_TYPE_INPT, packet, kRelayBytes + 8);
    if (a <= 0) break;
    if (!UnpackPacket(packet, a, table, sizeof(LogicalInput) * 48)) {
      ++packetsDropped;
      continue;
    }
    bool valid = true;
    for (int i = 0; valid && i < INPUT_POSITIONS; ++i) valid = table[i].frameNumber >= 0;
    if (!valid) {
      ++packetsDropped;
      continue;
    }
    ++packetsReceived;
    for (int i = 0; i < INPUT_POSITIONS; ++i) {
      // The position in the table, not the record's own words, says whose frame it is.
      table[i].pad = i % INPUT_SLOTS;
      table[i].machine = i / INPUT_SLOTS;
    }
    // The whole table is one unit: a single full queue refuses the frames of all positions at this
    // depth.
    if (!AcceptRemoteFrames(table, INPUT_POSITIONS)) ok = false;
  }
  delete[] packet;
  delete[] table;
  return ok;
}

bool NetInputConsumer::EndPoll() {
  if (!system_) return false;
  const bool connected = NetGame_IsConnected();
  if (connected && NetGame_IsKind1()) return ReceiveKind1();
  if (connected && NetGame_IsKind2() && OtherMachinePresent()) {
    if (NetGame_IsLocalHost()) {
      // Receiving comes first, so blocks that have just arrived can be relayed in the same poll.
      // The relay runs even when receiving reported a failure.
      const bool received = ReceiveFrameBlocks();
      const bool relayed = SendRelays();
      return received && relayed;
    }
    return ReceiveRelays();
  }
  // With no exchange to wait for, each other machine gets one placeholder per pad and poll, in
  // step with the one frame per slot that Submit queues locally outside a session.
  const int local = LocalMachine();
  for (int m = 0; m < INPUT_MACHINES; ++m) {
    if (m == local) continue;
    for (int pad = 0; pad < INPUT_SLOTS; ++pad) {
      LogicalInput f;
      EmptyFrame(m, pad, &f);
      system_->Enqueue(f);
    }
  }
  return true;
}
