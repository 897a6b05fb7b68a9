// Arbitrary bytes as 'inpt' packets from a peer: the kind-1 receiver, the kind-2 host's frame-block
// receiver and the kind-2 relay receiver must drop what they cannot trust and never read or write
// outside their buffers, and the frames they accept must step safely, the queues staying within their
// capacity.
// The first byte picks the path; the rest is delivered as one packet, twice (the second time through
// the XOR chain of its sender).
// fuzz-deps: shell_input shell_test_doubles
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shell/input/input_system.h"
#include "shell/input/poller.h"
#include "shell/input/poller.h"
#include "shell/input/tests/doubles/standins.h"

namespace {

struct Machine {
  DevicePollerBase poller;  // no devices: every slot reads as an empty record
  NetInputConsumer consumer;
  InputSystem system;
  Machine() { system.Init(&poller, &consumer); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 40000) return 0;
  const int mode = data[0] % 3;
  static Machine* machine = new Machine;
  static StandInNetSession* sessions[2] = {new StandInNetSession(1), new StandInNetSession(2)};
  StandInNetSession& session = *sessions[mode == 0 ? 0 : 1];
  StandInNetSession_SetActive(&session);
  const int local = mode == 1 ? 0 : 1;  // the host is machine 0
  if (!session.Get(0)->joined) {
    session.Join(0, true);
    session.Join(1, false);
    session.Join(3, false);
  }
  for (auto& e : session.endpoints) e.head = e.count = 0;
  session.MakeCurrent(local);
  machine->system.Reset();
  machine->system.SetPadSide(3, 1, 0);
  machine->system.SetPadSide(2, 0, 1);

  const uint8_t* packet = data + 1;
  const int length = static_cast<int>(size - 1);
  if (length <= StandInNetSession::kMaxPacket) {
    session.Inject(local, NETGAME_TYPE_INPT, packet, length);
    session.Inject(local, NETGAME_TYPE_INPT, packet, length);
  }
  machine->consumer.EndPoll();
  machine->system.Poll();
  // Whatever was accepted, the queues hold between none and their capacity of frames.
  for (int step = 0, buffered = machine->system.GetBufferedFrames(); step < 3 && buffered > 0; ++step) {
    machine->system.Update();
    machine->system.ReadPadPresses(3, 1);
    machine->system.GetPressedControl(0);
    machine->system.SendControllerInputs();
    machine->system.EndFrame();
    buffered = machine->system.GetBufferedFrames();
    if (buffered < 0 || buffered > INPUT_QUEUE_FRAMES) std::abort();
  }
  StandInClearCommands();
  StandInNetSession_SetActive(nullptr);
  return 0;
}
