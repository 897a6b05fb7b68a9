#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/file/lz.h"
#include "shell/input/poller.h"
#include "shell/input/tests/doubles/standins.h"
#include "shell/input/tests/scripted.h"

namespace {

TEST(ZeroRun, PacksRunsAndBoundsTheUnpacker) {
  std::vector<uint8_t> zeros(300, 0);
  uint8_t out[64];
  ASSERT_EQ(INPUT_zeroRunPack(zeros.data(), zeros.size(), out, sizeof out), 4u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 255, 0, 43}));
  uint8_t back[300];
  EXPECT_EQ(INPUT_zeroRunUnpack(out, 4, back, sizeof back), 300);
  EXPECT_EQ(INPUT_zeroRunUnpack(out, 4, back, 299), -1);  // bounded by the output
  const uint8_t cut[] = {5, 0};
  EXPECT_EQ(INPUT_zeroRunUnpack(cut, 2, back, sizeof back), -1);

  // No zero bytes: packing cannot win and is not used.
  std::vector<uint8_t> full(64, 7);
  uint8_t packed[64];
  EXPECT_EQ(INPUT_zeroRunPack(full.data(), full.size(), packed, full.size()), 0u);
  // A single zero costs two bytes; mixed data round trips.
  const uint8_t mixed[] = {1, 0, 2, 0, 0, 0, 3};
  ASSERT_EQ(INPUT_zeroRunPack(mixed, sizeof mixed, packed, sizeof mixed + 10), 7u);
  EXPECT_EQ(INPUT_zeroRunUnpack(packed, 7, back, sizeof back), 7);
  EXPECT_EQ(0, std::memcmp(back, mixed, sizeof mixed));
}

// Two or more machines in one in-process session, each with its own input system over scripted slots.
class Exchange : public ::testing::Test {
 protected:
  void Start(int kind, int machines) {
    session = std::make_unique<StandInNetSession>(kind);
    StandInNetSession_SetActive(session.get());
    for (int m = 0; m < machines; ++m) {
      session->Join(m, m == 0);
      inputs.push_back(std::make_unique<ScriptedInput>());
    }
  }
  void TearDown() override {
    StandInNetSession_SetActive(nullptr);
    session.reset();
  }
  // Machine m's timer tick under session frame number `frame`.
  bool Poll(int m, int frame) {
    session->MakeCurrent(m);
    session->Get(m)->frameNumber = frame;
    session->Get(m)->checkWord = frame * 31;
    return inputs[m]->system.Poll();
  }
  bool EndPoll(int m) {
    session->MakeCurrent(m);
    return inputs[m]->consumer.EndPoll();
  }
  ScriptedInput& In(int m) { return *inputs[m]; }
  // Every frame of every queue equal on both machines.
  void ExpectSameQueues(int a, int b) {
    const int depth = std::min(In(a).system.GetBufferedFrames(), In(b).system.GetBufferedFrames());
    ASSERT_GT(depth, 0);
    for (int d = 0; d < depth; ++d) {
      std::vector<LogicalInput> fa(In(a).system.GetQueuedFrames(d), In(a).system.GetQueuedFrames(d) + INPUT_POSITIONS);
      const LogicalInput* fb = In(b).system.GetQueuedFrames(d);
      for (int p = 0; p < INPUT_POSITIONS; ++p)
        ASSERT_EQ(0, std::memcmp(&fa[p], &fb[p], sizeof(LogicalInput))) << "depth " << d << " position " << p;
    }
  }
  // The packets waiting in a machine's inbox (copied, oldest first).
  std::vector<std::vector<uint8_t>> Inbox(int m) {
    std::vector<std::vector<uint8_t>> out;
    StandInNetSession::Endpoint* e = session->Get(m);
    for (int i = 0; i < e->count; ++i) {
      const auto& p = e->inbox[(e->head + i) % StandInNetSession::kMaxQueued];
      out.emplace_back(p.data, p.data + p.size);
    }
    return out;
  }

  std::unique_ptr<StandInNetSession> session;
  std::vector<std::unique_ptr<ScriptedInput>> inputs;
};

TEST_F(Exchange, TwoMachinesHoldIdenticalQueues) {
  Start(1, 2);
  int steps = 0;
  for (int frame = 0; frame < 30; ++frame) {
    // Something different on each machine every frame.
    In(0).poller.Pad(3).values[frame % 28] = static_cast<uint8_t>(10 + frame);
    In(1).poller.Pad(7).values[(frame * 5) % 28] = static_cast<uint8_t>(200 - frame);
    In(0).poller.Keyboard().pressed[frame % 65] = 1;
    In(0).poller.Keyboard().chars[frame % 65] = 'a' + frame;
    In(1).poller.Mouse().x = 5 * frame;  // positions that 1/1024 units keep exactly
    In(1).poller.Mouse().y = 15 * frame;
    In(1).poller.Mouse().left = frame & 1 ? 0x70 : 0;
    ASSERT_TRUE(Poll(0, frame));
    ASSERT_TRUE(Poll(1, frame));
    if (frame == 2) {
      ExpectSameQueues(0, 1);
      // The absent machines hold empty pads, so they never hold up the lock-step.
      EXPECT_GE(In(0).system.GetQueueCount(25), 1);
      EXPECT_EQ(In(0).system.GetQueueCount(25), In(0).system.GetBufferedFrames());
    }
    if (frame < 3) continue;
    // Both machines step the same frame and see the same current entries.
    for (int m = 0; m < 2; ++m) {
      ASSERT_GT(In(m).system.GetBufferedFrames(), 0);
      session->MakeCurrent(m);
      In(m).system.Update();
    }
    ++steps;
    for (int p = 0; p < 48; ++p)
      ASSERT_EQ(0, std::memcmp(&In(0).system.GetLogicalInputs()[p], &In(1).system.GetLogicalInputs()[p],
                               sizeof(LogicalInput)))
          << "frame " << frame << " entry " << p;
    for (int m = 0; m < 2; ++m) In(m).system.EndFrame();
  }
  ASSERT_TRUE(EndPoll(0));  // the last packet of machine 1
  ExpectSameQueues(0, 1);
  EXPECT_EQ(steps, 27);
  EXPECT_EQ(In(0).consumer.packetsDropped, 0u);
  EXPECT_EQ(In(1).consumer.packetsDropped, 0u);
  EXPECT_EQ(In(0).system.DesyncChecks(), 0);
  EXPECT_EQ(In(1).system.DesyncChecks(), 0);
  EXPECT_EQ(In(0).system.GetPadConnection(7, 1), 1);
  EXPECT_EQ(In(1).system.GetPadConnection(3, 0), 1);
}

TEST_F(Exchange, OnlyTheFirstPacketIsSentWhole) {
  Start(1, 2);
  In(0).poller.Pad(2).values[0] = 255;
  ASSERT_TRUE(Poll(0, 0));
  ASSERT_TRUE(Poll(0, 1));
  ASSERT_TRUE(Poll(0, 2));
  const auto packets = Inbox(1);
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[0][0] & 0x10, 0);
  EXPECT_EQ(packets[1][0] & 0x10, 0x10);
  EXPECT_EQ(packets[2][0] & 0x10, 0x10);
  for (const auto& p : packets) {
    EXPECT_EQ(p[0] & 0x0F, 0);      // the sender
    EXPECT_EQ(p[0] & 0x20, 0x20);   // mostly zeros: packed
  }
  // Identical frames differ only in the header, so the deltas are tiny.
  EXPECT_LT(packets[2].size(), 40u);
  EXPECT_EQ(In(0).consumer.packetsSent, 3u);
}

TEST_F(Exchange, BodiesWithoutZerosAreSentUnpacked) {
  Start(1, 2);
  // Every byte of the body non-zero: the first packet cannot be zero-run packed.
  for (int slot = 2; slot < INPUT_SLOTS; ++slot) {
    std::memset(In(0).poller.Pad(slot).kinds, 2, 28);
    std::memset(In(0).poller.Pad(slot).values, 9, 28);
  }
  for (int k = 0; k < INPUT_KEYS; ++k) {
    In(0).poller.Keyboard().chars[k] = 0x41414141;
    In(0).poller.Keyboard().pressed[k] = 1;
  }
  In(0).poller.Keyboard().spare[0] = In(0).poller.Keyboard().spare[1] = 1;
  // Coordinates whose 1/1024 units have no zero byte on a 640 x 480 screen.
  In(0).poller.Mouse().x = 10526881;
  In(0).poller.Mouse().y = 7895161;
  const float view[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -3.0f, 0};  // a heading that fills the extra word
  StandInSetCameraView(view);
  In(0).poller.Mouse().left = In(0).poller.Mouse().right = In(0).poller.Mouse().middle = 1;
  session->Get(0)->checkWord = 0x01010101;
  session->MakeCurrent(0);
  session->Get(0)->frameNumber = 0x01010101;
  In(0).system.Poll();
  StandInSetCameraView(nullptr);
  EXPECT_EQ(In(0).consumer.LocalFrame(1).r.mouse.x, 0x01010101);
  EXPECT_EQ(In(0).consumer.LocalFrame(1).r.mouse.y, 0x01010102);
  EXPECT_EQ(In(0).consumer.LocalFrame(0).extra, ((-31291) >> 6) + 256);
  const auto packets = Inbox(1);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0][0] & 0x20, 0);
  EXPECT_EQ(static_cast<int>(packets[0].size()), 1 + In(0).consumer.BodyLength());
}

TEST_F(Exchange, MouseCoordinatesTravelInScreenUnits) {
  Start(1, 2);
  In(0).consumer.SetScreenSize(1280, 720);
  In(1).consumer.SetScreenSize(800, 600);
  In(0).poller.Mouse().x = 1279;
  In(0).poller.Mouse().y = 333;
  ASSERT_TRUE(Poll(0, 0));
  ASSERT_TRUE(Poll(1, 0));
  const LogicalInput* f = In(1).system.GetQueuedFrames(0) + 1;  // machine 0's mouse slot
  ASSERT_EQ(f->kind, RECORD_MOUSE);
  // The remote cursor lands at the same fraction of the receiving screen, within a unit.
  EXPECT_NEAR(f->r.mouse.x, 1279.0 * 800 / 1280, 800.0 / 1024 + 1);
  EXPECT_NEAR(f->r.mouse.y, 333.0 * 600 / 720, 600.0 / 1024 + 1);
}

TEST_F(Exchange, TooMuchRemoteInputIsRefused) {
  Start(1, 2);
  LogicalInput f;
  for (int k = 0; k < INPUT_QUEUE_FRAMES; ++k) {
    f.Clear();
    f.kind = RECORD_PAD;
    f.pad = 4;
    f.machine = 0;
    ASSERT_TRUE(In(1).system.Enqueue(f));
  }
  ASSERT_TRUE(Poll(0, 0));
  EXPECT_FALSE(Poll(1, 0));
  EXPECT_EQ(In(1).consumer.framesRefused, 10u);
  EXPECT_EQ(In(1).system.GetQueueCount(3), 0);  // the whole frame is refused: the pads stay in step
}

TEST_F(Exchange, ASessionTooFarAheadHoldsItsPolls) {
  Start(1, 2);
  for (int frame = 0; frame < 8; ++frame) EXPECT_TRUE(Poll(0, frame)) << frame;
  // Eight packets sent, none received: the next poll is held, for every slot alike.
  EXPECT_FALSE(Poll(0, 8));
  EXPECT_EQ(In(0).consumer.packetsSent, 8u);
  for (int pad = 0; pad < INPUT_SLOTS; ++pad) EXPECT_EQ(In(0).system.GetQueueCount(pad), 8);
  session->Get(0)->sendBlocked = true;
  ASSERT_TRUE(Poll(1, 0));
  EXPECT_FALSE(Poll(0, 8));
}

// Hostile packets: each is dropped and counted, and nothing of it reaches the queues.
TEST_F(Exchange, HostilePacketsAreDropped) {
  Start(1, 3);
  session->Leave(2);
  ASSERT_TRUE(Poll(0, 0));
  std::vector<uint8_t> good = Inbox(1)[0];
  session->Get(1)->count = 0;
  session->Get(2)->count = 0;
  const int length = In(1).consumer.BodyLength();

  std::vector<std::vector<uint8_t>> hostile;
  auto raw = [&](uint8_t flags, int bodyLength) {
    std::vector<uint8_t> p(1 + bodyLength, 0x11);
    p[0] = flags;
    return p;
  };
  hostile.push_back(raw(0x01, length));            // claims to come from the receiver itself
  hostile.push_back(raw(0x05, length));            // no such machine
  hostile.push_back(raw(0x0F, length));
  hostile.push_back(raw(0x02, length));            // a machine that is not in the session
  hostile.push_back(raw(0x00, length - 4));        // too short for the slots
  hostile.push_back(raw(0x00, length + 4));        // too long
  hostile.push_back(raw(0x10, length + 1));
  hostile.push_back(raw(0x00, NetInputConsumer::kBlockBytes + 40));  // larger than any body
  hostile.push_back({0x20, 7, 0});                 // packed, unpacks short
  {
    std::vector<uint8_t> p = {0x20};
    for (int i = 0; i < 40; ++i) p.insert(p.end(), {0, 255});  // 10,240 zeros into 3,524 bytes
    hostile.push_back(p);
  }
  hostile.push_back({0x20, 1, 2, 0});              // a zero without its count
  {
    std::vector<uint8_t> p = raw(0x00, length);    // a negative frame number
    std::memset(p.data() + 1, 0, length);
    const int32_t frame = -5;
    std::memcpy(p.data() + 1 + 8, &frame, 4);
    hostile.push_back(p);
  }
  for (const auto& p : hostile) ASSERT_TRUE(session->Inject(1, NETGAME_TYPE_INPT, p.data(), static_cast<int>(p.size())));
  ASSERT_TRUE(EndPoll(1));
  EXPECT_EQ(In(1).consumer.packetsDropped, hostile.size());
  for (int position = 0; position < 10; ++position) EXPECT_EQ(In(1).system.GetQueueCount(position), 0);

  // The genuine packet still goes through afterwards.
  ASSERT_TRUE(session->Inject(1, NETGAME_TYPE_INPT, good.data(), static_cast<int>(good.size())));
  ASSERT_TRUE(EndPoll(1));
  EXPECT_EQ(In(1).system.GetQueueCount(0), 1);
  EXPECT_EQ(In(1).consumer.packetsDropped, hostile.size());
}

TEST_F(Exchange, KindTwoHostRelaysEveryMachinesFrames) {
  Start(2, 2);
  for (int frame = 0; frame < 6; ++frame) {
    In(0).poller.Pad(2).values[frame] = static_cast<uint8_t>(40 + frame);
    In(1).poller.Pad(8).values[27 - frame] = static_cast<uint8_t>(90 + frame);
    In(1).poller.Mouse().x = 10 * frame;
    ASSERT_TRUE(Poll(1, frame));  // the other machine sends its frame block to the host
    ASSERT_TRUE(Poll(0, frame));  // the host takes it in and relays whole frames
  }
  ASSERT_TRUE(EndPoll(1));
  EXPECT_EQ(In(0).consumer.packetsDropped, 0u);
  EXPECT_EQ(In(1).consumer.packetsDropped, 0u);
  EXPECT_EQ(In(0).system.GetBufferedFrames(), 6);
  EXPECT_EQ(In(1).system.GetBufferedFrames(), 6);
  ExpectSameQueues(0, 1);
  EXPECT_EQ(In(1).system.GetQueuedFrames(5)[18].r.pad.values[22], 95);
}

// A remote frame is the receiver's own record of that slot with the sender's bytes laid over it: the
// bytes the body carries come from the sender, the rest (a pad record's tail, a slot kind that carries
// nothing) stay the receiver's.
TEST_F(Exchange, RemoteFramesStartFromTheReceiversOwnRecord) {
  Start(1, 2);
  In(0).poller.Pad(3).values[4] = 77;
  In(0).poller.readers[3].record.r.bytes[200] = 0x11;  // past the 57 bytes a pad slot carries
  In(1).poller.readers[3].record.r.bytes[200] = 0x22;
  for (int m = 0; m < 2; ++m) In(m).poller.readers[5].record.kind = 3;  // a kind that carries no bytes
  In(0).poller.readers[5].record.r.bytes[0] = 0x33;
  In(1).poller.readers[5].record.r.bytes[0] = 0x44;
  ASSERT_TRUE(Poll(0, 12));
  ASSERT_TRUE(Poll(1, 12));
  const LogicalInput* remote = In(1).system.GetQueuedFrames(0);  // machine 0's frames as machine 1 holds them
  EXPECT_EQ(remote[3].r.pad.values[4], 77);
  EXPECT_EQ(remote[3].r.bytes[200], 0x22);
  EXPECT_EQ(remote[5].kind, 3);
  EXPECT_EQ(remote[5].r.bytes[0], 0x44);
  for (int slot : {3, 5}) {
    EXPECT_EQ(remote[slot].machine, 0);
    EXPECT_EQ(remote[slot].pad, slot);
    EXPECT_EQ(remote[slot].frameNumber, 12);
    EXPECT_EQ(remote[slot].checkWord, 12 * 31);
  }
}

// The host relays whole frames from the depth the machines outside the session have reached; their
// positions travel as the queues' empty placeholders, which the host queues as well.
TEST_F(Exchange, KindTwoRelaysRunFromTheAbsentMachinesDepth) {
  Start(2, 2);
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(Poll(0, frame));  // nothing from machine 1 yet
  EXPECT_EQ(Inbox(1).size(), 0u);
  EXPECT_EQ(In(0).system.GetQueueCount(20), 0);
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(Poll(1, frame));
  ASSERT_TRUE(EndPoll(0));  // three blocks in: depths 0..2 go out once each
  ASSERT_TRUE(EndPoll(0));
  const auto relays = Inbox(1);
  ASSERT_EQ(relays.size(), 3u);
  std::vector<LogicalInput> table(48);
  for (const auto& packet : relays) {
    ASSERT_EQ(PACK_unpack(packet.data(), packet.size(), table.data(), sizeof(LogicalInput) * 48),
              sizeof(LogicalInput) * 48);
    for (int position = 20; position < INPUT_POSITIONS; ++position) {
      EXPECT_EQ(table[position].kind, RECORD_NONE);
      EXPECT_EQ(table[position].machine, position / INPUT_SLOTS);
      EXPECT_EQ(table[position].pad, position % INPUT_SLOTS);
    }
  }
  for (int position = 20; position < INPUT_POSITIONS; ++position)
    EXPECT_EQ(In(0).system.GetQueueCount(position), 3) << position;
  ASSERT_TRUE(EndPoll(1));
  EXPECT_EQ(In(1).system.GetBufferedFrames(), 3);
  ExpectSameQueues(0, 1);
}

TEST_F(Exchange, KindTwoHostilePacketsAreDropped) {
  Start(2, 2);
  // To the host: frame blocks that claim the host's own machine, pads out of order, or garbage.
  ASSERT_TRUE(Poll(1, 0));
  std::vector<uint8_t> block = Inbox(0)[0];
  session->Get(0)->count = 0;
  std::vector<uint8_t> plain(NetInputConsumer::kBlockBytes);
  ASSERT_EQ(PACK_unpack(block.data(), block.size(), plain.data(), plain.size()), plain.size());
  auto frameAt = [&](std::vector<uint8_t>& b, int slot) { return reinterpret_cast<LogicalInput*>(b.data() + 4) + slot; };
  std::vector<uint8_t> self = plain;
  for (int s = 0; s < INPUT_SLOTS; ++s) frameAt(self, s)->machine = 0;
  std::vector<uint8_t> order = plain;
  frameAt(order, 3)->pad = 9;
  std::vector<uint8_t> far = plain;
  for (int s = 0; s < INPUT_SLOTS; ++s) frameAt(far, s)->machine = 77;
  std::vector<uint8_t> length = plain;
  length[0] = 1;
  std::vector<uint8_t> garbage = {0x10, 0xFB, 0, 0x0D, 0xC4, 1, 2, 3};
  for (const auto* p : {&self, &order, &far, &length, &garbage})
    ASSERT_TRUE(session->Inject(0, NETGAME_TYPE_INPT, p->data(), static_cast<int>(p->size())));
  const std::vector<uint8_t> longer(NetInputConsumer::kBlockBytes + 1, 0);
  ASSERT_TRUE(session->Inject(0, NETGAME_TYPE_INPT, longer.data(), static_cast<int>(longer.size())));
  ASSERT_TRUE(EndPoll(0));
  EXPECT_EQ(In(0).consumer.packetsDropped, 6u);
  EXPECT_EQ(In(0).system.GetQueueCount(10), 0);
  // The genuine block is taken.
  ASSERT_TRUE(session->Inject(0, NETGAME_TYPE_INPT, block.data(), static_cast<int>(block.size())));
  ASSERT_TRUE(EndPoll(0));
  EXPECT_EQ(In(0).system.GetQueueCount(10), 1);

  // To the other machine: relays of the wrong size, or a negative frame number.
  std::vector<uint8_t> relay(NetInputConsumer::kRelayBytes, 0);
  reinterpret_cast<LogicalInput*>(relay.data())[5].frameNumber = -1;
  std::vector<uint8_t> shortRelay(100, 0);
  for (const auto* p : {&relay, &shortRelay})
    ASSERT_TRUE(session->Inject(1, NETGAME_TYPE_INPT, p->data(), static_cast<int>(p->size())));
  ASSERT_TRUE(EndPoll(1));
  EXPECT_EQ(In(1).consumer.packetsDropped, 2u);
  EXPECT_EQ(In(1).system.GetQueueCount(0), 0);
}

}  // namespace
